// Trigger windows, segments at the recording's edges and the averages.
#include "analysis/trigger.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/counts_recording.h"

namespace vantrel {
namespace {

constexpr double kDt = 0.1;

std::vector<double> ramp(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
  return x;
}

TEST(TriggerWindow, TypedLengthsBecomeWholeSamples) {
  const Result<TriggerWindow> w = triggerWindow(2.0, 8.0, kDt, 1000);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.value.pre, 20);
  EXPECT_EQ(w.value.post, 80);
  EXPECT_EQ(w.value.length(), 100);
  EXPECT_EQ(triggerWindow(0.0, 0.0, kDt, 1000).value.length(), 0);
  EXPECT_EQ(triggerWindow(0.0, 100.0, kDt, 1000).value.length(), 1000);
}

TEST(TriggerWindow, RefusesNegativeAndOversizedWindows) {
  for (auto [before, after] : std::vector<std::pair<double, double>>{
           {-1.0, 5.0}, {1.0, -0.01}, {std::nan(""), 1.0}, {1.0, 1e300}, {60.0, 50.0}}) {
    SCOPED_TRACE(testing::Message() << before << " " << after);
    EXPECT_FALSE(triggerWindow(before, after, kDt, 1000).ok());
  }
}

TEST(TriggerSegment, EdgesKeepTrueOffsets) {
  const std::vector<double> x = ramp(1000);
  const TriggerWindow w{20, 80};
  struct Case {
    double eventMs;
    std::int64_t windowIndex;
    double firstValue;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {50.0, 0, 480.0, 100},  // wholly inside
      {0.5, 15, 0.0, 85},     // 5 samples after the start: window index 15 holds sample 0
      {0.0, 20, 0.0, 80},     // at the first sample
      {95.0, 0, 930.0, 70},   // cut short by the end
      {99.9, 0, 979.0, 21},   // the last sample
      {102.0, 0, 1000.0, 0},  // past the end: nothing
      {-10.0, 0, 0.0, 0},     // before the start, window ending there: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eventMs);
    const TriggerSegment s = cutSegment(x, c.eventMs, kDt, w);
    ASSERT_EQ(s.samples.size(), c.length);
    if (c.length == 0) continue;
    EXPECT_EQ(s.windowIndex, c.windowIndex);
    EXPECT_EQ(s.samples.front(), c.firstValue);
    // On a ramp every sample sits at its true offset: value - event sample == window index - pre.
    const double eventSample = std::round(c.eventMs / kDt);
    EXPECT_EQ(s.samples.front() - eventSample, static_cast<double>(s.windowIndex - w.pre));
  }
}

TEST(TriggerAverage, DividesByEveryEvent) {
  const std::vector<double> x = ramp(1000);
  const TriggerWindow w{20, 80};
  // Three events inside: the average of a ramp is the ramp around the mean event.
  const std::vector<double> inside = {30.0, 50.0, 70.0};
  std::vector<double> avg = triggerAverage(x, inside, kDt, w);
  ASSERT_EQ(avg.size(), 100u);
  for (std::size_t i = 0; i < avg.size(); ++i) EXPECT_DOUBLE_EQ(avg[i], 500.0 - 20.0 + i);
  // One event cut short at the end: its missing samples count as zero.
  const std::vector<double> late = {50.0, 95.0};
  avg = triggerAverage(x, late, kDt, w);
  for (std::size_t i = 0; i < avg.size(); ++i) {
    const double lateSample = 930.0 + i;
    const double expected = (480.0 + i + (lateSample < 1000.0 ? lateSample : 0.0)) / 2.0;
    EXPECT_DOUBLE_EQ(avg[i], expected) << i;
  }
  // Without events: zeros of the window's length.
  avg = triggerAverage(x, {}, kDt, w);
  EXPECT_EQ(avg, std::vector<double>(100, 0.0));
}

TEST(TriggerAverage, FromCountsIsTheAverageOfTheirValues) {
  // Channel 2 of 3 with an offset; events cut at both ends, inside, and outside.
  constexpr std::size_t kFrames = 5'000;
  std::vector<std::int16_t> frames(3 * kFrames);
  for (std::size_t k = 0; k < frames.size(); ++k)
    frames[k] = static_cast<std::int16_t>((k * 7'919) % 4'001 - 2'000);
  const ChannelSamples counts{nullptr, frames.data() + 2, 3, kFrames, {0.037, -12.5}};
  std::vector<double> values(kFrames);
  counts.copyTo(0, kFrames, values.data());
  const TriggerWindow w{30, 70};
  const std::vector<double> events = {0.5, 1.0, 120.3, 250.0, 498.0, 499.9, 800.0, -40.0};
  const std::vector<double> expected = triggerAverage(values, events, kDt, w);
  EXPECT_EQ(triggerAverage(counts, events, kDt, w), expected);
  EXPECT_EQ(triggerAverage(ChannelSamples::of(values.data(), values.size()), events, kDt, w), expected);
  EXPECT_EQ(triggerAverage(counts, {}, kDt, w), std::vector<double>(100, 0.0));
}

TEST(TriggerOverlay, CopiesTheSegmentsOfCheckedChannelsOnly) {
  Recording rec;
  rec.NumChannels = 3;
  rec.Dt = kDt;
  for (std::size_t c = 0; c < 3; ++c) {
    rec.Ch_in_mV[c] = ramp(1000);
    for (double& v : rec.Ch_in_mV[c]) v += 10000.0 * static_cast<double>(c);
  }
  PerChannel<int> checked{};
  checked[0] = 1;
  checked[2] = 1;
  checked[5] = 1;  // beyond NumChannels
  const TriggerWindow w{20, 80};
  // Inside, cut at the start, wholly past the end.
  const TriggerOverlay o = triggerOverlay(rec, checked, std::vector<double>{50.0, 0.5, 102.0}, w);
  ASSERT_EQ(o.traces.size(), 4u);
  EXPECT_EQ(o.samples.size(), 2u * (100 + 85));
  const std::vector<int> channels = {0, 0, 2, 2};
  const std::vector<double> firstMs = {-2.0, -0.5, -2.0, -0.5};
  for (std::size_t k = 0; k < o.traces.size(); ++k) {
    SCOPED_TRACE(k);
    const OverlayTrace& t = o.traces[k];
    EXPECT_EQ(t.channel, channels[k]);
    EXPECT_NEAR(t.firstMs, firstMs[k], 1e-12);
    ASSERT_LE(t.offset + t.length, o.samples.size());
    // Each copy is its channel's samples from the window's first time on.
    const double first = std::round((firstMs[k] + (k % 2 == 0 ? 50.0 : 0.5)) / kDt);
    EXPECT_EQ(o.samples[t.offset], first + 10000.0 * channels[k]);
    EXPECT_EQ(o.samples[t.offset + t.length - 1],
              first + static_cast<double>(t.length) - 1 + 10000.0 * channels[k]);
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(TriggerOverlay, FromCountsCopiesTheValuesOfTheSegmentsOnly) {
  test::CountsAndValues r = test::noisyCounts(ChannelSamples::kBlockSize + 300, 3, 0.05, 9);
  PerChannel<int> checked{};
  checked[1] = 1;
  checked[2] = 1;
  const TriggerWindow w{40, 200};
  const std::vector<double> events = {1.0, 1000.0, 3276.0, 3290.0};  // the last runs past the end
  const TriggerOverlay a = triggerOverlay(r.counts, checked, events, w);
  const TriggerOverlay b = triggerOverlay(r.values, checked, events, w);
  EXPECT_EQ(a.samples, b.samples);
  ASSERT_EQ(a.traces.size(), b.traces.size());
  for (std::size_t k = 0; k < a.traces.size(); ++k) {
    EXPECT_EQ(a.traces[k].channel, b.traces[k].channel);
    EXPECT_EQ(a.traces[k].offset, b.traces[k].offset);
    EXPECT_EQ(a.traces[k].length, b.traces[k].length);
    EXPECT_EQ(a.traces[k].firstMs, b.traces[k].firstMs);
  }
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(1));
}

}  // namespace
}  // namespace vantrel
