#include "analysis/spikes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {

namespace {

// Crossings are rare and the scan must run at memory speed. A block of 32
// samples whose largest value is not above the threshold has no crossing:
// that test costs one max per sample pair. Other blocks become a bit mask
// of their crossings, and only the set bits are visited. SSE2 where
// available (every x86-64), plain loops elsewhere.
constexpr std::size_t kBlock = 32;
static_assert(kBlock % 8 == 0 && kBlock <= 64, "whole max steps, one bit per sample");

// False only when no sample of the block is above the threshold. A NaN
// sample is never above it and never hides another sample.
bool blockMayCross(const double* x, std::size_t begin, double threshold) {
#if defined(__SSE2__)
  const double* p = x + begin;
  __m128d m0 = _mm_set1_pd(-std::numeric_limits<double>::infinity());
  __m128d m1 = m0, m2 = m0, m3 = m0;
  for (std::size_t k = 0; k < kBlock; k += 8) {
    // max(v, m) returns m when v is NaN.
    m0 = _mm_max_pd(_mm_loadu_pd(p + k), m0);
    m1 = _mm_max_pd(_mm_loadu_pd(p + k + 2), m1);
    m2 = _mm_max_pd(_mm_loadu_pd(p + k + 4), m2);
    m3 = _mm_max_pd(_mm_loadu_pd(p + k + 6), m3);
  }
  const __m128d m = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
  return _mm_movemask_pd(_mm_cmpgt_pd(m, _mm_set1_pd(threshold))) != 0;
#else
  bool above = false;
  for (std::size_t k = 0; k < kBlock; ++k) above |= x[begin + k] > threshold;
  return above;
#endif
}

// Bit k is set when sample begin + k is an upward crossing; begin >= 1 and
// the block lies inside the samples.
std::uint64_t crossingMask(const double* x, std::size_t begin, double threshold) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128d t = _mm_set1_pd(threshold);
  for (std::size_t k = 0; k < kBlock; k += 2) {
    const __m128d current = _mm_loadu_pd(x + begin + k);
    const __m128d previous = _mm_loadu_pd(x + begin + k - 1);
    const __m128d crossing = _mm_and_pd(_mm_cmpgt_pd(current, t), _mm_cmplt_pd(previous, t));
    mask |= static_cast<std::uint64_t>(_mm_movemask_pd(crossing)) << k;
  }
#else
  for (std::size_t k = 0; k < kBlock; ++k) {
    const std::size_t j = begin + k;
    mask |= static_cast<std::uint64_t>(x[j] > threshold && x[j - 1] < threshold) << k;
  }
#endif
  return mask;
}

}  // namespace

SpikeDetection findSpikeTimes(std::span<const double> x, double threshold, std::int64_t deadSamples,
                              double dtMs) {
  SpikeDetection out;
  const std::size_t n = x.size();
  const double* data = x.data();
  // Room for one spike per 128 samples (156 Hz at 20 kHz) without growing:
  // growing a table of fresh pages costs more than the whole scan. Pages
  // beyond the spikes found are never touched.
  out.Spike_times.reserve(n / 128 + 16);
  bool nextPtSet = false;
  std::int64_t previous = 0;
  auto crossingAt = [&](std::size_t j) {
    const auto index = static_cast<std::int64_t>(j);
    if (out.crossings == 0 || index - previous > deadSamples) {
      out.Spike_times.push_back(static_cast<double>(index) * dtMs);
    }
    ++out.crossings;
    previous = index;
    if (!nextPtSet) {
      out.NextPt = j + 1 < n ? data[j + 1] : data[j];
      nextPtSet = out.NextPt != 0.0;
    }
  };
  std::size_t begin = 1;
  for (; begin + kBlock <= n; begin += kBlock) {
    if (!blockMayCross(data, begin, threshold)) continue;
    for (std::uint64_t mask = crossingMask(data, begin, threshold); mask != 0; mask &= mask - 1) {
      crossingAt(begin + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
  for (std::size_t j = begin; j < n; ++j) {
    if (data[j] > threshold && data[j - 1] < threshold) crossingAt(j);
  }
  return out;
}

}  // namespace vantrel
