#pragma once

#include "widgets/CTemplateDialog.h"

#include <QRect>

#include <map>

namespace mirelka {

// A dialog that lays its controls out again whenever it is resized. Each control with a
// rule follows the client size horizontally and vertically by its modes; controls without
// a rule keep their place and size. With keepMinimumSize the dialog cannot become smaller
// than it was when its window was created.
class CFormDialog : public CTemplateDialog {
 public:
  enum ResizeMode { Keep = 0, Move = 1, Stretch = 2, MoveProportional = 3, Scale = 4 };

  struct CResizeAction {
    QRect baseRect;  // the control's place in client coordinates at registration
    int horizontalMode = Keep;
    int verticalMode = Keep;
  };

  CFormDialog(const DialogTemplate& dialogTemplate, QWidget* parent, bool keepMinimumSize);

  // Registers (or replaces) the rule of one control, taking its current place as the
  // base. Call it after the controls exist and before the dialog is resized.
  void AddResizeRule(int controlId, int horizontalMode, int verticalMode);

  // Where a rule puts a control for a client size change of dx × dy: every placement
  // comes from the base rectangle and the initial client size alone.
  static QRect placeFor(const CResizeAction& rule, QSize initialClient, int dx, int dy);

  QRect initialClientRect() const { return initialClientRect_; }
  int minimumWidth() const { return minimumWidth_; }
  int minimumHeight() const { return minimumHeight_; }
  const std::map<int, CResizeAction>& rules() const { return rules_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut(QSize client);

  bool keepMinimumSize_;
  QRect initialClientRect_;
  int minimumWidth_ = 0;
  int minimumHeight_ = 0;
  std::map<int, CResizeAction> rules_;
};

}  // namespace mirelka
