// State of peak analysis: the crossing and segment tables of the last
// detection, the peak panel's cursor locks, and the averages of the last
// peak-waveform cut. Plain data held in AppState; the kernels are in
// analysis/peaks.h and analysis/peak_waveform.h.
#pragma once

#include <vector>

namespace vantrel {

struct PeakState {
  // Entries of Threshidx/Threshtype: the crossings found plus one closing
  // entry; 0 after initialisation. Threshidx.size() == NumThresholds.
  int NumThresholds = 0;
  std::vector<int> Threshidx;   // sample index of each crossing, the closing entry last
  std::vector<int> Threshtype;  // +1 upward, -1 downward
  int PeakDelayIdx = 0;         // the delay in samples

  // Per segment k of the active channel (times in ms, values in its unit).
  std::vector<double> MinVal, MinTime, MaxVal, MaxTime, MeanVal, MeanTime;
  // The same for the threshold channel; filled only in two-channel mode.
  std::vector<double> MinThVal, MinThTime, MaxThVal, MaxThTime, MeanThVal, MeanThTime;

  int Peak_index = 0;           // display slot of the active channel at the last detection
  int Firstpeakdetecttime = 1;  // 1: the next detection starts with empty marker tables

  // The peak panel's lock switches as last read, and as seen by the
  // previous application of the locks.
  int LockPeakCursorT = 0;
  int LockPeakCursorV = 0;
  int previousLockT = 0;
  int previousLockV = 0;

  // The part of intializepeakdetect that concerns the tables.
  void initialize() {
    NumThresholds = 0;
    Threshidx.clear();
    Threshtype.clear();
    Peak_index = 0;
    Firstpeakdetecttime = 1;
  }
};

struct PeakWaveformState {
  int CycleDur = 0;            // length of the average cycle in samples
  std::vector<double> WfAvg1;  // average cycle of the active channel, CycleDur values
  std::vector<double> WfAvg2;  // of the threshold channel; empty after a one-channel cut
  // The channels of the last cut: the averages belong to them.
  int activeChannel = -1;
  int thresholdChannel = -1;
};

}  // namespace vantrel
