// Peak detection: threshold crossings of one channel divide a stretch into
// segments, and every segment reports the extremes and mean of the active
// channel (and of the threshold channel in two-channel mode). Also the
// result table of the peak panel and its "_peaks.txt" file.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/peak_state.h"
#include "core/recording.h"

namespace vantrel {

// The detection's stated rule: crossings after the 200th are ignored.
inline constexpr int kPeakCrossingLimit = 200;
// Extremes start from these values: samples beyond them are never extremes.
inline constexpr double kPeakExtremeStart = 25000.0;

// Upward (x[i] <= level < x[i+1]) and downward (x[i] >= level > x[i+1])
// crossings at i, for start <= i < end - 1, replace the contents of idx and
// type (+1, -1).
// Accepted crossings alternate in direction, and a crossing is considered
// only when it lies more than deadTimeMs / dtMs samples (as real numbers)
// after the last accepted one. At most maxCount are accepted. start and end
// are held within x. Returns the number accepted.
int findThresholdCrossings(std::span<const double> x, double level, int start, int end, int maxCount,
                           double deadTimeMs, double dtMs, std::vector<int>& idx, std::vector<int>& type);

// Segment k of [start, end] ends at the boundary b(k) = idx[k] + delayIdx and
// begins after b(k - 1) (segment 0 at start). The boundary sample counts in
// the mean of the segment it ends but not in its extremes; on ties the later
// sample wins; extremes start at -/+25000 from the segment's first index
// (start or the previous boundary). meanVal[k] = sum / L(k) with
// L(0) = b(0) - start + 1 and L(k) = idx[k] - idx[k - 1], or 0.0 when
// L(k) <= 0; meanTime[k] = (0.5 * (idx[k] + idx[k - 1]) + delayIdx) * dtMs
// (start in place of idx[-1]). The boundaries must increase and lie in
// [start, end] with the last one at end, and end < x.size(); the outputs get
// idx.size() entries.
void calcAllMinMax(std::span<const double> x, int start, int end, std::span<const int> idx, int delayIdx,
                   double dtMs, std::vector<double>& minTime, std::vector<double>& minVal,
                   std::vector<double>& maxTime, std::vector<double>& maxVal, std::vector<double>& meanTime,
                   std::vector<double>& meanVal);

// What a detection is asked: the channels, the threshold level and the
// stretch from cursor 1 (startMs) to its end (endMs), the delay and dead time.
struct PeakRequest {
  int activeChannel = 0;
  int thresholdChannel = 0;
  double level = 0.0;
  double startMs = 0.0;
  double endMs = 0.0;
  double delayMs = 0.0;
  double deadTimeMs = 0.0;
};

// The stretch the detection analysed: sample indices s and e.
struct PeakStretch {
  int start = 0;
  int end = 0;
};

// The detection of the peak panel without drawing (minmaxPeak's steps from
// the delay on). PeakDelayIdx = trunc(trunc(delayMs) / Dt); s = trunc(startMs
// / Dt), e = trunc(endMs / Dt) (times and samples converted as the spike
// analyses do), both held within the recording, so that e is at most the
// last sample: a stretch ending at the end of the recording closes on its
// last sample. Crossings whose delayed boundary falls outside
// [s, e) are left out (their segment would end past the stretch); the
// closing entry e - PeakDelayIdx takes the opposite type of the last
// crossing, or without any crossing the type of the crossing that would come
// next (+1 when the threshold channel at e is at or below the level, else
// -1). Fills every table of state; refuses (state unchanged) channels the
// recording does not have and a start after the end.
Result<PeakStretch> detectPeaks(PeakState& state, const Recording& rec, const PeakRequest& request);

// The result table (one-channel layout when both channels are the same):
// the file-name line, header, base line, one row per segment ("min" when
// Threshtype[k] == polarity, else "max") and the end line. polarity is
// 1 - 2 * the polarity switch.
std::vector<std::string> peakTableLines(const PeakState& state, const Recording& rec, const PeakRequest& request,
                                        const PeakStretch& stretch, int polarity, const std::string& filenameBase);

// "<dir>/<base><suffix>_peaks.txt". The suffix (at most 23 characters) may not
// name a directory.
inline constexpr int kPeakSuffixLength = 23;
Result<std::filesystem::path> peakFileName(const std::filesystem::path& dir, const std::string& base,
                                           const std::string& suffix);

// Save_Peaks on the lines of the results box: lines 0 to numThresholds + 3
// that exist are written, one per line, through a temporary file. complete
// tells whether the last of those lines existed (then the box shows the
// confirmation); an error names the file that could not be written.
struct PeakSave {
  bool complete = false;
};
Result<PeakSave> savePeakLines(const std::filesystem::path& path, const std::vector<std::string>& boxLines,
                               int numThresholds);

}  // namespace vantrel
