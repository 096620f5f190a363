#pragma once

// The control chart of the calibration history drawn into a picture file without a
// window. This header uses QtCore types only, so the command-line tool can call it from
// its GUI-free sources.

#include "calc/CalibrationHistory.h"
#include "viewer/PlotExport.h"

#include <QSize>
#include <QString>

namespace mirelka::viewer {

// Draws the chart (the days' K on a date axis, the centre line and the limits, flagged
// days in colour) into `out`, written whole or not at all. False with the reason in
// `problem` when it could not be written. Needs a widget application.
bool drawHistoryChart(const CalibrationHistory& history, const QString& out, PlotFormat format, QSize size,
                      QString& problem);

}  // namespace mirelka::viewer
