/*
 * Cuts stretches of a channel out around event times and either averages them or lays them end to
 * end for an overlay. triggerWindow turns the times before and after an event into sample counts,
 * which the other functions take. segmentBounds places that window around one event and clips it
 * to the samples that exist; cutting, averaging and overlaying go through it, so they agree on
 * which samples belong to an event.
 */
#include "analysis/trigger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/spikes.h"

namespace vantrel {

Result<TriggerWindow> triggerWindow(double beforeMs, double afterMs, double dtMs,
                                    std::int64_t channelSamples) {
  using R = Result<TriggerWindow>;
  if (!(dtMs > 0.0)) return R::failure("No recording is open.");
  if (!std::isfinite(beforeMs) || !std::isfinite(afterMs) || beforeMs < 0.0 || afterMs < 0.0) {
    return R::failure("The trigger window before and after the event must not be negative.");
  }
  TriggerWindow w{msToSamples(beforeMs, dtMs), msToSamples(afterMs, dtMs)};
  // The order matters: length() is evaluated once pre and post are each known to be within the
  // channel's size.
  if (w.pre > channelSamples || w.post > channelSamples || w.length() > channelSamples) {
    char text[160];
    std::snprintf(text, sizeof text, "The trigger window (%g ms) is longer than the recording.",
                  beforeMs + afterMs);
    return R::failure(text);
  }
  return R{w, {}};
}

namespace {

// Where an event's segment lies among n samples: [first, end) and the window
// index of its first sample; end <= first when it lies wholly outside.
struct SegmentBounds {
  std::int64_t windowIndex = 0, first = 0, end = 0;
};
SegmentBounds segmentBounds(std::int64_t n, double eventMs, double dtMs, const TriggerWindow& window) {
  // Far-off event times are held well inside the 64-bit range.
  constexpr std::int64_t kFar = std::int64_t{1} << 52;
  const std::int64_t event = std::clamp(sampleOfTime(eventMs, dtMs), -kFar, kFar);
  const std::int64_t start = event - window.pre;  // sample at window index 0
  const std::int64_t first = std::max<std::int64_t>(0, start);
  // With n = 1000, pre = 10 and post = 20, an event at sample 5 has start = -5 and gives window
  // index 5 and samples [0, 25). An event at sample 995 gives index 0 and [985, 1000). One at
  // sample 5000 gives first = 4990 and end = 1000, which callers take as no overlap.
  return {first - start, first, std::min(n, event + window.post)};
}

}  // namespace

TriggerSegment cutSegment(std::span<const double> x, double eventMs, double dtMs,
                          const TriggerWindow& window) {
  const SegmentBounds b = segmentBounds(static_cast<std::int64_t>(x.size()), eventMs, dtMs, window);
  TriggerSegment segment;
  if (b.end <= b.first) return segment;
  segment.windowIndex = b.windowIndex;
  // A view into x, valid as long as those samples are.
  segment.samples = x.subspan(static_cast<std::size_t>(b.first), static_cast<std::size_t>(b.end - b.first));
  return segment;
}

std::vector<double> triggerAverage(std::span<const double> x, std::span<const double> eventsMs, double dtMs,
                                   const TriggerWindow& window) {
  std::vector<double> average(static_cast<std::size_t>(std::max<std::int64_t>(0, window.length())), 0.0);
  if (eventsMs.empty()) return average;
  for (double t : eventsMs) {
    const TriggerSegment s = cutSegment(x, t, dtMs, window);
    // The offset keeps samples aligned on the event when its window begins before the recording;
    // an event with no overlap has an empty segment and adds nothing.
    double* out = average.data() + s.windowIndex;
    for (std::size_t i = 0; i < s.samples.size(); ++i) out[i] += s.samples[i];
  }
  // Divides by the number of events, including those whose window runs off the recording, so the
  // samples they lack weigh in as zeros. The overload for counts does the same.
  const double count = static_cast<double>(eventsMs.size());
  for (double& v : average) v /= count;
  return average;
}

std::vector<double> triggerAverage(const ChannelSamples& x, std::span<const double> eventsMs, double dtMs,
                                   const TriggerWindow& window) {
  // Values already held as doubles take the overload above and need no conversion buffer.
  if (x.counts == nullptr)
    return triggerAverage(std::span<const double>(x.values, x.size()), eventsMs, dtMs, window);
  std::vector<double> average(static_cast<std::size_t>(std::max<std::int64_t>(0, window.length())), 0.0);
  if (eventsMs.empty()) return average;
  // Each segment's values are converted into one buffer, then added as from
  // values held.
  std::vector<double> segment;
  for (double t : eventsMs) {
    const SegmentBounds b = segmentBounds(static_cast<std::int64_t>(x.size()), t, dtMs, window);
    if (b.end <= b.first) continue;
    segment.resize(static_cast<std::size_t>(b.end - b.first));
    x.copyTo(static_cast<std::size_t>(b.first), static_cast<std::size_t>(b.end), segment.data());
    double* out = average.data() + b.windowIndex;
    for (std::size_t i = 0; i < segment.size(); ++i) out[i] += segment[i];
  }
  const double count = static_cast<double>(eventsMs.size());
  for (double& v : average) v /= count;
  return average;
}

TriggerOverlay triggerOverlay(const Recording& rec, const PerChannel<int>& checked,
                              std::span<const double> eventsMs, const TriggerWindow& window) {
  TriggerOverlay out;
  const int channels = std::min<int>(rec.NumChannels, kMaxChannels);
  // Sized first so that the buffer is filled without growing.
  std::size_t total = 0;
  for (int c = 0; c < channels; ++c) {
    // This pass has to select the same channels and events as the filling pass below, or the
    // reserved size no longer fits.
    if (checked[static_cast<std::size_t>(c)] != 1) continue;
    for (double t : eventsMs) {
      const SegmentBounds b =
          segmentBounds(static_cast<std::int64_t>(rec.Ch_in_mV.view(static_cast<std::size_t>(c)).size()), t,
                        rec.Dt, window);
      if (b.end > b.first) total += static_cast<std::size_t>(b.end - b.first);
    }
  }
  out.samples.reserve(total);
  for (int c = 0; c < channels; ++c) {
    const auto ch = static_cast<std::size_t>(c);
    if (checked[ch] != 1) continue;
    for (double t : eventsMs) {
      // Only the segments are read from the channel.
      const ChannelSamples x = rec.Ch_in_mV.view(ch);
      const SegmentBounds b = segmentBounds(static_cast<std::int64_t>(x.size()), t, rec.Dt, window);
      if (b.end <= b.first) continue;
      const auto length = static_cast<std::size_t>(b.end - b.first);
      // Time relative to the event, which sits at window index pre: index 5 with pre = 10 at 0.1
      // ms gives -0.5 ms.
      const double firstMs = static_cast<double>(b.windowIndex - window.pre) * rec.Dt;
      // The trace records an offset into the shared buffer, so size() has to be read before the
      // resize, while it is still the new segment's start.
      out.traces.push_back({c, out.samples.size(), length, firstMs});
      const std::size_t at = out.samples.size();
      out.samples.resize(at + length);
      x.copyTo(static_cast<std::size_t>(b.first), static_cast<std::size_t>(b.end), out.samples.data() + at);
    }
  }
  return out;
}

}  // namespace vantrel
