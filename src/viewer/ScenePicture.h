#pragma once

#include "viewer/PlotExport.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QGraphicsView;

namespace mirelka::viewer {

// The scene of a laid-out view drawn into the bytes of a PNG or SVG picture of the given
// size, on white; empty when the picture could not be made. The caller writes the bytes.
QByteArray scenePicture(QGraphicsView& view, QSize size, PlotFormat format, const QString& title,
                        const QString& description);

}  // namespace mirelka::viewer
