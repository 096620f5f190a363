#pragma once

#include "viewer/ChromatogramChart.h"

#include <QChartView>
#include <QPoint>

class QGraphicsLineItem;
class QGraphicsEllipseItem;
class QRubberBand;

namespace mirelka::viewer {

// The chart in a view the operator works with:
// - drag with the left button: zoom into the rectangle (with Shift: time only);
// - wheel: zoom around the pointer (Ctrl: time only, Shift: signal only);
// - drag with the right or middle button, or the arrow keys: pan;
// - double-click, Home or Esc: the whole chromatogram again;
// - a click on a peak's window selects the peak;
// - drag with Ctrl and the left button: the ruler, from the point pressed to the pointer
//   (the time and signal between them; it stays until the next click or Esc).
class ChromatogramPlot : public QChartView {
  Q_OBJECT

 public:
  explicit ChromatogramPlot(QWidget* parent = nullptr);

  ChromatogramChart* plotChart() const { return chart_; }

  // The ruler's two ends in the chart's values (time, signal as drawn); none when it is off.
  bool hasRuler() const { return ruler_ != nullptr && rulerShown_; }
  QPointF rulerFrom() const { return rulerFrom_; }
  QPointF rulerTo() const { return rulerTo_; }
  void clearRuler();
  // What the ruler measures, for the status bar: the differences of time and signal and
  // the two ends.
  static QString rulerText(QPointF from, QPointF to);

 signals:
  void peakClicked(int index);
  // The ruler was drawn or moved (ends in the chart's values), or taken away.
  void rulerChanged(QPointF from, QPointF to);
  void rulerCleared();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointF valueAt(QPoint viewPos) const;
  bool onLegend(QPoint viewPos) const;
  void placeRuler();

  ChromatogramChart* chart_;
  QRubberBand* rubberBand_ = nullptr;
  QPoint pressPos_;
  QPoint lastPanPos_;
  bool selecting_ = false;
  bool timeOnlySelection_ = false;
  bool panning_ = false;
  bool ruling_ = false;
  bool rulerShown_ = false;
  QPointF rulerFrom_, rulerTo_;
  QGraphicsLineItem* ruler_ = nullptr;
  QGraphicsEllipseItem* rulerEnds_[2] = {nullptr, nullptr};
};

}  // namespace mirelka::viewer
