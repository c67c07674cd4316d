// Spike detection: upward threshold crossings separated by a dead time, in
// one pass over a channel's samples. Also the conversions between typed
// durations, event times and whole samples shared by the spike analyses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/channel_values.h"
#include "core/sample_time.h"

namespace vantrel {

struct SpikeDetection {
  std::vector<double> Spike_times;  // ms, ascending: crossing index * Dt
  std::int64_t crossings = 0;       // all upward crossings, spikes or not
  // The sample after the first crossing (the first whose next sample is not
  // exactly 0.0); the crossing sample itself when it is the channel's last.
  // 0.0 when there was no crossing.
  double NextPt = 0.0;
};

// The detection behind the spikes panel's find_spike_times, which then marks
// the spikes on the channel's graph.
// Sample j (1 <= j < n) is an upward crossing when x[j] > threshold and
// x[j - 1] < threshold, both strictly. The first crossing is a spike; a later
// one is a spike when it lies more than deadSamples after the previous
// crossing (spike or not). Spike times are j * dtMs. The tables grow with the
// data: there is no limit on the number of spikes.
// Counts are converted block by block (ChannelSamples::forEachBlock), so a
// channel that is still counts is never held whole; the result is the same
// to the last bit as over its values.
SpikeDetection findSpikeTimes(const ChannelSamples& x, double threshold, std::int64_t deadSamples,
                              double dtMs);
SpikeDetection findSpikeTimes(std::span<const double> x, double threshold, std::int64_t deadSamples,
                              double dtMs);

}  // namespace vantrel
