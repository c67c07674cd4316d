#include "core/sample_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

// Relative allowance for the rounding of ms <-> samples products.
constexpr double kSampleRounding = 1e-9;

std::int64_t truncateSamples(double samples) {
  if (!std::isfinite(samples)) return 0;
  // Nudge away from zero so that 5.999999999999999 is read as 6.
  const double nudged = samples + std::copysign(kSampleRounding * std::max(1.0, std::abs(samples)), samples);
  constexpr double kLimit = 9.0e18;
  if (nudged >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (nudged <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(nudged);
}

}  // namespace

std::int64_t msToSamples(double ms, double dtMs) {
  if (!(dtMs > 0.0)) return 0;
  return truncateSamples(ms * (1.0 / dtMs));
}

std::int64_t sampleOfTime(double tMs, double dtMs) {
  if (!(dtMs > 0.0)) return 0;
  return truncateSamples(tMs / dtMs);
}

}  // namespace vantrel
