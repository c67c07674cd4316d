#include "analysis/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/results.h"
#include "analysis/spikes.h"

namespace vantrel {

namespace {

// The scans below must run near memory speed: they test blocks of 32
// samples with one min and one max per sample pair, and look at single
// samples only in the block that holds what they look for. SSE2 where
// available (every x86-64), plain loops elsewhere.
constexpr std::int64_t kBlock = 32;

// The smallest and largest of x[from, from + count); NaN samples are
// ignored (min(v, m) and max(v, m) return m when v is NaN).
struct BlockRange {
  double lo;
  double hi;
};
BlockRange blockRange(const double* x, std::int64_t count) {
  constexpr double inf = std::numeric_limits<double>::infinity();
#if defined(__SSE2__)
  __m128d lo0 = _mm_set1_pd(inf), lo1 = lo0, hi0 = _mm_set1_pd(-inf), hi1 = hi0;
  std::int64_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128d a = _mm_loadu_pd(x + k), b = _mm_loadu_pd(x + k + 2);
    lo0 = _mm_min_pd(a, lo0);
    lo1 = _mm_min_pd(b, lo1);
    hi0 = _mm_max_pd(a, hi0);
    hi1 = _mm_max_pd(b, hi1);
  }
  const __m128d lo = _mm_min_pd(lo0, lo1), hi = _mm_max_pd(hi0, hi1);
  double l[2], h[2];
  _mm_storeu_pd(l, lo);
  _mm_storeu_pd(h, hi);
  BlockRange r{l[1] < l[0] ? l[1] : l[0], h[1] > h[0] ? h[1] : h[0]};
#else
  BlockRange r{inf, -inf};
  std::int64_t k = 0;
#endif
  for (; k < count; ++k) {
    r.lo = x[k] < r.lo ? x[k] : r.lo;
    r.hi = x[k] > r.hi ? x[k] : r.hi;
  }
  return r;
}

enum class Direction { Either, Up, Down };

template <Direction kind>
bool crosses(double a, double b, double level) {
  const bool up = a <= level && level < b;
  const bool down = a >= level && level > b;
  if constexpr (kind == Direction::Up) return up;
  if constexpr (kind == Direction::Down) return down;
  return up || down;
}

// Whether samples spanning [lo, hi] may hold a crossing of the kind: an
// upward one needs a sample at or below the level and one above it, a
// downward one a sample at or above it and one below.
template <Direction kind>
bool mayCross(BlockRange r, double level) {
  const bool up = r.lo <= level && r.hi > level;
  const bool down = r.hi >= level && r.lo < level;
  if constexpr (kind == Direction::Up) return up;
  if constexpr (kind == Direction::Down) return down;
  return up || down;
}

// The first i in [from, to) where (x[i], x[i + 1]) crosses the level, or to.
// Reads up to x[to].
template <Direction kind>
std::int64_t firstCrossing(const double* x, std::int64_t from, std::int64_t to, double level) {
  std::int64_t i = from;
  // A block of pairs i .. i + kBlock - 1 reads samples i .. i + kBlock.
  for (; i + kBlock <= to; i += kBlock) {
    if (!mayCross<kind>(blockRange(x + i, kBlock + 1), level)) continue;
    for (std::int64_t j = i; j < i + kBlock; ++j) {
      if (crosses<kind>(x[j], x[j + 1], level)) return j;
    }
  }
  for (; i < to; ++i) {
    if (crosses<kind>(x[i], x[i + 1], level)) return i;
  }
  return to;
}

// Extremes and sum of x[from, to): the running maximum starts at
// -kPeakExtremeStart and takes a sample that is at or above it (so the later
// of equal samples wins), the minimum likewise; not-a-number samples are
// never extremes. Index -1 when no sample was taken.
struct RangeSummary {
  double maxValue = -kPeakExtremeStart;
  double minValue = kPeakExtremeStart;
  std::int64_t maxIndex = -1;
  std::int64_t minIndex = -1;
  double sum = 0.0;
};

// The range and the sum of x[0, count), in one pass.
struct BlockStats {
  BlockRange range;
  double sum;
};
BlockStats blockStats(const double* x, std::int64_t count) {
  constexpr double inf = std::numeric_limits<double>::infinity();
#if defined(__SSE2__)
  // Four minima, four maxima and two sums in flight, so that no chain of
  // dependent instructions limits the pace.
  __m128d lo0 = _mm_set1_pd(inf), lo1 = lo0, lo2 = lo0, lo3 = lo0;
  __m128d hi0 = _mm_set1_pd(-inf), hi1 = hi0, hi2 = hi0, hi3 = hi0;
  __m128d s0 = _mm_setzero_pd(), s1 = s0;
  std::int64_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128d a = _mm_loadu_pd(x + k), b = _mm_loadu_pd(x + k + 2);
    const __m128d c = _mm_loadu_pd(x + k + 4), d = _mm_loadu_pd(x + k + 6);
    lo0 = _mm_min_pd(a, lo0);
    lo1 = _mm_min_pd(b, lo1);
    lo2 = _mm_min_pd(c, lo2);
    lo3 = _mm_min_pd(d, lo3);
    hi0 = _mm_max_pd(a, hi0);
    hi1 = _mm_max_pd(b, hi1);
    hi2 = _mm_max_pd(c, hi2);
    hi3 = _mm_max_pd(d, hi3);
    s0 = _mm_add_pd(s0, _mm_add_pd(a, b));
    s1 = _mm_add_pd(s1, _mm_add_pd(c, d));
  }
  lo0 = _mm_min_pd(_mm_min_pd(lo0, lo1), _mm_min_pd(lo2, lo3));
  hi0 = _mm_max_pd(_mm_max_pd(hi0, hi1), _mm_max_pd(hi2, hi3));
  double l[2], h[2], t[2];
  _mm_storeu_pd(l, lo0);
  _mm_storeu_pd(h, hi0);
  _mm_storeu_pd(t, _mm_add_pd(s0, s1));
  BlockStats r{{l[1] < l[0] ? l[1] : l[0], h[1] > h[0] ? h[1] : h[0]}, t[0] + t[1]};
#else
  BlockStats r{{inf, -inf}, 0.0};
  std::int64_t k = 0;
#endif
  for (; k < count; ++k) {
    r.range.lo = x[k] < r.range.lo ? x[k] : r.range.lo;
    r.range.hi = x[k] > r.range.hi ? x[k] : r.range.hi;
    r.sum += x[k];
  }
  return r;
}

RangeSummary summarize(const double* x, std::int64_t from, std::int64_t to) {
  RangeSummary r;
  // The block whose largest sample reaches the running maximum is
  // remembered, and only that block is searched at the end.
  std::int64_t maxBlock = -1, minBlock = -1;
  std::int64_t i = from;
  for (; i < to; i += kBlock) {
    const std::int64_t count = std::min(kBlock, to - i);
    const BlockStats block = blockStats(x + i, count);
    const BlockRange b = block.range;
    r.sum += block.sum;
    if (b.hi >= r.maxValue) {
      r.maxValue = b.hi;
      maxBlock = i;
    }
    if (b.lo <= r.minValue) {
      r.minValue = b.lo;
      minBlock = i;
    }
  }
  auto lastEqual = [&](std::int64_t block, double value) {
    for (std::int64_t j = std::min(block + kBlock, to) - 1; j >= block; --j) {
      if (x[j] == value) return j;
    }
    return block;
  };
  if (maxBlock >= 0) r.maxIndex = lastEqual(maxBlock, r.maxValue);
  if (minBlock >= 0) r.minIndex = lastEqual(minBlock, r.minValue);
  return r;
}

template <typename... Args>
std::string format(const char* f, Args... args) {
  const int n = std::snprintf(nullptr, 0, f, args...);
  std::string text(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), f, args...);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

}  // namespace

int findThresholdCrossings(std::span<const double> x, double level, int start, int end, int maxCount,
                           double deadTimeMs, double dtMs, std::vector<int>& idx, std::vector<int>& type) {
  idx.clear();
  type.clear();
  const auto n = static_cast<std::int64_t>(x.size());
  const std::int64_t stop = std::min<std::int64_t>(end, n) - 1;  // crossings at i < stop
  std::int64_t i = std::max(start, 0);
  // Gaps i - last up to the dead time (in samples, as a real number) are
  // skipped; the smallest gap that is not.
  const double dead = deadTimeMs / dtMs;
  std::int64_t gap = 1;
  if (dead >= 1.0) gap = dead < static_cast<double>(n) ? static_cast<std::int64_t>(std::floor(dead)) + 1 : n + 1;

  Direction next = Direction::Either;
  while (static_cast<int>(idx.size()) < maxCount && i < stop) {
    const double* data = x.data();
    const std::int64_t at = next == Direction::Up     ? firstCrossing<Direction::Up>(data, i, stop, level)
                            : next == Direction::Down ? firstCrossing<Direction::Down>(data, i, stop, level)
                                                      : firstCrossing<Direction::Either>(data, i, stop, level);
    if (at >= stop) break;
    const bool up = next == Direction::Up ||
                    (next == Direction::Either && crosses<Direction::Up>(x[at], x[at + 1], level));
    idx.push_back(static_cast<int>(at));
    type.push_back(up ? 1 : -1);
    next = up ? Direction::Down : Direction::Up;
    i = at + gap;
  }
  return static_cast<int>(idx.size());
}

void calcAllMinMax(std::span<const double> x, int start, int end, std::span<const int> idx, int delayIdx,
                   double dtMs, std::vector<double>& minTime, std::vector<double>& minVal,
                   std::vector<double>& maxTime, std::vector<double>& maxVal, std::vector<double>& meanTime,
                   std::vector<double>& meanVal) {
  const std::size_t count = idx.size();
  for (std::vector<double>* v : {&minTime, &minVal, &maxTime, &maxVal, &meanTime, &meanVal}) v->assign(count, 0.0);
  const auto last = std::min<std::int64_t>(end, static_cast<std::int64_t>(x.size()) - 1);
  std::int64_t first = start;         // the segment's first sample
  std::int64_t defaultIndex = start;  // its extremes when it has no sample inside
  for (std::size_t k = 0; k < count && first <= last && first >= 0; ++k) {
    // The loop of the definition meets the boundary at the first index at or
    // after it; a segment that would end past the stretch is never completed
    // and keeps zeros.
    const std::int64_t boundary = std::max<std::int64_t>(static_cast<std::int64_t>(idx[k]) + delayIdx, first);
    if (boundary > last) break;
    const RangeSummary r = summarize(x.data(), first, boundary);
    const std::int64_t minIndex = r.minIndex >= 0 ? r.minIndex : defaultIndex;
    const std::int64_t maxIndex = r.maxIndex >= 0 ? r.maxIndex : defaultIndex;
    const auto mi = static_cast<std::size_t>(minIndex);
    const auto ma = static_cast<std::size_t>(maxIndex);
    minVal[k] = x[mi];
    maxVal[k] = x[ma];
    minTime[k] = static_cast<double>(minIndex) * dtMs;
    maxTime[k] = static_cast<double>(maxIndex) * dtMs;
    const double sum = r.sum + x[static_cast<std::size_t>(boundary)];
    const std::int64_t length = k == 0 ? static_cast<std::int64_t>(idx[0]) + delayIdx - start + 1
                                       : static_cast<std::int64_t>(idx[k]) - idx[k - 1];
    meanVal[k] = length > 0 ? sum / static_cast<double>(length) : 0.0;
    const double previous = k == 0 ? static_cast<double>(start) : static_cast<double>(idx[k - 1]);
    meanTime[k] = (0.5 * (static_cast<double>(idx[k]) + previous) + delayIdx) * dtMs;
    defaultIndex = boundary;
    first = boundary + 1;
  }
}

Result<PeakStretch> detectPeaks(PeakState& state, const Recording& rec, const PeakRequest& request) {
  using R = Result<PeakStretch>;
  if (!(rec.Dt > 0.0) || rec.Ch_size < 1) return R::failure("No recording is open.");
  std::int64_t n = rec.Ch_size;
  for (int c : {request.activeChannel, request.thresholdChannel}) {
    if (c < 0 || c >= rec.NumChannels || c >= kMaxChannels) {
      return R::failure(format("Channel %d is not in this recording (it has %d channels).", c,
                               static_cast<int>(rec.NumChannels)));
    }
    n = std::min<std::int64_t>(n, static_cast<std::int64_t>(rec.Ch_in_mV[static_cast<std::size_t>(c)].size()));
  }
  if (n < 1) return R::failure("The recording holds no samples.");

  // The delay is cut to whole milliseconds first, then to whole samples.
  const double delayWholeMs = std::isfinite(request.delayMs) ? std::trunc(request.delayMs) : 0.0;
  const auto delayIdx = static_cast<int>(std::clamp(msToSamples(delayWholeMs, rec.Dt), -n, n));
  const auto s = static_cast<int>(std::clamp(sampleOfTime(request.startMs, rec.Dt), std::int64_t{0}, n - 1));
  const auto e = static_cast<int>(std::clamp(sampleOfTime(request.endMs, rec.Dt), std::int64_t{0}, n - 1));
  if (s > e) {
    return R::failure(format("Cursor 1 (%.2f ms) lies after the end of the stretch (%.2f ms).",
                             static_cast<double>(s) * rec.Dt, static_cast<double>(e) * rec.Dt));
  }
  const std::span<const double> active(rec.Ch_in_mV[static_cast<std::size_t>(request.activeChannel)].data(),
                                        static_cast<std::size_t>(n));
  const std::span<const double> threshold(
      rec.Ch_in_mV[static_cast<std::size_t>(request.thresholdChannel)].data(), static_cast<std::size_t>(n));

  PeakState next = state;
  std::vector<int> found, kinds;
  findThresholdCrossings(threshold, request.level, s, e, kPeakCrossingLimit, request.deadTimeMs, rec.Dt, found,
                         kinds);
  next.Threshidx.clear();
  next.Threshtype.clear();
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::int64_t boundary = static_cast<std::int64_t>(found[k]) + delayIdx;
    if (boundary < s || boundary >= e) continue;
    next.Threshidx.push_back(found[k]);
    next.Threshtype.push_back(kinds[k]);
  }
  const int closingType = !next.Threshtype.empty()                                  ? -next.Threshtype.back()
                          : threshold[static_cast<std::size_t>(e)] <= request.level ? 1
                                                                                    : -1;
  next.Threshidx.push_back(e - delayIdx);
  next.Threshtype.push_back(closingType);
  next.NumThresholds = static_cast<int>(next.Threshidx.size());
  next.PeakDelayIdx = delayIdx;

  calcAllMinMax(active, s, e, next.Threshidx, delayIdx, rec.Dt, next.MinTime, next.MinVal, next.MaxTime,
                next.MaxVal, next.MeanTime, next.MeanVal);
  if (request.thresholdChannel != request.activeChannel) {
    calcAllMinMax(threshold, s, e, next.Threshidx, delayIdx, rec.Dt, next.MinThTime, next.MinThVal,
                  next.MaxThTime, next.MaxThVal, next.MeanThTime, next.MeanThVal);
  } else {
    for (std::vector<double>* v :
         {&next.MinThTime, &next.MinThVal, &next.MaxThTime, &next.MaxThVal, &next.MeanThTime, &next.MeanThVal})
      v->clear();
  }
  state = std::move(next);
  return R{{s, e}, {}};
}

std::vector<std::string> peakTableLines(const PeakState& state, const Recording& rec, const PeakRequest& request,
                                        const PeakStretch& stretch, int polarity, const std::string& filenameBase) {
  const bool twoChannels = request.thresholdChannel != request.activeChannel;
  const std::vector<double>& a = rec.Ch_in_mV[static_cast<std::size_t>(request.activeChannel)];
  const double dt = rec.Dt;
  std::vector<std::string> lines;
  lines.push_back(filenameBase);
  if (twoChannels) {
    lines.emplace_back("TIME\t\tPeak\tAvg\tType\tMinTh\tMaxTh\tAvgTh\tThreshT");
    lines.push_back(format("%9.2f\t\t%.4f\t\tbase", stretch.start * dt, a[static_cast<std::size_t>(stretch.start)]));
  } else {
    lines.emplace_back("TIME\t\tPeak\tAvg\tType\tThreshT");
    lines.push_back(format("%9.2f\t%.4f\t\tbase", stretch.start * dt, a[static_cast<std::size_t>(stretch.start)]));
  }
  for (int k = 0; k < state.NumThresholds; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const bool minimum = state.Threshtype[i] == polarity;
    const double time = minimum ? state.MinTime[i] : state.MaxTime[i];
    const double value = minimum ? state.MinVal[i] : state.MaxVal[i];
    const char* kind = minimum ? "min" : "max";
    const double crossing = k == 0 ? 0.0 : state.Threshidx[i - 1] * dt;
    if (twoChannels) {
      lines.push_back(format("%9.2f\t%.4f\t%.4f\t%s\t%.4f\t%.4f\t%.4f\t%.2f", time, value, state.MeanVal[i], kind,
                             state.MinThVal[i], state.MaxThVal[i], state.MeanThVal[i], crossing));
    } else {
      lines.push_back(format("%9.2f\t%.4f\t%.4f\t%s\t%.2f", time, value, state.MeanVal[i], kind, crossing));
    }
  }
  // The time of sample e with the value of sample e - 1.
  const auto before = static_cast<std::size_t>(std::max(stretch.end - 1, 0));
  lines.push_back(format("%9.2f\t%.4f\t\tend", stretch.end * dt, a[before]));
  return lines;
}

Result<std::filesystem::path> peakFileName(const std::filesystem::path& dir, const std::string& base,
                                           const std::string& suffix) {
  using R = Result<std::filesystem::path>;
  if (suffix.size() > static_cast<std::size_t>(kPeakSuffixLength))
    return R::failure("The file-name suffix holds at most 23 characters.");
  for (char c : suffix) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      return R::failure("The file-name suffix may not contain '/', '\\' or control characters.");
  }
  return R{dir / (base + suffix + "_peaks.txt"), {}};
}

Result<PeakSave> savePeakLines(const std::filesystem::path& path, const std::vector<std::string>& boxLines,
                               int numThresholds) {
  const std::size_t wanted = static_cast<std::size_t>(std::max(numThresholds, 0)) + 4;
  std::string text;
  for (std::size_t i = 0; i < wanted && i < boxLines.size(); ++i) text += boxLines[i] + "\n";
  const Status written = writeTextFile(path, text);
  if (!written.ok()) return Result<PeakSave>::failure(written.error);
  return Result<PeakSave>{{boxLines.size() >= wanted}, {}};
}

}  // namespace vantrel
