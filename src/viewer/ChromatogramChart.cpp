#include "viewer/ChromatogramChart.h"

#include <QAreaSeries>
#include <QFont>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QLineF>
#include <QValueAxis>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <optional>

namespace mirelka::viewer {

namespace {

const QColor kSignalColor(0x1f, 0x5f, 0x9f);
// The traces of an overlay, in turn: the first is the signal's own blue; none is the amber
// of the windows.
const QColor kTraceColors[] = {kSignalColor,           QColor(0xc0, 0x30, 0x30), QColor(0x2e, 0x8b, 0x3a),
                               QColor(0x7b, 0x3f, 0xa0), QColor(0x12, 0x86, 0x8f), QColor(0x8c, 0x56, 0x4b),
                               QColor(0xc2, 0x18, 0x7a), QColor(0x6b, 0x6b, 0x10), QColor(0x33, 0x33, 0x33),
                               QColor(0x4a, 0x8f, 0xe0)};
const QColor kWindowFill(0xff, 0xc8, 0x3d, 0x78);
const QColor kWindowFillSelected(0xff, 0x8c, 0x00, 0xb0);
const QColor kWindowEdgeSelected(0xc0, 0x50, 0x00);
const QColor kBaselineColor(0xc0, 0x20, 0x20);
const QColor kMarkColor(0x55, 0x55, 0x55);

bool finite(double v) { return std::isfinite(v); }

// The narrowest range an axis shows, relative to the size of its values: far above the
// precision of doubles, so ticks and pixels stay apart.
constexpr double kMinRelativeSpan = 1e-9;

// A text cut to what a picture could ever show (the widest picture at one pixel a letter),
// then elided to the width given.
QString elided(const QString& text, const QFontMetricsF& metrics, double width) {
  return metrics.elidedText(text.left(10000), Qt::ElideRight, std::max(0.0, width));
}

// A step of 1, 2 or 5 × 10^k near `raw`.
double niceStep(double raw) {
  if (!(raw > 0.0) || !finite(raw)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double nice = f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0;
  return nice * power;
}

// The tick interval of an axis showing [from, to] with about `wanted` ticks: a nice step,
// never so small that there would be more than kMaxTicks ticks, nor below what doubles
// resolve at the axis's values (adding it must move a tick).
double tickStep(double from, double to, double wanted) {
  const double span = to - from;
  const double magnitude = std::max(std::abs(from), std::abs(to));
  if (!finite(span) || !(span > 0.0) || !finite(magnitude)) return 1.0;
  double step = niceStep(span / std::clamp(wanted, 2.0, 20.0));
  const double least = std::max(span / ChromatogramChart::kMaxTicks, magnitude * 1e-12);
  while (step < least && finite(step)) step = niceStep(step * 2.5);
  return finite(step) ? step : span;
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
    if (data == nullptr || !chart_->currentTraceShown()) return;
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
      const double apexValue = chart_->toChart(signal.count > 0 ? signal.valueAt(t) : tame(p.height + baselineAt(p, t)));
      marks.push_back({i, chart_->mapToPosition(QPointF(t, apexValue)),
                       chart_->mapToPosition(QPointF(t, chart_->toChart(tame(baselineAt(p, t)))))});
    }
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.apex.x() < b.apex.x(); });

    // The dashed retention lines, inside the plot area only.
    painter->save();
    painter->setClipRect(area);
    painter->setRenderHint(QPainter::Antialiasing);
    if (chart_->allWindowsSeries() != nullptr) {
      // Many peaks: their baselines are drawn here, not as a series each.
      painter->setPen(QPen(kBaselineColor, 1.5));
      for (const PeakRecord& p : peaks) {
        if (!finite(p.startTime) || !finite(p.endTime) || p.endTime < range.timeFrom || p.startTime > range.timeTo)
          continue;
        painter->drawLine(chart_->mapToPosition(QPointF(p.startTime, chart_->toChart(tame(p.baselineStart)))),
                          chart_->mapToPosition(QPointF(p.endTime, chart_->toChart(tame(p.baselineEnd)))));
      }
    }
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
    // The x spans of the names drawn: the selected one's, then the others left to right,
    // so a name overlaps at most the selected one or the last one drawn.
    std::optional<std::pair<double, double>> selectedSpan, lastSpan;
    for (const Mark* m : order) {
      const PeakRecord& p = peaks[static_cast<std::size_t>(m->index)];
      const bool selected = m->index == chart_->highlightedPeak();
      const QString name = p.name.trimmed().isEmpty() ? QStringLiteral("№%1").arg(p.ordinal) : p.name.trimmed();
      const double x = m->apex.x();
      if (x < area.left() || x > area.right()) continue;
      const auto overlapping = [](const std::optional<std::pair<double, double>>& s, double left, double right) {
        return s && left < s->second + 1 && right + 1 > s->first;
      };
      // A name that would overlap even at its narrowest is skipped before it is measured.
      if (!selected && (overlapping(lastSpan, x - metrics.height(), x + metrics.height()) &&
                        overlapping(lastSpan, x + 3, x + 3 + metrics.height())))
        continue;
      const QString text = elided(name + QStringLiteral("  ") + locale.toString(p.retentionTime, 'f', 2), metrics,
                                  area.height() - 4);
      const double width = metrics.horizontalAdvance(text);
      // Above the apex, centred on the retention line; where the space above is too
      // short, beside the line to its right, from the top of the plot down.
      double bottom = std::min(m->apex.y() - 6.0, area.bottom());
      double originX = x + (metrics.ascent() - metrics.descent()) / 2;
      if (bottom - width < area.top() + 2) {
        bottom = area.top() + 2 + width;
        originX = x + 3 + metrics.ascent();
      }
      const double left = originX - metrics.ascent(), right = originX + metrics.descent();
      if (!selected && (overlapping(selectedSpan, left, right) || overlapping(lastSpan, left, right))) continue;
      (selected ? selectedSpan : lastSpan) = std::make_pair(left, right);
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

// The traces' lines, drawn over the windows and baselines and under the marks, each in
// its colour, in the order of the traces, inside the plot area. The points are mapped to
// the plot by the axes' ranges, as the chart maps its own series.
class TraceLayer : public QGraphicsItem {
 public:
  explicit TraceLayer(ChromatogramChart* chart) : QGraphicsItem(chart), chart_(chart) { setZValue(40); }

  QRectF boundingRect() const override { return chart_->plotArea(); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    const QRectF area = chart_->plotArea();
    const PlotRange r = chart_->visibleRange();
    if (!(r.timeTo > r.timeFrom) || !(r.signalTo > r.signalFrom)) return;
    const double sx = area.width() / (r.timeTo - r.timeFrom), sy = area.height() / (r.signalTo - r.signalFrom);
    painter->save();
    painter->setClipRect(area);
    // Segment by segment: a long polyline of a wide pen is stroked whole, with its joins,
    // which costs many times more than its segments.
    QList<QLineF> segments;
    for (int i = 0; i < chart_->traceCount(); ++i) {
      const ChartTrace& t = chart_->trace(i);
      if (!t.visible || t.series == nullptr) continue;
      const QList<QPointF> points = t.series->points();
      if (points.size() < 2) continue;
      segments.resize(points.size() - 1);
      QPointF previous(area.left() + (points[0].x() - r.timeFrom) * sx, area.bottom() - (points[0].y() - r.signalFrom) * sy);
      for (qsizetype k = 1; k < points.size(); ++k) {
        const QPointF next(area.left() + (points[k].x() - r.timeFrom) * sx, area.bottom() - (points[k].y() - r.signalFrom) * sy);
        segments[k - 1] = QLineF(previous, next);
        previous = next;
      }
      // A cosmetic pen of one pixel: the painter's fast stroker draws it.
      QPen pen(t.colour, 1.0);
      pen.setCosmetic(true);
      painter->setPen(pen);
      painter->drawLines(segments);
    }
    painter->restore();
  }

  void changed() {
    prepareGeometryChange();
    update();
  }

 private:
  ChromatogramChart* chart_;
};

SampledSignal ChartTrace::signal() const {
  SampledSignal s;
  if (!data) return s;
  const CLattice& lattice = data->file.signal;
  s.samples = lattice.samples.data();
  s.count = lattice.samples.size();
  s.startTime = lattice.startTime;
  s.step = lattice.step;
  return s;
}

ChromatogramChart::ChromatogramChart(QGraphicsItem* parent) : QChart(parent) {
  legend()->hide();
  legend()->setAlignment(Qt::AlignTop);
  legend()->setShowToolTips(true);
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

  layer_ = new TraceLayer(this);
  marks_ = new PeakMarks(this);
  connect(timeAxis_, &QValueAxis::rangeChanged, this, [this] {
    if (!settingRange_) updateSeries();
  });
  connect(signalAxis_, &QValueAxis::rangeChanged, this, [this] {
    if (!settingRange_) updateSeries();
  });
  connect(this, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
    // While setVisibleRange changes the ranges, the ticks wait for both of them.
    if (settingRange_) return;
    if (static_cast<int>(area.width()) != columns_) updateSeries();
    else {
      updateTicks(visibleRange());
      layer_->changed();
      marks_->update();
    }
  });
}

ChromatogramChart::~ChromatogramChart() = default;

const LoadedChromatogram* ChromatogramChart::chromatogram() const {
  return current_ >= 0 ? traces_[static_cast<std::size_t>(current_)].data.get() : nullptr;
}

int ChromatogramChart::peakCount() const {
  const LoadedChromatogram* data = chromatogram();
  return data != nullptr ? static_cast<int>(data->file.peaks.peaks.size()) : 0;
}

SampledSignal ChromatogramChart::sampledSignal() const {
  return current_ >= 0 ? traces_[static_cast<std::size_t>(current_)].signal() : SampledSignal{};
}

double ChromatogramChart::toChart(double value) const {
  return current_ >= 0 ? traces_[static_cast<std::size_t>(current_)].toChart(value) : value;
}

bool ChromatogramChart::currentTraceShown() const {
  return current_ >= 0 && traces_[static_cast<std::size_t>(current_)].visible;
}

QLineSeries* ChromatogramChart::signalSeries() const {
  return current_ >= 0 ? traces_[static_cast<std::size_t>(current_)].series : nullptr;
}

QAreaSeries* ChromatogramChart::windowSeries(int peak) const {
  if (peak < 0 || peak >= static_cast<int>(peakSeries_.size())) return nullptr;
  return peakSeries_[static_cast<std::size_t>(peak)].area;
}

QLineSeries* ChromatogramChart::baselineSeries(int peak) const {
  if (peak < 0 || peak >= static_cast<int>(peakSeries_.size())) return nullptr;
  return peakSeries_[static_cast<std::size_t>(peak)].baseline;
}

QString ChromatogramChart::traceName(int index) const {
  if (index < 0 || index >= traceCount()) return {};
  const LoadedChromatogram& data = *trace(index).data;
  QString name = QFileInfo(data.path).fileName();
  const QString sample = data.file.passport.sampleName.trimmed();
  if (!sample.isEmpty()) name += QStringLiteral(" — ") + sample;
  // A legend entry of a reasonable length, whatever the passport holds.
  name = name.left(10000);
  return name.size() > 80 ? name.left(79) + QChar(0x2026) : name;
}

void ChromatogramChart::setChromatogram(std::shared_ptr<const LoadedChromatogram> data) {
  for (ChartTrace& t : traces_) delete t.series;
  traces_.clear();
  current_ = -1;
  highlighted_ = -1;
  if (data) addChromatogram(std::move(data));
  else {
    rebuildSeries();
    emit tracesChanged();
  }
}

int ChromatogramChart::addChromatogram(std::shared_ptr<const LoadedChromatogram> data) {
  if (!data) return -1;
  ChartTrace t;
  t.data = std::move(data);
  const SampledSignal s = t.signal();
  t.index = MinMaxIndex(s);
  t.colour = kTraceColors[traces_.size() % std::size(kTraceColors)];
  t.series = new QLineSeries(this);  // drawn by the trace layer, not a series of the chart
  t.series->setPen(QPen(t.colour, 1.2));
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::size_t i = 0; i < s.count; ++i) {
    const float v = s.samples[i];
    if (!std::isfinite(v)) continue;
    low = std::min<double>(low, v);
    high = std::max<double>(high, v);
  }
  t.low = finite(low) ? low : 0.0;
  t.high = finite(high) ? high : -1.0;  // below low: no finite sample
  // Normalised, the apex of the highest peak lies at 100: where a trace has no peak with
  // an apex above 0, its highest sample does; a trace without either is not scaled.
  const PeakRecord* highest = nullptr;
  for (const PeakRecord& p : t.data->file.peaks.peaks)
    if (finite(p.height) && finite(p.retentionTime) && (highest == nullptr || p.height > highest->height)) highest = &p;
  double apex = highest != nullptr && s.count > 0 ? s.valueAt(highest->retentionTime) : 0.0;
  if (!(apex > 0.0) || !finite(apex)) apex = t.high > 0.0 ? t.high : 0.0;
  t.normaliser = apex > 0.0 && finite(100.0 / apex) ? apex : 100.0;
  traces_.push_back(std::move(t));
  if (current_ < 0) current_ = 0;
  rebuildSeries();
  updateTransforms(false);
  computeFullRange();
  setVisibleRange(full_);
  if (offsetMode_) {  // the stack measured again, over the whole range now in view
    updateTransforms(true);
    computeFullRange();
    setVisibleRange(full_);
  }
  emit tracesChanged();
  return traceCount() - 1;
}

void ChromatogramChart::setTraceVisible(int index, bool visible) {
  if (index < 0 || index >= traceCount()) return;
  ChartTrace& t = traces_[static_cast<std::size_t>(index)];
  if (t.visible == visible) return;
  t.visible = visible;
  t.series->setVisible(visible);
  // The zoom stays; "Весь график" shows the traces shown now.
  computeFullRange();
  updateSeries();
  updateLegend();
  emit tracesChanged();
}

void ChromatogramChart::setCurrentTrace(int index) {
  if (index < 0 || index >= traceCount() || index == current_) return;
  current_ = index;
  highlighted_ = -1;
  rebuildSeries();
  computeFullRange();
  updateSeries();
  emit tracesChanged();
}

void ChromatogramChart::setOffsetMode(bool on) {
  if (on == offsetMode_) return;
  offsetMode_ = on;
  updateTransforms(true);
  computeFullRange();
  fitSignalToView();
}

void ChromatogramChart::setNormalised(bool on) {
  if (on == normalised_) return;
  normalised_ = on;
  updateTransforms(true);
  computeFullRange();
  fitSignalToView();
}

void ChromatogramChart::updateTransforms(bool measure) {
  for (ChartTrace& t : traces_) t.scale = normalised_ ? 100.0 / t.normaliser : 1.0;
  if (measure) {
    // Half the height of the tallest trace shown, in the time range in view.
    double tallest = 0.0;
    const PlotRange r = visibleRange();
    for (const ChartTrace& t : traces_) {
      double low = 0.0, high = 0.0;
      if (t.visible && t.index.extremes(t.signal(), r.timeFrom, r.timeTo, low, high))
        tallest = std::max(tallest, (high - low) * t.scale);
    }
    offsetStep_ = offsetMode_ ? (tallest > 0.0 && finite(tallest) ? 0.5 * tallest : 1.0) : 0.0;
  }
  for (std::size_t i = 0; i < traces_.size(); ++i) traces_[i].offset = static_cast<double>(i) * offsetStep_;
  signalAxis_->setTitleText(normalised_ ? QStringLiteral("Сигнал, % от наибольшего пика") : QStringLiteral("Сигнал"));
}

void ChromatogramChart::fitSignalToView() {
  PlotRange r = visibleRange();
  double y0 = std::numeric_limits<double>::infinity(), y1 = -y0;
  for (const ChartTrace& t : traces_) {
    double low = 0.0, high = 0.0;
    if (!t.visible || !t.index.extremes(t.signal(), r.timeFrom, r.timeTo, low, high)) continue;
    y0 = std::min(y0, t.toChart(low));
    y1 = std::max(y1, t.toChart(high));
  }
  if (y0 < y1 && finite(y0) && finite(y1)) {
    const double span = y1 - y0;
    r.signalFrom = y0 - 0.05 * span;
    r.signalTo = y1 + 0.12 * span;
  } else {
    r.signalFrom = full_.signalFrom;
    r.signalTo = full_.signalTo;
  }
  setVisibleRange(r);
}

void ChromatogramChart::rebuildSeries() {
  removeAllSeries();  // deletes them
  peakSeries_.clear();
  allWindows_ = {};
  selectedWindow_ = {};
  byStart_.clear();
  for (ChartTrace& t : traces_) t.legendEntry = nullptr;
  // The current trace's windows first, so the signals and the baselines are drawn over
  // their shading.
  static const std::vector<PeakRecord> noPeaks;
  const std::vector<PeakRecord>& peaks = chromatogram() != nullptr ? chromatogram()->file.peaks.peaks : noPeaks;
  if (peaks.size() > static_cast<std::size_t>(kPeakSeriesLimit)) {
    for (PeakSeries* s : {&allWindows_, &selectedWindow_}) {
      s->upper = new QLineSeries();
      s->lower = new QLineSeries();
      s->area = new QAreaSeries(s->upper, s->lower);
      s->upper->setParent(s->area);
      s->lower->setParent(s->area);
      addSeries(s->area);
    }
    allWindows_.area->setName(QStringLiteral("Окна пиков"));
    allWindows_.area->setBrush(kWindowFill);
    allWindows_.area->setPen(QPen(Qt::NoPen));
    selectedWindow_.area->setBrush(kWindowFillSelected);
    selectedWindow_.area->setPen(QPen(kWindowEdgeSelected, 1.0));
    selectedWindow_.baseline = new QLineSeries();
    selectedWindow_.baseline->setPen(QPen(kBaselineColor, 2.6));
    addSeries(selectedWindow_.baseline);
    byStart_.resize(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) byStart_[i] = static_cast<int>(i);
    std::stable_sort(byStart_.begin(), byStart_.end(), [&peaks](int a, int b) {
      return peaks[static_cast<std::size_t>(a)].startTime < peaks[static_cast<std::size_t>(b)].startTime;
    });
  }
  peakSeries_.resize(manyPeaks() ? 0 : peaks.size());
  for (std::size_t i = 0; i < peakSeries_.size(); ++i) {
    PeakSeries& s = peakSeries_[i];
    s.upper = new QLineSeries();
    s.lower = new QLineSeries();
    s.area = new QAreaSeries(s.upper, s.lower);
    s.upper->setParent(s.area);  // the window's two edges go with its shading
    s.lower->setParent(s.area);
    s.area->setName(peaks[i].name);
    addSeries(s.area);
  }
  for (PeakSeries& s : peakSeries_) {
    s.baseline = new QLineSeries();  // its points follow the trace's scale and offset
    addSeries(s.baseline);
  }
  for (int i = 0; i < traceCount(); ++i) {
    ChartTrace& t = traces_[static_cast<std::size_t>(i)];
    t.series->setName(traceCount() > 1 ? traceName(i) : QStringLiteral("Сигнал"));
    t.legendEntry = new QLineSeries();
    t.legendEntry->setName(t.series->name());
    t.legendEntry->setPen(t.series->pen());
    addSeries(t.legendEntry);
  }
  for (QAbstractSeries* series : this->series()) {
    series->attachAxis(timeAxis_);
    series->attachAxis(signalAxis_);
  }
  for (int i = 0; i < static_cast<int>(peakSeries_.size()); ++i) styleSeries(i);
  // A click on a trace's legend entry hides or shows it.
  for (int i = 0; i < traceCount(); ++i)
    for (QLegendMarker* marker : legend()->markers(traces_[static_cast<std::size_t>(i)].legendEntry))
      connect(marker, &QLegendMarker::clicked, this, [this, i] { setTraceVisible(i, !trace(i).visible); });
  updateLegend();
}

void ChromatogramChart::updateLegend() {
  // The legend names the traces of an overlay; the windows and baselines have no entry.
  legend()->setVisible(traceCount() > 1);
  for (QLegendMarker* marker : legend()->markers()) {
    const auto found = std::find_if(traces_.begin(), traces_.end(),
                                    [marker](const ChartTrace& t) { return t.legendEntry == marker->series(); });
    if (found == traces_.end()) {
      marker->setVisible(false);
      continue;
    }
    // A hidden trace keeps its entry, greyed, so that a click shows it again.
    marker->setVisible(true);
    QColor colour = found->colour;
    if (!found->visible) colour.setAlpha(60);
    marker->setBrush(colour);
    marker->setPen(QPen(colour));
    marker->setLabelBrush(found->visible ? QColor(0x20, 0x20, 0x20) : QColor(0xa0, 0xa0, 0xa0));
  }
}

void ChromatogramChart::styleSeries(int index) {
  PeakSeries& s = peakSeries_[static_cast<std::size_t>(index)];
  const bool selected = index == highlighted_;
  s.area->setBrush(selected ? kWindowFillSelected : kWindowFill);
  s.area->setPen(selected ? QPen(kWindowEdgeSelected, 1.0) : QPen(Qt::NoPen));
  s.baseline->setPen(QPen(kBaselineColor, selected ? 2.6 : 1.5));
}

void ChromatogramChart::computeFullRange() {
  // The traces shown (all of them when every one is hidden), and the current one's
  // baselines.
  const bool anyShown = std::any_of(traces_.begin(), traces_.end(), [](const ChartTrace& t) { return t.visible; });
  double t0 = std::numeric_limits<double>::infinity(), t1 = -t0;
  double y0 = std::numeric_limits<double>::infinity(), y1 = -y0;
  for (int i = 0; i < traceCount(); ++i) {
    const ChartTrace& t = trace(i);
    if (anyShown && !t.visible) continue;
    const SampledSignal s = t.signal();
    double ty0 = std::numeric_limits<double>::infinity(), ty1 = -ty0;
    if (s.count > 0) {
      t0 = std::min(t0, s.startTime);
      t1 = std::max(t1, s.timeOf(s.count - 1));
      if (t.high >= t.low) {
        ty0 = t.toChart(t.low);
        ty1 = t.toChart(t.high);
      }
    }
    if (i == current_) {
      const double extent = ty1 - ty0;
      for (const PeakRecord& p : t.data->file.peaks.peaks) {
        if (s.count == 0) {  // peaks without a signal (a damaged file): their windows set the time range
          for (double time : {p.startTime, p.endTime})
            if (finite(time) && std::abs(time) < 1e12) t0 = std::min(t0, time), t1 = std::max(t1, time);
        }
        for (double raw : {p.baselineStart, p.baselineEnd}) {
          if (!finite(raw) || std::abs(raw) >= 1e12) continue;
          const double v = t.toChart(raw);
          if (s.count == 0 || !(ty0 <= ty1) || (ty0 <= v + extent && v - extent <= ty1))
            ty0 = std::min(ty0, v), ty1 = std::max(ty1, v);
        }
      }
    }
    if (ty0 <= ty1) y0 = std::min(y0, ty0), y1 = std::max(y1, ty1);
  }
  if (!(t0 < t1)) {
    const double c = finite(t0) ? t0 : 0.0;
    t0 = c;
    t1 = c + 1.0;
  }
  if (!(y0 <= y1) || !finite(y0) || !finite(y1)) y0 = 0.0, y1 = 1.0;
  // A flat signal gets a range around it wide enough for doubles to resolve.
  const double least = kMinRelativeSpan * std::max({1.0, std::abs(y0), std::abs(y1)});
  if (y1 - y0 < least) {
    const double c = y0 / 2 + y1 / 2;
    y0 = c - least / 2;
    y1 = c + least / 2;
  }
  const double span = y1 - y0;
  PlotRange r;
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
  // The finest step of the traces (of a chart without one, 1).
  double step = traces_.empty() ? 1.0 : std::numeric_limits<double>::infinity();
  for (const ChartTrace& t : traces_) step = std::min(step, t.signal().step);
  const double minTime = std::max({step * 4, std::abs(r.timeFrom) * kMinRelativeSpan,
                                   std::abs(r.timeTo) * kMinRelativeSpan, 1e-9});
  if (r.timeTo - r.timeFrom < minTime) {
    const double c = (r.timeFrom + r.timeTo) / 2;
    r.timeFrom = c - minTime / 2;
    r.timeTo = c + minTime / 2;
  }
  const double minSignal = std::max({(full_.signalTo - full_.signalFrom) * 1e-6, 1e-12,
                                     kMinRelativeSpan * std::max(std::abs(r.signalFrom), std::abs(r.signalTo))});
  if (r.signalTo - r.signalFrom < minSignal) {
    const double c = (r.signalFrom + r.signalTo) / 2;
    r.signalFrom = c - minSignal / 2;
    r.signalTo = c + minSignal / 2;
  }
  if (!finite(r.timeFrom) || !finite(r.timeTo) || !finite(r.signalFrom) || !finite(r.signalTo)) r = full_;
  settingRange_ = true;
  // An axis lays out its ticks as soon as its range, interval or anchor changes, counting
  // them from the anchor in an int: while the ranges change, one tick spans the old and the
  // new range alike; the fine spacing follows once the ranges are set.
  for (QValueAxis* axis : {timeAxis_, signalAxis_}) {
    const bool time = axis == timeAxis_;
    const double extent = 4 * std::max({1.0, std::abs(axis->min()), std::abs(axis->max()),
                                         std::abs(time ? r.timeFrom : r.signalFrom),
                                         std::abs(time ? r.timeTo : r.signalTo)});
    axis->setTickInterval(extent);  // first: the anchor is still next to the old range
    axis->setTickAnchor(0.0);
  }
  timeAxis_->setRange(r.timeFrom, r.timeTo);
  signalAxis_->setRange(r.signalFrom, r.signalTo);
  updateTicks(r);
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
  const double timeStep = tickStep(r.timeFrom, r.timeTo, area.width() / 90.0);
  const double signalStep = tickStep(r.signalFrom, r.signalTo, area.height() / 50.0);
  // The anchor is a multiple of the step next to the range: the axis counts the ticks
  // from it in an int, which ticks of a range far from 0 would overflow.
  const auto anchor = [](double from, double step) {
    const double a = std::floor(from / step) * step;
    return finite(a) ? a : 0.0;
  };
  // The anchor before the interval, so that the coarse ticks of a range change never
  // count from a far anchor in fine steps.
  timeAxis_->setTickAnchor(anchor(r.timeFrom, timeStep));
  signalAxis_->setTickAnchor(anchor(r.signalFrom, signalStep));
  timeAxis_->setTickInterval(timeStep);
  signalAxis_->setTickInterval(signalStep);
  timeAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsFor(timeStep)));
  signalAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsFor(signalStep)));
}

void ChromatogramChart::updateSeries() {
  if (traces_.empty()) return;
  const PlotRange r = visibleRange();
  columns_ = std::max(1, static_cast<int>(plotArea().width()));
  QList<QPointF> points;  // the current trace's, as drawn
  for (int i = 0; i < traceCount(); ++i) {
    const ChartTrace& t = trace(i);
    if (t.series == nullptr) continue;
    QList<QPointF> drawn;
    if (t.visible) {
      drawn = t.index.decimateRange(t.signal(), r.timeFrom, r.timeTo, columns_);
      if (t.scale != 1.0 || t.offset != 0.0)
        for (QPointF& p : drawn) p.setY(t.toChart(p.y()));
    }
    if (i == current_) points = drawn;
    t.series->replace(drawn);
  }
  layer_->changed();

  // Each window's shading: the signal's drawn points inside the part of the window in
  // view, closed by the baseline below them; nothing while the current trace is hidden.
  static const std::vector<PeakRecord> noPeaks;
  const bool shown = currentTraceShown();
  const std::vector<PeakRecord>& peaks = shown ? chromatogram()->file.peaks.peaks : noPeaks;
  const SampledSignal s = sampledSignal();
  const auto base = [this](const PeakRecord& p, double t) { return toChart(baselineAt(p, t)); };
  // One window's shading: appended to upper and lower (empty when it is out of view).
  // `closed` starts and ends the upper edge on the baseline, so that windows drawn as one
  // series are joined along their baselines only, with no area between them.
  const auto window = [&](const PeakRecord& p, QList<QPointF>& upper, QList<QPointF>& lower, bool closed) {
    const double from = std::max(p.startTime, r.timeFrom), to = std::min(p.endTime, r.timeTo);
    if (!(finite(from) && finite(to) && from < to && s.count > 0)) return;
    if (closed) upper.append(QPointF(from, base(p, from)));
    upper.append(QPointF(from, toChart(s.valueAt(from))));
    auto it = std::upper_bound(points.begin(), points.end(), from, [](double t, const QPointF& q) { return t < q.x(); });
    for (; it != points.end() && it->x() < to; ++it) upper.append(*it);
    upper.append(QPointF(to, toChart(s.valueAt(to))));
    if (closed) upper.append(QPointF(to, base(p, to)));
    lower.append(QPointF(from, base(p, from)));
    lower.append(QPointF(to, base(p, to)));
  };
  for (std::size_t i = 0; i < peakSeries_.size(); ++i) {
    QList<QPointF> upper, lower, baseline;
    if (shown) {
      const PeakRecord& p = peaks[i];
      window(p, upper, lower, false);
      // The segment the computation used: the baseline's values at the window's ends.
      baseline = {QPointF(p.startTime, toChart(p.baselineStart)), QPointF(p.endTime, toChart(p.baselineEnd))};
    }
    peakSeries_[i].upper->replace(upper);
    peakSeries_[i].lower->replace(lower);
    peakSeries_[i].baseline->replace(baseline);
  }
  if (manyPeaks()) {
    QList<QPointF> upper, lower;
    for (int i : byStart_)
      if (shown) window(peaks[static_cast<std::size_t>(i)], upper, lower, true);
    // The area runs along the upper edge and back along the lower one.
    allWindows_.upper->replace(upper);
    allWindows_.lower->replace(lower);
    QList<QPointF> selectedUpper, selectedLower, baseline;
    if (shown && highlighted_ >= 0) {
      const PeakRecord& p = peaks[static_cast<std::size_t>(highlighted_)];
      window(p, selectedUpper, selectedLower, false);
      baseline = {QPointF(p.startTime, toChart(tame(p.baselineStart))), QPointF(p.endTime, toChart(tame(p.baselineEnd)))};
    }
    selectedWindow_.upper->replace(selectedUpper);
    selectedWindow_.lower->replace(selectedLower);
    selectedWindow_.baseline->replace(baseline);
  }
  updateTicks(r);
  marks_->update();
  emit visibleRangeChanged();
}

int ChromatogramChart::peakAtTime(double t) const {
  if (!currentTraceShown()) return -1;
  int best = -1;
  double bestWidth = std::numeric_limits<double>::infinity();
  const std::vector<PeakRecord>& peaks = chromatogram()->file.peaks.peaks;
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
  if (manyPeaks()) {
    updateSeries();
    return;
  }
  if (previous >= 0) styleSeries(previous);
  if (index >= 0) styleSeries(index);
  marks_->update();
}

void ChromatogramChart::bringPeakIntoView(int index) {
  if (index < 0 || index >= peakCount()) return;
  const PeakRecord& p = chromatogram()->file.peaks.peaks[static_cast<std::size_t>(index)];
  if (!finite(p.startTime) || !finite(p.endTime)) return;
  PlotRange r = visibleRange();
  const double from = std::min(p.startTime, p.endTime), to = std::max(p.startTime, p.endTime);
  const SampledSignal s = sampledSignal();
  const double apex = toChart(s.count > 0 ? s.valueAt(p.retentionTime) : tame(p.height));
  const double b0 = toChart(tame(p.baselineStart)), b1 = toChart(tame(p.baselineEnd));
  const double low = std::min({b0, b1, apex});
  const double high = std::max({b0, b1, apex});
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
