// The signal's interpolation and the peak table: reading every version of the "Table"
// stream, the link fix-up, and the metrics computed from the signal.

#include "ChromatogramFixtures.h"

#include "chromatogram/CLattice.h"
#include "chromatogram/CPeeksTable.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirelka {
namespace {

using stgwrite::Param;
using stgwrite::PeakInput;
using stgwrite::StreamBuilder;
using test::bytesOf;
using test::computed;
using test::lattice;
using test::loadTable;
using test::window;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- CLattice::ValueAt ----------------------------------------------------------------

TEST(Lattice, InterpolatesInsideAndExtrapolatesBeyondTheEnds) {
  const CLattice l = lattice({1, 3, 7});
  struct Case {
    double t;
    double expected;
  };
  const Case cases[] = {{0.5, 2}, {-1, -1}, {3, 11}, {2, 7}, {0, 1}, {1, 3}, {1.5, 5}, {1e300, 4e300}};
  for (const Case& c : cases) EXPECT_EQ(l.ValueAt(c.t), c.expected) << "t = " << c.t;

  // The time axis counts: start 10, step 0.5.
  const CLattice shifted = lattice({1, 3, 7}, 10.0, 0.5);
  EXPECT_EQ(shifted.ValueAt(10.25), 2);
  EXPECT_EQ(shifted.ValueAt(11.5), 11);
}

TEST(Lattice, NeedsTwoSamples) {
  EXPECT_THROW(lattice({}).ValueAt(0), InvalidArgumentError);
  EXPECT_THROW(lattice({5}).ValueAt(0), InvalidArgumentError);
  EXPECT_EQ(lattice({5, 6}).ValueAt(0), 5);
}

TEST(Lattice, DegenerateTimesNeverReachAnIntegerConversion) {
  const CLattice l = lattice({1, 3, 7});
  EXPECT_TRUE(std::isnan(l.ValueAt(kNaN)));
  EXPECT_EQ(l.ValueAt(kInf), kInf);
  EXPECT_EQ(l.ValueAt(-kInf), -kInf);
  // A zero step puts every sample at the start time: segments have no length and give
  // their first sample; the position of t decides the segment (NaN takes the first).
  const CLattice flat = lattice({1, 3, 7}, 2.0, 0.0);
  EXPECT_EQ(flat.ValueAt(5), 3);   // beyond: last segment
  EXPECT_EQ(flat.ValueAt(-5), 1);  // before: first segment
  EXPECT_EQ(flat.ValueAt(2), 1);   // 0 / 0
  EXPECT_TRUE(std::isnan(lattice({1, 3, 7}, 0.0, kNaN).ValueAt(1)));
}

// ---- Peak metrics ---------------------------------------------------------------------

struct MetricsCase {
  const char* what;
  std::vector<float> samples;
  double step;
  double start, end;
  double retentionTime, height, area, baselineStart, baselineEnd;
};

TEST(PeakMetrics, LonePeaks) {
  const MetricsCase cases[] = {
      {"window on samples", {0, 0, 2, 4, 2, 0, 0}, 1, 1, 5, 3, 4, 8, 0, 0},
      {"window between samples", {0, 0, 2, 4, 2, 0, 0}, 1, 1.5, 4.5, 3, 3, 4.5, 1, 1},
      {"constant signal: first sample inside", {2, 2, 2, 2, 2}, 1, 0.5, 3.5, 1, 0, 0, 2, 2},
      {"first of equal maxima", {0, 5, 0, 5, 0}, 1, 0, 4, 1, 5, 10, 0, 0},
      {"sloping baseline", {0, 1, 6, 3, 4}, 1, 0, 4, 2, 4, 4, 0, 4},
      {"step 0.5", {0, 0, 2, 4, 2, 0, 0}, 0.5, 0.5, 2.5, 1.5, 4, 4, 0, 0},
      {"window beyond the signal's end", {0, 0, 2, 4}, 1, 2, 6, 2, 0, 0, 2, 10},
      {"huge finite window", {0, 0, 2, 4, 2, 0, 0}, 1, -1e300, 1e300, 3, 4, 8, 0, 0},
      // No sample time inside: the midpoint, the mean edge value less the mean baseline,
      // and the stored area height × dx − (bS + bE) × (te − ts) / 2.
      {"no sample inside", {0, 4, 0}, 1, 0.25, 0.75, 0.5, 0, -1, 1, 3},
  };
  for (const MetricsCase& c : cases) {
    const CLattice signal = lattice(c.samples, 0.0, c.step);
    const CPeeksTable table = computed({window(c.start, c.end)}, signal);
    ASSERT_EQ(table.peaks.size(), 1u);
    const PeakRecord& p = table.peaks[0];
    EXPECT_EQ(p.retentionTime, c.retentionTime) << c.what;
    EXPECT_EQ(p.height, c.height) << c.what;
    EXPECT_EQ(p.area, c.area) << c.what;
    EXPECT_EQ(p.baselineStart, c.baselineStart) << c.what;
    EXPECT_EQ(p.baselineEnd, c.baselineEnd) << c.what;
  }
}

TEST(PeakMetrics, EdgeValuesAreRoundedToSinglePrecision) {
  // 0.1 of the way from 0 to 1: ValueAt gives the double 0.1, the peak uses 0.1f.
  const CLattice signal = lattice({0, 1, 1, 1}, 0.0, 1.0);
  const CPeeksTable table = computed({window(0.1, 3)}, signal);
  const double y = static_cast<float>(0.1);
  ASSERT_NE(y, 0.1);
  EXPECT_EQ(table.peaks[0].baselineStart, y);
  EXPECT_EQ(table.peaks[0].baselineEnd, 1.0);
  // The same for the ends of a chain's common baseline.
  const CPeeksTable chain = computed({window(0.1, 1.5, 1), window(1.5, 3)}, signal);
  EXPECT_EQ(chain.peaks[0].baselineStart, y);
  EXPECT_EQ(chain.peaks[1].baselineEnd, 1.0);
}

TEST(PeakMetrics, TheEdgeSampleSumIsFormedInSinglePrecision) {
  // s[iFirst] + s[iLast] = 2^24 + 1 is 2^24 in single precision: the trapezoid loses
  // half a unit more than it would in double precision.
  const float big = 16777216.0f;
  const CLattice signal = lattice({0, big, 0, 1, 0}, 0.0, 1.0);
  const CPeeksTable table = computed({window(1, 3)}, signal);
  const PeakRecord& p = table.peaks[0];
  const double bS = big;
  const double bE = 1.0;
  const double sum = double(big) + 0.0 + 1.0;
  const double inSingle = sum - double(big) / 2 - (bS + bE) * 2 / 2;
  EXPECT_EQ(p.area, inSingle);
  EXPECT_NE(p.area, sum - (double(big) + 1.0) / 2 - (bS + bE) * 2 / 2);
}

TEST(PeakMetrics, ChainSharesOneBaseline) {
  const CLattice signal = lattice({1, 1, 5, 3, 6, 3, 3});
  const CPeeksTable linked = computed({window(1, 3, 1), window(3, 5)}, signal);
  ASSERT_EQ(linked.peaks.size(), 2u);
  const PeakRecord& a = linked.peaks[0];
  const PeakRecord& b = linked.peaks[1];
  EXPECT_EQ(b.previousPeak, 0);
  EXPECT_EQ(a.baselineStart, 1);
  EXPECT_EQ(a.baselineEnd, 2);
  EXPECT_EQ(b.baselineStart, 2);
  EXPECT_EQ(b.baselineEnd, 3);
  EXPECT_EQ(a.retentionTime, 2);
  EXPECT_EQ(a.height, 3.5);
  EXPECT_EQ(a.area, 4);
  EXPECT_EQ(b.retentionTime, 4);
  EXPECT_EQ(b.height, 3.5);
  EXPECT_EQ(b.area, 4);

  const CPeeksTable alone = computed({window(1, 3), window(3, 5)}, signal);
  EXPECT_EQ(alone.peaks[0].area, 3);
  EXPECT_EQ(alone.peaks[1].area, 3);
}

TEST(PeakMetrics, ChainMemberWithoutSamplesKeepsTheChainBaseline) {
  // Step 2: samples at 0, 2, 4. The chain runs from 1 at 0.5 to 3 at 2.5; record 0 has no
  // sample inside [0.5, 1.5], so its area is height × dx − (bS + bE) × (te − ts) / 2.
  const CLattice signal = lattice({0, 4, 0}, 0.0, 2.0);
  const CPeeksTable table = computed({window(0.5, 1.5, 1), window(1.5, 2.5)}, signal);
  const PeakRecord& p = table.peaks[0];
  EXPECT_EQ(p.baselineStart, 1);
  EXPECT_EQ(p.baselineEnd, 2);
  EXPECT_EQ(p.retentionTime, 1);
  EXPECT_EQ(p.height, 0.5);
  EXPECT_EQ(p.area, 0.5 * 2 - 3 * 1.0 / 2);
}

TEST(PeakMetrics, NestedWindowsLoseTheAreasInsideThemInPlace) {
  const CLattice signal = lattice({0, 0, 1, 2, 4, 6, 3, 1, 2, 5, 2, 1, 0}, 0.0, 0.5);
  const double A = computed({window(1, 5)}, signal).peaks[0].area;
  const double B = computed({window(2, 3)}, signal).peaks[0].area;
  const double C = computed({window(3.5, 4.5)}, signal).peaks[0].area;
  ASSERT_NE(B, 0.0);
  ASSERT_NE(C, 0.0);

  const CPeeksTable nested = computed({window(1, 5), window(2, 3), window(3.5, 4.5)}, signal);
  EXPECT_EQ(nested.peaks[0].area, A - B - C);
  EXPECT_EQ(nested.peaks[1].area, B);
  EXPECT_EQ(nested.peaks[2].area, C);

  // The outer record later in the list loses the same areas.
  const CPeeksTable outerLast = computed({window(2, 3), window(1, 5)}, signal);
  EXPECT_EQ(outerLast.peaks[1].area, A - B);
  // Equal windows each hold the other: the first loses the whole area, the second then
  // loses the already reduced area of the first (zero).
  const CPeeksTable twins = computed({window(1, 5), window(1, 5)}, signal);
  EXPECT_EQ(twins.peaks[0].area, 0);
  EXPECT_EQ(twins.peaks[1].area, A);
}

TEST(PeakMetrics, LoopingLinksAreCut) {
  const CLattice signal = lattice({1, 1, 5, 3, 6, 3, 3, 2, 1});
  // 0 -> 1 -> 2 -> 1: the walk from the head stops before revisiting 1, so the chain is
  // 0, 1, 2 and its baseline runs from the signal at 1 (start of 0) to the signal at 7
  // (end of 2). The stored links stay as read.
  const CPeeksTable loop = computed({window(1, 3, 1), window(3, 5, 2), window(5, 7, 1)}, signal);
  ASSERT_EQ(loop.peaks.size(), 3u);
  EXPECT_EQ(loop.peaks[2].nextPeak, 1);
  EXPECT_EQ(loop.peaks[1].previousPeak, 2);  // the later link wins
  const double yS = 1, yE = 2;
  for (const PeakRecord& p : loop.peaks) {
    EXPECT_EQ(p.baselineStart, yS + (p.startTime - 1) * (yE - yS) / 6) << p.ordinal;
    EXPECT_EQ(p.baselineEnd, yS + (p.endTime - 1) * (yE - yS) / 6) << p.ordinal;
  }

  // A ring without a head (0 -> 1 -> 0, or a record naming itself) starts no walk: its
  // members are chain members, so they keep the baselines they were created with.
  const CPeeksTable ring = computed({window(1, 3, 1), window(3, 5, 0), window(5, 7, 2)}, signal);
  for (const PeakRecord& p : ring.peaks) {
    EXPECT_EQ(p.baselineStart, 0) << p.ordinal;
    EXPECT_EQ(p.baselineEnd, 0) << p.ordinal;
  }
  EXPECT_EQ(ring.peaks[0].area, computed({window(1, 3)}, lattice({1, 1, 5, 3, 6, 3, 3, 2, 1})).peaks[0].area +
                                    (1.0 + 3.0) * 2 / 2);  // no baseline to subtract
}

TEST(PeakMetrics, NonFiniteWindowsAndAxesGiveValuesNotCrashes) {
  struct Case {
    const char* what;
    CLattice signal;
    double start, end;
  };
  const Case cases[] = {
      {"NaN window", lattice({0, 1, 4, 1, 0}), kNaN, kNaN},
      {"NaN start", lattice({0, 1, 4, 1, 0}), kNaN, 3},
      {"infinite window", lattice({0, 1, 4, 1, 0}), -kInf, kInf},
      {"window far beyond", lattice({0, 1, 4, 1, 0}), 1e20, 2e20},
      {"window far before", lattice({0, 1, 4, 1, 0}), -3e18, -1e18},
      {"reversed window", lattice({0, 1, 4, 1, 0}), 3, 1},
      {"NaN step", lattice({0, 1, 4, 1, 0}, 0.0, kNaN), 1, 3},
      {"zero step", lattice({0, 1, 4, 1, 0}, 0.0, 0.0), 1, 3},
      {"negative step", lattice({0, 1, 4, 1, 0}, 0.0, -1.0), -3, -1},
      {"infinite start time", lattice({0, 1, 4, 1, 0}, kInf, 1.0), 1, 3},
      {"tiny step", lattice({0, 1, 4, 1, 0}, 0.0, 1e-300), 0, 1e300},
      {"infinite samples", lattice({0, std::numeric_limits<float>::infinity(), 4, 1, 0}), 0.5, 3.5},
  };
  for (const Case& c : cases) {
    CPeeksTable table;
    ASSERT_NO_THROW(table = computed({window(c.start, c.end), window(c.start, c.end, 2), window(0, 4)}, c.signal))
        << c.what;
    EXPECT_EQ(table.peaks.size(), 3u) << c.what;
  }
  // Where the window holds no sample the record gets its midpoint as retention time.
  const CPeeksTable far = computed({window(1e20, 2e20)}, lattice({0, 1, 4, 1, 0}));
  EXPECT_EQ(far.peaks[0].retentionTime, 1.5e20);
  const CPeeksTable nan = computed({window(kNaN, 3)}, lattice({0, 1, 4, 1, 0}));
  EXPECT_TRUE(std::isnan(nan.peaks[0].retentionTime));
}

TEST(PeakMetrics, PeaksNeedASignalOfTwoSamples) {
  EXPECT_THROW(computed({window(0, 1)}, lattice({})), InvalidArgumentError);
  EXPECT_THROW(computed({window(0, 1)}, lattice({3})), InvalidArgumentError);
  EXPECT_NO_THROW(computed({}, lattice({})));
  CPeeksTable noSignal;
  noSignal.peaks.resize(1);
  EXPECT_THROW(noSignal.ComputePeaks(), InvalidArgumentError);
}

TEST(PeakMetrics, TablesTooLargeToComputeAreRefused) {
  // 600 windows over a million samples each, or 40,000 peaks (the nested-window pass
  // compares every pair): far beyond any chromatogram, refused before the work starts.
  CLattice longSignal = lattice(std::vector<float>(1000000, 1.0f));
  CPeeksTable wide;
  wide.signal = &longSignal;
  wide.peaks.resize(600);
  for (PeakRecord& p : wide.peaks) {
    p.startTime = -1;
    p.endTime = 2e6;
  }
  EXPECT_THROW(wide.ComputePeaks(), FormatError);
  EXPECT_EQ(wide.peaks[0].area, 0.0);

  const CLattice signal = lattice({0, 1, 0});
  const QByteArray many = stgwrite::tableStream(2, std::vector<PeakInput>(40000, window(0, 0)));
  EXPECT_THROW(loadTable(many, signal), FormatError);
}

// ---- Reading the "Table" stream ----------------------------------------------------------

TEST(PeakTableStream, ShortStreamIsAnEmptyTable) {
  const CLattice signal = lattice({0, 1});
  CPeeksTable table;
  table.signal = &signal;
  table.peaks.resize(2);
  table.params = {TwinsDopParam(QStringLiteral("kept"), QStringLiteral("1"))};
  StreamReader seven(QByteArray(7, '\x11'));
  ASSERT_NO_THROW(table.Load(seven));
  EXPECT_TRUE(table.peaks.empty());
  ASSERT_EQ(table.params.size(), 1u);
  EXPECT_EQ(table.params[0].name, QStringLiteral("kept"));
}

TEST(PeakTableStream, LegacyRecordsAre112BytesWithEndTimeFirst) {
  auto record = [](double first, double second, double concentration, const QByteArray& name, int next) {
    QByteArray field = name.left(32);
    field.append(QByteArray(32 - field.size(), '\0'));
    return StreamBuilder().float64(first).float64(second).float64(concentration).raw(field).int32(next)
        .raw(QByteArray(52, '\x55')).bytes();
  };
  const QByteArray stream = record(3, 1, 0.25, test::cp1251(QStringLiteral("метан")), 1) +
                            record(5, 3, 2, QByteArray(32, 'X'), 7) + bytesOf({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(stream.size(), 230);
  const CLattice signal = lattice({1, 1, 5, 3, 6, 3, 3});
  const CPeeksTable table = loadTable(stream, signal);
  ASSERT_EQ(table.peaks.size(), 2u);
  const PeakRecord& a = table.peaks[0];
  const PeakRecord& b = table.peaks[1];
  EXPECT_EQ(a.endTime, 3);
  EXPECT_EQ(a.startTime, 1);
  EXPECT_EQ(a.concentration, 0.25);
  EXPECT_EQ(a.name, QStringLiteral("метан"));
  EXPECT_EQ(a.nextPeak, 1);
  EXPECT_EQ(b.previousPeak, 0);
  EXPECT_EQ(b.name, QString(32, QChar(u'X')));  // no NUL: the whole field
  EXPECT_EQ(b.nextPeak, -1);                    // 7 is outside the list
  EXPECT_EQ(b.ordinal, 1);
  EXPECT_EQ(a.flags, 0);
  EXPECT_TRUE(a.params.empty());
  // Computed as a linked chain (PeakMetrics.ChainSharesOneBaseline).
  EXPECT_EQ(a.area, 4);
  EXPECT_EQ(b.area, 4);
  EXPECT_EQ(b.retentionTime, 4);
}

TEST(PeakTableStream, EveryVersionReadsItsFields) {
  const CLattice signal = lattice({0, 0, 2, 4, 2, 0, 0});
  PeakInput peak = window(1, 5);
  peak.name = QStringLiteral("пропан");
  peak.concentration = 7.5;
  peak.flags = 0x40;
  peak.params = {{QStringLiteral("k"), QStringLiteral("v")}};
  struct Case {
    int version;
    bool legacy;
    std::int32_t flags;
    std::size_t params;
  };
  const Case cases[] = {{0, false, 0, 0}, {1, false, 0, 0}, {2, false, 0x40, 0},
                        {3, false, 0x40, 1}, {4, false, 0x40, 1}, {0, true, 0, 0}};
  PeakInput second = peak;
  second.startTime = 5;
  second.endTime = 6;
  for (const Case& c : cases) {
    const QByteArray stream = c.legacy ? stgwrite::legacyTableStream({peak, second})
                                       : stgwrite::tableStream(c.version, {peak, second});
    const CPeeksTable table = loadTable(stream, signal);
    ASSERT_EQ(table.peaks.size(), 2u) << c.version;
    const PeakRecord& r = table.peaks[0];
    EXPECT_EQ(r.startTime, 1) << c.version;
    EXPECT_EQ(r.endTime, 5) << c.version;
    EXPECT_EQ(r.concentration, 7.5) << c.version;
    EXPECT_EQ(r.name, QStringLiteral("пропан")) << c.version;
    EXPECT_EQ(r.area, 8) << c.version;
    for (const PeakRecord& each : table.peaks) {
      EXPECT_EQ(each.flags, c.flags) << c.version;
      EXPECT_EQ(each.params.size(), c.params) << c.version;
    }
    EXPECT_EQ(table.peaks[1].ordinal, 1);
    EXPECT_EQ(table.peaks[1].startTime, 5);
  }
  // UTF-16 names read as well as 8-bit ones.
  const CPeeksTable wide = loadTable(stgwrite::tableStream(3, {peak}, {}, true), signal);
  EXPECT_EQ(wide.peaks[0].name, QStringLiteral("пропан"));
}

TEST(PeakTableStream, VersionAboveFourIsRejected) {
  const CLattice signal = lattice({0, 1});
  EXPECT_THROW(loadTable(stgwrite::tableStream(5, {window(0, 1)}), signal), FormatError);
  EXPECT_THROW(loadTable(stgwrite::tableStream(0x7FFFFFFF, {}), signal), FormatError);
}

TEST(PeakTableStream, LinkFixUp) {
  const CLattice signal = lattice({0, 0, 2, 4, 2, 0, 0});
  // Links: to the record count, negative, valid, and two records naming the same one.
  const CPeeksTable table =
      computed({window(1, 2, 5), window(2, 3, -5), window(3, 4, 3), window(4, 5, -1), window(1, 1.5, 3)}, signal);
  const std::int32_t next[] = {-1, -1, 3, -1, 3};
  const std::int32_t previous[] = {-1, -1, -1, 4, -1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table.peaks[i].nextPeak, next[i]) << i;
    EXPECT_EQ(table.peaks[i].previousPeak, previous[i]) << i;
  }
}

TEST(PeakTableStream, ParameterListsOfVersionsThreeAndFour) {
  const CLattice signal = lattice({0, 1});
  const std::vector<Param> pairs = {{QStringLiteral("a"), QStringLiteral("1")},
                                    {QString(), QStringLiteral("2")},
                                    {QStringLiteral("a"), QStringLiteral("3")},
                                    {QStringLiteral("A"), QStringLiteral("4")}};
  PeakInput peak = window(0, 1);
  peak.params = pairs;

  const CPeeksTable v3 = loadTable(stgwrite::tableStream(3, {peak}, pairs), signal);
  const std::vector<TwinsDopParam> deduped = {{QStringLiteral("a"), QStringLiteral("1")},
                                              {QStringLiteral("A"), QStringLiteral("4")}};
  EXPECT_EQ(v3.peaks[0].params, deduped);
  EXPECT_EQ(v3.params, deduped);

  const CPeeksTable v4 = loadTable(stgwrite::tableStream(4, {peak}, pairs), signal);
  std::vector<TwinsDopParam> all;
  for (const Param& p : pairs) all.emplace_back(p.name, p.value);
  EXPECT_EQ(v4.peaks[0].params, all);
  EXPECT_EQ(v4.params, all);

  // A default parameter, as version 4 creates them before reading.
  EXPECT_EQ(TwinsDopParam(), TwinsDopParam(QStringLiteral("noname"), QStringLiteral("novalue")));
}

TEST(PeakTableStream, ImpossibleCountsFailBeforeAnythingIsAllocated) {
  const CLattice signal = lattice({0, 1});
  // A peak count of 2,147,483,647 in a 40-byte stream.
  QByteArray stream = StreamBuilder().uint32(0x125FFE11u).uint32(0xA2D28C45u).int32(2).int32(2147483647).bytes();
  stream.append(QByteArray(40 - stream.size(), '\0'));
  CPeeksTable table;
  table.signal = &signal;
  StreamReader reader(stream);
  EXPECT_THROW(table.Load(reader), EndOfFileError);
  EXPECT_TRUE(table.peaks.empty());

  const QByteArray negative = StreamBuilder().uint32(0x125FFE11u).uint32(0xA2D28C45u).int32(2).int32(-1).bytes();
  EXPECT_THROW(loadTable(negative, signal), FormatError);

  // A parameter list of 0xFFFFFFFF pairs after one record.
  QByteArray params = stgwrite::tableStream(3, {window(0, 1)});
  params.chop(4);  // the table's empty list
  params += StreamBuilder().uint32(0xFFFFFFFFu).bytes();
  EXPECT_THROW(loadTable(params, signal), EndOfFileError);
}

TEST(PeakTableStream, FailurePartWayKeepsTheRecordsReadSoFar) {
  const CLattice signal = lattice({0, 0, 2, 4, 2, 0, 0});
  PeakInput p0 = window(1, 3, 1);
  p0.name = QString(40, QChar(u'n'));
  PeakInput p1 = window(3, 5);
  p1.name = p0.name;
  p1.concentration = 2.5;
  const QByteArray whole = stgwrite::tableStream(2, {p0, p1, p1});
  const int recordSize = 24 + 41 + 4 + 4;
  // The header, record 0 and the first 30 bytes of record 1: enough for the count check
  // (3 × 33 bytes), not for record 1's name.
  const QByteArray cut = whole.left(16 + recordSize + 30);
  CPeeksTable table;
  table.signal = &signal;
  StreamReader reader(cut);
  EXPECT_THROW(table.Load(reader), EndOfFileError);
  ASSERT_EQ(table.peaks.size(), 3u);
  EXPECT_EQ(table.peaks[0].name, p0.name);
  EXPECT_EQ(table.peaks[0].nextPeak, 1);
  EXPECT_EQ(table.peaks[1].ordinal, 1);
  EXPECT_EQ(table.peaks[1].startTime, 3);
  EXPECT_EQ(table.peaks[1].concentration, 2.5);
  EXPECT_TRUE(table.peaks[1].name.isEmpty());
  EXPECT_EQ(table.peaks[1].previousPeak, -1);  // the fix-up did not run
  EXPECT_EQ(table.peaks[2].ordinal, 0);        // a new record
  for (const PeakRecord& r : table.peaks) {
    EXPECT_EQ(r.area, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(r.retentionTime, 0);
  }
}

// One rule for a cut table: the records read before the stream broke off are kept, whether
// or not the announced count could ever have fitted, and the list never grows beyond what
// the stream could hold.
TEST(PeakTableStream, ACutTableKeepsItsRecordsWhateverTheAnnouncedCount) {
  const CLattice signal = lattice({0, 0, 2, 4, 2, 0, 0});
  for (int nameLength : {1, 60}) {
    PeakInput a = window(1, 3);
    a.name = QString(nameLength, QChar(u'м'));
    a.concentration = 10;
    PeakInput b = window(3, 5);
    b.name = QStringLiteral("этан");
    b.concentration = 20;
    QByteArray stream = stgwrite::tableStream(2, {a, b});
    for (std::int32_t announced : {5, 1000, 2147483647}) {
      QByteArray damaged = stream;
      damaged.replace(12, 4, StreamBuilder().int32(announced).bytes());  // the count after magic and version
      CPeeksTable table;
      table.signal = &signal;
      StreamReader reader(damaged);
      EXPECT_THROW(table.Load(reader), EndOfFileError) << nameLength << " " << announced;
      ASSERT_GE(table.peaks.size(), 2u) << nameLength << " " << announced;
      EXPECT_LE(table.peaks.size(), static_cast<std::size_t>(damaged.size())) << announced;
      EXPECT_EQ(table.peaks[0].name, a.name);
      EXPECT_EQ(table.peaks[0].concentration, 10);
      EXPECT_EQ(table.peaks[1].name, b.name);
      EXPECT_EQ(table.peaks[1].concentration, 20);
    }
  }
}

TEST(PeakTableStream, CopiesCarryThePeaksButNoSignal) {
  const CLattice signal = lattice({0, 0, 2, 4, 2, 0, 0});
  CPeeksTable table;
  table.signal = &signal;
  StreamReader reader(stgwrite::tableStream(2, {window(1, 5)}));
  table.Load(reader);
  CPeeksTable copy(table);
  EXPECT_EQ(copy.signal, nullptr);
  EXPECT_EQ(copy.peaks[0].area, 8);
  CPeeksTable assigned;
  assigned.signal = &signal;
  assigned = table;
  EXPECT_EQ(assigned.signal, nullptr);
  EXPECT_EQ(assigned.peaks[0].height, 4);
}

}  // namespace
}  // namespace mirelka
