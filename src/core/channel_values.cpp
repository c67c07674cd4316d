/*
 * Turns interleaved 16-bit counts into one array of doubles per channel, as late as possible. A
 * channel of a BackgroundConversion is claimed by an atomic exchange on its state, so either a
 * worker or the thread asking for it converts it, not both. ChannelValues keeps a channel as
 * counts still waiting, as a held buffer or as a plain vector, and indexing it forces the vector.
 * Views read whichever form is there without converting the whole channel. Dropping the last
 * reference to a conversion stops and joins its workers.
 */
#include "core/channel_values.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/large_buffer.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

// Frames converted between checks for a stop request.
constexpr std::size_t kStopCheckFrames = std::size_t{1} << 20;

// Workers yield to the thread that draws: a repaint must not wait for them.
void lowerThisThreadsPriority() {
#if defined(__linux__)
  // On Linux a thread id given here changes the nice value of that thread alone, so the drawing
  // thread keeps its priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
#endif
}

}  // namespace

// frames is only borrowed; holding owner keeps the counts alive for as long as workers or views
// taken from this conversion's lifetime need them.
BackgroundConversion::BackgroundConversion(std::shared_ptr<void> owner, const std::int16_t* frames,
                                           int channels, std::size_t perChannel,
                                           const PerChannel<CountConversion>& conversions)
    : owner_(std::move(owner)),
      frames_(frames),
      channels_(std::clamp(channels, 0, kMaxChannels)),
      perChannel_(perChannel),
      conversions_(conversions) {
  // Relaxed order is enough, since no other thread knows the object yet.
  for (auto& s : state_) s.store(kWaiting, std::memory_order_relaxed);
}

BackgroundConversion::~BackgroundConversion() {
  // The flag must be set before joining: a worker in the middle of a channel then leaves at its
  // next check instead of converting to the end.
  stop_.store(true, std::memory_order_release);
  for (std::thread& t : workers_) t.join();
}

void BackgroundConversion::start() {
  std::call_once(started_, [this] {
    // hardware_concurrency may return 0, hence the lower bound of 1. Eight cores and six channels
    // give two workers, a single channel gives one.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int count = std::min<int>(channels_, static_cast<int>(std::min(cores, 2u)));
    started_flag_.store(true, std::memory_order_release);
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
  });
}

void BackgroundConversion::work() {
  lowerThisThreadsPriority();
  for (int c = 0; c < channels_ && !stop_.load(std::memory_order_acquire); ++c) {
    int expected = kWaiting;
    // A failed exchange means that another thread has claimed the channel or it was discarded, so
    // the worker goes on to the next.
    if (state_[static_cast<std::size_t>(c)].compare_exchange_strong(expected, kConverting)) convert(c);
  }
}

// The caller must already have moved the channel to kConverting, which makes it the only writer of
// results_[c].
void BackgroundConversion::convert(int c) {
  const auto ch = static_cast<std::size_t>(c);
  std::vector<double>& out = results_[ch];
  try {
    allocateForFill(out, perChannel_);
  } catch (const std::bad_alloc&) {
    // No memory for this channel's values: it stays empty (as a channel the
    // file holds no samples of) rather than ending the program.
    std::vector<double>().swap(out);
    // Reported as done even without values; otherwise a thread waiting in take() would never wake.
    finish(ch);
    return;
  }
  const CountConversion conv = conversions_[ch];
  const auto stride = static_cast<std::size_t>(channels_);
  // Points at the channel's first count; with 4 channels, channel 2 reads elements 2, 6, 10 and so
  // on.
  const std::int16_t* in = frames_ + ch;
  double* o = out.data();
  for (std::size_t j0 = 0; j0 < perChannel_; j0 += kStopCheckFrames) {
    // take() converts on the asking thread and is never stopped; a worker is
    // stopped only when nobody will take its channel any more.
    if (stop_.load(std::memory_order_relaxed)) return;
    const std::size_t j1 = std::min(perChannel_, j0 + kStopCheckFrames);
    const double f = conv.factor, off = conv.offset;
    // A zero offset gets its own loop, which spares an addition per sample.
    if (off == 0.0) {
      for (std::size_t j = j0; j < j1; ++j) o[j] = in[j * stride] * f;
    } else {
      for (std::size_t j = j0; j < j1; ++j) o[j] = in[j * stride] * f + off;
    }
  }
  finish(ch);
}

void BackgroundConversion::finish(std::size_t ch) {
  {
    // The state changes under the mutex so that a waiter cannot test the old state, miss the
    // notification and then sleep. The release store makes the finished values visible to the
    // thread that reads the state.
    std::lock_guard lock(mutex_);
    state_[ch].store(kDone, std::memory_order_release);
    done_.fetch_add(1, std::memory_order_acq_rel);
  }
  finished_.notify_all();
}

std::vector<double> BackgroundConversion::take(int c) {
  const auto ch = static_cast<std::size_t>(c);
  int expected = kWaiting;
  // A channel nobody has begun is converted right here, so take() also works when no worker was
  // ever started. Otherwise it blocks until the converting thread is done.
  if (state_[ch].compare_exchange_strong(expected, kConverting)) {
    convert(c);
  } else {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return state_[ch].load(std::memory_order_acquire) >= kDone; });
  }
  state_[ch].store(kTaken, std::memory_order_release);
  // The values are moved out, so a channel can be taken only once.
  return std::move(results_[ch]);
}

// Gives up a channel's values. One not yet begun is marked taken so that workers skip it; one
// being converted is waited for, then its memory is freed.
void BackgroundConversion::discard(int c) {
  const auto ch = static_cast<std::size_t>(c);
  int expected = kWaiting;
  if (state_[ch].compare_exchange_strong(expected, kTaken)) {
    {
      // It still counts as done, so that progress can reach the full number of channels. Taking
      // the mutex after the state change ensures that a waiter which saw the old state is already
      // asleep when notified.
      std::lock_guard lock(mutex_);
      done_.fetch_add(1, std::memory_order_acq_rel);
    }
    finished_.notify_all();
    return;
  }
  // The failed exchange left the actual state in expected.
  if (expected == kTaken) return;
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return state_[ch].load(std::memory_order_acquire) >= kDone; });
  }
  state_[ch].store(kTaken, std::memory_order_release);
  std::vector<double>().swap(results_[ch]);
}

std::shared_ptr<BackgroundConversion> BackgroundConversion::sameCounts(
    const std::array<bool, kMaxChannels>& keep) const {
  return over(owner_, frames_, keep);
}

std::shared_ptr<BackgroundConversion> BackgroundConversion::over(std::shared_ptr<void> owner,
                                                                 const std::int16_t* frames,
                                                                 const std::array<bool, kMaxChannels>& keep) const {
  return fresh(std::move(owner), frames, conversions_, keep);
}

std::shared_ptr<BackgroundConversion> BackgroundConversion::swapped(
    int a, int b, const std::array<bool, kMaxChannels>& keep) const {
  // Only the factors and offsets trade places here; the columns of the counts are exchanged by the
  // caller. keep uses the channel numbers after the swap.
  PerChannel<CountConversion> conversions = conversions_;
  std::swap(conversions[static_cast<std::size_t>(a)], conversions[static_cast<std::size_t>(b)]);
  return fresh(owner_, frames_, conversions, keep);
}

// The new conversion shares no results or workers with this one and is not started. Channels
// outside keep are discarded at once, so no time or memory goes into them.
std::shared_ptr<BackgroundConversion> BackgroundConversion::fresh(
    std::shared_ptr<void> owner, const std::int16_t* frames, const PerChannel<CountConversion>& conversions,
    const std::array<bool, kMaxChannels>& keep) const {
  auto copy = std::make_shared<BackgroundConversion>(std::move(owner), frames, channels_, perChannel_, conversions);
  for (int c = 0; c < channels_; ++c) {
    if (!keep[static_cast<std::size_t>(c)]) copy->discard(c);
  }
  return copy;
}

bool BackgroundConversion::fitsInBackground() const {
  const auto channels = static_cast<std::size_t>(channels_);
  // Dividing the limit avoids a product that could overflow. A limit of 4096 bytes and 4 channels
  // would allow 4096 / 8 / 4 = 128 samples each.
  return channels == 0 || perChannel_ <= kBackgroundConversionBytes / sizeof(double) / channels;
}

// Writes samples from up to but not including to. Counts are converted with the same formula as in
// convert(), so reading by blocks gives the same numbers as the whole channel.
void ChannelSamples::copyTo(std::size_t from, std::size_t to, double* out) const {
  if (from >= to) return;
  if (counts == nullptr) {
    std::copy(values + from, values + to, out);
    return;
  }
  const std::int16_t* in = counts + from * stride;
  const std::size_t n = to - from;
  const double f = conversion.factor, off = conversion.offset;
  if (off == 0.0) {
    for (std::size_t j = 0; j < n; ++j) out[j] = in[j * stride] * f;
  } else {
    for (std::size_t j = 0; j < n; ++j) out[j] = in[j * stride] * f + off;
  }
}

// Returns a pointer to the samples from i on. For counts it points into the buffer, and the next
// call may overwrite or reallocate that.
const double* ForwardReader::at(std::size_t i, std::size_t count) {
  if (x_.counts == nullptr) return x_.values + i;
  if (i >= base_ && i + count <= base_ + filled_) return buffer_.data() + (i - base_);
  // What the buffer holds from i on moves to its front; the rest is read.
  const std::size_t kept = i >= base_ && i < base_ + filled_ ? base_ + filled_ - i : 0;
  // If the buffer holds samples 0 to 99 and 50 are asked for from 80, the last 20 move to the
  // front and reading resumes at 100.
  if (kept > 0) std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(i - base_),
                          buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
  const std::size_t want = std::max(count, ChannelSamples::kBlockSize);
  if (buffer_.size() < want) buffer_.resize(want);
  base_ = i;
  // Clipped to the end of the channel; the outer maximum keeps end - i from wrapping when i lies
  // past it.
  const std::size_t end = std::max(i + kept, std::min(x_.size(), i + want));
  x_.copyTo(i + kept, end, buffer_.data() + kept);
  filled_ = end - i;
  return buffer_.data();
}

// Describes the channel in place, without converting it; the result is usable only while the
// counts live.
ChannelSamples BackgroundConversion::samples(int c) const {
  ChannelSamples s;
  s.counts = frames_ + c;
  s.stride = static_cast<std::size_t>(channels_);
  s.count = perChannel_;
  s.conversion = conversions_[static_cast<std::size_t>(c)];
  return s;
}

ChannelValues::ChannelValues(const ChannelValues& other) { copyFrom(other); }

ChannelValues& ChannelValues::operator=(const ChannelValues& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

void ChannelValues::copyFrom(const ChannelValues& other) {
  // This would destroy the source's conversion on self-assignment, which is why operator= tests
  // for it first.
  conversion_.reset();
  waiting_.fill(false);
  for (std::size_t c = 0; c < values_.size(); ++c) {
    values_[c] = other.values_[c];
    retired_[c] = ValueBuffer{};
    held_[c] = ValueBuffer{};
    if (!other.held_[c].empty()) {
      // No room for the copy leaves the channel empty, as a conversion that
      // finds no memory does.
      std::string error;
      held_[c] = ValueBuffer::copyOf(other.held_[c].span(), error);
    }
  }
  if (other.conversion_) {
    waiting_ = other.waiting_;
    // The copy gets its own conversion, because results can be taken from one only once.
    conversion_ = other.conversion_->sameCounts(other.waiting_);
  }
}

// Brings channel c into values_, blocking if it is still being converted. It is const because
// reading through a const object triggers it too.
void ChannelValues::adopt(std::size_t c) const {
  if (c >= waiting_.size()) return;
  if (waiting_[c]) {
    values_[c] = conversion_->take(static_cast<int>(c));
    waiting_[c] = false;
    // With the last waiting channel gone the conversion is let go, and its hold on the counts with
    // it.
    if (std::none_of(waiting_.begin(), waiting_.end(), [](bool w) { return w; })) conversion_.reset();
  } else if (!held_[c].empty()) {
    const bool spilled = held_[c].spilled();
    try {
      values_[c] = held_[c].takeVector();
    } catch (const std::bad_alloc&) {
      // No memory for the values whole: the channel reads as empty here, and
      // its views still give the values.
      std::vector<double>().swap(values_[c]);
      return;
    }
    // A spilled buffer is kept rather than freed, until the channel is released, deferred again or
    // copied over.
    if (spilled) retired_[c] = std::move(held_[c]);
  }
}

std::vector<double>& ChannelValues::operator[](std::size_t c) {
  adopt(c);
  return values_[c];
}

const std::vector<double>& ChannelValues::operator[](std::size_t c) const {
  adopt(c);
  return values_[c];
}

std::vector<double>* ChannelValues::begin() {
  // Starting the workers first lets them share the conversion with this thread. The loop below is
  // still needed for held buffers when there is no conversion.
  finishConversion();
  for (std::size_t c = 0; c < values_.size(); ++c) adopt(c);
  return values_.data();
}

std::vector<double>* ChannelValues::end() { return values_.data() + values_.size(); }

void ChannelValues::defer(std::shared_ptr<BackgroundConversion> conversion) {
  // Values of the previous conversion are brought in first: if it had 8 channels and the new one
  // has 4, channels 4 to 7 keep theirs.
  finishConversion();
  waiting_.fill(false);
  if (!conversion) return;
  for (int c = 0; c < conversion->channels(); ++c) {
    const auto ch = static_cast<std::size_t>(c);
    waiting_[ch] = true;
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<double>().swap(values_[ch]);
    held_[ch] = ValueBuffer{};
    retired_[ch] = ValueBuffer{};
  }
  conversion_ = std::move(conversion);
}

void ChannelValues::startConversion() const {
  // A conversion too large for the background is not started here; its channels are converted when
  // they are read.
  if (conversion_ && conversion_->fitsInBackground()) conversion_->start();
}

// A channel a worker has finished but nobody has taken is still not ready.
bool ChannelValues::ready(std::size_t c) const { return c >= waiting_.size() || !waiting_[c]; }

std::pair<int, int> ChannelValues::progress() const {
  if (!conversion_ || !conversion_->fitsInBackground()) return {0, 0};
  return {conversion_->channelsDone(), conversion_->channels()};
}

void ChannelValues::finishConversion() const {
  if (!conversion_) return;
  // Started whatever its size, since all channels are wanted now.
  conversion_->start();
  for (std::size_t c = 0; c < waiting_.size(); ++c) adopt(c);
}

std::optional<ChannelSamples> ChannelValues::deferred(std::size_t c) const {
  if (ready(c)) return std::nullopt;
  return conversion_->samples(static_cast<int>(c));
}

ChannelSamples ChannelValues::view(std::size_t c) const {
  if (c >= values_.size()) return {};
  // The order matters: a waiting channel has an empty vector, and a held one may have, so values_
  // comes last.
  if (std::optional<ChannelSamples> counts = deferred(c)) return *counts;
  if (!held_[c].empty()) return ChannelSamples::of(held_[c].data(), held_[c].size());
  return ChannelSamples::of(values_[c].data(), values_[c].size());
}

void ChannelValues::release(std::size_t c) {
  if (c >= values_.size()) return;
  if (waiting_[c]) {
    // May block while a worker is on this channel, as its result must not be written after the
    // release.
    conversion_->discard(static_cast<int>(c));
    waiting_[c] = false;
    if (std::none_of(waiting_.begin(), waiting_.end(), [](bool w) { return w; })) conversion_.reset();
  }
  std::vector<double>().swap(values_[c]);
  held_[c] = ValueBuffer{};
  retired_[c] = ValueBuffer{};
}

void ChannelValues::swapChannels(std::size_t a, std::size_t b, const std::int16_t* counts) {
  if (a >= values_.size() || b >= values_.size() || a == b) return;
  if (waiting_[a] || waiting_[b]) {
    // Reading other counts, or with workers that may be converting either
    // channel: both channels become values first.
    if (conversion_->frames() != counts || conversion_->started()) {
      adopt(a);
      adopt(b);
    }
  }
  std::swap(values_[a], values_[b]);
  std::swap(held_[a], held_[b]);
  std::swap(retired_[a], retired_[b]);
  // Tested again, because adopting above may have cleared both flags and dropped the conversion.
  if (waiting_[a] || waiting_[b]) {
    // The counts exchange columns: each conversion goes with its channel.
    std::swap(waiting_[a], waiting_[b]);
    conversion_ = conversion_->swapped(static_cast<int>(a), static_cast<int>(b), waiting_);
  }
}

void ChannelValues::moveCounts(const std::int16_t* from, std::shared_ptr<void> owner, const std::int16_t* to) {
  // A conversion already started keeps reading the old counts, which its owner keeps alive.
  // Otherwise it is rebuilt over the new ones, which must have the same layout.
  if (!conversion_ || conversion_->frames() != from || conversion_->started()) return;
  conversion_ = conversion_->over(std::move(owner), to, waiting_);
}

void ChannelValues::replace(std::size_t c, ValueBuffer values) {
  if (c >= values_.size()) return;
  // Releasing first drops a pending conversion, which would otherwise hide the new values.
  release(c);
  held_[c] = std::move(values);
}

std::span<double> ChannelValues::replaced(std::size_t c) {
  if (c >= held_.size()) return {};
  // Gives direct access to the held buffer without turning it into a vector, as indexing would.
  return held_[c].span();
}

bool ChannelValues::spilled(std::size_t c) const { return c < held_.size() && held_[c].spilled(); }

}  // namespace vantrel
