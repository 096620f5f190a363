#pragma once

#include "platform/Messages.h"
#include "platform/Shell.h"

#include <memory>
#include <utility>

namespace mirelka {

// Message boxes of the desktop program.
class DialogMessages : public Messages {
 public:
  MessageAnswer show(const QString& text, const QString& caption, MessageIcon icon,
                     MessageButtons buttons) override;
};

// Opens files with the desktop's associated program through the desktop's opener
// (xdg-open), run as a process of its own so the window never waits for it. The opener
// tells by its exit status whether a program took the file (xdg-open exits 3 or 4 when
// none does); when it fails, or cannot be started at all, the operator is told so with
// the file's path. open() answers true once the opener is on its way: the outcome comes
// later, as a message.
class DesktopShell : public Shell {
 public:
  // `opener`: the program given the file as its one argument.
  explicit DesktopShell(QString opener = QStringLiteral("xdg-open")) : opener_(std::move(opener)) {}
  bool open(const QString& path) override;

  // The openers started and not yet ended (each one's failure is told when it ends).
  int running() const { return *running_; }

 private:
  QString opener_;
  // Shared with the openers under way, which may outlive the shell.
  std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

}  // namespace mirelka
