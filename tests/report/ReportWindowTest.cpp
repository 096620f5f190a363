// The report commands of the main window and the report settings dialog.
#include "app/DlgMain.h"
#include "browser/ui/COpenChrmDlg.h"
#include "demodata/DemoData.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "report/ReportData.h"
#include "report/Verify.h"
#include "report/ui/CDlgReportSettings.h"
#include "support/DemoLastRun.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "velmora/Velmora.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <sys/resource.h>

using namespace mirelka;

namespace {

class ReportWindowTest : public test::DemoLastRunTest {
 protected:
  void SetUp() override {
    test::DemoLastRunTest::SetUp();
    QDir().mkpath(dir.file(QStringLiteral("tmp")));
    tmp = std::make_unique<test::ScopedEnv>("TMPDIR", dir.file(QStringLiteral("tmp")).toUtf8());
  }

  std::unique_ptr<DlgMain> openWithTheDay() {
    auto w = std::make_unique<DlgMain>();
    w->show();
    w->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(16, 30)); });
    w->setBrowser([this] { return DlgMain::BrowserResult{COpenChrmDlg::kOpen, day.withoutCartridge}; });
    w->control<QPushButton>(DlgMain::kAddWithout)->click();
    return w;
  }

  std::unique_ptr<test::ScopedEnv> tmp;
  RecordingShell shell;
  ScopedShell shellScope{shell};
  RecordingMessages messages;
  ScopedMessages messagesScope{messages};
};

TEST_F(ReportWindowTest, TheReportButtonOpensANewPageEveryTime) {
  auto w = openWithTheDay();
  // The pressure as typed goes into the report, without a recalculation of its own.
  w->control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("752,0"));
  w->control<QPushButton>(DlgMain::kReport)->click();
  w->control<QPushButton>(DlgMain::kReport)->click();
  ASSERT_EQ(shell.opened.size(), 2);
  EXPECT_NE(shell.opened[0], shell.opened[1]);
  for (const QString& page : shell.opened) {
    EXPECT_TRUE(page.startsWith(dir.file(QStringLiteral("tmp/mir"))));
    EXPECT_TRUE(page.endsWith(QStringLiteral(".tmp.html")));
    EXPECT_TRUE(QFile::exists(page.chopped(5)));  // the empty unique file stays beside it
    const QByteArray html = test::readAll(page);
    EXPECT_TRUE(html.contains("Дата отчёта: 14.12.2026"));
    EXPECT_TRUE(html.contains("Проба 2, без патрона"));
    EXPECT_TRUE(html.contains("<td>752,0</td>"));
    EXPECT_TRUE(html.contains("этан"));
  }
  EXPECT_TRUE(messages.entries.empty());
}

// The parts of a written ODT report: its text (content.xml) and its report data.
std::pair<QString, QString> odtTextAndData(const QString& path) {
  std::vector<velmora::Part> parts;
  EXPECT_EQ(velmora::readPackage(path, parts), velmora::kOk) << path.toStdString();
  QString content, data;
  for (const auto& [name, bytes] : parts) {
    if (name == QStringLiteral("content.xml")) content = QString::fromUtf8(bytes);
    if (name == QStringLiteral("mirelka/report-data.xml")) data = QString::fromUtf8(bytes);
  }
  return {content, data};
}

// A pressure outside 400–900 mm Hg ("74,85" for 748,5) is asked about before either report,
// No the default: No makes no report, Yes makes it with the pressure marked.
TEST_F(ReportWindowTest, AnUnusualPressureIsAskedAboutBeforeEitherReportAndMarkedInIt) {
  auto w = openWithTheDay();
  w->control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("74,85"));
  const QString question = QStringLiteral(
      "Результаты расчёта под предупреждениями:\r\n• давление при анализе 74,85 мм рт. ст. вне обычных пределов "
      "400–900 мм рт. ст.\r\n\r\nСоставить отчёт?");
  int saveDialogs = 0;
  const QString chosen = dir.file(QStringLiteral("protocol.odt"));
  w->setSaveDialog([&](const QString&) {
    ++saveDialogs;
    return chosen;
  });
  store->setOpenOdtAfterSave(0);

  // No: nothing is written, nothing opened, no save dialog.
  messages.answer = MessageAnswer::No;
  w->control<QPushButton>(DlgMain::kReport)->click();
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  ASSERT_EQ(messages.entries.size(), 2u);
  for (const auto& e : messages.entries) {
    EXPECT_EQ(e.text, question);
    EXPECT_EQ(e.caption, programName());
    EXPECT_EQ(e.buttons, MessageButtons::YesNoDefaultNo);
  }
  EXPECT_TRUE(shell.opened.isEmpty());
  EXPECT_EQ(saveDialogs, 0);
  EXPECT_FALSE(QFile::exists(chosen));
  EXPECT_TRUE(QDir(dir.file(QStringLiteral("tmp"))).entryList({QStringLiteral("*.html")}, QDir::Files).isEmpty());

  // Yes: the reports, the pressure as typed and the mark beside it in a span of its own.
  messages.entries.clear();
  messages.answer = MessageAnswer::Yes;
  w->control<QPushButton>(DlgMain::kReport)->click();
  ASSERT_EQ(shell.opened.size(), 1);
  const QByteArray page = test::readAll(shell.opened[0]);
  EXPECT_TRUE(page.contains("<td>74,85<span class=\"unusual-pressure\"> (вне 400–900 мм рт. ст.)</span>"))
      << page.toStdString();
  // The usual pressure at calibration has no mark.
  const QString grad = w->calcSet().pressureGradText;
  EXPECT_TRUE(page.contains("<td>" + grad.toUtf8() + "</td>")) << grad.toStdString();
  EXPECT_EQ(page.count("unusual-pressure\">"), 2);  // the conditions and the traceability section
  // The described element keeps the text as typed; the mark is in the traceability part.
  const QByteArray data = embeddedReportData(page);
  EXPECT_TRUE(data.contains("<PressAn>74,85</PressAn>"));
  EXPECT_TRUE(data.contains("<pressureAn><typed>74,85</typed><used>74.85</used><outsideUsual><low>400</low>"
                            "<high>900</high></outsideUsual></pressureAn>"))
      << data.toStdString();
  EXPECT_TRUE(data.contains("<pressureGrad><typed>" + grad.toUtf8() + "</typed><used>748.5</used></pressureGrad>"))
      << data.toStdString();

  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_EQ(saveDialogs, 1);
  const auto [content, odtData] = odtTextAndData(chosen);
  EXPECT_TRUE(content.contains(QStringLiteral("74,85<text:span text:style-name=\"PressureMark\"> (вне 400–900 мм рт. ст.)"
                                              "</text:span>")))
      << content.toStdString();
  EXPECT_TRUE(content.contains(grad + QStringLiteral("<text:span text:style-name=\"PressureMark\"/>")) ||
              content.contains(grad + QStringLiteral("<text:span text:style-name=\"PressureMark\"></text:span>")))
      << content.toStdString();
  EXPECT_TRUE(content.contains(QStringLiteral("(при анализе: вне 400–900 мм рт. ст.)")));
  EXPECT_TRUE(odtData.contains(QStringLiteral("<PressAn>74,85</PressAn>")));
  EXPECT_TRUE(odtData.contains(QStringLiteral("<outsideUsual>")));
  ASSERT_EQ(messages.entries.size(), 2u);  // asked again before each report
  EXPECT_EQ(messages.entries[1].text, question);
}

// Both pressures out: one question naming both; usual pressures: no question at all.
TEST_F(ReportWindowTest, BothUnusualPressuresAreNamedInOneQuestionAndUsualOnesAreNotAsked) {
  auto w = openWithTheDay();
  messages.answer = MessageAnswer::No;
  w->control<QLineEdit>(DlgMain::kPressureGrad)->setText(QStringLiteral(" 7485 "));
  w->control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("75.2"));
  w->control<QPushButton>(DlgMain::kReport)->click();
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text,
            QStringLiteral("Результаты расчёта под предупреждениями:\r\n"
                           "• давление при градуировке 7485 мм рт. ст. вне обычных пределов 400–900 мм рт. ст.\r\n"
                           "• давление при анализе 75.2 мм рт. ст. вне обычных пределов 400–900 мм рт. ст.\r\n\r\n"
                           "Составить отчёт?"));
  EXPECT_TRUE(shell.opened.isEmpty());

  // The bounds themselves are usual; a pressure not set is no pressure to ask about.
  messages.entries.clear();
  w->control<QLineEdit>(DlgMain::kPressureGrad)->setText(QStringLiteral("400"));
  w->control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("900,0"));
  w->control<QPushButton>(DlgMain::kReport)->click();
  w->control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("abc"));
  w->control<QPushButton>(DlgMain::kReport)->click();
  EXPECT_TRUE(messages.entries.empty());
  ASSERT_EQ(shell.opened.size(), 2);
  EXPECT_FALSE(test::readAll(shell.opened[0]).contains("unusual-pressure\">"));
}

TEST_F(ReportWindowTest, ListsFollowTheStoredSettings) {
  store->setReportListGrad(0);
  store->setReportListAn(-1);
  auto w = openWithTheDay();
  w->control<QPushButton>(DlgMain::kReport)->click();
  ASSERT_EQ(shell.opened.size(), 1);
  // The lists of the report (the traceability section after the signatures names every
  // chromatogram whatever the settings).
  const QByteArray page = test::readAll(shell.opened[0]);
  const QByteArray html = page.left(page.indexOf("Сведения для прослеживаемости"));
  ASSERT_FALSE(html.isEmpty());
  EXPECT_FALSE(html.contains("cal_01.stg"));
  EXPECT_FALSE(html.contains("sample1_without.stg"));
  EXPECT_TRUE(page.mid(html.size()).contains("cal_01.stg"));
  EXPECT_TRUE(messages.entries.empty());
}

// A report that cannot be made is told, with its reason, and nothing is opened.
TEST_F(ReportWindowTest, AnHtmlReportThatCannotBeMadeIsTold) {
  auto w = openWithTheDay();
  {
    // A temporary folder that cannot take a file.
    test::ScopedEnv nowhere("TMPDIR", dir.file(QStringLiteral("no/such/folder")).toUtf8());
    w->control<QPushButton>(DlgMain::kReport)->click();
  }
  EXPECT_TRUE(shell.opened.isEmpty());
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.startsWith(QStringLiteral("Произошла ошибка при создании отчета.\r\n")));
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("no/such/folder"))) << messages.entries[0].text.toStdString();
  EXPECT_EQ(messages.entries[0].caption, programName());
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);

  // A page that cannot be written: the temporary folder fills up at once (a file-size
  // limit of 0 bytes stands for a full disk).
  messages.entries.clear();
  struct rlimit before {};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = before;
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_FSIZE, &none);
  w->control<QPushButton>(DlgMain::kReport)->click();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(shell.opened.isEmpty());
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.startsWith(QStringLiteral("Произошла ошибка при создании отчета.\r\n")));
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("файл превысил допустимый размер")))
      << messages.entries[0].text.toStdString();
}

TEST_F(ReportWindowTest, TheSettingsDialogShowsStoresOrForgetsTheThreeBoxes) {
  const auto boxes = [](const QDialog& d) {
    return std::vector<bool>{findControl<QCheckBox>(&d, CDlgReportSettings::kListGrad)->isChecked(),
                             findControl<QCheckBox>(&d, CDlgReportSettings::kListAn)->isChecked(),
                             findControl<QCheckBox>(&d, CDlgReportSettings::kOpenOdt)->isChecked()};
  };
  {
    // A fresh installation: every box checked. Clearing one and confirming stores 0 and 1s.
    CDlgReportSettings dialog;
    ScopedModalHandler handler([&](QDialog& d) {
      EXPECT_EQ(boxes(d), (std::vector<bool>{true, true, true}));
      findControl<QCheckBox>(&d, CDlgReportSettings::kListGrad)->setChecked(false);
      findControl<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
  }
  EXPECT_EQ(store->reportListGrad(), 0);
  EXPECT_EQ(store->reportListAn(), 1);
  EXPECT_EQ(store->openOdtAfterSave(), 1);
  {
    // Values written by hand below 0: off for the lists, on for opening the ODT report.
    store->setReportListAn(-2);
    store->setOpenOdtAfterSave(-2);
    CDlgReportSettings dialog;
    ScopedModalHandler handler([&](QDialog& d) {
      EXPECT_EQ(boxes(d), (std::vector<bool>{false, false, true}));
      for (int id : {CDlgReportSettings::kListGrad, CDlgReportSettings::kListAn, CDlgReportSettings::kOpenOdt})
        findControl<QCheckBox>(&d, id)->click();
      findControl<QPushButton>(&d, 2)->click();  // Cancel
    });
    dialog.DoModal();
  }
  EXPECT_EQ(store->reportListGrad(), 0);
  EXPECT_EQ(store->reportListAn(), -2);
  EXPECT_EQ(store->openOdtAfterSave(), -2);
  // Settings reads afresh at every call.
  CDlgReportSettings reader;
  EXPECT_EQ(reader.Settings().listAn, -2);
  store->setReportListAn(1);
  EXPECT_EQ(reader.Settings().listAn, 1);
}

TEST_F(ReportWindowTest, TheMainWindowRunsTheSettingsDialog) {
  auto w = openWithTheDay();
  bool shown = false;
  ScopedModalHandler handler([&](QDialog& d) {
    shown = dynamic_cast<CDlgReportSettings*>(&d) != nullptr;
    findControl<QCheckBox>(&d, CDlgReportSettings::kOpenOdt)->setChecked(false);
    findControl<QPushButton>(&d, 1)->click();
  });
  w->control<QPushButton>(DlgMain::kReportSettings)->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(store->openOdtAfterSave(), 0);
}

TEST_F(ReportWindowTest, TheOdtReportIsSavedWhereTheOperatorSaysAndOpenedAsSet) {
  auto w = openWithTheDay();
  QString offered;
  const QString chosen = dir.file(QStringLiteral("protocol.odt"));
  w->setSaveDialog([&](const QString& defaultName) {
    offered = defaultName;
    return chosen;
  });
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_EQ(offered, QStringLiteral("Report02_14122026_163000"));
  EXPECT_TRUE(test::readAll(chosen).startsWith("PK"));
  EXPECT_EQ(shell.opened, QStringList{chosen});  // "EnOpenOdt" absent: 1
  store->setOpenOdtAfterSave(0);
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_EQ(shell.opened.size(), 1);
  store->setOpenOdtAfterSave(-7);  // any value but 0 opens
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_EQ(shell.opened.size(), 2);
  EXPECT_TRUE(messages.entries.empty());
}

// The window's reports are proved as the command line's are: each is the document made again
// from what it records. The window's groups are the operator's settings: shown, not checked.
TEST_F(ReportWindowTest, TheWindowsReportsVerifyWithTheirGroupsNotChecked) {
  auto w = openWithTheDay();
  w->control<QLineEdit>(DlgMain::kPressureAn)->setText(QStringLiteral("752"));
  const QString chosen = dir.file(QStringLiteral("protocol.odt"));
  w->setSaveDialog([&](const QString&) { return chosen; });
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  w->control<QPushButton>(DlgMain::kReport)->click();
  ASSERT_EQ(shell.opened.size(), 2);
  for (const QString& report : {chosen, shell.opened[1]}) {
    SCOPED_TRACE(report.toStdString());
    const Verification v = verifyReport(report);
    ASSERT_TRUE(v.isReport) << v.problem.toStdString();
    EXPECT_EQ(v.document, QStringLiteral("identical")) << v.documentPlace.toStdString();
    EXPECT_TRUE(v.verified);
    ASSERT_GE(v.notChecked.size(), 2u);
    EXPECT_TRUE(v.notChecked[1].startsWith(QStringLiteral("группа строк таблицы компонентов")));
  }
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(ReportWindowTest, ACancelledSaveIsSilentAndAFailedOneIsTold) {
  auto w = openWithTheDay();
  w->setSaveDialog([](const QString&) { return QString(); });
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_TRUE(shell.opened.isEmpty());
  w->setSaveDialog([this](const QString&) { return dir.file(QStringLiteral("no/such/folder/r.odt")); });
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.startsWith(QStringLiteral("Произошла ошибка при сохранении отчета.\r\n")))
      << messages.entries[0].text.toStdString();
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("r.odt"))) << messages.entries[0].text.toStdString();
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  EXPECT_EQ(messages.entries[0].caption, programName());
  EXPECT_TRUE(shell.opened.isEmpty());

  // A read-only report is kept, and the operator is told so.
  messages.entries.clear();
  const QString kept = dir.write(QStringLiteral("signed.odt"), "the signed report");
  QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  w->setSaveDialog([&](const QString&) { return kept; });
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_EQ(test::readAll(kept), "the signed report");
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("только для чтения"))) << messages.entries[0].text.toStdString();
  EXPECT_TRUE(shell.opened.isEmpty());
}

// The save dialog itself: .odt files, the default name, the extension added, and a question
// before an existing file is replaced.
TEST_F(ReportWindowTest, TheSaveDialogOffersTheDefaultNameAndAsksBeforeReplacing) {
  auto w = openWithTheDay();
  const QString folder = dir.file(QStringLiteral("reports"));
  QDir().mkpath(folder);
  bool seen = false;
  ScopedModalHandler handler([&](QDialog& d) {
    auto* dialog = qobject_cast<QFileDialog*>(&d);
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("odt"));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("odt (*.odt)")});
    EXPECT_TRUE(dialog->selectedFiles().value(0).contains(QStringLiteral("/Report02_14122026_163000")))
        << dialog->selectedFiles().value(0).toStdString();
    dialog->setDirectory(folder);
    dialog->selectFile(QStringLiteral("protocol"));
    static_cast<QDialog*>(dialog)->accept();  // as the "Save" button does
  });
  w->control<QPushButton>(DlgMain::kOdtReport)->click();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/protocol.odt")));
}

}  // namespace
