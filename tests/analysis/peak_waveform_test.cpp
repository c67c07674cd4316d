// Peak waveforms on periodic traces: the predicted closing crossing, the
// choice of cycles by direction and cursors, the averages, their bounds and
// the text file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "analysis/peak_waveform.h"
#include "analysis/peaks.h"
#include "support/counts_recording.h"

namespace vantrel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPeriod = 200;  // samples
constexpr double kDt = 0.5;   // ms

Recording periodic(int n) {
  Recording rec;
  rec.NumChannels = 2;
  rec.Ch_size = n;
  rec.Dt = kDt;
  rec.Max_t_in_data = n * kDt;
  for (int i = 0; i < n; ++i) {
    rec.Ch_in_mV[0].push_back(std::sin(2 * kPi * i / kPeriod + 0.05));
    rec.Ch_in_mV[1].push_back(10.0 + 2.0 * std::cos(2 * kPi * i / kPeriod));
  }
  return rec;
}

PeakState detected(const Recording& rec, int thresholdChannel = 0) {
  PeakState state;
  PeakRequest r;
  r.activeChannel = 0;
  r.thresholdChannel = thresholdChannel;
  r.endMs = rec.Max_t_in_data;
  EXPECT_TRUE(detectPeaks(state, rec, r).ok());
  return state;
}

TEST(CutPeakWaveform, TenCyclesBetweenTheCursorsAverageToOnePeriodStartingAtTheLevel) {
  const Recording rec = periodic(20 * kPeriod);
  PeakState peaks = detected(rec);
  PeakWaveformState wf;
  // Cursors around 11 upward crossings (at 199.x + 200 k samples).
  const double x1 = 150 * kDt, x2 = 2250 * kDt;
  const PeakCut cut = cutPeakWaveform(peaks, wf, rec, 0, 0, x1, x2, rec.Max_t_in_data, +1);
  ASSERT_TRUE(cut.error.empty()) << cut.error;
  int upward = 0;
  for (int k = 0; k + 1 < peaks.NumThresholds; ++k) {
    const double t = peaks.Threshidx[k] * kDt;
    upward += peaks.Threshtype[k] == 1 && t > x1 && t <= x2;
  }
  EXPECT_EQ(cut.cycles, upward - 1);
  EXPECT_EQ(cut.cycles, 10);
  EXPECT_EQ(wf.CycleDur, kPeriod);
  EXPECT_EQ(cut.length, 10 * kPeriod);
  ASSERT_EQ(wf.WfAvg1.size(), static_cast<std::size_t>(kPeriod));
  EXPECT_TRUE(wf.WfAvg2.empty());
  EXPECT_NEAR(wf.WfAvg1[0], 0.0, 0.04);                // the level, upward
  EXPECT_NEAR(wf.WfAvg1[kPeriod / 4], 1.0, 0.01);      // the peak a quarter later
  EXPECT_NEAR(wf.WfAvg1[3 * kPeriod / 4], -1.0, 0.01);

  // Swapped cursors, and a second cut after the same detection, give the same.
  PeakWaveformState again;
  const PeakCut swapped = cutPeakWaveform(peaks, again, rec, 0, 0, x2, x1, rec.Max_t_in_data, +1);
  EXPECT_EQ(swapped.first, cut.first);
  EXPECT_EQ(swapped.last, cut.last);
  EXPECT_EQ(again.WfAvg1, wf.WfAvg1);

  // Downward cycles start at the other crossings.
  const PeakCut down = cutPeakWaveform(peaks, again, rec, 0, 0, x1, x2, rec.Max_t_in_data, -1);
  ASSERT_TRUE(down.error.empty());
  EXPECT_EQ(peaks.Threshtype[down.first], -1);
  EXPECT_NEAR(again.WfAvg1[kPeriod / 4], -1.0, 0.01);
}

TEST(CutPeakWaveform, TwoChannelsAverageTheThresholdChannelToo) {
  const Recording rec = periodic(20 * kPeriod);
  PeakState peaks = detected(rec, 0);
  PeakWaveformState wf;
  const PeakCut cut = cutPeakWaveform(peaks, wf, rec, 1, 0, 150 * kDt, 2250 * kDt, rec.Max_t_in_data, +1);
  ASSERT_TRUE(cut.error.empty()) << cut.error;
  ASSERT_EQ(wf.WfAvg2.size(), wf.WfAvg1.size());
  EXPECT_NEAR(wf.WfAvg2[0], 0.0, 0.04);  // the threshold channel at its level
  const int start = peaks.Threshidx[static_cast<std::size_t>(cut.first)];
  EXPECT_NEAR(wf.WfAvg1[kPeriod / 4], 10.0 + 2.0 * std::cos(2 * kPi * (start + kPeriod / 4) / kPeriod), 1e-9);
  EXPECT_EQ(wf.activeChannel, 1);
  EXPECT_EQ(wf.thresholdChannel, 0);
  const std::string text = formatPeakWaveform(wf, kDt);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  double t = -1, a = 0, h = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &t, &a, &h), 3) << line;
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kPeriod);
}

TEST(CutPeakWaveform, RefusalsAndThePredictedClosingEntry) {
  const Recording rec = periodic(20 * kPeriod);
  PeakWaveformState wf;
  PeakState empty;
  EXPECT_EQ(cutPeakWaveform(empty, wf, rec, 0, 0, 0, 100, rec.Max_t_in_data, 1).error, kDetectBeforeCut);

  PeakState peaks = detected(rec);
  // One upward crossing between the cursors.
  const PeakCut close = cutPeakWaveform(peaks, wf, rec, 0, 0, 150 * kDt, 300 * kDt, rec.Max_t_in_data, 1);
  EXPECT_TRUE(close.tooClose);
  EXPECT_EQ(close.error, kCursorsTooClose);
  EXPECT_TRUE(wf.WfAvg1.empty());
  // The closing entry became the last crossing plus the interval before it.
  const int n = close.closingEntry;
  ASSERT_EQ(n, peaks.NumThresholds - 1);
  EXPECT_EQ(peaks.Threshidx[n], peaks.Threshidx[n - 1] + (peaks.Threshidx[n - 2] - peaks.Threshidx[n - 3]));

  // Cut to the end of the visible window when it lies before.
  PeakState narrowed = detected(rec);
  const int lastCrossing = narrowed.Threshidx[narrowed.NumThresholds - 2];
  predictClosingCrossing(narrowed, lastCrossing + 3);
  EXPECT_EQ(narrowed.Threshidx.back(), lastCrossing + 3);
  // A window ending before the last crossing leaves the entry as it was.
  PeakState before = detected(rec);
  const int closing = before.Threshidx.back();
  predictClosingCrossing(before, lastCrossing - 10);
  EXPECT_EQ(before.Threshidx.back(), closing);
}

TEST(CutPeakWaveform, TheLastCyclesEndAtTheClosingEntryOfTheirDirection) {
  const Recording rec = periodic(20 * kPeriod);
  PeakState peaks = detected(rec);
  // Cursor 2 after every crossing: last is the closing entry when it has the
  // direction, else the entry before it; last - first is even either way.
  for (int direction : {1, -1}) {
    PeakState copy = peaks;
    PeakWaveformState wf;
    const PeakCut cut = cutPeakWaveform(copy, wf, rec, 0, 0, 0.0, 1e9, rec.Max_t_in_data, direction);
    ASSERT_TRUE(cut.error.empty()) << cut.error;
    EXPECT_EQ(copy.Threshtype[cut.last], direction);
    EXPECT_EQ((cut.last - cut.first) % 2, 0);
  }
}

// Cut from counts, each cycle read on its own, the averages are those of the
// values to the last bit.
TEST(CutPeakWaveform, FromCountsTheAveragesAreThoseOfTheirValues) {
  const int n = 40 * kPeriod + 37;
  std::vector<std::vector<std::int16_t>> channels(2, std::vector<std::int16_t>(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) {
    channels[0][static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(1000.0 * std::sin(2 * kPi * i / kPeriod + 0.05)) + i % 7);
    channels[1][static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(700.0 * std::cos(2 * kPi * i / kPeriod)));
  }
  PerChannel<CountConversion> conversions{};
  conversions[0] = {0.001, 0.0};
  conversions[1] = {0.003, -0.5};
  test::CountsAndValues r = test::countsAndValues(channels, kDt, conversions);
  for (int threshold : {0, 1}) {
    SCOPED_TRACE(threshold);
    PeakState peaksOfCounts = detected(r.counts, threshold), peaksOfValues = detected(r.values, threshold);
    PeakWaveformState fromCounts, fromValues;
    const PeakCut a = cutPeakWaveform(peaksOfCounts, fromCounts, r.counts, 0, threshold, 1000.0, 15000.0,
                                      r.counts.Max_t_in_data, 1);
    const PeakCut b = cutPeakWaveform(peaksOfValues, fromValues, r.values, 0, threshold, 1000.0, 15000.0,
                                      r.values.Max_t_in_data, 1);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_GT(b.cycles, 5);
    EXPECT_EQ(fromCounts.WfAvg1, fromValues.WfAvg1);
    EXPECT_EQ(fromCounts.WfAvg2, fromValues.WfAvg2);
    EXPECT_EQ(fromValues.WfAvg2.empty(), threshold == 0);
  }
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(0));
}

TEST(CalculateWfAvg, CyclesRunningPastTheChannelAreLeftOut) {
  PeakState peaks;
  peaks.NumThresholds = 5;
  peaks.Threshidx = {0, 5, 10, 15, 20};
  peaks.Threshtype = {1, -1, 1, -1, 1};
  PeakWaveformState wf;
  wf.CycleDur = 8;
  std::vector<double> x(16);
  for (int i = 0; i < 16; ++i) x[static_cast<std::size_t>(i)] = i;
  // Cycles at 0 and 10: the second needs samples 10..17 of 16.
  EXPECT_EQ(calculate_WF_Avg(wf, peaks, 0, 4, x, {}), 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(wf.WfAvg1[static_cast<std::size_t>(i)], i);
  x.resize(18);
  x[16] = 16, x[17] = 17;
  EXPECT_EQ(calculate_WF_Avg(wf, peaks, 0, 4, x, {}), 2);
  EXPECT_EQ(wf.WfAvg1[0], 5.0);
}

}  // namespace
}  // namespace vantrel
