#pragma once

#include <QPoint>

class QApplication;
class QWidget;

namespace mirelka::test {

// The one application object of a window test program (made by its main).
QApplication& uiApp();

// Shows a window and makes it the active one, so focus changes reach its controls as
// they do on a desktop. False when the window system did not activate it.
bool showActive(QWidget& window);

// A double-click as the window system delivers it to a widget: press and release of the
// first click, then the double-click and its release.
void doubleClick(QWidget* widget, QPoint pos);

}  // namespace mirelka::test
