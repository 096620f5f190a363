#include "widgets/CFormDialog.h"

#include <QResizeEvent>

#include <algorithm>

namespace mirelka {

namespace {

struct Change {
  int offset = 0;
  int growth = 0;
};

// What one mode does along one direction: D the change of the client size, N the initial
// client size, P the near edge and S the extent of the control's base rectangle.
Change changeFor(int mode, int d, int n, int p, int s) {
  switch (mode) {
    case CFormDialog::Move:
      return {d, 0};
    case CFormDialog::Stretch:
      return {0, d};
    case CFormDialog::MoveProportional:
      return {mulDivRound(d, p, n), 0};
    case CFormDialog::Scale:
      return {mulDivRound(d, p, n), mulDivRound(d, s, n)};
    default:  // Keep, and any value that is no mode
      return {};
  }
}

}  // namespace

CFormDialog::CFormDialog(const DialogTemplate& dialogTemplate, QWidget* parent, bool keepMinimumSize)
    : CTemplateDialog(dialogTemplate, parent), keepMinimumSize_(keepMinimumSize) {
  setSizeGripEnabled(true);
  // The window is created at its template size: that client area is the reference of
  // every layout, and with keepMinimumSize also the smallest size the window system
  // lets the operator drag the frame to.
  initialClientRect_ = QRect(QPoint(0, 0), size());
  if (keepMinimumSize_) {
    minimumWidth_ = width();
    minimumHeight_ = height();
    setMinimumSize(minimumWidth_, minimumHeight_);
  }
}

void CFormDialog::AddResizeRule(int controlId, int horizontalMode, int verticalMode) {
  QWidget* widget = findControl<QWidget>(this, controlId);
  if (!widget) return;
  rules_[controlId] = CResizeAction{widget->geometry(), horizontalMode, verticalMode};
}

QRect CFormDialog::placeFor(const CResizeAction& rule, QSize initialClient, int dx, int dy) {
  const QRect& base = rule.baseRect;
  const Change h = changeFor(rule.horizontalMode, dx, initialClient.width(), base.left(), base.width());
  const Change v = changeFor(rule.verticalMode, dy, initialClient.height(), base.top(), base.height());
  return QRect(base.left() + h.offset, base.top() + v.offset, base.width() + h.growth, base.height() + v.growth);
}

void CFormDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isMinimized()) return;
  // The window system keeps the frame at the minimum while it is dragged; a size set
  // below it any other way is brought back up, and that resize lays the controls out.
  const QSize size = event->size();
  if (size.width() < minimumWidth_ || size.height() < minimumHeight_) {
    resize(std::max(size.width(), minimumWidth_), std::max(size.height(), minimumHeight_));
    return;
  }
  layOut(size);
}

void CFormDialog::layOut(QSize client) {
  const QSize initial = initialClientRect_.size();
  const int dx = client.width() - initial.width();
  const int dy = client.height() - initial.height();
  // The controls move without painting; the dialog then repaints once, background included.
  setUpdatesEnabled(false);
  for (const auto& [id, rule] : rules_) {
    if (QWidget* widget = findControl<QWidget>(this, id)) widget->setGeometry(placeFor(rule, initial, dx, dy));
  }
  setUpdatesEnabled(true);
  update();
}

}  // namespace mirelka
