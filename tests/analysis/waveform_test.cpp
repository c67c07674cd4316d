// Waveform extraction on synthetic rhythmic traces: the normalised window,
// the zero crossings with their minimum interval, the unitary average with
// its resampling and cycle count, the record's summary entries and its file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "analysis/waveform.h"
#include "support/counts_recording.h"

namespace vantrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(int n, double period, double offset = 0.0) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = offset + std::sin(2 * kPi * i / period - 0.3);
  return x;
}

// A held window of given values, as extraction leaves it.
WaveformState holding(std::vector<double> window) {
  WaveformState s;
  s.Wf_length = static_cast<int>(window.size());
  s.Wftmp = std::move(window);
  s.windowHeld = true;
  return s;
}

TEST(ExtractWaveform, NormalisesTheWindowBetweenTheCursorsInEitherOrder) {
  const std::vector<double> x = sine(4000, 400.0, 3.0);
  WaveformState a, b;
  ASSERT_TRUE(extractWaveform(a, x, 0.25, 100.0, 600.0).ok());
  ASSERT_TRUE(extractWaveform(b, x, 0.25, 600.0, 100.0).ok());
  EXPECT_EQ(a.Wf_length, 2000);
  EXPECT_EQ(a.Wftmp, b.Wftmp);
  EXPECT_NEAR(a.MaxvWave - a.MinvWave, 2.0, 1e-3);
  double lo = 1e9, hi = -1e9, sum = 0.0, rawSum = 0.0;
  for (double v : a.Wftmp) lo = std::min(lo, v), hi = std::max(hi, v), sum += v;
  for (int m = 0; m < 2000; ++m) rawSum += x[static_cast<std::size_t>(400 + m)];
  EXPECT_NEAR(hi - lo, 1.0, 1e-12);
  EXPECT_NEAR(sum, 0.0, 1e-9);
  // Entry m is sample 400 + m (cursor 1 at 100 ms, Dt 0.25 ms), centred and scaled.
  EXPECT_NEAR(a.Wftmp[10] * (a.MaxvWave - a.MinvWave) + rawSum / 2000, x[410], 1e-12);
}

TEST(ExtractWaveform, ExtremesStartAtPlusMinus5000AndAFlatWindowIsRefused) {
  WaveformState s;
  std::vector<double> high(100);
  for (int i = 0; i < 100; ++i) high[static_cast<std::size_t>(i)] = 6000.0 + i;
  ASSERT_TRUE(extractWaveform(s, high, 1.0, 0.0, 50.0).ok());
  EXPECT_EQ(s.MinvWave, 5000.0);  // the starting minimum
  std::vector<double> low(100);
  for (int i = 0; i < 100; ++i) low[static_cast<std::size_t>(i)] = -6000.0 - i;
  ASSERT_TRUE(extractWaveform(s, low, 1.0, 0.0, 50.0).ok());
  EXPECT_EQ(s.MaxvWave, -5000.0);

  const WaveformState before = s;
  EXPECT_EQ(extractWaveform(s, std::vector<double>(100, 1.0), 1.0, 0.0, 50.0).error, kWaveformDataError);
  EXPECT_EQ(extractWaveform(s, low, 1.0, 20.0, 20.0).error, kWaveformDataError);  // empty
  EXPECT_EQ(s.Wftmp, before.Wftmp);
  EXPECT_EQ(s.MaxvWave, before.MaxvWave);
}

TEST(ExtractWaveform, FromCountsTheWindowIsThatOfTheirValues) {
  const test::CountsAndValues r = test::noisyCounts(ChannelSamples::kBlockSize + 999, 2, 0.05, 5);
  for (const auto& [a, b] : {std::pair{0.0, 3000.0}, std::pair{3300.0, 1200.0}, std::pair{3200.0, 4000.0}}) {
    SCOPED_TRACE(a);
    WaveformState fromCounts, fromValues;
    const Status x = extractWaveform(fromCounts, r.counts.Ch_in_mV.view(1), 0.05, a, b);
    const Status y = extractWaveform(fromValues, std::span<const double>(r.values.Ch_in_mV[1]), 0.05, a, b);
    ASSERT_TRUE(x.ok() && y.ok());
    EXPECT_EQ(fromCounts.Wftmp, fromValues.Wftmp);
    EXPECT_EQ(fromCounts.MinvWave, fromValues.MinvWave);
    EXPECT_EQ(fromCounts.MaxvWave, fromValues.MaxvWave);
  }
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(1));
}

TEST(FindZeroCrossings, TheMinimumIntervalCountsFromTheLastAcceptedCrossing) {
  // Upward zero crossings at 10, 12 and 30 ms (Dt 1 ms).
  std::vector<double> w(40, -0.5);
  for (int j : {10, 12, 30}) w[static_cast<std::size_t>(j)] = 0.5;
  WaveformState s = holding(w);
  EXPECT_EQ(findZeroCrossings(s, 5.0, 1.0), 2);
  EXPECT_EQ(s.CrossOvers, (std::vector<double>{10.0, 30.0}));
  EXPECT_EQ(s.NumOfWaveforms, 1);
  EXPECT_EQ(s.Wf[1000], 20.0);

  // Fewer than two: nothing changes.
  WaveformState one = holding(std::vector<double>{-1, 1, 1, 1});
  one.Wf[1000] = 7.0;
  EXPECT_EQ(findZeroCrossings(one, 0.0, 1.0), 1);
  EXPECT_TRUE(one.CrossOvers.empty());
  EXPECT_EQ(one.Wf[1000], 7.0);
}

TEST(ExtractUnitaryWaveform, AveragesTheRequestedCyclesClampedToThoseFound) {
  // A sine of 400 samples per period: 10 cycles and a bit.
  WaveformState s;
  const std::vector<double> x = sine(4400, 400.0);
  ASSERT_TRUE(extractWaveform(s, x, 0.5, 0.0, 2200.0).ok());
  ASSERT_EQ(findZeroCrossings(s, 50.0, 0.5), 11);
  EXPECT_NEAR(s.Wf[1000], 200.0, 1e-9);  // (last - first) / (n - 1)
  struct Case {
    int requested;
    int box;
    int cycles;
  };
  for (const Case& c : {Case{7, 7, 7}, Case{12, 10, 10}, Case{0, 1, 1}}) {
    WaveformState t = s;
    const UnitaryResult r = extractUnitaryWaveform(t, c.requested, 0.5);
    ASSERT_TRUE(r.done);
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.boxValue, c.box);
    EXPECT_EQ(t.NumOfWaveforms, c.cycles);
    EXPECT_FALSE(t.windowHeld);  // the window is released
    EXPECT_EQ(t.Wf[0], 0.0);
    EXPECT_EQ(t.Wf[999], 0.0);
    EXPECT_NEAR(t.Wf[1001] - t.Wf[1002], 1.0, 1e-12);
    EXPECT_NEAR(t.Wf[250], t.Wf[1001], 0.01);  // the peak a quarter cycle in
    EXPECT_NEAR(t.Wf[1003], 0.5, 0.002);      // the downward zero crossing half way
    EXPECT_NEAR(t.Wf[1004], 2.0, 1e-3);
    EXPECT_NEAR(t.Wf[1005], -1.0, 1e-3);
  }
}

TEST(ExtractUnitaryWaveform, ResamplesEachCycleOntoAThousandPoints) {
  // A ramp window (entry j holds j) and one cycle from sample 100 of L samples:
  // point i takes sample 100 + trunc(i * L / 1000).
  for (int length : {500, 2000}) {
    SCOPED_TRACE(length);
    std::vector<double> ramp(static_cast<std::size_t>(100 + length + 1));
    for (std::size_t j = 0; j < ramp.size(); ++j) ramp[j] = static_cast<double>(j);
    WaveformState s = holding(ramp);
    s.CrossOvers = {100 * 0.1, (100 + length) * 0.1};
    s.NumOfWaveforms = 1;
    ASSERT_TRUE(extractUnitaryWaveform(s, 1, 0.1).done);
    // Points 0 and 999 are 0, the rest positive: the range is point 998.
    const double largest = 100 + (998 * length) / 1000;
    for (int i : {1, 2, 3, 500, 998}) {
      const double sample = 100 + (length == 500 ? i / 2 : 2 * i);
      EXPECT_NEAR(s.Wf[static_cast<std::size_t>(i)], sample / largest, 1e-12) << i;
    }
    EXPECT_EQ(s.Wf[1003], 0.999);  // point 999, forced to 0, is the first at or below 0
  }
}

TEST(RenormalizeUnitaryWaveform, WithoutAPointAtOrBelowZeroAfterPoint100ThePhaseIsOne) {
  WaveformState s;
  for (int i = 0; i < kUnitaryPoints; ++i) s.Wf[static_cast<std::size_t>(i)] = i < 50 ? -1.0 : 3.0;
  s.MinvWave = -2.0;
  s.MaxvWave = 6.0;
  renormalizeUnitaryWaveform(s);
  EXPECT_EQ(s.Wf[1003], 1.0);
  EXPECT_EQ(s.Wf[1001], 0.75);
  EXPECT_EQ(s.Wf[1002], -0.25);
  EXPECT_EQ(s.Wf[1004], 8.0);
  EXPECT_EQ(s.Wf[1005], -2.0);
  EXPECT_EQ(s.Wf[10], -0.25);
}

TEST(ExtractUnitaryWaveform, ReadsOnlyInsideTheWindowItAverages) {
  // The crossings of a longer window are forgotten by a new extraction.
  WaveformState s;
  const std::vector<double> x = sine(4400, 400.0);
  ASSERT_TRUE(extractWaveform(s, x, 0.5, 0.0, 2200.0).ok());
  ASSERT_GE(findZeroCrossings(s, 50.0, 0.5), 2);
  ASSERT_TRUE(extractWaveform(s, x, 0.5, 0.0, 300.0).ok());
  EXPECT_FALSE(extractUnitaryWaveform(s, 3, 0.5).done);

  // Crossings that do not fit the held window stop the summing with the message.
  WaveformState t = holding(std::vector<double>(50, 0.25));
  t.CrossOvers = {0.0, 10.0, 900.0};
  t.NumOfWaveforms = 2;
  const UnitaryResult r = extractUnitaryWaveform(t, 2, 1.0);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.error, kWaveformDataError);
}

TEST(SaveWaveform, TheRecordIsOneTenCharacterFieldPerLine) {
  WaveformState s;
  for (int i = 0; i < kWaveformRecordSize; ++i) s.Wf[static_cast<std::size_t>(i)] = std::sin(i) * std::pow(10.0, i % 9 - 3);
  s.Wf[1004] = -123456789.0;
  s.Wf[1005] = 1e-300;
  std::istringstream text(formatWaveformRecord(s));
  int lines = 0;
  for (std::string line; std::getline(text, line); ++lines) {
    ASSERT_EQ(line.size(), 10u) << lines << ": '" << line << "'";
    const double v = std::stod(line);
    const double want = s.Wf[static_cast<std::size_t>(lines)];
    EXPECT_NEAR(v, want, std::abs(want) * 1e-3 + 1e-300) << line;
  }
  EXPECT_EQ(lines, kWaveformRecordSize);
}

}  // namespace
}  // namespace vantrel
