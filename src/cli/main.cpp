#include "cli/Cli.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"

#if MIRELKA_CLI_CAN_PLOT
#include "viewer/PlotExport.h"
#endif

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char* argv[]) {
  // plot draws with fonts and widgets, without a display: it gets a widget application on
  // the offscreen platform; every other command a core application.
  std::unique_ptr<QCoreApplication> application;
#if MIRELKA_CLI_CAN_PLOT
  if (argc > 1 && std::strcmp(argv[1], "plot") == 0) application = mirelka::viewer::makeDrawingApplication(argc, argv);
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
  const int status = mirelka::cli::run(args, io);
  std::fwrite(io.out.data(), 1, io.out.size(), stdout);
  std::fwrite(io.err.data(), 1, io.err.size(), stderr);
  return status;
}
