#pragma once

#include <QList>
#include <QPointF>

#include <cstddef>
#include <vector>

namespace mirelka::viewer {

// An evenly sampled signal as the plot sees it: sample i lies at startTime + i × step
// (step > 0).
struct SampledSignal {
  const float* samples = nullptr;
  std::size_t count = 0;
  double startTime = 0.0;
  double step = 1.0;

  double timeOf(std::size_t i) const { return startTime + static_cast<double>(i) * step; }
  // The signal at time t by linear interpolation (the nearest end outside the signal);
  // 0 for an empty signal. Samples that are not finite count as 0.
  double valueAt(double t) const;
};

// The indices [first, last] of the samples that draw the time range [from, to]: the
// samples inside it and, where an edge falls between two samples, the one beyond it, so
// the line reaches the edge; clamped to the signal. False when the
// signal is empty or the range lies wholly outside it (or is not a range).
bool samplesCovering(const SampledSignal& signal, double from, double to, std::size_t& first, std::size_t& last);

// The points that draw samples [first, last] on `columns` pixel columns. When there are no
// more than two samples per column they are all returned; otherwise the samples are split
// into `columns` runs of equal length and each run gives its lowest and highest sample, in
// the order they occur, at their own times, so the drawn line has the same vertical extent
// in every column as the full signal. Samples that are not finite are left out. At most
// 2 × columns points.
QList<QPointF> decimateMinMax(const SampledSignal& signal, std::size_t first, std::size_t last, int columns);

// The points that draw the time range [from, to] on `columns` columns (both steps above).
QList<QPointF> decimateRange(const SampledSignal& signal, double from, double to, int columns);

// The lowest and highest finite sample (the first of equal ones, and where it lies) of every
// block of 16 samples, of 16 such blocks, and so on: a run of many samples is then summed
// up from a few blocks and the samples at its ends, so the points of a long signal on a
// plot cost about the columns, not the samples. Built once for a signal; the signal's
// samples must stay where they are while the index is used.
class MinMaxIndex {
 public:
  MinMaxIndex() = default;
  explicit MinMaxIndex(const SampledSignal& signal);

  // The same points as decimateMinMax(signal, first, last, columns), for the signal the
  // index was built from.
  QList<QPointF> decimate(const SampledSignal& signal, std::size_t first, std::size_t last, int columns) const;
  // The same for the time range [from, to] (decimateRange).
  QList<QPointF> decimateRange(const SampledSignal& signal, double from, double to, int columns) const;
  // The lowest and highest finite sample drawing the time range [from, to]; false when
  // there is none.
  bool extremes(const SampledSignal& signal, double from, double to, double& low, double& high) const;

  static constexpr std::size_t kFan = 16;

 private:
  struct Extremes {
    std::size_t lo = kNone, hi = kNone;  // kNone: no finite sample
    float loValue = 0.0f, hiValue = 0.0f;
    void add(std::size_t at, float value);
    void add(const Extremes& other);
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void scan(const float* samples, int level, std::size_t begin, std::size_t end, Extremes& into) const;

  // levels_[k]: the blocks of kFan^(k+1) samples, whole blocks only.
  std::vector<std::vector<Extremes>> levels_;
  std::size_t count_ = 0;
};

}  // namespace mirelka::viewer
