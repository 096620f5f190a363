#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

namespace mirelka {

// A double rounded to single precision and widened again, as the peak computations use
// the interpolated signal. Values beyond the float range become ±FLT_MAX or ±infinity as
// the IEEE rounding gives them, without the out-of-range conversion (undefined in C++).
inline double roundedToFloat(double v) {
  if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
  const double magnitude = std::fabs(v);
  // Half a unit in the last place above FLT_MAX rounds (to even) to infinity.
  if (magnitude >= 0x1.ffffffp127) return std::copysign(std::numeric_limits<double>::infinity(), v);
  if (magnitude > static_cast<double>(FLT_MAX)) return std::copysign(static_cast<double>(FLT_MAX), v);
  return static_cast<double>(static_cast<float>(v));
}

}  // namespace mirelka
