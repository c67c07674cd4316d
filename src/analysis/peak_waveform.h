// Peak waveforms: the stretch between two cursors cut into cycles at the
// crossings of one direction found by the last peak detection, their
// average of the active channel (and of the threshold channel in two-channel
// mode), and its text file.
#pragma once

#include <span>
#include <string>

#include "core/peak_state.h"
#include "core/recording.h"

namespace vantrel {

inline constexpr const char* kCursorsTooClose = "Please set cursors further apart.";
inline constexpr const char* kDetectBeforeCut = "Run a peak detection before cutting waveforms.";

// Replaces the closing entry by a predicted next crossing: with N real
// crossings and N > 2, p = Threshidx[N-1] + (Threshidx[N-2] - Threshidx[N-3]),
// cut to eIdx, becomes the closing entry when it lies after the last
// crossing (otherwise the entry stays). Returns N, the closing entry's index.
int predictClosingCrossing(PeakState& state, int eIdx);

// The entries that start the first and the last cycle: first is the first
// entry of the direction (+1 or -1) later than x1 ms, last the entry of that
// direction two before the first one later than x2. Without one later than
// x2, last is the closing entry, or the entry before it when the closing
// entry has the other direction, so that both are of the direction. first
// is -1 when no entry of the direction lies after x1.
struct CycleChoice {
  int first = -1;
  int last = -1;
};
CycleChoice chooseCycles(const PeakState& state, double x1, double x2, double dtMs, int direction);

// Averages CycleDur samples from each of Threshidx[first], [first + 2] ...
// (< last) of the active channel into WfAvg1 and, when threshold is not
// empty, of the threshold channel into WfAvg2. A cycle whose samples would
// run past the end of a channel is left out and the average is taken over
// the cycles that fit; returns how many did.
int calculate_WF_Avg(PeakWaveformState& wf, const PeakState& peaks, int first, int last,
                     std::span<const double> active, std::span<const double> threshold);
// The same reading only the cycles' samples (counts converted as read).
int calculate_WF_Avg(PeakWaveformState& wf, const PeakState& peaks, int first, int last, const ChannelSamples& active,
                     const ChannelSamples& threshold);

// The cut of cutPeakWaveform without drawing. x1 and x2 are the cursor
// times (either order), endMs the end of the visible window. closingEntry
// names the predicted entry to mark (-1 when the cut stopped before
// predicting); on error nothing else changed, except the predicted closing
// entry when the cursors were too close.
struct PeakCut {
  std::string error;
  bool tooClose = false;  // error is kCursorsTooClose
  int closingEntry = -1;
  int first = 0;
  int last = 0;
  int cycles = 0;
  int length = 0;  // samples from Threshidx[first] to Threshidx[last]
};
PeakCut cutPeakWaveform(PeakState& peaks, PeakWaveformState& wf, const Recording& rec, int activeChannel,
                        int thresholdChannel, double x1, double x2, double endMs, int direction);

// One line per sample i of the averages: "%.2f %.4f" with i * dtMs and
// WfAvg1[i], or "%.2f %.4f %.4f" with WfAvg2[i] too after a two-channel cut.
std::string formatPeakWaveform(const PeakWaveformState& wf, double dtMs);

}  // namespace vantrel
