#pragma once

#include "calc/CalibrationHistory.h"

#include <QChart>
#include <QColor>
#include <QGraphicsView>

#include <memory>
#include <optional>

namespace mirelka::viewer {

// The colours of the flags, shared by the charts and the table of days.
QColor historyFlagColour(HistoryFlag flag);

// The two control charts of the calibration history.
enum class HistoryMeasure { K, RetentionTime };

// The control charts of the history one above the other on one date axis: the days' K
// above, the retention time of methane below, each with its centre line, its warning and
// action limits and its flagged days in colour; the plot areas share their left and right
// edges, and only the lower chart labels the dates. The same view is the history window's
// and the picture of `mirelka-cli history --png/--svg`. A click near a day's point on either
// chart selects that day; the selected day is marked on both.
class HistoryChartsView : public QGraphicsView {
  Q_OBJECT

 public:
  explicit HistoryChartsView(QWidget* parent = nullptr);
  ~HistoryChartsView() override;

  // Draws the charts of `history` (what is needed is copied); no day is selected.
  void setHistory(const CalibrationHistory& history);
  // Marks a day (an index of the history's days) on both charts; -1 marks none.
  void setSelectedDay(int day);
  int selectedDay() const { return selected_; }

  QChart* chart(HistoryMeasure measure) const;
  // Where a day's point is drawn on a chart, in the coordinates of the viewport; nothing
  // when the day has no value on that chart.
  std::optional<QPointF> dayPosition(int day, HistoryMeasure measure) const;
  // The day whose point lies nearest to a point of the viewport, within a few pixels; -1
  // when there is none.
  int dayAt(const QPointF& position) const;

 signals:
  // The operator clicked near a day's point.
  void dayClicked(int day);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Chart;
  Chart& part(HistoryMeasure measure) const;
  static void build(Chart& chart, const CalibrationHistory& history, const QString& title);
  void layOut();
  void markSelected(Chart& chart);

  std::unique_ptr<Chart> k_, rt_;
  int selected_ = -1;
};

}  // namespace mirelka::viewer
