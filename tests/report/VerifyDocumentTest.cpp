// verify's verdict is the whole document's: a report verifies only as the exact document
// Mirelka makes from its recorded inputs and facts. Every change a browser or an office suite
// would show (a rule of style, a script, an attribute, an entry of the package, a comment of
// the data) ends NOT verified with the first place named; the untouched reports verify
// whatever the verifier's TZ or LANG; a report of another version is told as such; a
// laboratory's own form verifies once registered, and a report whose form is neither the
// program's nor registered cannot be verified.
#include "DemoReports.h"
#include "platform/Fingerprint.h"
#include "report/Forms.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "velmora/Velmora.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <utime.h>

using namespace mirelka;

namespace {

// The line (1-based) of the first byte where two documents part.
qsizetype firstChangedLine(const QByteArray& a, const QByteArray& b) {
  qsizetype at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return a.left(at).count('\n') + 1;
}

// Inserts `text` before the first `anchor`; the bytes unchanged when there is none (the
// caller checks).
QByteArray insertBefore(QByteArray bytes, const QByteArray& anchor, const QByteArray& text) {
  const qsizetype at = bytes.indexOf(anchor);
  if (at >= 0) bytes.insert(at, text);
  return bytes;
}

QByteArray replaceFirst(QByteArray bytes, const QByteArray& from, const QByteArray& to) {
  const qsizetype at = bytes.indexOf(from);
  if (at >= 0) bytes.replace(at, from.size(), to);
  return bytes;
}

class VerifyDocumentTest : public test::DemoReportsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DemoReportsTest::SetUp());
    writeReports();
  }

  // verify's text output of a report, with its exit status checked.
  QString verifyText(const QString& report, int expected) { return QString::fromStdString(verify(report, expected).out); }

  // The ODT's parts (as written), one changed by `edit`, written as a new package.
  QString editedPackage(const QString& name, const std::function<void(std::vector<velmora::Part>&)>& edit) {
    std::vector<velmora::Part> parts;
    EXPECT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
    edit(parts);
    const QString path = dir.file(name);
    EXPECT_EQ(velmora::writePackage(path, parts), velmora::kOk);
    return path;
  }
  static void editPart(std::vector<velmora::Part>& parts, const QString& name, const std::function<QByteArray(QByteArray)>& edit) {
    bool found = false;
    for (velmora::Part& p : parts)
      if (p.first == name) {
        const QByteArray before = p.second;
        p.second = edit(p.second);
        EXPECT_NE(p.second, before) << "the edit changed nothing in " << name.toStdString();
        found = true;
      }
    EXPECT_TRUE(found) << name.toStdString();
  }
};

// A page changed as a forger would: each is NOT verified, the line of the change named.
TEST_F(VerifyDocumentTest, EveryChangeToThePageIsNotVerifiedAtItsLine) {
  const QByteArray page = test::readAll(html);
  const QByteArray cell = "class=\"value\">";
  ASSERT_TRUE(page.contains(cell));
  ASSERT_TRUE(page.contains("charset=UTF-8"));
  const struct {
    const char* what;
    QByteArray forged;
  } cases[] = {
      {"a rule hiding the figures", insertBefore(page, "</style>", "td.value{visibility:hidden}")},
      {"a rule writing another figure", insertBefore(page, "</style>", "td.value::after{content:\"1,2345\"}")},
      {"a second style element", insertBefore(page, "</head>", "<style>td.value{color:#fff}</style>")},
      {"a script rewriting a cell",
       insertBefore(page, "<script type=\"application/xml\"",
                    "<script>document.querySelector('td.value').textContent='1,2345'</script>")},
      {"a hidden attribute", replaceFirst(page, "class=\"value\"", "class=\"value\" hidden")},
      {"a style attribute", replaceFirst(page, "class=\"value\"", "class=\"value\" style=\"display:none\"")},
      {"another charset", replaceFirst(page, "charset=UTF-8", "charset=ISO-8859-1")},
      {"text after the end of the page", page + "<p>1,2345 мг/м3</p>\n"},
      {"a stray angle bracket shown as text", replaceFirst(page, cell, cell + "< ")},
      {"an input laid over a cell", replaceFirst(page, cell, cell + "<input value=\"1,2345\" style=\"position:absolute\">")},
      {"an iframe laid over a cell", replaceFirst(page, cell, cell + "<iframe srcdoc=\"1,2345\"></iframe>")},
      {"an empty comment <!-->", insertBefore(page, "<h2>", "<!-->")},
      {"a linked style sheet", insertBefore(page, "</head>", "<link rel=\"stylesheet\" href=\"forged.css\">")},
      {"a refresh to another page", insertBefore(page, "</head>", "<meta http-equiv=\"refresh\" content=\"0;url=x.html\">")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.forged, page);
    const QString out = verifyText(dir.write(QStringLiteral("forged.html"), c.forged), cli::kExitFailure);
    EXPECT_TRUE(out.contains(QStringLiteral("\ndocument\tdiffers: line %1, column ").arg(firstChangedLine(page, c.forged))))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("NOT verified\n"))) << out.toStdString();
  }
}

// An ODT changed as a forger would, in its text, its styles, its other entries or its ZIP
// structure: each is NOT verified, the entry (and line) named.
TEST_F(VerifyDocumentTest, EveryChangeToTheOdtIsNotVerifiedAtItsEntry) {
  const QByteArray figure = "9,3017±2,1394";
  const struct {
    const char* what;
    QString forged;
    QString place;  // the beginning of the place verify names
  } cases[] = {
      {"a white text colour in styles.xml",
       editedPackage(QStringLiteral("white.odt"),
                     [](auto& parts) {
                       editPart(parts, QStringLiteral("styles.xml"), [](QByteArray b) {
                         return insertBefore(b, "</office:styles>",
                                             "<style:style style:name=\"Standard\" style:family=\"paragraph\">"
                                             "<style:text-properties fo:color=\"#ffffff\"/></style:style>");
                       });
                     }),
       QStringLiteral("entry styles.xml, ")},
      {"an automatic style whitening the results",
       editedPackage(QStringLiteral("auto.odt"),
                     [](auto& parts) {
                       editPart(parts, QStringLiteral("content.xml"), [](QByteArray b) {
                         return insertBefore(b, "</office:automatic-styles>",
                                             "<style:style style:name=\"P1\" style:family=\"paragraph\">"
                                             "<style:text-properties fo:color=\"#ffffff\"/></style:style>");
                       });
                     }),
       QStringLiteral("entry content.xml, element office:document-content/office:automatic-styles")},
      {"another encoding declared",
       editedPackage(QStringLiteral("encoding.odt"),
                     [](auto& parts) {
                       editPart(parts, QStringLiteral("content.xml"),
                                [](QByteArray b) { return replaceFirst(b, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""); });
                     }),
       QStringLiteral("entry content.xml, line 1, column ")},
      {"the figure wrapped in a field showing another",
       editedPackage(QStringLiteral("field.odt"),
                     [&figure](auto& parts) {
                       editPart(parts, QStringLiteral("content.xml"), [&figure](QByteArray b) {
                         return replaceFirst(b, figure,
                                             "<text:variable-set text:name=\"v\" office:value-type=\"string\" "
                                             "office:string-value=\"1,2345\">" + figure + "</text:variable-set>");
                       });
                     }),
       QStringLiteral("entry content.xml, element office:document-content/office:body")},
      {"a changed meta.xml",
       editedPackage(QStringLiteral("meta.odt"),
                     [](auto& parts) {
                       editPart(parts, QStringLiteral("meta.xml"),
                                [](QByteArray b) { return insertBefore(b, "</office:meta>", "<meta:title>1,2345</meta:title>"); });
                     }),
       QStringLiteral("entry meta.xml, ")},
      {"an added settings.xml",
       editedPackage(QStringLiteral("settings.odt"),
                     [](auto& parts) { parts.emplace_back(QStringLiteral("settings.xml"), QByteArray("<?xml version=\"1.0\"?><x/>")); }),
       QStringLiteral("the package holds an entry the document made again has not: settings.xml")},
      {"an added picture",
       editedPackage(QStringLiteral("picture.odt"),
                     [](auto& parts) { parts.emplace_back(QStringLiteral("Pictures/cover.png"), QByteArray("\x89PNG")); }),
       QStringLiteral("the package holds an entry the document made again has not: Pictures/cover.png")},
      {"two entries in another order",
       editedPackage(QStringLiteral("order.odt"),
                     [](auto& parts) {
                       ASSERT_GE(parts.size(), 3u);
                       std::swap(parts[1], parts[2]);
                     }),
       QStringLiteral("entry 2 of the package is ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString out = verifyText(c.forged, cli::kExitFailure);
    EXPECT_TRUE(out.contains(QStringLiteral("\ndocument\tdiffers: ") + c.place)) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("NOT verified\n"))) << out.toStdString();
  }
}

// The package is read strictly: what a lenient reader would pass over (and LibreOffice
// "repair") is NOT verified, though every entry is the one made again.
TEST_F(VerifyDocumentTest, AnOdtPackageWithBytesOutsideItsEntriesIsNotVerified) {
  const QByteArray package = test::readAll(odt);
  ASSERT_TRUE(package.endsWith(QByteArray("\0\0", 2)));  // no archive comment
  QByteArray commented = package;
  commented[commented.size() - 2] = 7;
  commented += "1,2345!";
  const QByteArray lateEnd = "the end of the central directory is not the end of the file";
  const struct {
    const char* what;
    QByteArray forged;
    int status;
    QByteArray said;  // in the verdict, or (exit 2) the reason
  } cases[] = {
      {"an archive comment", commented, cli::kExitFailure, lateEnd},
      {"bytes after the end", package + "1,2345", cli::kExitFailure, lateEnd},
      // libzip reads no package there at all: no report.
      {"bytes before the first entry", "1,2345" + package, cli::kExitUsage, "no Mirelka report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cli::Io io = verify(dir.write(QStringLiteral("outside.odt"), c.forged), c.status);
    if (c.status == cli::kExitFailure) {
      EXPECT_NE(io.out.find("\ndocument\tdiffers: the package: " + c.said.toStdString()), std::string::npos) << io.out;
      EXPECT_NE(io.out.find("NOT verified"), std::string::npos);
    } else {
      EXPECT_NE(io.err.find(c.said.toStdString()), std::string::npos) << io.err;
    }
  }
}

// The report data changed: a duplicated value, a comment, a processing instruction that a
// browser applies, another group of a row of the command line's report: NOT verified. Label
// and percent are the operator's settings: shown, never proved, listed as not checked.
TEST_F(VerifyDocumentTest, TheReportDataIsProvedByteForByteAndTheOperatorsSettingsAreNotChecked) {
  const QByteArray data = test::readAll(xml);
  ASSERT_TRUE(data.contains("<value>"));
  ASSERT_TRUE(data.contains("<group>1</group>"));
  const struct {
    const char* what;
    QByteArray forged;
    const char* element;
  } cases[] = {
      {"a duplicated value",
       replaceFirst(data, "</value>", "</value><value>1,2345±0,2839 мг/м3</value>"), "element Document/trace/lines/line"},
      {"an added comment", insertBefore(data, "<rezTable>", "<!-- checked -->"), "element Document"},
      {"a style sheet for browsers",
       replaceFirst(data, "?>\n", "?>\n<?xml-stylesheet type=\"text/xsl\" href=\"forged.xsl\"?>\n"),
       "element Document, line 2, column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.forged, data);
    const QString out = verifyText(dir.write(QStringLiteral("forged.xml"), c.forged), cli::kExitFailure);
    EXPECT_TRUE(out.contains(QStringLiteral("\ndocument\tdiffers: ") + QString::fromLatin1(c.element))) << out.toStdString();
  }
  // A group of the command line's report is proved against the table version.
  const QString regrouped = dir.write(QStringLiteral("group.xml"), replaceFirst(data, "<group>1</group>", "<group>2</group>"));
  EXPECT_TRUE(verifyText(regrouped, cli::kExitFailure).contains(QStringLiteral("differs\tгруппа компонента")));

  // Label and percent: not checked, and said so.
  QByteArray relabelled = data;
  const qsizetype label = relabelled.indexOf("<label");
  ASSERT_GE(label, 0);
  relabelled = replaceFirst(relabelled, "<percent>", "<percent>1");
  const QString out = verifyText(dir.write(QStringLiteral("label.xml"), relabelled), cli::kExitOk);
  EXPECT_TRUE(out.contains(QStringLiteral("not checked\tподпись и % строк таблицы компонентов"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("группа строк"))) << "a report of mirelka-cli proves its groups";
  const QJsonObject json = verifyJson(xml, cli::kExitOk);
  EXPECT_EQ(json.value(QStringLiteral("document")).toObject().value(QStringLiteral("status")).toString(),
            QStringLiteral("identical"));
  // The label and percent, and (the demo's table has no log yet) no anchor in the log.
  EXPECT_EQ(json.value(QStringLiteral("notChecked")).toArray().size(), 2);
}

// Bounded by the report's size, not its author's wish: a report naming more than 10,000
// chromatograms is refused before any is read, and calc takes no more than a report may name.
TEST_F(VerifyDocumentTest, MoreThanTenThousandChromatogramsAreRefused) {
  QByteArray data = test::readAll(xml);
  const qsizetype at = data.indexOf("<file><group>");
  ASSERT_GE(at, 0);
  const QByteArray entry = data.mid(at, data.indexOf("</file>", at) + 7 - at);
  QByteArray more;
  for (int i = 0; i < 10001 - 7; ++i) more += entry;
  data.insert(at, more);
  const cli::Io io = verify(dir.write(QStringLiteral("many.xml"), data), cli::kExitUsage);
  EXPECT_NE(io.err.find("names 10001 chromatograms, more than the 10000"), std::string::npos) << io.err;
  EXPECT_TRUE(io.out.empty()) << "nothing was read or told";

  QStringList args{QStringLiteral("calc")};
  for (int i = 0; i < 10001; ++i) args << QStringLiteral("--without") << dir.file(QStringLiteral("absent.stg"));
  cli::Io calc;
  EXPECT_EQ(cli::run(args, calc), cli::kExitUsage);
  EXPECT_NE(calc.err.find("10001 chromatograms given; a calculation takes at most 10000"), std::string::npos) << calc.err;
}

// A report anchors the table's log at its last line: the log rewritten or cut after it leaves
// the rows unproven with the reason; lines added later by saves change nothing.
TEST_F(VerifyDocumentTest, AReportAnchorsTheTablesLog) {
  const QStringList table{QStringLiteral("--components"), day.componentTable};
  cli::Io set;
  ASSERT_EQ(cli::run(QStringList{QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("этан"),
                                 QStringLiteral("1,87")} + table, set), cli::kExitOk) << set.err;  // a log of one version
  cli::Io set2;
  ASSERT_EQ(cli::run(QStringList{QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("этан"),
                                 QStringLiteral("1,9")} + table, set2), cli::kExitOk) << set2.err;
  writeReports();
  const QString logPath = QFileInfo(day.componentTable).absolutePath() + QStringLiteral("/CompsTable.log");
  const QByteArray log = test::readAll(logPath);
  const QList<QByteArray> lines = log.split('\n');
  ASSERT_GE(lines.size(), 3);
  const QByteArray anchor = sha256Hex(lines[lines.size() - 2]).toUtf8();
  ASSERT_TRUE(test::readAll(xml).contains("<logLine>" + anchor + "</logLine>"));
  const QString out = verifyText(xml, cli::kExitOk);
  EXPECT_FALSE(out.contains(QStringLiteral("без привязки"))) << out.toStdString();
  // The table file still the version, its log cut at the anchor: the rows are unproven too.
  dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.log"), log.left(log.lastIndexOf('\n', log.size() - 2) + 1));
  const QJsonObject cut = verifyJson(xml, cli::kExitFailure).value(QStringLiteral("componentTable")).toObject();
  EXPECT_EQ(cut.value(QStringLiteral("status")).toString(), QStringLiteral("unproven"));
  EXPECT_TRUE(cut.value(QStringLiteral("reason")).toString().contains(QStringLiteral("журнал переписан или обрезан")));
  dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.log"), log);

  // A later save: the version is proved from the log up to the anchor.
  cli::Io later;
  ASSERT_EQ(cli::run(QStringList{QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("этан"),
                                 QStringLiteral("2")} + table, later), cli::kExitOk) << later.err;
  const QJsonObject logged = verifyJson(xml, cli::kExitOk).value(QStringLiteral("componentTable")).toObject();
  EXPECT_EQ(logged.value(QStringLiteral("status")), QStringLiteral("logged"));
  // Whose log proved it: this table's users write it themselves...
  EXPECT_EQ(logged.value(QStringLiteral("log")), QStringLiteral("user"));
  EXPECT_TRUE(verifyText(xml, cli::kExitOk).contains(QStringLiteral("журнал пользователя")));
  {
    // ...while the installed table's log is written by its service only (its folder named as
    // the installed one, as for a service started on a folder of its own).
    test::ScopedEnv socket("MIRELKA_TABLE_SOCKET", QByteArray("/nonexistent/table.socket"));
    test::ScopedEnv folder("MIRELKA_TABLE_FOLDER", QFile::encodeName(QFileInfo(day.componentTable).absolutePath()));
    EXPECT_EQ(verifyJson(xml, cli::kExitOk).value(QStringLiteral("componentTable")).toObject().value(QStringLiteral("log")),
              QStringLiteral("installed"));
    EXPECT_TRUE(verifyText(xml, cli::kExitOk).contains(QStringLiteral("журнал установки")));
  }
  const QByteArray afterSave = test::readAll(logPath);
  const struct {
    const char* what;
    QByteArray log;
    const char* reason;
  } cases[] = {
      {"the tail cut at the anchor", log.left(log.lastIndexOf('\n', log.size() - 2) + 1), "журнал переписан или обрезан"},
      {"the anchor line rewritten", QByteArray(afterSave).replace(lines[lines.size() - 2], QByteArray(lines[lines.size() - 2]).replace("\"user\":\"", "\"user\":\"x")),
       "журнал"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.log, afterSave);
    dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.log"), c.log);
    const QJsonObject v = verifyJson(xml, cli::kExitFailure);
    const QJsonObject t = v.value(QStringLiteral("componentTable")).toObject();
    EXPECT_EQ(t.value(QStringLiteral("status")).toString(), QStringLiteral("unproven"));
    EXPECT_TRUE(t.value(QStringLiteral("reason")).toString().contains(QString::fromUtf8(c.reason)))
        << t.value(QStringLiteral("reason")).toString().toStdString();
  }
}

// A report whose recorded form is no SHA-256 is refused before any path is made of it.
TEST_F(VerifyDocumentTest, ARecordedFormThatIsNoHashIsRefused) {
  const QByteArray page = test::readAll(html);
  const QString hash = sha256Hex(test::readAll(htmlStyleSheetPath()));
  ASSERT_TRUE(page.contains(hash.toUtf8()));
  for (const QByteArray& bad : {QByteArray("../../etc/passwd"), hash.toUpper().toUtf8(), hash.left(63).toUtf8()}) {
    SCOPED_TRACE(bad.toStdString());
    QByteArray forged = page;
    forged.replace("<sha256>" + hash.toUtf8() + "</sha256></form>", "<sha256>" + bad + "</sha256></form>");
    ASSERT_NE(forged, page);
    const cli::Io io = verify(dir.write(QStringLiteral("hash.html"), forged), cli::kExitUsage);
    EXPECT_NE(io.err.find("not 64 lower-case hexadecimal digits"), std::string::npos) << io.err;
  }
}

// A laboratory's own style sheet and template: a report made with one cannot be verified
// (form-missing, exit 2) until it is registered; then it verifies.
TEST_F(VerifyDocumentTest, ALaboratorysOwnFormVerifiesOnceRegistered) {
  const QString sheet = dir.write(QStringLiteral("lab.xsl"), replaceFirst(test::readAll(htmlStyleSheetPath()),
                                                                          "Содержание углеводородов в воздухе",
                                                                          "Лаборатория № 3: содержание углеводородов"));
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(odtTemplatePath(), parts), velmora::kOk);
  editPart(parts, QStringLiteral("meta.xml"),
           [](QByteArray b) { return insertBefore(b, "</office:meta>", "<meta:title>Лаборатория № 3</meta:title>"); });
  const QString templ = dir.file(QStringLiteral("lab.odt"));
  ASSERT_EQ(velmora::writePackage(templ, parts), velmora::kOk);

  QStringList args{QStringLiteral("calc"), QStringLiteral("--style-sheet"), sheet, QStringLiteral("--template"), templ};
  for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << f;
  for (const QString& f : day.withCartridge) args << QStringLiteral("--with") << f;
  const QString labPage = dir.file(QStringLiteral("lab.html")), labOdt = dir.file(QStringLiteral("lab-report.odt"));
  args << QStringLiteral("--pressure-grad") << QStringLiteral("750") << QStringLiteral("--pressure-an")
       << QStringLiteral("750") << QStringLiteral("--html") << labPage << QStringLiteral("--odt") << labOdt;
  cli::Io calc;
  ASSERT_EQ(cli::run(args, calc), cli::kExitOk) << calc.err;
  ASSERT_TRUE(test::readAll(labPage).contains("Лаборатория № 3"));

  for (const QString& report : {labPage, labOdt}) {
    SCOPED_TRACE(report.toStdString());
    // Nothing is read of a report whose form is missing: the verdict alone, exit 2.
    const QString out = verifyText(report, cli::kExitUsage);
    EXPECT_TRUE(out.startsWith(QStringLiteral("document\tform-missing: the "))) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("NOT verified\n")));
  }
  for (const QString& form : {sheet, templ}) {
    cli::Io io;
    ASSERT_EQ(cli::run({QStringLiteral("forms"), QStringLiteral("add"), form}, io), cli::kExitOk) << io.err;
    EXPECT_TRUE(QString::fromStdString(io.out).startsWith(QStringLiteral("registered\t"))) << io.out;
    cli::Io again;  // twice is no error
    ASSERT_EQ(cli::run({QStringLiteral("forms"), QStringLiteral("add"), form}, again), cli::kExitOk) << again.err;
    EXPECT_TRUE(QString::fromStdString(again.out).startsWith(QStringLiteral("registered already\t"))) << again.out;
  }
  cli::Io listed;
  ASSERT_EQ(cli::run({QStringLiteral("forms")}, listed), cli::kExitOk) << listed.err;
  EXPECT_EQ(QString::fromStdString(listed.out).count(QStringLiteral("\nregistered\t")), 2) << listed.out;
  // A file of the registered folder that is no form is named, and the listing fails.
  const QString junk = QDir(registeredFormsFolder()).filePath(QStringLiteral("junk.xsl"));
  dir.write(QDir(dir.path()).relativeFilePath(junk), "1,2345");
  cli::Io withJunk;
  EXPECT_EQ(cli::run({QStringLiteral("forms")}, withJunk), cli::kExitFailure);
  EXPECT_NE(withJunk.err.find("junk.xsl: the style sheet is not well-formed XML"), std::string::npos) << withJunk.err;
  EXPECT_EQ(QString::fromStdString(withJunk.out).count(QStringLiteral("\nregistered\t")), 2) << withJunk.out;
  ASSERT_TRUE(QFile::remove(junk));
  for (const QString& report : {labPage, labOdt}) {
    SCOPED_TRACE(report.toStdString());
    const QString out = verifyText(report, cli::kExitOk);
    EXPECT_TRUE(out.contains(QStringLiteral("\ndocument\tidentical\n"))) << out.toStdString();
  }
  // The program's own reports still verify beside them.
  verify(html, cli::kExitOk);
  verify(odt, cli::kExitOk);
}

// Only a form is registered, and only one whose hash covers all of it.
TEST_F(VerifyDocumentTest, FormsAddRefusesWhatIsNoFormOfItsOwn) {
  const QByteArray sheet = test::readAll(htmlStyleSheetPath());
  const struct {
    const char* what;
    QByteArray bytes;
    const char* why;
  } cases[] = {
      {"an import", insertBefore(sheet, "  <xsl:output", "  <xsl:import href=\"other.xsl\"/>\n"), "imports, includes or loads"},
      {"a document()", replaceFirst(sheet, "select=\"reportdate\"", "select=\"document('x.xml')\""), "imports, includes or loads"},
      {"no style sheet", "<?xml version=\"1.0\"?><html/>", "not an XSLT style sheet"},
      {"not XML", "1,2345", "not well-formed XML"},
      {"no package", "PK\x03\x04 broken", "not a template"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::Io io;
    EXPECT_EQ(cli::run({QStringLiteral("forms"), QStringLiteral("add"), dir.write(QStringLiteral("form"), c.bytes)}, io),
              cli::kExitFailure);
    EXPECT_NE(io.err.find(c.why), std::string::npos) << io.err;
  }
  EXPECT_FALSE(QDir(registeredFormsFolder()).exists() && !QDir(registeredFormsFolder()).isEmpty());
}

// A report of the 1.14.0.0 release (made by that release, its chromatograms made again at
// their recorded paths by the demo writer): "version", its figures compared all the same.
TEST(VerifyVersionTest, AReportOfAnotherVersionIsToldSoWithItsFiguresCompared) {
  const QString root = QStringLiteral("/tmp/mirelka-1.14-fixture");
  QDir(root).removeRecursively();
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(root, day, error)) << error.toStdString();
  test::ScopedEnv publicDir("PUBLIC", root.toUtf8());
  for (const char* name : {"report-1.14.html", "report-1.14.odt", "report-1.14.xml"}) {
    SCOPED_TRACE(name);
    cli::Io io;
    const QString report = QStringLiteral(MIRELKA_FIXTURES_DIR "/reports-1.14/") + QString::fromLatin1(name);
    EXPECT_EQ(cli::run({QStringLiteral("verify"), report}, io), cli::kExitFailure) << io.out << io.err;
    const QString out = QString::fromStdString(io.out);
    EXPECT_TRUE(out.contains(QStringLiteral("\ndocument\tversion: сделан версией 1.14.0.0; эта версия 1.17.0.0\n")))
        << io.out;
    EXPECT_EQ(out.count(QStringLiteral("unchanged\t")), 8) << io.out;  // seven files and the table
    // The figures are the same: no result, no convergence, no K differs (the facts this
    // version records and that one did not are named).
    for (const QString& line : out.split(u'\n'))
      if (line.startsWith(QStringLiteral("differs\t")))
        EXPECT_FALSE(line.contains(QStringLiteral("мг/м3")) || line.contains(QStringLiteral("сходимость")) ||
                     line.contains(QStringLiteral("K ")))
            << line.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("differs\tверсия программы (в данных отчёта): recorded '1.14.0.0', "
                                            "recomputed '1.17.0.0'")))
        << io.out;
    EXPECT_TRUE(out.endsWith(QStringLiteral("NOT verified\n")));
  }
  QDir(root).removeRecursively();
}

// The reports made in one zone verify in another, with another language, as separate
// programs; and after their chromatograms are copied over themselves with new times.
TEST_F(VerifyDocumentTest, TheReportsVerifyInAnotherZoneAndLanguageAndAfterACopyWithNewTimes) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PUBLIC"), dir.path());
  const auto run = [&env](const QStringList& args, const QString& tz, const QString& lang) {
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("TZ"), tz);
    e.insert(QStringLiteral("LANG"), lang);
    e.insert(QStringLiteral("LC_ALL"), lang);
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(MIRELKA_CLI_PROGRAM), args);
    EXPECT_TRUE(p.waitForFinished(180000)) << args.join(u' ').toStdString();
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
  };
  QStringList args{QStringLiteral("calc")};
  for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << f;
  for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << f;
  for (const QString& f : day.withCartridge) args << QStringLiteral("--with") << f;
  const QString page = dir.file(QStringLiteral("moscow.html")), doc = dir.file(QStringLiteral("moscow.odt")),
                data = dir.file(QStringLiteral("moscow.xml"));
  args << QStringLiteral("--pressure-grad") << QStringLiteral("748,5") << QStringLiteral("--pressure-an")
       << QStringLiteral("752") << QStringLiteral("--now") << QStringLiteral("2026-12-14T23:30:00") << QStringLiteral("--html")
       << page << QStringLiteral("--odt") << doc << QStringLiteral("--report-xml") << data;
  const auto made = run(args, QStringLiteral("Europe/Moscow"), QStringLiteral("ru_RU.UTF-8"));
  ASSERT_EQ(made.first, 0) << made.second.toStdString();
  EXPECT_TRUE(test::readAll(data).contains("<made>2026-12-14T23:30:00+03:00</made>"));
  const auto verifyAll = [&](const char* when) {
    for (const QString& report : {page, doc, data}) {
      SCOPED_TRACE(std::string(when) + " " + report.toStdString());
      // Past midnight in Vladivostok: the report's date is still the Moscow one.
      const auto checked = run({QStringLiteral("verify"), report}, QStringLiteral("Asia/Vladivostok"), QStringLiteral("C"));
      EXPECT_EQ(checked.first, 0) << checked.second.toStdString();
      EXPECT_TRUE(checked.second.contains(QStringLiteral("\ndocument\tidentical\n"))) << checked.second.toStdString();
    }
  };
  verifyAll("as made");
  // Copied over themselves: the same bytes with a new last-write time.
  for (const QString& f : day.calibration + day.withoutCartridge + day.withCartridge) {
    const QByteArray bytes = test::readAll(f);
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    struct utimbuf later {1900000000, 1900000000};
    ASSERT_EQ(::utime(QFile::encodeName(f).constData(), &later), 0);
  }
  verifyAll("after the copy");
}

}  // namespace
