// The report data document: its elements, their order, when each is present, and the
// result-row rule that both reports share.
#include "calc/CCalcSet.h"
#include "platform/NumericConventions.h"
#include "report/CXMLWrapper.h"
#include "report/ReportData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mirelka;

namespace {

// Builds calculation sets by hand and compares what the report code makes of them with literal
// expected texts. The document tests send a set through the XML builder and compare bytes once the
// traceability part is cut out, while the row rule and the value and date texts are checked on
// their own functions. The number format is state shared by all of them: the fixture sets the
// Russian form before each test, so expected numbers carry a decimal comma unless a test switches
// the form itself.
CChmFile sampleNamed(const QString& name) {
  CChmFile chm;
  chm.passport.sampleName = name;
  return chm;
}

// A calculation set as a finished calculation leaves it.
CCalcSet finishedSet() {
  CCalcSet set;
  set.calibration.emplace(QStringLiteral("/lab/cal_01.stg"), sampleNamed(QStringLiteral("ПГС 1")));
  set.calibration.emplace(QStringLiteral("/lab/cal_02.stg"), sampleNamed(QStringLiteral("ПГС 2")));
  // Markup characters in a name must reach the document escaped: <, > and & become entities, while
  // the quotes stay as they are in element text.
  set.withoutCartridge.emplace(QStringLiteral("/lab/s1.stg"), sampleNamed(QStringLiteral("Проба <1> & \"цех\"")));
  // An empty sample name still gives its element, as <proba/>.
  set.withCartridge.emplace(QStringLiteral("/lab/s1w.stg"), sampleNamed(QString()));
  set.pressureGradText = QStringLiteral("748,5");
  set.pressureAnText = QStringLiteral("752 мм");
  set.mode = 1;
  // More than four decimals, so that rounding shows: 27.26157 is printed as 27,2616, and 23 % of
  // it, 6.27016, as ±6,2702.
  set.saturatedSum = 27.26157;
  // With files both with and without cartridge, a zero here is what lets single components be
  // listed beside the saturated sum.
  set.unsaturatedSum = 0;
  CResultRow ethane, hydrocarbons, propane;
  ethane.name = QStringLiteral("этан");
  ethane.conc = 68.15389;
  hydrocarbons.name = QStringLiteral("УглеВодороды");
  hydrocarbons.conc = 5;
  propane.name = QStringLiteral("пропан");
  // A concentration of exactly 0 gives no row, so propane appears in none of the expected
  // documents.
  propane.conc = 0;
  set.results.rows = {ethane, hydrocarbons, propane};
  return set;
}

QByteArray fullDocumentOf(const CCalcSet& set, const ReportSettings& settings, const QDate& date) {
  CXMLWrapper x;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns one.
  EXPECT_TRUE(x.InitDocument());
  buildReportData(x, set, settings, QDateTime(date, QTime(16, 30)));
  return x.serialize();
}

// The document without its traceability part, which follows every other element (so the
// described document is the same as before, and a style sheet written for it still works).
QByteArray documentOf(const CCalcSet& set, const ReportSettings& settings, const QDate& date) {
  QByteArray doc = fullDocumentOf(set, settings, date);
  const qsizetype start = doc.indexOf("<trace>");
  const qsizetype end = doc.indexOf("</trace>");
  EXPECT_GE(start, 0);
  // The closing tag is 8 characters long, so this is all that follows it. An element added after
  // the traceability part fails here.
  EXPECT_EQ(doc.mid(end + 8), "</Document>\n") << "the traceability part is not the last";
  // Without both tags in order nothing is cut, and the caller's comparison then shows the whole
  // document.
  if (start >= 0 && end > start) doc.remove(start, end + 8 - start);
  return doc;
}

class ReportDataTest : public ::testing::Test {
 protected:
  void SetUp() override { setNumericConvention(NumericConvention::Russian); }
  // Tests that run later in the same process would otherwise inherit the decimal comma.
  void TearDown() override { setNumericConvention(NumericConvention::English); }
};

TEST_F(ReportDataTest, TheWholeDocumentOfAFinishedCalculation) {
  // Default settings list all three file groups. The day is written without a leading zero and the
  // month with one, and mode 1 gives the air name in s1.
  EXPECT_EQ(documentOf(finishedSet(), {}, QDate(2025, 1, 1)),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document>"
                       "<reportdate>1.01.2025</reportdate>"
                       "<filesGrad>"
                       "<onefile><filename>/lab/cal_01.stg</filename><proba>ПГС 1</proba></onefile>"
                       "<onefile><filename>/lab/cal_02.stg</filename><proba>ПГС 2</proba></onefile>"
                       "</filesGrad>"
                       "<files1><onefile><filename>/lab/s1.stg</filename>"
                       "<proba>Проба &lt;1&gt; &amp; \"цех\"</proba></onefile></files1>"
                       "<files2><onefile><filename>/lab/s1w.stg</filename><proba/></onefile></files2>"
                       "<PressGrad>748,5</PressGrad><PressAn>752 мм</PressAn>"
                       "<s1>Атмосферный воздух</s1>"
                       "<rezTable>"
                       "<row><comp>предельные углеводороды</comp><conc>27,2616±6,2702 мг/м3</conc></row>"
                       "<row><comp>этан</comp><conc>68,1539±15,6754 мг/м3</conc></row>"
                       "</rezTable></Document>\n"));
}

TEST_F(ReportDataTest, ListsFollowTheSettingsAndEmptyGroupsGiveNoElement) {
  // The first setting governs the calibration list alone, the second both analysis lists together.
  // The third is 0 in the last case and the same lists are still expected.
  const struct {
    ReportSettings settings;
    bool grad, without, with;
  } cases[] = {
      {{1, 1, 1}, true, true, true},
      {{0, 1, 1}, false, true, true},
      {{1, 0, 1}, true, false, false},
      {{-1, -5, 1}, false, false, false},  // a value below 0 is off
      {{7, 2, 0}, true, true, true},      // any value above 0 is on
  };
  for (const auto& c : cases) {
    const QByteArray doc = documentOf(finishedSet(), c.settings, QDate(2026, 12, 14));
    EXPECT_EQ(doc.contains("<filesGrad>"), c.grad) << c.settings.listGrad;
    EXPECT_EQ(doc.contains("<files1>"), c.without) << c.settings.listAn;
    EXPECT_EQ(doc.contains("<files2>"), c.with) << c.settings.listAn;
  }
  // The settings are the defaults, so here the lists are missing because the groups are empty. The
  // result table stays as an empty element, and pressure texts are copied as typed even when they
  // are not numbers.
  CCalcSet empty;
  empty.pressureGradText = QStringLiteral(" - ");
  empty.pressureAnText = QStringLiteral("не число");
  EXPECT_EQ(documentOf(empty, {}, QDate(2024, 3, 5)),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document><reportdate>5.03.2024</reportdate>"
                       "<PressGrad> - </PressGrad><PressAn>не число</PressAn><s1>Воздух рабочей зоны</s1>"
                       "<rezTable/></Document>\n"));
}

TEST_F(ReportDataTest, TheResultRowRule) {
  // NaN tells the two tests apart: it differs from 0, so as a sum it is listed, but it is not
  // above 0, so as a concentration it is not.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case sets which file groups exist and the two sums; the component rows stay the same.
  // Sums are tested against 0, so -2 is listed, whereas a component must be above 0. With a
  // cartridge, components appear only if the unsaturated sum is 0 and there are also files without
  // one.
  const struct {
    const char* what;
    bool with, without;
    double saturated, unsaturated;
    QStringList comps;
  } cases[] = {
      {"no cartridge: components, углеводороды too", false, true, 5, 3,
       {QStringLiteral("этан"), QStringLiteral("УглеВодороды")}},
      {"cartridge, unsaturated 0: saturated and components but углеводороды", true, true, 5, 0,
       {QStringLiteral("предельные углеводороды"), QStringLiteral("этан")}},
      {"cartridge, both sums: the sums alone", true, true, 5, 3,
       {QStringLiteral("предельные углеводороды"), QStringLiteral("непредельные углеводороды")}},
      {"cartridge without any 'without': the saturated sum alone", true, false, 5, 3,
       {QStringLiteral("предельные углеводороды")}},
      {"cartridge without any 'without', unsaturated 0: nothing more", true, false, 5, 0,
       {QStringLiteral("предельные углеводороды")}},
      {"a negative sum is listed", true, true, -2, -1,
       {QStringLiteral("предельные углеводороды"), QStringLiteral("непредельные углеводороды")}},
      {"a sum that is not a number counts as not 0", true, true, nan, 0,
       {QStringLiteral("предельные углеводороды"), QStringLiteral("этан")}},
      {"saturated 0, unsaturated not: the unsaturated alone", true, true, 0, 4,
       {QStringLiteral("непредельные углеводороды")}},
      {"nothing at all", false, false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    // A fresh set for each case, since the lines below clear groups and append rows.
    CCalcSet set = finishedSet();
    if (!c.with) set.withCartridge.clear();
    if (!c.without) set.withoutCartridge.clear();
    set.saturatedSum = c.saturated;
    set.unsaturatedSum = c.unsaturated;
    CResultRow negative;
    negative.name = QStringLiteral("бутан");
    negative.conc = -1;
    CResultRow notANumber;
    notANumber.name = QStringLiteral("гексан");
    notANumber.conc = nan;
    set.results.rows.push_back(negative);     // conc below 0: never listed
    set.results.rows.push_back(notANumber);  // not a number: never listed
    QStringList comps;
    for (const ReportRow& row : reportResultRows(set)) comps << row.comp;
    EXPECT_EQ(comps, c.comps) << c.what;
  }
}

TEST_F(ReportDataTest, ValuesCarryTheSeparatorInForceAndDatesTheirParts) {
  // The part after ± is 23 % of the value and keeps its sign: -1.5 gives -0.3450.
  EXPECT_EQ(reportValueText(27.26157), QStringLiteral("27,2616±6,2702 мг/м3"));
  setNumericConvention(NumericConvention::English);
  EXPECT_EQ(reportValueText(-1.5), QStringLiteral("-1.5000±-0.3450 мг/м3"));
  EXPECT_EQ(reportDateText(QDate(2024, 3, 5)), QStringLiteral("5.03.2024"));
  EXPECT_EQ(reportDateText(QDate(2026, 12, 31)), QStringLiteral("31.12.2026"));
  // An invalid date has 0 for day, month and year, and only the month is padded to two digits.
  EXPECT_EQ(reportDateText(QDate()), QStringLiteral("0.00.0"));
}

}  // namespace
