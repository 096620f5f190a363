#pragma once

// The control charts of the calibration history drawn into a picture file without a
// window. This header uses QtCore types only, so the command-line tool can call it from
// its GUI-free sources.

#include "calc/CalibrationHistory.h"
#include "viewer/PlotExport.h"

#include <QSize>
#include <QString>

namespace mirelka::viewer {

// Draws the charts (the days' K above, the retention time of methane below, on one date
// axis, each with its centre line and limits and its flagged days in colour; the history
// window's own view) into `out`, written whole or not at all. False with the reason in
// `problem` when it could not be written. Needs a widget application.
bool drawHistoryChart(const CalibrationHistory& history, const QString& out, PlotFormat format, QSize size,
                      QString& problem);

}  // namespace mirelka::viewer
