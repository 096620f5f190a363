#pragma once

#include "viewer/ChromatogramChart.h"

#include <QChartView>
#include <QPoint>

class QRubberBand;

namespace mirelka::viewer {

// The chart in a view the operator works with:
// - drag with the left button: zoom into the rectangle (with Shift: time only);
// - wheel: zoom around the pointer (Ctrl: time only, Shift: signal only);
// - drag with the right or middle button, or the arrow keys: pan;
// - double-click, Home or Esc: the whole chromatogram again;
// - a click on a peak's window selects the peak.
class ChromatogramPlot : public QChartView {
  Q_OBJECT

 public:
  explicit ChromatogramPlot(QWidget* parent = nullptr);

  ChromatogramChart* plotChart() const { return chart_; }

 signals:
  void peakClicked(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointF valueAt(QPoint viewPos) const;

  ChromatogramChart* chart_;
  QRubberBand* rubberBand_ = nullptr;
  QPoint pressPos_;
  QPoint lastPanPos_;
  bool selecting_ = false;
  bool timeOnlySelection_ = false;
  bool panning_ = false;
};

}  // namespace mirelka::viewer
