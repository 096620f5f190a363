#pragma once

#include "platform/Messages.h"
#include "platform/Shell.h"

namespace mirelka {

// Message boxes of the desktop program.
class DialogMessages : public Messages {
 public:
  MessageAnswer show(const QString& text, const QString& caption, MessageIcon icon,
                     MessageButtons buttons) override;
};

// Opens files with the desktop's associated program.
class DesktopShell : public Shell {
 public:
  bool open(const QString& path) override;
};

}  // namespace mirelka
