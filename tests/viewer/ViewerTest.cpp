#include "ViewerFixtures.h"
#include "chromatogram/CChmFile.h"
#include "support/UiTestSupport.h"
#include "viewer/ChromatogramPlot.h"
#include "viewer/ChromatogramView.h"
#include "viewer/PlotExport.h"
#include "viewer/ViewerWindow.h"
#include "widgets/WidgetPictures.h"
#include "demodata/DemoData.h"

#include <QAreaSeries>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace mirelka::viewer {
namespace {

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("run.stg"));
    ASSERT_TRUE(stgwrite::writeChromatogram(path_, test::viewerChromatogram()));
    ASSERT_EQ(reader_.Open(path_), 1);
  }

  // A window showing one file, laid out at a fixed size.
  ChromatogramView* open(ViewerWindow& window, const QString& path) {
    ChromatogramView* view = window.openFile(path);
    window.resize(1400, 800);
    test::showActive(window);
    QApplication::processEvents();
    return view;
  }

  // The point of the plot's viewport where a value of the plane is drawn.
  static QPoint viewportPoint(ChromatogramPlot& plot, QPointF value) {
    ChromatogramChart* chart = plot.plotChart();
    return plot.mapFromScene(chart->mapToScene(chart->mapToPosition(value)));
  }

  QTemporaryDir dir_;
  QString path_;
  CChmFile reader_;
};

TEST_F(ViewerTest, ShowsOneShadedWindowPerPeakOnTheReadersBaselines) {
  ViewerWindow window;
  ChromatogramView* view = open(window, path_);
  ASSERT_NE(view->plot(), nullptr);
  EXPECT_EQ(view->warningBar(), nullptr);
  ChromatogramChart* chart = view->plot()->plotChart();
  const std::vector<PeakRecord>& peaks = reader_.peaks.peaks;
  ASSERT_EQ(peaks.size(), 4u);
  ASSERT_EQ(chart->peakCount(), 4);
  // The chain's two members: one straight baseline, the end of one is the start of the next.
  EXPECT_DOUBLE_EQ(peaks[1].baselineEnd, peaks[2].baselineStart);
  int areas = 0;
  for (QAbstractSeries* series : chart->series()) areas += series->type() == QAbstractSeries::SeriesTypeArea;
  EXPECT_EQ(areas, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const PeakRecord& p = peaks[static_cast<std::size_t>(i)];
    QLineSeries* baseline = chart->baselineSeries(i);
    ASSERT_NE(baseline, nullptr);
    ASSERT_EQ(baseline->count(), 2);
    EXPECT_EQ(baseline->at(0), QPointF(p.startTime, p.baselineStart));
    EXPECT_EQ(baseline->at(1), QPointF(p.endTime, p.baselineEnd));
    // The shading spans the window, from the signal down to that baseline.
    QAreaSeries* area = chart->windowSeries(i);
    ASSERT_NE(area, nullptr);
    const QList<QPointF> upper = area->upperSeries()->points(), lower = area->lowerSeries()->points();
    ASSERT_GE(upper.size(), 3);
    ASSERT_EQ(lower.size(), 2);
    EXPECT_DOUBLE_EQ(upper.front().x(), p.startTime);
    EXPECT_DOUBLE_EQ(upper.back().x(), p.endTime);
    EXPECT_DOUBLE_EQ(lower.front().y(), p.baselineStart);
    EXPECT_NEAR(lower.back().y(), p.baselineEnd, 1e-9);
    const auto apex = std::max_element(upper.begin(), upper.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
    EXPECT_NEAR(apex->x(), p.retentionTime, 0.011);
  }
  // The table beside the plot: one row per peak, and the passport beside it.
  EXPECT_EQ(view->peakTable()->model()->rowCount(), 4);
  EXPECT_EQ(view->passportPanel()->toPlainText(), reader_.passport.SummaryText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  EXPECT_TRUE(view->passportPanel()->toPlainText().contains(QStringLiteral("Проба для просмотра")));
}

TEST_F(ViewerTest, TableAndPlotSelectTheSamePeakBothWays) {
  ViewerWindow window;
  ChromatogramView* view = open(window, path_);
  ChromatogramPlot* plot = view->plot();
  ChromatogramChart* chart = plot->plotChart();
  const QBrush normal = chart->windowSeries(3)->brush();

  // Sorted by name, descending: the rows no longer follow the file's order.
  view->peakTable()->sortByColumn(1, Qt::DescendingOrder);
  // Zoomed far from the last peak (пропан, 6.0–7.1 min): selecting its row brings it back.
  chart->setVisibleRange({1.0, 2.0, 0.0, 50.0});
  QAbstractItemModel* model = view->peakTable()->model();
  int row = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->index(r, 1).data().toString() == QStringLiteral("пропан")) row = r;
  ASSERT_GE(row, 0);
  ASSERT_NE(row, 3);  // the sort moved it
  view->peakTable()->selectRow(row);
  EXPECT_EQ(view->selectedPeak(), 3);
  EXPECT_EQ(chart->highlightedPeak(), 3);
  EXPECT_NE(chart->windowSeries(3)->brush().color(), normal.color());
  EXPECT_EQ(chart->windowSeries(0)->brush().color(), normal.color());
  const PlotRange shown = chart->visibleRange();
  const PeakRecord& propane = reader_.peaks.peaks[3];
  EXPECT_LE(shown.timeFrom, propane.startTime);
  EXPECT_GE(shown.timeTo, propane.endTime);
  EXPECT_GE(shown.signalTo, chart->sampledSignal().valueAt(propane.retentionTime));

  // A click on the first peak's window selects its row.
  chart->resetRange();
  QApplication::processEvents();
  const PeakRecord& methane = reader_.peaks.peaks[0];
  const QPoint click = viewportPoint(*plot, QPointF(methane.retentionTime, methane.baselineStart + 10));
  QTest::mouseClick(plot->viewport(), Qt::LeftButton, {}, click);
  EXPECT_EQ(chart->highlightedPeak(), 0);
  EXPECT_EQ(view->selectedPeak(), 0);
  const QModelIndexList selected = view->peakTable()->selectionModel()->selectedRows(1);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.front().data().toString(), QStringLiteral("метан"));
}

TEST_F(ViewerTest, ZoomAndResetRestoreTheFullRange) {
  ViewerWindow window;
  ChromatogramView* view = open(window, path_);
  ChromatogramPlot* plot = view->plot();
  ChromatogramChart* chart = plot->plotChart();
  const PlotRange full = chart->fullRange();
  ASSERT_EQ(chart->visibleRange(), full);
  EXPECT_DOUBLE_EQ(full.timeFrom, 0.0);
  EXPECT_NEAR(full.timeTo, 10.0, 1e-4);

  // A rubber band from 2 to 5 minutes.
  const double y = (full.signalFrom + full.signalTo) / 2;
  const QPoint a = viewportPoint(*plot, {2.0, y + 20}), b = viewportPoint(*plot, {5.0, y - 20});
  QTest::mousePress(plot->viewport(), Qt::LeftButton, {}, a);
  QMouseEvent move(QEvent::MouseMove, b, plot->viewport()->mapToGlobal(b), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(plot->viewport(), &move);
  QTest::mouseRelease(plot->viewport(), Qt::LeftButton, {}, b);
  PlotRange r = chart->visibleRange();
  EXPECT_NEAR(r.timeFrom, 2.0, 0.05);
  EXPECT_NEAR(r.timeTo, 5.0, 0.05);
  EXPECT_NEAR(r.signalTo - r.signalFrom, 40.0, 2.0);
  // The signal is drawn from the samples in view only.
  const QList<QPointF> drawn = chart->signalSeries()->points();
  ASSERT_FALSE(drawn.isEmpty());
  const double step = 0.01;  // one sample beyond each edge is drawn, no more
  EXPECT_GE(drawn.front().x(), r.timeFrom - step - 1e-6);
  EXPECT_LE(drawn.back().x(), r.timeTo + step + 1e-6);

  // The wheel with Ctrl zooms the time axis alone; with Shift the signal axis alone.
  const auto wheel = [&](Qt::KeyboardModifiers mods) {
    const QPointF at = viewportPoint(*plot, {3.5, (r.signalFrom + r.signalTo) / 2});
    QWheelEvent event(at, plot->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot->viewport(), &event);
  };
  r = chart->visibleRange();
  wheel(Qt::ControlModifier);
  PlotRange after = chart->visibleRange();
  EXPECT_LT(after.timeTo - after.timeFrom, 0.9 * (r.timeTo - r.timeFrom));
  EXPECT_DOUBLE_EQ(after.signalTo - after.signalFrom, r.signalTo - r.signalFrom);
  r = after;
  wheel(Qt::ShiftModifier);
  after = chart->visibleRange();
  EXPECT_DOUBLE_EQ(after.timeTo - after.timeFrom, r.timeTo - r.timeFrom);
  EXPECT_LT(after.signalTo - after.signalFrom, 0.9 * (r.signalTo - r.signalFrom));

  // Panning with the right button moves the range without resizing it.
  r = after;
  const QPoint from = viewportPoint(*plot, {3.5, y}), to = from + QPoint(100, 0);
  QTest::mousePress(plot->viewport(), Qt::RightButton, {}, from);
  QMouseEvent drag(QEvent::MouseMove, to, plot->viewport()->mapToGlobal(to), Qt::NoButton, Qt::RightButton, {});
  QApplication::sendEvent(plot->viewport(), &drag);
  QTest::mouseRelease(plot->viewport(), Qt::RightButton, {}, to);
  after = chart->visibleRange();
  EXPECT_LT(after.timeFrom, r.timeFrom);
  EXPECT_NEAR(after.timeTo - after.timeFrom, r.timeTo - r.timeFrom, 1e-9);

  // The button brings back the whole chromatogram.
  QPushButton* reset = view->findChild<QPushButton*>(QStringLiteral("resetZoom"));
  ASSERT_NE(reset, nullptr);
  reset->click();
  EXPECT_EQ(chart->visibleRange(), full);
  EXPECT_LE(chart->signalSeries()->count(), 2 * chart->decimationColumns());
}

TEST_F(ViewerTest, ADamagedFileShowsWhatWasReadUnderAWarningBar) {
  const QString damaged = dir_.filePath(QStringLiteral("damaged.stg"));
  ASSERT_TRUE(stgwrite::writeCompoundFile(damaged, stgwrite::chromatogramStreams(test::viewerChromatogram()),
                                          {512, stgwrite::Damage::Truncated, QStringLiteral("Passport")}));
  ViewerWindow window;
  ChromatogramView* view = open(window, damaged);
  ASSERT_NE(view->warningBar(), nullptr);
  EXPECT_TRUE(view->warningBar()->isVisible());
  EXPECT_TRUE(view->warningBar()->text().contains(QStringLiteral("прочитан не полностью")));
  ASSERT_NE(view->plot(), nullptr);
  EXPECT_EQ(view->plot()->plotChart()->chromatogram()->file.signal.samples.size(), 1001u);
  EXPECT_GT(view->plot()->plotChart()->signalSeries()->count(), 0);
}

TEST_F(ViewerTest, AFileWithNoChromatogramGivesAMessage) {
  const QString text = dir_.filePath(QStringLiteral("notes.stg"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Это не хроматограмма\n");
  file.close();
  const QString empty = dir_.filePath(QStringLiteral("empty.stg"));
  ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
  const QString noStreams = dir_.filePath(QStringLiteral("nostreams.stg"));
  ASSERT_TRUE(stgwrite::writeCompoundFile(noStreams, {{QStringLiteral("Other"), QByteArray("x")}}));
  const QString hugeSignal = dir_.filePath(QStringLiteral("huge.stg"));
  ASSERT_TRUE(stgwrite::writeCompoundFile(hugeSignal, stgwrite::chromatogramStreams(test::viewerChromatogram()),
                                          {512, stgwrite::Damage::HugeStreamSize, QStringLiteral("Raw_data")}));
  struct Case {
    QString path, says;
  };
  for (const Case& c : {Case{text, QStringLiteral("не является хроматограммой")},
                        Case{empty, QStringLiteral("не является хроматограммой")},
                        Case{noStreams, QStringLiteral("не удалось прочитать")},
                        Case{hugeSignal, QStringLiteral("не удалось прочитать")},
                        Case{dir_.filePath(QStringLiteral("missing.stg")), QStringLiteral("не найден")},
                        Case{dir_.path(), QStringLiteral("папка")}}) {
    SCOPED_TRACE(c.path.toStdString());
    ViewerWindow window;
    ChromatogramView* view = open(window, c.path);
    EXPECT_EQ(view->plot(), nullptr);
    ASSERT_NE(view->failureMessage(), nullptr);
    EXPECT_TRUE(view->failureMessage()->isVisible());
    EXPECT_TRUE(view->failureMessage()->text().contains(c.says, Qt::CaseInsensitive))
        << view->failureMessage()->text().toStdString();
  }
}

TEST_F(ViewerTest, OneTabPerFile) {
  ViewerWindow window;
  window.openFile(path_);
  window.openFile(dir_.filePath(QStringLiteral("missing.stg")));
  EXPECT_EQ(window.fileCount(), 2);
  EXPECT_NE(window.view(0)->plot(), nullptr);
  EXPECT_EQ(window.view(1)->plot(), nullptr);
  EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("missing.stg")));
}

// The window on a demo chromatogram, zoomed on a peak and with its row selected: drawn
// into a picture whose plot shows the signal's blue and the shading's amber.
TEST_F(ViewerTest, DrawsTheDemoChromatogramWindow) {
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir_.filePath(QStringLiteral("demo")), day, error)) << error.toStdString();
  ViewerWindow window;
  ChromatogramView* view = open(window, day.withoutCartridge.front());
  ASSERT_NE(view->plot(), nullptr);
  ChromatogramChart* chart = view->plot()->plotChart();
  ASSERT_GE(chart->peakCount(), 5);
  chart->setVisibleRange({1.8, 7.2, -10.0, 190.0});
  view->selectPeak(3);
  const QString picture = dir_.filePath(QStringLiteral("viewer.png"));
  ASSERT_TRUE(saveWidgetPicture(window, picture));
  // With MIRELKA_PICTURES set to a folder, the picture is kept there (for the README).
  const QString keep = qEnvironmentVariable("MIRELKA_PICTURES");
  if (!keep.isEmpty()) {
    QFile::remove(keep + QStringLiteral("/viewer.png"));
    QFile::copy(picture, keep + QStringLiteral("/viewer.png"));
  }
  const QImage image(picture);
  ASSERT_FALSE(image.isNull());
  int blue = 0, amber = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const QColor c = image.pixelColor(x, y);
      blue += c.blue() > 120 && c.red() < 80 && c.green() < 130;
      amber += c.red() > 230 && c.green() > 120 && c.green() < 220 && c.blue() < 140;
    }
  EXPECT_GT(blue, 100);
  EXPECT_GT(amber, 100);
}

}  // namespace
}  // namespace mirelka::viewer

namespace mirelka::viewer {
namespace {

// Every axis of the chart has a bounded number of ticks, each tick apart from the next in
// doubles: the axes of a damaged signal can always be laid out.
void expectBoundedTicks(ChromatogramChart* chart, const char* what) {
  for (QValueAxis* axis : {chart->timeAxis(), chart->signalAxis()}) {
    const double span = axis->max() - axis->min();
    ASSERT_GT(span, 0.0) << what;
    EXPECT_LE(span / axis->tickInterval(), ChromatogramChart::kMaxTicks + 1) << what;
    EXPECT_GT(axis->max() + axis->tickInterval(), axis->max()) << what;
    EXPECT_GT(axis->min() + axis->tickInterval(), axis->min()) << what;
  }
}

// A flat signal at 3.82e15 (a stream of repeated bytes) and one alternating ±3e38: values no
// detector gives are shown as a flat line under the warning bar; a large but possible flat
// signal is shown where it is. The axes stay bounded in every case, also when zoomed in.
TEST_F(ViewerTest, SignalsBeyondWhatDoublesResolveGiveBoundedAxes) {
  const struct {
    const char* what;
    std::function<float(std::size_t)> sample;
    bool warned;
  } cases[] = {
      {"flat at 3.82e15", [](std::size_t) { return 3.82e15f; }, true},
      {"alternating ±3e38", [](std::size_t i) { return i % 2 ? 3e38f : -3e38f; }, true},
      {"flat at 1e14", [](std::size_t) { return 1e14f; }, false},
      {"flat at 0", [](std::size_t) { return 0.0f; }, false},
  };
  for (const auto& c : cases) {
    stgwrite::ChromatogramInput plan = test::viewerChromatogram();
    plan.samples.resize(1000);
    for (std::size_t i = 0; i < plan.samples.size(); ++i) plan.samples[i] = c.sample(i);
    const QString path = dir_.filePath(QStringLiteral("flat.stg"));
    ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
    ViewerWindow window;
    ChromatogramView* view = open(window, path);
    ASSERT_NE(view->plot(), nullptr) << c.what;
    EXPECT_EQ(view->warningBar() != nullptr, c.warned) << c.what;
    ChromatogramChart* chart = view->plot()->plotChart();
    expectBoundedTicks(chart, c.what);
    const PlotRange full = chart->fullRange();
    if (c.warned) {
      EXPECT_LE(full.signalFrom, 0.0) << c.what;  // drawn flat, at 0
      EXPECT_GE(full.signalTo, 0.0) << c.what;
    } else {
      EXPECT_LE(full.signalFrom, c.sample(0)) << c.what;
      EXPECT_GE(full.signalTo, c.sample(0)) << c.what;
    }
    for (int zoom = 0; zoom < 60; ++zoom) chart->zoomAround(QPointF(3.0, c.sample(0)), 0.5, 0.5);
    QApplication::processEvents();
    expectBoundedTicks(chart, c.what);
  }
}

// A sample name of 100,000 letters: the title of the picture is elided to its width.
TEST_F(ViewerTest, ALongSampleNameIsElidedInThePicturesTitle) {
  stgwrite::ChromatogramInput plan = test::viewerChromatogram();
  plan.passport.sampleName = QString(20000, u'ы') + QStringLiteral(" конец");
  const QString path = dir_.filePath(QStringLiteral("long.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  const QString svg = dir_.filePath(QStringLiteral("long.svg"));
  const PlotOutcome outcome = drawPlotFile(path, svg, PlotFormat::Svg, QSize(600, 300));
  ASSERT_TRUE(outcome.drawn) << outcome.message.toStdString();
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const qsizetype begin = text.indexOf(QStringLiteral("<title>")), end = text.indexOf(QStringLiteral("</title>"));
  ASSERT_GE(begin, 0);
  const QString title = text.mid(begin + 7, end - begin - 7);
  EXPECT_TRUE(title.startsWith(QStringLiteral("long.stg — ыы"))) << title.toStdString();
  EXPECT_TRUE(title.contains(QChar(0x2026)));  // the ellipsis
  EXPECT_LT(title.size(), 300);
}

// Many peaks (a damaged table may announce thousands): the windows are one series, the
// baselines are drawn with the marks, and the selected window has its own series; a few
// peaks keep one series each.
TEST_F(ViewerTest, ManyPeaksAreDrawnWithAFixedNumberOfSeries) {
  stgwrite::ChromatogramInput plan = test::viewerChromatogram();
  plan.peaks.clear();
  const int n = 500;
  for (int k = 0; k < n; ++k) {
    stgwrite::PeakInput peak;
    peak.startTime = 0.5 + 0.018 * k;
    peak.endTime = peak.startTime + 0.018;
    peak.name = QStringLiteral("пик %1").arg(k + 1) + QString(3000, u'ж');
    plan.peaks.push_back(peak);
  }
  const QString path = dir_.filePath(QStringLiteral("many.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  ViewerWindow window;
  ChromatogramView* view = open(window, path);
  ChromatogramChart* chart = view->plot()->plotChart();
  ASSERT_EQ(chart->peakCount(), n);
  EXPECT_LE(chart->series().size(), 4);
  ASSERT_NE(chart->allWindowsSeries(), nullptr);
  EXPECT_EQ(chart->windowSeries(0), nullptr);
  // Each window in view adds its two ends on the baseline to the one lower edge.
  EXPECT_EQ(chart->allWindowsSeries()->lowerSeries()->count(), 2 * n);
  const QList<QPointF> upper = chart->allWindowsSeries()->upperSeries()->points();
  // Along time (neighbouring windows may share an end, up to the precision of the file).
  EXPECT_TRUE(std::is_sorted(upper.begin(), upper.end(), [](QPointF a, QPointF b) { return a.x() < b.x() - 1e-5; }));
  chart->setHighlightedPeak(250);
  QApplication::processEvents();
  bool selectedDrawn = false;
  for (QAbstractSeries* s : chart->series())
    if (auto* area = qobject_cast<QAreaSeries*>(s); area && area != chart->allWindowsSeries())
      selectedDrawn = area->lowerSeries()->count() == 2 &&
                      area->lowerSeries()->at(0).x() == chart->chromatogram()->file.peaks.peaks[250].startTime;
  EXPECT_TRUE(selectedDrawn);
  // Drawn whole, its 500 names elided and thinned out: the picture holds the chart.
  QImage image(1400, 800, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  view->plot()->render(&painter);
  painter.end();
  int drawn = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) drawn += qAlpha(image.pixel(x, y)) != 0;
  EXPECT_GT(drawn, image.width() * image.height() / 16 / 2);  // most of it painted
}

}  // namespace
}  // namespace mirelka::viewer
