#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mirelka::cli {

// Exit statuses shared by every subcommand.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Where a subcommand writes: standard output and standard error (strings in tests).
struct Io {
  std::string out;
  std::string err;
  void print(const QString& text) { out += text.toStdString(); }
  void printLine(const QString& text) { out += text.toStdString() + "\n"; }
  void error(const QString& text) { err += text.toStdString() + "\n"; }
};

// Writes the text to the stream and flushes it; false when any of it could not be written
// (errno tells why).
bool writeOutput(std::FILE* stream, const std::string& text);

// A text for one field of a line of text output: control characters (a line feed or tab
// that would make another line or field, an escape sequence for the terminal) are shown
// as U+FFFD.
QString printable(const QString& text);

// A usage error: one line on standard error, exit status 2.
int usageError(Io& io, const QString& message);

// One subcommand: its name, its synopsis (continuation lines indented under the first
// argument), what it does in a few words, and its entry point.
struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const QStringList& args, Io& io);
};

// Runs the tool with its arguments (without the program name).
int run(const QStringList& args, Io& io);

// One option of a subcommand.
struct CommandOption {
  QString name{};         // the long name, without dashes
  QString valueName{};    // the value's name in the help (--html <OUT>); empty for a switch
  QString description{};  // one sentence for the help
  // Given more than once: the subcommand decides what that means. Otherwise a repeat is
  // the usage error "--name given twice".
  bool repeatable = false;
  // An empty value (--name= or --name "") is a value; otherwise the usage error below.
  bool emptyAllowed = false;
  // The usage error for a missing (or refused empty) value, after the option's name.
  QString needs = QStringLiteral("needs a value");
};

// The command line of one subcommand, read with QCommandLineParser: long options with a
// value (--name VALUE or --name=VALUE, a value starting with '-' included), switches,
// positional arguments, -h/--help, and every problem told as the tool's one-line usage
// error ("mirelka-cli: calc: unknown option '--x' (see mirelka-cli --help)").
//
//   CommandLine line(QStringLiteral("dump"), QStringLiteral("Shows one chromatogram..."));
//   line.addOption({.name = QStringLiteral("json"), .description = QStringLiteral("...")});
//   line.addPositional(QStringLiteral("FILE"), QStringLiteral("the chromatogram"));
//   if (const auto status = line.parse(args, io)) return *status;
//   ... line.isSet(QStringLiteral("json")), line.positional() ...
class CommandLine {
 public:
  // One option as given, under its long name; an empty value for a switch.
  struct Occurrence {
    QString name;
    QString value;
  };

  CommandLine(QString command, QString description);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  void addOption(CommandOption option);
  // A positional argument, for the help (the subcommand checks how many it got).
  void addPositional(const QString& name, const QString& description);

  // Reads the subcommand's arguments (those after its name). Returns the exit status the
  // subcommand ends with when it must not go on: 0 after printing the help (asked for
  // anywhere on the line), 2 after a usage error; nothing when the arguments were read.
  std::optional<int> parse(const QStringList& args, Io& io);

  // After parse: every option given, in the order given (repeats included), so options
  // that share one list (interleaved --calibration/--without/--with) keep their order.
  const std::vector<Occurrence>& occurrences() const { return occurrences_; }
  bool isSet(const QString& name) const;
  QString value(const QString& name) const;  // the last one given; empty when not given
  QStringList positional() const { return parser_.positionalArguments(); }

  // "mirelka-cli: <command>: <message> (see mirelka-cli --help)", exit status 2.
  int usageError(Io& io, const QString& message) const;
  // "Usage: mirelka-cli <command> [options] ARG...", the description, the options and
  // arguments in QCommandLineParser's layout.
  QString helpText() const;

  // The picture size --size WxH asks for (1200x600 when not given), each side from
  // kMinPictureSide to kMaxPictureSide pixels; a usage error's exit status when it is
  // malformed or out of range.
  static constexpr int kMinPictureSide = 200;
  static constexpr int kMaxPictureSide = 10000;
  std::optional<int> readPictureSize(Io& io, int& width, int& height) const;

 private:
  const CommandOption* find(const QString& name) const;
  std::optional<QString> refusal(const QStringList& args) const;
  std::optional<QString> misuse() const;

  QString command_;
  QString description_;
  std::vector<CommandOption> options_;
  QCommandLineParser parser_;
  std::vector<Occurrence> occurrences_;
};

}  // namespace mirelka::cli
