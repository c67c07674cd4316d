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

// Visits the upward crossings j of data[begin .. end) in ascending order;
// data[begin - 1] is the sample before the first (begin >= 1).
template <typename Visit>
void scanCrossings(const double* data, std::size_t begin, std::size_t end, double threshold, Visit&& visit) {
  for (; begin + kBlock <= end; begin += kBlock) {
    if (!blockMayCross(data, begin, threshold)) continue;
    for (std::uint64_t mask = crossingMask(data, begin, threshold); mask != 0; mask &= mask - 1) {
      visit(begin + static_cast<std::size_t>(std::countr_zero(mask)));
    }
  }
  for (std::size_t j = begin; j < end; ++j) {
    if (data[j] > threshold && data[j - 1] < threshold) visit(j);
  }
}

}  // namespace

SpikeDetection findSpikeTimes(const ChannelSamples& x, double threshold, std::int64_t deadSamples,
                              double dtMs) {
  SpikeDetection out;
  const std::size_t n = x.size();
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
      out.NextPt = j + 1 < n ? x[j + 1] : x[j];
      nextPtSet = out.NextPt != 0.0;
    }
  };
  if (n < 2) return out;
  if (x.counts == nullptr) {
    scanCrossings(x.values, 1, n, threshold, crossingAt);
    return out;
  }
  // Each block of values follows the last sample of the one before, so that
  // the crossing test of a block's first sample sees its predecessor.
  const std::size_t block = ChannelSamples::kBlockSize;
  std::vector<double> buffer(std::min(block, n) + 1);
  x.copyTo(0, 1, buffer.data());
  for (std::size_t b = 1; b < n; b += block) {
    const std::size_t e = std::min(n, b + block);
    x.copyTo(b, e, buffer.data() + 1);
    scanCrossings(buffer.data(), 1, e - b + 1, threshold, [&](std::size_t j) { crossingAt(b + j - 1); });
    buffer[0] = buffer[e - b];
  }
  return out;
}

SpikeDetection findSpikeTimes(std::span<const double> x, double threshold, std::int64_t deadSamples,
                              double dtMs) {
  return findSpikeTimes(ChannelSamples::of(x.data(), x.size()), threshold, deadSamples, dtMs);
}

}  // namespace vantrel
