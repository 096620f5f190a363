#include "cli/Cli.h"

#include "cli/Commands.h"
#include "mirelka_version.h"

#include <algorithm>
#include <cstring>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>

namespace mirelka::cli {

bool writeOutput(std::FILE* stream, const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool flushed = std::fflush(stream) == 0;
  return written && flushed && !std::ferror(stream);
}

QString printable(const QString& text) {
  QString shown = text;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) c = QChar(0xFFFD);
  }
  return shown;
}

int usageError(Io& io, const QString& message) {
  io.error(QStringLiteral("mirelka-cli: ") + message + QStringLiteral(" (see mirelka-cli --help)"));
  return kExitUsage;
}

namespace {

// The tool's own help, in the form help2man reads for the manual page: the synopsis,
// one line of purpose, the commands with their summaries.
QString helpText() {
  QString text = QStringLiteral(
      "Usage: mirelka-cli COMMAND [OPTION]...\n"
      "  or:  mirelka-cli --help\n"
      "  or:  mirelka-cli --version\n"
      "The Mirelka hydrocarbon calculation for laboratory automation.\n"
      "\n"
      "Commands:\n");
  // The summaries in one column, after the longest name.
  int width = 0;
  for (const Command& command : commands()) width = std::max(width, static_cast<int>(std::strlen(command.name)));
  for (const Command& command : commands())
    text += QStringLiteral("  %1  %2\n").arg(QString::fromUtf8(command.name), -width).arg(QString::fromUtf8(command.summary));
  text += QStringLiteral(
      "\n"
      "mirelka-cli COMMAND --help (or mirelka-cli help COMMAND) shows the options of a command.\n"
      "\n"
      "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n"
      "--json, where a subcommand offers it, prints one JSON object on standard output.\n");
  return text;
}

const Command* findCommand(const QString& name) {
  for (const Command& command : commands())
    if (name == QString::fromUtf8(command.name)) return &command;
  return nullptr;
}

// Text broken into lines of at most `width` characters at spaces (a longer word keeps its
// own line).
QString wrapped(const QString& text, qsizetype width) {
  QString out;
  qsizetype lineLength = 0;
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += u'\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += u' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
  }
  return out;
}

const QString kHelpName = QStringLiteral("help");

}  // namespace

int run(const QStringList& args, Io& io) {
  if (args.isEmpty()) return usageError(io, QStringLiteral("no command given"));
  const QString& first = args.front();
  if (first == QStringLiteral("--version")) {
    if (args.size() > 1) return usageError(io, QStringLiteral("--version takes no arguments"));
    io.printLine(QStringLiteral("mirelka-cli " MIRELKA_VERSION_STRING));
    return kExitOk;
  }
  if (first == QStringLiteral("help") && args.size() > 1) {
    // help COMMAND: the command's own help, as COMMAND --help prints it.
    if (args.size() > 2) return usageError(io, QStringLiteral("help: give one command name"));
    const Command* command = findCommand(args[1]);
    if (!command) return usageError(io, QStringLiteral("help: unknown command '%1'").arg(args[1]));
    return command->run({QStringLiteral("--help")}, io);
  }
  if (first == QStringLiteral("--help") || first == QStringLiteral("-h") || first == QStringLiteral("help")) {
    io.print(helpText());
    return kExitOk;
  }
  if (const Command* command = findCommand(first)) return command->run(args.mid(1), io);
  return usageError(io, QStringLiteral("unknown command '%1'").arg(first));
}

// ---- CommandLine ----------------------------------------------------------------------

CommandLine::CommandLine(QString command, QString description)
    : command_(std::move(command)), description_(std::move(description)) {
  // -json is --json, and -abc one unknown option rather than -a -b -c.
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  options_.push_back({.name = kHelpName, .description = QStringLiteral("Shows this help."), .repeatable = true});
  parser_.addOption(QCommandLineOption({QStringLiteral("h"), kHelpName}, options_.back().description));
}

void CommandLine::addOption(CommandOption option) {
  parser_.addOption(QCommandLineOption(option.name, option.description, option.valueName));
  options_.push_back(std::move(option));
}

void CommandLine::addPositional(const QString& name, const QString& description) {
  parser_.addPositionalArgument(name, description);
}

const CommandOption* CommandLine::find(const QString& name) const {
  const QString longName = name == QStringLiteral("h") ? kHelpName : name;
  for (const CommandOption& option : options_)
    if (option.name == longName) return &option;
  return nullptr;
}

std::optional<int> CommandLine::parse(const QStringList& args, Io& io) {
  occurrences_.clear();
  // QCommandLineParser skips the first element as the program's name.
  const bool read = parser_.parse(QStringList{QStringLiteral("mirelka-cli")} + args);
  // Help asked for wins over every other problem of the line.
  if (parser_.isSet(kHelpName)) {
    io.print(helpText());
    return kExitOk;
  }
  if (!read) return usageError(io, refusal(args).value_or(parser_.errorText()));
  // optionNames() lists every option in the order found, repeats included; values() the
  // values of one option in that order.
  QHash<QString, qsizetype> taken;
  for (const QString& name : parser_.optionNames()) {
    const CommandOption* known = find(name);
    if (!known) continue;  // not reached: the parser refuses unknown names
    QString value;
    if (!known->valueName.isEmpty()) value = parser_.values(known->name).value(taken[known->name]++);
    occurrences_.push_back({known->name, value});
  }
  if (const std::optional<QString> message = misuse()) return usageError(io, *message);
  return std::nullopt;
}

// Why the parser refused the arguments: the first argument at fault, found by reading them
// the way QCommandLineParser does (a value follows its option unless given with '=', and
// "--" ends the options), so the message names the option as it was typed.
std::optional<QString> CommandLine::refusal(const QStringList& args) const {
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QStringLiteral("--")) break;
    if (arg.size() < 2 || !arg.startsWith(u'-')) continue;
    const qsizetype dashes = arg.startsWith(QStringLiteral("--")) ? 2 : 1;
    const qsizetype assign = arg.indexOf(u'=', dashes);
    const QString typed = assign < 0 ? arg : arg.left(assign);
    const CommandOption* known = find(typed.mid(dashes));
    if (!known) return QStringLiteral("unknown option '%1'").arg(typed);
    if (known->valueName.isEmpty()) {
      if (assign >= 0) return QStringLiteral("--%1 takes no value").arg(known->name);
    } else if (assign < 0) {
      if (i + 1 >= args.size()) return QStringLiteral("--%1 ").arg(known->name) + known->needs;
      ++i;
    }
  }
  return std::nullopt;
}

// What the parser accepts but the subcommand does not: an empty value where none is
// allowed, an option given twice that may be given once.
std::optional<QString> CommandLine::misuse() const {
  QHash<QString, int> seen;
  for (const Occurrence& given : occurrences_) {
    const CommandOption* known = find(given.name);
    if (!known->valueName.isEmpty() && given.value.isEmpty() && !known->emptyAllowed)
      return QStringLiteral("--%1 ").arg(known->name) + known->needs;
    if (++seen[known->name] > 1 && !known->repeatable) return QStringLiteral("--%1 given twice").arg(known->name);
  }
  return std::nullopt;
}

bool CommandLine::isSet(const QString& name) const {
  for (const Occurrence& given : occurrences_)
    if (given.name == name) return true;
  return false;
}

QString CommandLine::value(const QString& name) const {
  for (auto it = occurrences_.rbegin(); it != occurrences_.rend(); ++it)
    if (it->name == name) return it->value;
  return QString();
}

int CommandLine::usageError(Io& io, const QString& message) const {
  return cli::usageError(io, command_ + QStringLiteral(": ") + message);
}

std::optional<int> CommandLine::readPictureSize(Io& io, int& width, int& height) const {
  width = 1200;
  height = 600;
  if (!isSet(QStringLiteral("size"))) return std::nullopt;
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
  const QRegularExpressionMatch m = pattern.match(value(QStringLiteral("size")));
  if (!m.hasMatch()) return usageError(io, QStringLiteral("--size must be WxH, such as 1200x600"));
  width = m.captured(1).toInt();
  height = m.captured(2).toInt();
  if (width < kMinPictureSide || height < kMinPictureSide || width > kMaxPictureSide || height > kMaxPictureSide)
    return usageError(io, QStringLiteral("each side of --size must lie between %1 and %2 pixels")
                              .arg(kMinPictureSide)
                              .arg(kMaxPictureSide));
  return std::nullopt;
}

QString CommandLine::helpText() const {
  // The parser's own first line names the executable as it was started; ours names the
  // tool and the subcommand. What follows it is the parser's list of options and
  // arguments.
  // Every command line is one of the commands, whose synopsis it shows, the continuation
  // lines indented under its first argument.
  QString usage;
  // A command of its own commands ("components set") shows its command's synopsis.
  const QString name = command_.section(u' ', 0, 0);
  if (const Command* command = findCommand(name)) {
    const QString prefix = QStringLiteral("Usage: mirelka-cli ");
    const QString indent(prefix.size() + name.size() + 1, u' ');
    const QStringList lines = QString::fromUtf8(command->usage).split(u'\n');
    usage = prefix + lines.front();
    for (qsizetype i = 1; i < lines.size(); ++i) usage += u'\n' + indent + lines[i].trimmed();
  }
  const QString parsers = parser_.helpText();
  return usage + QStringLiteral("\n\n") + wrapped(description_, 79) + u'\n' + parsers.mid(parsers.indexOf(u'\n') + 1);
}

}  // namespace mirelka::cli
