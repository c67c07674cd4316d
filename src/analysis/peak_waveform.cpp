/*
 * Turns detected threshold crossings into an averaged cycle and prints it as text. A cut first
 * predicts the closing entry, then picks the entries bounding whole cycles between the cursors,
 * and finally averages equally long windows starting at every second entry. The stepping by two
 * rests on the entries of PeakState alternating in direction, so a peak detection has to come
 * first. The average is built in a local state and replaces the caller's only on success.
 */
#include "analysis/peak_waveform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "analysis/spikes.h"

namespace vantrel {

int predictClosingCrossing(PeakState& state, int eIdx) {
  const int n = state.NumThresholds - 1;
  if (n < 0) return -1;
  auto& idx = state.Threshidx;
  // The interval repeated is the one two back, because alternating crossings make it the same half
  // of the cycle as the one being predicted. Crossings at 100, 130 and 200 give 200 + (130 - 100)
  // = 230, not 270.
  if (n > 2) {
    const auto i = static_cast<std::size_t>(n);
    std::int64_t p = static_cast<std::int64_t>(idx[i - 1]) + (idx[i - 2] - idx[i - 3]);
    // The sum is held in 64 bits and capped here before it is narrowed to int.
    p = std::min<std::int64_t>(p, eIdx);
    // Only a prediction after the last crossing replaces the entry: one at or
    // before it (the window was narrowed since the detection) would break
    // the order of the entries.
    if (p > idx[i - 1]) idx[i] = static_cast<int>(p);
  }
  state.NumThresholds = n + 1;
  return n;
}

CycleChoice chooseCycles(const PeakState& state, double x1, double x2, double dtMs, int direction) {
  if (x2 < x1) std::swap(x1, x2);
  CycleChoice c;
  c.last = state.NumThresholds - 1;
  bool afterSecond = false;
  for (int k = 0; k < state.NumThresholds; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (state.Threshtype[i] != direction) continue;
    const double t = state.Threshidx[i] * dtMs;
    if (c.first < 0 && t > x1) c.first = k;
    if (t > x2) {
      // Entry k is past the second cursor, so k - 2 is the previous one of this direction. With
      // matching entries 0, 2, 4 and 6 at 10, 30, 50 and 70 ms and cursors at 5 and 60, k is 6 and
      // the choice is 0 to 4, two cycles. For k below 2 the result is negative, which the caller
      // rejects as too short.
      c.last = k - 2;
      afterSecond = true;
      break;
    }
  }
  if (!afterSecond && c.last >= 0 && state.Threshtype[static_cast<std::size_t>(c.last)] != direction) --c.last;
  return c;
}

int calculate_WF_Avg(PeakWaveformState& wf, const PeakState& peaks, int first, int last,
                     std::span<const double> active, std::span<const double> threshold) {
  return calculate_WF_Avg(wf, peaks, first, last, ChannelSamples::of(active.data(), active.size()),
                          ChannelSamples::of(threshold.data(), threshold.size()));
}

int calculate_WF_Avg(PeakWaveformState& wf, const PeakState& peaks, int first, int last, const ChannelSamples& active,
                     const ChannelSamples& threshold) {
  const int c = (last - first) / 2;
  if (c < 1 || wf.CycleDur < 1) return 0;
  const auto length = static_cast<std::size_t>(wf.CycleDur);
  const bool two = !threshold.empty();
  wf.WfAvg1.assign(length, 0.0);
  if (two) wf.WfAvg2.assign(length, 0.0);
  // Both channels share the shorter length, so their averages come from the same cycles.
  const std::size_t limit = two ? std::min(active.size(), threshold.size()) : active.size();
  std::vector<std::size_t> starts;
  for (int k = first; k < last; k += 2) {
    const auto at = static_cast<std::size_t>(std::max(peaks.Threshidx[static_cast<std::size_t>(k)], 0));
    // With a length of 100 and a limit of 1000, a start at 900 still fits and 901 does not.
    if (at + length <= limit) starts.push_back(at);
  }
  // The averages are already zeroed here, so a caller that must keep its old ones passes a
  // separate state.
  if (starts.empty()) return 0;
  const auto used = static_cast<double>(starts.size());
  // Only the cycles are read, each into a window of its own.
  std::vector<double> a(length), h(two ? length : 0);
  for (std::size_t at : starts) {
    active.copyTo(at, at + length, a.data());
    if (two) threshold.copyTo(at, at + length, h.data());
    for (std::size_t i = 0; i < length; ++i) {
      wf.WfAvg1[i] += a[i] / used;
      if (two) wf.WfAvg2[i] += h[i] / used;
    }
  }
  return static_cast<int>(starts.size());
}

PeakCut cutPeakWaveform(PeakState& peaks, PeakWaveformState& wf, const Recording& rec, int activeChannel,
                        int thresholdChannel, double x1, double x2, double endMs, int direction) {
  PeakCut cut;
  if (peaks.NumThresholds < 1 || peaks.Threshidx.size() < static_cast<std::size_t>(peaks.NumThresholds)) {
    cut.error = kDetectBeforeCut;
    return cut;
  }
  for (int c : {activeChannel, thresholdChannel}) {
    if (c < 0 || c >= rec.NumChannels || c >= kMaxChannels || rec.Ch_in_mV.view(static_cast<std::size_t>(c)).empty()) {
      cut.error = "Channel " + std::to_string(c) + " is not in this recording.";
      return cut;
    }
  }
  // Written as a negation so that a NaN interval is refused too.
  if (!(rec.Dt > 0.0)) {
    cut.error = "No recording is open.";
    return cut;
  }
  const ChannelSamples a = rec.Ch_in_mV.view(static_cast<std::size_t>(activeChannel));
  const ChannelSamples h = rec.Ch_in_mV.view(static_cast<std::size_t>(thresholdChannel));
  const auto n = static_cast<std::int64_t>(std::min(a.size(), h.size()));
  const auto eIdx = static_cast<int>(std::clamp(sampleOfTime(endMs, rec.Dt), std::int64_t{0}, n));

  // Must precede the choice of cycles, which may take the closing entry as its end.
  cut.closingEntry = predictClosingCrossing(peaks, eIdx);
  const CycleChoice choice = chooseCycles(peaks, x1, x2, rec.Dt, direction);
  if (choice.first < 0 || choice.last - choice.first < 2) {
    cut.error = kCursorsTooClose;
    cut.tooClose = true;
    return cut;
  }
  cut.first = choice.first;
  cut.last = choice.last;
  cut.cycles = (cut.last - cut.first) / 2;
  cut.length = peaks.Threshidx[static_cast<std::size_t>(cut.last)] - peaks.Threshidx[static_cast<std::size_t>(cut.first)];

  // Starting from a fresh state leaves WfAvg2 empty after a one-channel cut, which
  // formatPeakWaveform relies on.
  PeakWaveformState next;
  // Integer division drops the remainder: 910 samples over 3 cycles give windows of 303. The check
  // above guarantees at least one cycle.
  next.CycleDur = cut.length / cut.cycles;
  next.activeChannel = activeChannel;
  next.thresholdChannel = thresholdChannel;
  const bool two = thresholdChannel != activeChannel;
  if (calculate_WF_Avg(next, peaks, cut.first, cut.last, a, two ? h : ChannelSamples{}) == 0) {
    cut.error = "The cycles run past the end of the recording.";
    return cut;
  }
  wf = std::move(next);
  return cut;
}

std::string formatPeakWaveform(const PeakWaveformState& wf, double dtMs) {
  std::string text;
  char line[1024];  // room for any double in %.4f
  const bool two = !wf.WfAvg2.empty();
  for (std::size_t i = 0; i < wf.WfAvg1.size(); ++i) {
    const double t = static_cast<double>(i) * dtMs;
    if (two) {
      std::snprintf(line, sizeof line, "%.2f %.4f %.4f\n", t, wf.WfAvg1[i], wf.WfAvg2[i]);
    } else {
      std::snprintf(line, sizeof line, "%.2f %.4f\n", t, wf.WfAvg1[i]);
    }
    text += line;
  }
  return text;
}

}  // namespace vantrel
