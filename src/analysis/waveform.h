// Waveform extraction: the stretch between two cursors normalised to zero
// mean and unit peak-to-peak, its upward zero crossings, the unitary
// waveform (the average cycle resampled to 1000 points) and the ".wfm"
// record file.
#pragma once

#include <span>
#include <string>

#include "core/recording.h"
#include "core/waveform_state.h"

namespace vantrel {

inline constexpr const char* kWaveformDataError = "There is something wrong with your data.";
inline constexpr double kWaveformExtremeStart = 5000.0;

// Cuts Wf_length = trunc((x2 - x1) / Dt) values at evenly spaced times from
// the earlier cursor towards the later one (the cursor times held within the
// recording), normalised as (v - mean) / (max - min), where the extremes
// start at +/-5000 rather than at the first sample. A flat or empty window
// gives kWaveformDataError and leaves the state unchanged. A new window
// forgets the crossings of the previous one.
Status extractWaveform(WaveformState& state, std::span<const double> x, double dtMs, double cursorA,
                       double cursorB);
// The same reading only the samples it cuts (counts converted there).
Status extractWaveform(WaveformState& state, const ChannelSamples& x, double dtMs, double cursorA,
                       double cursorB);

// Upward zero crossings j of the held window (ceil(Wftmp[j]) > 0 and
// ceil(Wftmp[j - 1]) <= 0), the first accepted at once and each later one
// when j * Dt lies more than minIntervalMs after the last accepted one. With
// two or more the crossings (ms), NumOfWaveforms = n - 1 and the average
// period (record entry 1000) are stored; with fewer nothing changes. Returns
// the number found.
int findZeroCrossings(WaveformState& state, double minIntervalMs, double dtMs);

// The unitary waveform from the first cycles of the held window: the count
// is held within 1 .. NumOfWaveforms (boxValue is what the cycle-count box
// then shows), each cycle of L samples is stretched onto 1000 points (point
// i takes the sample trunc(start + i * L / 1000)), the sum is divided by the
// count, points 0 and 999 are set to 0 and renormalizeUnitaryWaveform runs;
// the window is then released. A cycle shorter than one sample, or one that
// would read past the window, stops the summing with error set to
// kWaveformDataError (the average keeps the cycles before it). done is false
// when there was nothing to average.
struct UnitaryResult {
  bool done = false;
  int boxValue = 0;
  std::string error;
};
UnitaryResult extractUnitaryWaveform(WaveformState& state, int requestedCycles, double dtMs);

// Scales entries 0..999 to a peak-to-peak of 1 and fills entries 1001 to
// 1005. Entry 1003 is the phase (index / 1000) of the first point after point
// 100 that is at or below 0, or 1.0 when there is none.
void renormalizeUnitaryWaveform(WaveformState& state);

// The 1006 record values, one per line, each right-aligned in a field of 10
// characters with as many significant digits as fit.
std::string formatWaveformRecord(const WaveformState& state);

}  // namespace vantrel
