// The last word of a program that cannot go on (platform/FatalFaults.h): a crash after a
// failed allocation, another crash, and GLib's report of an allocation it could not make,
// each ending the process with its text and the status set up for it.
#include "chromatogram/CompoundFile.h"
#include "platform/FatalFaults.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace mirelka;

namespace {

fatal::Ending ending(int status) {
  fatal::Ending e;
  e.outOfMemory = "probe: out of memory: the end\n";
  e.internalError = "probe: internal error (signal";
  e.status = status;
  return e;
}

class FatalEnd : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalEnd, GLibsFailedAllocationEndsAsOutOfMemoryWithTheStatusSetUp) {
  EXPECT_EXIT(
      {
        fatal::install(ending(2));
        prepareCompoundFiles();
        g_error("../../../glib/gmem.c:136: failed to allocate %d bytes", 32);
      },
      ::testing::ExitedWithCode(2), "probe: out of memory: the end");
}

TEST_F(FatalEnd, OtherMessagesOfGLibGoOnAsBefore) {
  fatal::install(ending(2));
  prepareCompoundFiles();
  g_message("a message that ends nothing");  // GLib's own handler prints it
  SUCCEED();
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(FatalEnd, ACrashAfterAFailedAllocationIsOutOfMemoryAndAnyOtherNamesItsSignal) {
  struct Case {
    const char* what;
    bool noted;
    int error;
    int signal;
    const char* text;
  };
  const Case cases[] = {
      {"a library noted its failed allocation", true, 0, SIGSEGV, "probe: out of memory: the end"},
      {"the failing thread's error number", false, ENOMEM, SIGSEGV, "probe: out of memory: the end"},
      {"GLib's abort", false, ENOMEM, SIGABRT, "probe: out of memory: the end"},
      {"a crash of its own", false, 0, SIGSEGV, "probe: internal error \\(signal 11\\)"},
      {"a breakpoint trap", false, EIO, SIGTRAP, "probe: internal error \\(signal 5\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          fatal::install(ending(1));
          if (c.noted) fatal::noteOutOfMemory();
          errno = c.error;
          std::raise(c.signal);
        },
        ::testing::ExitedWithCode(1), c.text);
  }
}
#endif

}  // namespace
