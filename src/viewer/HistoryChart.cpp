#include "viewer/HistoryChart.h"

#include "report/OutputFile.h"
#include "viewer/HistoryChartBuilder.h"
#include "viewer/ScenePicture.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace mirelka::viewer {

namespace {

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
  if (!inLegend)
    for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
  return series;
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

QChart* buildHistoryChart(const CalibrationHistory& history) {
  auto* chart = new QChart;
  QString title = QStringLiteral("История градуировки: ") + history.root;
  if (title.size() > 160) title = title.left(80) + QStringLiteral("…") + title.right(79);
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignBottom);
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

  auto* kSeries = new QLineSeries(chart);
  kSeries->setName(QStringLiteral("K дня"));
  kSeries->setPointsVisible(true);
  kSeries->setPen(QPen(historyFlagColour(HistoryFlag::None), 2));
  std::vector<QScatterSeries*> flagged;
  const HistoryFlag flags[] = {HistoryFlag::Warning, HistoryFlag::Action, HistoryFlag::NoConvergence};
  double low = INFINITY, high = -INFINITY;
  for (const HistoryDay& day : history.days) {
    if (!day.hasK || !std::isfinite(day.K)) continue;
    kSeries->append(static_cast<qreal>(dayX(day.date)), day.K);
    low = std::min(low, day.K);
    high = std::max(high, day.K);
  }
  chart->addSeries(kSeries);
  for (const HistoryFlag flag : flags) {
    auto* points = new QScatterSeries(chart);
    points->setName(historyFlagText(flag));
    points->setColor(historyFlagColour(flag));
    points->setBorderColor(historyFlagColour(flag).darker(130));
    points->setMarkerSize(11);
    for (const HistoryDay& day : history.days)
      if (day.flag == flag && std::isfinite(day.K)) points->append(static_cast<qreal>(dayX(day.date)), day.K);
    if (points->count() == 0) {
      delete points;
      continue;
    }
    chart->addSeries(points);
    flagged.push_back(points);
  }

  const ControlLimits& l = history.limits;
  std::vector<QLineSeries*> levels;
  if (l.valid) {
    QPen centre(QColor(0x2e, 0x7d, 0x32), 1.5);
    QPen warning(historyFlagColour(HistoryFlag::Warning), 1.2, Qt::DashLine);
    QPen action(historyFlagColour(HistoryFlag::Action), 1.2, Qt::DashLine);
    levels.push_back(level(chart, QStringLiteral("центр %1").arg(historyNumber(l.centre, 4)), l.centre, x0, x1, centre, true));
    levels.push_back(level(chart,
                           QStringLiteral("±2s: %1 … %2").arg(historyNumber(l.warningLow, 4), historyNumber(l.warningHigh, 4)),
                           l.warningLow, x0, x1, warning, true));
    levels.push_back(level(chart, QString(), l.warningHigh, x0, x1, warning, false));
    levels.push_back(level(chart,
                           QStringLiteral("±3s: %1 … %2").arg(historyNumber(l.actionLow, 4), historyNumber(l.actionHigh, 4)),
                           l.actionLow, x0, x1, action, true));
    levels.push_back(level(chart, QString(), l.actionHigh, x0, x1, action, false));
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

  auto* xAxis = new QDateTimeAxis(chart);
  xAxis->setFormat(QStringLiteral("dd.MM.yy"));
  xAxis->setTitleText(QStringLiteral("День анализа"));
  xAxis->setRange(QDateTime::fromMSecsSinceEpoch(x0), QDateTime::fromMSecsSinceEpoch(x1));
  xAxis->setTickCount(static_cast<int>(std::clamp<qint64>(first.daysTo(last) + 3, 2, 10)));
  auto* yAxis = new QValueAxis(chart);
  yAxis->setTitleText(QStringLiteral("K метана"));
  yAxis->setRange(low, high);
  yAxis->setLabelFormat(QStringLiteral("%.4f"));
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(xAxis);
    s->attachAxis(yAxis);
  }
  return chart;
}

bool drawHistoryChart(const CalibrationHistory& history, const QString& out, PlotFormat format, QSize size,
                      QString& problem) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    problem = QStringLiteral("drawing needs a widget application");
    return false;
  }
  QChartView view(buildHistoryChart(history));
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.setFrameShape(QFrame::NoFrame);
  view.setRenderHint(QPainter::Antialiasing);
  view.resize(size);
  view.show();
  QApplication::processEvents();

  const QByteArray bytes =
      scenePicture(view, size, format, QStringLiteral("История градуировки"), QStringLiteral("История градуировки"));
  if (bytes.isEmpty()) {
    problem = QStringLiteral("the picture could not be encoded");
    return false;
  }
  const WriteOutcome written = writeFileWhole(out, bytes);
  if (!written) {
    problem = written.message;
    return false;
  }
  return true;
}

}  // namespace mirelka::viewer
