#pragma once

#include "calc/CalibrationHistory.h"

#include <QChart>
#include <QColor>

namespace mirelka::viewer {

// The colours of the flags, shared by the chart and the table of days.
QColor historyFlagColour(HistoryFlag flag);

// A chart of the history: the days' K as points joined by a line on a date axis, the
// centre line and the warning and action limits as labelled lines, flagged days marked
// in their colour. The caller owns the chart.
QChart* buildHistoryChart(const CalibrationHistory& history);

}  // namespace mirelka::viewer
