// The converted values of a recording's channels. A reader that leaves its
// raw counts in place hands their conversion to a BackgroundConversion: the
// first plot draws from the counts, workers fill the channels meanwhile, and
// every access to a channel's values waits for that channel only. No caller
// ever sees a channel half converted. A channel whose values a command
// replaced is held in a ValueBuffer, in a file-backed mapping when large.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/value_buffer.h"

namespace vantrel {

inline constexpr int kMaxChannels = 11;  // per-channel arrays have this many entries

template <typename T>
using PerChannel = std::array<T, kMaxChannels>;

// value = count * factor + offset, in this order of operations; without an
// offset just count * factor (so a negative factor keeps its -0.0).
struct CountConversion {
  double factor = 1.0;
  double offset = 0.0;
  double operator()(std::int16_t count) const {
    return offset == 0.0 ? count * factor : count * factor + offset;
  }
};

// One channel's samples: its values, or its raw counts (every `stride`-th
// count from `counts`) with the conversion that gives exactly those values.
struct ChannelSamples {
  const double* values = nullptr;
  const std::int16_t* counts = nullptr;
  std::size_t stride = 1;
  std::size_t count = 0;
  CountConversion conversion;

  static ChannelSamples of(const double* v, std::size_t n) { return {v, nullptr, 1, n, {}}; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  double operator[](std::size_t i) const {
    return counts != nullptr ? conversion(counts[i * stride]) : values[i];
  }
  // The first n samples only.
  ChannelSamples first(std::size_t n) const {
    ChannelSamples s = *this;
    s.count = n < count ? n : count;
    return s;
  }
  // Samples [from, from + n) (clamped to those held) as samples of their own.
  ChannelSamples slice(std::size_t from, std::size_t n) const {
    ChannelSamples s = *this;
    from = from < count ? from : count;
    s.count = n < count - from ? n : count - from;
    if (counts != nullptr) {
      s.counts = counts + from * stride;
    } else if (values != nullptr) {
      s.values = values + from;
    }
    return s;
  }
  // Samples [from, to) into out, each exactly as operator[] gives it.
  void copyTo(std::size_t from, std::size_t to, double* out) const;
  // Calls fn(block, firstIndex) for consecutive blocks of at most blockSize
  // samples covering [from, to) (clamped to the samples held), in order.
  // Held values are passed in place; counts are converted into one buffer
  // of blockSize values, reused for every block, so a pass over a channel
  // needs memory for one block whatever the channel's length.
  template <typename Fn>
  void forEachBlock(std::size_t from, std::size_t to, Fn&& fn, std::size_t blockSize = kBlockSize) const {
    to = std::min(to, count);
    if (from >= to) return;
    blockSize = std::max<std::size_t>(1, blockSize);
    std::vector<double> buffer(counts != nullptr ? std::min(blockSize, to - from) : 0);
    for (std::size_t b = from; b < to; b += blockSize) {
      const std::size_t e = std::min(to, b + blockSize);
      if (counts == nullptr) {
        fn(std::span<const double>(values + b, e - b), b);
      } else {
        copyTo(b, e, buffer.data());
        fn(std::span<const double>(buffer.data(), e - b), b);
      }
    }
  }
  // Samples per block of a streaming pass: 512 KiB of values, within the
  // second-level cache.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 16;
};

// Reads one channel's samples front to back through windows: at(i, count)
// gives samples [i, i + count) (which must lie within the channel) at one
// pointer, valid until the next call. Held values are read in place; counts
// are converted into a buffer that keeps what the last window and this one
// share, so that a scan whose windows overlap or move forward converts each
// sample about once, with memory for one block (or the largest window).
class ForwardReader {
 public:
  explicit ForwardReader(ChannelSamples x) : x_(x) {}
  const double* at(std::size_t i, std::size_t count);
  double operator[](std::size_t i) { return *at(i, 1); }
  std::size_t size() const { return x_.size(); }

 private:
  ChannelSamples x_;
  std::vector<double> buffer_;  // samples [base_, base_ + filled_)
  std::size_t base_ = 0;
  std::size_t filled_ = 0;
};

// Above this many bytes of values in all, a recording's channels are not
// converted in the background: they stay counts, read through views, and a
// channel becomes values only when a command asks for it whole.
inline constexpr std::size_t kBackgroundConversionBytes = std::size_t{256} << 20;

// Converts the channels of interleaved counts, one channel at a time, on
// worker threads; a channel asked for before a worker took it is converted
// by the asking thread. Destroying it stops the workers.
class BackgroundConversion {
 public:
  // `frames` (channels counts per frame, perChannel frames) stays valid while
  // `owner` lives.
  BackgroundConversion(std::shared_ptr<void> owner, const std::int16_t* frames, int channels,
                       std::size_t perChannel, const PerChannel<CountConversion>& conversions);
  ~BackgroundConversion();
  BackgroundConversion(const BackgroundConversion&) = delete;
  BackgroundConversion& operator=(const BackgroundConversion&) = delete;

  // Starts the workers (once); they run below the caller's priority.
  void start();
  // Channel c's values, converted here if no worker has begun it.
  std::vector<double> take(int c);
  // Channel c will not be taken: a worker skips it, or its values are freed.
  void discard(int c);
  // A conversion of the same counts with nothing converted yet, for a copy
  // of the recording; channels where `keep` is false are discarded.
  std::shared_ptr<BackgroundConversion> sameCounts(const std::array<bool, kMaxChannels>& keep) const;
  // The same over other counts of the same layout, kept alive by `owner`.
  std::shared_ptr<BackgroundConversion> over(std::shared_ptr<void> owner, const std::int16_t* frames,
                                             const std::array<bool, kMaxChannels>& keep) const;
  // The same, with channels a and b exchanging their conversions (their
  // counts having exchanged columns).
  std::shared_ptr<BackgroundConversion> swapped(int a, int b, const std::array<bool, kMaxChannels>& keep) const;
  // True once workers were started.
  bool started() const { return started_flag_.load(std::memory_order_acquire); }
  const std::int16_t* frames() const { return frames_; }
  int channels() const { return channels_; }
  // True when every channel's values fit kBackgroundConversionBytes.
  bool fitsInBackground() const;
  int channelsDone() const { return done_.load(std::memory_order_acquire); }
  ChannelSamples samples(int c) const;

 private:
  enum State : int { kWaiting, kConverting, kDone, kTaken };
  void convert(int c);
  // A conversion of this one's layout over `frames` with `conversions`,
  // nothing converted yet, the channels where `keep` is false discarded.
  std::shared_ptr<BackgroundConversion> fresh(std::shared_ptr<void> owner, const std::int16_t* frames,
                                              const PerChannel<CountConversion>& conversions,
                                              const std::array<bool, kMaxChannels>& keep) const;
  void finish(std::size_t c);
  void work();

  std::shared_ptr<void> owner_;
  const std::int16_t* frames_;
  int channels_;
  std::size_t perChannel_;
  PerChannel<CountConversion> conversions_;
  PerChannel<std::vector<double>> results_;
  std::array<std::atomic<int>, kMaxChannels> state_{};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  std::once_flag started_;
  std::atomic<bool> started_flag_{false};
  std::vector<std::thread> workers_;
};

class ChannelValues {
 public:
  ChannelValues() = default;
  // A copy converts nothing: channels still counts share the source's counts
  // (a fresh conversion over the same memory) and values are copied, so the
  // copies' values are independent. The shared counts are read, never
  // written, here; a later write into them through the source's Data (a
  // replace writes its counts back, a swap exchanges columns) shows in a
  // copy's channel still counts.
  ChannelValues(const ChannelValues& other);
  ChannelValues& operator=(const ChannelValues& other);
  ChannelValues(ChannelValues&&) noexcept = default;
  ChannelValues& operator=(ChannelValues&&) noexcept = default;
  ~ChannelValues() = default;

  // Channel c's values whole on the heap, waiting for its conversion if it is
  // still running; a replaced channel is moved onto the heap (copied when
  // spilled, the spilled values kept while the channel stays unchanged so
  // that views of them remain valid). Streaming kernels use view() instead.
  std::vector<double>& operator[](std::size_t c);
  const std::vector<double>& operator[](std::size_t c) const;
  static constexpr std::size_t size() { return kMaxChannels; }
  // Every channel, conversion finished.
  std::vector<double>* begin();
  std::vector<double>* end();

  // From now on channels 0 .. conversion->channels()-1 come from `conversion`.
  void defer(std::shared_ptr<BackgroundConversion> conversion);
  // Starts converting the deferred channels in the background, unless their
  // values would take more than kBackgroundConversionBytes: then they stay
  // counts until a command asks for a channel whole.
  void startConversion() const;
  // True when channel c's values can be had without waiting.
  bool ready(std::size_t c) const;
  // Channels converted so far and deferred in all, for a conversion that runs
  // in the background (0, 0 without one, or when channels convert on demand).
  std::pair<int, int> progress() const;
  // Waits for every channel and releases the workers.
  void finishConversion() const;
  // A deferred channel's counts and conversion; nothing once it is converted.
  std::optional<ChannelSamples> deferred(std::size_t c) const;
  // Channel c's samples without converting it whole: its counts while it is
  // deferred, else its values. Valid until the channel or the recording
  // changes. This is how kernels that stream read a channel.
  ChannelSamples view(std::size_t c) const;

  // Channel c becomes `values`: no conversion of its counts is waited for or
  // kept, and nothing is copied.
  void replace(std::size_t c, ValueBuffer values);
  // Channel c's replaced values for writing in place; empty unless the
  // channel was replaced and not since asked for whole.
  std::span<double> replaced(std::size_t c);
  // True when channel c's replaced values live in a file-backed mapping.
  bool spilled(std::size_t c) const;
  // Channel c holds nothing (its counts, values and conversion released).
  void release(std::size_t c);
  // Channels a and b change places. `counts` is where the recording's raw
  // counts now are, their columns a and b already or about to be exchanged:
  // a channel still counts there keeps reading them unconverted. Channels
  // still counts elsewhere (a copy's, reading its source's) or converting in
  // the background are converted first.
  void swapChannels(std::size_t a, std::size_t b, const std::int16_t* counts);
  // Channels still counts at `from` read them at `to` from now on (a copy of
  // the same counts, kept alive by `owner`), unless workers already run.
  void moveCounts(const std::int16_t* from, std::shared_ptr<void> owner, const std::int16_t* to);

 private:
  void adopt(std::size_t c) const;
  void copyFrom(const ChannelValues& other);

  mutable PerChannel<std::vector<double>> values_;
  mutable PerChannel<ValueBuffer> held_;     // replaced channels' values
  mutable PerChannel<ValueBuffer> retired_;  // spilled values asked for whole, kept for their views
  mutable std::shared_ptr<BackgroundConversion> conversion_;
  mutable std::array<bool, kMaxChannels> waiting_{};
};

}  // namespace vantrel
