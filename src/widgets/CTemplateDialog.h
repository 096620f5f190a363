#pragma once

#include "platform/ui/ModalDialogs.h"
#include "widgets/ControlNotify.h"
#include "widgets/DialogTemplate.h"

#include <QDialog>

#include <functional>
#include <map>
#include <utility>

namespace mirelka {

// A dialog made from a template: its controls come from the template's table (found by
// id with control<T>(id)), it answers its controls' notifications from a table of
// handlers, and it is initialised once, just before its window is first shown.
class CTemplateDialog : public QDialog, public NotifyTarget {
 public:
  using NotifyHandler = std::function<int(const ControlNotice&)>;

  CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent);
  ~CTemplateDialog() override;

  int templateId() const { return templateId_; }

  template <typename T>
  T* control(int id) const {
    return findControl<T>(this, id);
  }

  // Registers the handler of one notification code of one control; registering the same
  // pair again replaces the handler.
  void onNotify(int controlId, int code, NotifyHandler handler);
  int OnNotify(const ControlNotice& notice) override;

  // Runs the dialog modally (through the modal-dialog seam) and returns its result.
  int DoModal();

  void setVisible(bool visible) override;

 protected:
  // Called once, when the window is about to be shown for the first time: the controls
  // exist and have their template places.
  virtual void OnInitDialog() {}
  // Enter on a focused push button presses that button, whichever button is the default.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int templateId_;
  bool initialised_ = false;
  std::map<std::pair<int, int>, NotifyHandler> handlers_;
};

}  // namespace mirelka
