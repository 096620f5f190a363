// The ODT report's data tree and the report-document library that fills the template.
#include "calc/CCalcSet.h"
#include "platform/NumericConventions.h"
#include "platform/Shell.h"
#include "report/OdtReport.h"
#include "support/TestSupport.h"
#include "velmora/Velmora.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <sstream>

using namespace mirelka;

namespace {

// Raw format adds no indentation or line breaks, so the tests can compare the result with one
// literal string.
std::string fullTreeText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// The tree without its traceability elements (Trace...), which follow every other one.
std::string treeText(const pugi::xml_document& doc) {
  // Cuts from the first <TraceProgram> up to the closing root tag, which stays. An element added
  // after the traceability part would be cut too and go unnoticed here.
  std::string text = fullTreeText(doc);
  const std::size_t start = text.find("<TraceProgram>");
  EXPECT_NE(start, std::string::npos);
  const std::size_t end = text.rfind("</root>");
  // If the trace elements are missing, the expectation above has already failed. The text is then
  // returned whole, because erase would throw on a start of npos.
  if (start != std::string::npos && end != std::string::npos && end > start) text.erase(start, end - start);
  return text;
}

TEST(OdtTree, AllGroupsEmpty) {
  // An untouched set has empty groups and its default mode. Each empty group still gives one row,
  // with ---- as the file, so its table in the report is never without a row; the results table
  // has no such row.
  CCalcSet set;
  set.pressureGradText = QStringLiteral(" - ");
  set.pressureAnText = QStringLiteral(" - ");
  pugi::xml_document doc;
  buildOdtTree(doc, set, QDateTime(QDate(2024, 3, 1), QTime(9, 5, 3)));
  EXPECT_EQ(treeText(doc),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><DateCreated>01.03.2024, 09:05:03</DateCreated>"
            "<Table1><row><file>----</file></row></Table1><Table2><row><file>----</file></row></Table2>"
            "<Table3><row><file>----</file></row></Table3><PressureGrad> - </PressureGrad>"
            "<PressureAn> - </PressureAn><OptionAn>Воздух рабочей зоны</OptionAn><Warnings/><Table4/></root>");
}

TEST(OdtTree, GroupsPressuresModeAndResults) {
  NumericConventionGuard guard;
  // Gives the comma in the concentration below. The pressures are texts already and pass through
  // as typed, so 745.5 keeps its point.
  setNumericConvention(NumericConvention::Russian);
  CCalcSet set;
  set.calibration.emplace(QStringLiteral("/lab/cal <1>.stg"), CChmFile());
  // Added as b, then a, but expected as a, then b: the rows follow the container's key order and
  // not the order of adding.
  set.withoutCartridge.emplace(QStringLiteral("/lab/b.stg"), CChmFile());
  set.withoutCartridge.emplace(QStringLiteral("/lab/a.stg"), CChmFile());
  set.pressureGradText = QStringLiteral("745.5 & more");
  set.pressureAnText = QStringLiteral("752,0");
  set.mode = 1;
  CResultRow ethane;
  ethane.name = QStringLiteral("этан");
  // Rounded to four decimals this is 68,1539. The expected deviation is 23 percent of the
  // unrounded value: 68.15389 * 0.23 = 15.67539, shown as 15,6754.
  ethane.conc = 68.15389;
  set.results.rows = {ethane};
  pugi::xml_document doc;
  buildOdtTree(doc, set, QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59)));
  EXPECT_EQ(treeText(doc),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><DateCreated>14.12.2026, 23:59:59</DateCreated>"
            "<Table1><row><file>/lab/cal &lt;1&gt;.stg</file></row></Table1>"
            "<Table2><row><file>/lab/a.stg</file></row><row><file>/lab/b.stg</file></row></Table2>"
            "<Table3><row><file>----</file></row></Table3><PressureGrad>745.5 &amp; more</PressureGrad>"
            "<PressureAn>752,0</PressureAn><OptionAn>Атмосферный воздух</OptionAn><Warnings/>"
            "<Table4><row><comp>этан</comp><conc>68,1539±15,6754 мг/м3</conc></row></Table4></root>");
}

TEST(OdtTree, TheDefaultFileName) {
  // The day has no leading zero while the month has two digits, so 1 March 2024 gives 1032024; the
  // time is always padded, as in 090503.
  EXPECT_EQ(odtDefaultFileName(QDateTime(QDate(2024, 3, 1), QTime(9, 5, 3))), QStringLiteral("Report02_1032024_090503"));
  EXPECT_EQ(odtDefaultFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), QStringLiteral("Report02_5032024_140709"));
  EXPECT_EQ(odtDefaultFileName(QDateTime(QDate(2026, 12, 31), QTime(0, 0))), QStringLiteral("Report02_31122026_000000"));
  // An invalid date has day, month and year 0, which give 0, 00 and 0. An invalid time gives -1
  // for each part, and the padding does not change it.
  EXPECT_EQ(odtDefaultFileName(QDateTime()), QStringLiteral("Report02_0000_-1-1-1"));
  EXPECT_EQ(odtDateCreatedText(QDateTime()), QString());
}

// ---- The library -------------------------------------------------------------------------

const QByteArray kContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:text>"
    "<text:p>Дата: <text:placeholder text:placeholder-type=\"text\">&lt;DateCreated&gt;</text:placeholder>;"
    " <text:placeholder text:placeholder-type=\"text\">&lt;Unknown&gt;</text:placeholder></text:p>"
    "<table:table table:name=\"Table4\"><table:table-row><table:table-cell><text:p>Компонент</text:p>"
    "</table:table-cell></table:table-row>"
    "<table:table-row><table:table-cell><text:p><text:placeholder text:placeholder-type=\"text\">&lt;comp&gt;"
    "</text:placeholder></text:p></table:table-cell><table:table-cell><text:p><text:placeholder "
    "text:placeholder-type=\"text\">&lt;conc&gt;</text:placeholder></text:p></table:table-cell></table:table-row>"
    "</table:table></office:text></office:body></office:document-content>";

class VelmoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tree.append_child("root");
    // The element names have to match the placeholder names in kContent, and Table4 the name of
    // its table; the library joins the data and the template by these names.
    root.append_child("DateCreated").append_child(pugi::node_pcdata).set_value("14.12.2026, 16:30:00");
    pugi::xml_node table = root.append_child("Table4");
    // The second name holds characters with a meaning in XML, to show that they are escaped on the
    // way into the document.
    for (const char* comp : {"этан", "<пропан> & \"бутан\""}) {
      pugi::xml_node row = table.append_child("row");
      row.append_child("comp").append_child(pugi::node_pcdata).set_value(comp);
      row.append_child("conc").append_child(pugi::node_pcdata).set_value("1,0000±0,2300 мг/м3");
    }
  }
  // Each call writes a new numbered file, so one test can hold several templates at once without
  // one replacing another.
  QString templateWith(const std::vector<velmora::Part>& parts) {
    const QString path = dir.file(QStringLiteral("template-%1.odt").arg(++made));
    EXPECT_EQ(velmora::writePackage(path, parts), velmora::kOk);
    return path;
  }
  // The mimetype part is second here, so finding it first in a finished report shows that the
  // library sets the order and does not copy the template's. Tests also rely on content.xml being
  // first in this list.
  std::vector<velmora::Part> goodParts() const {
    return {{QStringLiteral("content.xml"), kContent},
            {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
            {QStringLiteral("META-INF/manifest.xml"), "<manifest/>"}};
  }
  // The temporary wide strings live until the end of the full expression, so the pointers stay
  // valid for the whole call.
  int exportTo(const QString& templatePath, const QString& output, bool open = false) {
    return Export(root, templatePath.toStdWString().c_str(), output.toStdWString().c_str(), open);
  }

  test::TempDir dir;
  pugi::xml_document tree;
  pugi::xml_node root;
  int made = 0;
  RecordingShell shell;
  // Declared after shell, so it is constructed later and destroyed earlier; in the other order the
  // scope would refer to a recorder that does not exist yet or any more.
  ScopedShell shellScope{shell};
};

TEST_F(VelmoraTest, FillsPlaceholdersRepeatsListRowsAndWritesAValidPackage) {
  const QString out = dir.file(QStringLiteral("Report02.odt"));
  ASSERT_EQ(exportTo(templateWith(goodParts()), out, true), 0);
  EXPECT_EQ(shell.opened, QStringList{out});
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(out, parts), velmora::kOk);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].first, QStringLiteral("mimetype"));  // first, as readers look for it
  const QByteArray bytes = test::readAll(out);
  // The first local header: stored (method 0), named mimetype, its bytes right after.
  EXPECT_EQ(bytes.left(4), QByteArray("PK\x03\x04", 4));
  // In a zip local header the method is at offset 8 and the name begins at 30. The name has 8
  // bytes, so the 39 bytes of content start at 38, provided there is no extra field between them.
  EXPECT_EQ(bytes.mid(8, 2), QByteArray("\x00\x00", 2));
  EXPECT_EQ(bytes.mid(30, 8), QByteArray("mimetype"));
  EXPECT_EQ(bytes.mid(38, 39), QByteArray("application/vnd.oasis.opendocument.text"));
  QByteArray content;
  for (const auto& [name, data] : parts)
    if (name == QStringLiteral("content.xml")) content = data;
  // The known placeholder is replaced together with its element, leaving plain text, while one
  // without data stays exactly as in the template.
  EXPECT_TRUE(content.contains("<text:p>Дата: 14.12.2026, 16:30:00; <text:placeholder text:placeholder-type=\"text\">"
                               "&lt;Unknown&gt;</text:placeholder></text:p>"));
  EXPECT_TRUE(content.contains("<text:p>этан</text:p>"));
  // Only the angle brackets and the ampersand are escaped; quotes may stand as they are in element
  // text.
  EXPECT_TRUE(content.contains("<text:p>&lt;пропан&gt; &amp; \"бутан\"</text:p>"));
  EXPECT_EQ(content.count("1,0000±0,2300 мг/м3"), 2);
  EXPECT_FALSE(content.contains("&lt;comp&gt;"));  // the template row itself is gone
  EXPECT_EQ(content.count("<table:table-row>"), 3);  // the heading and two rows
  EXPECT_EQ(QFileInfo(out).permissions() & QFile::ReadOther, QFile::ReadOther);
}

TEST_F(VelmoraTest, AnEmptyListLeavesTheHeadingAlone) {
  // The element is removed and added again without rows, so the list is known but empty. The
  // template row must then disappear and not stay with unfilled placeholders.
  root.remove_child("Table4");
  root.append_child("Table4");
  const QString out = dir.file(QStringLiteral("r.odt"));
  ASSERT_EQ(exportTo(templateWith(goodParts()), out), 0);
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(out, parts), velmora::kOk);
  EXPECT_TRUE(shell.opened.isEmpty());
  for (const auto& [name, data] : parts)
    if (name == QStringLiteral("content.xml")) {
      EXPECT_EQ(data.count("<table:table-row>"), 1);
    }
}

TEST_F(VelmoraTest, EveryFailureHasItsStatusAndLeavesNoFile) {
  const QString out = dir.file(QStringLiteral("report.odt"));
  const QString existing = dir.write(QStringLiteral("earlier.odt"), "an earlier report");
  std::vector<velmora::Part> noContent = goodParts();
  // Removes content.xml, which goodParts puts first; the malformed case below overwrites the same
  // position.
  noContent.erase(noContent.begin());
  std::vector<velmora::Part> malformed = goodParts();
  malformed[0].second = "<office:document-content><unclosed>";
  // A part that inflates past the limit (a few kilobytes on disk).
  const QString folder = dir.file(QStringLiteral("folder.odt"));  // reading a folder fails
  QDir().mkpath(folder);
  std::vector<velmora::Part> bomb = goodParts();
  // One byte over the limit, the smallest size that has to be refused.
  bomb.emplace_back(QStringLiteral("Pictures/bomb.bin"), QByteArray(velmora::kMaxPartSize + 1, '\0'));
  const struct {
    const char* what;
    QString templatePath;
    QString output;
    int status;
  } cases[] = {
      {"missing template", dir.file(QStringLiteral("none.odt")), out, velmora::kTemplateMissing},
      {"not a zip", dir.write(QStringLiteral("text.odt"), "plain text"), out, velmora::kTemplateNotPackage},
      {"no content.xml", templateWith(noContent), out, velmora::kTemplateNotPackage},
      {"malformed content.xml", templateWith(malformed), out, velmora::kContentMalformed},
      {"a zip bomb", templateWith(bomb), out, velmora::kTemplateTooLarge},
      {"no such output folder", templateWith(goodParts()), dir.file(QStringLiteral("no/folder/r.odt")),
       velmora::kOutputNotWritable},
      {"an existing file, bad template", dir.write(QStringLiteral("t2.odt"), "x"), existing,
       velmora::kTemplateNotPackage},
      {"a template the system cannot read", folder, out, velmora::kTemplateUnreadable},
  };
  for (const auto& c : cases) {
    // Opening is requested each time, so the empty shell list after the loop proves that a failed
    // export opens nothing.
    EXPECT_EQ(exportTo(c.templatePath, c.output, true), c.status) << c.what;
    // The earlier report existed before the export, so it is left out here and its content is
    // compared after the loop.
    if (c.output != existing) {
      EXPECT_FALSE(QFile::exists(c.output)) << c.what;
    }
  }
  EXPECT_EQ(test::readAll(existing), QByteArray("an earlier report"));  // untouched
  EXPECT_TRUE(shell.opened.isEmpty());
  // Names that begin with a dot are hidden on Unix; without the Hidden filter this list would be
  // empty even if temporary files were left behind.
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".velmora-*")}, QDir::Files | QDir::Hidden), QStringList());
  // A null template path has the same status as a missing file and must not be dereferenced.
  EXPECT_EQ(Export(root, nullptr, out.toStdWString().c_str(), false), velmora::kTemplateMissing);
  // A read error is told as one, with the system's reason, never as a damaged template.
  QString reason;
  EXPECT_EQ(velmora::exportDocument(root, folder, out, false, &reason), velmora::kTemplateUnreadable);
  EXPECT_EQ(reason, QStringLiteral("Не удалось прочитать шаблон отчёта %1: %2.").arg(folder, systemErrorText(EISDIR)));
}

TEST_F(VelmoraTest, AnExistingReportIsReplacedWhole) {
  const QString out = dir.write(QStringLiteral("report.odt"), "the old report");
  // Readable by the group but not by others, unlike the new report in the first test of this
  // fixture, which others may read.
  QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  ASSERT_EQ(exportTo(templateWith(goodParts()), out), 0);
  std::vector<velmora::Part> parts;
  EXPECT_EQ(velmora::readPackage(out, parts), velmora::kOk);
  // Only the group's bit may remain: the new report takes over the access of the file it replaces
  // and does not open it to others.
  EXPECT_EQ(QFileInfo(out).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup);
}

}  // namespace
