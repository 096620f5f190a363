#include "viewer/HistoryChartsView.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirelka::viewer {

namespace {

// A click this close to a point (pixels) selects its day.
constexpr double kClickReach = 14.0;

qint64 dayX(const QDate& date) { return QDateTime(date, QTime(12, 0)).toMSecsSinceEpoch(); }

// A horizontal line across the chart; the second of a pair keeps out of the legend.
QLineSeries* level(QChart* chart, const QString& name, double y, qint64 x0, qint64 x1, const QPen& pen,
                   bool inLegend) {
  auto* series = new QLineSeries(chart);
  series->setName(name);
  series->append(static_cast<qreal>(x0), y);
  series->append(static_cast<qreal>(x1), y);
  series->setPen(pen);
  chart->addSeries(series);
  if (!inLegend) series->setProperty("outOfLegend", true);
  return series;
}

// What a chart shows of a day: its value and its flag on that chart.
struct DayValue {
  bool has = false;
  double value = 0.0;
  HistoryFlag flag = HistoryFlag::None;
};

DayValue valueOf(const HistoryDay& day, HistoryMeasure measure) {
  if (measure == HistoryMeasure::K) return {day.hasK, day.K, day.flag};
  return {day.hasRt, day.rt, day.rtFlag};
}

}  // namespace

QColor historyFlagColour(HistoryFlag flag) {
  switch (flag) {
    case HistoryFlag::Warning: return QColor(0xe6, 0x8a, 0x00);
    case HistoryFlag::Action: return QColor(0xc6, 0x28, 0x28);
    case HistoryFlag::NoConvergence: return QColor(0x7b, 0x1f, 0xa2);
    case HistoryFlag::None: break;
  }
  return QColor(0x1f, 0x5f, 0x9f);
}

struct HistoryChartsView::Chart {
  HistoryMeasure measure = HistoryMeasure::K;
  QChart* chart = nullptr;          // an item of the scene
  QLineSeries* values = nullptr;    // the days' points, which positions are mapped by
  QScatterSeries* ring = nullptr;   // the selected day's mark
  QLineSeries* column = nullptr;    // and a line across the chart at its date
  std::vector<std::optional<QPointF>> points;  // a day's point (x, value), in day order
  double low = 0.0, high = 1.0;    // the value axis's range
};

// The chart of one measure of the history: `title` over it (none for the lower chart), the
// dates labelled only on the lower one.
void HistoryChartsView::build(Chart& c, const CalibrationHistory& history, const QString& title) {
  c.chart = new QChart;
  QChart* chart = c.chart;
  const HistoryMeasure measure = c.measure;
  const bool dates = measure != HistoryMeasure::K;
  chart->setTitle(title);
  const bool k = measure == HistoryMeasure::K;
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(6, 2, 10, 2));
  // Numbers on the axes with the decimal comma, as everywhere else in the program.
  chart->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
  chart->setLocalizeNumbers(true);

  // The x range: a day before the first and after the last, so no point sits on an edge.
  QDate first = QDate::currentDate(), last = first;
  if (!history.days.empty()) {
    first = history.days.front().date;
    last = history.days.back().date;
  }
  const qint64 x0 = dayX(first.addDays(-1)), x1 = dayX(last.addDays(1));

  auto* values = new QLineSeries(chart);
  values->setName(k ? QStringLiteral("K дня") : QStringLiteral("tR дня"));
  values->setPointsVisible(true);
  values->setPen(QPen(historyFlagColour(HistoryFlag::None), 2));
  double low = INFINITY, high = -INFINITY;
  std::vector<std::optional<QPointF>>& points = c.points;
  points.assign(history.days.size(), std::nullopt);
  for (size_t i = 0; i < history.days.size(); ++i) {
    const DayValue v = valueOf(history.days[i], measure);
    if (!v.has || !std::isfinite(v.value)) continue;
    const QPointF p(static_cast<qreal>(dayX(history.days[i].date)), v.value);
    values->append(p);
    points[i] = p;
    low = std::min(low, v.value);
    high = std::max(high, v.value);
  }
  chart->addSeries(values);
  const HistoryFlag flags[] = {HistoryFlag::Warning, HistoryFlag::Action, HistoryFlag::NoConvergence};
  for (const HistoryFlag flag : flags) {
    auto* flagged = new QScatterSeries(chart);
    flagged->setName(historyFlagText(flag));
    flagged->setColor(historyFlagColour(flag));
    flagged->setBorderColor(historyFlagColour(flag).darker(130));
    flagged->setMarkerSize(11);
    for (size_t i = 0; i < history.days.size(); ++i)
      if (points[i] && valueOf(history.days[i], measure).flag == flag) flagged->append(*points[i]);
    if (flagged->count() == 0) {
      delete flagged;
      continue;
    }
    chart->addSeries(flagged);
  }

  const ControlLimits& l = k ? history.limits : history.rtLimits;
  if (l.valid) {
    QPen centre(QColor(0x2e, 0x7d, 0x32), 1.5);
    QPen warning(historyFlagColour(HistoryFlag::Warning), 1.2, Qt::DashLine);
    QPen action(historyFlagColour(HistoryFlag::Action), 1.2, Qt::DashLine);
    level(chart, QStringLiteral("центр %1").arg(historyNumber(l.centre, 4)), l.centre, x0, x1, centre, true);
    level(chart, QStringLiteral("±2s: %1 … %2").arg(historyNumber(l.warningLow, 4), historyNumber(l.warningHigh, 4)),
          l.warningLow, x0, x1, warning, true);
    level(chart, QString(), l.warningHigh, x0, x1, warning, false);
    level(chart, QStringLiteral("±3s: %1 … %2").arg(historyNumber(l.actionLow, 4), historyNumber(l.actionHigh, 4)),
          l.actionLow, x0, x1, action, true);
    level(chart, QString(), l.actionHigh, x0, x1, action, false);
    for (double v : {l.actionLow, l.actionHigh}) {
      if (!std::isfinite(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (!std::isfinite(low) || !std::isfinite(high)) {
    low = 0.0;
    high = 1.0;
  }
  // A margin around what is drawn; a single value gets a band of its own.
  const double pad = high > low ? (high - low) * 0.08 : std::max(std::fabs(high) * 0.05, 1e-6);
  low -= pad;
  high += pad;

  // The selected day: a ring around its point and a line across the chart at its date,
  // drawn over everything else.
  auto* column = new QLineSeries(chart);
  column->setPen(QPen(QColor(0x55, 0x55, 0x55), 1.2, Qt::DotLine));
  column->setProperty("outOfLegend", true);
  chart->addSeries(column);
  auto* ring = new QScatterSeries(chart);
  ring->setName(QStringLiteral("выбранный день"));
  ring->setMarkerSize(20);
  ring->setColor(Qt::transparent);
  ring->setPen(QPen(QColor(0x21, 0x21, 0x21), 2.5));
  ring->setProperty("outOfLegend", true);
  chart->addSeries(ring);

  auto* xAxis = new QDateTimeAxis(chart);
  xAxis->setFormat(QStringLiteral("dd.MM.yy"));
  xAxis->setTitleText(QStringLiteral("День анализа"));
  xAxis->setRange(QDateTime::fromMSecsSinceEpoch(x0), QDateTime::fromMSecsSinceEpoch(x1));
  xAxis->setTickCount(static_cast<int>(std::clamp<qint64>(first.daysTo(last) + 3, 2, 10)));
  // One date axis for both charts: the upper one keeps its grid, the lower one labels it.
  xAxis->setLabelsVisible(dates);
  xAxis->setTitleVisible(dates);
  auto* yAxis = new QValueAxis(chart);
  yAxis->setTitleText(k ? QStringLiteral("K метана") : QStringLiteral("tR метана, мин"));
  yAxis->setRange(low, high);
  yAxis->setLabelFormat(QStringLiteral("%.4f"));
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(xAxis);
    s->attachAxis(yAxis);
    if (s->property("outOfLegend").toBool())
      for (QLegendMarker* marker : chart->legend()->markers(s)) marker->setVisible(false);
  }
  c.values = values;
  c.ring = ring;
  c.column = column;
  c.low = low;
  c.high = high;
}

HistoryChartsView::HistoryChartsView(QWidget* parent)
    : QGraphicsView(parent), k_(std::make_unique<Chart>()), rt_(std::make_unique<Chart>()) {
  k_->measure = HistoryMeasure::K;
  rt_->measure = HistoryMeasure::RetentionTime;
  setScene(new QGraphicsScene(this));
  setRenderHint(QPainter::Antialiasing);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setFrameShape(QFrame::NoFrame);
  setBackgroundBrush(Qt::white);
  setHistory(CalibrationHistory{});
}

HistoryChartsView::~HistoryChartsView() = default;

HistoryChartsView::Chart& HistoryChartsView::part(HistoryMeasure measure) const {
  return measure == HistoryMeasure::K ? *k_ : *rt_;
}

QChart* HistoryChartsView::chart(HistoryMeasure measure) const { return part(measure).chart; }

void HistoryChartsView::setHistory(const CalibrationHistory& history) {
  QString title = QStringLiteral("История градуировки: ") + history.root;
  if (title.size() > 160) title = title.left(80) + QStringLiteral("…") + title.right(79);
  for (Chart* c : {k_.get(), rt_.get()}) {
    delete c->chart;  // leaves the scene with its series and axes
    build(*c, history, c->measure == HistoryMeasure::K ? title : QString());
    scene()->addItem(c->chart);
  }
  selected_ = -1;
  layOut();
}

void HistoryChartsView::setSelectedDay(int day) {
  selected_ = day >= 0 && day < static_cast<int>(k_->points.size()) ? day : -1;
  markSelected(*k_);
  markSelected(*rt_);
}

void HistoryChartsView::markSelected(Chart& c) {
  c.ring->clear();
  c.column->clear();
  if (selected_ < 0) return;
  const std::optional<QPointF>& point = c.points[static_cast<size_t>(selected_)];
  const std::optional<QPointF>& other = (&c == k_.get() ? rt_ : k_)->points[static_cast<size_t>(selected_)];
  // The day's date, from whichever chart has its point.
  const std::optional<QPointF>& dated = point ? point : other;
  if (!dated) return;
  c.column->append(dated->x(), c.low);
  c.column->append(dated->x(), c.high);
  if (point) c.ring->append(*point);
}

void HistoryChartsView::layOut() {
  const QSizeF size = viewport()->size();
  if (size.isEmpty()) return;
  setSceneRect(QRectF(QPointF(0, 0), size));
  // The upper chart has the title: a little more of the height.
  const qreal upper = std::round(size.height() * 0.52);
  k_->chart->setPlotArea(QRectF());
  rt_->chart->setPlotArea(QRectF());
  k_->chart->setGeometry(QRectF(0, 0, size.width(), upper));
  rt_->chart->setGeometry(QRectF(0, upper, size.width(), size.height() - upper));
  for (Chart* c : {k_.get(), rt_.get()})
    if (c->chart->layout()) c->chart->layout()->activate();
  // One date axis: both plot areas take the narrower span of the two.
  const QRectF a = k_->chart->plotArea(), b = rt_->chart->plotArea();
  const qreal left = std::max(a.left(), b.left()), right = std::min(a.right(), b.right());
  if (right > left) {
    k_->chart->setPlotArea(QRectF(left, a.top(), right - left, a.height()));
    rt_->chart->setPlotArea(QRectF(left, b.top(), right - left, b.height()));
  }
}

void HistoryChartsView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  layOut();
}

std::optional<QPointF> HistoryChartsView::dayPosition(int day, HistoryMeasure measure) const {
  const Chart& c = part(measure);
  if (day < 0 || day >= static_cast<int>(c.points.size()) || !c.points[static_cast<size_t>(day)]) return std::nullopt;
  const QPointF inChart = c.chart->mapToPosition(*c.points[static_cast<size_t>(day)], c.values);
  return viewportTransform().map(c.chart->mapToScene(inChart));
}

int HistoryChartsView::dayAt(const QPointF& position) const {
  int nearest = -1;
  double best = kClickReach;
  for (const HistoryMeasure measure : {HistoryMeasure::K, HistoryMeasure::RetentionTime}) {
    for (int day = 0; day < static_cast<int>(k_->points.size()); ++day) {
      const std::optional<QPointF> at = dayPosition(day, measure);
      if (!at) continue;
      const double distance = std::hypot(at->x() - position.x(), at->y() - position.y());
      if (distance <= best) {
        best = distance;
        nearest = day;
      }
    }
  }
  return nearest;
}

void HistoryChartsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int day = dayAt(event->position());
    if (day >= 0) {
      emit dayClicked(day);
      event->accept();
      return;
    }
  }
  QGraphicsView::mousePressEvent(event);
}

}  // namespace mirelka::viewer
