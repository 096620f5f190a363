#include "widgets/WidgetPictures.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

namespace mirelka {

bool saveWidgetPicture(QWidget& widget, const QString& path) {
  // Pending layouts and paints first, so the picture shows what the operator would see.
  QApplication::processEvents();
  const QPixmap picture = widget.grab();
  return !picture.isNull() && picture.save(path, "PNG");
}

}  // namespace mirelka
