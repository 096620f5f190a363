#include "cli/Cli.h"

#include "cli/Commands.h"
#include "mirelka_version.h"

namespace mirelka::cli {

int usageError(Io& io, const QString& message) {
  io.error(QStringLiteral("mirelka-cli: ") + message + QStringLiteral(" (see mirelka-cli --help)"));
  return kExitUsage;
}

namespace {

QString helpText() {
  QString text = QStringLiteral(
      "mirelka-cli: the Mirelka hydrocarbon calculation for laboratory automation.\n"
      "\n"
      "Usage:\n"
      "  mirelka-cli --version\n"
      "  mirelka-cli --help\n");
  for (const Command& command : commands())
    text += QStringLiteral("  mirelka-cli ") + QString::fromUtf8(command.usage) + u'\n';
  text += QStringLiteral(
      "\n"
      "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n"
      "--json, where a subcommand offers it, prints one JSON object on standard output.\n");
  return text;
}

}  // namespace

int run(const QStringList& args, Io& io) {
  if (args.isEmpty()) return usageError(io, QStringLiteral("no command given"));
  const QString& first = args.front();
  if (first == QStringLiteral("--version")) {
    if (args.size() > 1) return usageError(io, QStringLiteral("--version takes no arguments"));
    io.printLine(QStringLiteral("mirelka-cli " MIRELKA_VERSION_STRING));
    return kExitOk;
  }
  if (first == QStringLiteral("--help") || first == QStringLiteral("-h") || first == QStringLiteral("help")) {
    io.print(helpText());
    return kExitOk;
  }
  for (const Command& command : commands()) {
    if (first == QString::fromUtf8(command.name)) return command.run(args.mid(1), io);
  }
  return usageError(io, QStringLiteral("unknown command '%1'").arg(first));
}

}  // namespace mirelka::cli
