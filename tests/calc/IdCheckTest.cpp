// The identification check of a day's chromatograms: its figures on peak tables made here,
// the demo's second day (one analysis with two names swapped), and mirelka-cli idcheck
// against what dump shows of the same files.
#include "calc/IdentificationCheck.h"
#include "chromatogram/CChmFile.h"
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "platform/Names.h"
#include "stgwrite/StgWrite.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace mirelka;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A peak table of (name, retention time) pairs, in the order given.
std::vector<PeakRecord> table(std::initializer_list<std::pair<const char16_t*, double>> peaks) {
  std::vector<PeakRecord> out;
  for (const auto& [name, rt] : peaks) {
    PeakRecord p;
    p.name = QString::fromUtf16(name);
    p.retentionTime = rt;
    p.ordinal = static_cast<int>(out.size()) + 1;
    out.push_back(p);
  }
  return out;
}

IdentificationCheck checkOf(const std::vector<std::vector<PeakRecord>>& files, double threshold = 2.0) {
  std::vector<const std::vector<PeakRecord>*> pointers;
  for (const auto& f : files) pointers.push_back(&f);
  return checkIdentification(pointers, threshold);
}

const IdCheckComponent* find(const IdentificationCheck& check, const QString& name) {
  for (const IdCheckComponent& c : check.components)
    if (namesEqual(c.name, name)) return &c;
  return nullptr;
}

// The flagged cells as "name@file", for comparing with what must be flagged.
QStringList flaggedCells(const IdentificationCheck& check) {
  QStringList cells;
  for (const IdCheckComponent& c : check.components)
    for (std::size_t f = 0; f < c.entries.size(); ++f)
      if (c.entries[f].flagged) cells << c.name + u'@' + QString::number(f);
  return cells;
}

TEST(IdentificationCheck, TheMedianKeepsOneMisnamedFileFromMovingTheReference) {
  // Three files agree; in the fourth, пропан and пропилен swapped their names.
  const std::vector<std::vector<PeakRecord>> files = {
      table({{u"метан", 1.35}, {u"пропан", 3.85}, {u"пропилен", 4.40}}),
      table({{u"метан", 1.36}, {u"пропан", 3.87}, {u"пропилен", 4.41}}),
      table({{u"метан", 1.34}, {u"пропилен", 3.86}, {u"пропан", 4.40}}),
      table({{u"метан", 1.35}, {u"пропан", 3.86}, {u"пропилен", 4.42}}),
  };
  const IdentificationCheck check = checkOf(files);
  EXPECT_EQ(check.fileCount, 4);
  EXPECT_DOUBLE_EQ(check.threshold, 2.0);
  ASSERT_EQ(check.components.size(), 3u);
  // In the order of the median retention time.
  EXPECT_EQ(check.components[0].name, QStringLiteral("метан"));
  EXPECT_EQ(check.components[1].name, QStringLiteral("пропан"));
  EXPECT_EQ(check.components[2].name, QStringLiteral("пропилен"));
  const IdCheckComponent& propane = check.components[1];
  EXPECT_DOUBLE_EQ(propane.median, (3.86 + 3.87) / 2);  // the misnamed 4.40 is an end, not the middle
  EXPECT_NEAR(propane.entries[2].deviation, 4.40 - 3.865, 1e-12);
  EXPECT_NEAR(propane.entries[2].deviationPercent, (4.40 - 3.865) / 3.865 * 100, 1e-9);
  EXPECT_NEAR(propane.entries[0].deviationPercent, (3.85 - 3.865) / 3.865 * 100, 1e-9);
  EXPECT_EQ(propane.entries[2].peakIndex, 2);
  // The swap, and nothing else.
  EXPECT_EQ(flaggedCells(check), (QStringList{QStringLiteral("пропан@2"), QStringLiteral("пропилен@2")}));
  EXPECT_EQ(check.flaggedCount(), 2);
  EXPECT_EQ(check.missingCount(), 0);
  for (const IdCheckComponent& c : check.components) EXPECT_FALSE(c.missing) << c.name.toStdString();
}

TEST(IdentificationCheck, NamesAsTheCalculationComparesThemTwoPeaksAndMissingNames) {
  const std::vector<std::vector<PeakRecord>> files = {
      table({{u"Метан", 1.35}, {u"этан", 2.10}, {u"", 2.5}, {u"  ", 2.6}, {u"этилен", 2.62}}),
      table({{u"МЕТАН", 1.35}, {u"этан", 2.11}, {u"этан", 2.63}}),
      table({{u"метан", 1.36}, {u"этан ", 2.10}, {u"этилен", 2.61}}),
  };
  const IdentificationCheck check = checkOf(files);
  // One methane in three spellings (named as first met); "этан " with its blank is another
  // name, as the calculation takes it; blank names name no component.
  const IdCheckComponent* methane = find(check, QStringLiteral("метан"));
  ASSERT_NE(methane, nullptr);
  EXPECT_EQ(methane->name, QStringLiteral("Метан"));
  EXPECT_FALSE(methane->missing);
  EXPECT_EQ(check.components.size(), 4u);  // метан, этан, этан + blank, этилен
  for (const IdCheckComponent& c : check.components) EXPECT_FALSE(c.name.trimmed().isEmpty());

  // Two peaks of этан in the second file: flagged, with the first one's time, though it
  // lies on the median.
  const IdCheckComponent* ethane = find(check, QStringLiteral("этан"));
  ASSERT_NE(ethane, nullptr);
  EXPECT_TRUE(ethane->missing);  // not in the third file (there it is "этан ")
  const IdCheckEntry& twice = ethane->entries[1];
  EXPECT_EQ(twice.peaks, 2);
  EXPECT_TRUE(twice.twice());
  EXPECT_DOUBLE_EQ(twice.retentionTime, 2.11);
  EXPECT_TRUE(twice.flagged);
  EXPECT_DOUBLE_EQ(ethane->median, (2.10 + 2.11) / 2);
  EXPECT_FALSE(ethane->entries[0].flagged);
  EXPECT_FALSE(ethane->entries[2].present());
  EXPECT_FALSE(ethane->entries[2].flagged);
  EXPECT_TRUE(std::isnan(ethane->entries[2].deviation));

  const IdCheckComponent* ethylene = find(check, QStringLiteral("этилен"));
  ASSERT_NE(ethylene, nullptr);
  EXPECT_TRUE(ethylene->missing);
  EXPECT_FALSE(ethylene->flagged());
  EXPECT_EQ(check.missingCount(), 3);  // этан, этан + blank, этилен
  EXPECT_EQ(check.flaggedCount(), 1);
}

TEST(IdentificationCheck, TheThresholdAndTimesThatAreNoNumbers) {
  // 8.25 against a median of 8 is 3.125 % exactly.
  const std::vector<std::vector<PeakRecord>> files = {
      table({{u"бензол", 8.0}}), table({{u"бензол", 8.0}}), table({{u"бензол", 8.25}})};
  struct Case {
    double threshold, used;
    bool flagged;
  };
  for (const Case& c : {Case{3.125, 3.125, false}, Case{3.12, 3.12, true}, Case{0.0, 0.0, true},
                        Case{-1.0, 2.0, true}, Case{kNaN, 2.0, true}, Case{50.0, 50.0, false}}) {
    SCOPED_TRACE(c.threshold);
    const IdentificationCheck check = checkOf(files, c.threshold);
    EXPECT_DOUBLE_EQ(check.threshold, c.used);
    ASSERT_EQ(check.components.size(), 1u);
    EXPECT_DOUBLE_EQ(check.components[0].entries[2].deviationPercent, 3.125);
    EXPECT_EQ(check.components[0].entries[2].flagged, c.flagged);
    EXPECT_FALSE(check.components[0].entries[0].flagged);
  }

  // A damaged file's time that is no number: flagged, and the median is the others'. A name
  // with no usable time at all comes last.
  const std::vector<std::vector<PeakRecord>> damaged = {
      table({{u"изобутан", 5.45}, {u"гелий", kNaN}}), table({{u"изобутан", kNaN}, {u"гелий", kNaN}}),
      table({{u"изобутан", 5.47}, {u"гелий", kNaN}})};
  const IdentificationCheck check = checkOf(damaged);
  ASSERT_EQ(check.components.size(), 2u);
  EXPECT_EQ(check.components[0].name, QStringLiteral("изобутан"));
  EXPECT_DOUBLE_EQ(check.components[0].median, 5.46);
  EXPECT_TRUE(check.components[0].entries[1].flagged);
  EXPECT_FALSE(check.components[0].entries[0].flagged);
  EXPECT_EQ(check.components[1].name, QStringLiteral("гелий"));
  EXPECT_TRUE(std::isnan(check.components[1].median));
  EXPECT_EQ(check.flaggedCount(), 4);

  // No file, or files without names: nothing to check.
  EXPECT_TRUE(checkOf({}).components.empty());
  EXPECT_TRUE(checkOf({table({{u"", 1.0}}), {}}).components.empty());
}

// ---- the demo's second day and the command line ---------------------------------------

class IdCheckDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir_.path(), day_, error)) << error.toStdString();
    ASSERT_EQ(day_.secondDay.size(), 4);
    ASSERT_EQ(day_.misnamed, day_.secondDay.front());
  }
  cli::Io run(const QStringList& args, int& status) {
    cli::Io io;
    status = cli::run(args, io);
    return io;
  }

  test::TempDir dir_;
  demo::DemoDay day_;
};

TEST_F(IdCheckDemoTest, TheSecondDayShowsItsMisnamedPeakAndNothingElse) {
  std::vector<CChmFile> files(static_cast<std::size_t>(day_.secondDay.size()));
  std::vector<const std::vector<PeakRecord>*> peaks;
  for (int i = 0; i < day_.secondDay.size(); ++i) {
    ASSERT_EQ(files[static_cast<std::size_t>(i)].Open(day_.secondDay[i]), 1);
    peaks.push_back(&files[static_cast<std::size_t>(i)].peaks.peaks);
  }
  const IdentificationCheck check = checkIdentification(peaks);
  ASSERT_EQ(check.components.size(), 11u);
  EXPECT_EQ(flaggedCells(check), (QStringList{QStringLiteral("пропан@0"), QStringLiteral("пропилен@0")}));
  EXPECT_EQ(check.missingCount(), 0);
  // The swapped names lie near each other's median: the chemist sees where the peak belongs.
  const IdCheckComponent* propane = find(check, QStringLiteral("пропан"));
  const IdCheckComponent* propylene = find(check, QStringLiteral("пропилен"));
  ASSERT_TRUE(propane && propylene);
  EXPECT_NEAR(propane->entries[0].retentionTime, propylene->median, 0.05);
  EXPECT_NEAR(propylene->entries[0].retentionTime, propane->median, 0.05);
  EXPECT_GT(propane->entries[0].deviationPercent, 10.0);
  EXPECT_LT(propylene->entries[0].deviationPercent, -10.0);

  // The day before, with these four: the same two cells, and nothing is missing.
  const QStringList both = day_.withoutCartridge + day_.withCartridge + day_.secondDay;
  std::vector<CChmFile> all(static_cast<std::size_t>(both.size()));
  peaks.clear();
  for (int i = 0; i < both.size(); ++i) {
    ASSERT_EQ(all[static_cast<std::size_t>(i)].Open(both[i]), 1);
    peaks.push_back(&all[static_cast<std::size_t>(i)].peaks.peaks);
  }
  const IdentificationCheck twoDays = checkIdentification(peaks);
  EXPECT_EQ(flaggedCells(twoDays), (QStringList{QStringLiteral("пропан@4"), QStringLiteral("пропилен@4")}));
  EXPECT_EQ(twoDays.missingCount(), 0);
}

// idcheck --json holds, for every name, what dump --json shows of each file: the first peak
// of that name (names compared as the calculation compares them), its retention time, and
// the figures computed from them.
TEST_F(IdCheckDemoTest, JsonAgreesWithDumpOfTheFiles) {
  const QStringList paths = day_.secondDay + QStringList{day_.calibration.front()};
  int status = -1;
  const cli::Io io = run(QStringList{QStringLiteral("idcheck"), QStringLiteral("--json")} + paths, status);
  EXPECT_EQ(status, cli::kExitFailure) << io.err;  // the swap, and the calibration run's missing names
  EXPECT_EQ(io.err, "");
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
  ASSERT_FALSE(doc.isEmpty()) << io.out;
  EXPECT_EQ(doc.keys(), (QStringList{QStringLiteral("components"), QStringLiteral("files"), QStringLiteral("threshold")}));
  EXPECT_EQ(doc[QStringLiteral("threshold")].toDouble(), 2.0);
  ASSERT_EQ(doc[QStringLiteral("files")].toArray().size(), paths.size());
  for (int f = 0; f < paths.size(); ++f) EXPECT_EQ(doc[QStringLiteral("files")].toArray()[f].toString(), paths[f]);

  std::vector<QJsonArray> dumped;
  for (const QString& path : paths) {
    const cli::Io dump = run({QStringLiteral("dump"), QStringLiteral("--json"), path}, status);
    ASSERT_EQ(status, cli::kExitOk);
    dumped.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(dump.out)).object()[QStringLiteral("peaks")].toArray());
  }
  const QJsonArray components = doc[QStringLiteral("components")].toArray();
  ASSERT_EQ(components.size(), 11);
  double lastMedian = -1;
  QStringList flagged;
  for (const QJsonValue& value : components) {
    const QJsonObject c = value.toObject();
    const QString name = c[QStringLiteral("name")].toString();
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(c.keys(), (QStringList{QStringLiteral("deviation"), QStringLiteral("deviationPercent"),
                                     QStringLiteral("flagged"), QStringLiteral("median"), QStringLiteral("missing"),
                                     QStringLiteral("name"), QStringLiteral("rt"), QStringLiteral("twice")}));
    std::vector<double> times;
    bool missing = false;
    for (int f = 0; f < paths.size(); ++f) {
      // The first peak of the name in dump's table, and how many there are.
      double rt = kNaN;
      int count = 0;
      for (const QJsonValue& peak : dumped[static_cast<std::size_t>(f)]) {
        if (!namesEqual(peak[QStringLiteral("name")].toString(), name)) continue;
        if (count++ == 0) rt = peak[QStringLiteral("retentionTime")].toDouble();
      }
      const QJsonValue given = c[QStringLiteral("rt")].toArray()[f];
      if (count == 0) {
        EXPECT_TRUE(given.isNull());
        EXPECT_TRUE(c[QStringLiteral("deviation")].toArray()[f].isNull());
        EXPECT_TRUE(c[QStringLiteral("deviationPercent")].toArray()[f].isNull());
        EXPECT_FALSE(c[QStringLiteral("flagged")].toArray()[f].toBool());
        missing = true;
      } else {
        EXPECT_EQ(given.toDouble(), rt) << "file " << f;  // the same double, to the last bit
        times.push_back(rt);
      }
      EXPECT_EQ(c[QStringLiteral("twice")].toArray()[f].toBool(), count > 1);
    }
    EXPECT_EQ(c[QStringLiteral("missing")].toBool(), missing);
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    ASSERT_GT(n, 0u);
    const double median = n % 2 ? times[n / 2] : times[n / 2 - 1] / 2 + times[n / 2] / 2;
    EXPECT_EQ(c[QStringLiteral("median")].toDouble(), median);
    EXPECT_GE(median, lastMedian);  // in the order of the median
    lastMedian = median;
    for (int f = 0; f < paths.size(); ++f) {
      const QJsonValue rt = c[QStringLiteral("rt")].toArray()[f];
      if (rt.isNull()) continue;
      const double deviation = rt.toDouble() - median;
      EXPECT_EQ(c[QStringLiteral("deviation")].toArray()[f].toDouble(), deviation);
      // The per cent beside the minutes: the unit of the threshold it is judged against.
      const double percent = c[QStringLiteral("deviationPercent")].toArray()[f].toDouble();
      EXPECT_NEAR(percent, deviation / median * 100, 1e-9);
      const bool over = std::abs(percent) > 2.0;
      EXPECT_EQ(c[QStringLiteral("flagged")].toArray()[f].toBool(), over || c[QStringLiteral("twice")].toArray()[f].toBool());
      if (c[QStringLiteral("flagged")].toArray()[f].toBool()) flagged << name + u'@' + QString::number(f);
    }
  }
  EXPECT_EQ(flagged, (QStringList{QStringLiteral("пропан@0"), QStringLiteral("пропилен@0")}));
}

TEST_F(IdCheckDemoTest, TextOutputExitStatusAndUsage) {
  int status = -1;
  // The day before alone: nothing flagged, nothing missing.
  cli::Io io = run(QStringList{QStringLiteral("idcheck")} + day_.withoutCartridge + day_.withCartridge, status);
  EXPECT_EQ(status, cli::kExitOk) << io.err;
  QStringList lines = QString::fromStdString(io.out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4 + 1 + 1 + 11);  // the files, the threshold, the header, the names
  EXPECT_EQ(lines[0], QStringLiteral("1\t") + day_.withoutCartridge[0]);
  EXPECT_EQ(lines[4], QStringLiteral("threshold\t2,00 %"));
  EXPECT_EQ(lines[5], QStringLiteral("component\tmedian\t1\t2\t3\t4"));
  EXPECT_TRUE(lines[6].startsWith(QStringLiteral("метан\t1,"))) << lines[6].toStdString();
  for (int i = 6; i < lines.size(); ++i) EXPECT_TRUE(lines[i].endsWith(u'\t')) << lines[i].toStdString();

  // The second day: the swap marked in its lines, and a threshold given with a comma.
  io = run(QStringList{QStringLiteral("idcheck"), QStringLiteral("--threshold"), QStringLiteral("2,5")} + day_.secondDay,
           status);
  EXPECT_EQ(status, cli::kExitFailure);
  lines = QString::fromStdString(io.out).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines[4], QStringLiteral("threshold\t2,50 %"));
  const QStringList marked = lines.filter(QStringLiteral("\tdeviation"));
  ASSERT_EQ(marked.size(), 2);
  EXPECT_TRUE(marked[0].startsWith(QStringLiteral("пропан\t"))) << marked[0].toStdString();
  EXPECT_TRUE(marked[0].split(u'\t')[2].contains(QStringLiteral("%)"))) << marked[0].toStdString();
  EXPECT_TRUE(marked[1].startsWith(QStringLiteral("пропилен\t")));

  // A file that cannot be read is told, and the others still checked.
  const QString missing = dir_.file(QStringLiteral("missing.stg"));
  io = run(QStringList{QStringLiteral("idcheck"), QStringLiteral("--json"), missing} + day_.withoutCartridge, status);
  EXPECT_EQ(status, cli::kExitFailure);
  EXPECT_NE(io.err.find("could not be read completely"), std::string::npos) << io.err;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
  for (const QJsonValue& c : doc[QStringLiteral("components")].toArray()) {
    EXPECT_TRUE(c[QStringLiteral("missing")].toBool());
    EXPECT_TRUE(c[QStringLiteral("rt")].toArray()[0].isNull());
  }

  for (const QStringList& args : {QStringList{QStringLiteral("idcheck")},
                                  QStringList{QStringLiteral("idcheck"), QStringLiteral("--threshold"),
                                              QStringLiteral("abc"), day_.misnamed},
                                  QStringList{QStringLiteral("idcheck"), QStringLiteral("--threshold=-1"), day_.misnamed},
                                  QStringList{QStringLiteral("idcheck"), QStringLiteral("--bogus"), day_.misnamed}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    io = run(args, status);
    EXPECT_EQ(status, cli::kExitUsage);
    EXPECT_EQ(io.out, "");
    EXPECT_NE(io.err.find("mirelka-cli: idcheck:"), std::string::npos) << io.err;
  }
}

}  // namespace
