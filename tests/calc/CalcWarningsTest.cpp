// The calculation's warnings: one rule for the window, the reports and the command line.
#include "calc/CCalcSet.h"
#include "calc/CalcWarnings.h"
#include "cli/Cli.h"
#include "demodata/DemoData.h"

#include "calc/CalcFixtures.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QTimeZone>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mirelka;

namespace {

// 14.12.2026 12:00 in UTC and the days around it.
constexpr std::int64_t kDay = 86400;
// Noon leaves twelve hours to midnight on either side, so the offsets in seconds used below, the
// largest being 9600 (14:40), stay on the 14th. Another date needs a multiple of kDay.
constexpr std::int64_t kNoon14 = 1797249600;  // 2026-12-14T12:00:00Z
// Handed to calculationWarnings as its way of turning seconds into a date. Fixing it to UTC keeps
// the expected dates independent of the time zone of the machine that runs the tests.
QDate utcDate(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date(); }

// A chromatogram with a methane peak (calibration) or the named peaks at their retention
// times, analysed at `when`.
CChmFile run(std::int64_t when, std::initializer_list<std::pair<const char16_t*, double>> peaks, double methaneK = 0.5) {
  // An empty peak list is what selects a calibration run, so an analysis without peaks cannot be
  // built here; methaneK is ignored as soon as one peak is named.
  CChmFile file;
  file.passport.analysisTime = when;
  if (peaks.size() == 0) {
    PeakRecord methane;
    methane.name = QStringLiteral("метан");
    // With the area fixed at 100, concentration over area comes out as methaneK itself: 0.52 gives
    // 52 / 100. The calibration factor of a run can thus be chosen directly.
    methane.concentration = methaneK * 100;
    methane.area = 100;
    methane.retentionTime = 1.0;
    file.peaks.peaks.push_back(methane);
  }
  for (const auto& [name, time] : peaks) {
    PeakRecord p;
    p.name = QString::fromUtf16(name);
    p.area = 50;
    p.retentionTime = time;
    file.peaks.peaks.push_back(p);
  }
  return file;
}

// Starts from a set with two components and ordinary pressures, so that a test adds just the one
// thing that should warn. Tests that need a complete calculation call usualDay() first, then
// warnings().
class CalcWarningsTest : public test::CalcFixture {
 protected:
  void SetUp() override {
    set.results = test::resultTable({{u"пропан", 2.75, 0}, {u"пропилен", 2.9, 1}});
    // Text and number are separate fields and are assigned directly here, so a test that changes a
    // pressure has to change both to keep them in agreement.
    set.pressureGradText = set.pressureAnText = QStringLiteral("750");
    set.pressureGrad = set.pressureAn = 750;
  }
  // Two calibration runs of the 14th, two samples of the 14th with пропан at 3.0 and
  // пропилен at 3.5 minutes.
  void usualDay() {
    // Factors 0.50 and 0.52 differ by 0.02, about 3.9 % of their harmonic mean 0.5098, which is
    // well under the 15 % limit.
    set.AddCalibrationChromatogram(QStringLiteral("/lab/cal1.stg"), run(kNoon14, {}, 0.50));
    set.AddCalibrationChromatogram(QStringLiteral("/lab/cal2.stg"), run(kNoon14 + 600, {}, 0.52));
    // The times of the two samples differ by 0.01 minute per component, about 0.2 % from the
    // median, so a deviation reported in a later case comes from the sample that case adds.
    set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/lab/s1_without.stg"),
                                run(kNoon14 + 3600, {{u"пропан", 3.0}, {u"пропилен", 3.5}}));
    set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/lab/s1_with.stg"),
                                run(kNoon14 + 7200, {{u"пропан", 3.01}, {u"пропилен", 3.49}}));
  }
  std::vector<CalcWarning> warnings() {
    // The warnings read set.outcome, so the calculation has to be brought up to date first;
    // without this step they would judge the outcome of an earlier state of the set.
    set.Recalculate();
    return calculationWarnings(set, utcDate);
  }
};

TEST_F(CalcWarningsTest, AUsualDayWarnsOfNothing) {
  usualDay();
  EXPECT_TRUE(warnings().empty());
  // Read after warnings() has recalculated: it shows that the silence comes from a finished
  // calculation and not from one that never took place.
  EXPECT_TRUE(set.outcome.calculated);
}

// Each kind alone, and two together: kind, text, and which result lines they concern.
TEST_F(CalcWarningsTest, EachKindAloneAndTwoTogether) {
  // One row of the table: make alters a usual day that is already in place, and expected lists the
  // warnings in the order they must appear.
  struct Case {
    const char* what;
    std::function<void(CCalcSet&)> make;
    std::vector<std::pair<QString, QString>> expected;  // kind, text
  };
  const auto addSample = [](CCalcSet& s, const char16_t* name, CChmFile file) {
    s.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QString::fromUtf16(name), std::move(file));
  };
  const Case cases[] = {
      {"pressure at analysis typed a decimal place off",
       [](CCalcSet& s) {
         // The message quotes the pressure with the decimal comma, while the number below is what
         // falls short of the lower limit of 400.
         s.pressureAnText = QStringLiteral("74,85");
         s.pressureAn = 74.85;
       },
       {{"pressure", "давление при анализе 74,85 мм рт. ст. вне обычных пределов 400–900 мм рт. ст."}}},
      {"a calibration whose factors lie 44 % apart",
       [](CCalcSet& s) { s.AddCalibrationChromatogram(QStringLiteral("/lab/cal3.stg"), run(kNoon14 + 900, {}, 0.75)); },
       {{"convergence", "НЕТ сходимости калибровки (43,80 % > 15 %)"}}},
      {"a damaged sample",
       [](CCalcSet& s) { s.incomplete[QStringLiteral("/lab/s1_without.stg")] = QStringLiteral("файл повреждён"); },
       {{"incomplete", "s1_without.stg: файл прочитан не полностью (файл повреждён)"}}},
      {"пропан and пропилен named the wrong way round in one of three samples",
       [&addSample](CCalcSet& s) {
         // Four chromatograms now count. The times of пропан are 3.0, 3.0, 3.01 and 3.5, median
         // 3.005, and 3.5 / 3.005 gives +16.47 %. For пропилен the median is 3.495, and 3.0 /
         // 3.495 gives -14.16 %.
         addSample(s, u"/lab/s2_without.stg", run(kNoon14 + 9000, {{u"пропан", 3.0}, {u"пропилен", 3.5}}));
         addSample(s, u"/lab/s3_without.stg", run(kNoon14 + 9600, {{u"пропан", 3.5}, {u"пропилен", 3.0}}));
       },
       {{"identification", "пропан: время удерживания +16,47 % от медианы (s3_without.stg)"},
        {"identification", "пропилен: время удерживания -14,16 % от медианы (s3_without.stg)"}}},
      {"two peaks of one name",
       [&addSample](CCalcSet& s) {
         // The second пропан at 3.2 lies more than 6 % from the other samples, yet the repeated
         // name is the sole warning expected: no deviation is reported on top of it.
         addSample(s, u"/lab/s2_without.stg", run(kNoon14 + 9000, {{u"пропан", 3.0}, {u"пропан", 3.2}}));
       },
       {{"identification", "пропан: 2 пика одного имени (s2_without.stg)"}}},
      {"samples two days after the calibration",
       [&addSample](CCalcSet& s) {
         // The two samples of the 14th remain in the set, but the message names the 16th, the day
         // that lies too far from the calibration.
         addSample(s, u"/lab/s2_without.stg", run(kNoon14 + 2 * kDay, {{u"пропан", 3.0}, {u"пропилен", 3.5}}));
       },
       {{"calibration-age", "градуировка 14.12.2026, пробы 16.12.2026"}}},
      {"a sample of the day before the calibration, outside a tolerance of 0 days",
       [&addSample](CCalcSet& s) {
         // With no tolerance a single day is enough to warn. The sample is older than the
         // calibration, so the distance counts in both directions.
         s.warningSettings.calibrationAgeDays = 0;
         addSample(s, u"/lab/s0_without.stg", run(kNoon14 - kDay, {{u"пропан", 3.0}, {u"пропилен", 3.5}}));
       },
       {{"calibration-age", "градуировка 14.12.2026, пробы 13.12.2026"}}},
      {"no convergence and a calibration of 17 days before",
       [](CCalcSet& s) {
         // The usual day's runs must go first; otherwise their factors and their date would mix
         // with those of the old runs.
         s.calibration.clear();
         // Factors 0.3 and 0.5 differ by 0.2, and their harmonic mean is 0.375, which gives the
         // expected 53.33 %; the arithmetic mean would give 50 %. Seventeen days before 14.12 is
         // 27.11.
         s.AddCalibrationChromatogram(QStringLiteral("/lab/old1.stg"), run(kNoon14 - 17 * kDay, {}, 0.3));
         s.AddCalibrationChromatogram(QStringLiteral("/lab/old2.stg"), run(kNoon14 - 17 * kDay, {}, 0.5));
       },
       {{"convergence", "НЕТ сходимости калибровки (53,33 % > 15 %)"},
        {"calibration-age", "градуировка 27.11.2026, пробы 14.12.2026"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh set, because the previous one left its samples, settings and
    // incomplete marks behind. SetUp() then restores the component table and the pressures, which
    // the new set lacks.
    set = CCalcSet();
    SetUp();
    usualDay();
    c.make(set);
    // Converted to std::string so that a failed comparison prints readable text. Comparing whole
    // vectors also fails on an extra warning or a changed order.
    std::vector<std::pair<std::string, std::string>> got, expected;
    for (const CalcWarning& w : warnings()) got.push_back({w.kind.toStdString(), w.text.toStdString()});
    for (const auto& [kind, text] : c.expected) expected.push_back({kind.toStdString(), text.toStdString()});
    EXPECT_EQ(got, expected);
  }
}

TEST_F(CalcWarningsTest, AnIdentificationWarningConcernsItsComponentsLinesAndTheOthersEveryLine) {
  // The third field names the component concerned. Here it has a capital letter and the result
  // line has none, so a plain string comparison would not match them. The pressure warning leaves
  // it empty and so applies to both lines.
  const CalcWarning propane{QStringLiteral("identification"), QStringLiteral("пропан: …"), QStringLiteral("Пропан")};
  const CalcWarning pressure{QStringLiteral("pressure"), QStringLiteral("давление …"), {}};
  const ResultLine propaneLine{QStringLiteral("пропан"), QStringLiteral("1")};
  const ResultLine sum{QStringLiteral("предельные углеводороды "), QStringLiteral("2")};
  EXPECT_TRUE(warningConcerns(propane, propaneLine));  // names compared as the calculation does
  EXPECT_FALSE(warningConcerns(propane, sum));
  EXPECT_TRUE(warningConcerns(pressure, propaneLine));
  EXPECT_TRUE(warningConcerns(pressure, sum));
}

// What the identification check looks at: the analysis chromatograms of both lists (a
// single one is no check), never the calibration runs; a name missing from some files is
// no warning.
TEST_F(CalcWarningsTest, TheIdentificationCheckTakesTheAnalysesOfBothListsOnly) {
  set.AddCalibrationChromatogram(QStringLiteral("/lab/cal1.stg"), run(kNoon14, {}, 0.5));
  // A calibration run whose пропан stands far off is not part of the check.
  CChmFile calibration = run(kNoon14, {}, 0.5);
  // Were this peak at 9.0 counted, it would already disagree with the 3.0 of a.stg and break the
  // expectation of no warnings for a single analysis.
  calibration.peaks.peaks.push_back(run(kNoon14, {{u"пропан", 9.0}}).peaks.peaks.front());
  set.AddCalibrationChromatogram(QStringLiteral("/lab/cal2.stg"), calibration);
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/lab/a.stg"),
                              run(kNoon14, {{u"пропан", 3.0}, {u"бутан", 4.0}}));
  EXPECT_TRUE(warnings().empty());  // one analysis: nothing to compare
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/lab/b.stg"), run(kNoon14, {{u"пропан", 3.4}}));
  const std::vector<CalcWarning> found = warnings();
  // Across the two lists пропан deviates; бутан, missing from b.stg, does not warn.
  ASSERT_EQ(found.size(), 2u);
  // The median of 3.0 and 3.4 is 3.2, and each lies 0.2 from it: 0.2 / 3.2 = 6.25 %. With two
  // files both deviate equally, so both are reported.
  EXPECT_EQ(found[0].text, QStringLiteral("пропан: время удерживания -6,25 % от медианы (a.stg)"));
  EXPECT_EQ(found[1].text, QStringLiteral("пропан: время удерживания +6,25 % от медианы (b.stg)"));
  // A threshold above the deviation: nothing.
  set.warningSettings.identificationThreshold = 7;
  EXPECT_TRUE(warnings().empty());
}

TEST_F(CalcWarningsTest, ASpreadThatIsNoNumberIsNoConvergenceAndTheQuestionNamesEveryWarning) {
  // The outcome is written by hand and calculationWarnings called directly, since warnings() would
  // recalculate and replace these values.
  set.outcome.calibrated = true;
  // A comparison with NaN is false, so a bare test for a spread above the limit would let this one
  // pass in silence.
  set.outcome.spread = std::numeric_limits<double>::quiet_NaN();
  set.pressureGradText = QStringLiteral("7485");
  set.pressureGrad = 7485;
  const std::vector<CalcWarning> found = calculationWarnings(set, utcDate);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].text, QStringLiteral("НЕТ сходимости калибровки (разброс не число)"));
  EXPECT_EQ(warningsQuestion(found),
            QStringLiteral("Результаты расчёта под предупреждениями:\r\n"
                           "• давление при градуировке 7485 мм рт. ст. вне обычных пределов 400–900 мм рт. ст.\r\n"
                           "• НЕТ сходимости калибровки (разброс не число)\r\n\r\nСоставить отчёт?"));
}

TEST(CalibrationAgeDays, OnlyAWholeNumberOfDaysWithinItsRangeIsTaken) {
  EXPECT_EQ(calibrationAgeDaysOf(QStringLiteral("0")), 0);
  EXPECT_EQ(calibrationAgeDaysOf(QStringLiteral("7")), 7);
  EXPECT_EQ(calibrationAgeDaysOf(QStringLiteral("36500")), 36500);
  // Beyond signs, fractions and letters, the list holds the first value past the upper bound and
  // one too large for a 32-bit integer.
  for (const char* bad : {"", "-1", "1.5", "abc", "36501", "99999999999"})
    EXPECT_FALSE(calibrationAgeDaysOf(QString::fromLatin1(bad)).has_value()) << bad;
}

// The demo's weeks, as calc sees them: the calibration of 27.11 (no convergence, 17 days
// before the samples) and the misnamed sample of 15.12 each warn, on standard error and in
// --json; a report asked for is refused without --allow-warnings and made with it.
class DemoWarningsTest : public ::testing::Test {
 protected:
  // The demo files are written anew for each test into its own temporary directory. If writing
  // fails, the fatal assertion keeps the test body from running on an incomplete day.
  void SetUp() override {
    publicDir = std::make_unique<test::ScopedEnv>("PUBLIC", dir.path().toUtf8());
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error)) << error.toStdString();
  }
  // The slashes around the date make it match a whole directory name in the path, not part of a
  // file name.
  QStringList filesOf(const QString& date) const {
    QStringList files;
    for (const QString& f : day.history)
      if (f.contains(u'/' + date + u'/')) files << f;
    return files;
  }
  struct Result {
    int status;
    QJsonObject json;
    QString err;
  };
  // Runs the command line inside the test process with two ordinary pressures, so no pressure
  // warning joins the ones under test. Output that is not JSON becomes an empty object, for which
  // kinds() is empty too; an empty list therefore means something only together with the status.
  Result calc(const QStringList& calibration, const QStringList& without, const QStringList& with,
              const QStringList& extra = {}) {
    QStringList args{QStringLiteral("calc"), QStringLiteral("--json"), QStringLiteral("--pressure-grad"),
                     QStringLiteral("748,5"), QStringLiteral("--pressure-an"), QStringLiteral("752")};
    for (const QString& f : calibration) args << QStringLiteral("--calibration") << f;
    for (const QString& f : without) args << QStringLiteral("--without") << f;
    for (const QString& f : with) args << QStringLiteral("--with") << f;
    cli::Io io;
    const int status = cli::run(args + extra, io);
    return {status, QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object(), QString::fromStdString(io.err)};
  }
  // Order and repeats are kept, so two identification warnings give two entries.
  static QStringList kinds(const QJsonObject& json) {
    QStringList k;
    for (const QJsonValue& w : json.value(QStringLiteral("warnings")).toArray())
      k << w.toObject().value(QStringLiteral("kind")).toString();
    return k;
  }

  test::TempDir dir;
  demo::DemoDay day;
  // Declared after dir and so destroyed before it: the variable's guard ends while the directory
  // it points to still exists.
  std::unique_ptr<test::ScopedEnv> publicDir;
};

TEST_F(DemoWarningsTest, TheNoConvergenceDayAndTheSwappedDayWarnAndTheirReportsNeedTheFlag) {
  // The day itself: nothing to warn of.
  Result r = calc(day.calibration, day.withoutCartridge, day.withCartridge);
  EXPECT_EQ(r.status, cli::kExitOk);
  EXPECT_TRUE(kinds(r.json).isEmpty()) << r.err.toStdString();

  // The calibration of 27.11 with the samples of 14.12.
  const QStringList old = filesOf(QStringLiteral("2026-11-27"));
  ASSERT_EQ(old.size(), 3);
  r = calc(old, day.withoutCartridge, day.withCartridge);
  EXPECT_EQ(r.status, cli::kExitOk);  // no report asked for: warnings change nothing
  EXPECT_EQ(kinds(r.json), (QStringList{QStringLiteral("convergence"), QStringLiteral("calibration-age")}));
  const QJsonArray warnings = r.json.value(QStringLiteral("warnings")).toArray();
  EXPECT_EQ(warnings[0].toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("НЕТ сходимости калибровки (28,55 % > 15 %)"));
  EXPECT_EQ(warnings[1].toObject().value(QStringLiteral("text")).toString(),
            QStringLiteral("градуировка 27.11.2026, пробы 14.12.2026"));
  EXPECT_TRUE(r.err.contains(QStringLiteral("warning: convergence: НЕТ сходимости калибровки (28,55 % > 15 %)")));

  // The second day, with the day's calibration: the misnamed sample.
  QStringList without, with;
  // The second day's files alternate, beginning with one without cartridge: indexes 0 and 2 go to
  // the first list, 1 and 3 to the second.
  for (int i = 0; i < day.secondDay.size(); ++i) (i % 2 == 0 ? without : with) << day.secondDay[i];
  r = calc(day.calibration, without, with);
  EXPECT_EQ(r.status, cli::kExitOk);
  // One misnamed sample gives two warnings, one for each of the swapped names, and both must point
  // to the same file.
  EXPECT_EQ(kinds(r.json), (QStringList{QStringLiteral("identification"), QStringLiteral("identification")}));
  for (const QJsonValue& w : r.json.value(QStringLiteral("warnings")).toArray()) {
    const QString text = w.toObject().value(QStringLiteral("text")).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("пропан: ")) || text.startsWith(QStringLiteral("пропилен: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("(sample3_without.stg)"))) << text.toStdString();
  }

  // Any report asked for: refused without the flag, nothing written; made with it.
  for (const char* option : {"--html", "--report-xml", "--odt", "--odt-xml"}) {
    SCOPED_TRACE(option);
    const QString out = dir.file(QStringLiteral("report.out"));
    // The old calibration supplies the warnings that cause the refusal; samples without cartridge
    // are enough for that.
    r = calc(old, day.withoutCartridge, {}, {QString::fromLatin1(option), out});
    EXPECT_EQ(r.status, cli::kExitFailure);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no report was written"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    r = calc(old, day.withoutCartridge, {}, {QString::fromLatin1(option), out, QStringLiteral("--allow-warnings")});
    EXPECT_EQ(r.status, cli::kExitOk) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    // The next option uses the same path, and its check that a refusal writes nothing would fail
    // on a file left from this round.
    QFile::remove(out);
  }
  // The tolerance widened past the 17 days: only the convergence is left.
  r = calc(old, day.withoutCartridge, {}, {QStringLiteral("--calibration-age"), QStringLiteral("17")});
  // The calibration is exactly 17 days old, so the tolerance includes its own bound: a distance
  // equal to it does not warn.
  EXPECT_EQ(kinds(r.json), QStringList{QStringLiteral("convergence")});
  cli::Io io;
  EXPECT_EQ(cli::run({QStringLiteral("calc"), QStringLiteral("--calibration-age"), QStringLiteral("-1")}, io), cli::kExitUsage);
}

}  // namespace
