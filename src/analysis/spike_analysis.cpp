/*
 * Runs the spike analysis steps on one shared SpikeAnalysis, each step reading what the earlier
 * ones left there. extractSpikes fills the spike times and the burst table, extractRange derives
 * one range's statistics and burst starts from that table, and triggerEvents picks spikes or burst
 * starts as events for runTrigger to average. A new spike extraction clears the range flags, so
 * ranges must be extracted again before their bursts can serve as events.
 */
#include "analysis/spike_analysis.h"

#include <algorithm>
#include <cmath>

#include "analysis/spikes.h"

namespace vantrel {

// Only the values are overwritten. The vectors keep their lengths, so Num_spikes and the range
// counts still match them.
void SpikeAnalysis::Clear_spikes() {
  std::fill(Spike_times.begin(), Spike_times.end(), 0.0);
  std::fill(bursts.Burst_b.begin(), bursts.Burst_b.end(), 0.0);
  std::fill(bursts.Burst_e.begin(), bursts.Burst_e.end(), 0.0);
  for (BurstRangeState& r : ranges) std::fill(r.starts.begin(), r.starts.end(), 0.0);
}

void SpikeAnalysis::clear_data() {
  for (BurstRangeState& r : ranges) r = BurstRangeState{};
  Spike_times.clear();
  Num_spikes = 0;
  const std::vector<int> counts = std::move(bursts.Burst_numspikes);
  bursts = BurstTable{};
  bursts.Burst_numspikes = counts;  // not part of what clearing empties
  Clear_spikes();
}

SpikeExtraction extractSpikes(SpikeAnalysis& state, std::span<const double> x, double dtMs, double maxTimeMs,
                              double threshold, double deadTimeMs, double burstIntervalMs) {
  return extractSpikes(state, ChannelSamples::of(x.data(), x.size()), dtMs, maxTimeMs, threshold, deadTimeMs,
                       burstIntervalMs);
}

SpikeExtraction extractSpikes(SpikeAnalysis& state, const ChannelSamples& x, double dtMs, double maxTimeMs,
                              double threshold, double deadTimeMs, double burstIntervalMs) {
  SpikeExtraction out;
  // Written as a negation so that a NaN interval is refused too.
  if (!(dtMs > 0.0)) {
    out.error = "No recording is open.";
    return out;
  }
  if (!std::isfinite(deadTimeMs) || !std::isfinite(burstIntervalMs) || deadTimeMs < 0.0 ||
      burstIntervalMs < 0.0) {
    out.error = "The dead time and the burst interval must not be negative.";
    return out;
  }
  if (!std::isfinite(threshold)) {
    out.error = "The threshold is not a number.";
    return out;
  }
  const std::int64_t deadSamples = msToSamples(deadTimeMs, dtMs);
  const std::int64_t gapSamples = msToSamples(burstIntervalMs, dtMs);
  // Each crossing restarts the dead time, even one that is not recorded. With 20 dead samples,
  // crossings at samples 100, 110 and 125 give one spike, at 100, because 125 is only 15 after
  // 110.
  SpikeDetection found = findSpikeTimes(x, threshold, deadSamples, dtMs);
  if (found.crossings == 0) return out;

  out.found = true;
  state.Spike_times = std::move(found.Spike_times);
  state.Num_spikes = static_cast<int>(state.Spike_times.size());
  state.Threshold = threshold;
  state.NextPt = found.NextPt;
  // The ranges were computed from the earlier bursts, so triggerEvents must refuse them until
  // extractRange runs again. Their counts and statistics stay as they were.
  for (BurstRangeState& r : state.ranges) r.click = 0;
  if (std::optional<BurstTable> table = findBursts(state.Spike_times, gapSamples, dtMs, maxTimeMs)) {
    state.bursts = std::move(*table);
    out.burstLimit = state.bursts.limitReached;
  }
  return out;
}

BurstRangeResult extractRange(SpikeAnalysis& state, BurstRange range, double cursor1Ms, double cursor2Ms,
                              double maxTimeMs) {
  BurstRangeResult result =
      extractBurstRange(state.bursts, range, cursor1Ms, cursor2Ms, maxTimeMs, state.Threshold, state.NextPt);
  BurstRangeState& r = state.range(range);
  // Saved because the reset on the next line would zero it. An early stop puts it back, while a
  // finished range sets it to 1 even when it holds no bursts.
  const int click = r.click;
  r = BurstRangeState{};
  if (result.stoppedEarly) {
    r.click = click;
    return result;
  }
  const BurstRangeStats& s = result.stats;
  r.count = s.count;
  r.starts = s.starts;
  r.meanPeriod = s.meanPeriod;
  r.stdevPeriod = s.stdevPeriod;
  r.meanBurst = s.meanBurst;
  r.stdevBurst = s.stdevBurst;
  r.meanInter = s.meanInter;
  r.stdevInter = s.stdevInter;
  r.click = 1;
  return result;
}

TriggerEvents triggerEvents(const SpikeAnalysis& state, int source) {
  TriggerEvents out;
  if (source == 0) {
    out.run = true;
    out.events = state.Spike_times;
    return out;
  }
  // An unknown source returns with run false and no error text, unlike a range not yet extracted.
  // The test also keeps source - 1 inside the three ranges.
  if (source < 1 || source > 3) return out;
  const BurstRangeState& r = state.ranges[static_cast<std::size_t>(source - 1)];
  if (r.click != 1) {
    const char* messages[] = {kFirstExtractBefore, kFirstExtractBetween, kFirstExtractAfter};
    out.error = messages[source - 1];
    return out;
  }
  out.run = true;
  out.events = r.starts;
  return out;
}

Status runTrigger(SpikeAnalysis& state, const Recording& rec, const PerChannel<int>& checked,
                  std::span<const double> events, double beforeMs, double afterMs) {
  const Result<TriggerWindow> window = triggerWindow(beforeMs, afterMs, rec.Dt, rec.Ch_size);
  if (!window.ok()) return Status::failure(window.error);
  const TriggerWindow& w = window.value;
  TriggerAverages& t = state.trigger;
  t.Num_pts_in_window = static_cast<int>(w.length());
  t.pre = w.pre;
  const int channels = std::clamp<int>(rec.NumChannels, 0, kMaxChannels);
  // Unchecked channels keep these zeros, so each channel below the count has an array of the
  // window's length, as convertAverages expects. This comes before the test for events, so a
  // trigger without events also replaces the earlier averages.
  for (int c = 0; c < channels; ++c) t.Spike_average[c].assign(static_cast<std::size_t>(w.length()), 0.0);
  if (events.empty()) return Status::failure(kNoEventsMessage);
  for (int c = 0; c < channels; ++c) {
    if (checked[c] != 1) continue;
    t.Spike_average[c] = triggerAverage(rec.Ch_in_mV.view(static_cast<std::size_t>(c)), events, rec.Dt, w);
  }
  return Status::success();
}

}  // namespace vantrel
