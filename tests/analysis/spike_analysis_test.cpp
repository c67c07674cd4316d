// The spikes panel's steps on the shared results: extraction, ranges,
// trigger sources, the trigger and the two clearing commands.
#include "analysis/spike_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

// Sample interval in ms: ten samples make one millisecond, so a spike at 100 ms sits at index
// 1000.
constexpr double kDt = 0.1;

// A trace at 0 with one-sample spikes of height 1 at the given times (ms).
std::vector<double> trace(double durationMs, const std::vector<double>& spikesMs) {
  // Adding 0.5 before the cast rounds to the nearest sample; a quotient that falls just below a
  // whole number would otherwise lose one. Spike times must lie below the duration, as the index
  // is not checked.
  std::vector<double> x(static_cast<std::size_t>(durationMs / kDt + 0.5), 0.0);
  for (double t : spikesMs) x[static_cast<std::size_t>(t / kDt + 0.5)] = 1.0;
  return x;
}

// The recording of the burst example: spikes at 100, 110, 120, 400, 405, 900 ms.
Recording exampleRecording() {
  Recording rec;
  rec.NumChannels = 2;
  rec.Dt = kDt;
  rec.Ch_in_mV[0] = trace(1000.0, {100, 110, 120, 400, 405, 900});
  rec.Ch_size = static_cast<std::int32_t>(rec.Ch_in_mV[0].size());
  // A constant channel averages to 2.0 wherever the events lie, which makes it easy to tell from
  // channel 0.
  rec.Ch_in_mV[1].assign(rec.Ch_in_mV[0].size(), 2.0);
  rec.Max_t_in_data = rec.Ch_size * rec.Dt;
  return rec;
}

SpikeAnalysis extracted(const Recording& rec) {
  SpikeAnalysis s;
  // Threshold 0.5, dead time 1 ms and burst interval 50 ms give six spikes in three bursts. The
  // check below is an EXPECT because ASSERT macros return void and cannot be used in a function
  // with a result.
  const SpikeExtraction e = extractSpikes(s, rec.Ch_in_mV[0], rec.Dt, rec.Max_t_in_data, 0.5, 1.0, 50.0);
  EXPECT_TRUE(e.found);
  return s;
}

TEST(ExtractSpikes, FillsSpikesAndBurstsAndClearsRangeFlags) {
  const Recording rec = exampleRecording();
  SpikeAnalysis s = extracted(rec);
  EXPECT_EQ(s.Num_spikes, 6);
  EXPECT_EQ(s.Spike_times, (std::vector<double>{100, 110, 120, 400, 405, 900}));
  EXPECT_EQ(s.bursts.Num_cycles, 3);
  EXPECT_EQ(s.Threshold, 0.5);
  EXPECT_EQ(s.NextPt, 0.0);  // the sample after a one-sample spike
  extractRange(s, BurstRange::Between, 50.0, 950.0, rec.Max_t_in_data);
  EXPECT_EQ(s.range(BurstRange::Between).click, 1);
  // A new extraction makes earlier range results stale. Clearing click is what makes triggerEvents
  // ask for the range again instead of using bursts of the previous spikes.
  ASSERT_TRUE(extractSpikes(s, rec.Ch_in_mV[0], rec.Dt, rec.Max_t_in_data, 0.5, 1.0, 50.0).found);
  EXPECT_EQ(s.range(BurstRange::Between).click, 0);
  EXPECT_EQ(triggerEvents(s, 2).error, kFirstExtractBetween);
}

TEST(ExtractSpikes, KeepsEverythingWhenNothingIsFoundOrInputIsRefused) {
  const Recording rec = exampleRecording();
  SpikeAnalysis s = extracted(rec);
  const SpikeAnalysis before = s;
  struct Case {
    double threshold, dead, burst;
    bool refused;
  };
  // A threshold of 5.0 lies above every spike, so nothing is found, but that is no error. The
  // negative durations and the NaN threshold are refused with a message. Either way the earlier
  // results stay.
  for (const Case& c : std::vector<Case>{{5.0, 1.0, 50.0, false},
                                         {0.5, -1.0, 50.0, true},
                                         {0.5, 1.0, -50.0, true},
                                         {std::nan(""), 1.0, 50.0, true}}) {
    const SpikeExtraction e =
        extractSpikes(s, rec.Ch_in_mV[0], rec.Dt, rec.Max_t_in_data, c.threshold, c.dead, c.burst);
    EXPECT_FALSE(e.found);
    EXPECT_EQ(e.error.empty(), !c.refused);
    EXPECT_EQ(s.Spike_times, before.Spike_times);
    EXPECT_EQ(s.bursts.Burst_b, before.bursts.Burst_b);
    EXPECT_EQ(s.Threshold, before.Threshold);
  }
  // Spikes all within the first burst interval: a new spike table, the old bursts.
  const std::vector<double> early = trace(1000.0, {10, 20});
  // Finding spikes is enough for found to be true, even when no burst comes of them. Both spikes
  // lie before 50 ms, so Spike_times and bursts afterwards describe different extractions.
  ASSERT_TRUE(extractSpikes(s, early, kDt, 1000.0, 0.5, 1.0, 50.0).found);
  EXPECT_EQ(s.Num_spikes, 2);
  EXPECT_EQ(s.bursts.Burst_b, before.bursts.Burst_b);
}

TEST(ExtractSpikes, HoldsMoreSpikesThanTheOldTableSize) {
  // An hour of firing at 10 Hz has 36000 spikes; all are kept and grouped.
  // Here 1 ms samples and a spike every 10 ms.
  std::vector<double> x(360010, 0.0);
  for (int i = 1; i <= 36000; ++i) x[static_cast<std::size_t>(10 * i)] = 1.0;
  SpikeAnalysis s;
  // The burst interval of 15 ms is longer than the 10 ms between spikes, so no gap splits the
  // train and it forms a single burst.
  const SpikeExtraction e = extractSpikes(s, x, 1.0, 360010.0, 0.5, 1.0, 15.0);
  ASSERT_TRUE(e.found);
  EXPECT_EQ(s.Num_spikes, 36000);
  EXPECT_EQ(s.Spike_times.back(), 360000.0);
  EXPECT_EQ(s.bursts.Num_cycles, 1);
  // The first spike lies within the first burst interval and is left out.
  EXPECT_EQ(s.bursts.Burst_numspikes[0], 35999);
  EXPECT_FALSE(e.burstLimit);
}

TEST(ExtractRange, EarlyStopZeroesOnlyCountAndStatistics) {
  const Recording rec = exampleRecording();
  SpikeAnalysis s = extracted(rec);
  extractRange(s, BurstRange::Before, 950.0, 960.0, rec.Max_t_in_data);
  // The count has to be nonzero first, or the zeros checked after the early stop would prove
  // nothing.
  ASSERT_EQ(s.range(BurstRange::Before).count, 2);
  // A first cursor at 0.5 ms lies ahead of every burst and stops the extraction early. The range
  // still counts as extracted: click stays 1, while count and statistics fall to zero.
  const BurstRangeResult r = extractRange(s, BurstRange::Before, 0.5, 960.0, rec.Max_t_in_data);
  EXPECT_TRUE(r.stoppedEarly);
  const BurstRangeState& b = s.range(BurstRange::Before);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.meanPeriod, 0.0);
  EXPECT_EQ(b.click, 1);
  // A range with no counted burst is extracted; triggering on it finds no events.
  extractRange(s, BurstRange::After, 10.0, 980.0, rec.Max_t_in_data);
  // An extracted but empty range is not an error at this step. It yields an empty event list, and
  // the message comes only from runTrigger.
  const TriggerEvents ev = triggerEvents(s, 3);
  EXPECT_TRUE(ev.run);
  EXPECT_TRUE(ev.error.empty());
  EXPECT_TRUE(ev.events.empty());
  PerChannel<int> checked;
  checked.fill(1);
  EXPECT_EQ(runTrigger(s, rec, checked, ev.events, 0.0, 5.0).error, kNoEventsMessage);
}

TEST(TriggerEvents, SourcesAndTheirMessages) {
  const Recording rec = exampleRecording();
  SpikeAnalysis s = extracted(rec);
  // Source 0 is every spike; 1, 2 and 3 are the burst ranges before, between and after the
  // cursors, each needing its own extraction first. Any other number does not run at all.
  EXPECT_EQ(triggerEvents(s, 0).events, s.Spike_times);
  EXPECT_EQ(triggerEvents(s, 1).error, kFirstExtractBefore);
  EXPECT_EQ(triggerEvents(s, 2).error, kFirstExtractBetween);
  EXPECT_EQ(triggerEvents(s, 3).error, kFirstExtractAfter);
  EXPECT_FALSE(triggerEvents(s, 4).run);
  EXPECT_FALSE(triggerEvents(s, -1).run);
  // The cursors are given in reverse order and still enclose the same range. The events are the
  // starts of the counted bursts, so 900 is missing even though it lies between the cursors.
  extractRange(s, BurstRange::Between, 950.0, 50.0, rec.Max_t_in_data);
  EXPECT_EQ(triggerEvents(s, 2).events, (std::vector<double>{100.0, 400.0}));
}

TEST(RunTrigger, AveragesCheckedChannelsOnly) {
  const Recording rec = exampleRecording();
  SpikeAnalysis s = extracted(rec);
  // The braces set every entry to zero, so only channel 1 is checked in the first run.
  PerChannel<int> checked{};
  checked[1] = 1;
  // At 0.1 ms per sample, 2 ms before and 8 ms after the event make 20 + 80 = 100 samples. The
  // unchecked channel still gets a full window of zeros, not an empty vector.
  ASSERT_TRUE(runTrigger(s, rec, checked, s.Spike_times, 2.0, 8.0).ok());
  EXPECT_EQ(s.trigger.Num_pts_in_window, 100);
  EXPECT_EQ(s.trigger.pre, 20);
  EXPECT_EQ(s.trigger.Spike_average[0], std::vector<double>(100, 0.0));
  EXPECT_EQ(s.trigger.Spike_average[1], std::vector<double>(100, 2.0));
  checked[0] = 1;
  // With nothing before the event, the event sample is index 0 of a window of 10.
  ASSERT_TRUE(runTrigger(s, rec, checked, s.Spike_times, 0.0, 1.0).ok());
  // Every spike is one sample of 1.0 at the event.
  EXPECT_EQ(s.trigger.Spike_average[0], (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A refused window changes nothing; no events leaves zeros of the new length.
  const TriggerAverages kept = s.trigger;
  EXPECT_FALSE(runTrigger(s, rec, checked, s.Spike_times, -1.0, 1.0).ok());
  EXPECT_EQ(s.trigger.Spike_average[0], kept.Spike_average[0]);
  // A failed run does not always leave the averages alone. A refused window does, but an empty
  // event list has already resized them to 0.5 / 0.1 = 5 zeros when the error is returned.
  EXPECT_EQ(runTrigger(s, rec, checked, {}, 0.0, 0.5).error, kNoEventsMessage);
  EXPECT_EQ(s.trigger.Spike_average[0], std::vector<double>(5, 0.0));
}

TEST(Clearing, ClearSpikesKeepsCountsClearDataKeepsAverages) {
  const Recording rec = exampleRecording();
  SpikeAnalysis s = extracted(rec);
  extractRange(s, BurstRange::Between, 950.0, 50.0, rec.Max_t_in_data);
  PerChannel<int> checked;
  checked.fill(1);
  ASSERT_TRUE(runTrigger(s, rec, checked, s.Spike_times, 0.0, 1.0).ok());

  // Working on a copy lets both clearing commands start from the same filled state.
  SpikeAnalysis cleared = s;
  cleared.Clear_spikes();
  EXPECT_EQ(cleared.Num_spikes, 6);
  // Clear_spikes zeroes the values but keeps the vector lengths, so Num_spikes still matches the
  // table. Burst_b has four entries for three bursts, and all four are zeroed. Range results are
  // not touched.
  EXPECT_EQ(cleared.Spike_times, std::vector<double>(6, 0.0));
  EXPECT_EQ(cleared.bursts.Num_cycles, 3);
  EXPECT_EQ(cleared.bursts.Burst_b, std::vector<double>(4, 0.0));
  EXPECT_EQ(cleared.range(BurstRange::Between).count, 2);
  EXPECT_EQ(cleared.range(BurstRange::Between).meanPeriod, 400.0);
  EXPECT_EQ(cleared.range(BurstRange::Between).click, 1);

  // clear_data empties the tables and resets every range including click, so the ranges must be
  // extracted again before they can be triggered on.
  s.clear_data();
  EXPECT_EQ(s.Num_spikes, 0);
  EXPECT_TRUE(s.Spike_times.empty());
  EXPECT_EQ(s.bursts.Num_cycles, 0);
  for (const BurstRangeState& r : s.ranges) {
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.meanPeriod, 0.0);
    EXPECT_EQ(r.stdevInter, 0.0);
    EXPECT_EQ(r.click, 0);
  }
  // The averages of the last run survive: 1 ms at 0.1 ms per sample is 10 points, with the spike
  // still at the front.
  EXPECT_EQ(s.trigger.Num_pts_in_window, 10);
  EXPECT_EQ(s.trigger.Spike_average[0].front(), 1.0);
}

}  // namespace
}  // namespace vantrel
