#include "platform/ui/ModalDialogs.h"

#include <utility>

namespace mirelka {

namespace {
ModalHandler& modalHandler() {
  static ModalHandler handler;
  return handler;
}
}  // namespace

int runModal(QDialog& dialog) {
  // A copy: the handler may run further modal dialogs, or be replaced, while it works.
  const ModalHandler handler = modalHandler();
  if (!handler) return dialog.exec();
  dialog.setResult(QDialog::Rejected);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  handler(dialog);
  if (dialog.isVisible()) dialog.reject();
  return dialog.result();
}

ScopedModalHandler::ScopedModalHandler(ModalHandler handler) : previous_(std::move(modalHandler())) {
  modalHandler() = std::move(handler);
}

ScopedModalHandler::~ScopedModalHandler() { modalHandler() = std::move(previous_); }

}  // namespace mirelka
