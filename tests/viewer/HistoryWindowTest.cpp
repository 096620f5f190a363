// The calibration history in the viewer ("Файл → История градуировки…") and drawn by
// mirelka-cli history --png/--svg.
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "widgets/WidgetPictures.h"
#include "stgwrite/StgWrite.h"
#include "viewer/HistoryChartsView.h"
#include "viewer/HistoryWindow.h"
#include "viewer/ViewerWindow.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/resource.h>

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
  EXPECT_EQ(days->item(5, 6)->text(), QStringLiteral("действие"));
  EXPECT_EQ(days->item(5, 2)->foreground().color(), historyFlagColour(HistoryFlag::Action));
  EXPECT_EQ(days->item(0, 6)->text(), QString());
  // Beside K, the retention time of methane (2 minutes in every file here), its spread and
  // its flag.
  EXPECT_EQ(days->horizontalHeaderItem(4)->text(), QStringLiteral("tR, мин"));
  EXPECT_EQ(days->item(5, 4)->text(), QStringLiteral("2,0000"));
  EXPECT_EQ(days->item(5, 5)->text(), QStringLiteral("0,0000"));
  EXPECT_EQ(days->item(5, 7)->text(), QString());
  EXPECT_TRUE(days->item(5, 8)->text().startsWith(QStringLiteral("Сходимость калибровки есть")));
  QStringList names;
  for (QAbstractSeries* s : history->chartsView()->chart(HistoryMeasure::K)->series()) names << s->name();
  EXPECT_TRUE(names.contains(QStringLiteral("K дня")));
  EXPECT_TRUE(names.contains(QStringLiteral("действие")));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QStringLiteral("центр ")); }));
  names.clear();
  for (QAbstractSeries* s : history->chartsView()->chart(HistoryMeasure::RetentionTime)->series()) names << s->name();
  EXPECT_TRUE(names.contains(QStringLiteral("tR дня")));
  EXPECT_FALSE(names.contains(QStringLiteral("действие")));

  // Selecting a day lists its files; double-clicking one opens it in the viewer.
  days->selectRow(5);
  QListWidget* files = history->filesList();
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->item(0)->data(Qt::UserRole).toString(), dir_.filePath(QStringLiteral("2026-03-06/cal.stg")));
  EXPECT_EQ(files->item(0)->text(), QStringLiteral("2026-03-06/cal.stg   K=0,3125   tR=2,0000 мин"));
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

// The mark of the selected day on a chart: its ring's points.
QList<QPointF> selectionMark(QChart* chart) {
  for (QAbstractSeries* s : chart->series())
    if (s->name() == QStringLiteral("выбранный день")) return static_cast<QScatterSeries*>(s)->points();
  return {};
}

TEST_F(HistoryWindowTest, AClickOnAPointSelectsItsDayMarkedOnBothCharts) {
  HistoryWindow window;
  QSignalSpy done(&window, &HistoryWindow::finished);
  window.start(dir_.path());
  ASSERT_TRUE(done.wait(20000));
  window.show();
  QApplication::processEvents();
  HistoryChartsView* charts = window.chartsView();
  QTableWidget* days = window.daysTable();
  const auto selectedRow = [days] {
    const QList<QTableWidgetItem*> items = days->selectedItems();
    return items.isEmpty() ? -1 : items.front()->row();
  };
  const auto expectMarked = [&](int day) {
    const HistoryDay& d = window.history().days[static_cast<size_t>(day)];
    const qreal x = static_cast<qreal>(QDateTime(d.date, QTime(12, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(selectionMark(charts->chart(HistoryMeasure::K)), QList<QPointF>{QPointF(x, d.K)});
    EXPECT_EQ(selectionMark(charts->chart(HistoryMeasure::RetentionTime)), QList<QPointF>{QPointF(x, d.rt)});
  };
  EXPECT_EQ(selectedRow(), -1);
  EXPECT_TRUE(selectionMark(charts->chart(HistoryMeasure::K)).isEmpty());

  // A click a few pixels beside a point, on either chart, selects its day: the table's row,
  // the day's files, and the mark on both charts.
  const std::pair<int, HistoryMeasure> clicks[] = {{4, HistoryMeasure::K}, {1, HistoryMeasure::RetentionTime},
                                                    {5, HistoryMeasure::K}};
  for (const auto& [day, measure] : clicks) {
    SCOPED_TRACE(day);
    const std::optional<QPointF> at = charts->dayPosition(day, measure);
    ASSERT_TRUE(at.has_value());
    ASSERT_TRUE(charts->viewport()->rect().contains(at->toPoint()));
    QTest::mouseClick(charts->viewport(), Qt::LeftButton, Qt::NoModifier, at->toPoint() + QPoint(4, -3));
    EXPECT_EQ(selectedRow(), day);
    EXPECT_EQ(window.filesList()->count(), static_cast<int>(window.history().days[static_cast<size_t>(day)].files.size()));
    expectMarked(day);
  }
  // A click far from every point changes nothing.
  QTest::mouseClick(charts->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_EQ(selectedRow(), 5);
  // A day chosen in the table is marked likewise.
  days->selectRow(0);
  expectMarked(0);
  days->clearSelection();
  EXPECT_TRUE(selectionMark(charts->chart(HistoryMeasure::K)).isEmpty());
  EXPECT_TRUE(selectionMark(charts->chart(HistoryMeasure::RetentionTime)).isEmpty());
}

// Where the system makes no thread at all (no address space left for a thread's stack), the
// window's walk runs on its own thread instead and ends: Qt's pool would keep it for ever.
// In a new process of this program running this test alone (one that made threads before
// keeps their stacks for new threads).
constexpr const char* kNoThreadsChild = "MIRELKA_HISTORY_TEST_CHILD";

int historyWithoutThreads(const QString& root) {
  HistoryWindow window;  // made before the limit: its widgets are not what is tested
  QSignalSpy done(&window, &HistoryWindow::finished);
  if (const int unmet = test::leaveNoRoomForAThread(); unmet != 0) return unmet;
  window.start(root);
  if (!done.wait(20000) && done.isEmpty()) ::_exit(1);  // not waiting for the window's walk at its end
  return window.history().days.size() == 6 ? 0 : 2;
}

TEST_F(HistoryWindowTest, TheWalkEndsWhenNoThreadCanBeMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own mappings do not live within a limit on the address space";
#endif
  if (const char* root = std::getenv(kNoThreadsChild)) ::_exit(historyWithoutThreads(QString::fromLocal8Bit(root)));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv(kNoThreadsChild, QFile::encodeName(dir_.path()).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl("/proc/self/exe", "test_viewer", "--gtest_filter=HistoryWindowTest.TheWalkEndsWhenNoThreadCanBeMade",
            static_cast<char*>(nullptr));
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the walk did not end; 2: not every day; 3: no limit set; 4: threads are "
                                       "still made; 5: the test could not be run again";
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
  EXPECT_EQ(io.out, "");  // nothing printed beside the picture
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
  EXPECT_EQ(io.out, "");  // the picture is all that is written
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("<svg"));
  EXPECT_TRUE(text.contains(QStringLiteral("История градуировки").toUtf8()));
  // Both charts, one above the other (the generator writes a text word by word): the axis
  // titles "K метана" and "tR метана, мин".
  EXPECT_TRUE(text.contains(">K </text>"));
  EXPECT_TRUE(text.contains(">tR </text>"));
  EXPECT_TRUE(text.contains(QStringLiteral("метана, мин").toUtf8()));
  // A picture that cannot be written fails, naming why.
  io = cli::Io{};
  EXPECT_EQ(cli::run({QStringLiteral("history"), dir_.path(), QStringLiteral("--png"),
                      dir_.filePath(QStringLiteral("absent/chart.png"))},
                     io),
            cli::kExitFailure);
  EXPECT_NE(io.err.find("not drawn"), std::string::npos) << io.err;

#ifdef MIRELKA_CLI_PROGRAM
  // The program itself, where XDG_RUNTIME_DIR is unset (a service, a scheduled job): the
  // picture, and not a word on standard output or error.
  for (const char* format : {"--png", "--svg"}) {
    SCOPED_TRACE(format);
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    tool.setProcessEnvironment(environment);
    const QString out = dir_.filePath(QStringLiteral("tool-chart") + QString::fromLatin1(format).mid(1));
    tool.start(QStringLiteral(MIRELKA_CLI_PROGRAM),
               {QStringLiteral("history"), dir_.path(), QString::fromLatin1(format), out});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(tool.readAllStandardError(), QByteArray());
    EXPECT_GT(QFileInfo(out).size(), 1000);
  }
#endif
}

// The history of the demo's weeks, as the README shows it (MIRELKA_PICTURES: where to keep
// the picture): the first day of the leaking week beyond the action limit selected, its
// files listed.
TEST_F(HistoryWindowTest, DrawsTheDemoHistoryWindow) {
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir_.filePath(QStringLiteral("demo")), day, error)) << error.toStdString();
  ViewerWindow viewer;
  HistoryWindow* history = viewer.showHistory(dir_.filePath(QStringLiteral("demo/Chromatograms")));
  QSignalSpy done(history, &HistoryWindow::finished);
  ASSERT_TRUE(done.wait(20000));
  QTableWidget* days = history->daysTable();
  // The first day the leaking week's retention time crossed the action limit (column
  // "Отметка tR"), its K within its limits.
  int leaking = -1;
  for (int r = days->rowCount() - 1; r >= 0; --r)
    if (days->item(r, 7)->text() == QStringLiteral("действие")) leaking = r;
  ASSERT_GE(leaking, 0);
  EXPECT_EQ(days->item(leaking, 6)->text(), QString());
  history->resize(1280, 760);
  QApplication::processEvents();
  days->selectRow(leaking);
  EXPECT_EQ(history->filesList()->count(), 3);
  QApplication::processEvents();
  days->scrollToItem(days->item(leaking, 0), QAbstractItemView::PositionAtCenter);
  const QString keep = qEnvironmentVariable("MIRELKA_PICTURES");
  const QString picture = (keep.isEmpty() ? dir_.path() : keep) + QStringLiteral("/history.png");
  ASSERT_TRUE(saveWidgetPicture(*history, picture));
  EXPECT_EQ(QImage(picture).width(), 1280);
}

}  // namespace
}  // namespace mirelka::viewer
