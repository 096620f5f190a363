/*
 * Runs the calculation of a CCalcSet on small chromatograms built in memory and compares the
 * factor, the rows, the sums and the printed lines with figures worked out by hand. Calibration
 * files come first: their methane peaks give the factor K and the convergence text. Only with both
 * pressures set are the analysis peaks gathered into the rows of set.results, from which the
 * concentrations, the two sums and outcome.lines follow. Inputs therefore have to be in the set
 * before Recalculate, and a change shows only after the next call. The numbers are chosen so that
 * a skipped, doubled or reordered step changes a checked figure.
 */
#include "calc/CCalcSet.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"

#include "calc/CalcFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mirelka;
using mirelka::test::chromatogram;
using mirelka::test::resultTable;

namespace {

// Puts short helpers around the set that the base fixture supplies. Tests that need several
// independent sets make their own CCalcSet instead.
class RecalculateTest : public test::CalcFixture {
 protected:
  // The ASSERT here ends only this helper, not the calling test: a refused file is reported, and
  // the test then goes on without it. The peak is given as name, concentration, area; K of such a
  // file is concentration / area.
  void addCalibration(const QString& path, double concentration, double area) {
    ASSERT_TRUE(set.AddCalibrationChromatogram(path, chromatogram({{u"метан", concentration, area}})));
  }
  // Returns a copy, so an element read from it belongs to that call alone and does not follow a
  // later Recalculate.
  std::vector<ResultLine> lines() const { return set.outcome.lines; }
};

// ---- Calibration and convergence -------------------------------------------------------

struct ConvergenceCase {
  // Label printed with a failed expectation, since all cases share the same checks.
  const char* name;
  std::vector<std::pair<double, double>> methane;  // concentration, area per file
  // Expected text, empty where the spread is 0 and there is nothing to tell.
  const char16_t* text;
  // Expected harmonic mean of the files' factors: their number divided by the sum of the inverses.
  double K;
  // Expected distance between the largest and the smallest factor, in per cent of K.
  double spread;
};

TEST_F(RecalculateTest, CalibrationFactorAndConvergenceText) {
  const double inf = std::numeric_limits<double>::infinity();
  // The converging case has the factors 10/25 = 0.4 and 11/25 = 0.44. K is 2 / (2.5 + 2.2727) =
  // 0.41905, not the arithmetic mean 0.42, and the spread is 0.04 / 0.41905 = 9.545 %. The
  // diverging one has 0.4 and 0.5, so K = 2 / 4.5 = 0.4444 and the spread is 22.5 %, over the
  // limit of 15.
  const ConvergenceCase cases[] = {
      {"one file", {{10, 25}}, u"", 0.4, 0.0},
      {"converging", {{10, 25}, {11, 25}}, u"Сходимость калибровки есть (9,55%), K=0,42", 0.41904761904761906,
       9.545454545454545},
      {"diverging", {{10, 25}, {10, 20}}, u"НЕТ сходимости калибровки (22,50%), K=0,44", 0.4444444444444444, 22.5},
      {"equal factors", {{10, 25}, {20, 50}}, u"", 0.4, 0.0},
      // A methane area of 0 makes that file's factor infinite: it adds nothing to the sum
      // of inverses, yet counts, and the spread is infinite.
      {"one area of 0", {{10, 25}, {10, 0}}, u"НЕТ сходимости калибровки (∞%), K=0,80", 0.8, inf},
      {"every area 0", {{10, 0}, {5, 0}}, u"", 0.0, 0.0},
  };
  for (const ConvergenceCase& c : cases) {
    // A new set for each case keeps the calibration files of the case before out of the mean.
    CCalcSet fresh;
    int i = 0;
    for (auto [concentration, area] : c.methane)
      fresh.AddCalibrationChromatogram(QStringLiteral("/cal/%1.stg").arg(i++),
                                       chromatogram({{u"Метан", concentration, area}}));
    fresh.Recalculate();
    EXPECT_EQ(fresh.outcome.convergenceText, QString::fromUtf16(c.text)) << c.name;
    EXPECT_DOUBLE_EQ(fresh.outcome.K, c.K) << c.name;
    // Infinity needs its own check: EXPECT_NEAR would subtract infinity from infinity, get NaN and
    // fail.
    if (std::isinf(c.spread)) EXPECT_TRUE(std::isinf(fresh.outcome.spread)) << c.name;
    else EXPECT_NEAR(fresh.outcome.spread, c.spread, 1e-12) << c.name;
    // Holds for the case with only zero areas too: a K of 0 still counts as calibrated.
    EXPECT_TRUE(fresh.outcome.calibrated) << c.name;
    EXPECT_FALSE(fresh.outcome.calculated) << c.name;  // pressures not set
    EXPECT_TRUE(fresh.outcome.lines.empty()) << c.name;
  }
}

// nextafter gives the smallest double above 15. It still prints as 15,00 yet is refused, so the
// limit is compared with the unrounded spread. NaN lands on the refusing side, a spread of exactly
// 0 gives no text, and a negative one passes as lying under the limit.
TEST(ConvergenceText, TheLimitIsFifteenPercentInclusive) {
  NumericConventionGuard guard;
  // The expected texts carry a decimal comma, so the convention must be set before the first
  // convergenceText call; this test has no fixture.
  setAllCategoriesRussian();
  EXPECT_EQ(convergenceText(15.0, 0.5), QStringLiteral("Сходимость калибровки есть (15,00%), K=0,50"));
  EXPECT_EQ(convergenceText(std::nextafter(15.0, 16.0), 0.5), QStringLiteral("НЕТ сходимости калибровки (15,00%), K=0,50"));
  EXPECT_EQ(convergenceText(std::numeric_limits<double>::quiet_NaN(), 0.5),
            QStringLiteral("НЕТ сходимости калибровки (н/д%), K=0,50"));
  EXPECT_EQ(convergenceText(0.0, 0.5), QString());
  EXPECT_EQ(convergenceText(-3.0, 0.5), QStringLiteral("Сходимость калибровки есть (-3,00%), K=0,50"));
}

// The third peak decides: 20 / 25 = 0.8. Letter case does not matter, a concentration of 0
// disqualifies a peak, and a trailing blank makes another name. Taking the first peak would give
// 0.4, and the last one regardless of name 50.
TEST_F(RecalculateTest, TheLastQualifyingMethanePeakGivesTheFactor) {
  set.AddCalibrationChromatogram(QStringLiteral("/a.stg"), chromatogram({{u"метан", 10, 25},
                                                                          {u"этан", 3, 1},
                                                                          {u"МЕТАН", 20, 25},
                                                                          {u"метан", 0, 5},
                                                                          {u"метан ", 50, 1}}));
  set.Recalculate();
  EXPECT_DOUBLE_EQ(set.outcome.K, 0.8);
}

// A calculation that stops early clears the outcome but leaves the rows and sums of the last
// complete one. That first run has K = 10/25 = 0.4, so ethane gets 100 × 1.5 × 0.4 = 60 and the
// saturated sum is 80 × 0.75 × 0.4 = 24.
TEST_F(RecalculateTest, EarlyStopsKeepTheLastRowsAndSums) {
  set.results = resultTable({{u"этан", 1.5, 0}});
  set.pressureGrad = set.pressureAn = 760;
  addCalibration(QStringLiteral("/cal/a.stg"), 10, 25);
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/an/1.stg"),
                              chromatogram({{u"этан", 0, 100}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/an/2.stg"),
                              chromatogram({{u"этан", 0, 80}}));
  set.Recalculate();
  ASSERT_TRUE(set.outcome.calculated);
  const double conc = set.results.rows[0].conc;
  const double saturated = set.saturatedSum;
  // With a concentration of 0, a kept value could not be told from one that was reset.
  ASSERT_GT(conc, 0);

  struct Stop {
    const char* name;
    std::function<void(CCalcSet&)> change;
  };
  // Each change makes one precondition fail. Two of them put a file straight into the calibration
  // map, so the state under test does not depend on what AddCalibrationChromatogram accepts. One
  // unusable calibration file is enough to stop, though a good one stands beside it.
  const Stop stops[] = {
      {"no calibration files", [](CCalcSet& s) { s.Clear(ChromatogramGroup::Calibration); }},
      {"a calibration file without peaks",
       [](CCalcSet& s) { s.calibration.emplace(QStringLiteral("/cal/b.stg"), CChmFile()); }},
      {"a calibration file without usable methane",
       [](CCalcSet& s) { s.calibration.emplace(QStringLiteral("/cal/0.stg"), chromatogram({{u"метан", 0, 5}})); },
      },
      {"pressure at analysis not set", [](CCalcSet& s) { s.pressureAn = CCalcSet::kPressureNotSet; }},
      {"pressure at calibration not set", [](CCalcSet& s) { s.pressureGrad = CCalcSet::kPressureNotSet; }},
  };
  for (const Stop& stop : stops) {
    CCalcSet copy = set;
    // If the calculation went on, this file would move the mean area from 100 to (100 + 1000) / 2
    // = 550, so the checks below would notice.
    copy.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/an/3.stg"),
                                 chromatogram({{u"этан", 0, 1000}}));
    stop.change(copy);
    copy.Recalculate();
    EXPECT_TRUE(copy.outcome.lines.empty()) << stop.name;
    EXPECT_FALSE(copy.outcome.calculated) << stop.name;
    // Also empty for the two pressure stops, because the single calibration file has a spread of
    // 0; the next test covers pressures with two files.
    EXPECT_TRUE(copy.outcome.convergenceText.isEmpty()) << stop.name;
    EXPECT_EQ(copy.results.rows[0].conc, conc) << stop.name;
    EXPECT_EQ(copy.results.rows[0].areaWithout, 100) << stop.name;
    EXPECT_EQ(copy.saturatedSum, saturated) << stop.name;
  }
}

TEST_F(RecalculateTest, PressuresNotSetShowTheConvergenceButNoResults) {
  set.results = resultTable({{u"этан", 1.5, 0}});
  addCalibration(QStringLiteral("/a.stg"), 10, 25);
  addCalibration(QStringLiteral("/b.stg"), 11, 25);
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/x.stg"),
                              chromatogram({{u"этан", 0, 100}}));
  // The pressure at analysis stays unset, and one missing pressure is enough to withhold the
  // results.
  set.pressureGrad = 760;
  set.Recalculate();
  EXPECT_EQ(set.outcome.convergenceText, QStringLiteral("Сходимость калибровки есть (9,55%), K=0,42"));
  EXPECT_TRUE(set.outcome.lines.empty());
  // The stop comes before the peaks are gathered, so the row has not counted the analysis file.
  EXPECT_EQ(set.results.rows[0].nWithout, 0);
}

// ---- Concentrations and sums -----------------------------------------------------------

// Atmospheric air, pressures 760 and 750, two calibration files (K = 0.419047619…),
// ethane (K 1.5, group 0) with area 100 without and 80 with the cartridge, ethylene (2.0,
// group 1) with area 50 without the cartridge only.
void setUpWorkedExample(CCalcSet& set) {
  set.results = resultTable({{u"этан", 1.5, 0}, {u"этилен", 2.0, 1}});
  set.AddCalibrationChromatogram(QStringLiteral("/cal/1.stg"), chromatogram({{u"метан", 10, 25}}));
  set.AddCalibrationChromatogram(QStringLiteral("/cal/2.stg"), chromatogram({{u"метан", 11, 25}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/an/without.stg"),
                              chromatogram({{u"этан", 0, 100}, {u"этилен", 0, 50}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/an/with.stg"),
                              chromatogram({{u"этан", 0, 80}}));
  // Mode 1 brings the factor 1.07 into the concentrations and sums; mode 0 makes it 1.
  set.SetMode(1);
  set.pressureGrad = 760;
  set.pressureAn = 750;
}

// The common multiplier is 0.419048 × 760/750 × 1.07 = 0.454359. Ethane is 100 × 1.5 times that,
// 68.1539, and ethylene 50 × 2.0 times that, 45.4359. The figure after ± is 23 % of the value:
// 0.23 × 68.1539 = 15.6754.
TEST_F(RecalculateTest, WorkedExample) {
  setUpWorkedExample(set);
  set.Recalculate();
  const std::vector<ResultLine> expected = {
      {QStringLiteral("предельные углеводороды "), QStringLiteral("27,2616±6,2702 мг/м3")},
      {QStringLiteral("непредельные углеводороды"), QStringLiteral("27,9885±6,4374 мг/м3")},
      {QStringLiteral("этан"), QStringLiteral("68,1539±15,6754 мг/м3")},
      {QStringLiteral("этилен"), QStringLiteral("45,4359±10,4503 мг/м3")},
  };
  EXPECT_EQ(lines(), expected);
  EXPECT_TRUE(set.outcome.calculated);
  EXPECT_NEAR(set.outcome.ratio, 760.0 / 750.0, 1e-15);
  EXPECT_EQ(set.outcome.factor, 1.07);
  const CResultRow& ethane = set.results.rows[0];
  EXPECT_EQ(ethane.nWithout, 1);
  EXPECT_EQ(ethane.nWith, 1);
  EXPECT_EQ(ethane.areaWithout, 100);
  EXPECT_EQ(ethane.areaWith, 80);
  // The formula, multiplied left to right.
  EXPECT_EQ(ethane.conc, 100 * 1.5 * set.outcome.K * (760.0 / 750.0) * 1.07);
  // The sums use the fixed coefficients 0.75 and 0.88 in place of the rows' own K. The unsaturated
  // one takes the area lost through the cartridge: 100 + 50 without it, less 80 with it.
  EXPECT_EQ(set.saturatedSum, 80 * 0.75 * set.outcome.K * (760.0 / 750.0) * 1.07);
  EXPECT_EQ(set.unsaturatedSum, (150.0 - 80) * 0.88 * set.outcome.K * (760.0 / 750.0) * 1.07);
  EXPECT_EQ(numericConvention(), NumericConvention::Russian);
}

TEST_F(RecalculateTest, WorkingZoneAirIsSmallerByTheFactor) {
  setUpWorkedExample(set);
  set.Recalculate();
  const double atmospheric = set.results.rows[0].conc;
  const double saturated = set.saturatedSum;
  set.SetMode(0);
  // The second run starts its sums afresh; adding to the old ones would break the comparison
  // below.
  set.Recalculate();
  EXPECT_DOUBLE_EQ(set.results.rows[0].conc * 1.07, atmospheric);
  EXPECT_DOUBLE_EQ(set.saturatedSum * 1.07, saturated);
  EXPECT_EQ(set.outcome.factor, 1.0);
}

// The saturated sum needs chromatograms with the cartridge, the unsaturated one needs both groups
// as it is a difference, and components need those without. A set with neither group still counts
// as calculated, with no lines.
TEST_F(RecalculateTest, SumRowsDependOnTheAnalysisGroups) {
  struct Case {
    const char* name;
    bool without;
    bool with;
    std::vector<QString> names;
  };
  const Case cases[] = {
      {"both groups", true, true,
       {QStringLiteral("предельные углеводороды "), QStringLiteral("непредельные углеводороды"),
        QStringLiteral("этан"), QStringLiteral("этилен")}},
      {"without the cartridge only", true, false, {QStringLiteral("этан"), QStringLiteral("этилен")}},
      // Components are computed from the chromatograms without the cartridge only.
      {"with the cartridge only", false, true, {QStringLiteral("предельные углеводороды ")}},
      {"neither", false, false, {}},
  };
  for (const Case& c : cases) {
    CCalcSet s;
    setUpWorkedExample(s);
    if (!c.without) s.Clear(ChromatogramGroup::WithoutCartridge);
    if (!c.with) s.Clear(ChromatogramGroup::WithCartridge);
    s.Recalculate();
    std::vector<QString> names;
    for (const ResultLine& line : s.outcome.lines) names.push_back(line.name);
    EXPECT_EQ(names, c.names) << c.name;
    EXPECT_TRUE(s.outcome.calculated) << c.name;
  }
}

TEST_F(RecalculateTest, RunningMeansOverTheChromatogramsWhereAComponentWasFound) {
  set.results = resultTable({{u"этан", 1.0, 0}, {u"ЭТАН", 2.0, 7}, {u"пропан", 1.0, 1}});
  addCalibration(QStringLiteral("/cal.stg"), 1, 1);  // K = 1
  // Equal pressures make the ratio 1, and with K = 1 a concentration is simply the mean area times
  // the row's K.
  set.pressureGrad = set.pressureAn = 750;
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/1.stg"),
                              chromatogram({{u"этан", 0, 10}, {u"пропан", 0, 4}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/2.stg"),
                              chromatogram({{u"Этан", 0, 20}}));
  // Two peaks of one component in one chromatogram count twice.
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/3.stg"),
                              chromatogram({{u"пропан", 0, 6}, {u"пропан", 0, 8}, {u"этан ", 0, 999}}));
  set.Recalculate();
  const auto& rows = set.results.rows;
  // The mean divides by the number of matching peaks, not of files: (10 + 20) / 2 = 15 for ethane,
  // (4 + 6 + 8) / 3 = 6 for propane.
  EXPECT_EQ(rows[0].nWithout, 2);  // found in two of three
  EXPECT_DOUBLE_EQ(rows[0].areaWithout, 15);
  EXPECT_EQ(rows[1].nWithout, 2);  // two rows of one name both take the peak
  EXPECT_DOUBLE_EQ(rows[1].conc, 30);
  EXPECT_EQ(rows[2].nWithout, 3);
  EXPECT_DOUBLE_EQ(rows[2].areaWithout, 6);
  // Group 7 adds to neither sum; group 0 and 1 add to l, none has areas with the cartridge.
  EXPECT_DOUBLE_EQ(set.unsaturatedSum, (15 + 6) * 0.88);
  EXPECT_EQ(set.saturatedSum, 0);
}

TEST_F(RecalculateTest, HydrocarbonsRowOnlyWithoutTheCartridge) {
  set.results = resultTable({{u"Углеводороды", 2.0, 5}, {u"этан", 1.0, 0}});
  addCalibration(QStringLiteral("/cal.stg"), 1, 1);
  set.pressureGrad = set.pressureAn = 750;
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/1.stg"),
                              chromatogram({{u"углеводороды", 0, 10}, {u"этан", 0, 3}}));
  set.Recalculate();
  EXPECT_EQ(lines(), (std::vector<ResultLine>{{QStringLiteral("Углеводороды"), QStringLiteral("20,0000±4,6000 мг/м3")},
                                              {QStringLiteral("этан"), QStringLiteral("3,0000±0,6900 мг/м3")}}));
  // Now both groups are filled: the two sum rows appear and the Углеводороды row leaves the list,
  // although its area with the cartridge is still gathered.
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/2.stg"),
                              chromatogram({{u"углеводороды", 0, 1}}));
  set.Recalculate();
  // Neither recomputed nor listed: its value stays from the last calculation.
  EXPECT_EQ(set.results.rows[0].conc, 20);
  EXPECT_EQ(set.results.rows[0].areaWith, 1);
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[2].name, QStringLiteral("этан"));
}

// The unsaturated sum is (10 + 5 - 40) × 0.88 = -22 and is printed with its sign, even after the
// ±. The component at 5 × -1 = -5 keeps its value in the row but gets no line.
TEST_F(RecalculateTest, NegativeValuesAreListedForSumsOnly) {
  set.results = resultTable({{u"этан", 1.0, 0}, {u"минус", -1.0, 1}});
  addCalibration(QStringLiteral("/cal.stg"), 1, 1);
  set.pressureGrad = set.pressureAn = 750;
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/1.stg"),
                              chromatogram({{u"этан", 0, 10}, {u"минус", 0, 5}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/2.stg"),
                              chromatogram({{u"этан", 0, 40}}));
  set.Recalculate();
  EXPECT_EQ(lines(), (std::vector<ResultLine>{
                         {QStringLiteral("предельные углеводороды "), QStringLiteral("30,0000±6,9000 мг/м3")},
                         {QStringLiteral("непредельные углеводороды"), QStringLiteral("-22,0000±-5,0600 мг/м3")},
                         {QStringLiteral("этан"), QStringLiteral("10,0000±2,3000 мг/м3")}}));
  EXPECT_EQ(set.results.rows[1].conc, -5);
}

TEST_F(RecalculateTest, APressureOfZeroGivesValuesInWordsNotACrash) {
  set.results = resultTable({{u"этан", 1.0, 0}, {u"пропан", 1.0, 1}});
  addCalibration(QStringLiteral("/cal.stg"), 1, 1);
  set.pressureGrad = 760;
  // Zero is a pressure that has been set, unlike kPressureNotSet, so the calculation runs and the
  // ratio 760 / 0 becomes infinite.
  set.SetPressureAnText(QStringLiteral("0"));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/1.stg"),
                              chromatogram({{u"этан", 0, 10}}));
  // The peak matches no row. The file only fills the group with the cartridge, so that both sums
  // are listed while the area with the cartridge stays 0.
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, QStringLiteral("/2.stg"), chromatogram({{u"x", 0, 1}}));
  set.Recalculate();
  EXPECT_EQ(lines(), (std::vector<ResultLine>{
                         {QStringLiteral("предельные углеводороды "), QStringLiteral("н/д±н/д мг/м3")},  // 0 × ∞
                         {QStringLiteral("непредельные углеводороды"), QStringLiteral("∞±∞ мг/м3")},
                         {QStringLiteral("этан"), QStringLiteral("∞±∞ мг/м3")}}));
}

}  // namespace
