#include "chromatogram/CompoundFile.h"
#include "cli/Cli.h"
#include "platform/FatalFaults.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"

#if MIRELKA_CLI_CAN_PLOT
#include "viewer/PlotExport.h"
#endif

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#if MIRELKA_CLI_CAN_PLOT || defined(MIRELKA_CLI_DRAWING_PROGRAM)
namespace {

// plot always draws; history only when asked for a picture.
bool needsDrawing(int argc, char* argv[]) {
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "plot") == 0) return true;
  if (std::strcmp(argv[1], "history") != 0) return false;
  for (int i = 2; i < argc; ++i)
    for (const char* option : {"--png", "--svg", "-png", "-svg"})
      if (std::strncmp(argv[i], option, std::strlen(option)) == 0) return true;
  return false;
}

#if !MIRELKA_CLI_CAN_PLOT
// This program links no module of windows, fonts or pictures, so that every command that
// does not draw starts as a QtCore program does. The commands that draw are run by the
// drawing program, the same command line with drawing: it takes this process's place
// (exec, no shell), with the same arguments, standard streams and exit status. It is
// looked for only at its place relative to this program's own file (the installation's
// libexec/mirelka, the same place in the build tree), never on PATH or in the working
// folder. Returns only when it cannot be run.
int runDrawingProgram(char* argv[]) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0 || static_cast<size_t>(length) >= self.size() - 1) {
    std::fprintf(stderr, "mirelka-cli: %s: the program's own folder is not known: %s\n", argv[1],
                 std::strerror(length < 0 ? errno : ENAMETOOLONG));
    return mirelka::cli::kExitFailure;
  }
  self.resize(static_cast<size_t>(length));
  const std::string program = self.substr(0, self.rfind('/') + 1) + MIRELKA_CLI_DRAWING_PROGRAM;
  argv[0] = const_cast<char*>(program.c_str());
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "mirelka-cli: %s: the drawing program '%s' cannot be run: %s\n", argv[1], program.c_str(),
               std::strerror(errno));
  return mirelka::cli::kExitFailure;
}
#endif

}  // namespace
#endif

namespace {

int runProgram(int argc, char* argv[], int endStatus);

}  // namespace

int main(int argc, char* argv[]) {
  // Out of memory anywhere ends the command with its documented error status: 2 for verify
  // (no verdict), 1 for the others; told here when nothing else could tell it.
  const int endStatus = argc > 1 && std::strcmp(argv[1], "verify") == 0 ? mirelka::cli::kExitUsage
                                                                         : mirelka::cli::kExitFailure;
  try {
    return runProgram(argc, argv, endStatus);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "mirelka-cli%s%s: out of memory: %s\n", argc > 1 ? ": " : "", argc > 1 ? argv[1] : "",
                 std::strerror(ENOMEM));
    return endStatus;
  }
}

namespace {

int runProgram(int argc, char* argv[], int endStatus) {
  // A file that reaches the size limit is a failed write the tool reports, not the end of
  // the process; a closed pipe likewise.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
#if !MIRELKA_CLI_CAN_PLOT && defined(MIRELKA_CLI_DRAWING_PROGRAM)
  if (needsDrawing(argc, argv)) return runDrawingProgram(argv);
#endif
  // A library that cannot go on (GLib when an allocation fails, libxml2 crashing on what it
  // failed to allocate) ends the command with its message and its documented error status.
  // Set up first, before Qt's event loop (which is GLib's) and any thread, with libgsf's
  // one-time set-up, where a failure can still be told.
  const QByteArray who = QByteArray("mirelka-cli") + (argc > 1 ? QByteArray(": ") + argv[1] : QByteArray());
  mirelka::fatal::Ending ending;
  ending.outOfMemory = who + ": out of memory: " + std::strerror(ENOMEM) + "; nothing more was written\n";
  ending.internalError = who + ": internal error (signal";
  ending.status = endStatus;
  mirelka::fatal::install(ending);
  mirelka::prepareCompoundFiles();
  // plot draws with fonts and widgets, without a display: it gets a widget application on
  // the offscreen platform; every other command a core application.
  std::unique_ptr<QCoreApplication> application;
#if MIRELKA_CLI_CAN_PLOT
  if (needsDrawing(argc, argv)) application = mirelka::viewer::makeDrawingApplication(argc, argv);
#endif
  if (!application) application = std::make_unique<QCoreApplication>(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();

  // Operator messages (a missing component table, a refused calibration file) go to
  // standard error.
  mirelka::StderrMessages messages;
  mirelka::ScopedMessages scope(messages);
  if (!mirelka::applyAnsiCodePageFromEnvironment()) {
    const QByteArray name = qgetenv(mirelka::kAnsiCodePageVariable);
    std::fprintf(stderr, "mirelka-cli: the code page in %s cannot be used: %s (%s)\n", mirelka::kAnsiCodePageVariable,
                 name.constData(), mirelka::ansiCodePageProblem(name).toUtf8().constData());
    return mirelka::cli::kExitFailure;
  }
  mirelka::cli::Io io;
  int status = mirelka::cli::kExitFailure;
  try {
    status = mirelka::cli::run(args, io);
  } catch (const std::bad_alloc&) {
    // Out of memory: the work failed, what was written before stands (every report is
    // written whole or not at all), and nothing computed is printed.
    std::fwrite(io.err.data(), 1, io.err.size(), stderr);
    std::fprintf(stderr, "%s: out of memory: %s\n", who.constData(), std::strerror(ENOMEM));
    return endStatus;
  }
  std::fwrite(io.err.data(), 1, io.err.size(), stderr);
  // Output that could not be written (a full disk, a closed pipe) is a failure, never
  // success with less than was printed.
  if (!mirelka::cli::writeOutput(stdout, io.out)) {
    std::fprintf(stderr, "mirelka-cli: standard output could not be written: %s\n", std::strerror(errno));
    return status == mirelka::cli::kExitUsage ? status : mirelka::cli::kExitFailure;
  }
  return status;
}

}  // namespace
