#pragma once

// The last word of a program that cannot go on. Some libraries end the process instead of
// failing a call: GLib aborts when an allocation fails (there is no way to make g_malloc
// return), and libxml2/libxslt can crash on what they failed to allocate. Such an end is
// still told as what it is, with the command's own error status: "out of memory" when an
// allocation failed before it (noted by the program, or the error number of the failing
// thread), otherwise an internal error naming the signal. Nothing is half-written by it:
// every report and picture is written whole to a new file and renamed into place, so an
// end in the middle leaves the earlier file as it was.
//
// Set up once at the program's start, before any thread: the texts are made then, since
// nothing may be allocated once the end has come (the handlers only write and end).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mirelka::fatal {

struct Ending {
  QByteArray outOfMemory;    // the line(s) written to standard error when memory ran out
  QByteArray internalError;  // the same for another end, before " N)\n" (the signal's number)
  int status = 1;            // the exit status of either end
  // A program with windows: the program started in this process's place (exec, which frees
  // its memory) with these arguments, and the text of the end appended, to tell it in a
  // window; empty for a command line.
  QStringList tellInWindow;
};

// Installs the handlers of SIGSEGV, SIGBUS, SIGABRT, SIGTRAP, SIGILL and SIGFPE (not in a
// build with AddressSanitizer, whose own handlers report such ends) with these texts.
void install(const Ending& ending);

// An allocation failed (a library's, told through its error callback): a crash that
// follows is told as out of memory. Safe anywhere, allocates nothing.
void noteOutOfMemory();

// Ends the process now as out of memory: writes the text, or starts the program that tells
// it in a window, and exits with the status. Async-signal-safe; allocates nothing. Before
// `install`, writes a plain text and exits with 1.
[[noreturn]] void endOutOfMemory();

}  // namespace mirelka::fatal
