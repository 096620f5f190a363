// The reports' traceability part and mirelka-cli verify: a report of the demo day names the
// bytes of every file it came from, carries its own data, and is checked against them.
#include "calc/CCalcSet.h"
#include "chromatogram/CChmFile.h"
#include "DemoReports.h"
#include "report/ReportData.h"
#include "report/Traceability.h"
#include "platform/SystemError.h"
#include "stgwrite/StgWrite.h"
#include "support/TestSupport.h"
#include "velmora/Velmora.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace mirelka;

namespace {

QString sha256Of(const QString& path) {
  return QString::fromLatin1(QCryptographicHash::hash(test::readAll(path), QCryptographicHash::Sha256).toHex());
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

class TraceabilityTest : public test::DemoReportsTest {};

TEST_F(TraceabilityTest, TheReportDataNamesEveryFileAndEverythingTheFiguresCameFrom) {
  writeReports();
  const QByteArray data = test::readAll(xml);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(data.constData(), static_cast<int>(data.size()), nullptr, nullptr,
                                                     XML_PARSE_NONET));
  const std::optional<TraceRecord> trace = readTraceability(doc.get());
  ASSERT_TRUE(trace.has_value());
  EXPECT_EQ(trace->program, QStringLiteral("Mirelka"));
  EXPECT_EQ(trace->version, QStringLiteral("1.17.0.0"));
  // The moment with the offset from UTC behind it: the same instant read anywhere.
  EXPECT_TRUE(trace->made.startsWith(QStringLiteral("2026-12-14T17:05:00"))) << trace->made.toStdString();
  const QDateTime made = QDateTime::fromString(trace->made, Qt::ISODate);
  EXPECT_NE(made.timeSpec(), Qt::LocalTime) << trace->made.toStdString();
  EXPECT_EQ(made.toSecsSinceEpoch(), QDateTime(QDate(2026, 12, 14), QTime(17, 5)).toSecsSinceEpoch());
  EXPECT_EQ(trace->madeBy, QStringLiteral("mirelka-cli"));
  EXPECT_EQ(trace->decimalSign, QStringLiteral(","));
  EXPECT_FALSE(trace->hasForm);  // the report data alone has no form
  // Every chromatogram of the three groups with the SHA-256 and size of its bytes.
  ASSERT_EQ(trace->files.size(), 7u);
  QStringList all = day.calibration + day.withoutCartridge + day.withCartridge;
  for (size_t i = 0; i < trace->files.size(); ++i) {
    EXPECT_EQ(trace->files[i].path, all[static_cast<qsizetype>(i)]);
    EXPECT_EQ(trace->files[i].sha256, sha256Of(all[static_cast<qsizetype>(i)]));
    EXPECT_EQ(trace->files[i].size, QFileInfo(all[static_cast<qsizetype>(i)]).size());
  }
  EXPECT_EQ(trace->files[0].group, ChromatogramGroup::Calibration);
  EXPECT_EQ(trace->files[6].group, ChromatogramGroup::WithCartridge);
  // The component table: its absolute path and hash, and every row as used.
  EXPECT_EQ(trace->tablePath, day.componentTable);
  EXPECT_EQ(trace->tableSha256, sha256Of(day.componentTable));
  ASSERT_EQ(trace->rows.size(), 10u);
  EXPECT_EQ(trace->rows[0].id, 1);
  EXPECT_EQ(trace->rows[0].name, QStringLiteral("этан"));
  EXPECT_EQ(trace->rows[0].K, 1.87);
  // Pressures as typed and as used, the mode, and the window's lines, all of them.
  EXPECT_EQ(trace->pressureGradTyped, QStringLiteral("748,5"));
  EXPECT_EQ(trace->pressureGrad, 748.5);
  EXPECT_EQ(trace->pressureAn, 752.0);
  EXPECT_EQ(trace->mode, 1);
  ASSERT_EQ(trace->lines.size() + 1, static_cast<size_t>(calcLines.size()));
  EXPECT_EQ(trace->convergence, calcLines[0]);
  for (size_t i = 0; i < trace->lines.size(); ++i)
    EXPECT_EQ(trace->lines[i].name + u'\t' + trace->lines[i].value, calcLines[static_cast<qsizetype>(i + 1)]);
  // Each calibration file's own methane factor, and the passport's facts.
  const QString text = QString::fromUtf8(data);
  for (const QString& path : day.calibration) {
    CChmFile chromatogram;
    ASSERT_EQ(chromatogram.Open(path), 1);
    double k = 0.0;
    for (const PeakRecord& peak : chromatogram.peaks.peaks)
      if (peak.name == QStringLiteral("метан") && peak.concentration > 0) k = peak.concentration / peak.area;
    EXPECT_TRUE(text.contains(QStringLiteral("<file><path>%1</path><K>%2</K></file>").arg(path, traceNumber(k))))
        << path.toStdString();
  }
  EXPECT_TRUE(data.contains("<operator>Кузнецова Е.П.</operator>"));
  EXPECT_TRUE(data.contains("<analysed>2026-12-14T"));
  // The page carries the same document, and shows the section after the signatures.
  // The page carries the same document, with the style sheet it was made with.
  const QByteArray page = test::readAll(html);
  const QByteArray carried = embeddedReportData(page);
  const qsizetype form = carried.indexOf("<form>");
  ASSERT_GT(form, 0);
  const qsizetype formEnd = carried.indexOf("</form>", form) + 7;
  EXPECT_EQ(QByteArray(carried).remove(form, formEnd - form), data.trimmed());
  EXPECT_EQ(carried.mid(form, formEnd - form),
            "<form><kind>style-sheet</kind><sha256>" + sha256Of(htmlStyleSheetPath()).toUtf8() +
                "</sha256></form>");
  const qsizetype section = page.indexOf("Сведения для прослеживаемости");
  EXPECT_GT(section, page.indexOf("Проверил"));
  EXPECT_GT(page.indexOf(trace->files[3].sha256.toUtf8()), section);
}

TEST_F(TraceabilityTest, EveryFormOfTheDaysReportVerifies) {
  writeReports();
  for (const QString& report : {html, odt, xml}) {
    const QJsonObject v = verifyJson(report, cli::kExitOk);
    EXPECT_TRUE(v.value(QStringLiteral("verified")).toBool()) << report.toStdString();
    EXPECT_EQ(v.value(QStringLiteral("report")).toString(), report);
    const QJsonArray files = v.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 7);
    for (const QJsonValue& f : files) {
      EXPECT_EQ(f.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
      EXPECT_EQ(f.toObject().value(QStringLiteral("now")).toString(), f.toObject().value(QStringLiteral("recorded")).toString());
    }
    EXPECT_EQ(v.value(QStringLiteral("componentTable")).toObject().value(QStringLiteral("status")).toString(),
              QStringLiteral("unchanged"));
    for (const QJsonValue& l : v.value(QStringLiteral("lines")).toArray())
      EXPECT_TRUE(l.toObject().value(QStringLiteral("match")).toBool()) << l.toObject().value(QStringLiteral("name")).toString().toStdString();
    // Usual pressures: nothing to warn of.
    EXPECT_TRUE(v.value(QStringLiteral("warnings")).isArray());
    EXPECT_TRUE(v.value(QStringLiteral("warnings")).toArray().isEmpty());
  }
  EXPECT_FALSE(calcErr.contains(QStringLiteral("warning")));
}

// A pressure outside 400–900 mm Hg: calc warns, its reports mark it (from the traceability
// part, the described elements as typed), and verify tells it on a warning line without
// changing the verdict.
TEST_F(TraceabilityTest, AnUnusualPressureIsWarnedOfMarkedAndVerifiedWithAWarning) {
  writeReports(QStringLiteral("74,85"), {QStringLiteral("--allow-warnings")});
  const QString warning = QStringLiteral("давление при анализе 74,85 мм рт. ст. вне обычных пределов 400–900 мм рт. ст.");
  EXPECT_TRUE(calcErr.contains(QStringLiteral("mirelka-cli: calc: warning: pressure: ") + warning)) << calcErr.toStdString();
  EXPECT_FALSE(calcErr.contains(QStringLiteral("давление при градуировке")));

  // The traceability part records the mark and reads it back.
  const QByteArray data = test::readAll(xml);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(data.constData(), static_cast<int>(data.size()), nullptr, nullptr,
                                                     XML_PARSE_NONET));
  const std::optional<TraceRecord> trace = readTraceability(doc.get());
  ASSERT_TRUE(trace.has_value());
  EXPECT_TRUE(trace->pressureAnOutsideUsual);
  EXPECT_FALSE(trace->pressureGradOutsideUsual);
  EXPECT_EQ(trace->pressureAnTyped, QStringLiteral("74,85"));
  EXPECT_EQ(trace->pressureAn, 74.85);
  EXPECT_TRUE(data.contains("<PressAn>74,85</PressAn>"));
  EXPECT_TRUE(data.contains("<outsideUsual><low>400</low><high>900</high></outsideUsual>"));
  ASSERT_EQ(recordedWarnings(*trace), (std::vector<CalcWarning>{{QStringLiteral("pressure"), warning, {}}}));

  // Both reports print the mark beside the pressure, in an element of its own.
  const QByteArray page = test::readAll(html);
  EXPECT_TRUE(page.contains("<td>74,85<span class=\"unusual-pressure\"> (вне 400–900 мм рт. ст.)</span>"));
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
  QByteArray content;
  for (const auto& [name, bytes] : parts)
    if (name == QStringLiteral("content.xml")) content = bytes;
  EXPECT_TRUE(content.contains("74,85<text:span text:style-name=\"PressureMark\"> (вне 400–900 мм рт. ст.)</text:span>"));

  // verify: still verified, with the warning before the verdict.
  for (const QString& report : {html, odt, xml}) {
    const cli::Io text = verify(report, cli::kExitOk);
    const QStringList lines = QString::fromStdString(text.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), QStringLiteral("verified")) << text.out;
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("warning\tpressure\t") + warning) << text.out;
    const QJsonObject v = verifyJson(report, cli::kExitOk);
    EXPECT_TRUE(v.value(QStringLiteral("verified")).toBool());
    const QJsonObject expected{{QStringLiteral("kind"), QStringLiteral("pressure")}, {QStringLiteral("text"), warning}};
    EXPECT_EQ(v.value(QStringLiteral("warnings")).toArray(), QJsonArray{expected});
  }
}

// A calibration of 27.11 for the samples of 14.12: the warnings are recorded with what they
// were computed with, verify computes them again from the recorded inputs (the same), and a
// report whose warnings were edited is no longer the document and names them.
TEST_F(TraceabilityTest, TheWarningsAreRecordedComputedAgainByVerifyAndAnEditedOneIsNamed) {
  QStringList args{QStringLiteral("calc")};
  for (const QString& f : day.history)
    if (f.contains(QStringLiteral("/2026-11-27/"))) args << QStringLiteral("--calibration") << f;
  for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << f;
  args << QStringLiteral("--pressure-grad") << QStringLiteral("748,5") << QStringLiteral("--pressure-an")
       << QStringLiteral("752") << QStringLiteral("--now") << QStringLiteral("2026-12-14T17:05:00") << QStringLiteral("--html")
       << html << QStringLiteral("--odt") << odt << QStringLiteral("--report-xml") << xml;
  cli::Io refused;
  ASSERT_EQ(cli::run(args, refused), cli::kExitFailure);  // warnings: no report without the flag
  EXPECT_FALSE(QFile::exists(html) || QFile::exists(odt) || QFile::exists(xml));
  cli::Io made;
  ASSERT_EQ(cli::run(args << QStringLiteral("--allow-warnings"), made), cli::kExitOk) << made.err;

  const QByteArray data = test::readAll(xml);
  EXPECT_TRUE(data.contains("<warnings><calibrationAgeDays>1</calibrationAgeDays><identificationThreshold>2"
                            "</identificationThreshold><warning><kind>convergence</kind><text>НЕТ сходимости калибровки "
                            "(28,55 % &gt; 15 %)</text></warning><warning><kind>calibration-age</kind><text>градуировка "
                            "27.11.2026, пробы 14.12.2026</text></warning></warnings></trace>"))
      << data.toStdString();
  const QJsonArray expected{
      QJsonObject{{QStringLiteral("kind"), QStringLiteral("convergence")},
                  {QStringLiteral("text"), QStringLiteral("НЕТ сходимости калибровки (28,55 % > 15 %)")}},
      QJsonObject{{QStringLiteral("kind"), QStringLiteral("calibration-age")},
                  {QStringLiteral("text"), QStringLiteral("градуировка 27.11.2026, пробы 14.12.2026")}}};
  for (const QString& report : {html, odt, xml}) {
    const QJsonObject v = verifyJson(report, cli::kExitOk);
    EXPECT_TRUE(v.value(QStringLiteral("verified")).toBool()) << report.toStdString();
    EXPECT_EQ(v.value(QStringLiteral("warnings")).toArray(), expected) << report.toStdString();
  }

  // The report data with a warning softened: not the document, and the warnings named.
  QByteArray edited = data;
  edited.replace("(28,55 % &gt; 15 %)", "(8,55 % &gt; 15 %)");
  ASSERT_NE(edited, data);
  const QString forged = dir.write(QStringLiteral("forged.xml"), edited);
  const QJsonObject v = verifyJson(forged, cli::kExitFailure);
  EXPECT_FALSE(v.value(QStringLiteral("verified")).toBool());
  EXPECT_EQ(v.value(QStringLiteral("document")).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("differs"));
  bool named = false;
  for (const QJsonValue& l : v.value(QStringLiteral("lines")).toArray()) {
    const QJsonObject line = l.toObject();
    if (line.value(QStringLiteral("name")).toString() != QStringLiteral("предупреждения (в данных отчёта)")) continue;
    named = true;
    EXPECT_FALSE(line.value(QStringLiteral("match")).toBool());
    EXPECT_TRUE(line.value(QStringLiteral("recorded")).toString().contains(QStringLiteral("(8,55 % > 15 %)")));
    EXPECT_TRUE(line.value(QStringLiteral("recomputed")).toString().contains(QStringLiteral("(28,55 % > 15 %)")));
  }
  EXPECT_TRUE(named);
}

TEST_F(TraceabilityTest, AChangedOrMissingChromatogramFails) {
  writeReports();
  // One sample of a chromatogram rewritten: the same file name, other bytes.
  const QString changed = day.withoutCartridge[0];
  QByteArray bytes = test::readAll(changed);
  const qsizetype signal = bytes.size() / 2;
  bytes[signal] = static_cast<char>(bytes[signal] ^ 0x01);
  {
    QFile f(changed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QJsonObject v = verifyJson(html, cli::kExitFailure);
  EXPECT_FALSE(v.value(QStringLiteral("verified")).toBool());
  for (const QJsonValue& f : v.value(QStringLiteral("files")).toArray()) {
    const QJsonObject file = f.toObject();
    const bool isChanged = file.value(QStringLiteral("path")).toString() == changed;
    EXPECT_EQ(file.value(QStringLiteral("status")).toString(),
              isChanged ? QStringLiteral("changed") : QStringLiteral("unchanged"));
  }
  // A file removed.
  ASSERT_TRUE(QFile::remove(day.withCartridge[1]));
  v = verifyJson(odt, cli::kExitFailure);
  bool missing = false;
  for (const QJsonValue& f : v.value(QStringLiteral("files")).toArray()) {
    const QJsonObject file = f.toObject();
    if (file.value(QStringLiteral("path")).toString() != day.withCartridge[1]) continue;
    missing = true;
    EXPECT_EQ(file.value(QStringLiteral("status")).toString(), QStringLiteral("missing"));
    EXPECT_TRUE(file.value(QStringLiteral("now")).isNull());
  }
  EXPECT_TRUE(missing);
  const std::string text = verify(xml, cli::kExitFailure).out;
  EXPECT_NE(text.find("missing\t" + day.withCartridge[1].toStdString()), std::string::npos) << text;
  EXPECT_NE(text.find("NOT verified"), std::string::npos);
}

// The first figure of the results table, one digit changed, in the page and in the ODT (whose
// traceability section repeats every result line, so the figure stays elsewhere in its text).
TEST_F(TraceabilityTest, AFigureEditedInTheResultsTableFailsNamingTheLine) {
  writeReports();
  const auto changeDigitAfter = [](QByteArray& text, const QByteArray& mark) {
    const qsizetype at = text.indexOf(mark);
    if (at < 0) return false;
    const qsizetype digit = at + mark.size();
    text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
    return true;
  };
  QByteArray page = test::readAll(html);
  ASSERT_TRUE(changeDigitAfter(page, "class=\"value\">"));
  const QString editedPage = dir.write(QStringLiteral("edited.html"), page);
  std::vector<velmora::Part> parts;
  ASSERT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
  bool changed = false;
  for (velmora::Part& p : parts) {
    if (p.first != QStringLiteral("content.xml")) continue;
    const qsizetype results = p.second.indexOf("table:name=\"Table4\"");
    ASSERT_GT(results, 0);
    QByteArray after = p.second.mid(results);
    changed = changeDigitAfter(after, "<text:p text:style-name=\"CellRight\">");
    p.second = p.second.left(results) + after;
  }
  ASSERT_TRUE(changed);
  const QString editedOdt = dir.file(QStringLiteral("edited.odt"));
  ASSERT_EQ(velmora::writePackage(editedOdt, parts), velmora::kOk);

  const struct {
    QString report;
    QString failing;
  } cases[] = {{editedPage, QStringLiteral("предельные углеводороды (на странице)")},
               {editedOdt, QStringLiteral("предельные углеводороды (в документе)")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report.toStdString());
    const QJsonObject v = verifyJson(c.report, cli::kExitFailure);
    QStringList failing;
    for (const QJsonValue& l : v.value(QStringLiteral("lines")).toArray())
      if (!l.toObject().value(QStringLiteral("match")).toBool()) failing << l.toObject().value(QStringLiteral("name")).toString();
    EXPECT_EQ(failing, QStringList{c.failing});
    // Its files are all as they were: only the figure fails.
    for (const QJsonValue& f : v.value(QStringLiteral("files")).toArray())
      EXPECT_EQ(f.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
  }
}

// The recorded rows are proved against the table version the report names: the table file
// while it is that version, else that version in the table's log; a table changed with no
// record of its earlier version leaves them unproven, and the report is not verified.
TEST_F(TraceabilityTest, TheRecordedRowsAreProvedByTheTableOrItsLog) {
  writeReports();
  const auto status = [&](const QJsonObject& v) {
    return v.value(QStringLiteral("componentTable")).toObject().value(QStringLiteral("status")).toString();
  };
  EXPECT_EQ(status(verifyJson(html, cli::kExitOk)), QStringLiteral("unchanged"));

  // Changed through the program: the log holds the signed version.
  cli::Io io;
  ASSERT_EQ(cli::run({QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("этан"), QStringLiteral("3,74")},
                     io),
            cli::kExitOk)
      << io.err;
  for (const QString& report : {html, odt, xml}) {
    const QJsonObject v = verifyJson(report, cli::kExitOk);
    EXPECT_TRUE(v.value(QStringLiteral("verified")).toBool()) << report.toStdString();
    EXPECT_EQ(status(v), QStringLiteral("logged")) << report.toStdString();
  }

  // Changed by another program, and no log with the signed version.
  QFile::remove(QFileInfo(day.componentTable).dir().filePath(QStringLiteral("CompsTable.log")));
  const QJsonObject unproven = verifyJson(html, cli::kExitFailure);
  EXPECT_FALSE(unproven.value(QStringLiteral("verified")).toBool());
  EXPECT_EQ(status(unproven), QStringLiteral("unproven"));
  EXPECT_FALSE(unproven.value(QStringLiteral("componentTable")).toObject().value(QStringLiteral("reason")).toString().isEmpty());
  const cli::Io text = verify(html, cli::kExitFailure);
  EXPECT_NE(text.out.find("unproven\tcomponent table"), std::string::npos) << text.out;
}

// A K raised in the report's recorded rows (its result line edited to match) is caught:
// the table version the report names holds another K.
TEST_F(TraceabilityTest, AForgedCoefficientIsNotVerified) {
  writeReports();
  QByteArray data = test::readAll(xml);
  const qsizetype at = data.indexOf("<name>этан</name>");
  ASSERT_GT(at, 0);
  const qsizetype k = data.indexOf("<K>1.87</K>", at);
  ASSERT_GT(k, at) << data.mid(at, 200).constData();
  data.replace(k, 11, "<K>2.87</K>");
  const QString forged = dir.write(QStringLiteral("forged.xml"), data);
  const cli::Io io = verify(forged, cli::kExitFailure);
  EXPECT_NE(io.out.find("differs\tK компонента этан (таблица компонентов): recorded '2.87', recomputed '1.87'"),
            std::string::npos)
      << io.out;
}

// Files given with relative paths are recorded by their full paths: the untouched report
// verifies from any working folder.
TEST_F(TraceabilityTest, RelativePathsAreRecordedInFull) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QDir here(dir.path());
  QStringList args{QStringLiteral("calc")};
  for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << here.relativeFilePath(f);
  for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << here.relativeFilePath(f);
  args << QStringLiteral("--pressure-grad") << QStringLiteral("748,5") << QStringLiteral("--pressure-an")
       << QStringLiteral("752") << QStringLiteral("--report-xml") << QStringLiteral("relative.xml");
  cli::Io io;
  const int status = cli::run(args, io);
  ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
  EXPECT_EQ(status, cli::kExitOk) << io.err;
  const QByteArray data = test::readAll(dir.file(QStringLiteral("relative.xml")));
  for (const QString& f : day.calibration + day.withoutCartridge)
    EXPECT_TRUE(data.contains(("<path>" + f + "</path>").toUtf8())) << f.toStdString();
  verify(dir.file(QStringLiteral("relative.xml")), cli::kExitOk);
  QDir::setCurrent(before);
}

TEST_F(TraceabilityTest, AFileThatIsNoReportIsAUsageError) {
  const QString foreign = dir.write(QStringLiteral("foreign.html"), "<html><body><p>Отчёт другой программы</p></body></html>");
  const cli::Io io = verify(foreign, cli::kExitUsage);
  EXPECT_TRUE(io.out.empty());
  EXPECT_NE(io.err.find("no Mirelka report"), std::string::npos) << io.err;
  verify(dir.write(QStringLiteral("data.xml"), "<?xml version=\"1.0\"?><Document><reportdate/></Document>"),
         cli::kExitUsage);
  verify(dir.write(QStringLiteral("fake.odt"), "PK\x03\x04 not a package"), cli::kExitUsage);
}

// Any change to the page ends NOT verified, the place named by its line; the figure-by-figure
// comparison beside it reads the page as a reader sees it: markup and character references
// within a figure change no figure, a figure or a row hidden from the reader is named.
TEST_F(TraceabilityTest, AnyChangeToThePageEndsNotVerifiedAndHiddenFiguresAreNamed) {
  writeReports();
  const QByteArray page = test::readAll(html);
  const QByteArray mark = "class=\"value\">";
  const qsizetype at = page.indexOf(mark) + mark.size();
  const qsizetype end = page.indexOf("</td>", at);
  ASSERT_GT(at, mark.size());
  ASSERT_GT(end, at);
  const QByteArray figure = page.mid(at, end - at);  // "9,3017±2,1394"
  const qsizetype rowStart = page.lastIndexOf("<tr", at);
  const qsizetype rowEnd = page.indexOf("</tr>", at) + 5;
  const auto edited = [&](const QByteArray& replacement) {
    return QByteArray(page).replace(at, end - at, replacement);
  };
  const auto lineOf = [&page](qsizetype offset) { return page.left(offset).count('\n') + 1; };
  const struct {
    const char* what;
    QByteArray page;
    qsizetype line;  // where the change starts
    bool figureNamed;
  } cases[] = {
      {"the figure in markup", edited("<b>" + figure.left(3) + "</b>" + figure.mid(3)), lineOf(at), false},
      {"a digit as a character reference", edited(figure.left(1) + "&#44;" + figure.mid(2)), lineOf(at), false},
      {"a comment in the cell", edited(figure.left(2) + "<!-- checked -->" + figure.mid(2)), lineOf(at), false},
      {"the figure hidden in a comment", edited("<!--" + figure + "-->"), lineOf(at), true},
      {"the row hidden in a comment", QByteArray(page).insert(rowEnd, "-->").insert(rowStart, "<!--"), lineOf(rowStart),
       true},
  };
  ASSERT_TRUE(figure.left(1) == "9" && figure.mid(1, 1) == ",");  // the day's first sum
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString out = QString::fromStdString(verify(dir.write(QStringLiteral("edited.html"), c.page), cli::kExitFailure).out);
    EXPECT_TRUE(out.contains(QStringLiteral("\ndocument\tdiffers: line %1, column ").arg(c.line))) << out.toStdString();
    EXPECT_EQ(out.contains(QStringLiteral("differs\tпредельные углеводороды")), c.figureNamed) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("NOT verified\n")));
  }
}

// A report the system cannot read is not said to be no report: "cannot read", the path and
// the reason, exit status 2.
TEST_F(TraceabilityTest, AReportThatCannotBeReadIsToldSoWithTheReason) {
  QDir(dir.path()).mkdir(QStringLiteral("folder.html"));
  const struct {
    QString path;
    QString reason;
  } cases[] = {
      {dir.file(QStringLiteral("absent.html")), systemErrorText(ENOENT)},
      {dir.file(QStringLiteral("folder.html")), systemErrorText(EISDIR)},
  };
  for (const auto& c : cases) {
    const cli::Io io = verify(c.path, cli::kExitUsage);
    EXPECT_TRUE(io.out.empty());
    EXPECT_EQ(io.err, QStringLiteral("mirelka-cli: verify: '%1': cannot read: %2\n").arg(c.path, c.reason).toStdString());
  }
}

// A recorded file the system cannot read is "unreadable", with the reason: neither changed
// nor missing, and nothing is recomputed from the files that could be read (no "differs").
TEST_F(TraceabilityTest, ARecordedFileThatCannotBeReadIsUnreadableAndNothingIsRecomputed) {
  writeReports();
  const QString unreadable = day.withoutCartridge[1];
  ASSERT_TRUE(QFile::remove(unreadable));
  ASSERT_TRUE(QDir().mkdir(unreadable));  // a folder where the file was: reading it fails
  const QJsonObject v = verifyJson(html, cli::kExitFailure);
  EXPECT_FALSE(v.value(QStringLiteral("verified")).toBool());
  for (const QJsonValue& f : v.value(QStringLiteral("files")).toArray()) {
    const QJsonObject file = f.toObject();
    if (file.value(QStringLiteral("path")).toString() == unreadable) {
      EXPECT_EQ(file.value(QStringLiteral("status")).toString(), QStringLiteral("unreadable"));
      EXPECT_EQ(file.value(QStringLiteral("reason")).toString(), systemErrorText(EISDIR));
      EXPECT_TRUE(file.value(QStringLiteral("now")).isNull());
    } else {
      EXPECT_EQ(file.value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
      EXPECT_FALSE(file.contains(QStringLiteral("reason")));
    }
  }
  EXPECT_TRUE(v.value(QStringLiteral("lines")).toArray().isEmpty());
  const cli::Io io = verify(odt, cli::kExitFailure);
  const QString text = QString::fromStdString(io.out);
  EXPECT_TRUE(text.contains(QStringLiteral("unreadable\t%1: cannot read: %2\n").arg(unreadable, systemErrorText(EISDIR))))
      << io.out;
  EXPECT_FALSE(text.contains(QStringLiteral("differs"))) << io.out;
  EXPECT_TRUE(text.endsWith(QStringLiteral("NOT verified\n")));
  EXPECT_NE(io.err.find("a recorded file cannot be read; nothing was recomputed"), std::string::npos) << io.err;
}

// A record of a report made before its warnings were recorded, whose pressure is out, is
// still warned of; usual pressures and pressures not set are not.
TEST(TraceWarnings, AnOlderRecordsUnusualPressureIsWarnedOfAndUsualOnesAreNot) {
  TraceRecord r;
  r.pressureGradTyped = QStringLiteral("7485");
  r.pressureGrad = 7485.0;
  r.pressureAnTyped = QStringLiteral("752");
  r.pressureAn = 752.0;
  ASSERT_EQ(recordedWarnings(r).size(), 1u);
  EXPECT_EQ(recordedWarnings(r)[0].kind, QStringLiteral("pressure"));
  EXPECT_EQ(recordedWarnings(r)[0].text,
            QStringLiteral("давление при градуировке 7485 мм рт. ст. вне обычных пределов 400–900 мм рт. ст."));
  r.pressureGrad = 400.0;
  r.pressureAn = CCalcSet::kPressureNotSet;
  EXPECT_TRUE(recordedWarnings(r).empty());
  // A recorded list is taken as it stands.
  r.hasWarnings = true;
  r.warnings = {{QStringLiteral("convergence"), QStringLiteral("НЕТ сходимости калибровки (28,55 % > 15 %)"), {}}};
  EXPECT_EQ(recordedWarnings(r), r.warnings);
}

}  // namespace
