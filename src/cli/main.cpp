#include "cli/Cli.h"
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

#if MIRELKA_CLI_CAN_PLOT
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

}  // namespace
#endif

int main(int argc, char* argv[]) {
  // A file that reaches the size limit is a failed write the tool reports, not the end of
  // the process; a closed pipe likewise.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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
    std::fprintf(stderr, "mirelka-cli: out of memory: %s\n", std::strerror(ENOMEM));
    return mirelka::cli::kExitFailure;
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
