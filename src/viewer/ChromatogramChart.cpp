#include "viewer/ChromatogramChart.h"

#include <QAreaSeries>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirelka::viewer {

namespace {

const QColor kSignalColor(0x1f, 0x5f, 0x9f);
const QColor kWindowFill(0xff, 0xc8, 0x3d, 0x78);
const QColor kWindowFillSelected(0xff, 0x8c, 0x00, 0xb0);
const QColor kWindowEdgeSelected(0xc0, 0x50, 0x00);
const QColor kBaselineColor(0xc0, 0x20, 0x20);
const QColor kMarkColor(0x55, 0x55, 0x55);

bool finite(double v) { return std::isfinite(v); }

// A step of 1, 2 or 5 × 10^k near `raw`.
double niceStep(double raw) {
  if (!(raw > 0.0) || !finite(raw)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double nice = f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0;
  return nice * power;
}

int decimalsFor(double step) {
  if (!(step > 0.0) || !finite(step)) return 0;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 8);
}

double baselineAt(const PeakRecord& p, double t) {
  const double span = p.endTime - p.startTime;
  if (!(span > 0.0) || !finite(span)) return p.baselineStart;
  return p.baselineStart + (t - p.startTime) * (p.baselineEnd - p.baselineStart) / span;
}

// Keeps an absurd value from a damaged file out of the chart's arithmetic.
double tame(double v) {
  constexpr double limit = 1e15;
  return finite(v) ? std::clamp(v, -limit, limit) : 0.0;
}

}  // namespace

// The retention time marks and the peak names, drawn over the series: a dashed line from
// the baseline up to the apex at the retention time, and the name (with the time) written
// upwards above the apex. Names that would overlap a name already drawn are left out, the
// selected peak's name never.
class PeakMarks : public QGraphicsItem {
 public:
  explicit PeakMarks(ChromatogramChart* chart) : QGraphicsItem(chart), chart_(chart) { setZValue(50); }

  QRectF boundingRect() const override { return chart_->rect(); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    const LoadedChromatogram* data = chart_->chromatogram();
    if (data == nullptr) return;
    const std::vector<PeakRecord>& peaks = data->file.peaks.peaks;
    const SampledSignal signal = chart_->sampledSignal();
    const QRectF area = chart_->plotArea();
    const PlotRange range = chart_->visibleRange();
    const QLocale locale(QLocale::Russian);
    QFont font = chart_->font();
    font.setPointSizeF(std::max(7.0, font.pointSizeF()));
    const QFontMetricsF metrics(font);
    painter->setFont(font);

    struct Mark {
      int index;
      QPointF apex, base;
    };
    std::vector<Mark> marks;
    for (int i = 0; i < static_cast<int>(peaks.size()); ++i) {
      const PeakRecord& p = peaks[static_cast<std::size_t>(i)];
      const double t = p.retentionTime;
      if (!finite(t) || t < range.timeFrom || t > range.timeTo) continue;
      const double apexValue = signal.count > 0 ? signal.valueAt(t) : tame(p.height + baselineAt(p, t));
      marks.push_back({i, chart_->mapToPosition(QPointF(t, apexValue)), chart_->mapToPosition(QPointF(t, tame(baselineAt(p, t))))});
    }
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.apex.x() < b.apex.x(); });

    // The dashed retention lines, inside the plot area only.
    painter->save();
    painter->setClipRect(area);
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Mark& m : marks) {
      const bool selected = m.index == chart_->highlightedPeak();
      painter->setPen(QPen(selected ? kWindowEdgeSelected : kMarkColor, selected ? 1.6 : 1.0, Qt::DashLine));
      painter->drawLine(m.base, m.apex);
      painter->setPen(Qt::NoPen);
      painter->setBrush(selected ? kWindowEdgeSelected : kMarkColor);
      painter->drawEllipse(m.apex, selected ? 3.5 : 2.5, selected ? 3.5 : 2.5);
    }
    painter->restore();

    // The names, written upwards; where the space above the apex is too short the name
    // runs down beside the peak from the top of the plot.
    std::vector<const Mark*> order;
    for (const Mark& m : marks) order.push_back(&m);
    // The selected peak claims its place first.
    std::stable_partition(order.begin(), order.end(),
                          [&](const Mark* m) { return m->index == chart_->highlightedPeak(); });
    std::vector<std::pair<double, double>> taken;  // x spans of the names drawn
    for (const Mark* m : order) {
      const PeakRecord& p = peaks[static_cast<std::size_t>(m->index)];
      const bool selected = m->index == chart_->highlightedPeak();
      const QString name = p.name.trimmed().isEmpty() ? QStringLiteral("№%1").arg(p.ordinal) : p.name.trimmed();
      const QString text = name + QStringLiteral("  ") + locale.toString(p.retentionTime, 'f', 2);
      const double width = metrics.horizontalAdvance(text);
      const double x = m->apex.x();
      if (x < area.left() || x > area.right()) continue;
      // Above the apex, centred on the retention line; where the space above is too
      // short, beside the line to its right, from the top of the plot down.
      double bottom = std::min(m->apex.y() - 6.0, area.bottom());
      double originX = x + (metrics.ascent() - metrics.descent()) / 2;
      if (bottom - width < area.top() + 2) {
        bottom = area.top() + 2 + width;
        originX = x + 3 + metrics.ascent();
      }
      const double left = originX - metrics.ascent(), right = originX + metrics.descent();
      const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const std::pair<double, double>& s) {
        return left < s.second + 1 && right + 1 > s.first;
      });
      if (overlaps && !selected) continue;
      taken.push_back({left, right});
      painter->save();
      painter->translate(originX, bottom);
      painter->rotate(-90);
      QFont labelFont = font;
      labelFont.setBold(selected);
      painter->setFont(labelFont);
      // A white halo keeps the name readable over the signal and the grid.
      painter->setPen(QColor(255, 255, 255, 220));
      for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter->drawText(d, text);
      painter->setPen(selected ? kWindowEdgeSelected : QColor(0x20, 0x20, 0x20));
      painter->drawText(QPointF(0, 0), text);
      painter->restore();
    }
  }

 private:
  ChromatogramChart* chart_;
};

ChromatogramChart::ChromatogramChart(QGraphicsItem* parent) : QChart(parent) {
  legend()->hide();
  setAnimationOptions(QChart::NoAnimation);
  setLocalizeNumbers(true);
  setLocale(QLocale(QLocale::Russian));
  setBackgroundRoundness(0);
  setMargins(QMargins(6, 6, 10, 6));

  timeAxis_ = new QValueAxis(this);
  signalAxis_ = new QValueAxis(this);
  timeAxis_->setTitleText(QStringLiteral("Время, ") + QString::fromUtf16(kTimeUnit));
  signalAxis_->setTitleText(QStringLiteral("Сигнал"));
  for (QValueAxis* axis : {timeAxis_, signalAxis_}) {
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setMinorGridLineVisible(false);
    axis->setGridLineColor(QColor(0xe2, 0xe2, 0xe2));
  }
  addAxis(timeAxis_, Qt::AlignBottom);
  addAxis(signalAxis_, Qt::AlignLeft);

  marks_ = new PeakMarks(this);
  connect(timeAxis_, &QValueAxis::rangeChanged, this, [this] {
    if (!settingRange_) updateSeries();
  });
  connect(signalAxis_, &QValueAxis::rangeChanged, this, [this] {
    if (!settingRange_) updateSeries();
  });
  connect(this, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
    if (static_cast<int>(area.width()) != columns_) updateSeries();
    else {
      updateTicks(visibleRange());
      marks_->update();
    }
  });
}

ChromatogramChart::~ChromatogramChart() = default;

int ChromatogramChart::peakCount() const { return data_ ? static_cast<int>(data_->file.peaks.peaks.size()) : 0; }

SampledSignal ChromatogramChart::sampledSignal() const {
  SampledSignal s;
  if (!data_) return s;
  const CLattice& lattice = data_->file.signal;
  s.samples = lattice.samples.data();
  s.count = lattice.samples.size();
  s.startTime = lattice.startTime;
  s.step = lattice.step;
  return s;
}

QAreaSeries* ChromatogramChart::windowSeries(int peak) const {
  if (peak < 0 || peak >= static_cast<int>(peakSeries_.size())) return nullptr;
  return peakSeries_[static_cast<std::size_t>(peak)].area;
}

QLineSeries* ChromatogramChart::baselineSeries(int peak) const {
  if (peak < 0 || peak >= static_cast<int>(peakSeries_.size())) return nullptr;
  return peakSeries_[static_cast<std::size_t>(peak)].baseline;
}

void ChromatogramChart::clearSeries() {
  removeAllSeries();  // deletes them
  peakSeries_.clear();
  signal_ = nullptr;
}

void ChromatogramChart::setChromatogram(std::shared_ptr<const LoadedChromatogram> data) {
  clearSeries();
  data_ = std::move(data);
  highlighted_ = -1;
  if (!data_) return;
  // The windows first, so the signal and the baselines are drawn over their shading.
  const std::vector<PeakRecord>& peaks = data_->file.peaks.peaks;
  peakSeries_.resize(peaks.size());
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    PeakSeries& s = peakSeries_[i];
    s.upper = new QLineSeries();
    s.lower = new QLineSeries();
    s.area = new QAreaSeries(s.upper, s.lower);
    s.upper->setParent(s.area);  // the window's two edges go with its shading
    s.lower->setParent(s.area);
    s.area->setName(peaks[i].name);
    addSeries(s.area);
  }
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const PeakRecord& p = peaks[i];
    PeakSeries& s = peakSeries_[i];
    s.baseline = new QLineSeries();
    // The segment the computation used: the baseline's values at the window's ends.
    s.baseline->append(p.startTime, p.baselineStart);
    s.baseline->append(p.endTime, p.baselineEnd);
    addSeries(s.baseline);
  }
  signal_ = new QLineSeries();
  signal_->setName(QStringLiteral("Сигнал"));
  signal_->setPen(QPen(kSignalColor, 1.2));
  addSeries(signal_);
  for (QAbstractSeries* series : this->series()) {
    series->attachAxis(timeAxis_);
    series->attachAxis(signalAxis_);
  }
  for (int i = 0; i < static_cast<int>(peakSeries_.size()); ++i) styleSeries(i);
  computeFullRange();
  setVisibleRange(full_);
}

void ChromatogramChart::styleSeries(int index) {
  PeakSeries& s = peakSeries_[static_cast<std::size_t>(index)];
  const bool selected = index == highlighted_;
  s.area->setBrush(selected ? kWindowFillSelected : kWindowFill);
  s.area->setPen(selected ? QPen(kWindowEdgeSelected, 1.0) : QPen(Qt::NoPen));
  s.baseline->setPen(QPen(kBaselineColor, selected ? 2.6 : 1.5));
}

void ChromatogramChart::computeFullRange() {
  PlotRange r;
  const SampledSignal s = sampledSignal();
  double t0 = std::numeric_limits<double>::infinity(), t1 = -t0;
  double y0 = std::numeric_limits<double>::infinity(), y1 = -y0;
  if (s.count > 0) {
    t0 = s.startTime;
    t1 = s.timeOf(s.count - 1);
    for (std::size_t i = 0; i < s.count; ++i) {
      const float v = s.samples[i];
      if (!std::isfinite(v)) continue;
      y0 = std::min<double>(y0, v);
      y1 = std::max<double>(y1, v);
    }
  }
  for (const PeakRecord& p : data_->file.peaks.peaks) {
    if (s.count == 0) {  // peaks without a signal (a damaged file): their windows set the time range
      for (double t : {p.startTime, p.endTime})
        if (finite(t) && std::abs(t) < 1e12) t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
    for (double v : {p.baselineStart, p.baselineEnd})
      if (finite(v) && std::abs(v) < 1e12 && (s.count == 0 || (y0 <= v + (y1 - y0) && v - (y1 - y0) <= y1)))
        y0 = std::min(y0, v), y1 = std::max(y1, v);
  }
  if (!(t0 < t1)) {
    const double c = finite(t0) ? t0 : 0.0;
    t0 = c;
    t1 = c + 1.0;
  }
  if (!(y0 <= y1)) y0 = 0.0, y1 = 1.0;
  if (y1 - y0 < 1e-12 * std::max(1.0, std::abs(y1))) y0 -= 1.0, y1 += 1.0;
  const double span = y1 - y0;
  r.timeFrom = t0;
  r.timeTo = t1;
  r.signalFrom = y0 - 0.05 * span;
  r.signalTo = y1 + 0.12 * span;
  full_ = r;
}

PlotRange ChromatogramChart::visibleRange() const {
  return {timeAxis_->min(), timeAxis_->max(), signalAxis_->min(), signalAxis_->max()};
}

void ChromatogramChart::setVisibleRange(PlotRange r) {
  if (r.timeFrom > r.timeTo) std::swap(r.timeFrom, r.timeTo);
  if (r.signalFrom > r.signalTo) std::swap(r.signalFrom, r.signalTo);
  // Not closer than a few samples, nor beyond what double arithmetic resolves.
  const double minTime = std::max({sampledSignal().step * 4, std::abs(r.timeFrom) * 1e-9, 1e-9});
  if (r.timeTo - r.timeFrom < minTime) {
    const double c = (r.timeFrom + r.timeTo) / 2;
    r.timeFrom = c - minTime / 2;
    r.timeTo = c + minTime / 2;
  }
  const double minSignal = std::max((full_.signalTo - full_.signalFrom) * 1e-6, 1e-12);
  if (r.signalTo - r.signalFrom < minSignal) {
    const double c = (r.signalFrom + r.signalTo) / 2;
    r.signalFrom = c - minSignal / 2;
    r.signalTo = c + minSignal / 2;
  }
  if (!finite(r.timeFrom) || !finite(r.timeTo) || !finite(r.signalFrom) || !finite(r.signalTo)) r = full_;
  settingRange_ = true;
  // The tick spacing first: an axis lays out its ticks as soon as its range changes.
  updateTicks(r);
  timeAxis_->setRange(r.timeFrom, r.timeTo);
  signalAxis_->setRange(r.signalFrom, r.signalTo);
  settingRange_ = false;
  updateSeries();
}

void ChromatogramChart::zoomAround(QPointF value, double timeFactor, double signalFactor) {
  PlotRange r = visibleRange();
  r.timeFrom = value.x() + (r.timeFrom - value.x()) * timeFactor;
  r.timeTo = value.x() + (r.timeTo - value.x()) * timeFactor;
  r.signalFrom = value.y() + (r.signalFrom - value.y()) * signalFactor;
  r.signalTo = value.y() + (r.signalTo - value.y()) * signalFactor;
  setVisibleRange(r);
}

void ChromatogramChart::panBy(double dt, double dy) {
  PlotRange r = visibleRange();
  r.timeFrom += dt;
  r.timeTo += dt;
  r.signalFrom += dy;
  r.signalTo += dy;
  setVisibleRange(r);
}

void ChromatogramChart::updateTicks(const PlotRange& r) {
  const QRectF area = plotArea();
  const double timeStep = niceStep((r.timeTo - r.timeFrom) / std::max(2.0, area.width() / 90.0));
  const double signalStep = niceStep((r.signalTo - r.signalFrom) / std::max(2.0, area.height() / 50.0));
  timeAxis_->setTickInterval(timeStep);
  signalAxis_->setTickInterval(signalStep);
  timeAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsFor(timeStep)));
  signalAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsFor(signalStep)));
}

void ChromatogramChart::updateSeries() {
  if (!data_ || signal_ == nullptr) return;
  const PlotRange r = visibleRange();
  columns_ = std::max(1, static_cast<int>(plotArea().width()));
  const SampledSignal s = sampledSignal();
  const QList<QPointF> points = decimateRange(s, r.timeFrom, r.timeTo, columns_);
  signal_->replace(points);

  // Each window's shading: the signal's drawn points inside the part of the window in
  // view, closed by the baseline below them.
  const std::vector<PeakRecord>& peaks = data_->file.peaks.peaks;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const PeakRecord& p = peaks[i];
    PeakSeries& ps = peakSeries_[i];
    QList<QPointF> upper, lower;
    const double from = std::max(p.startTime, r.timeFrom), to = std::min(p.endTime, r.timeTo);
    if (finite(from) && finite(to) && from < to && s.count > 0) {
      upper.append(QPointF(from, s.valueAt(from)));
      auto it = std::upper_bound(points.begin(), points.end(), from,
                                 [](double t, const QPointF& q) { return t < q.x(); });
      for (; it != points.end() && it->x() < to; ++it) upper.append(*it);
      upper.append(QPointF(to, s.valueAt(to)));
      lower.append(QPointF(from, baselineAt(p, from)));
      lower.append(QPointF(to, baselineAt(p, to)));
    }
    ps.upper->replace(upper);
    ps.lower->replace(lower);
  }
  updateTicks(r);
  marks_->update();
  emit visibleRangeChanged();
}

int ChromatogramChart::peakAtTime(double t) const {
  if (!data_) return -1;
  int best = -1;
  double bestWidth = std::numeric_limits<double>::infinity();
  const std::vector<PeakRecord>& peaks = data_->file.peaks.peaks;
  for (int i = 0; i < static_cast<int>(peaks.size()); ++i) {
    const PeakRecord& p = peaks[static_cast<std::size_t>(i)];
    if (p.startTime <= t && t <= p.endTime && p.endTime - p.startTime < bestWidth) {
      best = i;
      bestWidth = p.endTime - p.startTime;
    }
  }
  return best;
}

void ChromatogramChart::setHighlightedPeak(int index) {
  if (index < -1 || index >= peakCount()) index = -1;
  if (index == highlighted_) return;
  const int previous = highlighted_;
  highlighted_ = index;
  if (previous >= 0) styleSeries(previous);
  if (index >= 0) styleSeries(index);
  marks_->update();
}

void ChromatogramChart::bringPeakIntoView(int index) {
  if (index < 0 || index >= peakCount()) return;
  const PeakRecord& p = data_->file.peaks.peaks[static_cast<std::size_t>(index)];
  if (!finite(p.startTime) || !finite(p.endTime)) return;
  PlotRange r = visibleRange();
  const double from = std::min(p.startTime, p.endTime), to = std::max(p.startTime, p.endTime);
  const SampledSignal s = sampledSignal();
  const double apex = s.count > 0 ? s.valueAt(p.retentionTime) : tame(p.height);
  const double low = std::min({tame(p.baselineStart), tame(p.baselineEnd), apex});
  const double high = std::max({tame(p.baselineStart), tame(p.baselineEnd), apex});
  const bool timeInView = r.timeFrom <= from && to <= r.timeTo;
  const bool signalInView = r.signalFrom <= low && high <= r.signalTo;
  if (timeInView && signalInView) return;
  if (!timeInView) {
    double width = r.timeTo - r.timeFrom;
    if (width < (to - from) * 1.2) width = (to - from) * 3;
    const double centre = (from + to) / 2;
    r.timeFrom = centre - width / 2;
    r.timeTo = centre + width / 2;
  }
  if (!signalInView) {
    const double span = std::max(high - low, 1e-12);
    r.signalFrom = std::min(r.signalFrom, low - 0.05 * span);
    r.signalTo = std::max(r.signalTo, high + 0.12 * span);
  }
  setVisibleRange(r);
}

}  // namespace mirelka::viewer
