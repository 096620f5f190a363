#pragma once

#include <QDialog>

#include <functional>

namespace mirelka {

// The modal-dialog seam: every modal dialog and message box of the desktop program runs
// through runModal. Without a handler the dialog runs its own event loop until it is
// closed; with one (tests), the dialog is shown and handed to the handler, which works
// its controls and closes it, and the dialog's result is returned. A dialog the handler
// leaves open is cancelled.
using ModalHandler = std::function<void(QDialog&)>;
int runModal(QDialog& dialog);

// Installs a handler for the lifetime of the scope.
class ScopedModalHandler {
 public:
  explicit ScopedModalHandler(ModalHandler handler);
  ~ScopedModalHandler();
  ScopedModalHandler(const ScopedModalHandler&) = delete;
  ScopedModalHandler& operator=(const ScopedModalHandler&) = delete;

 private:
  ModalHandler previous_;
};

}  // namespace mirelka
