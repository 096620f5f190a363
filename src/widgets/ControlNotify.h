#pragma once

#include <QtGlobal>

class QWidget;

namespace mirelka {

// A control's notification to the window that holds it: which control (and its id), the
// code, and two signed 32-bit values whose meaning depends on the code.
struct ControlNotice {
  QWidget* control = nullptr;
  int id = -1;
  int code = 0;
  qint32 a = 0;
  qint32 b = 0;
};

// A window that answers its controls' notifications. A code it does not handle is
// answered with 0.
class NotifyTarget {
 public:
  virtual ~NotifyTarget() = default;
  virtual int OnNotify(const ControlNotice& notice) = 0;
};

// Sends a notification from a control to the nearest window around it that answers
// notifications, and returns the answer: 0 when there is none or it does not handle the
// code.
int sendNotify(QWidget* control, int code, qint32 a, qint32 b);

}  // namespace mirelka
