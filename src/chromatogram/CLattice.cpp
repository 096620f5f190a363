#include "chromatogram/CLattice.h"

#include "chromatogram/StreamErrors.h"

#include <cmath>
#include <cstddef>

namespace mirelka {

double CLattice::ValueAt(double t) const {
  const std::size_t n = samples.size();
  if (n < 2) throw InvalidArgumentError("interpolation needs at least two samples");
  const double x0 = startTime;
  const double dx = step;
  // The segment holding t: k = floor((t - x0) / dx), the first segment below the signal
  // and the last one beyond it. The position is compared as a double before any
  // conversion, so a NaN, infinite or huge position never reaches an integer conversion:
  // NaN takes the first segment, anything at or beyond the last sample the last one.
  const double position = (t - x0) / dx;
  const double lastSegment = static_cast<double>(n - 2);
  std::size_t a = 0;
  if (!(position >= 0.0)) {
    a = 0;
  } else if (position >= lastSegment + 1.0) {  // k >= n - 1
    a = n - 2;
  } else {
    a = static_cast<std::size_t>(std::floor(position));
    if (a > n - 2) a = n - 2;
  }
  const double ta = static_cast<double>(a) * dx + x0;
  const double tb = static_cast<double>(a + 1) * dx + x0;
  const double sa = samples[a];
  const double sb = samples[a + 1];
  if (ta == tb) return sa;
  return sa + (sb - sa) * (t - ta) / (tb - ta);
}

}  // namespace mirelka
