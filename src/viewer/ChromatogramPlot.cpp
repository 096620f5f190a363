/*
 * Turns mouse, wheel and key input into range changes of the chart, a peak selection or a ruler. A
 * press starts one of three gestures, each kept as a flag (ruling, selecting, panning); moves feed
 * it and the release ends it. Pixels become chart values inside the handlers, by the range in
 * force at that moment. The ruler is stored in values and laid out again whenever the chart
 * reports a new range, and peak clicks and ruler changes leave as signals.
 */
#include "viewer/ChromatogramPlot.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QLegend>
#include <QLocale>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <cmath>

namespace mirelka::viewer {

namespace {

// Compared with the sum of the horizontal and vertical move: 2 pixels across and 2 down is still a
// click, 3 across and 2 down is a drag.
constexpr int kClickTolerance = 4;  // pixels a click may move and stay a click

}  // namespace

ChromatogramPlot::ChromatogramPlot(QWidget* parent) : QChartView(parent), chart_(new ChromatogramChart) {
  setChart(chart_);
  setRenderHint(QPainter::Antialiasing);
  // The view's built-in rubber band would zoom by itself on the drags that the handlers below
  // interpret, so it stays off.
  setRubberBand(QChartView::NoRubberBand);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(360, 240);
  // A child of the viewport, so its geometry is in the same pixels as the positions of the mouse
  // events.
  rubberBand_ = new QRubberBand(QRubberBand::Rectangle, viewport());
  setToolTip(QStringLiteral("Рамка левой кнопкой — увеличить (Shift — только по времени)\n"
                            "Колесо — масштаб (Ctrl — по времени, Shift — по сигналу)\n"
                            "Правая кнопка или стрелки — сдвиг; двойной щелчок, Home — весь график\n"
                            "Щелчок по пику — выбрать его в таблице\n"
                            "Ctrl + левая кнопка — линейка: разница времени и сигнала между двумя точками"));
  // The ruler: a dashed line between its ends, over the series and the names.
  ruler_ = new QGraphicsLineItem(chart_);
  ruler_->setPen(QPen(QColor(0x10, 0x10, 0x10), 1.4, Qt::DashLine));
  ruler_->setZValue(60);
  ruler_->hide();
  for (QGraphicsEllipseItem*& end : rulerEnds_) {
    // Centred on its own origin, so that setPos puts the middle of the circle on the ruler's end.
    // Being a child of the chart, it takes the positions mapToPosition gives.
    end = new QGraphicsEllipseItem(-3.5, -3.5, 7, 7, chart_);
    end->setPen(QPen(QColor(0x10, 0x10, 0x10), 1.2));
    end->setBrush(Qt::white);
    end->setZValue(61);
    end->hide();
  }
  // The ruler's ends are values: they stay on them while the range changes.
  connect(chart_, &ChromatogramChart::visibleRangeChanged, this, [this] {
    if (rulerShown_) placeRuler();
  });
}

// A single arg call fills every place at once, so the unit %2 can stand in three of them. From
// (1.5, 20) to (2, 35) the differences are 0,500 and 15; measured the other way round both are
// negative.
QString ChromatogramPlot::rulerText(QPointF from, QPointF to) {
  const QLocale locale(QLocale::Russian);
  const auto signal = [&locale](double v) { return locale.toString(v, 'g', 6); };
  const auto time = [&locale](double v) { return locale.toString(v, 'f', 3); };
  const double dt = to.x() - from.x(), dy = to.y() - from.y();
  return QStringLiteral("Линейка: Δt = %1 %2, Δ сигнала = %3 (от %4 %2, %5 до %6 %2, %7)")
      .arg(time(dt), QString::fromUtf16(kTimeUnit), signal(dy), time(from.x()), signal(from.y()), time(to.x()),
           signal(to.y()));
}

void ChromatogramPlot::placeRuler() {
  const QPointF a = chart_->mapToPosition(rulerFrom_), b = chart_->mapToPosition(rulerTo_);
  ruler_->setLine(QLineF(a, b));
  rulerEnds_[0]->setPos(a);
  rulerEnds_[1]->setPos(b);
  // Only inside the plot area.
  const QRectF area = chart_->plotArea();
  // The line stays while either end is in the plot area, and each circle follows its own end:
  // after a zoom that leaves one end outside, the line is shown with one circle.
  const bool inside = area.contains(a) || area.contains(b);
  ruler_->setVisible(inside);
  rulerEnds_[0]->setVisible(area.contains(a));
  rulerEnds_[1]->setVisible(area.contains(b));
}

void ChromatogramPlot::clearRuler() {
  const bool was = rulerShown_;
  rulerShown_ = ruling_ = false;
  ruler_->hide();
  for (QGraphicsEllipseItem* end : rulerEnds_) end->hide();
  // Sent only when a ruler was shown, so a plain click without one does not disturb the listeners.
  if (was) emit rulerCleared();
}

// The last step goes through the axes' current range, so the same pixel gives another value after
// a zoom or a pan.
QPointF ChromatogramPlot::valueAt(QPoint viewPos) const {
  return chart_->mapToValue(chart_->mapFromScene(mapToScene(viewPos)));
}

bool ChromatogramPlot::onLegend(QPoint viewPos) const {
  const QLegend* legend = chart_->legend();
  return legend->isVisible() && legend->sceneBoundingRect().contains(mapToScene(viewPos));
}

void ChromatogramPlot::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (onLegend(pos)) {
    // The legend's entries take their own clicks (a trace hidden or shown).
    QChartView::mousePressEvent(event);
    return;
  }
  if (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)) {
    ruling_ = rulerShown_ = true;
    // Both ends start at the pressed point; the moves and the release then shift only the second
    // one.
    rulerFrom_ = rulerTo_ = valueAt(pos);
    placeRuler();
    emit rulerChanged(rulerFrom_, rulerTo_);
    event->accept();
  } else if (event->button() == Qt::LeftButton) {
    // A plain left press takes the ruler away, while a right or middle press leaves it, so the
    // chart can be panned under a standing ruler.
    clearRuler();
    selecting_ = true;
    // Shift is read at the press and holds for the whole drag, even if the key is released before
    // the button.
    timeOnlySelection_ = event->modifiers().testFlag(Qt::ShiftModifier);
    pressPos_ = pos;
    rubberBand_->setGeometry(QRect(pos, QSize()));
    event->accept();
  } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
    panning_ = true;
    lastPanPos_ = pos;
    setCursor(Qt::ClosedHandCursor);
    event->accept();
  } else {
    event->ignore();
  }
}

void ChromatogramPlot::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (ruling_) {
    rulerTo_ = valueAt(pos);
    placeRuler();
    emit rulerChanged(rulerFrom_, rulerTo_);
    event->accept();
  } else if (selecting_) {
    QRect band = QRect(pressPos_, pos).normalized();
    if (timeOnlySelection_) {
      // The plot area in view pixels: a time-only band spans its full height, since the signal
      // range will not change.
      const QRect area = mapFromScene(chart_->mapToScene(chart_->plotArea()).boundingRect()).boundingRect();
      band.setTop(area.top());
      band.setBottom(area.bottom());
    }
    rubberBand_->setGeometry(band);
    // Hidden until the move exceeds the tolerance, so that a click does not flash a frame.
    if ((pos - pressPos_).manhattanLength() > kClickTolerance) rubberBand_->show();
    event->accept();
  } else if (panning_) {
    // Both positions are read in the range before this move, and the shift is old minus new:
    // dragging from time 5.0 to 5.2 moves the range by -0.2, which keeps the grabbed value under
    // the pointer.
    const QPointF from = valueAt(lastPanPos_), to = valueAt(pos);
    chart_->panBy(from.x() - to.x(), from.y() - to.y());
    lastPanPos_ = pos;
    event->accept();
  } else {
    event->ignore();
  }
}

void ChromatogramPlot::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (ruling_ && event->button() == Qt::LeftButton) {
    ruling_ = false;
    rulerTo_ = valueAt(pos);
    placeRuler();
    emit rulerChanged(rulerFrom_, rulerTo_);
    event->accept();
  } else if (selecting_ && event->button() == Qt::LeftButton) {
    selecting_ = false;
    rubberBand_->hide();
    if ((pos - pressPos_).manhattanLength() > kClickTolerance) {
      const QPointF a = valueAt(pressPos_), b = valueAt(pos);
      PlotRange r = chart_->visibleRange();
      r.timeFrom = std::min(a.x(), b.x());
      r.timeTo = std::max(a.x(), b.x());
      // The range starts as the visible one, so signal limits not set here stay as they are. That
      // holds for Shift and also for a nearly flat drag, such as 100 pixels across and 3 down.
      if (!timeOnlySelection_ && std::abs(pos.y() - pressPos_.y()) > kClickTolerance) {
        r.signalFrom = std::min(a.y(), b.y());
        r.signalTo = std::max(a.y(), b.y());
      }
      chart_->setVisibleRange(r);
    } else {
      // Only the time of the click counts, not its height in the plot.
      const int peak = chart_->peakAtTime(valueAt(pos).x());
      if (peak >= 0) {
        chart_->setHighlightedPeak(peak);
        emit peakClicked(peak);
      }
    }
    event->accept();
  } else if (panning_) {
    panning_ = false;
    unsetCursor();
    event->accept();
  } else {
    QChartView::mouseReleaseEvent(event);
  }
}

void ChromatogramPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (onLegend(event->position().toPoint())) {
    QChartView::mouseDoubleClickEvent(event);
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // The first click of the pair has already gone through press and release, so it may have
    // selected a peak and has taken the ruler away.
    selecting_ = false;
    rubberBand_->hide();
    chart_->resetRange();
    event->accept();
  } else {
    event->ignore();
  }
}

void ChromatogramPlot::wheelEvent(QWheelEvent* event) {
  // Shift turns a wheel into a horizontal one on some systems: either delta counts.
  const QPoint delta = event->angleDelta();
  const int steps = delta.y() != 0 ? delta.y() : delta.x();
  if (steps == 0) {
    event->ignore();
    return;
  }
  // A usual wheel notch is 120: one up gives 0.8, one down 1.25, two up at once 0.64. Equal turns
  // up and down cancel out, and finer deltas zoom in proportion.
  const double factor = std::pow(0.8, steps / 120.0);
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool timeOnly = mods.testFlag(Qt::ControlModifier);
  // With both keys held Ctrl wins, so one axis is still zoomed.
  const bool signalOnly = mods.testFlag(Qt::ShiftModifier) && !timeOnly;
  chart_->zoomAround(valueAt(event->position().toPoint()), signalOnly ? 1.0 : factor, timeOnly ? 1.0 : factor);
  event->accept();
}

void ChromatogramPlot::keyPressEvent(QKeyEvent* event) {
  const PlotRange r = chart_->visibleRange();
  // The arrows move by a tenth of what is visible, so a step shrinks as the chart is magnified.
  const double dt = (r.timeTo - r.timeFrom) / 10, dy = (r.signalTo - r.signalFrom) / 10;
  const QPointF centre((r.timeFrom + r.timeTo) / 2, (r.signalFrom + r.signalTo) / 2);
  switch (event->key()) {
    case Qt::Key_Home: chart_->resetRange(); break;
    case Qt::Key_Escape:
      // Esc takes the ruler away first, then shows the whole chromatogram.
      if (rulerShown_) clearRuler();
      else chart_->resetRange();
      break;
    case Qt::Key_Left: chart_->panBy(-dt, 0); break;
    case Qt::Key_Right: chart_->panBy(dt, 0); break;
    case Qt::Key_Up: chart_->panBy(0, dy); break;
    case Qt::Key_Down: chart_->panBy(0, -dy); break;
    case Qt::Key_Plus:
    // The keys zoom time only; 0.8 and 1.25 are inverse, so plus and minus undo each other.
    case Qt::Key_Equal: chart_->zoomAround(centre, 0.8, 1.0); break;
    case Qt::Key_Minus: chart_->zoomAround(centre, 1.25, 1.0); break;
    // Keys not handled here return before accept, leaving the base class to decide about the
    // event.
    default: QChartView::keyPressEvent(event); return;
  }
  event->accept();
}

}  // namespace mirelka::viewer
