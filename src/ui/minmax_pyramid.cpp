#include "ui/minmax_pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vantrel::ui {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
}

MinMaxPyramid::Level MinMaxPyramid::allocateLevel(std::size_t blockSize, std::size_t count) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  Level level;
  level.blockSize = blockSize;
  level.count = count;
  const std::size_t bytes = std::max<std::size_t>(1, count) * sizeof(Pair);
  void* memory = nullptr;
  if (bytes >= kHugePage) {
    level.bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, level.bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (memory != nullptr) madvise(memory, level.bytes, MADV_HUGEPAGE);
#endif
  } else {
    level.bytes = bytes;
    memory = std::malloc(bytes);
  }
  if (memory == nullptr) throw std::bad_alloc();
  level.blocks.reset(static_cast<Pair*>(memory));
  return level;
}

MinMaxPyramid::MinMaxPyramid(std::span<const double> samples)
    : MinMaxPyramid(ChannelSamples::of(samples.data(), samples.size())) {}

MinMaxPyramid::MinMaxPyramid(ChannelSamples samples) : samples_(samples) {
  if (samples.empty()) return;
  if (samples.counts == nullptr) {
    buildFromValues(samples.values, samples.size());
    return;
  }
  // One channel of counts on its own: a plain pass through its values.
  const std::size_t n = samples.size();
  Level base = allocateLevel(kBaseBlock, (n + kBaseBlock - 1) / kBaseBlock);
  for (std::size_t b = 0; b < base.count; ++b) {
    Extremes e;
    for (std::size_t i = b * kBaseBlock; i < std::min(n, (b + 1) * kBaseBlock); ++i) e.add(samples[i]);
    base.blocks[b] = {static_cast<float>(e.min), static_cast<float>(e.max)};
    overall_.add(e);
  }
  levels_.push_back(std::move(base));
  buildUpperLevels();
}

namespace {

// Each channel's extreme counts over the frames [begin, end) (end > begin)
// of n interleaved channels. N > 0 fixes n at compile time, which with
// extremes kept in local arrays (nothing can alias them) lets the compiler
// compare a whole frame as one vector.
template <int N>
void frameExtremes(const std::int16_t* frames, std::size_t n, std::size_t begin, std::size_t end,
                   std::int16_t* lowest, std::int16_t* highest) {
  if constexpr (N > 0) n = static_cast<std::size_t>(N);
  std::int16_t mn[kMaxChannels], mx[kMaxChannels];
  const std::int16_t* row = frames + begin * n;
  for (std::size_t c = 0; c < n; ++c) mn[c] = mx[c] = row[c];
  for (std::size_t j = begin + 1; j < end; ++j) {
    row += n;
    for (std::size_t c = 0; c < n; ++c) {
      mn[c] = row[c] < mn[c] ? row[c] : mn[c];
      mx[c] = row[c] > mx[c] ? row[c] : mx[c];
    }
  }
  std::copy_n(mn, n, lowest);
  std::copy_n(mx, n, highest);
}

// Level 0 of every channel for the blocks [firstBlock, lastBlock): the extreme
// counts of each block of kBlock frames, converted. `lowest`/`highest`
// collect each channel's extreme counts.
template <int N>
void countBlocks(const std::int16_t* frames, std::size_t frameCount, int runtimeChannels, std::size_t kBlock,
                 std::size_t firstBlock, std::size_t lastBlock, std::span<const CountConversion> conversions,
                 float* const* out, std::int16_t* lowest, std::int16_t* highest) {
  const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : static_cast<std::size_t>(runtimeChannels);
  std::int16_t mn[kMaxChannels], mx[kMaxChannels];
  for (std::size_t b = firstBlock; b < lastBlock; ++b) {
    const std::size_t j0 = b * kBlock;
    frameExtremes<N>(frames, n, j0, std::min(frameCount, j0 + kBlock), mn, mx);
    for (std::size_t c = 0; c < n; ++c) {
      double lo = conversions[c](mn[c]), hi = conversions[c](mx[c]);
      if (lo > hi) std::swap(lo, hi);
      out[c][2 * b] = static_cast<float>(lo);
      out[c][2 * b + 1] = static_cast<float>(hi);
      lowest[c] = mn[c] < lowest[c] ? mn[c] : lowest[c];
      highest[c] = mx[c] > highest[c] ? mx[c] : highest[c];
    }
  }
}

using FrameExtremes = void (*)(const std::int16_t*, std::size_t, std::size_t, std::size_t, std::int16_t*,
                               std::int16_t*);

// frameExtremes with the channel count fixed where it is a common one.
FrameExtremes frameExtremesFor(std::size_t channels) {
  switch (channels) {
    case 2:
      return frameExtremes<2>;
    case 4:
      return frameExtremes<4>;
    case 8:
      return frameExtremes<8>;
    default:
      return frameExtremes<0>;
  }
}

// Samples [begin, end) of column c of a window starting at sample `first`
// with `per` samples per column, clamped to n samples; nothing for a column
// wholly outside them. Each column ends where the next begins.
std::optional<std::pair<std::size_t, std::size_t>> columnSamples(double first, double per, std::size_t c,
                                                                  std::size_t n) {
  const auto held = static_cast<double>(n);
  double a = std::floor(first + static_cast<double>(c) * per);
  double b = std::floor(first + static_cast<double>(c + 1) * per);
  if (b <= 0.0 || a >= held) return std::nullopt;
  a = std::max(a, 0.0);
  b = std::min(b, held);
  return std::make_pair(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
}

using CountBlocks = void (*)(const std::int16_t*, std::size_t, int, std::size_t, std::size_t, std::size_t,
                             std::span<const CountConversion>, float* const*, std::int16_t*, std::int16_t*);

// The channel count fixed at compile time lets the compiler vectorise the
// inner loop across a frame.
CountBlocks countBlocksFor(int channels) {
  switch (channels) {
    case 1:
      return countBlocks<1>;
    case 2:
      return countBlocks<2>;
    case 3:
      return countBlocks<3>;
    case 4:
      return countBlocks<4>;
    case 8:
      return countBlocks<8>;
    default:
      return countBlocks<0>;
  }
}

}  // namespace

std::vector<std::shared_ptr<const MinMaxPyramid>> MinMaxPyramid::fromCounts(
    const std::int16_t* frames, std::size_t frameCount, int channels,
    std::span<const CountConversion> conversions, const CountFile* file) {
  constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  static_assert(sizeof(Pair) == 2 * sizeof(float), "level 0 is written as pairs of floats");
  const auto n = static_cast<std::size_t>(std::clamp(channels, 0, kMaxChannels));
  // Long channels start one level up: their finest level would outweigh the
  // memory budget (half a byte per sample), and a window that narrow reads
  // its samples instead, at most baseBlock * 2 per column.
  const std::size_t baseBlock = frameCount > kFineLevelLimit ? kBaseBlock * kFactor : kBaseBlock;
  std::vector<std::unique_ptr<MinMaxPyramid>> built;
  std::vector<float*> out;
  for (std::size_t c = 0; c < n; ++c) {
    auto p = std::unique_ptr<MinMaxPyramid>(new MinMaxPyramid(std::span<const double>()));
    p->samples_ = {nullptr, frames + c, n, frameCount, conversions[c]};
    if (frameCount > 0) {
      p->levels_.push_back(allocateLevel(baseBlock, (frameCount + baseBlock - 1) / baseBlock));
      out.push_back(&p->levels_[0].blocks[0].min);
    }
    built.push_back(std::move(p));
  }
  std::vector<std::shared_ptr<const MinMaxPyramid>> result;
  if (frameCount == 0 || n == 0) {
    for (auto& p : built) result.push_back(std::move(p));
    return result;
  }

  // Two halves of the frames, one per core; each reads its half once.
  const std::size_t blocks = built[0]->levels_[0].count;
  const std::size_t half = blocks / 2;
  const CountBlocks run = countBlocksFor(static_cast<int>(n));
  std::array<std::array<std::int16_t, kMaxChannels>, 2> lowest{}, highest{};
  for (auto& l : lowest) l.fill(std::numeric_limits<std::int16_t>::max());
  for (auto& h : highest) h.fill(std::numeric_limits<std::int16_t>::min());
  // Blocks [first, last) from the mapping, or when the counts are still the
  // file's, read from it a chunk at a time into a buffer that stays in cache.
  const auto pass = [&](std::size_t first, std::size_t last, int half) {
    std::int16_t* lo = lowest[static_cast<std::size_t>(half)].data();
    std::int16_t* hi = highest[static_cast<std::size_t>(half)].data();
    if (file == nullptr) {
      run(frames, frameCount, static_cast<int>(n), baseBlock, first, last, conversions, out.data(), lo, hi);
      return;
    }
    const std::size_t chunkBlocks = std::max<std::size_t>(1, kChunkBytes / (baseBlock * n * sizeof(std::int16_t)));
    std::vector<std::int16_t> buffer(chunkBlocks * baseBlock * n);
    std::vector<float*> shifted(n);
    for (std::size_t b = first; b < last; b += chunkBlocks) {
      const std::size_t count = std::min(chunkBlocks, last - b);
      const std::size_t frame0 = b * baseBlock;
      const std::size_t chunkFrames = std::min(frameCount - frame0, count * baseBlock);
      file->read(frame0 * n, std::span(buffer).first(chunkFrames * n));
      for (std::size_t c = 0; c < n; ++c) shifted[c] = out[c] + 2 * b;
      run(buffer.data(), chunkFrames, static_cast<int>(n), baseBlock, 0, count, conversions, shifted.data(), lo,
          hi);
    }
  };
  std::thread second;
  if (half > 0) second = std::thread(pass, half, blocks, 1);
  pass(0, half > 0 ? half : blocks, 0);
  if (second.joinable()) second.join();

  std::vector<MinMaxPyramid*> group;
  for (auto& p : built) group.push_back(p.get());
  shareFrames(group, frames, frameCount);
  for (std::size_t c = 0; c < n; ++c) {
    MinMaxPyramid& p = *built[c];
    const std::int16_t lo = std::min(lowest[0][c], lowest[1][c]);
    const std::int16_t hi = std::max(highest[0][c], highest[1][c]);
    p.overall_.add(conversions[c](lo));
    p.overall_.add(conversions[c](hi));
    p.buildUpperLevels();
    result.push_back(std::move(built[c]));
  }
  return result;
}

void MinMaxPyramid::buildFromValues(const double* p, std::size_t n) {
  // Level 0 straight from the samples; this is the only pass over them. A
  // block of NaNs only is stored as (+inf, -inf) and reads as empty.
  Level base = allocateLevel(kBaseBlock, (n + kBaseBlock - 1) / kBaseBlock);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  const double inf = std::numeric_limits<double>::infinity();
  // Whole blocks: two-lane vectors, four of them, so that the compiler
  // emits packed min/max; "x < m ? x : m" skips NaNs.
  using Lanes = double __attribute__((vector_size(16)));
  const Lanes inf2 = {inf, inf};
  const std::size_t whole = n / kBaseBlock;
  for (std::size_t b = 0; b < whole; ++b) {
    const double* q = p + b * kBaseBlock;
    Lanes mn[4] = {inf2, inf2, inf2, inf2};
    Lanes mx[4] = {-inf2, -inf2, -inf2, -inf2};
    for (std::size_t i = 0; i < kBaseBlock; i += 8) {
      for (std::size_t k = 0; k < 4; ++k) {
        Lanes x;
        std::memcpy(&x, q + i + 2 * k, sizeof x);
        mn[k] = x < mn[k] ? x : mn[k];
        mx[k] = x > mx[k] ? x : mx[k];
      }
    }
    const Lanes m01 = mn[0] < mn[1] ? mn[0] : mn[1], m23 = mn[2] < mn[3] ? mn[2] : mn[3];
    const Lanes x01 = mx[0] > mx[1] ? mx[0] : mx[1], x23 = mx[2] > mx[3] ? mx[2] : mx[3];
    const Lanes mAll = m01 < m23 ? m01 : m23, xAll = x01 > x23 ? x01 : x23;
    const double blockMin = std::min(mAll[0], mAll[1]);
    const double blockMax = std::max(xAll[0], xAll[1]);
    base.blocks[b] = {static_cast<float>(blockMin), static_cast<float>(blockMax)};
    lo = blockMin < lo ? blockMin : lo;
    hi = blockMax > hi ? blockMax : hi;
  }
  if (whole < base.count) {
    double mn = inf, mx = -inf;
    for (std::size_t i = whole * kBaseBlock; i < n; ++i) {
      mn = p[i] < mn ? p[i] : mn;
      mx = p[i] > mx ? p[i] : mx;
    }
    base.blocks[whole] = {static_cast<float>(mn), static_cast<float>(mx)};
    lo = mn < lo ? mn : lo;
    hi = mx > hi ? mx : hi;
  }
  if (lo <= hi) {
    overall_.add(lo);
    overall_.add(hi);
  }
  levels_.push_back(std::move(base));
  buildUpperLevels();
}

void MinMaxPyramid::buildUpperLevels() {
  // Each further level combines kFactor blocks of the one below, until one
  // block covers everything.
  while (levels_.back().count > 1) {
    const Level& below = levels_.back();
    Level next = allocateLevel(below.blockSize * kFactor, (below.count + kFactor - 1) / kFactor);
    for (std::size_t b = 0; b < next.count; ++b) {
      const std::size_t begin = b * kFactor;
      const std::size_t end = std::min(below.count, begin + kFactor);
      Pair acc{kInf, -kInf};
      for (std::size_t i = begin; i < end; ++i) {
        acc.min = std::min(acc.min, below.blocks[i].min);
        acc.max = std::max(acc.max, below.blocks[i].max);
      }
      next.blocks[b] = acc;
    }
    levels_.push_back(std::move(next));
  }
}

namespace {

// The extreme counts of samples [begin, end) of a channel interleaved with
// stride - 1 others. For strides dividing 8 the span of memory is read as
// vectors of 8 counts whose lane k always holds the same channel, so the pass
// runs at the speed of a contiguous one; the lanes of this channel are then
// combined.
std::pair<std::int16_t, std::int16_t> extremeCounts(const std::int16_t* counts, std::size_t stride,
                                                    std::size_t begin, std::size_t end) {
  const std::int16_t* p = counts + begin * stride;
  const std::int16_t* last = counts + (end - 1) * stride;
  std::int16_t lo = *p, hi = *p;
  constexpr std::size_t kLanes = 8;
  if (kLanes % stride == 0 && static_cast<std::size_t>(last - p) >= 4 * kLanes) {
    using Lanes = std::int16_t __attribute__((vector_size(16)));
    Lanes mn, mx;
    std::memcpy(&mn, p, sizeof mn);
    mx = mn;
    const std::int16_t* q = p + kLanes;
    for (; q + kLanes <= last + 1; q += kLanes) {
      Lanes x;
      std::memcpy(&x, q, sizeof x);
      mn = x < mn ? x : mn;
      mx = x > mx ? x : mx;
    }
    // Lane k held samples of this channel when k is a multiple of stride.
    for (std::size_t k = 0; k < kLanes; k += stride) {
      lo = mn[k] < lo ? mn[k] : lo;
      hi = mx[k] > hi ? mx[k] : hi;
    }
    // The rest, from the first sample of this channel at or after q.
    p += static_cast<std::size_t>(q - p + static_cast<std::ptrdiff_t>(stride) - 1) / stride * stride;
  }
  for (; p <= last; p += stride) {
    lo = *p < lo ? *p : lo;
    hi = *p > hi ? *p : hi;
  }
  return {lo, hi};
}

}  // namespace

Extremes MinMaxPyramid::rawExtremes(std::size_t begin, std::size_t end) const {
  Extremes e;
  if (samples_.counts != nullptr) {
    // The conversion is monotonic, so the extreme counts give the extreme
    // values, each converted once (a negative factor swaps them).
    if (begin >= end) return e;
    const auto [lo, hi] = extremeCounts(samples_.counts, samples_.stride, begin, end);
    e.add(samples_.conversion(lo));
    e.add(samples_.conversion(hi));
    return e;
  }
  for (std::size_t i = begin; i < end; ++i) {
    const double v = samples_[i];
    if (!std::isnan(v)) e.add(v);
  }
  return e;
}

// The extreme counts of every channel in each column of the last window read
// from the samples.
struct MinMaxPyramid::FrameColumns {
  const std::int16_t* frames = nullptr;
  std::size_t channels = 0;
  std::size_t frameCount = 0;
  std::mutex mutex;
  double firstSample = std::numeric_limits<double>::quiet_NaN();
  double samplesPerColumn = 0.0;
  std::size_t columns = 0;
  std::vector<std::uint8_t> held;       // per column: 1 when it covers samples
  std::vector<std::int16_t> lo, hi;     // per column, per channel

  // Columns as columnExtremes places them: [floor(first + c * per),
  // floor(first + (c + 1) * per)), at least one sample, within the frames.
  void read(double first, double per, std::size_t count) {
    firstSample = first;
    samplesPerColumn = per;
    columns = count;
    held.assign(count, 0);
    lo.resize(count * channels);
    hi.resize(count * channels);
    const FrameExtremes extremes = frameExtremesFor(channels);
    for (std::size_t c = 0; c < count; ++c) {
      const auto span = columnSamples(first, per, c, frameCount);
      if (!span) continue;
      const auto [begin, end] = *span;
      held[c] = 1;
      extremes(frames, channels, begin, std::max(end, begin + 1), lo.data() + c * channels,
               hi.data() + c * channels);
    }
  }
};

void MinMaxPyramid::shareFrames(std::span<MinMaxPyramid* const> channels, const std::int16_t* frames,
                                std::size_t frameCount) {
  auto shared = std::make_shared<FrameColumns>();
  shared->frames = frames;
  shared->channels = channels.size();
  shared->frameCount = frameCount;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    channels[c]->frameColumns_ = shared;
    channels[c]->channel_ = c;
  }
}

void MinMaxPyramid::columnExtremes(double firstSample, double samplesPerColumn,
                                   std::span<Extremes> out) const {
  std::fill(out.begin(), out.end(), Extremes{});
  if (samples_.empty() || !(samplesPerColumn > 0.0)) return;

  // The coarsest level with at least two blocks per column; below two base
  // blocks per column the samples themselves are cheaper and exact.
  const Level* level = nullptr;
  for (const Level& l : levels_) {
    if (static_cast<double>(l.blockSize) * 2.0 <= samplesPerColumn) level = &l;
  }

  if (level == nullptr && frameColumns_ != nullptr) {
    FrameColumns& f = *frameColumns_;
    const std::lock_guard lock(f.mutex);
    if (f.firstSample != firstSample || f.samplesPerColumn != samplesPerColumn || f.columns != out.size())
      f.read(firstSample, samplesPerColumn, out.size());
    for (std::size_t c = 0; c < out.size(); ++c) {
      if (f.held[c] == 0) continue;
      out[c].add(samples_.conversion(f.lo[c * f.channels + channel_]));
      out[c].add(samples_.conversion(f.hi[c * f.channels + channel_]));
    }
    return;
  }

  for (std::size_t c = 0; c < out.size(); ++c) {
    const auto span = columnSamples(firstSample, samplesPerColumn, c, samples_.size());
    if (!span) continue;
    const auto [begin, end] = *span;
    if (level == nullptr) {
      out[c] = rawExtremes(begin, std::max(end, begin + 1));
      continue;
    }
    const std::size_t bs = level->blockSize;
    // The first column drawn also takes the block that starts left of it, so
    // the samples at the window's left edge are not lost.
    const std::size_t firstBlock = c == 0 ? begin / bs : (begin + bs - 1) / bs;
    const std::size_t lastBlock = std::min(level->count, (end + bs - 1) / bs);
    Extremes e;
    for (std::size_t k = firstBlock; k < lastBlock; ++k) {
      const Pair& pr = level->blocks[k];
      if (pr.min <= pr.max) {
        e.add(static_cast<double>(pr.min));
        e.add(static_cast<double>(pr.max));
      }
    }
    if (e.empty) e = rawExtremes(begin, std::min(end, samples_.size()));
    out[c] = e;
  }
}

namespace {

template <typename T>
void put(std::vector<char>& out, const T& value) {
  const auto* p = reinterpret_cast<const char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

template <typename T>
bool take(std::span<const char> bytes, std::size_t& at, T& value) {
  if (bytes.size() - at < sizeof value) return false;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  at += sizeof value;
  return true;
}

}  // namespace

void MinMaxPyramid::save(std::vector<char>& out) const {
  put(out, static_cast<std::uint64_t>(samples_.size()));
  put(out, static_cast<std::uint8_t>(overall_.empty ? 1 : 0));
  put(out, overall_.min);
  put(out, overall_.max);
  put(out, static_cast<std::uint64_t>(levels_.size()));
  for (const Level& l : levels_) {
    put(out, static_cast<std::uint64_t>(l.blockSize));
    put(out, static_cast<std::uint64_t>(l.count));
    const auto* p = reinterpret_cast<const char*>(l.blocks.get());
    out.insert(out.end(), p, p + l.count * sizeof(Pair));
  }
}

std::vector<std::shared_ptr<const MinMaxPyramid>> MinMaxPyramid::loadInterleaved(
    std::span<const char> bytes, std::size_t& at, const std::int16_t* frames, std::size_t frameCount,
    int channels, std::span<const CountConversion> conversions) {
  const auto n = static_cast<std::size_t>(std::clamp(channels, 0, kMaxChannels));
  if (n == 0 || conversions.size() != n) return {};
  std::vector<std::unique_ptr<MinMaxPyramid>> loaded;
  std::vector<MinMaxPyramid*> group;
  for (std::size_t c = 0; c < n; ++c) {
    loaded.push_back(loadOne(bytes, at, {nullptr, frames + c, n, frameCount, conversions[c]}));
    if (!loaded.back()) return {};
    group.push_back(loaded.back().get());
  }
  shareFrames(group, frames, frameCount);
  return {std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end())};
}

std::unique_ptr<MinMaxPyramid> MinMaxPyramid::loadOne(std::span<const char> bytes, std::size_t& at,
                                                      ChannelSamples samples) {
  std::uint64_t size = 0, levels = 0;
  std::uint8_t empty = 1;
  auto p = std::unique_ptr<MinMaxPyramid>(new MinMaxPyramid(std::span<const double>()));
  if (!take(bytes, at, size) || size != samples.size() || !take(bytes, at, empty) ||
      !take(bytes, at, p->overall_.min) || !take(bytes, at, p->overall_.max) || !take(bytes, at, levels) ||
      levels > 64) {
    return nullptr;
  }
  p->overall_.empty = empty != 0;
  // Each level must cover the samples in blocks kFactor times the one below,
  // ending in one block: what columnExtremes relies on.
  std::uint64_t expectedBlock = 0;
  for (std::uint64_t k = 0; k < levels; ++k) {
    std::uint64_t blockSize = 0, count = 0;
    if (!take(bytes, at, blockSize) || !take(bytes, at, count)) return nullptr;
    if (blockSize == 0 || (k > 0 && blockSize != expectedBlock) || count != (size + blockSize - 1) / blockSize ||
        count > (bytes.size() - at) / sizeof(Pair))
      return nullptr;
    Level level = allocateLevel(blockSize, count);
    std::memcpy(level.blocks.get(), bytes.data() + at, count * sizeof(Pair));
    at += count * sizeof(Pair);
    p->levels_.push_back(std::move(level));
    expectedBlock = blockSize * kFactor;
  }
  if (size > 0 && (p->levels_.empty() || p->levels_.back().count != 1)) return nullptr;
  p->samples_ = samples;
  return p;
}

std::size_t MinMaxPyramid::memoryBytes() const {
  std::size_t bytes = sizeof(*this);
  for (const Level& l : levels_) bytes += l.bytes;
  return bytes;
}

}  // namespace vantrel::ui
