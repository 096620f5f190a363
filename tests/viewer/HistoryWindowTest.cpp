// The calibration history in the viewer ("Файл → История градуировки…") and drawn by
// mirelka-cli history --png/--svg.
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "widgets/WidgetPictures.h"
#include "stgwrite/StgWrite.h"
#include "viewer/HistoryChartBuilder.h"
#include "viewer/HistoryWindow.h"
#include "viewer/ViewerWindow.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>

namespace mirelka::viewer {
namespace {

// Calibration files whose K is 25 / area (one methane peak of that computed area).
class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const float areas[] = {100.0f, 101.0f, 99.0f, 100.5f, 99.5f, 80.0f};  // the last day drifts
    for (int d = 0; d < 6; ++d) write(QStringLiteral("2026-03-%1/cal.stg").arg(d + 1, 2, 10, QChar(u'0')), d + 1, areas[d]);
    write(QStringLiteral("2026-03-06/cal_2.stg"), 6, 79.0f);
  }
  void write(const QString& relative, int day, float area) {
    stgwrite::ChromatogramInput plan = stgwrite::withAreas({{QStringLiteral("метан"), 25.0, area}});
    plan.passport.isCalibration = 1;
    plan.passport.sampleName = QStringLiteral("Калибровка");
    plan.passport.analysisTime =
        QDateTime(QDate(2026, 3, day), QTime(9, 0), QTimeZone("Europe/Moscow")).toSecsSinceEpoch();
    const QString path = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  }
  QTemporaryDir dir_;
};

TEST_F(HistoryWindowTest, TheViewerShowsTheDaysAndOpensADaysFile) {
  ViewerWindow viewer;
  HistoryWindow* history = viewer.showHistory(dir_.path());
  QSignalSpy done(history, &HistoryWindow::finished);
  ASSERT_TRUE(done.wait(20000));
  EXPECT_FALSE(history->busy());
  EXPECT_FALSE(history->progressBar()->isVisible());

  QTableWidget* days = history->daysTable();
  ASSERT_EQ(days->rowCount(), 6);
  EXPECT_EQ(days->item(0, 0)->text(), QStringLiteral("01.03.2026"));
  EXPECT_EQ(days->item(0, 2)->text(), QStringLiteral("0,2500"));
  // The drifting day is flagged, in its colour, in the table and on the chart.
  EXPECT_EQ(history->history().days[5].flag, HistoryFlag::Action);
  EXPECT_EQ(days->item(5, 5)->text(), QStringLiteral("действие"));
  EXPECT_EQ(days->item(5, 2)->foreground().color(), historyFlagColour(HistoryFlag::Action));
  EXPECT_EQ(days->item(0, 5)->text(), QString());
  QChart* chart = history->chartView()->chart();
  QStringList names;
  for (QAbstractSeries* s : chart->series()) names << s->name();
  EXPECT_TRUE(names.contains(QStringLiteral("K дня")));
  EXPECT_TRUE(names.contains(QStringLiteral("действие")));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QStringLiteral("центр ")); }));

  // Selecting a day lists its files; double-clicking one opens it in the viewer.
  days->selectRow(5);
  QListWidget* files = history->filesList();
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->item(0)->data(Qt::UserRole).toString(), dir_.filePath(QStringLiteral("2026-03-06/cal.stg")));
  EXPECT_EQ(viewer.fileCount(), 0);
  emit files->itemDoubleClicked(files->item(1));
  ASSERT_EQ(viewer.fileCount(), 1);

  // Reading another folder replaces the days.
  QTemporaryDir empty;
  viewer.showHistory(empty.path());
  ASSERT_TRUE(done.wait(20000));
  EXPECT_EQ(days->rowCount(), 0);
  EXPECT_EQ(files->count(), 0);
}

TEST_F(HistoryWindowTest, CancellingAReadingLeavesTheWindowUsable) {
  HistoryWindow window;
  QSignalSpy done(&window, &HistoryWindow::finished);
  window.start(dir_.path());
  window.cancel();
  ASSERT_TRUE(done.wait(20000));
  EXPECT_FALSE(window.busy());
  // Cancelled before the reading ended (no days, and the window says so), or finished
  // first (every day).
  if (window.history().cancelled) {
    EXPECT_EQ(window.daysTable()->rowCount(), 0);
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* l) { return l->text() == QStringLiteral("Чтение прервано."); }));
  } else {
    EXPECT_EQ(window.daysTable()->rowCount(), 6);
  }
  window.start(dir_.path());
  ASSERT_TRUE(done.wait(20000));
  EXPECT_EQ(window.daysTable()->rowCount(), 6);
}

TEST_F(HistoryWindowTest, TheCommandLineDrawsTheChart) {
  const QString png = dir_.filePath(QStringLiteral("chart.png"));
  cli::Io io;
  ASSERT_EQ(cli::run({QStringLiteral("history"), dir_.path(), QStringLiteral("--png"), png, QStringLiteral("--size"),
                      QStringLiteral("900x500")},
                     io),
            cli::kExitOk)
      << io.err;
  QImage image(png);
  ASSERT_EQ(image.size(), QSize(900, 500));
  // The flagged day's red marker is in the picture.
  const QColor red = historyFlagColour(HistoryFlag::Action);
  int reds = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      reds += std::abs(c.red() - red.red()) < 20 && std::abs(c.green() - red.green()) < 20 &&
              std::abs(c.blue() - red.blue()) < 20;
    }
  EXPECT_GT(reds, 30);

  const QString svg = dir_.filePath(QStringLiteral("chart.svg"));
  io = cli::Io{};
  ASSERT_EQ(cli::run({QStringLiteral("history"), dir_.path(), QStringLiteral("--svg"), svg}, io), cli::kExitOk) << io.err;
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("<svg"));
  EXPECT_TRUE(text.contains(QStringLiteral("История градуировки").toUtf8()));
  // A picture that cannot be written fails, naming why.
  io = cli::Io{};
  EXPECT_EQ(cli::run({QStringLiteral("history"), dir_.path(), QStringLiteral("--png"),
                      dir_.filePath(QStringLiteral("absent/chart.png"))},
                     io),
            cli::kExitFailure);
  EXPECT_NE(io.err.find("not drawn"), std::string::npos) << io.err;
}

// The history of the demo's weeks, as the README shows it (MIRELKA_PICTURES: where to keep
// the picture): the drifted day selected, its files listed.
TEST_F(HistoryWindowTest, DrawsTheDemoHistoryWindow) {
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir_.filePath(QStringLiteral("demo")), day, error)) << error.toStdString();
  ViewerWindow viewer;
  HistoryWindow* history = viewer.showHistory(dir_.filePath(QStringLiteral("demo/Chromatograms")));
  QSignalSpy done(history, &HistoryWindow::finished);
  ASSERT_TRUE(done.wait(20000));
  QTableWidget* days = history->daysTable();
  int drifted = -1;
  for (int r = 0; r < days->rowCount(); ++r)
    if (days->item(r, 5)->text() == QStringLiteral("действие")) drifted = r;
  ASSERT_GE(drifted, 0);
  days->selectRow(drifted);
  EXPECT_EQ(history->filesList()->count(), 3);
  history->resize(1280, 640);
  QApplication::processEvents();
  days->scrollToItem(days->item(drifted, 0), QAbstractItemView::PositionAtCenter);
  const QString keep = qEnvironmentVariable("MIRELKA_PICTURES");
  const QString picture = (keep.isEmpty() ? dir_.path() : keep) + QStringLiteral("/history.png");
  ASSERT_TRUE(saveWidgetPicture(*history, picture));
  EXPECT_EQ(QImage(picture).width(), 1280);
}

}  // namespace
}  // namespace mirelka::viewer
