#include "analysis/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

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
constexpr std::int64_t kBlock = 128;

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

// The crossing search of findThresholdCrossings, able to stop at a limit
// and go on later, so that a detection can take each stretch of samples
// through both of its steps while the stretch is in the cache.
class CrossingScan {
 public:
  CrossingScan(const ChannelSamples& x, double level, std::int64_t start, std::int64_t end, int maxCount,
               double deadTimeMs, double dtMs)
      : x_(x), level_(level), maxCount_(maxCount) {
    const auto n = static_cast<std::int64_t>(x.size());
    stop_ = std::min<std::int64_t>(end, n) - 1;  // crossings at i < stop
    i_ = std::max<std::int64_t>(start, 0);
    // Gaps i - last up to the dead time (in samples, as a real number) are
    // skipped; the smallest gap that is not.
    const double dead = deadTimeMs / dtMs;
    if (dead >= 1.0) gap_ = dead < static_cast<double>(n) ? static_cast<std::int64_t>(std::floor(dead)) + 1 : n + 1;
  }

  // Every crossing at i < limit has been found.
  bool done() const { return count_ >= maxCount_ || i_ >= stop_; }
  std::int64_t position() const { return done() ? stop_ : i_; }

  // Appends the crossings at i < limit.
  void advance(std::int64_t limit, std::vector<int>& idx, std::vector<int>& type) {
    const std::int64_t to = std::min(limit, stop_);
    while (count_ < maxCount_ && i_ < to) {
      // A crossing at i reads x[i + 1]: pairs i_ .. pieceEnd - 1 read the
      // samples up to x[pieceEnd], a window of the reader.
      const std::int64_t pieceEnd = std::min(to, i_ + kScanPiece);
      const std::int64_t pairs = pieceEnd - i_;
      const double* p = x_.at(static_cast<std::size_t>(i_), static_cast<std::size_t>(pairs + 1));
      const std::int64_t local = next_ == Direction::Up     ? firstCrossing<Direction::Up>(p, 0, pairs, level_)
                                 : next_ == Direction::Down ? firstCrossing<Direction::Down>(p, 0, pairs, level_)
                                                            : firstCrossing<Direction::Either>(p, 0, pairs, level_);
      if (local >= pairs) {
        i_ = pieceEnd;
        continue;
      }
      const std::int64_t at = i_ + local;
      const bool up = next_ == Direction::Up ||
                      (next_ == Direction::Either && crosses<Direction::Up>(p[local], p[local + 1], level_));
      idx.push_back(static_cast<int>(at));
      type.push_back(up ? 1 : -1);
      ++count_;
      next_ = up ? Direction::Down : Direction::Up;
      i_ = at + gap_;
    }
  }

 private:
  // Pairs searched through one window of the reader.
  static constexpr std::int64_t kScanPiece = std::int64_t{1} << 15;

  ForwardReader x_;
  double level_;
  int maxCount_;
  std::int64_t stop_ = 0;
  std::int64_t i_ = 0;
  std::int64_t gap_ = 1;
  int count_ = 0;
  Direction next_ = Direction::Either;
};

// The segment loop of calcAllMinMax, able to stop before a limit and go on
// later as more boundaries become known. Completed segments are appended to
// the outputs.
class SegmentWalk {
 public:
  struct Outputs {
    std::vector<double>&minTime, &minVal, &maxTime, &maxVal, &meanTime, &meanVal;
  };

  SegmentWalk(const ChannelSamples& x, std::int64_t start, std::int64_t end, int delayIdx, double dtMs,
              Outputs out)
      : x_(x),
        start_(start),
        last_(std::min<std::int64_t>(end, static_cast<std::int64_t>(x.size()) - 1)),
        delay_(delayIdx),
        dt_(dtMs),
        out_(out),
        pos_(start),
        first_(start),
        defaultIndex_(start) {
    for (std::vector<double>* v : {&out.minTime, &out.minVal, &out.maxTime, &out.maxVal, &out.meanTime, &out.meanVal})
      v->clear();
    if (start >= 0 && start < static_cast<std::int64_t>(x.size())) defaultSample_ = x[static_cast<std::size_t>(start)];
  }

  // Takes the samples before limit, given the crossings known so far (idx);
  // every boundary not in idx must lie at or after limit.
  void advance(std::int64_t limit, std::span<const int> idx) {
    limit = std::min(limit, last_ + 1);
    while (pos_ < limit && pos_ >= 0) {
      if (k_ >= idx.size()) {
        take(limit);
        return;
      }
      // The loop of the definition meets the boundary at the first index at
      // or after it.
      const std::int64_t boundary = std::max<std::int64_t>(static_cast<std::int64_t>(idx[k_]) + delay_, first_);
      if (boundary >= limit) {
        take(limit);
        return;
      }
      take(boundary);
      close(boundary, idx);
    }
  }

 private:
  // A sample that reaches a running extreme: its index and the sample itself
  // (which may differ from the extreme in the sign of a zero).
  struct Extreme {
    std::int64_t index = -1;
    double sample = 0.0;
  };

  // The last sample of the block p[0, count) (first index `first`) equal to
  // value, or the block's first when none is.
  static Extreme lastEqual(const double* p, std::int64_t first, std::int64_t count, double value) {
    for (std::int64_t j = count - 1; j >= 0; --j) {
      if (p[j] == value) return {first + j, p[j]};
    }
    return {first, p[0]};
  }

  void take(std::int64_t to) {
    for (; pos_ < to; pos_ += kBlock) {
      const std::int64_t count = std::min(kBlock, to - pos_);
      const double* p = x_.at(static_cast<std::size_t>(pos_), static_cast<std::size_t>(count));
      const BlockStats block = blockStats(p, count);
      sum_ += block.sum;
      if (block.range.hi >= maxValue_) {
        maxValue_ = block.range.hi;
        max_ = lastEqual(p, pos_, count, maxValue_);
      }
      if (block.range.lo <= minValue_) {
        minValue_ = block.range.lo;
        min_ = lastEqual(p, pos_, count, minValue_);
      }
      if (count < kBlock) {
        pos_ += count;
        return;
      }
    }
  }

  void close(std::int64_t boundary, std::span<const int> idx) {
    const Extreme fallback{defaultIndex_, defaultSample_};
    const Extreme lo = min_.index < 0 ? fallback : min_;
    const Extreme hi = max_.index < 0 ? fallback : max_;
    out_.minVal.push_back(lo.sample);
    out_.maxVal.push_back(hi.sample);
    out_.minTime.push_back(static_cast<double>(lo.index) * dt_);
    out_.maxTime.push_back(static_cast<double>(hi.index) * dt_);
    const double boundarySample = x_[static_cast<std::size_t>(boundary)];
    const double sum = sum_ + boundarySample;
    const std::int64_t length = k_ == 0 ? static_cast<std::int64_t>(idx[0]) + delay_ - start_ + 1
                                        : static_cast<std::int64_t>(idx[k_]) - idx[k_ - 1];
    out_.meanVal.push_back(length > 0 ? sum / static_cast<double>(length) : 0.0);
    const double previous = k_ == 0 ? static_cast<double>(start_) : static_cast<double>(idx[k_ - 1]);
    out_.meanTime.push_back((0.5 * (static_cast<double>(idx[k_]) + previous) + delay_) * dt_);
    ++k_;
    pos_ = first_ = boundary + 1;
    defaultIndex_ = boundary;
    defaultSample_ = boundarySample;
    sum_ = 0.0;
    maxValue_ = -kPeakExtremeStart;
    minValue_ = kPeakExtremeStart;
    max_ = min_ = Extreme{};
  }

  ForwardReader x_;
  std::int64_t start_;
  std::int64_t last_;
  int delay_;
  double dt_;
  Outputs out_;
  std::size_t k_ = 0;           // the segment being summed
  std::int64_t pos_;            // the next sample to take
  std::int64_t first_;          // the segment's first sample
  std::int64_t defaultIndex_;   // its extremes when it has no sample inside
  double defaultSample_ = 0.0;  // the sample there
  // The running extremes start at -/+kPeakExtremeStart and take a sample at
  // or beyond them, so that the later of equal samples wins; the block that
  // reaches one is searched at once for its last such sample (the reader
  // keeps no block for later).
  double maxValue_ = -kPeakExtremeStart;
  double minValue_ = kPeakExtremeStart;
  Extreme max_, min_;
  double sum_ = 0.0;
};

// Samples per step of a detection: both steps run over one such stretch
// while it is in the cache.
constexpr std::int64_t kDetectionChunk = 1 << 15;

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
  CrossingScan scan(ChannelSamples::of(x.data(), x.size()), level, start, end, maxCount, deadTimeMs, dtMs);
  scan.advance(end, idx, type);
  return static_cast<int>(idx.size());
}

void calcAllMinMax(std::span<const double> x, int start, int end, std::span<const int> idx, int delayIdx,
                   double dtMs, std::vector<double>& minTime, std::vector<double>& minVal,
                   std::vector<double>& maxTime, std::vector<double>& maxVal, std::vector<double>& meanTime,
                   std::vector<double>& meanVal) {
  SegmentWalk walk(ChannelSamples::of(x.data(), x.size()), start, end, delayIdx, dtMs,
                   {minTime, minVal, maxTime, maxVal, meanTime, meanVal});
  walk.advance(static_cast<std::int64_t>(end) + 1, idx);
  // A segment that would end past the stretch is never completed and keeps zeros.
  for (std::vector<double>* v : {&minTime, &minVal, &maxTime, &maxVal, &meanTime, &meanVal}) v->resize(idx.size(), 0.0);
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
    n = std::min<std::int64_t>(n, static_cast<std::int64_t>(rec.samples(c).size()));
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
  // Both channels are read block by block (counts converted as they are
  // read); nothing holds a channel whole.
  const ChannelSamples active = rec.samples(request.activeChannel).first(static_cast<std::size_t>(n));
  const ChannelSamples threshold = rec.samples(request.thresholdChannel).first(static_cast<std::size_t>(n));

  PeakState next = state;
  next.Threshidx.clear();
  next.Threshtype.clear();
  next.PeakDelayIdx = delayIdx;
  const bool two = request.thresholdChannel != request.activeChannel;
  SegmentWalk activeWalk(active, s, e, delayIdx, rec.Dt,
                         {next.MinTime, next.MinVal, next.MaxTime, next.MaxVal, next.MeanTime, next.MeanVal});
  std::optional<SegmentWalk> thresholdWalk;
  if (two) {
    thresholdWalk.emplace(threshold, s, e, delayIdx, rec.Dt,
                          SegmentWalk::Outputs{next.MinThTime, next.MinThVal, next.MaxThTime, next.MaxThVal,
                                               next.MeanThTime, next.MeanThVal});
  } else {
    for (std::vector<double>* v :
         {&next.MinThTime, &next.MinThVal, &next.MaxThTime, &next.MaxThVal, &next.MeanThTime, &next.MeanThVal})
      v->clear();
  }

  // Both steps, crossings then segments, go through the stretch one chunk at
  // a time. Crossings whose delayed boundary falls outside [s, e) are left
  // out; every boundary still to come lies at or after the scan's position
  // plus the delay, so the segments are summed up to there.
  CrossingScan scan(threshold, request.level, s, e, kPeakCrossingLimit, request.deadTimeMs, rec.Dt);
  std::vector<int> found, kinds;
  for (std::int64_t at = s; !scan.done();) {
    at = std::min<std::int64_t>(at + kDetectionChunk, e);
    found.clear();
    kinds.clear();
    scan.advance(at, found, kinds);
    for (std::size_t k = 0; k < found.size(); ++k) {
      const std::int64_t boundary = static_cast<std::int64_t>(found[k]) + delayIdx;
      if (boundary < s || boundary >= e) continue;
      next.Threshidx.push_back(found[k]);
      next.Threshtype.push_back(kinds[k]);
    }
    const std::int64_t safe = scan.done() ? e : std::min<std::int64_t>(scan.position() + delayIdx, e);
    activeWalk.advance(safe, next.Threshidx);
    if (thresholdWalk) thresholdWalk->advance(safe, next.Threshidx);
  }
  const int closingType = !next.Threshtype.empty()                                  ? -next.Threshtype.back()
                          : threshold[static_cast<std::size_t>(e)] <= request.level ? 1
                                                                                    : -1;
  next.Threshidx.push_back(e - delayIdx);
  next.Threshtype.push_back(closingType);
  next.NumThresholds = static_cast<int>(next.Threshidx.size());
  activeWalk.advance(static_cast<std::int64_t>(e) + 1, next.Threshidx);
  if (thresholdWalk) thresholdWalk->advance(static_cast<std::int64_t>(e) + 1, next.Threshidx);
  const auto entries = static_cast<std::size_t>(next.NumThresholds);
  for (std::vector<double>* v : {&next.MinTime, &next.MinVal, &next.MaxTime, &next.MaxVal, &next.MeanTime, &next.MeanVal})
    v->resize(entries, 0.0);
  if (two) {
    for (std::vector<double>* v :
         {&next.MinThTime, &next.MinThVal, &next.MaxThTime, &next.MaxThVal, &next.MeanThTime, &next.MeanThVal})
      v->resize(entries, 0.0);
  }
  state = std::move(next);
  return R{{s, e}, {}};
}

std::vector<std::string> peakTableLines(const PeakState& state, const Recording& rec, const PeakRequest& request,
                                        const PeakStretch& stretch, int polarity, const std::string& filenameBase) {
  const bool twoChannels = request.thresholdChannel != request.activeChannel;
  const ChannelSamples a = rec.samples(request.activeChannel);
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
