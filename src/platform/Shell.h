#pragma once

#include <QString>
#include <QStringList>

namespace mirelka {

// Opening a file with the program associated with it (a report in the web browser or
// the office suite, a chromatogram in the data system).
class Shell {
 public:
  virtual ~Shell() = default;
  // Returns false when the file could not be handed to its program at once. A shell that
  // learns of a failure only later (the desktop's opener) tells the operator itself, with
  // tellCannotOpen.
  virtual bool open(const QString& path) = 0;
};

// Tells the operator that a file could not be opened with its program, naming its path.
void tellCannotOpen(const QString& path);

// The process-wide shell. Until one is installed, nothing is opened and open() answers
// false (the command line never opens files).
Shell& shell();
Shell* installShell(Shell* shell);

class NullShell : public Shell {
 public:
  bool open(const QString&) override { return false; }
};

class RecordingShell : public Shell {
 public:
  bool open(const QString& path) override {
    opened.append(path);
    return answer;
  }
  QStringList opened;
  bool answer = true;
};

class ScopedShell {
 public:
  explicit ScopedShell(Shell& s) : previous_(installShell(&s)) {}
  ~ScopedShell() { installShell(previous_); }
  ScopedShell(const ScopedShell&) = delete;
  ScopedShell& operator=(const ScopedShell&) = delete;

 private:
  Shell* previous_;
};

}  // namespace mirelka
