#pragma once

#include <QString>
#include <QStringList>

#include <string>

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

// A usage error: one line on standard error, exit status 2.
int usageError(Io& io, const QString& message);

// One subcommand: its name, a one-line usage and its entry point.
struct Command {
  const char* name;
  const char* usage;
  int (*run)(const QStringList& args, Io& io);
};

// Runs the tool with its arguments (without the program name).
int run(const QStringList& args, Io& io);

}  // namespace mirelka::cli
