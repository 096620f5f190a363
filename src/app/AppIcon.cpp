/*
 * Paints the program's icon in code at several fixed sizes, all from proportions of the side; a
 * QApplication must exist first, because QPixmap needs one.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace mirelka {

namespace {

QPixmap drawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  // A rounded tile in the blue of laboratory glassware labels.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x5f, 0x9f));
  p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.16 * s, 0.16 * s);
  // The signal: a small peak, then a tall one, on a flat baseline.
  QPainterPath signal;
  const double base = 0.78 * s, left = 0.12 * s, right = 0.88 * s;
  signal.moveTo(left, base);
  for (int i = 0; i <= 64; ++i) {
    const double x = i / 64.0;
    // Two Gaussians, the tall one centred at x = 0.62; its top lies about 0.78 - 0.58 = 0.20 of
    // the side from the upper edge.
    const double y = 0.22 * std::exp(-std::pow((x - 0.28) / 0.06, 2)) + 0.58 * std::exp(-std::pow((x - 0.62) / 0.08, 2));
    signal.lineTo(left + x * (right - left), base - y * s);
  }
  // The area of the tall peak, filled.
  QPainterPath area;
  area.moveTo(left + 0.44 * (right - left), base);
  // Steps 28 to 52 give x = 0.4375 to 0.8125, close to the base points at 0.44 and 0.81; the
  // formula must match the signal's, or the fill leaves the curve.
  for (int i = 28; i <= 52; ++i) {
    const double x = i / 64.0;
    const double y = 0.22 * std::exp(-std::pow((x - 0.28) / 0.06, 2)) + 0.58 * std::exp(-std::pow((x - 0.62) / 0.08, 2));
    area.lineTo(left + x * (right - left), base - y * s);
  }
  area.lineTo(left + 0.81 * (right - left), base);
  area.closeSubpath();
  p.setBrush(QColor(0xff, 0xc8, 0x3d, 0xb0));
  p.drawPath(area);
  // With a brush still set, drawPath would also fill the open signal curve.
  p.setBrush(Qt::NoBrush);
  // The one-pixel minimum acts at size 16, where 0.06 * 16 = 0.96.
  p.setPen(QPen(Qt::white, std::max(1.0, 0.06 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(signal);
  p.setPen(QPen(QColor(0xcf, 0xe3, 0xf7), std::max(1.0, 0.03 * s)));
  p.drawLine(QPointF(left, base + 0.05 * s), QPointF(right, base + 0.05 * s));
  return pixmap;
}

}  // namespace

QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawIcon(size));
  return icon;
}

}  // namespace mirelka
