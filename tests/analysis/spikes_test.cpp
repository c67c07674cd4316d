// Threshold crossings, dead time and the ms <-> samples conversions.
#include "analysis/spikes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vantrel {
namespace {

// The crossings as the definition states them, one sample pair at a time.
std::vector<std::int64_t> naiveCrossings(const std::vector<double>& x, double threshold) {
  std::vector<std::int64_t> out;
  for (std::size_t j = 1; j < x.size(); ++j)
    if (x[j] > threshold && x[j - 1] < threshold) out.push_back(static_cast<std::int64_t>(j));
  return out;
}

// The spikes as sample indices.
std::vector<std::int64_t> samplesOf(const SpikeDetection& d, double dt) {
  std::vector<std::int64_t> out;
  for (double t : d.Spike_times) out.push_back(sampleOfTime(t, dt));
  return out;
}

// A trace at -1 with one-sample pulses to +1 at the given samples.
std::vector<double> pulses(std::size_t n, const std::vector<int>& at) {
  std::vector<double> x(n, -1.0);
  for (int i : at) x[static_cast<std::size_t>(i)] = 1.0;
  return x;
}

TEST(FindSpikeTimes, CrossingsAreStrictOnBothSamples) {
  struct Case {
    const char* name;
    std::vector<double> x;
    double threshold;
    std::vector<std::int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"a sample on the threshold hides the edge", {-1.0, 0.0, 1.0}, 0.0, {}},
      {"one crossing at the second sample", {-1.0, 0.5}, 0.0, {1}},
      {"starting above is no crossing", {2.0, 2.0, -1.0, 3.0}, 0.0, {3}},
      {"falling edges are not crossings", {1.0, -1.0, 1.0, -1.0}, 0.0, {2}},
      {"a single sample", {5.0}, 0.0, {}},
      {"no samples", {}, 0.0, {}},
      {"negative threshold", {-3.0, -1.0, -3.0, -2.5, -0.5}, -2.0, {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpikeDetection d = findSpikeTimes(c.x, c.threshold, 0, 1.0);
    EXPECT_EQ(samplesOf(d, 1.0), c.expected);
    EXPECT_EQ(d.crossings, static_cast<std::int64_t>(c.expected.size()));
  }
}

TEST(FindSpikeTimes, FindsEveryCrossingOfNoisyTraces) {
  // Crossings anywhere, also at block edges and next to each other.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (std::size_t n : {2, 63, 64, 65, 129, 5000, 100003}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    for (double& v : x) v = noise(rng);
    // NaN samples are neither above nor below: they must hide no other sample.
    for (std::size_t i = 7; i < n; i += 97) x[i] = std::nan("");
    const std::vector<std::int64_t> expected = naiveCrossings(x, 0.7);
    const SpikeDetection d = findSpikeTimes(x, 0.7, 0, 0.5);
    ASSERT_EQ(d.Spike_times.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(d.Spike_times[k], expected[k] * 0.5);
  }
}

TEST(FindSpikeTimes, ANaNLaterInTheTraceHidesNoCrossing) {
  // One crossing, then NaNs at every distance after it within the next 40 samples.
  for (std::size_t crossing = 60; crossing < 100; ++crossing) {
    for (std::size_t gap = 1; gap < 40; ++gap) {
      std::vector<double> x(200, -1.0);
      x[crossing] = 2.0;
      x[crossing + gap] = std::nan("");
      const SpikeDetection d = findSpikeTimes(x, 0.0, 0, 1.0);
      ASSERT_EQ(d.crossings, 1) << crossing << " " << gap;
    }
  }
}

TEST(FindSpikeTimes, DeadTimeIsMeasuredFromThePreviousCrossing) {
  struct Case {
    std::vector<int> crossings;
    std::int64_t deadSamples;
    std::vector<std::int64_t> spikes;
  };
  const std::vector<Case> cases = {
      {{100, 102, 105, 300}, 2, {100, 105, 300}},
      {{100, 103, 106, 200}, 5, {100, 200}},
      {{100, 103, 106, 200}, 2, {100, 103, 106, 200}},
      {{100, 103, 106, 200}, 0, {100, 103, 106, 200}},
      // A long run, each crossing within the dead time of the one before.
      {{10, 14, 18, 22, 26, 30, 34, 60}, 4, {10, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadSamples);
    const SpikeDetection d = findSpikeTimes(pulses(400, c.crossings), 0.0, c.deadSamples, 0.1);
    EXPECT_EQ(samplesOf(d, 0.1), c.spikes);
    EXPECT_EQ(d.crossings, static_cast<std::int64_t>(c.crossings.size()));
  }
  const SpikeDetection example = findSpikeTimes(pulses(400, {100, 102, 105, 300}), 0.0, 2, 0.1);
  ASSERT_EQ(example.Spike_times.size(), 3u);
  EXPECT_DOUBLE_EQ(example.Spike_times[0], 10.0);
  EXPECT_DOUBLE_EQ(example.Spike_times[1], 10.5);
  EXPECT_DOUBLE_EQ(example.Spike_times[2], 30.0);
}

TEST(FindSpikeTimes, NextPtIsTheSampleAfterTheFirstCrossing) {
  EXPECT_EQ(findSpikeTimes(std::vector<double>{-1, 2, 7, -1, 3, 9}, 0.0, 0, 1.0).NextPt, 7.0);
  // A following sample of exactly 0.0 leaves it to the next crossing.
  EXPECT_EQ(findSpikeTimes(std::vector<double>{-1, 2, 0, -1, 3, 9}, 1.0, 0, 1.0).NextPt, 9.0);
  // The first crossing is the last sample: the crossing sample itself.
  EXPECT_EQ(findSpikeTimes(std::vector<double>{-1, -1, 4}, 0.0, 0, 1.0).NextPt, 4.0);
  EXPECT_EQ(findSpikeTimes(std::vector<double>{-1, -1}, 0.0, 0, 1.0).NextPt, 0.0);
}

TEST(FindSpikeTimes, CountsStreamedInBlocksGiveTheResultOfTheirValues) {
  // Channel 1 of 3 interleaved channels, three blocks and a bit long: noise
  // below count 20 with pulses to 300 on each side of every block edge.
  constexpr std::size_t kChannels = 3;
  const std::size_t block = ChannelSamples::kBlockSize;
  const std::size_t n = 3 * block + 17;
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> noise(-40, 10);
  std::vector<std::int16_t> frames(n * kChannels);
  for (std::int16_t& v : frames) v = static_cast<std::int16_t>(noise(rng));
  const std::vector<std::size_t> pulses = {block - 1,     block + 3, 2 * block, 2 * block + 1,
                                           3 * block - 1, 3 * block, n - 1};
  for (std::size_t j : pulses) frames[j * kChannels + 1] = 300;
  frames[block * kChannels + 1] = -7;  // not 0: the sample after the first crossing is NextPt
  struct Case {
    const char* name;
    CountConversion conversion;
    double threshold;
    std::int64_t crossings;  // -1: whatever the noise gives
  };
  const std::vector<Case> cases = {
      // The first crossing is a block's last sample: NextPt comes from the next block.
      // 2 * block + 1 and 3 * block follow a pulse: no crossing there.
      {"pulses at the block edges", {0.125, 0.0}, 2.5, static_cast<std::int64_t>(pulses.size()) - 2},
      {"noise crossing everywhere, with an offset", {-0.5, 3.25}, 0.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelSamples counts{nullptr, frames.data() + 1, kChannels, n, c.conversion};
    std::vector<double> values(n);
    for (std::size_t j = 0; j < n; ++j) values[j] = counts[j];
    const SpikeDetection expected = findSpikeTimes(values, c.threshold, 2, 0.05);
    const SpikeDetection streamed = findSpikeTimes(counts, c.threshold, 2, 0.05);
    if (c.crossings >= 0) {
      EXPECT_EQ(expected.crossings, c.crossings);
      EXPECT_EQ(expected.NextPt, values[block]);
    } else {
      EXPECT_GT(expected.crossings, 1000);
    }
    EXPECT_EQ(streamed.Spike_times, expected.Spike_times);
    EXPECT_EQ(streamed.crossings, expected.crossings);
    EXPECT_EQ(streamed.NextPt, expected.NextPt);
  }
}

TEST(SampleConversions, TypedDurationsAndSpikeTimesGiveWholeSamples) {
  EXPECT_EQ(msToSamples(0.25, 0.1), 2);  // truncated
  EXPECT_EQ(msToSamples(0.05, 0.1), 0);  // below one sample
  EXPECT_EQ(msToSamples(-0.25, 0.1), -2);
  EXPECT_EQ(msToSamples(std::nan(""), 0.1), 0);
  EXPECT_EQ(msToSamples(1.0, 0.0), 0);
  for (double rateHz : {3000.0, 10000.0, 8000.0, 44100.0, 20000.0, 6000.0, 7000.0}) {
    const double dt = 1000.0 / rateHz;
    for (int samples = 0; samples < 3000; ++samples) {
      ASSERT_EQ(msToSamples(samples * 1000.0 / rateHz, dt), samples) << rateHz << " Hz";
      ASSERT_EQ(sampleOfTime(samples * dt, dt), samples) << rateHz << " Hz";
    }
  }
}

}  // namespace
}  // namespace vantrel
