// Min/max envelope of a trace at several resolutions, built once per plot so
// that drawing a window of any width costs O(pixels), not O(samples).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/channel_values.h"
#include "core/raw_samples.h"

namespace vantrel::ui {

struct Extremes {
  double min = 0.0;
  double max = 0.0;
  bool empty = true;
  void add(double v) {
    if (empty) {
      min = max = v;
      empty = false;
    } else {
      if (v < min) min = v;
      if (v > max) max = v;
    }
  }
  void add(const Extremes& e) {
    if (e.empty) return;
    add(e.min);
    add(e.max);
  }
};

// Level k holds one (min, max) pair per block of 16^(k+1) samples, stored as
// floats: the envelope only places pixels, so float precision is ample and
// keeps the pyramid under 1/14 of the samples' own size. The exact extremes
// of the whole trace are kept in double for autoscaling.
class MinMaxPyramid {
 public:
  static constexpr std::size_t kBaseBlock = 16;
  static constexpr std::size_t kFactor = 16;
  // Channels of counts longer than this start at blocks of kBaseBlock *
  // kFactor samples (fromCounts).
  static constexpr std::size_t kFineLevelLimit = std::size_t{1} << 25;

  // The samples are referenced, not copied; they must outlive the pyramid.
  explicit MinMaxPyramid(std::span<const double> samples);
  explicit MinMaxPyramid(ChannelSamples samples);

  // One pyramid per channel of interleaved raw counts, built in one pass over
  // the frames on two threads, before any value is converted: each block's
  // extreme counts go through the channel's conversion (a negative factor
  // swaps them). The counts must outlive the pyramids. `file`, when given,
  // holds the same counts as `frames` and is what the pass reads.
  static std::vector<std::shared_ptr<const MinMaxPyramid>> fromCounts(
      const std::int16_t* frames, std::size_t frameCount, int channels,
      std::span<const CountConversion> conversions, const CountFile* file = nullptr);

  std::size_t size() const { return samples_.size(); }
  const ChannelSamples& samples() const { return samples_; }
  // Extremes of every sample (NaNs are skipped).
  Extremes overall() const { return overall_; }

  // Extremes of each column c of out, covering the samples from
  // firstSample + c * samplesPerColumn up to the next column's start. Each
  // block of the level used belongs to exactly one column (the one holding
  // its first sample), so no extreme is lost or counted twice; a column's
  // edges are exact to within half a column. Columns outside the trace are
  // empty.
  void columnExtremes(double firstSample, double samplesPerColumn, std::span<Extremes> out) const;

  std::size_t memoryBytes() const;
  int levelCount() const { return static_cast<int>(levels_.size()); }

  // The envelope (not the samples) as bytes appended to out, and back:
  // loadInterleaved gives the envelopes saved for every channel of
  // interleaved counts, in channel order (referencing the counts, as
  // fromCounts' do, and sharing their raw pass), or none when the bytes at
  // `at` do not hold them all; `at` moves past what was read.
  void save(std::vector<char>& out) const;
  static std::vector<std::shared_ptr<const MinMaxPyramid>> loadInterleaved(
      std::span<const char> bytes, std::size_t& at, const std::int16_t* frames, std::size_t frameCount,
      int channels, std::span<const CountConversion> conversions);

 private:
  struct Pair {
    float min;
    float max;
  };
  struct Free {
    void operator()(Pair* p) const { std::free(p); }
  };
  // Fresh memory costs a page fault per 4 KiB on first write, more than
  // computing the envelope; large levels ask for huge pages instead.
  struct Level {
    std::size_t blockSize = 0;
    std::size_t count = 0;
    std::size_t bytes = 0;  // as allocated
    std::unique_ptr<Pair[], Free> blocks;
  };
  static Level allocateLevel(std::size_t blockSize, std::size_t count);
  void buildFromValues(const double* p, std::size_t n);
  void buildUpperLevels();
  Extremes rawExtremes(std::size_t begin, std::size_t end) const;

  // Windows too narrow for any level read the samples. The envelopes of one
  // recording's interleaved counts share one pass over the frames per
  // window: the first channel drawn finds every channel's column extremes,
  // the others take theirs.
  struct FrameColumns;
  static std::unique_ptr<MinMaxPyramid> loadOne(std::span<const char> bytes, std::size_t& at,
                                                ChannelSamples samples);
  static void shareFrames(std::span<MinMaxPyramid* const> channels, const std::int16_t* frames,
                          std::size_t frameCount);

  ChannelSamples samples_;
  std::vector<Level> levels_;
  Extremes overall_;
  std::shared_ptr<FrameColumns> frameColumns_;
  std::size_t channel_ = 0;
};

}  // namespace vantrel::ui
