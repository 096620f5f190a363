/*
 * Reduces an evenly sampled signal to the few points that look the same on a plot of a given pixel
 * width, and reads values and extremes from it. A time range first becomes an inclusive index
 * range through samplesCovering, which is then split into column runs that each give their lowest
 * and highest sample. decimateMinMax reads each sample of a run, while MinMaxIndex gets the same
 * extremes from blocks summed up beforehand and reads single samples just at the ends of a run.
 */
#include "viewer/Decimation.h"

#include <algorithm>
#include <cmath>

namespace mirelka::viewer {

namespace {

double finiteOrZero(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

}  // namespace

// Works in units of steps from the start: with startTime 0 and step 0.5, t = 1.2 gives x = 2.4, so
// the result is 0.6 of sample 2 plus 0.4 of sample 3. Both ends return before the interpolation,
// which keeps i + 1 within the signal.
double SampledSignal::valueAt(double t) const {
  if (count == 0 || samples == nullptr) return 0.0;
  if (count == 1 || !(step > 0.0) || !std::isfinite(t)) return finiteOrZero(samples[0]);
  const double x = (t - startTime) / step;
  if (x <= 0.0) return finiteOrZero(samples[0]);
  const double lastIndex = static_cast<double>(count - 1);
  if (x >= lastIndex) return finiteOrZero(samples[count - 1]);
  const auto i = static_cast<std::size_t>(x);
  const double f = x - static_cast<double>(i);
  return finiteOrZero(samples[i]) * (1.0 - f) + finiteOrZero(samples[i + 1]) * f;
}

bool samplesCovering(const SampledSignal& signal, double from, double to, std::size_t& first, std::size_t& last) {
  if (signal.count == 0 || signal.samples == nullptr || !(signal.step > 0.0)) return false;
  if (!std::isfinite(from) || !std::isfinite(to) || !(from <= to)) return false;
  const double lastIndex = static_cast<double>(signal.count - 1);
  const double a = std::floor((from - signal.startTime) / signal.step);
  const double b = std::ceil((to - signal.startTime) / signal.step);
  // Tested before the clamp, which would otherwise turn a range wholly outside the signal into its
  // end sample. The clamp in turn keeps negative values out of the cast to an unsigned index.
  if (b < 0.0 || a > lastIndex) return false;
  first = static_cast<std::size_t>(std::clamp(a, 0.0, lastIndex));
  last = static_cast<std::size_t>(std::clamp(b, 0.0, lastIndex));
  return true;
}

QList<QPointF> decimateMinMax(const SampledSignal& signal, std::size_t first, std::size_t last, int columns) {
  QList<QPointF> points;
  if (signal.count == 0 || signal.samples == nullptr || first > last || last >= signal.count) return points;
  columns = std::max(columns, 1);
  const std::size_t n = last - first + 1;
  const float* s = signal.samples;
  // Past this branch every run holds at least two samples, so no column is empty.
  if (n <= 2 * static_cast<std::size_t>(columns)) {
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = first; i <= last; ++i)
      if (std::isfinite(s[i])) points.append(QPointF(signal.timeOf(i), s[i]));
    return points;
  }
  points.reserve(2 * columns);
  const auto cols = static_cast<std::size_t>(columns);
  for (std::size_t c = 0; c < cols; ++c) {
    // Run c holds samples [begin, end): the n samples split as evenly as integers allow.
    const std::size_t begin = first + n * c / cols;
    // The end of one run is the begin of the next, so no sample is lost or taken twice: 10 samples
    // on 4 columns split at 0, 2, 5, 7 and 10.
    const std::size_t end = first + n * (c + 1) / cols;
    // end lies outside the run and so marks that no finite sample has been found yet.
    std::size_t lo = end, hi = end;
    float loValue = 0.0f, hiValue = 0.0f;
    for (std::size_t i = begin; i < end; ++i) {
      const float v = s[i];
      if (!std::isfinite(v)) continue;
      if (lo == end) {
        lo = hi = i;
        loValue = hiValue = v;
      } else if (v < loValue) {
        lo = i;
        loValue = v;
      } else if (v > hiValue) {
        hi = i;
        hiValue = v;
      }
    }
    if (lo == end) continue;  // nothing finite in this column
    // Ordered by index, so time never runs backwards along the line; a run with one finite value,
    // or all equal, gives a single point.
    const std::size_t a = std::min(lo, hi), b = std::max(lo, hi);
    points.append(QPointF(signal.timeOf(a), s[a]));
    if (b != a) points.append(QPointF(signal.timeOf(b), s[b]));
  }
  return points;
}

QList<QPointF> decimateRange(const SampledSignal& signal, double from, double to, int columns) {
  std::size_t first = 0, last = 0;
  if (!samplesCovering(signal, from, to, first, last)) return {};
  return decimateMinMax(signal, first, last, columns);
}

// ---- MinMaxIndex ---------------------------------------------------------------------------

// Samples and blocks are taken left to right and only a strictly lower or higher value
// replaces an extreme: the first of equal extremes stays, as in decimateMinMax.
void MinMaxIndex::Extremes::add(std::size_t at, float value) {
  // A NaN taken first would stay for good, since every comparison with it is false.
  if (!std::isfinite(value)) return;
  if (lo == kNone) {
    lo = hi = at;
    loValue = hiValue = value;
  } else if (value < loValue) {
    lo = at;
    loValue = value;
  } else if (value > hiValue) {
    hi = at;
    hiValue = value;
  }
}

void MinMaxIndex::Extremes::add(const Extremes& other) {
  if (other.lo == kNone) return;
  if (lo == kNone) {
    *this = other;
    return;
  }
  // Two separate tests, because one block can both lower the minimum and raise the maximum.
  if (other.loValue < loValue) lo = other.lo, loValue = other.loValue;
  if (other.hiValue > hiValue) hi = other.hi, hiValue = other.hiValue;
}

// 1000 samples give 62 blocks of 16 and then 3 blocks of 256, where building stops. Samples 992 to
// 999 belong to no block; scan reads them directly.
MinMaxIndex::MinMaxIndex(const SampledSignal& signal) {
  if (signal.samples == nullptr) return;
  count_ = signal.count;
  // Level 0 from the samples, each further level from the one below, while it has a
  // whole block.
  std::vector<Extremes> level(count_ / kFan);
  for (std::size_t b = 0; b < level.size(); ++b)
    for (std::size_t i = b * kFan; i < (b + 1) * kFan; ++i) level[b].add(i, signal.samples[i]);
  while (!level.empty()) {
    levels_.push_back(std::move(level));
    const std::vector<Extremes>& below = levels_.back();
    level.assign(below.size() / kFan, Extremes{});
    for (std::size_t b = 0; b < level.size(); ++b)
      for (std::size_t k = b * kFan; k < (b + 1) * kFan; ++k) level[b].add(below[k]);
  }
}

// Level -1 means the samples themselves. At level 0 the range [10, 50) is taken as samples 10 to
// 15, blocks 1 and 2, then samples 48 and 49; this left-to-right order decides which of equal
// extremes is kept.
void MinMaxIndex::scan(const float* samples, int level, std::size_t begin, std::size_t end, Extremes& into) const {
  if (begin >= end) return;
  if (level < 0) {
    for (std::size_t i = begin; i < end; ++i) into.add(i, samples[i]);
    return;
  }
  std::size_t blockSize = kFan;
  for (int k = 0; k < level; ++k) blockSize *= kFan;
  // The whole blocks of this level inside [begin, end); the parts beside them one level down.
  const std::size_t firstBlock = (begin + blockSize - 1) / blockSize, endBlock = end / blockSize;
  // With no whole block inside, the range goes down undivided: [17, 30) gives firstBlock 2 and
  // endBlock 1, and splitting there would read samples outside it.
  if (firstBlock >= endBlock) {
    scan(samples, level - 1, begin, end, into);
    return;
  }
  scan(samples, level - 1, begin, firstBlock * blockSize, into);
  const std::vector<Extremes>& blocks = levels_[static_cast<std::size_t>(level)];
  for (std::size_t b = firstBlock; b < endBlock && b < blocks.size(); ++b) into.add(blocks[b]);
  scan(samples, level - 1, endBlock * blockSize, end, into);
}

QList<QPointF> MinMaxIndex::decimate(const SampledSignal& signal, std::size_t first, std::size_t last,
                                     int columns) const {
  // A signal shorter than one block has no levels and is read sample by sample.
  if (signal.count != count_ || levels_.empty()) return decimateMinMax(signal, first, last, columns);
  QList<QPointF> points;
  if (signal.count == 0 || signal.samples == nullptr || first > last || last >= signal.count) return points;
  columns = std::max(columns, 1);
  const std::size_t n = last - first + 1;
  if (n <= 2 * static_cast<std::size_t>(columns)) return decimateMinMax(signal, first, last, columns);
  points.reserve(2 * columns);
  const auto cols = static_cast<std::size_t>(columns);
  const float* s = signal.samples;
  // The highest level whose blocks fit into a column's run.
  int top = -1;
  // With 100 samples per column blocks of 16 fit and blocks of 256 do not, so top is 0; below 16
  // per column it stays -1.
  for (std::size_t size = kFan; top + 1 < static_cast<int>(levels_.size()) && size <= n / cols; size *= kFan) ++top;
  for (std::size_t c = 0; c < cols; ++c) {
    const std::size_t begin = first + n * c / cols;
    const std::size_t end = first + n * (c + 1) / cols;
    Extremes e;
    scan(s, top, begin, end, e);
    if (e.lo == kNone) continue;  // nothing finite in this column
    const std::size_t a = std::min(e.lo, e.hi), b = std::max(e.lo, e.hi);
    points.append(QPointF(signal.timeOf(a), s[a]));
    if (b != a) points.append(QPointF(signal.timeOf(b), s[b]));
  }
  return points;
}

QList<QPointF> MinMaxIndex::decimateRange(const SampledSignal& signal, double from, double to, int columns) const {
  std::size_t first = 0, last = 0;
  if (!samplesCovering(signal, from, to, first, last)) return {};
  return decimate(signal, first, last, columns);
}

}  // namespace mirelka::viewer

namespace mirelka::viewer {

bool MinMaxIndex::extremes(const SampledSignal& signal, double from, double to, double& low, double& high) const {
  std::size_t first = 0, last = 0;
  if (signal.count != count_ || !samplesCovering(signal, from, to, first, last)) return false;
  Extremes e;
  // last is inclusive but scan takes an exclusive end, hence last + 1. Without levels the starting
  // level is -1, a plain pass over the samples.
  scan(signal.samples, static_cast<int>(levels_.size()) - 1, first, last + 1, e);
  if (e.lo == kNone) return false;
  low = e.loValue;
  high = e.hiValue;
  return true;
}

}  // namespace mirelka::viewer
