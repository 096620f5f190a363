// mirelka-cli calc with reports: the report data document and the HTML page of the demo day.
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <pugixml.hpp>

#include <gtest/gtest.h>


#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirelka;

namespace {

class ReportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error)) << error.toStdString();
    publicDir = std::make_unique<test::ScopedEnv>("PUBLIC", dir.path().toUtf8());
  }
  // calc on the demo day's calibration and analysis files, then `extra`.
  QStringList calcArgs(const QStringList& extra) const {
    QStringList args{QStringLiteral("calc")};
    for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << f;
    for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << f;
    return args << extra;
  }
  int calc(const QStringList& extra) {
    io = {};
    return cli::run(calcArgs(extra), io);
  }
  // The text LibreOffice reads from an ODT document (empty when it read none).
  QString officeText(const QString& odt) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    EXPECT_FALSE(soffice.isEmpty()) << "LibreOffice (soffice) is installed by ./run.sh test";
    if (soffice.isEmpty()) return {};
    QProcess convert;
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.file(QStringLiteral("profile")),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                            QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), dir.path(), odt});
    EXPECT_TRUE(convert.waitForFinished(300000)) << "LibreOffice did not finish";
    const QString text = QString::fromUtf8(test::readAll(dir.file(QFileInfo(odt).completeBaseName() + QStringLiteral(".txt"))));
    EXPECT_FALSE(text.isEmpty()) << convert.readAllStandardError().toStdString();
    return text;
  }

  test::TempDir dir;
  demo::DemoDay day;
  std::unique_ptr<test::ScopedEnv> publicDir;
  cli::Io io;
};

TEST_F(ReportCliTest, TheReportDataOfTheDayWithTheTextsAsGiven) {
  const QString xml = dir.file(QStringLiteral("report.xml"));
  ASSERT_EQ(calc({QStringLiteral("--pressure-grad"), QStringLiteral("748,5"), QStringLiteral("--pressure-an"),
                  QStringLiteral("752.0"), QStringLiteral("--report-xml"), xml, QStringLiteral("--now"),
                  QStringLiteral("2026-12-14T16:30:00"), QStringLiteral("--list-grad"), QStringLiteral("0")}),
            0)
      << io.err;
  const QByteArray doc = test::readAll(xml);
  EXPECT_TRUE(doc.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document><reportdate>14.12.2026</reportdate>"
                             "<files1><onefile><filename>"));
  EXPECT_FALSE(doc.contains("<filesGrad>"));
  EXPECT_FALSE(doc.contains("<files2>"));
  EXPECT_TRUE(doc.contains("<PressGrad>748,5</PressGrad><PressAn>752.0</PressAn><s1>Воздух рабочей зоны</s1>"));
  // No cartridge: every component above 0, as the window lists it.
  EXPECT_TRUE(doc.contains("<row><comp>этан</comp><conc>"));
  EXPECT_FALSE(doc.contains("предельные"));
}

TEST_F(ReportCliTest, ThePageIsWrittenAndAPressureNotGivenIsADash) {
  const QString html = dir.file(QStringLiteral("report.html"));
  const QString xml = dir.file(QStringLiteral("report.xml"));
  ASSERT_EQ(calc({QStringLiteral("--html"), html, QStringLiteral("--report-xml"), xml}), 0) << io.err;
  const QByteArray page = test::readAll(html);
  EXPECT_TRUE(page.contains("ПНД Ф 13.1:2:3.25-99"));
  EXPECT_TRUE(page.contains("Проба 1, без патрона"));
  EXPECT_TRUE(page.contains("Результатов нет"));  // no pressures: only the convergence is computed
  EXPECT_TRUE(test::readAll(xml).contains("<PressGrad> - </PressGrad><PressAn> - </PressAn>"));
}

// The report options written --name=value give the same document as --name value; a
// value starting with '-' is a value, not an option.
TEST_F(ReportCliTest, ReportOptionsAfterEqualsAreTheSameAsAfterASpace) {
  const QString spacedXml = dir.file(QStringLiteral("spaced.xml"));
  const QString joinedXml = dir.file(QStringLiteral("joined.xml"));
  ASSERT_EQ(calc({QStringLiteral("--report-xml"), spacedXml, QStringLiteral("--now"), QStringLiteral("2026-12-15T08:00:00"),
                  QStringLiteral("--list-an"), QStringLiteral("-1"), QStringLiteral("--pressure-grad"), QStringLiteral("748,5")}),
            0)
      << io.err;
  ASSERT_EQ(calc({QStringLiteral("--report-xml=") + joinedXml, QStringLiteral("--now=2026-12-15T08:00:00"),
                  QStringLiteral("--list-an=-1"), QStringLiteral("-pressure-grad=748,5")}),
            0)
      << io.err;
  const QByteArray spaced = test::readAll(spacedXml);
  EXPECT_TRUE(spaced.contains("<reportdate>15.12.2026</reportdate>"));
  EXPECT_TRUE(spaced.contains("<filesGrad>"));
  EXPECT_FALSE(spaced.contains("<files1>"));  // --list-an -1: the analyses are not listed
  EXPECT_TRUE(spaced.contains("<PressGrad>748,5</PressGrad>"));
  EXPECT_EQ(test::readAll(joinedXml), spaced);
}

TEST_F(ReportCliTest, UsageErrorsAndUnwritableReports) {
  for (const QStringList& bad : {QStringList{QStringLiteral("--now"), QStringLiteral("14.12.2026")},
                                 QStringList{QStringLiteral("--list-an"), QStringLiteral("yes")},
                                 QStringList{QStringLiteral("--html"), QStringLiteral("a"), QStringLiteral("--html"),
                                             QStringLiteral("b")}}) {
    EXPECT_EQ(calc(bad), 2) << bad.join(u' ').toStdString();
  }
  EXPECT_EQ(calc({QStringLiteral("--html"), dir.file(QStringLiteral("no/folder/r.html"))}), 1);
  EXPECT_NE(io.err.find("HTML report could not be written"), std::string::npos);
  EXPECT_EQ(calc({QStringLiteral("--report-xml"), dir.file(QStringLiteral("no/folder/r.xml"))}), 1);
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("no/folder/r.xml"))));
}

}  // namespace

namespace {

// The demo day's ODT report is a document LibreOffice reads, and its text holds every value
// of the data tree.
TEST_F(ReportCliTest, LibreOfficeReadsEveryValueOfTheOdtReport) {
  const QString odt = dir.file(QStringLiteral("Report02_14122026_163000.odt"));
  const QString tree = dir.file(QStringLiteral("tree.xml"));
  ASSERT_EQ(calc({QStringLiteral("--pressure-grad"), QStringLiteral("748,5"), QStringLiteral("--pressure-an"),
                  QStringLiteral("752"), QStringLiteral("--mode"), QStringLiteral("1"), QStringLiteral("--odt"), odt,
                  QStringLiteral("--odt-xml"), tree, QStringLiteral("--now"), QStringLiteral("2026-12-14T16:30:00")}),
            0)
      << io.err;
  const QString text = officeText(odt);
  ASSERT_FALSE(text.isEmpty());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(QFile::encodeName(tree).constData()));
  int values = 0;
  for (pugi::xpath_node n : doc.select_nodes("//*[not(*)]")) {
    const QString value = QString::fromUtf8(n.node().text().get());
    EXPECT_TRUE(text.contains(value)) << n.node().name() << ": " << value.toStdString();
    ++values;
  }
  EXPECT_GT(values, 10);
  EXPECT_TRUE(text.contains(QStringLiteral("14.12.2026, 16:30:00")));
  // The traceability section after the signatures, the hashes in full.
  const qsizetype trace = text.indexOf(QStringLiteral("Сведения для прослеживаемости"));
  ASSERT_GT(trace, text.indexOf(QStringLiteral("Проверил")));
  const QString hash = QString::fromUtf8(doc.select_node("//TraceFiles/row/tfHash").node().text().get());
  ASSERT_EQ(hash.size(), 64);
  EXPECT_GT(text.indexOf(hash), trace);
}

}  // namespace

namespace {

// A control character XML 1.0 forbids, here in a chromatogram's path, is left out of the
// ODT report: LibreOffice opens it and shows the path without it.
TEST_F(ReportCliTest, LibreOfficeOpensAReportWhosePathHeldAControlCharacter) {
  const QString odd = dir.file(QStringLiteral("кал\x0b\x01.stg"));
  ASSERT_TRUE(QFile::copy(day.calibration.front(), odd));
  const QString odt = dir.file(QStringLiteral("controls.odt"));
  ASSERT_EQ(calc({QStringLiteral("--calibration"), odd, QStringLiteral("--odt"), odt}), 0) << io.err;
  const QString text = officeText(odt);
  EXPECT_TRUE(text.contains(dir.file(QStringLiteral("кал.stg")))) << text.toStdString();
}

// Every report that cannot be written is exit status 1 with the reason on standard error,
// and the earlier file stays: a read-only file, a file-size limit (as a full disk).
TEST_F(ReportCliTest, AReportThatCannotBeWrittenKeepsTheEarlierFileAndFails) {
  for (const char* option : {"--html", "--report-xml", "--odt", "--odt-xml"}) {
    const QString out = dir.write(QStringLiteral("earlier"), "the earlier report");
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0444), 0);
    EXPECT_EQ(calc({QString::fromLatin1(option), out}), 1) << option;
    EXPECT_NE(io.err.find("доступен только для чтения"), std::string::npos) << option << ": " << io.err;
    EXPECT_EQ(test::readAll(out), QByteArray("the earlier report")) << option;
    QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner);

    // The program itself under a file-size limit: it ignores the limit's signal, so the
    // write fails as on a full disk.
    QProcess limited;
    limited.start(QStringLiteral("prlimit"), QStringList{QStringLiteral("--fsize=200"), QStringLiteral(MIRELKA_CLI_PROGRAM)} +
                                                 calcArgs({QString::fromLatin1(option), out}));
    ASSERT_TRUE(limited.waitForFinished(120000)) << option;
    EXPECT_EQ(limited.exitStatus(), QProcess::NormalExit) << option;
    EXPECT_EQ(limited.exitCode(), 1) << option;
    EXPECT_TRUE(QString::fromUtf8(limited.readAllStandardError()).contains(QStringLiteral("превысил допустимый размер")))
        << option;
    EXPECT_EQ(test::readAll(out), QByteArray("the earlier report")) << option;
    QFile::remove(out);
  }
}

// --open waits for xdg-open's verdict: a failure to open is exit status 1 naming the file.
TEST_F(ReportCliTest, OpenTellsWhenTheReportCouldNotBeOpened) {
  const QString bin = dir.file(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString odt = dir.file(QStringLiteral("r.odt"));
  const QString record = dir.file(QStringLiteral("opened.txt"));
  for (const int exitCode : {0, 4}) {
    QFile::remove(record);  // each run notes its own opening
    dir.writeScript(QStringLiteral("bin/xdg-open"),
                    QStringLiteral("printf '%s' \"$1\" > '%1'\nexit %2").arg(record).arg(exitCode).toUtf8());
    test::ScopedEnv path("PATH", (bin + QStringLiteral(":") + qEnvironmentVariable("PATH")).toUtf8());
    const int status = calc({QStringLiteral("--odt"), odt, QStringLiteral("--open")});
    EXPECT_EQ(QString::fromUtf8(test::readAll(record)), odt);
    if (exitCode == 0) {
      EXPECT_EQ(status, 0) << io.err;
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(io.err.find(odt.toStdString() + "' was written but could not be opened"), std::string::npos) << io.err;
    }
  }
}

}  // namespace
