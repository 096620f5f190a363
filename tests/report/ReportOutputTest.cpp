// Writing the reports: whole or not at all, the earlier file kept on any failure (a full
// disk, a file-size limit, a read-only file), the reason told; the temporary page created
// exclusively; texts an XML reader refuses left out of the ODT report.
#include "calc/CCalcSet.h"
#include "cli/Cli.h"
#include "platform/Shell.h"
#include "report/CXMLWrapper.h"
#include "report/OdtReport.h"
#include "report/OutputFile.h"
#include "report/ReportData.h"
#include "support/TestSupport.h"
#include "velmora/Velmora.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>
#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirelka;

namespace {

const QByteArray kSheet =
    "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/><xsl:template match=\"/\"><html><body>"
    "<p><xsl:value-of select=\"//reportdate\"/></p><p><xsl:value-of select=\"//PressGrad\"/></p>"
    "</body></html></xsl:template></xsl:stylesheet>";

const QByteArray kContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:text>"
    "<text:p><text:placeholder text:placeholder-type=\"text\">&lt;PressureGrad&gt;</text:placeholder></text:p>"
    "<table:table table:name=\"Table1\"><table:table-row><table:table-cell><text:p><text:placeholder "
    "text:placeholder-type=\"text\">&lt;file&gt;</text:placeholder></text:p></table:table-cell></table:table-row>"
    "</table:table></office:text></office:body></office:document-content>";

// Runs work in a child process whose files may not grow beyond `limit` bytes (the size
// limit's signal ignored, so that a write fails as on a full disk); its exit status.
int withFileSizeLimit(rlim_t limit, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class ReportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set.pressureGradText = QStringLiteral("748,5") + QString(4000, u'9');  // a page of several kilobytes
    set.pressureAnText = QStringLiteral("752");
    set.calibration[dir.file(QStringLiteral("cal.stg"))] = {};
    sheet = dir.write(QStringLiteral("sheet.xsl"), kSheet);
    templatePath = dir.file(QStringLiteral("template.odt"));
    EXPECT_EQ(velmora::writePackage(templatePath, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                                                   {QStringLiteral("content.xml"), kContent}}),
              velmora::kOk);
    buildOdtTree(tree, set, QDateTime(QDate(2026, 12, 14), QTime(16, 30)));
  }

  // Each writer of a report file: the reason of its failure, empty on success.
  struct Writer {
    const char* what;
    std::function<QString(ReportOutputTest&, const QString&)> write;
  };
  static std::vector<Writer> writers() {
    return {
        {"HTML report",
         [](ReportOutputTest& t, const QString& out) {
           QString reason;
           const int status = writeHtmlReport(t.set, {}, QDateTime(QDate(2026, 12, 14), QTime(16, 30)), t.sheet, out, false, &reason);
           return status == 0 ? QString() : reason.isEmpty() ? QStringLiteral("?") : reason;
         }},
        {"report data",
         [](ReportOutputTest& t, const QString& out) {
           const WriteOutcome w = writeReportData(t.set, {}, QDateTime(QDate(2026, 12, 14), QTime(16, 30)), out);
           return w ? QString() : w.message;
         }},
        {"ODT report data",
         [](ReportOutputTest& t, const QString& out) {
           const WriteOutcome w = writeOdtData(t.tree, out);
           return w ? QString() : w.message;
         }},
        {"ODT report",
         [](ReportOutputTest& t, const QString& out) {
           QString reason;
           const int status = velmora::exportDocument(t.tree.child("root"), t.templatePath, out, false, &reason);
           return status == velmora::kOk ? QString() : reason.isEmpty() ? QStringLiteral("?") : reason;
         }},
    };
  }
  QStringList filesOfTheFolder() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  test::TempDir dir;
  CCalcSet set;
  QString sheet, templatePath;
  pugi::xml_document tree;
  RecordingShell shell;
  ScopedShell shellScope{shell};
};

TEST_F(ReportOutputTest, EveryWriterWritesWholeAndTheFileIsReplacedByANewOne) {
  for (const Writer& w : writers()) {
    const QString out = dir.write(QStringLiteral("report"), "the earlier report");
    QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(w.write(*this, out), QString()) << w.what;
    EXPECT_GT(QFileInfo(out).size(), 200) << w.what;
    EXPECT_EQ(QFileInfo(out).permissions() & (QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::WriteOwner | QFile::ReadGroup)
        << w.what;
    QFile::remove(out);
    EXPECT_EQ(filesOfTheFolder(), (QStringList{QStringLiteral("sheet.xsl"), QStringLiteral("template.odt")})) << w.what;
  }
}

TEST_F(ReportOutputTest, AFullDiskOrASizeLimitKeepsTheEarlierFileAndSaysWhy) {
  for (const Writer& w : writers()) {
    const QString out = dir.write(QStringLiteral("report"), "the earlier report");
    // A size limit below the new file: the child must fail, keep the earlier file, say why.
    const int status = withFileSizeLimit(100, [&] {
      const QString reason = w.write(*this, out);
      if (reason.isEmpty()) return 1;
      if (!reason.contains(QStringLiteral("превысил допустимый размер")) || !reason.contains(out)) return 2;
      return 0;
    });
    EXPECT_EQ(status, 0) << w.what;
    EXPECT_EQ(test::readAll(out), QByteArray("the earlier report")) << w.what;
    EXPECT_EQ(filesOfTheFolder(),
              (QStringList{QStringLiteral("report"), QStringLiteral("sheet.xsl"), QStringLiteral("template.odt")}))
        << w.what;
    // A device that is always full.
    const QString full = w.write(*this, QStringLiteral("/dev/full"));
    EXPECT_TRUE(full.contains(QStringLiteral("на диске нет места"))) << w.what << ": " << full.toStdString();
  }
}

TEST_F(ReportOutputTest, AReadOnlyReportIsNeverReplaced) {
  for (const Writer& w : writers()) {
    const QString out = dir.write(QStringLiteral("report"), "the earlier report");
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0444), 0);
    const QString reason = w.write(*this, out);
    EXPECT_TRUE(reason.contains(QStringLiteral("доступен только для чтения"))) << w.what << ": " << reason.toStdString();
    EXPECT_EQ(test::readAll(out), QByteArray("the earlier report")) << w.what;
    struct stat st {};
    ::stat(QFile::encodeName(out).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << w.what;
    QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(out);
  }
}

TEST_F(ReportOutputTest, TheOperatorsLinkIsFollowedAndStays) {
  const QString real = dir.write(QStringLiteral("real.html"), "old");
  const QString link = dir.file(QStringLiteral("link.html"));
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_EQ(writers()[0].write(*this, link), QString());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(test::readAll(real).contains("<html>"));
}

// The page's name beside the unique file is taken at once, as a file of its own: a link
// planted at that name afterwards cannot be made, and the report goes into that file.
TEST_F(ReportOutputTest, TheTemporaryPageIsCreatedExclusively) {
  test::ScopedEnv tmp("TMPDIR", dir.path().toUtf8());
  const QString victim = dir.write(QStringLiteral("victim.txt"), "the operator's file");
  const QString page = newHtmlReportPath();
  ASSERT_FALSE(page.isEmpty());
  EXPECT_TRUE(page.startsWith(dir.path() + QStringLiteral("/mir")));
  EXPECT_TRUE(page.endsWith(QStringLiteral(".tmp.html")));
  EXPECT_TRUE(QFileInfo::exists(page.chopped(5)));  // the unique mirXXXXXX.tmp beside it
  const QFileInfo info(page);
  EXPECT_TRUE(info.isFile());
  EXPECT_FALSE(info.isSymLink());
  EXPECT_EQ(info.size(), 0);
  EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
  EXPECT_FALSE(QFile::link(victim, page));  // the name is taken
  ASSERT_EQ(writers()[0].write(*this, page), QString());
  EXPECT_EQ(test::readAll(victim), QByteArray("the operator's file"));
  EXPECT_TRUE(test::readAll(page).contains("<html>"));
}

// A control character XML 1.0 forbids, in a pressure text, a path or a name, is left out of
// the document: every part of the package is read by a strict XML reader.
TEST_F(ReportOutputTest, ControlCharactersAreLeftOutOfTheOdtReport) {
  set.pressureGradText = QStringLiteral("748\x01,5\x0b\x0c\x1b");
  set.calibration.clear();
  set.calibration[QStringLiteral("/data/cal\x02.stg")] = {};
  pugi::xml_document withControls;
  buildOdtTree(withControls, set, QDateTime(QDate(2026, 12, 14), QTime(16, 30)));
  const QString out = dir.file(QStringLiteral("report.odt"));
  ASSERT_EQ(velmora::exportDocument(withControls.child("root"), templatePath, out, false, nullptr), velmora::kOk);
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(out, parts), velmora::kOk);
  for (const auto& [name, bytes] : parts) {
    if (name != QStringLiteral("content.xml")) continue;
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(doc, nullptr) << bytes.toStdString();
    xmlFreeDoc(doc);
    EXPECT_TRUE(bytes.contains("<text:p>748,5</text:p>")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<text:p>/data/cal.stg</text:p>")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("&#"));
  }
  // The data tree as written for inspection, likewise.
  const QString xml = dir.file(QStringLiteral("tree.xml"));
  ASSERT_TRUE(writeOdtData(withControls, xml));
  const QByteArray data = test::readAll(xml);
  xmlDocPtr doc = xmlReadMemory(data.constData(), static_cast<int>(data.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(doc, nullptr) << data.toStdString();
  xmlFreeDoc(doc);
  EXPECT_TRUE(data.contains("<PressureGrad>748,5</PressureGrad>")) << data.toStdString();
}

TEST(CliOutput, AFailedWriteToStandardOutputIsAFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(cli::writeOutput(full, std::string(100, 'x')));
  std::fclose(full);
  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  EXPECT_TRUE(cli::writeOutput(null, std::string(100, 'x')));
  std::fclose(null);
}

}  // namespace
