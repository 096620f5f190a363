// Several chromatograms on one chart: the overlay of demo files (traces, legend, list,
// hide and show, offset and normalisation read back from the chart's series), the ruler,
// the identification check's table on the demo's second day, "Добавить на график…" and
// "Сравнить" with the main window's lists.
#include "chromatogram/CChmFile.h"
#include "demodata/DemoData.h"
#include "platform/Messages.h"
#include "platform/Names.h"
#include "platform/SettingsStore.h"
#include "stgwrite/StgWrite.h"
#include "support/UiTestSupport.h"
#include "viewer/ChromatogramPlot.h"
#include "viewer/ChromatogramView.h"
#include "viewer/IdCheckPanel.h"
#include "viewer/ViewerWindow.h"
#include "widgets/WidgetPictures.h"

#include <QAreaSeries>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mirelka::viewer {
namespace {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir_.filePath(QStringLiteral("demo")), day_, error)) << error.toStdString();
    three_ = {day_.withoutCartridge[0], day_.withoutCartridge[1], day_.withCartridge[0]};
  }

  // A window laid out at a fixed size, shown.
  static void show(ViewerWindow& window) {
    window.resize(1500, 900);
    test::showActive(window);
    QApplication::processEvents();
  }

  static QPoint viewportPoint(ChromatogramPlot& plot, QPointF value) {
    ChromatogramChart* chart = plot.plotChart();
    return plot.mapFromScene(chart->mapToScene(chart->mapToPosition(value)));
  }

  // The legend entries shown, as their texts.
  static QStringList legendTexts(ChromatogramChart* chart) {
    QStringList texts;
    for (QLegendMarker* marker : chart->legend()->markers())
      if (marker->isVisible()) texts << marker->label();
    return texts;
  }

  // Every point of a trace's series against the file's own samples: the drawn value is the
  // sample at that time times `scale` plus `offset`.
  static void expectDrawnAs(const ChartTrace& trace, double scale, double offset) {
    const QList<QPointF> points = trace.series->points();
    ASSERT_GT(points.size(), 100);
    const CLattice& signal = trace.data->file.signal;
    for (const QPointF& p : points) {
      const auto index = static_cast<std::size_t>(std::llround((p.x() - signal.startTime) / signal.step));
      ASSERT_LT(index, signal.samples.size());
      ASSERT_NEAR(p.y(), signal.samples[index] * scale + offset, 1e-9 * std::max(1.0, std::abs(p.y())))
          << "at " << p.x();
    }
  }

  QTemporaryDir dir_;
  demo::DemoDay day_;
  QStringList three_;
  std::unique_ptr<SettingsStore> store_ = SettingsStore::inMemory();
  ScopedSettingsStore storeScope_{*store_};
  RecordingMessages messages_;
  ScopedMessages messagesScope_{messages_};
};

TEST_F(OverlayTest, ThreeDemoFilesLieOnOneChart) {
  ViewerWindow window;
  ChromatogramView* view = window.openFiles(three_);
  show(window);
  ASSERT_EQ(window.fileCount(), 1);
  ASSERT_NE(view->plot(), nullptr);
  ChromatogramChart* chart = view->plot()->plotChart();
  ASSERT_EQ(chart->traceCount(), 3);
  EXPECT_EQ(view->traceCount(), 3);

  // Each trace its own colour and legend entry, naming file and sample.
  const QStringList expected = {QStringLiteral("sample1_without.stg — Проба 1, без патрона"),
                                QStringLiteral("sample2_without.stg — Проба 2, без патрона"),
                                QStringLiteral("sample1_with.stg — Проба 1, с патроном")};
  EXPECT_TRUE(chart->legend()->isVisible());
  EXPECT_EQ(legendTexts(chart), expected);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chart->traceName(i), expected[i]);
    EXPECT_EQ(chart->trace(i).series->name(), expected[i]);
    EXPECT_EQ(chart->trace(i).series->pen().color(), chart->trace(i).colour);
    for (int j = 0; j < i; ++j) EXPECT_NE(chart->trace(i).colour, chart->trace(j).colour);
    expectDrawnAs(chart->trace(i), 1.0, 0.0);
  }
  EXPECT_EQ(window.windowTitle(), QStringLiteral("sample1_without.stg и ещё 2 — Mirelka"));
  // The first file's windows are shaded; its peaks fill the table.
  EXPECT_EQ(chart->currentTrace(), 0);
  EXPECT_NE(chart->windowSeries(0), nullptr);
  EXPECT_EQ(view->peakTable()->model()->rowCount(), 11);

  // The list beside the plot: a row per trace, each checked.
  QTreeWidget* list = view->traceList();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("sample2_without.stg"));
  EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Проба 2, без патрона"));

  // Hidden from the list: the series goes, its legend entry stays (greyed), the zoom stays,
  // "Весь график" spans the two traces shown.
  const PlotRange before = chart->visibleRange();
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(chart->trace(1).visible);
  EXPECT_FALSE(chart->trace(1).series->isVisible());
  EXPECT_TRUE(chart->trace(1).series->points().isEmpty());
  EXPECT_EQ(legendTexts(chart), expected);
  EXPECT_EQ(chart->visibleRange(), before);
  // The top of the whole range is the highest of the traces shown (the hidden one is higher).
  const PlotRange full = chart->fullRange();
  const double top = full.signalTo - 0.12 * (full.signalTo - full.signalFrom) / 1.17;
  EXPECT_NEAR(top, std::max(chart->trace(0).high, chart->trace(2).high), 1e-6 * top);
  EXPECT_LT(top, chart->trace(1).high);
  // Shown again with a click on its legend entry, as the operator clicks it.
  const auto clickLegend = [&](const QString& file) {
    ChromatogramPlot* plot = view->plot();
    for (QGraphicsItem* item : plot->scene()->items(chart->legend()->sceneBoundingRect())) {
      auto* text = dynamic_cast<QGraphicsTextItem*>(item);
      if (text == nullptr || !text->toPlainText().startsWith(file)) continue;
      QTest::mouseClick(plot->viewport(), Qt::LeftButton, {}, plot->mapFromScene(text->sceneBoundingRect().center()));
      return true;
    }
    return false;
  };
  const PlotRange zoom = chart->visibleRange();
  ASSERT_TRUE(clickLegend(QStringLiteral("sample2_without.stg")));
  EXPECT_TRUE(chart->trace(1).visible);
  EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
  expectDrawnAs(chart->trace(1), 1.0, 0.0);
  EXPECT_EQ(chart->visibleRange(), zoom);  // a click on the legend is no click on the plot
  // And hidden from the legend, which the list follows.
  ASSERT_TRUE(clickLegend(QStringLiteral("sample1_with.stg")));
  EXPECT_FALSE(chart->trace(2).visible);
  EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
  ASSERT_TRUE(clickLegend(QStringLiteral("sample1_with.stg")));
  EXPECT_TRUE(chart->trace(2).visible);

  // The trace chosen in the list gives the peak table, the passport and the windows.
  list->setCurrentItem(list->topLevelItem(2));
  EXPECT_EQ(chart->currentTrace(), 2);
  EXPECT_EQ(view->chromatogram().path, three_[2]);
  EXPECT_TRUE(view->passportPanel()->toPlainText().contains(QStringLiteral("Проба 1, с патроном")));
  CChmFile third;
  ASSERT_EQ(third.Open(three_[2]), 1);
  const PeakRecord& peak = third.peaks.peaks[3];
  EXPECT_EQ(chart->baselineSeries(3)->at(0), QPointF(peak.startTime, peak.baselineStart));
  view->selectPeak(3);
  EXPECT_EQ(chart->highlightedPeak(), 3);
}

TEST_F(OverlayTest, OffsetAndNormalisationAsTheSeriesShowThem) {
  ViewerWindow window;
  ChromatogramView* view = window.openFiles(three_);
  show(window);
  ChromatogramChart* chart = view->plot()->plotChart();
  ASSERT_FALSE(view->offsetBox()->isChecked());
  ASSERT_FALSE(view->normaliseBox()->isChecked());
  EXPECT_EQ(chart->offsetStep(), 0.0);

  // Stacked: trace i raised by i steps, a step half the height of the tallest trace in view
  // (the whole run here).
  double largest = 0;
  for (int i = 0; i < 3; ++i) largest = std::max(largest, chart->trace(i).high - chart->trace(i).low);
  const PlotRange whole = chart->visibleRange();
  view->offsetBox()->setChecked(true);
  EXPECT_DOUBLE_EQ(chart->offsetStep(), 0.5 * largest);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expectDrawnAs(chart->trace(i), 1.0, i * chart->offsetStep());
  }
  // The time in view stays; the signal range takes in the stack; so does "Весь график".
  EXPECT_EQ(chart->visibleRange().timeFrom, whole.timeFrom);
  EXPECT_EQ(chart->visibleRange().timeTo, whole.timeTo);
  EXPECT_GE(chart->visibleRange().signalTo, chart->trace(2).high + 2 * chart->offsetStep());
  EXPECT_GE(chart->fullRange().signalTo, chart->trace(2).high + 2 * chart->offsetStep());

  // Switched on while the small peaks are in view: the step suits them.
  view->offsetBox()->setChecked(false);
  chart->setVisibleRange({3.3, 5.0, 0.0, 100.0});
  view->offsetBox()->setChecked(true);
  double tallest = 0;
  for (int i = 0; i < 3; ++i) {
    const CLattice& s = chart->trace(i).data->file.signal;
    float low = 1e30f, high = -1e30f;
    for (std::size_t k = 0; k < s.samples.size(); ++k) {
      const double t = s.startTime + s.step * static_cast<double>(k);
      if (t < 3.3 - s.step || t > 5.0 + s.step) continue;
      low = std::min(low, s.samples[k]);
      high = std::max(high, s.samples[k]);
    }
    tallest = std::max(tallest, static_cast<double>(high) - low);
  }
  EXPECT_NEAR(chart->offsetStep(), 0.5 * tallest, 0.05);  // a sample more or less at an edge: the noise
  EXPECT_LT(chart->offsetStep(), 0.1 * largest);
  EXPECT_EQ(chart->visibleRange().timeFrom, 3.3);
  EXPECT_GT(chart->visibleRange().signalTo, 2 * chart->offsetStep() + 50.0);  // the top trace's пропан in view
  expectDrawnAs(chart->trace(1), 1.0, chart->offsetStep());
  chart->resetRange();

  // Normalised: each trace's highest peak at 100 (its apex is a sample, so a drawn point).
  view->offsetBox()->setChecked(false);
  view->normaliseBox()->setChecked(true);
  EXPECT_EQ(chart->signalAxis()->titleText(), QStringLiteral("Сигнал, % от наибольшего пика"));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ChartTrace& t = chart->trace(i);
    const std::vector<PeakRecord>& peaks = t.data->file.peaks.peaks;
    const PeakRecord& highest =
        *std::max_element(peaks.begin(), peaks.end(), [](const PeakRecord& a, const PeakRecord& b) { return a.height < b.height; });
    const double apex = t.signal().valueAt(highest.retentionTime);
    expectDrawnAs(t, 100.0 / apex, 0.0);
    double top = -1e300;
    for (const QPointF& p : t.series->points())
      if (p.x() >= highest.startTime && p.x() <= highest.endTime) top = std::max(top, p.y());
    EXPECT_NEAR(top, 100.0, 1e-9);
  }
  // Both: the step is measured on the normalised traces.
  view->offsetBox()->setChecked(true);
  double normalisedLargest = 0;
  for (int i = 0; i < 3; ++i)
    normalisedLargest = std::max(normalisedLargest, (chart->trace(i).high - chart->trace(i).low) * chart->trace(i).scale);
  EXPECT_DOUBLE_EQ(chart->offsetStep(), 0.5 * normalisedLargest);
  expectDrawnAs(chart->trace(2), chart->trace(2).scale, 2 * chart->offsetStep());
  // The current trace's windows and baselines follow its scale and offset.
  chart->setCurrentTrace(1);
  const ChartTrace& t = chart->trace(1);
  const PeakRecord& p = t.data->file.peaks.peaks[0];
  EXPECT_NEAR(chart->baselineSeries(0)->at(0).y(), p.baselineStart * t.scale + t.offset, 1e-9);
  const QList<QPointF> lower = chart->windowSeries(0)->lowerSeries()->points();
  ASSERT_EQ(lower.size(), 2);
  EXPECT_NEAR(lower.front().y(), p.baselineStart * t.scale + t.offset, 1e-9);
  // Off again: the values are the files' own.
  view->offsetBox()->setChecked(false);
  view->normaliseBox()->setChecked(false);
  for (int i = 0; i < 3; ++i) expectDrawnAs(chart->trace(i), 1.0, 0.0);
}

// Ctrl + drag measures the time and signal between two points: shown in the status bar,
// the range unchanged; Esc takes the ruler away.
TEST_F(OverlayTest, TheRulerMeasuresBetweenTwoPoints) {
  ViewerWindow window;
  ChromatogramView* view = window.openFile(three_[0]);
  show(window);
  ChromatogramPlot* plot = view->plot();
  ChromatogramChart* chart = plot->plotChart();
  chart->setVisibleRange({1.0, 7.0, 0.0, 200.0});
  const PlotRange range = chart->visibleRange();
  const QPoint a = viewportPoint(*plot, {2.0, 50.0}), b = viewportPoint(*plot, {5.5, 150.0});
  const QPointF valueA = chart->mapToValue(chart->mapFromScene(plot->mapToScene(a)));
  const QPointF valueB = chart->mapToValue(chart->mapFromScene(plot->mapToScene(b)));

  QTest::mousePress(plot->viewport(), Qt::LeftButton, Qt::ControlModifier, a);
  QMouseEvent move(QEvent::MouseMove, b, plot->viewport()->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                   Qt::ControlModifier);
  QApplication::sendEvent(plot->viewport(), &move);
  QTest::mouseRelease(plot->viewport(), Qt::LeftButton, Qt::ControlModifier, b);
  ASSERT_TRUE(plot->hasRuler());
  EXPECT_EQ(plot->rulerFrom(), valueA);
  EXPECT_EQ(plot->rulerTo(), valueB);
  // The points pressed lie within a pixel of the values aimed at.
  EXPECT_NEAR(valueB.x() - valueA.x(), 3.5, 0.02);
  EXPECT_NEAR(valueB.y() - valueA.y(), 100.0, 1.0);
  EXPECT_EQ(chart->visibleRange(), range);  // no zoom
  const QString shown = window.statusBar()->currentMessage();
  EXPECT_EQ(shown, ChromatogramPlot::rulerText(valueA, valueB));
  const QLocale russian(QLocale::Russian);
  EXPECT_TRUE(shown.contains(QStringLiteral("Δt = ") + russian.toString(valueB.x() - valueA.x(), 'f', 3) +
                             QStringLiteral(" мин")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Δ сигнала = ") + russian.toString(valueB.y() - valueA.y(), 'g', 6)))
      << shown.toStdString();
  EXPECT_EQ(ChromatogramPlot::rulerText({2.0, 10.0}, {2.5, 7.5}),
            QStringLiteral("Линейка: Δt = 0,500 мин, Δ сигнала = -2,5 (от 2,000 мин, 10 до 2,500 мин, 7,5)"));

  // The ruler stays on its values while the range moves.
  chart->panBy(0.5, 0.0);
  EXPECT_EQ(plot->rulerFrom(), valueA);
  QTest::keyClick(plot, Qt::Key_Escape);
  EXPECT_FALSE(plot->hasRuler());
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
  EXPECT_NE(chart->visibleRange(), chart->fullRange());  // the first Esc only took the ruler away
}

// The check of the demo's second day in the viewer: the misnamed peaks marked, nothing
// else; hidden traces are left out of it; a double-click chooses the peak.
TEST_F(OverlayTest, TheCheckOfTheSecondDayMarksTheMisnamedPeakAndNothingElse) {
  ViewerWindow window;
  ChromatogramView* view = window.openFiles(day_.secondDay);
  show(window);
  ASSERT_FALSE(view->checkPanel()->isVisible());
  view->checkButton()->click();
  ASSERT_TRUE(view->checkPanel()->isVisible());
  IdCheckPanel* panel = view->checkPanel();
  QTableWidget* table = panel->table();
  ASSERT_EQ(table->rowCount(), 11);
  ASSERT_EQ(table->columnCount(), IdCheckPanel::kFirstFileColumn + 4);
  EXPECT_EQ(table->horizontalHeaderItem(IdCheckPanel::kFirstFileColumn)->text(), QStringLiteral("sample3_without.stg"));
  EXPECT_EQ(panel->thresholdBox()->value(), 2.0);

  // The red cells, as "name in file".
  const auto marked = [table](const QColor& colour) {
    QStringList cells;
    for (int r = 0; r < table->rowCount(); ++r)
      for (int c = IdCheckPanel::kFirstFileColumn; c < table->columnCount(); ++c)
        if (table->item(r, c)->background().color() == colour)
          cells << table->item(r, IdCheckPanel::kNameColumn)->text() + QStringLiteral(" в ") +
                       table->horizontalHeaderItem(c)->text();
    return cells;
  };
  const QColor red(0xf6, 0xc4, 0xc0), amber(0xff, 0xe7, 0xa6);
  EXPECT_EQ(marked(red), (QStringList{QStringLiteral("пропан в sample3_without.stg"),
                                      QStringLiteral("пропилен в sample3_without.stg")}));
  EXPECT_TRUE(marked(amber).isEmpty());
  int propaneRow = -1;
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->item(r, 0)->text() == QStringLiteral("пропан")) propaneRow = r;
  ASSERT_GE(propaneRow, 0);
  const QString cell = table->item(propaneRow, IdCheckPanel::kFirstFileColumn)->text();
  EXPECT_TRUE(cell.startsWith(QStringLiteral("4,4"))) << cell.toStdString();  // at пропилен's place
  EXPECT_TRUE(cell.contains(QStringLiteral("(+14,"))) << cell.toStdString();
  EXPECT_EQ(table->item(propaneRow, 0)->background().color(), red);
  EXPECT_TRUE(panel->summary()->text().contains(QStringLiteral("Отмечено пиков: 2"))) << panel->summary()->text().toStdString();

  // A double-click on the marked time: that file's trace, that peak selected.
  emit table->cellDoubleClicked(propaneRow, IdCheckPanel::kFirstFileColumn);
  EXPECT_EQ(view->currentTrace(), 0);
  const int selected = view->selectedPeak();
  ASSERT_GE(selected, 0);
  EXPECT_EQ(view->chromatogram().file.peaks.peaks[static_cast<std::size_t>(selected)].name, QStringLiteral("пропан"));
  EXPECT_EQ(view->plot()->plotChart()->highlightedPeak(), selected);

  // The misnamed trace hidden: the other three agree.
  view->traceList()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(table->columnCount(), IdCheckPanel::kFirstFileColumn + 3);
  EXPECT_TRUE(marked(red).isEmpty());
  EXPECT_EQ(panel->check().flaggedCount(), 0);
  view->traceList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // A threshold of 20 % lets the swap pass; it is kept as the setting.
  panel->thresholdBox()->setValue(20.0);
  EXPECT_TRUE(marked(red).isEmpty());
  EXPECT_EQ(store_->identificationThreshold(), 20.0);
  panel->thresholdBox()->setValue(2.0);
  EXPECT_EQ(marked(red).size(), 2);
}

// A damaged file may name any number of peaks: the table shows a bounded number of names
// and says how many there are.
TEST_F(OverlayTest, TheCheckTableIsBoundedWhateverTheFilesName) {
  std::vector<PeakRecord> many(IdCheckPanel::kMostRows + 500);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i].name = QStringLiteral("пик %1").arg(i);
    many[i].retentionTime = 0.001 * static_cast<double>(i);
  }
  IdCheckPanel panel;
  panel.setFiles({{QStringLiteral("a.stg"), QString(), &many, 0}, {QStringLiteral("b.stg"), QString(), &many, 1}});
  EXPECT_EQ(panel.check().components.size(), many.size());
  EXPECT_EQ(panel.table()->rowCount(), IdCheckPanel::kMostRows);
  EXPECT_TRUE(panel.summary()->text().contains(QStringLiteral("Показаны первые 2000 имён из 2500")))
      << panel.summary()->text().toStdString();
  EXPECT_EQ(panel.fileId(1), 1);
  EXPECT_EQ(panel.fileId(2), -1);
}

TEST_F(OverlayTest, AddingToTheChartAndComparingTheMainWindowsLists) {
  ViewerWindow window;
  window.openFile(three_[0]);
  show(window);
  // "Добавить на график…": the chooser's files join the chart; one that holds no
  // chromatogram is named in the warning bar.
  const QString text = dir_.filePath(QStringLiteral("notes.stg"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no chromatogram");
  }
  QStringList chosen = {three_[1], three_[2], text};
  window.setFileChooser([&chosen](QWidget*) { return chosen; });
  window.chooseFilesToAdd();
  ASSERT_EQ(window.fileCount(), 1);
  ChromatogramView* view = window.currentView();
  EXPECT_EQ(view->traceCount(), 3);
  ASSERT_NE(view->warningBar(), nullptr);
  EXPECT_TRUE(view->warningBar()->text().contains(QStringLiteral("notes.stg"))) << view->warningBar()->text().toStdString();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("sample1_without.stg и ещё 3 — Mirelka"));
  // Cancelled: nothing changes.
  chosen.clear();
  window.chooseFilesToAdd();
  EXPECT_EQ(view->traceCount(), 3);

  // "Сравнить" with empty lists: a message, no chart.
  window.compareSession();
  EXPECT_EQ(window.fileCount(), 1);
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.entries[0].text.contains(QStringLiteral("В списках главного окна нет хроматограмм")));

  // The main window's three lists: the day before's calibrations, this day's analyses, on
  // one chart with the check shown. The calibration runs hold methane only: every other
  // name is missing there, and flagged is the swap alone.
  store_->setSessionFiles({day_.calibration, {day_.secondDay[0], day_.secondDay[2]}, {day_.secondDay[1], day_.secondDay[3]}});
  ChromatogramView* compared = window.compareSession();
  ASSERT_NE(compared, nullptr);
  EXPECT_EQ(window.fileCount(), 2);
  EXPECT_EQ(compared->traceCount(), 7);
  ASSERT_TRUE(compared->checkPanel()->isVisible());
  const IdentificationCheck& check = compared->checkPanel()->check();
  EXPECT_EQ(check.fileCount, 7);
  EXPECT_EQ(check.missingCount(), 10);
  EXPECT_EQ(check.flaggedCount(), 2);
  // The calibration runs hidden: four analyses, nothing missing, the swap flagged.
  for (int i = 0; i < 3; ++i) compared->traceList()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(compared->checkPanel()->check().fileCount, 4);
  EXPECT_EQ(compared->checkPanel()->check().missingCount(), 0);
  EXPECT_EQ(compared->checkPanel()->check().flaggedCount(), 2);
}

// The pictures of the README (MIRELKA_PICTURES: where to keep them): the overlay of the
// demo day's analyses, stacked, and the comparison of the second day with its check.
TEST_F(OverlayTest, DrawsTheOverlayAndTheCheckOfTheDemo) {
  const QString keep = qEnvironmentVariable("MIRELKA_PICTURES");
  const auto picture = [&](const char* name) {
    return (keep.isEmpty() ? dir_.path() : keep) + u'/' + QString::fromLatin1(name);
  };
  {
    ViewerWindow window;
    ChromatogramView* view = window.openFiles(day_.withoutCartridge + QStringList{day_.secondDay[0], day_.secondDay[2]});
    show(window);
    view->plot()->plotChart()->setVisibleRange({1.8, 7.2, 0.0, 100.0});
    view->offsetBox()->setChecked(true);
    view->setCurrentTrace(2);  // the misnamed one's names on the chart
    QApplication::processEvents();
    ASSERT_TRUE(saveWidgetPicture(window, picture("viewer-overlay.png")));
    EXPECT_EQ(QImage(picture("viewer-overlay.png")).width(), 1500);
  }
  ViewerWindow window;
  ChromatogramView* view = window.openFiles(day_.secondDay);
  show(window);
  view->showCheck(true);
  view->plot()->plotChart()->setVisibleRange({3.3, 5.0, -5.0, 115.0});
  QApplication::processEvents();
  ASSERT_TRUE(saveWidgetPicture(window, picture("viewer-idcheck.png")));
  const QImage image(picture("viewer-idcheck.png"));
  ASSERT_FALSE(image.isNull());
  // The red of the marked cells is in the picture.
  int red = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) red += image.pixelColor(x, y) == QColor(0xf6, 0xc4, 0xc0);
  EXPECT_GT(red, 50);
}

}  // namespace
}  // namespace mirelka::viewer
