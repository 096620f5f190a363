// mirelka-cli calc on chromatogram files written for the test.
#include "cli/Cli.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/SystemError.h"
#include "stgwrite/StgWrite.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <random>

using namespace mirelka;
using mirelka::test::TempDir;

namespace {

using stgwrite::PeakArea;
using stgwrite::withAreas;


// Runs the calc command in-process on component tables, chromatograms and pressures made for the
// test, and checks its status, text, JSON and reports. A test writes its inputs into a temporary
// folder, passes their paths to run() and gets back what that one call produced, so several runs
// can be compared side by side. Calibration files give the factor K from methane's concentration
// and area; analysis files, with and without, give peak areas by component name. The tests go from
// a worked example through refused, damaged and unreadable files and the spelling of options to a
// comparison with the same calculation done afresh.
struct CliRun {
  int status;
  QString out;
  QString err;
};

// gtest builds a new object for each test, so names such as cal.stg can be used again without
// meeting an earlier test's files.
class CalcCliTest : public ::testing::Test {
 protected:
  // An entry is component, concentration and area: {метан, 10, 25} gives the calibration factor 10
  // / 25 = 0.4. A failed write is recorded as a test failure, but the path is returned all the
  // same.
  QString write(const QString& name, const std::vector<PeakArea>& peaks) {
    const QString path = dir.file(name);
    EXPECT_TRUE(stgwrite::writeChromatogram(path, withAreas(peaks)));
    return path;
  }
  // Puts a CP1251 header line before the rows, which are appended as raw bytes without conversion.
  // The file name is fixed, so a test has room for one such table.
  QString table(const QByteArray& lines) {
    return dir.write(QStringLiteral("CompsTable.csv"), test::cp1251(QStringLiteral("№;Компонент;;K;Группа\r\n")) + lines);
  }
  // The list is taken by value because the command name is put in front of it. The Io is local, so
  // nothing carries over from one run to the next.
  CliRun run(QStringList args) {
    cli::Io io;
    args.prepend(QStringLiteral("calc"));
    const int status = cli::run(args, io);
    return {status, QString::fromStdString(io.out), QString::fromStdString(io.err)};
  }
  // Output that is not a JSON object gives an empty one, where a missing key reads as false, 0 or
  // an empty string unless the caller passes another default.
  static QJsonObject json(const CliRun& r) { return QJsonDocument::fromJson(r.out.toUtf8()).object(); }

  TempDir dir;
  NumericConventionGuard conventions;
};

TEST_F(CalcCliTest, WorkedExampleAsText) {
  const QString components = table(test::cp1251(QStringLiteral("1;этан;---;1,5;0\r\n2;этилен;---;2,0;1\r\n")));
  // The factors are 10 / 25 = 0.4 and 11 / 25 = 0.44. K is their harmonic mean, 2 / (2.5 + 2.2727)
  // = 0.41905, printed as 0,42, and the spread is 0.04 / 0.41905 = 9,55%. Метан with a capital
  // letter counts as methane too.
  const QString cal1 = write(QStringLiteral("cal1.stg"), {{QStringLiteral("метан"), 10, 25}});
  const QString cal2 = write(QStringLiteral("cal2.stg"), {{QStringLiteral("Метан"), 11, 25}});
  const QString without = write(QStringLiteral("without.stg"), {{QStringLiteral("этан"), 0, 100}, {QStringLiteral("этилен"), 0, 50}});
  const QString with = write(QStringLiteral("with.stg"), {{QStringLiteral("этан"), 0, 80}});
  // The calibrations stand on both sides of --with, one of them after '=', and one pressure has a
  // decimal comma; the result depends on none of this.
  const CliRun r = run({QStringLiteral("--components"), components, QStringLiteral("--calibration"), cal1,
                        QStringLiteral("--with"), with, QStringLiteral("--calibration=") + cal2, QStringLiteral("--without"),
                        without, QStringLiteral("--mode"), QStringLiteral("1"), QStringLiteral("--pressure-grad"),
                        QStringLiteral("760"), QStringLiteral("--pressure-an"), QStringLiteral("750,0")});
  EXPECT_EQ(r.status, cli::kExitOk) << r.err.toStdString();
  EXPECT_EQ(r.err, QString());
  // The common scale is 0.41905 * 760 / 750 * 1.07 (the factor of mode 1) = 0.454359. The first
  // sum is 80 * 0.75 * scale = 27.2616, from the area with; the second is (100 + 50 - 80) * 0.88 *
  // scale = 27.9885. A component is its area without, times its coefficient and the scale: этан
  // 100 * 1.5 * scale = 68.1539. The part after the sign is 23% of the value: 27.2616 * 0.23 =
  // 6.2702.
  EXPECT_EQ(r.out, QStringLiteral("Сходимость калибровки есть (9,55%), K=0,42\n"
                                  "предельные углеводороды \t27,2616±6,2702 мг/м3\n"
                                  "непредельные углеводороды\t27,9885±6,4374 мг/м3\n"
                                  "этан\t68,1539±15,6754 мг/м3\n"
                                  "этилен\t45,4359±10,4503 мг/м3\n"));
}

TEST_F(CalcCliTest, RefusedAndDamagedFilesAreNamedOnStandardError) {
  const QString components = table("1;x;---;1;0\r\n");
  // Methane is present but its concentration is 0, which is enough for a refusal. A refused
  // calibration does not fail the run by itself: the second run below succeeds with this file
  // still in the list.
  const QString noMethane = write(QStringLiteral("no-methane.stg"), {{QStringLiteral("метан"), 0, 25}});
  const QString junk = dir.write(QStringLiteral("junk.stg"), "this is not a chromatogram");
  const QString good = write(QStringLiteral("good.stg"), {{QStringLiteral("метан"), 5, 10}});
  RecordingMessages messages;
  // Declared after the recorder it uses, so it is destroyed first.
  ScopedMessages scope(messages);
  // The good calibration comes last: the refused and the damaged file before it must not end the
  // reading of the list.
  const QStringList args = {QStringLiteral("--components"), components, QStringLiteral("--calibration"), noMethane,
                            QStringLiteral("--without"), junk, QStringLiteral("--calibration"), good,
                            QStringLiteral("--json")};
  const QString refusal = noMethane + QStringLiteral(": В хроматограмме должен присутствовать метан с концентрацией больше нуля!");
  const QString damaged = junk + QStringLiteral(": the file could not be read completely: файл повреждён (not a compound file)");
  // A damaged file used by the calculation fails it: nothing is printed, no report written.
  const CliRun refused = run(args);
  EXPECT_EQ(refused.status, cli::kExitFailure);
  EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
  const QStringList errors = refused.err.trimmed().split(u'\n');
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(errors.size(), 3);
  EXPECT_EQ(errors[0], refusal);
  EXPECT_EQ(errors[1], damaged);
  EXPECT_TRUE(errors[2].contains(QStringLiteral("--allow-incomplete"))) << errors[2].toStdString();
  // Allowed, it computes from what could be read, and names the file as read in part.
  const CliRun r = run(args + QStringList{QStringLiteral("--allow-incomplete")});
  EXPECT_EQ(r.status, cli::kExitOk);
  // The damaged file is also the calculation's warning, as the reports print it.
  const QString warning = QStringLiteral("mirelka-cli: calc: warning: incomplete: junk.stg: файл прочитан не полностью "
                                         "(файл повреждён (not a compound file))");
  EXPECT_EQ(r.err.trimmed().split(u'\n'), (QStringList{refusal, damaged, warning}));
  EXPECT_TRUE(messages.entries.empty());  // told once, on standard error, not as a message box
  const QJsonObject out = json(r);
  EXPECT_EQ(out[QStringLiteral("refused")].toArray(), QJsonArray{noMethane});
  const QJsonArray incomplete = out[QStringLiteral("incomplete")].toArray();
  ASSERT_EQ(incomplete.size(), 1);
  EXPECT_EQ(incomplete[0].toObject()[QStringLiteral("path")].toString(), junk);
  const QJsonArray warnings = out[QStringLiteral("warnings")].toArray();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0].toObject()[QStringLiteral("kind")].toString(), QStringLiteral("incomplete"));
  // A comparison of endings, as the line on standard error has the command name and the kind of
  // warning in front.
  EXPECT_TRUE(warning.endsWith(warnings[0].toObject()[QStringLiteral("text")].toString()));
  EXPECT_EQ(incomplete[0].toObject()[QStringLiteral("reason")].toString(), QStringLiteral("файл повреждён (not a compound file)"));
  // The good file alone counts: 5 / 10 = 0.5, which a double holds exactly, so no tolerance is
  // needed.
  EXPECT_EQ(out[QStringLiteral("K")].toDouble(), 0.5);
  // The default is the opposite of the expected value, so a missing key fails the check. The
  // question mark given for convergence below serves the same end.
  EXPECT_EQ(out[QStringLiteral("calculated")].toBool(true), false);  // no pressures given
  EXPECT_TRUE(out[QStringLiteral("lines")].toArray().isEmpty());
  EXPECT_EQ(out[QStringLiteral("convergence")].toString(QStringLiteral("?")), QString());
}

// A file the system could not read (or hash) may be a good one: nothing is computed
// without it, nothing printed, no report written, the earlier ones kept; the file and the
// system's reason are named.
TEST_F(CalcCliTest, AFileTheSystemCannotReadFailsTheCalculationAndKeepsTheEarlierReports) {
  const QString components = table("1;этан;---;1,5;0\r\n");
  const QString cal = write(QStringLiteral("cal.stg"), {{QStringLiteral("метан"), 10, 25}});
  const QString without = write(QStringLiteral("without.stg"), {{QStringLiteral("этан"), 0, 100}});
  // A folder with a chromatogram's extension exists but cannot be read as a file, so its reason
  // must differ from that of a missing one.
  QDir(dir.path()).mkdir(QStringLiteral("folder.stg"));
  const struct {
    const char* what;
    QString path;
    QString reason;
  } cases[] = {
      {"missing", dir.file(QStringLiteral("missing.stg")), systemErrorText(ENOENT)},
      {"a folder", dir.file(QStringLiteral("folder.stg")), systemErrorText(EISDIR)},
  };
  // Contents that no report would have, so a report that was rewritten or merely truncated shows
  // in the comparison after the run.
  const QString html = dir.write(QStringLiteral("report.html"), "earlier page");
  const QString xml = dir.write(QStringLiteral("report.xml"), "earlier data");
  for (const auto& c : cases) {
    // The bad path is tried as a calibration and as an analysis. A good file of either kind is
    // given as well, so the failure comes from the bad path alone.
    for (const char* option : {"--calibration", "--with"}) {
      SCOPED_TRACE(std::string(c.what) + " " + option);
      // --allow-incomplete is given and does not help: it covers files whose content is damaged,
      // not files that the system failed to deliver.
      const CliRun r = run({QStringLiteral("--components"), components, QStringLiteral("--calibration"), cal,
                            QStringLiteral("--without"), without, QString::fromLatin1(option), c.path,
                            QStringLiteral("--pressure-grad"), QStringLiteral("750"), QStringLiteral("--pressure-an"),
                            QStringLiteral("750"), QStringLiteral("--html"), html, QStringLiteral("--report-xml"), xml,
                            QStringLiteral("--allow-incomplete")});
      EXPECT_EQ(r.status, cli::kExitFailure);
      EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
      EXPECT_TRUE(r.err.startsWith(QStringLiteral("mirelka-cli: calc: '%1' could not be read: %2\n").arg(c.path, c.reason)))
          << r.err.toStdString();
      // The refusal of a calibration names метан, so its absence shows that the unread file was
      // not taken for one without methane.
      EXPECT_FALSE(r.err.contains(QStringLiteral("метан")));  // not judged for what it was not read
      EXPECT_EQ(test::readAll(html), "earlier page");
      EXPECT_EQ(test::readAll(xml), "earlier data");
    }
  }
}

// A report computed with a damaged file (--allow-incomplete) marks it where it is listed,
// in both reports, and in the traceability part; it still verifies.
TEST_F(CalcCliTest, ADamagedFileIsMarkedInBothReportsAndTheTraceabilityPart) {
  const QString components = table("1;этан;---;1,5;0\r\n");
  const QString cal = write(QStringLiteral("cal.stg"), {{QStringLiteral("метан"), 10, 25}});
  const QString without = write(QStringLiteral("without.stg"), {{QStringLiteral("этан"), 0, 100}});
  const QString junk = dir.write(QStringLiteral("junk.stg"), "this is not a chromatogram");
  const QString html = dir.file(QStringLiteral("r.html")), xml = dir.file(QStringLiteral("r.xml")),
                odtXml = dir.file(QStringLiteral("r-odt.xml"));
  // The damaged file stands beside a good one under --without, so there are still results to
  // report. One run writes all three outputs, which therefore describe the same calculation.
  const CliRun r = run({QStringLiteral("--components"), components, QStringLiteral("--calibration"), cal,
                        QStringLiteral("--without"), without, QStringLiteral("--without"), junk,
                        QStringLiteral("--pressure-grad"), QStringLiteral("750"), QStringLiteral("--pressure-an"),
                        QStringLiteral("750"), QStringLiteral("--html"), html, QStringLiteral("--report-xml"), xml,
                        QStringLiteral("--odt-xml"), odtXml, QStringLiteral("--allow-incomplete")});
  ASSERT_EQ(r.status, cli::kExitOk) << r.err.toStdString();
  const QString reason = QStringLiteral("файл повреждён (not a compound file)");
  // The report data: where the file is listed, and in the traceability part with the reason.
  const QString data = QString::fromUtf8(test::readAll(xml));
  // The proba element is empty because no passport could be read from the file.
  EXPECT_TRUE(data.contains(QStringLiteral("<onefile><filename>%1</filename><proba/><complete>false</complete></onefile>").arg(junk)))
      << data.toStdString();
  EXPECT_EQ(data.count(QStringLiteral("<complete>false</complete>")), 2);  // the list and the part; no other file
  EXPECT_TRUE(data.contains(QStringLiteral("<complete>false</complete><problem>%1</problem></file>").arg(reason)));
  // The page shows it, in the list and in the part.
  const QString page = QString::fromUtf8(test::readAll(html));
  // The list; the warning on top of the page and in the part; the report data it carries.
  EXPECT_EQ(page.count(QStringLiteral("прочитан не полностью")), 4) << page.toStdString();
  EXPECT_TRUE(page.contains(QStringLiteral("<li class=\"incomplete\">junk.stg: файл прочитан не полностью (%1)</li>").arg(reason)))
      << page.toStdString();
  EXPECT_LT(page.indexOf(QStringLiteral("Предупреждения:")), page.indexOf(QStringLiteral("Результаты")));
  // The reason contains parentheses, which would form a group in the pattern if they were not
  // escaped. The white space between the two cells is left free.
  EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("Прочитан не полностью</td>\\s*<td>") +
                                                QRegularExpression::escape(reason))))
      << page.toStdString();
  // The ODT report's data tree: after the path in the list and in the part.
  const QString tree = QString::fromUtf8(test::readAll(odtXml));
  // Unlike the XML, which has elements of its own for this, the ODT tree carries the mark as text
  // right after the path.
  const QString mark = QStringLiteral(" (прочитан не полностью: %1)").arg(reason);
  EXPECT_TRUE(tree.contains(QStringLiteral("<file>%1%2</file>").arg(junk, mark))) << tree.toStdString();
  EXPECT_TRUE(tree.contains(mark + QStringLiteral("</tfInfo>"))) << tree.toStdString();
  // The list, the part, and the warning in the block on top and in the part.
  EXPECT_LT(tree.indexOf(QStringLiteral("<wText>Предупреждения:</wText>")),
            tree.indexOf(QStringLiteral("<wText>junk.stg: файл прочитан не полностью (%1)</wText>").arg(reason)))
      << tree.toStdString();
  // indexOf() gives -1 for a missing text, which would satisfy the comparison above; this check
  // rules that out.
  EXPECT_GT(tree.indexOf(QStringLiteral("<wText>Предупреждения:</wText>")), 0) << tree.toStdString();
  EXPECT_EQ(tree.count(QStringLiteral("прочитан не полностью")), 4);
  // The damaged file reads the same again: the report verifies, a second later too (its
  // passport unread, its analysis time is the moment of the calculation, as recorded).
  QThread::sleep(1);
  cli::Io io;
  // Verification reads the input files again, so they must stay in place and unchanged until this
  // call.
  EXPECT_EQ(cli::run({QStringLiteral("verify"), html}, io), cli::kExitOk) << io.out << io.err;
}

// --calibration, --without and --with feed one list: the files are taken in the order
// given across the three options, as the refusals and read errors on standard error show.
TEST_F(CalcCliTest, FilesAreTakenInTheOrderGivenAcrossTheThreeOptions) {
  const QString components = table("1;x;---;1;0\r\n");
  const QString noMethane1 = write(QStringLiteral("no-methane-1.stg"), {{QStringLiteral("метан"), 0, 25}});
  const QString noMethane2 = write(QStringLiteral("no-methane-2.stg"), {{QStringLiteral("метан"), 0, 30}});
  const QString good = write(QStringLiteral("good.stg"), {{QStringLiteral("метан"), 5, 10}});
  const QString junk1 = dir.write(QStringLiteral("junk-1.stg"), "not a chromatogram");
  const QString junk2 = dir.write(QStringLiteral("junk-2.stg"), "not a chromatogram either");
  const QString junk3 = dir.write(QStringLiteral("junk-3.stg"), "nor this");
  const QString refusal = QStringLiteral(": В хроматограмме должен присутствовать метан с концентрацией больше нуля!");
  const QString unread = QStringLiteral(": the file could not be read completely: файл повреждён (not a compound file)");
  // Then the calculation's warnings, in the order of the lists (without, then with).
  const auto warned = [](const QString& name) {
    // The warning names the file without its folder, while the read errors above it give the whole
    // path.
    return QStringLiteral("mirelka-cli: calc: warning: incomplete: %1: файл прочитан не полностью (файл повреждён (not a "
                          "compound file))")
        .arg(name);
  };
  // The numbers in the names run against the order given: junk-1, no-methane-2, junk-2, good,
  // junk-3, no-methane-1. Sorting by name or grouping by option would produce another sequence of
  // messages.
  const CliRun r = run({QStringLiteral("--components"), components, QStringLiteral("--with"), junk1,
                        QStringLiteral("--calibration"), noMethane2, QStringLiteral("--without=") + junk2,
                        QStringLiteral("--calibration"), good, QStringLiteral("-with"), junk3,
                        QStringLiteral("--calibration=") + noMethane1, QStringLiteral("--json"),
                        QStringLiteral("--allow-incomplete")});
  EXPECT_EQ(r.status, cli::kExitOk) << r.err.toStdString();
  // Five lines come from reading the files, in the order given, and the good one adds none. The
  // three warnings follow, regrouped: junk-2 from --without, then junk-1 and junk-3 from --with.
  EXPECT_EQ(r.err.split(u'\n', Qt::SkipEmptyParts),
            (QStringList{junk1 + unread, noMethane2 + refusal, junk2 + unread, junk3 + unread, noMethane1 + refusal,
                         warned(QStringLiteral("junk-2.stg")), warned(QStringLiteral("junk-1.stg")),
                         warned(QStringLiteral("junk-3.stg"))}));
  // The refused files keep the command line's order too, so no-methane-2 comes before
  // no-methane-1.
  EXPECT_EQ(json(r)[QStringLiteral("refused")].toArray(), (QJsonArray{noMethane2, noMethane1}));
  EXPECT_EQ(json(r)[QStringLiteral("K")].toDouble(), 0.5);  // the good calibration was taken
}

// --name=value and --name value (and one dash for two) are the same option: the whole
// calculation comes out the same, a value holding '=' or starting with '-' included.
TEST_F(CalcCliTest, AnOptionsValueAfterEqualsIsTheSameAsAfterASpace) {
  // The '=' in the file name means that --components=... has to be split at its first '=', with
  // the rest left whole.
  const QString components =
      dir.write(QStringLiteral("comps=1.csv"), test::cp1251(QStringLiteral("h\r\n1;этан;---;1,5;0\r\n2;этилен;---;2;1\r\n")));
  const QString cal = write(QStringLiteral("cal.stg"), {{QStringLiteral("метан"), 10, 25}});
  const QString without = write(QStringLiteral("without.stg"), {{QStringLiteral("этан"), 0, 100}, {QStringLiteral("этилен"), 0, 50}});
  const QString with = write(QStringLiteral("with.stg"), {{QStringLiteral("этан"), 0, 80}});
  // Names and values alternate, and the loop below takes them two at a time, so the list must keep
  // an even length.
  const QStringList options = {QStringLiteral("components"), components,          QStringLiteral("calibration"), cal,
                               QStringLiteral("without"),    without,             QStringLiteral("with"),        with,
                               QStringLiteral("pressure-grad"), QStringLiteral("760,5"), QStringLiteral("pressure-an"),
                               QStringLiteral("-750"),       QStringLiteral("mode"), QStringLiteral("1")};
  // The JSON switch takes no value, so it is put in directly and stays out of the pairs.
  QStringList spaced{QStringLiteral("--json")}, joined{QStringLiteral("--json")}, oneDash{QStringLiteral("-json")};
  for (qsizetype i = 0; i < options.size(); i += 2) {
    spaced << QStringLiteral("--") + options[i] << options[i + 1];
    joined << QStringLiteral("--") + options[i] + u'=' + options[i + 1];
    oneDash << QStringLiteral("-") + options[i] + u'=' + options[i + 1];
  }
  const CliRun reference = run(spaced);
  // Fatal, because two runs that fail alike would also agree in the comparisons below.
  ASSERT_EQ(reference.status, cli::kExitOk) << reference.err.toStdString();
  const QJsonObject out = json(reference);
  EXPECT_TRUE(out[QStringLiteral("calculated")].toBool());
  EXPECT_EQ(out[QStringLiteral("rows")].toArray().size(), 2);  // the table named with '=' in it
  // Counts the analyses with that contained этан, which is the one file given.
  EXPECT_EQ(out[QStringLiteral("rows")].toArray()[0].toObject()[QStringLiteral("nWith")].toDouble(), 1.0);
  // K is 10 / 25 = 0.4, so the value is 100 * 1.5 * 0.4 * 760.5 / -750 * 1.07, about -65.1. The
  // sign shows that -750 was read as the option's value and not as another option.
  EXPECT_LT(out[QStringLiteral("rows")].toArray()[0].toObject()[QStringLiteral("conc")].toDouble(), 0.0);  // -750 mm Hg
  for (const QStringList& args : {joined, oneDash}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.status, reference.status) << args.join(u' ').toStdString();
    EXPECT_EQ(r.err, reference.err);
    // The raw text is compared, not the parsed JSON, so a difference in order or formatting fails
    // as well.
    EXPECT_EQ(r.out, reference.out);
  }
}

TEST_F(CalcCliTest, UsageErrorsAndAMissingComponentTable) {
  // Besides unknown and incomplete options, these cover a mode other than 0 or 1, text after a
  // number, values that are not finite, a number too large for a double, a pressure given twice, a
  // file without an option, a value for a switch and an empty path.
  const QStringList usage[] = {
      {QStringLiteral("--frobnicate")},
      {QStringLiteral("--calibration")},
      {QStringLiteral("--mode"), QStringLiteral("2")},
      {QStringLiteral("--pressure-grad"), QStringLiteral("abc")},
      {QStringLiteral("--pressure-grad"), QStringLiteral("760 mm")},
      {QStringLiteral("--pressure-grad"), QStringLiteral("inf")},
      {QStringLiteral("--pressure-an"), QStringLiteral("nan")},
      {QStringLiteral("--pressure-an"), QStringLiteral("1e999")},
      {QStringLiteral("--pressure-an"), QStringLiteral("1"), QStringLiteral("--pressure-an"), QStringLiteral("2")},
      {QStringLiteral("file.stg")},
      {QStringLiteral("--json=yes")},
      {QStringLiteral("--with=")},
  };
  for (const QStringList& args : usage) {
    const CliRun r = run(args);
    EXPECT_EQ(r.status, cli::kExitUsage) << args.join(u' ').toStdString();
    // One line of message, with no usage text after it.
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  RecordingMessages messages;
  ScopedMessages scope(messages);
  // The command line is well formed here, so a missing table is a failure and not a usage error.
  // It is reported through the message interface, which is why a recorder is installed first.
  const CliRun missing = run({QStringLiteral("--components"), dir.file("none.csv")});
  EXPECT_EQ(missing.status, cli::kExitFailure);
  EXPECT_EQ(messages.entries.size(), 1u);  // not found, with its path
}

TEST_F(CalcCliTest, NonFiniteNumbersAreNullInJson) {
  const QString components = table("1;x;---;1;0\r\n");
  const QString cal = write(QStringLiteral("cal.stg"), {{QStringLiteral("метан"), 5, 10}});
  const QString without = write(QStringLiteral("w.stg"), {{QStringLiteral("x"), 0, 3}});
  // A zero analysis pressure makes the ratio 760 / 0 infinite in floating point. That is a finite
  // argument and passes the parser, unlike the inf refused above.
  const CliRun r = run({QStringLiteral("--components"), components, QStringLiteral("--calibration"), cal,
                        QStringLiteral("--without"), without, QStringLiteral("--pressure-grad"), QStringLiteral("760"),
                        QStringLiteral("--pressure-an"), QStringLiteral("0"), QStringLiteral("--json")});
  EXPECT_EQ(r.status, cli::kExitOk);
  // JSON has no notation for infinity, so the number appears as null.
  EXPECT_TRUE(r.out.contains(QStringLiteral("\"conc\":null")));
  const QJsonObject out = json(r);
  EXPECT_TRUE(out[QStringLiteral("calculated")].toBool());
  // The formatted line still shows the infinity that the number cannot carry. No analysis with was
  // given, so the group sums are not listed and the first line belongs to x.
  EXPECT_EQ(out[QStringLiteral("lines")].toArray()[0].toObject()[QStringLiteral("value")].toString(),
            QStringLiteral("∞±∞ мг/м3"));
}

// The whole calculation checked against a plain computation of the same method, on files
// made at random.
TEST_F(CalcCliTest, JsonAgreesWithAnIndependentComputation) {
  // The fixed seed repeats the same files from run to run. Another standard library may draw other
  // numbers from the distribution, so expected values are computed here and not written in.
  std::mt19937 random(20261215);
  // Both bounds are included: uniform(0, 2) can give 0, 1 or 2.
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const QStringList names = {QStringLiteral("этан"), QStringLiteral("этилен"), QStringLiteral("пропан"),
                             QStringLiteral("пропилен"), QStringLiteral("бутан"), QStringLiteral("углеводороды")};
  for (int round = 0; round < 6; ++round) {
    // File names such as cal0.stg return in the next round, so a round gets a folder of its own.
    TempDir roundDir;
    struct Comp {
      QString name;
      double coef;
      int group;
    };
    std::vector<Comp> comps;
    QByteArray lines;
    for (int i = 0; i < names.size(); ++i) {
      // Values in braces are evaluated from left to right, so the coefficient is drawn before the
      // group. It is a whole number of hundredths, and the two decimals written to the table read
      // back as the same double.
      comps.push_back({names[i], uniform(1, 400) / 100.0, uniform(0, 2)});
      lines += test::cp1251(QStringLiteral("%1;%2;---;%3;%4\r\n")
                                .arg(i + 1).arg(names[i]).arg(QString::number(comps.back().coef, 'f', 2).replace(u'.', u','))
                                .arg(comps.back().group));
    }
    const QString components = roundDir.write(QStringLiteral("t.csv"), "h\r\n" + lines);
    QStringList args = {QStringLiteral("--components"), components, QStringLiteral("--json"),
                        QStringLiteral("--mode"), QString::number(round % 2)};
    // Tenths from 700.0 to 780.0 have four digits, within the six that QString::number() prints by
    // default, so nothing is lost on the command line. One pressure goes in with a dot and the
    // other with a comma.
    const double pGrad = uniform(7000, 7800) / 10.0, pAn = uniform(7000, 7800) / 10.0;
    args << QStringLiteral("--pressure-grad") << QString::number(pGrad) << QStringLiteral("--pressure-an")
         << QString::number(pAn).replace(u'.', u',');

    // Calibration: k = concentration / area per file; K the harmonic mean.
    std::vector<double> ks;
    const int nCal = uniform(1, 4);
    for (int f = 0; f < nCal; ++f) {
      // Quarters from 12.5 to 37.5 and whole areas are exact in binary, even as floats, so writing
      // them to a file brings no rounding into the comparison.
      const double conc = uniform(50, 150) / 4.0;
      const float area = static_cast<float>(uniform(20, 90));
      const QString path = roundDir.file(QStringLiteral("cal%1.stg").arg(f));
      ASSERT_TRUE(stgwrite::writeChromatogram(path, withAreas({{QStringLiteral("метан"), conc, area}})));
      args << QStringLiteral("--calibration") << path;
      ks.push_back(conc / area);
    }
    // The inverses are averaged and the result inverted again: 0.4 and 0.5 give 2 / (2.5 + 2) =
    // 0.444, where the plain mean would be 0.45.
    double inverse = 0;
    for (double k : ks) inverse += 1 / k;
    const double K = ks.size() / inverse;
    // The distance between the extremes as a percentage of K: for 0.4 and 0.5 it is 0.1 / 0.444,
    // or 22.5%.
    const double spread = (*std::max_element(ks.begin(), ks.end()) - *std::min_element(ks.begin(), ks.end())) / K * 100;

    // Analyses: every component's areas collected, then averaged.
    std::map<QString, std::vector<double>> areas[2];  // without, with
    // Zero is a case of its own: without such files the group sums are not listed and углеводороды
    // keeps its own concentration.
    const int nWith = uniform(0, 2);
    for (int g = 0; g < 2; ++g) {
      const int files = g == 0 ? uniform(1, 3) : nWith;
      for (int f = 0; f < files; ++f) {
        std::vector<PeakArea> peaks;
        // A component is left out of a file about one time in four, so the averages run over
        // different numbers of files.
        for (const QString& name : names)
          if (uniform(0, 3) > 0) peaks.push_back({name, 0, static_cast<float>(uniform(1, 500))});
        // An absent peak adds nothing, not even a zero: an area of 100 in one file and no peak in
        // another average to 100, not 50.
        for (const PeakArea& p : peaks) areas[g][p.name].push_back(p.area);
        const QString path = roundDir.file(QStringLiteral("an%1_%2.stg").arg(g).arg(f));
        ASSERT_TRUE(stgwrite::writeChromatogram(path, withAreas(peaks)));
        args << (g == 0 ? QStringLiteral("--without") : QStringLiteral("--with")) << path;
      }
    }
    // Shared by the sums and the concentrations; odd rounds run in mode 1, which adds the factor
    // 1.07.
    const double scale = K * (pGrad / pAn) * (round % 2 ? 1.07 : 1.0);
    auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      // A component found in no file counts as 0, and the division by zero is avoided.
      return v.empty() ? 0.0 : sum / v.size();
    };
    double h = 0, l = 0;
    std::vector<double> conc;
    for (const Comp& c : comps) {
      const double without = mean(areas[0][c.name]), with = mean(areas[1][c.name]);
      // h collects group 0 from the analyses with, l collects groups 0 and 1 from those without,
      // so l - h is what the unsaturated sum is made of. Group 2 enters neither.
      if (c.group == 0) h += with;
      if (c.group == 0 || c.group == 1) l += without;
      // Once there are analyses with, the row named углеводороды is expected to be 0 whatever its
      // areas. The other rows use the mean area without.
      conc.push_back(nWith > 0 && c.name == QStringLiteral("углеводороды") ? 0.0 : without * c.coef * scale);
    }

    const CliRun r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r.err.toStdString();
    const QJsonObject out = json(r);
    // The tolerance is relative above 1 and absolute below it: 5e-11 for an expected 50, 1e-12 for
    // 0.3. Rounding in a different order of operations fits within it, and an expected 0 needs no
    // division.
    auto near = [](double actual, double expected) { return std::abs(actual - expected) <= 1e-12 * std::max(1.0, std::abs(expected)); };
    EXPECT_TRUE(near(out[QStringLiteral("K")].toDouble(), K)) << round;
    EXPECT_TRUE(near(out[QStringLiteral("spread")].toDouble(), nCal > 1 ? spread : 0.0)) << round;
    EXPECT_TRUE(out[QStringLiteral("calculated")].toBool());
    EXPECT_TRUE(near(out[QStringLiteral("saturatedSum")].toDouble(), h * 0.75 * scale)) << round;
    EXPECT_TRUE(near(out[QStringLiteral("unsaturatedSum")].toDouble(), (l - h) * 0.88 * scale)) << round;
    const QJsonArray rows = out[QStringLiteral("rows")].toArray();
    // Rows come in the table's order, one for each component even if no file contained it. Fatal,
    // because the loop below indexes by position.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(comps.size()));
    // The two group sums are listed whenever there are analyses with, and not otherwise.
    int listed = nWith > 0 ? (1 + 1) : 0;
    for (std::size_t i = 0; i < comps.size(); ++i) {
      const QJsonObject row = rows[static_cast<qsizetype>(i)].toObject();
      EXPECT_EQ(row[QStringLiteral("name")].toString(), comps[i].name);
      // The number of files that contained the component, not the number of files given.
      EXPECT_EQ(row[QStringLiteral("nWithout")].toDouble(), static_cast<double>(areas[0][comps[i].name].size()));
      EXPECT_TRUE(near(row[QStringLiteral("conc")].toDouble(), conc[i])) << round << " " << i;
      // A component whose concentration is 0 keeps its row but gets no printed line.
      if (conc[i] > 0) ++listed;
    }
    EXPECT_EQ(out[QStringLiteral("lines")].toArray().size(), listed) << round;
  }
}

}  // namespace
