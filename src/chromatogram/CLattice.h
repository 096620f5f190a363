#pragma once

#include <vector>

namespace mirelka {

// An evenly sampled detector signal: 32-bit samples, the time of sample 0 and the time
// between consecutive samples. Sample i lies at startTime + i × step.
class CLattice {
 public:
  CLattice() = default;
  virtual ~CLattice() = default;
  CLattice(const CLattice&) = default;
  CLattice& operator=(const CLattice&) = default;
  CLattice(CLattice&&) noexcept = default;
  CLattice& operator=(CLattice&&) noexcept = default;

  // The signal at time t by linear interpolation between the two neighbouring samples, or
  // linear extrapolation beyond the ends. Throws InvalidArgumentError (StreamErrors.h)
  // when the signal has fewer than two samples.
  double ValueAt(double t) const;

  std::vector<float> samples;
  double startTime = 0.0;
  double step = 1.0;
};

}  // namespace mirelka
