// Triggered averaging: windows of samples cut around event times, and their
// per-channel average.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/recording.h"

namespace vantrel {

// The trigger window in whole samples: pre before the event, post from it on.
// Window index i is the time (i - pre) * Dt relative to the event.
struct TriggerWindow {
  std::int64_t pre = 0;
  std::int64_t post = 0;
  std::int64_t length() const { return pre + post; }
};

// The window for typed lengths in ms (each truncated to whole samples).
// Refuses negative or non-finite lengths and windows longer than the
// recording (channelSamples), with a message for the user.
Result<TriggerWindow> triggerWindow(double beforeMs, double afterMs, double dtMs,
                                    std::int64_t channelSamples);

// The samples of one event inside the recording, and the window index of the
// first of them. An event nearer the start than the before-window starts at
// its true offset (windowIndex > 0); one near the end is cut short. Empty
// when the window lies wholly outside the recording.
struct TriggerSegment {
  std::int64_t windowIndex = 0;
  std::span<const double> samples;
};
TriggerSegment cutSegment(std::span<const double> x, double eventMs, double dtMs,
                          const TriggerWindow& window);

// The average over all events of their segments, window.length() values.
// Every event counts in the divisor, also one whose segment was cut short, so
// the ends of the average lean toward zero. All zeros without events.
std::vector<double> triggerAverage(std::span<const double> x, std::span<const double> eventsMs, double dtMs,
                                   const TriggerWindow& window);
// The same over a channel's view: counts are converted one segment at a time.
std::vector<double> triggerAverage(const ChannelSamples& x, std::span<const double> eventsMs, double dtMs,
                                   const TriggerWindow& window);

// The event windows of the channels whose checked entry is 1, for drawing
// over each other. Every segment is copied once into one buffer, so a
// drawing never refers into samples that a later open or filter replaces.
// Segments wholly outside the recording are left out.
struct OverlayTrace {
  int channel = 0;
  std::size_t offset = 0;  // first sample in TriggerOverlay::samples
  std::size_t length = 0;
  double firstMs = 0.0;  // time of the first sample relative to the event
};
struct TriggerOverlay {
  std::vector<double> samples;
  std::vector<OverlayTrace> traces;
};
TriggerOverlay triggerOverlay(const Recording& rec, const PerChannel<int>& checked,
                              std::span<const double> eventsMs, const TriggerWindow& window);

}  // namespace vantrel
