#include "viewer/Decimation.h"

#include <algorithm>
#include <cmath>

namespace mirelka::viewer {

namespace {

double finiteOrZero(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

}  // namespace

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
    const std::size_t end = first + n * (c + 1) / cols;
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

}  // namespace mirelka::viewer
