// The main window through the operator's whole workflow, offscreen: the settings of the
// last run restored, chromatograms added through a stand-in browser, removed and opened,
// the mode and the pressures changed, the window resized, closed and opened again.
#include "app/DlgMain.h"
#include "browser/ui/COpenChrmDlg.h"
#include "demodata/DemoData.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/SystemError.h"
#include "platform/ui/DesktopSeams.h"
#include "report/CXMLWrapper.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "stgwrite/StgWrite.h"
#include "support/DemoLastRun.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "widgets/WidgetPictures.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cerrno>
#include <memory>
#include <sstream>

using namespace mirelka;

namespace {

using Group = ChromatogramGroup;

class MainWindowTest : public test::DemoLastRunTest {
 protected:
  std::unique_ptr<DlgMain> open() {
    auto window = std::make_unique<DlgMain>();
    window->show();
    return window;
  }
  // The browser stand-in: confirms with the given files (or cancels with none given).
  static void browseTo(DlgMain& window, const QStringList& files, bool confirm = true) {
    window.setBrowser([files, confirm] {
      return DlgMain::BrowserResult{confirm ? COpenChrmDlg::kOpen : COpenChrmDlg::kCancel, files};
    });
  }
  static QStringList column(const DlgMain& w, int list, int c) {
    QStringList texts;
    auto* view = w.control<QTreeWidget>(list);
    for (int r = 0; r < view->topLevelItemCount(); ++r) texts << view->topLevelItem(r)->text(c);
    return texts;
  }
  static int focusedRow(const DlgMain& w, int list) {
    const QModelIndex i = w.control<QTreeWidget>(list)->currentIndex();
    return i.isValid() ? i.row() : -1;
  }
  static QString result(const DlgMain& w, const QString& name) {
    auto* view = w.control<QTreeWidget>(DlgMain::kResultsList);
    for (int r = 0; r < view->topLevelItemCount(); ++r)
      if (view->topLevelItem(r)->text(0).trimmed() == name) return view->topLevelItem(r)->text(1);
    return QString();
  }
  void addWholeDay(DlgMain& w) {
    browseTo(w, day.withoutCartridge);
    w.control<QPushButton>(DlgMain::kAddWithout)->click();
    browseTo(w, day.withCartridge);
    w.control<QPushButton>(DlgMain::kAddWith)->click();
  }

  RecordingMessages messages;
  ScopedMessages messagesScope{messages};
};

TEST_F(MainWindowTest, OpensOnTheLastRunAndComputesTheDay) {
  auto w = open();
  EXPECT_EQ(w->control<QComboBox>(DlgMain::kMode)->currentIndex(), 1);
  EXPECT_EQ(w->control<QLineEdit>(DlgMain::kPressureGrad)->text(), QStringLiteral("748.5"));
  EXPECT_EQ(w->control<QLineEdit>(DlgMain::kPressureAn)->text(), QStringLiteral("752.0"));
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 0),
            (QStringList{QStringLiteral("cal_01.stg"), QStringLiteral("cal_02.stg"), QStringLiteral("cal_03.stg")}));
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 1).front(), QStringLiteral("Калибровка CH4 25 мг/м3, ввод 1"));
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 2), day.calibration);  // the hidden full path
  EXPECT_EQ(focusedRow(*w, DlgMain::kCalibrationList), 0);
  EXPECT_TRUE(w->control<QTreeWidget>(DlgMain::kCalibrationList)->topLevelItem(0)->isSelected());
  EXPECT_EQ(w->control<QLabel>(DlgMain::kConvergence)->text(), QStringLiteral("Сходимость калибровки есть (5,22%), K=0,41"));
  EXPECT_TRUE(messages.entries.empty());

  // The day's analyses, as the command line computes them.
  addWholeDay(*w);
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 0),
            (QStringList{QStringLiteral("sample1_without.stg"), QStringLiteral("sample2_without.stg")}));
  EXPECT_EQ(result(*w, QStringLiteral("этан")), QStringLiteral("10,0348±2,3080 мг/м3"));
  EXPECT_EQ(result(*w, QStringLiteral("предельные углеводороды")), QStringLiteral("9,3017±2,1394 мг/м3"));
  EXPECT_EQ(result(*w, QStringLiteral("непредельные углеводороды")), QStringLiteral("4,6575±1,0712 мг/м3"));
  // Columns as described: 240 and 240 pixels, the path hidden.
  auto* list = w->control<QTreeWidget>(DlgMain::kWithoutList);
  EXPECT_EQ(list->columnWidth(0), 240);
  EXPECT_EQ(list->columnWidth(1), 240);
  EXPECT_TRUE(list->isColumnHidden(2));
  EXPECT_FALSE(list->header()->sectionsClickable());
}

// The viewer's "Сравнить" reads the three lists as the window shows them: they are stored
// as they change, while the window is open; only the calibration list is restored.
TEST_F(MainWindowTest, TheListsAreStoredForTheViewerAsTheyChange) {
  auto w = open();
  EXPECT_EQ(store->sessionFiles(), (SettingsStore::SessionFiles{day.calibration, {}, {}}));
  addWholeDay(*w);
  EXPECT_EQ(store->sessionFiles(), (SettingsStore::SessionFiles{day.calibration, day.withoutCartridge, day.withCartridge}));
  w->control<QPushButton>(DlgMain::kClearWith)->click();
  EXPECT_EQ(store->sessionFiles(), (SettingsStore::SessionFiles{day.calibration, day.withoutCartridge, {}}));
  w->close();
  w.reset();
  EXPECT_EQ(store->sessionFiles(), (SettingsStore::SessionFiles{day.calibration, day.withoutCartridge, {}}));
  // The next session starts with the calibration alone, and so do its stored lists.
  auto again = open();
  EXPECT_EQ(column(*again, DlgMain::kWithoutList, 0), QStringList());
  EXPECT_EQ(store->sessionFiles(), (SettingsStore::SessionFiles{day.calibration, {}, {}}));
}

TEST_F(MainWindowTest, AFileWithoutMethaneIsRefusedWithItsWarningAndCancelChangesNothing) {
  stgwrite::ChromatogramInput plan;
  plan.samples = {0, 0, 25, 0, 0};
  plan.peaks = {{1, 3, 0.0, QStringLiteral("этан"), -1, 0, {}}};
  const QString noMethane = dir.file(QStringLiteral("Проба без метана.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(noMethane, plan));
  auto w = open();
  w->control<QTreeWidget>(DlgMain::kCalibrationList)->setCurrentItem(
      w->control<QTreeWidget>(DlgMain::kCalibrationList)->topLevelItem(2));
  browseTo(*w, {noMethane});
  w->control<QPushButton>(DlgMain::kAddCalibration)->click();
  ASSERT_EQ(messages.entries.size(), 1u);
  // The warning names the file refused.
  EXPECT_EQ(messages.entries[0].text,
            QStringLiteral("В хроматограмме должен присутствовать метан с концентрацией больше нуля!\r\n") + noMethane);
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 2), day.calibration);
  EXPECT_EQ(focusedRow(*w, DlgMain::kCalibrationList), 2);  // kept by index
  // As an analysis it is taken, whatever it holds; a cancelled browser adds nothing.
  browseTo(*w, {noMethane});
  w->control<QPushButton>(DlgMain::kAddWithout)->click();
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 0), QStringList{QStringLiteral("Проба без метана.stg")});
  browseTo(*w, day.withoutCartridge, /*confirm=*/false);
  w->control<QPushButton>(DlgMain::kAddWithout)->click();
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 0).size(), 1);
  EXPECT_EQ(messages.entries.size(), 1u);
}

// A damaged chromatogram is added with what could be read of it; a very long path and a
// Cyrillic name are paths like any other.
TEST_F(MainWindowTest, DamagedFilesAndLongPathsAreListed) {
  QString deep = dir.path();
  for (int i = 0; i < 16; ++i) deep += QStringLiteral("/Хроматограммы лаборатории, папка %1").arg(i);
  QDir().mkpath(deep);
  const QString longPath = deep + QStringLiteral("/Проба.stg");
  ASSERT_TRUE(QFile::copy(day.withoutCartridge[0], longPath));
  const QString damaged = dir.file(QStringLiteral("повреждённая.stg"));
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a compound file");
  }
  ASSERT_GT(longPath.size(), 500);  // far past the classic 259
  auto w = open();
  browseTo(*w, {longPath, damaged});
  w->control<QPushButton>(DlgMain::kAddWithout)->click();
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 2), (QStringList{longPath, damaged}));
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 0), (QStringList{QStringLiteral("Проба.stg"), QStringLiteral("повреждённая.stg")}));
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 1).front(), QStringLiteral("Проба 1, без патрона"));
  // The damaged file is named in one warning, and its row carries a mark.
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(messages.entries[0].text.contains(damaged));
  EXPECT_FALSE(messages.entries[0].text.contains(longPath));
  auto* list = w->control<QTreeWidget>(DlgMain::kWithoutList);
  EXPECT_TRUE(list->topLevelItem(0)->icon(0).isNull());
  EXPECT_FALSE(list->topLevelItem(1)->icon(0).isNull());
  EXPECT_TRUE(list->topLevelItem(1)->toolTip(0).contains(QStringLiteral("прочитан не полностью")));
}

// Adding a damaged chromatogram keeps the results: they are those of what was added,
// the same as a recalculation forced afterwards (retyping a pressure) shows.
TEST_F(MainWindowTest, AddingADamagedFileKeepsTheResults) {
  const QString damaged = dir.file(QStringLiteral("повреждённая.stg"));
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a compound file");
  }
  auto w = open();
  addWholeDay(*w);
  ASSERT_FALSE(result(*w, QStringLiteral("этан")).isEmpty());
  browseTo(*w, {damaged});
  w->control<QPushButton>(DlgMain::kAddWith)->click();
  ASSERT_EQ(messages.entries.size(), 1u);
  const QStringList shown = column(*w, DlgMain::kResultsList, 1);
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_FALSE(result(*w, QStringLiteral("этан")).isEmpty());
  auto* pressure = w->control<QLineEdit>(DlgMain::kPressureAn);
  const QString typed = pressure->text();
  pressure->setText(QString());
  pressure->setText(typed);
  EXPECT_EQ(column(*w, DlgMain::kResultsList, 1), shown);
}

// A calibration file that holds its methane but breaks off later is taken, and told of,
// also when the last run's files are restored.
TEST_F(MainWindowTest, ADamagedCalibrationIsToldWhenTheWindowOpens) {
  stgwrite::ChromatogramInput plan;
  plan.samples = {0, 0, 25, 0, 0};
  plan.peaks = {{1, 3, 25.0, QStringLiteral("метан"), -1, 0, {}}};
  std::vector<stgwrite::Stream> streams = stgwrite::chromatogramStreams(plan);
  for (auto& [name, bytes] : streams)
    if (name == QStringLiteral("Passport")) bytes.chop(bytes.size() / 2);
  const QString cut = dir.file(QStringLiteral("cal_cut.stg"));
  ASSERT_TRUE(stgwrite::writeWithGsf(cut, streams));
  store->setCalibrationFiles({day.calibration[0], cut});
  auto w = open();
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 2), (QStringList{day.calibration[0], cut}));
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.contains(cut));
  EXPECT_FALSE(w->control<QTreeWidget>(DlgMain::kCalibrationList)->topLevelItem(1)->icon(0).isNull());
}

TEST_F(MainWindowTest, RemovingTheFocusedRowThenAll) {
  auto w = open();
  auto* list = w->control<QTreeWidget>(DlgMain::kCalibrationList);
  list->setCurrentItem(list->topLevelItem(1));
  w->control<QPushButton>(DlgMain::kRemoveCalibration)->click();
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 2), (QStringList{day.calibration[0], day.calibration[2]}));
  EXPECT_EQ(w->calcSet().calibration.size(), 2u);
  EXPECT_EQ(focusedRow(*w, DlgMain::kCalibrationList), 0);
  EXPECT_TRUE(list->topLevelItem(0)->isSelected());
  w->control<QPushButton>(DlgMain::kClearCalibration)->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_TRUE(w->calcSet().calibration.empty());
  EXPECT_NE(w->control<QLabel>(DlgMain::kConvergence)->text(), QStringLiteral("Сходимость калибровки есть (5,22%), K=0,41"));
  // Removing from an empty list does nothing.
  w->control<QPushButton>(DlgMain::kRemoveCalibration)->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(MainWindowTest, TheModeScalesTheResultsAndKeepsTheSelectionByIndex) {
  auto w = open();
  addWholeDay(*w);
  auto* list = w->control<QTreeWidget>(DlgMain::kWithList);
  list->setCurrentItem(list->topLevelItem(1));
  const double atmospheric = parseLeadingDouble(result(*w, QStringLiteral("этан")));
  w->control<QComboBox>(DlgMain::kMode)->setCurrentIndex(0);
  EXPECT_EQ(w->calcSet().mode, 0);
  const double workingZone = parseLeadingDouble(result(*w, QStringLiteral("этан")));
  EXPECT_NEAR(atmospheric / workingZone, 1.07, 1e-4);
  EXPECT_EQ(focusedRow(*w, DlgMain::kWithList), 1);
  EXPECT_TRUE(list->topLevelItem(1)->isSelected());
}

TEST_F(MainWindowTest, PressuresFollowEveryKeystrokeWithEitherSeparator) {
  auto w = open();
  addWholeDay(*w);
  auto* grad = w->control<QLineEdit>(DlgMain::kPressureGrad);
  QSignalSpy finished(w.get(), &QDialog::finished);
  for (const QString& typed : {QStringLiteral("745,5"), QStringLiteral("745.5")}) {
    grad->selectAll();
    QTest::keyClick(grad, Qt::Key_Delete);
    EXPECT_EQ(w->calcSet().pressureGrad, CCalcSet::kPressureNotSet);  // no number: not set
    QTest::keyClicks(grad, typed.left(2));
    EXPECT_EQ(w->calcSet().pressureGrad, 74.0);  // every keystroke counts
    QTest::keyClicks(grad, typed.mid(2));
    EXPECT_EQ(w->calcSet().pressureGrad, 745.5) << typed.toStdString();
    EXPECT_EQ(w->calcSet().pressureGradText, typed);
  }
  const QString before = result(*w, QStringLiteral("этан"));
  QTest::keyClicks(w->control<QLineEdit>(DlgMain::kPressureAn), QStringLiteral("1"));  // 752.01
  EXPECT_NE(result(*w, QStringLiteral("этан")), before);
  // Enter in a pressure box leaves the window open.
  QTest::keyClick(grad, Qt::Key_Return);
  QTest::keyClick(w->control<QLineEdit>(DlgMain::kPressureAn), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(finished.count(), 0);
}

// Whether a pressure box is marked: a red frame (drawn on its left edge) and a tooltip.
bool marked(QLineEdit* box) {
  const QImage picture = box->grab().toImage();
  int red = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const QColor c = picture.pixelColor(0, y);
    if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
  }
  return red > picture.height() / 2 && !box->toolTip().isEmpty();
}

// The report data of the window's state as the two reports would take it.
QString htmlReportData(const CCalcSet& set) {
  CXMLWrapper wrapper;
  wrapper.InitDocument();
  buildReportData(wrapper, set, ReportSettings{}, QDateTime(QDate(2026, 12, 14), QTime(16, 30)));
  return QString::fromUtf8(wrapper.serialize());
}
QString odtReportData(const CCalcSet& set) {
  pugi::xml_document tree;
  buildOdtTree(tree, set, QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
  std::ostringstream out;
  tree.save(out);
  return QString::fromStdString(out.str());
}
// The part of a report a reader takes the figures from: all but the traceability part
// (which records the texts as typed and the files' passports as they are).
QString described(const QString& report, const QString& traceStart) {
  const qsizetype at = report.indexOf(traceStart);
  return at < 0 ? report : report.left(at);
}

TEST_F(MainWindowTest, APressureThatIsNoPressureGivesNoResultsAndIsMarked) {
  auto w = open();
  addWholeDay(*w);
  auto* grad = w->control<QLineEdit>(DlgMain::kPressureGrad);
  auto* an = w->control<QLineEdit>(DlgMain::kPressureAn);
  auto* results = w->control<QTreeWidget>(DlgMain::kResultsList);
  const QString convergence = w->control<QLabel>(DlgMain::kConvergence)->text();
  ASSERT_GT(results->topLevelItemCount(), 0);
  EXPECT_FALSE(marked(grad));
  EXPECT_FALSE(marked(an));
  EXPECT_TRUE(grad->toolTip().isEmpty());

  const struct {
    int box;
    const char* typed;
    bool computed;
  } cases[] = {
      {DlgMain::kPressureAn, "0", false},    {DlgMain::kPressureAn, "abc", false},
      {DlgMain::kPressureAn, "", false},     {DlgMain::kPressureAn, "1e400", false},
      {DlgMain::kPressureAn, "-752", false}, {DlgMain::kPressureAn, "752 мм", false},
      {DlgMain::kPressureGrad, "abc", false}, {DlgMain::kPressureGrad, "0", false},
      {DlgMain::kPressureGrad, "1e400", false},
      // A finite pressure outside 400–900 mm Hg is computed, and marked as a likely slip.
      {DlgMain::kPressureAn, "7.45", true},  {DlgMain::kPressureGrad, "7,45", true},
      {DlgMain::kPressureAn, "7450", true},
  };
  for (const auto& c : cases) {
    // Each case starts from a complete calculation, whose results must not linger.
    grad->setText(QStringLiteral("748.5"));
    an->setText(QStringLiteral("752"));
    ASSERT_GT(results->topLevelItemCount(), 0) << c.typed;
    auto* box = w->control<QLineEdit>(c.box);
    box->setText(QString::fromUtf8(c.typed));
    EXPECT_TRUE(marked(box)) << c.typed;
    EXPECT_FALSE(marked(c.box == DlgMain::kPressureAn ? grad : an)) << c.typed;
    EXPECT_EQ(w->control<QLabel>(DlgMain::kConvergence)->text(), convergence) << c.typed;  // still computed
    EXPECT_EQ(results->topLevelItemCount() > 0, c.computed) << c.typed;
    EXPECT_EQ(w->calcSet().outcome.calculated, c.computed) << c.typed;
    for (int r = 0; r < results->topLevelItemCount(); ++r)
      EXPECT_FALSE(results->topLevelItem(r)->text(1).contains(u'∞')) << c.typed;
    // The reports follow the window: no result without a pressure, never an infinity.
    const QString htmlWhole = htmlReportData(w->calcSet());
    const QString odtWhole = odtReportData(w->calcSet());
    const QString html = described(htmlWhole, QStringLiteral("<trace>"));
    const QString odt = described(odtWhole, QStringLiteral("<TraceProgram>"));
    // The traceability part records the pressure that was not used as such.
    EXPECT_EQ(htmlWhole.contains(QStringLiteral("<used>not set</used>")), !c.computed) << c.typed;
    EXPECT_EQ(odtWhole.contains(QStringLiteral("принято не задано")), !c.computed) << c.typed;
    EXPECT_FALSE(html.contains(u'∞') || html.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << c.typed;
    EXPECT_FALSE(odt.contains(u'∞') || odt.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << c.typed;
    EXPECT_EQ(html.contains(QStringLiteral("<conc>")), c.computed) << c.typed << html.toStdString();
    EXPECT_EQ(odt.contains(QStringLiteral("мг/м3")), c.computed) << c.typed;
  }
  // "7.45" for 745: the results a hundred times too high, and the reason in the tooltip.
  an->setText(QStringLiteral("7.45"));
  EXPECT_TRUE(an->toolTip().contains(QStringLiteral("400"))) << an->toolTip().toStdString();
  an->setText(QStringLiteral("abc"));
  EXPECT_TRUE(an->toolTip().contains(QStringLiteral("«abc»"))) << an->toolTip().toStdString();
  // The marked box as the operator sees it (MIRELKA_PICTURES: where to keep the picture).
  const QString folder = qEnvironmentVariableIsSet("MIRELKA_PICTURES") ? qEnvironmentVariable("MIRELKA_PICTURES")
                                                                       : dir.path();
  EXPECT_TRUE(saveWidgetPicture(*w, folder + QStringLiteral("/main-window-pressure-marked.png")));
  // A usable pressure again: results, and no mark.
  an->setText(QStringLiteral("752,0"));
  EXPECT_FALSE(marked(an));
  EXPECT_TRUE(an->toolTip().isEmpty());
  EXPECT_GT(results->topLevelItemCount(), 0);
}

TEST_F(MainWindowTest, AStoredPressureThatIsNoPressureIsNotSetAtOpening) {
  store->setPressureAn(0.0);
  auto w = open();
  addWholeDay(*w);
  EXPECT_EQ(w->calcSet().pressureAn, CCalcSet::kPressureNotSet);
  EXPECT_EQ(w->control<QTreeWidget>(DlgMain::kResultsList)->topLevelItemCount(), 0);
  EXPECT_TRUE(marked(w->control<QLineEdit>(DlgMain::kPressureAn)));
  EXPECT_FALSE(marked(w->control<QLineEdit>(DlgMain::kPressureGrad)));
  EXPECT_FALSE(htmlReportData(w->calcSet()).contains(u'∞'));
}

TEST_F(MainWindowTest, EnterOnAFocusedButtonPressesIt) {
  auto w = open();
  ASSERT_TRUE(test::showActive(*w));
  auto* clear = w->control<QPushButton>(DlgMain::kClearCalibration);
  clear->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(clear->hasFocus());
  QTest::keyClick(clear, Qt::Key_Return);
  EXPECT_EQ(w->control<QTreeWidget>(DlgMain::kCalibrationList)->topLevelItemCount(), 0);
  EXPECT_TRUE(w->isVisible());
  // The keypad's Enter too; the window itself stays open.
  browseTo(*w, day.withoutCartridge);
  auto* add = w->control<QPushButton>(DlgMain::kAddWithout);
  add->setFocus(Qt::TabFocusReason);
  QTest::keyClick(add, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(w->control<QTreeWidget>(DlgMain::kWithoutList)->topLevelItemCount(), 2);
  EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, NoMaximiseButton) {
  auto w = open();
  const Qt::WindowFlags flags = w->windowFlags();
  // The window's own hints only: minimise and close, never maximise.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
}

TEST_F(MainWindowTest, ResizingMakesItOnlyTallerWithTheResultsAndTheButtonsFollowingTheBottom) {
  auto w = open();
  const QSize initial = w->size();
  const auto place = [&w](int id) { return w->control<QWidget>(id)->geometry(); };
  const QRect results = place(DlgMain::kResultsList), list = place(DlgMain::kCalibrationList);
  const int buttons[] = {DlgMain::kComponents, DlgMain::kReport, DlgMain::kOdtReport, DlgMain::kReportSettings,
                         DlgMain::kClose};
  std::map<int, QRect> before;
  for (int id : buttons) before[id] = place(id);
  w->resize(initial + QSize(150, 200));
  QApplication::processEvents();
  EXPECT_EQ(w->size(), initial + QSize(0, 200));  // no wider
  for (int id : buttons) EXPECT_EQ(place(id), before[id].translated(0, 200)) << id;
  EXPECT_EQ(place(DlgMain::kResultsList), results.adjusted(0, 0, 0, 200));
  EXPECT_EQ(place(DlgMain::kCalibrationList), list);
  w->resize(initial + QSize(0, 5000));
  QApplication::processEvents();
  EXPECT_EQ(w->height(), initial.height() + DlgMain::kMaxExtraHeight);
  w->resize(initial - QSize(50, 50));
  QApplication::processEvents();
  EXPECT_EQ(w->size(), initial);
  for (int id : buttons) EXPECT_EQ(place(id), before[id]) << id;
  EXPECT_EQ(place(DlgMain::kResultsList), results);
}

TEST_F(MainWindowTest, ClosingAndOpeningAgainRestoresEverything) {
  {
    auto w = open();
    auto* list = w->control<QTreeWidget>(DlgMain::kCalibrationList);
    list->setCurrentItem(list->topLevelItem(0));
    w->control<QPushButton>(DlgMain::kRemoveCalibration)->click();
    w->control<QComboBox>(DlgMain::kMode)->setCurrentIndex(0);
    w->control<QLineEdit>(DlgMain::kPressureGrad)->setText(QStringLiteral("760"));
    w->control<QPushButton>(DlgMain::kClose)->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(store->normalConditionsMode(), 0);
    EXPECT_EQ(store->calibrationFiles(), (QStringList{day.calibration[1], day.calibration[2]}));
    EXPECT_EQ(store->pressureGrad(), 748.5);  // not before the object ends
  }
  EXPECT_EQ(store->pressureGrad(), 760.0);
  auto again = open();
  EXPECT_EQ(again->control<QComboBox>(DlgMain::kMode)->currentIndex(), 0);
  EXPECT_EQ(again->control<QLineEdit>(DlgMain::kPressureGrad)->text(), QStringLiteral("760.0"));
  EXPECT_EQ(column(*again, DlgMain::kCalibrationList, 2), (QStringList{day.calibration[1], day.calibration[2]}));
}

TEST_F(MainWindowTest, FilesThatVanishedSinceTheLastRunAreDropped) {
  QFile::remove(day.calibration[1]);
  auto w = open();
  EXPECT_EQ(column(*w, DlgMain::kCalibrationList, 2), (QStringList{day.calibration[0], day.calibration[2]}));
  // Named with the system's reason: not refused for its methane, it was not read.
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удалось прочитать хроматограммы, они не добавлены:\r\n") +
                                          day.calibration[1] + QStringLiteral(": ") + systemErrorText(ENOENT));
}

// A chromatogram the system cannot read is not added, whatever it holds; one message
// names each such file with the reason, and the results stand on the files that were read.
TEST_F(MainWindowTest, FilesTheSystemCannotReadAreNotAddedAndNamedWithTheReason) {
  auto w = open();
  const QString folder = dir.file(QStringLiteral("папка.stg"));
  QDir().mkpath(folder);
  const QString missing = dir.file(QStringLiteral("нет.stg"));
  browseTo(*w, {day.withoutCartridge[0], folder, missing});
  w->control<QPushButton>(DlgMain::kAddWithout)->click();
  EXPECT_EQ(column(*w, DlgMain::kWithoutList, 2), QStringList{day.withoutCartridge[0]});
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удалось прочитать хроматограммы, они не добавлены:\r\n") + folder +
                                          QStringLiteral(": ") + systemErrorText(EISDIR) + QStringLiteral("\r\n") +
                                          missing + QStringLiteral(": ") + systemErrorText(ENOENT));
  EXPECT_TRUE(w->control<QTreeWidget>(DlgMain::kWithoutList)->topLevelItem(0)->icon(0).isNull());
}

// A component table that cannot be read is told, and then nothing is computed or reported:
// no component rows would give sums of 0,0000, a clean sample to whoever signs it.
TEST_F(MainWindowTest, AComponentTableThatCannotBeReadStopsTheCalculationAndTheReports) {
  const QString table = day.componentTable;
  ASSERT_TRUE(QFile::rename(table, table + QStringLiteral(".kept")));
  ASSERT_TRUE(QDir().mkdir(table));  // a folder where the table should be: no regular file
  test::ScopedEnv tmp("TMPDIR", dir.path().toUtf8());
  auto w = open();
  ASSERT_FALSE(messages.entries.empty());
  EXPECT_TRUE(messages.entries.front().text.contains(table)) << messages.entries.front().text.toStdString();
  messages.entries.clear();

  addWholeDay(*w);
  EXPECT_EQ(w->control<QTreeWidget>(DlgMain::kResultsList)->topLevelItemCount(), 0);
  EXPECT_TRUE(w->control<QLabel>(DlgMain::kConvergence)->text().isEmpty());
  EXPECT_TRUE(result(*w, QStringLiteral("предельные углеводороды")).isEmpty());

  // Both reports refuse, with the reason, and write nothing.
  const QString odt = dir.file(QStringLiteral("Протокол.odt"));
  w->setSaveDialog([&odt](const QString&) { return odt; });
  w->control<QPushButton>(DlgMain::kReport)->click();
  w->SaveOdtReport(0);
  ASSERT_EQ(messages.entries.size(), 2u);
  for (const auto& entry : messages.entries)
    EXPECT_TRUE(entry.text.contains(kTableUnreadReason)) << entry.text.toStdString();
  EXPECT_FALSE(QFile::exists(odt));
  // Nor is the empty page made for the report left in the temporary folder.
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("mir*")}, QDir::Files).isEmpty());
}

TEST_F(MainWindowTest, OpeningAFileWithTheShellAndItsFailure) {
  RecordingShell shell;
  ScopedShell scope(shell);
  auto w = open();
  auto* list = w->control<QTreeWidget>(DlgMain::kCalibrationList);
  list->setCurrentItem(list->topLevelItem(1));
  w->control<QPushButton>(DlgMain::kOpenCalibration)->click();
  EXPECT_EQ(shell.opened, QStringList{day.calibration[1]});
  EXPECT_TRUE(messages.entries.empty());
  shell.answer = false;
  w->control<QPushButton>(DlgMain::kOpenCalibration)->click();
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удается открыть файл: \r\n") + day.calibration[1]);
  EXPECT_EQ(messages.entries[0].caption, QStringLiteral("Ошибка"));
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Error);
  // An empty list opens nothing.
  w->control<QPushButton>(DlgMain::kOpenWith)->click();
  EXPECT_EQ(shell.opened.size(), 2);
}

TEST_F(MainWindowTest, OpeningWithTheDesktopsOpenerLooksAtItsExitStatus) {
  // The desktop's opener replaced by scripts: xdg-open exits 3 when no program opens the
  // file, 0 when one took it.
  const auto opener = [this](const char* name, const char* status) {
    return dir.writeScript(QString::fromLatin1(name), QByteArray("exit ") + status);
  };
  auto w = open();
  auto* list = w->control<QTreeWidget>(DlgMain::kCalibrationList);
  list->setCurrentItem(list->topLevelItem(1));
  for (const auto& [script, told] : {std::pair{opener("none", "3"), true}, std::pair{opener("ok", "0"), false}}) {
    messages.entries.clear();
    DesktopShell shell(script);
    ScopedShell scope(shell);
    w->control<QPushButton>(DlgMain::kOpenCalibration)->click();
    EXPECT_TRUE(messages.entries.empty());  // the window goes on at once
    ASSERT_TRUE(QTest::qWaitFor([&shell] { return shell.running() == 0; }, 20000));
    QApplication::processEvents();
    if (!told) {
      EXPECT_TRUE(messages.entries.empty());
      continue;
    }
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удается открыть файл: \r\n") + day.calibration[1]);
    EXPECT_EQ(messages.entries[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(messages.entries[0].icon, MessageIcon::Error);
  }
}

TEST_F(MainWindowTest, TheReportsOpeningIsCheckedToo) {
  // Without a program for .html or .odt (xdg-open exits 3) the operator learns where the
  // report is.
  DesktopShell shell(dir.writeScript(QStringLiteral("none"), "exit 3"));
  ScopedShell scope(shell);
  test::ScopedEnv tmp("TMPDIR", dir.path().toUtf8());
  auto w = open();
  addWholeDay(*w);
  const QString odt = dir.file(QStringLiteral("Протокол.odt"));
  w->setSaveDialog([&odt](const QString&) { return odt; });
  w->control<QPushButton>(DlgMain::kReport)->click();
  w->SaveOdtReport(1);
  ASSERT_TRUE(QTest::qWaitFor([&shell] { return shell.running() == 0; }, 20000));
  QApplication::processEvents();
  ASSERT_EQ(messages.entries.size(), 2u);
  const QString prefix = QStringLiteral("Не удается открыть файл: \r\n");
  const QString html = messages.entries[0].text.mid(prefix.size());
  EXPECT_TRUE(messages.entries[0].text.startsWith(prefix));
  EXPECT_TRUE(html.endsWith(QStringLiteral(".html")) && QFile::exists(html)) << html.toStdString();
  EXPECT_EQ(messages.entries[1].text, prefix + odt);
  EXPECT_TRUE(QFile::exists(odt));
  for (const auto& entry : messages.entries) {
    EXPECT_EQ(entry.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(entry.icon, MessageIcon::Error);
  }
}

TEST_F(MainWindowTest, CopyingResultsAndPaths) {
  auto w = open();
  addWholeDay(*w);
  auto* results = w->control<QTreeWidget>(DlgMain::kResultsList);
  results->setFocus();
  QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);  // nothing selected: every line
  const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), results->topLevelItemCount());
  EXPECT_EQ(lines[0], results->topLevelItem(0)->text(0) + u'\t' + results->topLevelItem(0)->text(1));
  results->topLevelItem(2)->setSelected(true);
  QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            results->topLevelItem(2)->text(0) + u'\t' + results->topLevelItem(2)->text(1) + u'\n');
  auto* list = w->control<QTreeWidget>(DlgMain::kWithList);
  list->setCurrentItem(list->topLevelItem(1));
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), day.withCartridge[1] + u'\n');
  // The list's context menu offers the same copy.
  QApplication::clipboard()->clear();
  QString offered;
  QTimer::singleShot(0, [&offered] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || menu->actions().isEmpty()) return;
    offered = menu->actions().constFirst()->text();
    menu->actions().constFirst()->trigger();
    menu->close();
  });
  QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(list->viewport(), &menuEvent);
  EXPECT_EQ(offered, QStringLiteral("Копировать"));
  EXPECT_EQ(QApplication::clipboard()->text(), day.withCartridge[1] + u'\n');
}

// Pictures of the main window on the demo day, for the README: as the demo opens (the last
// session's calibrations restored, the analysis lists empty), then all three groups filled,
// and the window made 200 pixels taller. With MIRELKA_PICTURES set they are kept there.
TEST_F(MainWindowTest, PicturesOnTheDemoDay) {
  auto w = open();
  const QString folder = qEnvironmentVariableIsSet("MIRELKA_PICTURES") ? qEnvironmentVariable("MIRELKA_PICTURES")
                                                                       : dir.path();
  EXPECT_EQ(w->control<QTreeWidget>(DlgMain::kCalibrationList)->topLevelItemCount(), 3);
  EXPECT_EQ(w->control<QTreeWidget>(DlgMain::kWithoutList)->topLevelItemCount(), 0);
  ASSERT_TRUE(saveWidgetPicture(*w, folder + QStringLiteral("/main-window-at-start.png")));
  addWholeDay(*w);
  const QString normal = folder + QStringLiteral("/main-window.png");
  const QString taller = folder + QStringLiteral("/main-window-taller.png");
  ASSERT_TRUE(saveWidgetPicture(*w, normal));
  w->resize(w->size() + QSize(0, 200));
  ASSERT_TRUE(saveWidgetPicture(*w, taller));
  EXPECT_EQ(QImage(taller).height(), QImage(normal).height() + 200);
}

}  // namespace
