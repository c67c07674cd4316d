// The spike, burst and trigger results of the open recording, and the steps
// of the spikes panel's commands on them without the drawing: extraction,
// the three burst ranges, the trigger and the two clearing commands. The
// panels and vantrel-cli call these and then draw or print the results.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "analysis/bursts.h"
#include "analysis/trigger.h"
#include "core/recording.h"

namespace vantrel {

// Texts the commands show; each belongs to the title given beside it.
inline constexpr const char* kBurstLimitMessage = "Number of bursts exceeds the limit.";  // "Warning!"
inline constexpr const char* kNoEventsMessage = "Error!!! Extract spikes before applying trigger.";
inline constexpr const char* kFirstExtractBefore = "Error!!! First extract bursts before cursor 1.";
inline constexpr const char* kFirstExtractBetween = "Error!!! First extract bursts between cursor.";
inline constexpr const char* kFirstExtractAfter = "Error!!! First extract bursts after cursor 2.";

// One burst range: its count, its burst starts (the trigger events), the
// means and deviations of period, burst duration and interburst interval,
// and its flag, set once the range has been extracted since the last spike
// extraction. starts.size() == count.
struct BurstRangeState {
  int count = 0;                               // Numpre, Numdur, Numpost
  std::vector<double> starts;                  // Bursts_b_pre, Bursts_b_dur, Bursts_b_post
  double meanPeriod = 0.0, stdevPeriod = 0.0;  // Meanperiod*, Stdevperiod*
  double meanBurst = 0.0, stdevBurst = 0.0;    // Meanburst*, Stdevburst*
  double meanInter = 0.0, stdevInter = 0.0;    // Meaninter*, Stdevinter*
  int click = 0;                               // Pre_click, Dur_click, Post_click
};

// The averages of the last trigger; kept through clearing and opening.
struct TriggerAverages {
  PerChannel<std::vector<double>> Spike_average;  // Num_pts_in_window values each; empty before a trigger
  int Num_pts_in_window = 0;
  std::int64_t pre = 0;  // the before-window in samples: index i is (i - pre) * Dt from the event
};

struct SpikeAnalysis {
  std::vector<double> Spike_times;  // ms, ascending; Spike_times.size() == Num_spikes
  int Num_spikes = 0;
  double Threshold = 0.0;
  double NextPt = 0.0;
  BurstTable bursts;                      // Burst_b, Burst_e, Burst_numspikes, Num_cycles
  std::array<BurstRangeState, 3> ranges;  // indexed by BurstRange
  TriggerAverages trigger;

  BurstRangeState& range(BurstRange r) { return ranges[static_cast<std::size_t>(r)]; }
  const BurstRangeState& range(BurstRange r) const { return ranges[static_cast<std::size_t>(r)]; }

  // Zeroes the spike times, burst starts and ends and the ranges' starts,
  // keeping every count, statistic and flag.
  void Clear_spikes();
  // Zeroes every count, statistic and flag, then Clear_spikes(). The trigger
  // averages stay.
  void clear_data();
};

struct SpikeExtraction {
  bool found = false;       // at least one crossing: the results were replaced
  bool burstLimit = false;  // burst detection stopped at the limit (show kBurstLimitMessage)
  std::string error;        // a refused input; nothing changed
};

// Detects the spikes of channel samples x at the threshold with the dead
// time and burst interval typed in ms, then groups them into bursts. When a
// crossing is found, the spikes, Threshold and NextPt are replaced, the three
// range flags cleared and the burst table rebuilt (kept when no spike lies
// after one burst interval). Without a crossing nothing changes. Negative or
// non-finite times are refused.
SpikeExtraction extractSpikes(SpikeAnalysis& state, const ChannelSamples& x, double dtMs, double maxTimeMs,
                              double threshold, double deadTimeMs, double burstIntervalMs);
SpikeExtraction extractSpikes(SpikeAnalysis& state, std::span<const double> x, double dtMs, double maxTimeMs,
                              double threshold, double deadTimeMs, double burstIntervalMs);

// The statistics of one burst range between the cursor times (ms). Unless the
// range stopped early, its state is replaced and its flag set; when it stopped
// early only its count and statistics become 0. The result carries the cycle
// marks to draw and the statistics for the text line.
BurstRangeResult extractRange(SpikeAnalysis& state, BurstRange range, double cursor1Ms, double cursor2Ms,
                              double maxTimeMs);

// The events of trigger source 0 (spikes) or 1 to 3 (the bursts of the
// before, between and after ranges). error holds the "First extract" message
// when the range has not been extracted since the last spike extraction;
// run is false for an unknown source (nothing to do).
struct TriggerEvents {
  bool run = false;
  std::vector<double> events;
  std::string error;
};
TriggerEvents triggerEvents(const SpikeAnalysis& state, int source);

// Averages the events over the channels of rec whose checked entry is 1. The
// window is checked first: a refused window changes nothing. Otherwise the
// averages of channels below NumChannels become all-zero arrays of the new
// length, and without events the result is kNoEventsMessage.
Status runTrigger(SpikeAnalysis& state, const Recording& rec, const PerChannel<int>& checked,
                  std::span<const double> events, double beforeMs, double afterMs);

}  // namespace vantrel
