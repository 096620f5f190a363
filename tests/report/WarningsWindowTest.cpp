// The calculation's warnings in the main window: the place above the results, the marked
// result lines, the one question before a report, and both reports' first page; and the
// open window following the component table another operator changed.
#include "app/DlgMain.h"
#include "browser/ui/COpenChrmDlg.h"
#include "calc/CalcWarnings.h"
#include "demodata/DemoData.h"
#include "platform/Fingerprint.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "report/ReportData.h"
#include "support/DemoLastRun.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "velmora/Velmora.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace mirelka;

namespace {

class WarningsWindowTest : public test::DemoLastRunTest {
 protected:
  void SetUp() override {
    test::DemoLastRunTest::SetUp();
    QDir().mkpath(dir.file(QStringLiteral("tmp")));
    tmp = std::make_unique<test::ScopedEnv>("TMPDIR", dir.file(QStringLiteral("tmp")).toUtf8());
  }
  QStringList historyOf(const QString& date) const {
    QStringList files;
    for (const QString& f : day.history)
      if (f.contains(u'/' + date + u'/')) files << f;
    return files;
  }
  std::unique_ptr<DlgMain> open() {
    auto w = std::make_unique<DlgMain>();
    w->show();
    w->setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(16, 30)); });
    return w;
  }
  void add(DlgMain& w, int button, const QStringList& files) {
    w.setBrowser([files] { return DlgMain::BrowserResult{COpenChrmDlg::kOpen, files}; });
    w.control<QPushButton>(button)->click();
  }
  // The result lines: name, and whether drawn marked.
  static std::vector<std::pair<QString, bool>> lines(DlgMain& w) {
    std::vector<std::pair<QString, bool>> out;
    auto* list = w.control<QTreeWidget>(DlgMain::kResultsList);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      out.push_back({list->topLevelItem(i)->text(0), !list->topLevelItem(i)->icon(0).isNull()});
    return out;
  }
  static QString sha256Of(const QString& path) { return fingerprintOf(path).sha256; }

  std::unique_ptr<test::ScopedEnv> tmp;
  RecordingShell shell;
  ScopedShell shellScope{shell};
  RecordingMessages messages;
  ScopedMessages messagesScope{messages};
};

// A table of days, each warning of one kind or two: the window's place and marks, the
// question (No: no report), and with Yes both reports' first page and traceability part.
TEST_F(WarningsWindowTest, EachKindIsShownMarkedAskedAboutAndPrintedOnTheFirstPage) {
  struct Case {
    const char* what;
    std::function<void(DlgMain&)> make;
    QStringList kinds;
    QStringList marked;  // the lines drawn marked; empty: every line
  };
  const QString damaged = dir.write(QStringLiteral("повреждённая.stg"), "not a compound file");
  QStringList secondWithout, secondWith;
  for (int i = 0; i < day.secondDay.size(); ++i) (i % 2 == 0 ? secondWithout : secondWith) << day.secondDay[i];
  const Case cases[] = {
      {"a pressure typed a decimal place off",
       [&](DlgMain& w) {
         add(w, DlgMain::kAddWithout, day.withoutCartridge);
         w.control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("74,85"));
       },
       {QStringLiteral("pressure")}, {}},
      {"the calibration of 27.11 with the samples of 14.12",
       [&](DlgMain& w) {
         w.control<QPushButton>(DlgMain::kClearCalibration)->click();
         add(w, DlgMain::kAddCalibration, historyOf(QStringLiteral("2026-11-27")));
         add(w, DlgMain::kAddWithout, day.withoutCartridge);
       },
       {QStringLiteral("convergence"), QStringLiteral("calibration-age")}, {}},
      {"the second day, one sample misnamed",
       [&](DlgMain& w) {
         add(w, DlgMain::kAddWithout, secondWithout);
         add(w, DlgMain::kAddWith, secondWith);
       },
       {QStringLiteral("identification"), QStringLiteral("identification")},
       {QStringLiteral("пропан"), QStringLiteral("пропилен")}},
      {"a damaged sample beside a whole one",
       [&](DlgMain& w) {
         add(w, DlgMain::kAddWithout, QStringList{day.withoutCartridge[0], damaged});
         messages.entries.clear();  // the damaged file's own message
       },
       {QStringLiteral("incomplete")}, {}},
      {"samples three days after a calibration, one day allowed",
       [&](DlgMain& w) {
         w.control<QPushButton>(DlgMain::kClearCalibration)->click();
         add(w, DlgMain::kAddCalibration, historyOf(QStringLiteral("2026-12-11")));
         add(w, DlgMain::kAddWithout, day.withoutCartridge);
       },
       {QStringLiteral("calibration-age")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.opened.clear();
    messages.entries.clear();
    store->setPressureAn(752.0);  // the window of the case before stored its own at its end
    store->setCalibrationFiles(day.calibration);
    auto w = open();
    c.make(*w);
    // The warnings: of the expected kinds, in red above the results, never inside the list.
    QStringList kinds, texts;
    for (const CalcWarning& warning : w->warnings()) {
      kinds << warning.kind;
      texts << warning.text;
    }
    EXPECT_EQ(kinds, c.kinds);
    auto* place = w->findChild<QLabel*>(QStringLiteral("warnings"));
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->isVisible());
    auto* results = w->control<QTreeWidget>(DlgMain::kResultsList);
    EXPECT_LE(place->geometry().bottom(), results->geometry().top());
    for (const QString& text : texts) EXPECT_TRUE(place->text().contains(text.toHtmlEscaped())) << text.toStdString();
    // The lines it concerns drawn marked, their texts as they are.
    const auto shown = lines(*w);
    ASSERT_FALSE(shown.empty());
    for (const auto& [name, marked] : shown) {
      const bool expected = c.marked.isEmpty() || c.marked.contains(name);
      EXPECT_EQ(marked, expected) << name.toStdString();
      EXPECT_FALSE(name.contains(QStringLiteral("⚠")));
    }
    // One question naming every warning, No the default: No makes no report.
    messages.answer = MessageAnswer::No;
    w->control<QPushButton>(DlgMain::kReport)->click();
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, warningsQuestion(w->warnings()));
    EXPECT_EQ(messages.entries[0].buttons, MessageButtons::YesNoDefaultNo);
    EXPECT_TRUE(shell.opened.isEmpty());
    // Yes: the page prints them on top, above the results, and records them.
    messages.answer = MessageAnswer::Yes;
    w->control<QPushButton>(DlgMain::kReport)->click();
    ASSERT_EQ(shell.opened.size(), 1);
    const QString page = QString::fromUtf8(test::readAll(shell.opened[0]));
    const qsizetype block = page.indexOf(QStringLiteral("Предупреждения:"));
    ASSERT_GT(block, 0);
    const qsizetype resultsHeading = page.indexOf(QStringLiteral("<h2>Результаты</h2>"));
    for (const QString& text : texts) {
      const qsizetype at = page.indexOf(text.toHtmlEscaped(), block);
      EXPECT_GT(at, block) << text.toStdString();
      EXPECT_LT(at, resultsHeading) << text.toStdString();
    }
    const QString data = QString::fromUtf8(embeddedReportData(test::readAll(shell.opened[0])));
    for (const QString& kind : c.kinds)
      EXPECT_TRUE(data.contains(QStringLiteral("<warning><kind>%1</kind>").arg(kind))) << data.toStdString();
    EXPECT_TRUE(data.contains(QStringLiteral("<calibrationAgeDays>1</calibrationAgeDays>")));
    // The ODT: the block above the results, the warnings in the traceability section.
    const QString odt = dir.file(QStringLiteral("protocol.odt"));
    QFile::remove(odt);
    w->setSaveDialog([&](const QString&) { return odt; });
    store->setOpenOdtAfterSave(0);
    w->control<QPushButton>(DlgMain::kOdtReport)->click();
    std::vector<velmora::Part> parts;
    ASSERT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
    QString content;
    for (const auto& [name, bytes] : parts)
      if (name == QStringLiteral("content.xml")) content = QString::fromUtf8(bytes);
    const qsizetype odtBlock = content.indexOf(QStringLiteral(">Предупреждения:<"));
    ASSERT_GT(odtBlock, 0);
    const qsizetype odtResults = content.indexOf(QStringLiteral("3. Результаты"));
    for (const QString& text : texts) {
      const qsizetype at = content.indexOf(text.toHtmlEscaped(), odtBlock);
      EXPECT_GT(at, odtBlock) << text.toStdString();
      EXPECT_LT(at, odtResults) << text.toStdString();
      EXPECT_GT(content.indexOf(text.toHtmlEscaped(), odtResults), odtResults) << text.toStdString();  // the part
    }
    EXPECT_EQ(messages.entries.size(), 3u);  // asked before each report
  }
}

// A calibration that warns already when the window opens (the last run's, restored): the
// place stands above the results, as wide as they are, and the list keeps its height.
TEST_F(WarningsWindowTest, AWarningAtOpeningStandsAboveTheResultsAsWideAsThey) {
  store->setCalibrationFiles(historyOf(QStringLiteral("2026-11-27")));
  auto reference = open();
  const QRect usual = reference->control<QTreeWidget>(DlgMain::kResultsList)->geometry();
  reference.reset();
  store->setCalibrationFiles(historyOf(QStringLiteral("2026-11-27")));
  auto w = std::make_unique<DlgMain>();
  w->show();
  ASSERT_EQ(w->warnings().size(), 1u);  // no samples yet: the convergence alone
  auto* place = w->findChild<QLabel*>(QStringLiteral("warnings"));
  auto* results = w->control<QTreeWidget>(DlgMain::kResultsList);
  EXPECT_TRUE(place->isVisible());
  EXPECT_EQ(place->geometry().left(), results->geometry().left());
  EXPECT_EQ(place->geometry().width(), results->geometry().width());
  EXPECT_LT(place->geometry().bottom(), results->geometry().top());
  EXPECT_GT(place->geometry().top(), w->control<QWidget>(DlgMain::kConvergence)->geometry().bottom() - 2);
  EXPECT_GE(results->geometry().height(), usual.height());
  EXPECT_TRUE(place->text().contains(QStringLiteral("НЕТ сходимости калибровки (28,55 % &gt; 15 %)"))) << place->text().toStdString();
}

// A day without warnings: no place, no mark, no question, no block.
TEST_F(WarningsWindowTest, ADayWithoutWarningsShowsNoneAndAsksNothing) {
  auto w = open();
  add(*w, DlgMain::kAddWithout, day.withoutCartridge);
  add(*w, DlgMain::kAddWith, day.withCartridge);
  EXPECT_TRUE(w->warnings().empty());
  EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("warnings"))->isVisible());
  for (const auto& [name, marked] : lines(*w)) EXPECT_FALSE(marked) << name.toStdString();
  w->control<QPushButton>(DlgMain::kReport)->click();
  EXPECT_TRUE(messages.entries.empty());
  ASSERT_EQ(shell.opened.size(), 1);
  EXPECT_FALSE(test::readAll(shell.opened[0]).contains("<section class=\"warnings\">"));
  // The ODT holds no warnings table at all (an empty one would be no valid document).
  const QString odt = dir.file(QStringLiteral("protocol.odt"));
  w->setSaveDialog([&](const QString&) { return odt; });
  store->setOpenOdtAfterSave(0);
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
  for (const auto& [name, bytes] : parts)
    if (name == QStringLiteral("content.xml")) {
      EXPECT_FALSE(bytes.contains("table:name=\"Warnings\""));
      EXPECT_TRUE(bytes.contains("table:name=\"Table4\""));
    }
  EXPECT_TRUE(messages.entries.empty());
}

// Another operator (a second process) sets a K while this window is open.
QString otherOperatorSets(const QString& table, const QString& name, const QString& k) {
  QProcess p;
  p.start(QStringLiteral(MIRELKA_CLI_PROGRAM),
          {QStringLiteral("components"), QStringLiteral("set"), name, k, QStringLiteral("--components"), table});
  if (!p.waitForFinished(60'000) || p.exitCode() != 0) return QString::fromUtf8(p.readAllStandardError()) + u'?';
  return {};
}

TEST_F(WarningsWindowTest, AnOpenWindowFollowsTheTableAnotherOperatorChanged) {
  auto w = open();
  add(*w, DlgMain::kAddWithout, day.withoutCartridge);
  CCalcSet& set = w->calcSet();
  const auto propane = [&set]() -> CResultRow& {
    for (CResultRow& row : set.results.rows)
      if (row.name == QStringLiteral("пропан")) return row;
    return set.results.rows.front();
  };
  ASSERT_EQ(propane().coef, 2.75);
  propane().label = QStringLiteral("C3H8");
  propane().percent = 7;
  const double before = propane().conc;
  EXPECT_TRUE(w->tableMessage().isEmpty());

  ASSERT_EQ(otherOperatorSets(day.componentTable, QStringLiteral("пропан"), QStringLiteral("2,80")), QString());
  // The next recalculation (a keystroke in a pressure box) takes the new K.
  auto* pressure = w->control<QLineEdit>(DlgMain::kPressureAn);
  pressure->setText(pressure->text());
  w->Recalculate();
  EXPECT_EQ(propane().coef, 2.80);
  EXPECT_NEAR(propane().conc, before * 2.80 / 2.75, 1e-9);
  EXPECT_EQ(propane().label, QStringLiteral("C3H8"));  // the operator's settings stay
  EXPECT_EQ(propane().percent, 7);
  EXPECT_TRUE(w->tableMessage().startsWith(QStringLiteral("Таблица компонентов изменена: пропан K 2,75 → 2,80 (")))
      << w->tableMessage().toStdString();
  EXPECT_TRUE(w->tableMessage().contains(QRegularExpression(QStringLiteral("\\(\\S+, \\d\\d:\\d\\d\\)$"))))
      << w->tableMessage().toStdString();
  auto* place = w->findChild<QLabel*>(QStringLiteral("warnings"));
  EXPECT_TRUE(place->isVisible());
  EXPECT_TRUE(place->text().contains(QStringLiteral("Таблица компонентов изменена")));
  EXPECT_TRUE(w->warnings().empty());  // a message of the window, not a warning of the report
  EXPECT_EQ(set.results.source.sha256, sha256Of(day.componentTable));

  // Changed again, then a report straight away: made from the file's version, never older.
  ASSERT_EQ(otherOperatorSets(day.componentTable, QStringLiteral("пропан"), QStringLiteral("2,85")), QString());
  w->control<QPushButton>(DlgMain::kReport)->click();
  ASSERT_EQ(shell.opened.size(), 1);
  const QByteArray data = embeddedReportData(test::readAll(shell.opened[0]));
  EXPECT_TRUE(data.contains("<sha256>" + sha256Of(day.componentTable).toUtf8() + "</sha256><size>")) << data.toStdString();
  EXPECT_TRUE(data.contains("<name>пропан</name><K>2.85</K>")) << data.toStdString();
  EXPECT_FALSE(data.contains("Таблица компонентов изменена"));
  EXPECT_TRUE(w->tableMessage().contains(QStringLiteral("2,80 → 2,85"))) << w->tableMessage().toStdString();
  EXPECT_TRUE(messages.entries.empty());

  // The file gone (a share away): not taken for a change; the rows and results stay, and
  // the place says the table could not be checked.
  const std::vector<ResultLine> shown = set.outcome.lines;
  ASSERT_TRUE(QFile::rename(day.componentTable, day.componentTable + QStringLiteral(".away")));
  w->Recalculate();
  EXPECT_TRUE(w->tableMessage().startsWith(QStringLiteral("Не удалось проверить таблицу компонентов: ")))
      << w->tableMessage().toStdString();
  EXPECT_EQ(set.outcome.lines, shown);
  EXPECT_EQ(propane().coef, 2.85);
  EXPECT_TRUE(messages.entries.empty());
}

}  // namespace
