#pragma once

#include <QString>

class QWidget;

namespace mirelka {

// Renders a window with its controls, as it would appear on the screen, into a PNG file
// (for the README and for looking at a dialog without a display). False when the file
// cannot be written.
bool saveWidgetPicture(QWidget& widget, const QString& path);

}  // namespace mirelka
