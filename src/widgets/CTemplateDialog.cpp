/*
 * Builds a dialog's child controls from its template in the constructor and answers their
 * notifications. sendNotify climbs from a control through its parents to the nearest NotifyTarget,
 * and OnNotify there looks up the handler by control id and code. OnInitDialog waits for the first
 * show, because an override in a derived class cannot be reached from the base constructor.
 */
#include "widgets/CTemplateDialog.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace mirelka {

int sendNotify(QWidget* control, int code, qint32 a, qint32 b) {
  if (!control) return 0;
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
    // The search ends at the first target even when it answers 0, so an outer one is not asked.
    if (auto* target = dynamic_cast<NotifyTarget*>(w)) return target->OnNotify({control, controlId(control), code, a, b});
  }
  return 0;
}

CTemplateDialog::CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), templateId_(dialogTemplate.id) {
  setObjectName(QString::number(dialogTemplate.id));
  buildDialogControls(*this, dialogTemplate);
}

CTemplateDialog::~CTemplateDialog() = default;

void CTemplateDialog::onNotify(int controlId, int code, NotifyHandler handler) {
  handlers_[{controlId, code}] = std::move(handler);
}

int CTemplateDialog::OnNotify(const ControlNotice& notice) {
  const auto it = handlers_.find({notice.id, notice.code});
  // Calling an empty std::function would throw, so one counts as no handler.
  return it == handlers_.end() || !it->second ? 0 : it->second(notice);
}

void CTemplateDialog::setVisible(bool visible) {
  if (visible && !initialised_) {
    // Set before the call, so showing the window from within OnInitDialog does not run it again.
    initialised_ = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
  // A button that does not press itself on Enter (one that is no default button) leaves
  // the key to the dialog, which would press the default button instead, or nothing.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isVisible() && button->isEnabled() && button->window() == this) {
      event->accept();
      button->click();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

int CTemplateDialog::DoModal() { return runModal(*this); }

}  // namespace mirelka
