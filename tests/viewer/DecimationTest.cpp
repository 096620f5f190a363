/*
 * Checks how a long run of samples is reduced to the few points a plot needs. Samples with a known
 * layout are wrapped as a signal, reduced, and compared with extremes found by a plain scan of the
 * same samples. The direct reduction is tested first and then serves as the reference for the
 * block index, which has to agree with it point for point. The random generators have fixed seeds,
 * so a failure repeats on the next run.
 */
#include "viewer/Decimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace mirelka::viewer {
namespace {

// The signal is built from the vector's own data pointer and size, so the vector must outlive it
// and must not be resized meanwhile.
SampledSignal view(const std::vector<float>& s, double start = 0.0, double step = 1.0) {
  return SampledSignal{s.data(), s.size(), start, step};
}

// Each pixel column's lowest and highest drawn point equal the lowest and highest sample
// of the samples that fall into that column.
TEST(Decimation, KeepsTheExtremesOfEveryColumn) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  // This length is not a multiple of 37, 640 or 1200, so those column counts give columns of
  // unequal size.
  std::vector<float> samples(100'003);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = noise(random) + (i % 9973 == 0 ? 50.0f : 0.0f) - (i % 7919 == 0 ? 40.0f : 0.0f);
  const SampledSignal s = view(samples, 2.0, 0.01);
  for (int columns : {1, 37, 640, 1200}) {
    SCOPED_TRACE(columns);
    const QList<QPointF> points = decimateMinMax(s, 0, samples.size() - 1, columns);
    ASSERT_LE(points.size(), 2 * columns);
    ASSERT_FALSE(points.isEmpty());
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
    const std::size_t n = samples.size();
    for (int c = 0; c < columns; ++c) {
      // Multiplying before dividing makes each column end where the next begins, with no gap or
      // overlap. With 37 columns, column 0 is samples 0 to 2701 and column 1 is 2702 to 5404, one
      // sample longer.
      const std::size_t begin = n * c / columns, end = n * (c + 1) / columns;
      const auto [lo, hi] = std::minmax_element(samples.begin() + begin, samples.begin() + end);
      // A column without a drawn point keeps these infinities and so fails the comparisons below.
      double drawnLo = std::numeric_limits<double>::infinity(), drawnHi = -drawnLo;
      for (QPointF p : points) {
        // Turns the time back into a sample index. Rounding is needed because 0.01 has no exact
        // binary form, and a point on a column's edge could otherwise be counted in the
        // neighbouring column.
        const double index = std::round((p.x() - 2.0) / 0.01);
        if (index >= begin && index < end) drawnLo = std::min(drawnLo, p.y()), drawnHi = std::max(drawnHi, p.y());
      }
      ASSERT_EQ(drawnLo, *lo) << "column " << c;
      ASSERT_EQ(drawnHi, *hi) << "column " << c;
    }
  }
}

TEST(Decimation, ShortRunsAreDrawnSampleBySampleWithoutNonFiniteValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {1, 5, nan, 2, inf, 4};
  const QList<QPointF> points = decimateMinMax(view(samples, 10.0, 0.5), 0, 5, 3);
  // Samples 2 and 4, at times 11.0 and 12.0, are left out, and the others keep their own times.
  const QList<QPointF> expected = {{10.0, 1}, {10.5, 5}, {11.5, 2}, {12.5, 4}};
  EXPECT_EQ(points, expected);
  // Many columns with non-finite samples only give no points for those columns.
  const std::vector<float> allNan(1000, nan);
  EXPECT_TRUE(decimateMinMax(view(allNan), 0, 999, 10).isEmpty());
}

TEST(Decimation, CoversATimeRangeUpToTheSamplesBeyondItsEdges) {
  const std::vector<float> samples(101, 1.0f);  // times 0, 0.1, ..., 10
  const SampledSignal s = view(samples, 0.0, 0.1);
  struct Case {
    double from, to;
    bool covered;
    std::size_t first, last;
  };
  const double nan = std::nan("");
  // The range widens outwards to whole samples: 2.05 lies between samples 20 and 21, so the first
  // is 20. Ends beyond the signal are clamped to 0 and 100, while a range wholly outside, reversed
  // or starting at NaN covers nothing.
  for (const Case& c : std::vector<Case>{{2.05, 3.0, true, 20, 30}, {2.0, 2.0, true, 20, 20},
                                         {-5.0, 100.0, true, 0, 100},
                                         {-5.0, -1.0, false, 0, 0},
                                         {11.0, 12.0, false, 0, 0},
                                         {3.0, 2.0, false, 0, 0},
                                         {nan, 2.0, false, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    std::size_t first = 0, last = 0;
    ASSERT_EQ(samplesCovering(s, c.from, c.to, first, last), c.covered);
    if (!c.covered) continue;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
  const std::vector<float> none;
  std::size_t first = 0, last = 0;
  EXPECT_FALSE(samplesCovering(view(none), 0.0, 1.0, first, last));
  EXPECT_TRUE(decimateRange(view(none), 0.0, 1.0, 100).isEmpty());
}

// The index of blocks gives exactly the points of the sample-by-sample decimation (the
// first of equal extremes included), for any part of the signal and any number of columns,
// with samples that are not finite among them; and the extremes of a time range.
TEST(Decimation, TheIndexGivesTheSamePointsAsTheSamples) {
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::uniform_int_distribution<int> coarse(0, 20);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{257},
                        std::size_t{1024}, std::size_t{40'000}, std::size_t{1'000'003}}) {
    SCOPED_TRACE(n);
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Coarse values repeat, so ties between extremes are common; runs of NaN and a few
      // infinities; one long stretch with nothing finite.
      samples[i] = static_cast<float>(coarse(random)) + (i % 3 == 0 ? 0.0f : noise(random));
      if (i % 997 == 5) samples[i] = nan;
      if (i % 4099 == 7) samples[i] = i % 2 ? inf : -inf;
      // Only the largest size reaches this stretch. Drawn whole on 1100 columns, its column 55 is
      // samples 50000 to 50908, so an entirely non-finite column is tested too.
      if (i >= 50'000 && i < 52'000) samples[i] = nan;
    }
    const SampledSignal s = view(samples, 1.0, 0.001);
    const MinMaxIndex index(s);
    // For an empty signal n - 1 would wrap round to the largest size_t.
    std::uniform_int_distribution<std::size_t> at(0, n == 0 ? 0 : n - 1);
    for (int round = 0; round < 12; ++round) {
      std::size_t first = n == 0 ? 0 : at(random), last = n == 0 ? 0 : at(random);
      if (round == 0) first = 0, last = n == 0 ? 0 : n - 1;
      if (first > last) std::swap(first, last);
      for (int columns : {1, 7, 640, 1100}) {
        SCOPED_TRACE(testing::Message() << first << ".." << last << " on " << columns);
        ASSERT_EQ(index.decimate(s, first, last, columns), decimateMinMax(s, first, last, columns));
      }
      double low = 0, high = 0;
      const double from = s.timeOf(first), to = s.timeOf(last);
      const bool found = index.extremes(s, from, to, low, high);
      std::size_t a = 0, b = 0;
      float lo = inf, hi = -inf;
      // The expected range is derived from the times again instead of taken from first and last,
      // since converting an index to a time and back may round to a neighbouring sample.
      if (samplesCovering(s, from, to, a, b))
        for (std::size_t i = a; i <= b; ++i)
          if (std::isfinite(samples[i])) lo = std::min(lo, samples[i]), hi = std::max(hi, samples[i]);
      // With nothing finite in the range lo stays infinite, and the index must then report that it
      // found nothing.
      ASSERT_EQ(found, std::isfinite(lo));
      if (found) {
        EXPECT_EQ(low, lo);
        EXPECT_EQ(high, hi);
      }
    }
  }
  // An index made for another signal is not used.
  std::vector<float> other(5000, 1.0f), signal(6000, 2.0f);
  const MinMaxIndex stale(view(other));
  EXPECT_EQ(stale.decimate(view(signal), 0, 5999, 10), decimateMinMax(view(signal), 0, 5999, 10));
}

TEST(Decimation, ValueAtInterpolatesAndHoldsTheEnds) {
  const std::vector<float> samples = {0, 10, 20};
  const SampledSignal s = view(samples, 1.0, 2.0);
  // The samples lie at times 1, 3 and 5. Time 4.5 is three quarters of the way from 10 to 20,
  // hence 17.5, and times outside take the nearest end's value without extrapolation.
  EXPECT_DOUBLE_EQ(s.valueAt(2.0), 5.0);
  EXPECT_DOUBLE_EQ(s.valueAt(4.5), 17.5);
  EXPECT_DOUBLE_EQ(s.valueAt(-100.0), 0.0);
  EXPECT_DOUBLE_EQ(s.valueAt(100.0), 20.0);
}

}  // namespace
}  // namespace mirelka::viewer
