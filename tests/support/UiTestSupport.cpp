/*
 * Drives widgets for the window tests: finds the application object that main made, brings windows
 * to the front and replays double-clicks.
 */
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace mirelka::test {

QApplication& uiApp() {
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  Q_ASSERT(application);  // made by the window tests' main
  return *application;
}

bool showActive(QWidget& window) {
  // Called for its assertion; the reference it returns is not needed.
  uiApp();
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

void doubleClick(QWidget* widget, QPoint pos) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

}  // namespace mirelka::test
