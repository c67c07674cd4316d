// State of waveform extraction: the normalised window cut between two
// cursors, its upward zero crossings and the waveform record written to
// ".wfm" files. Plain data held in AppState; the kernel is analysis/waveform.h.
#pragma once

#include <array>
#include <vector>

namespace vantrel {

inline constexpr int kUnitaryPoints = 1000;  // points of the unitary waveform
inline constexpr int kWaveformRecordSize = 1006;

struct WaveformState {
  // The normalised window (Wf_length values), held from ExtractWaveform
  // until ExtractUnitaryWaveform releases it.
  std::vector<double> Wftmp;
  bool windowHeld = false;
  int Wf_length = 0;
  double MinvWave = 0.0;  // extremes of the window before normalisation
  double MaxvWave = 0.0;
  // Accepted upward zero crossings of the held window, ms from its start.
  std::vector<double> CrossOvers;
  int NumOfWaveforms = 0;  // cycles found, then cycles averaged
  // 0..999 the unitary waveform; 1000 period (ms); 1001 largest and 1002
  // smallest value; 1003 phase of the downward zero crossing; 1004
  // MaxvWave - MinvWave; 1005 MinvWave.
  std::array<double, kWaveformRecordSize> Wf{};
};

}  // namespace vantrel
