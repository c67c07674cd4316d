// Burst grouping, the burst limit, and the statistics of the three ranges.
#include "analysis/bursts.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr double kDt = 0.1;

// Spike times as detection makes them: sample index * Dt.
std::vector<double> timesOfSamples(const std::vector<std::int64_t>& samples) {
  std::vector<double> t;
  for (std::int64_t s : samples) t.push_back(static_cast<double>(s) * kDt);
  return t;
}

// Spikes at 100, 110, 120, 400, 405, 900 ms; burst interval 50 ms; 1000 ms recording.
BurstTable exampleTable() {
  // 500 samples of 0.1 ms make the 50 ms interval. Gaps of 10 and 5 ms join spikes, while those of
  // 280 and 495 ms split them into {100, 110, 120}, {400, 405} and {900}.
  const std::vector<double> spikes = timesOfSamples({1000, 1100, 1200, 4000, 4050, 9000});
  std::optional<BurstTable> t = findBursts(spikes, 500, kDt, 1000.0);
  EXPECT_TRUE(t.has_value());
  // ASSERT_TRUE cannot be used in a function that returns a value, so an empty result becomes a
  // recorded failure and a default table.
  return t.value_or(BurstTable{});
}

TEST(FindBursts, GroupsTheWorkedExample) {
  const BurstTable t = exampleTable();
  EXPECT_EQ(t.Num_cycles, 3);
  // Both lists hold one entry more than Num_cycles: an end mark 1 ms past the recording, here 1000
  // + 1. The spike counts have no such entry.
  EXPECT_EQ(t.Burst_b, (std::vector<double>{100.0, 400.0, 900.0, 1001.0}));
  EXPECT_EQ(t.Burst_e, (std::vector<double>{120.0, 405.0, 900.0, 1001.0}));
  EXPECT_EQ(t.Burst_numspikes, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(t.limitReached);
}

TEST(FindBursts, IntervalsAreComparedInWholeSamples) {
  // Intervals of exactly the burst interval stay together, whatever the
  // rounding of sample * 0.1; one more sample starts a new burst.
  for (std::int64_t gap : {3, 7, 200, 2000, 12345}) {
    SCOPED_TRACE(gap);
    for (std::int64_t first : {gap, gap + 1, 3 * gap + 17, std::int64_t{987654}}) {
      const std::vector<double> equal = timesOfSamples({first, first + gap, first + 2 * gap});
      EXPECT_EQ(findBursts(equal, gap, kDt, 1e9)->Num_cycles, 1) << first;
      // With gap 3 and first 3 the samples are 3, 7 and 11: each step is 4, one over, so there are
      // three bursts.
      const std::vector<double> wider = timesOfSamples({first, first + gap + 1, first + 2 * gap + 2});
      EXPECT_EQ(findBursts(wider, gap, kDt, 1e9)->Num_cycles, 3) << first;
    }
    // The first burst starts at the first spike at or after one interval.
    const std::vector<double> early = timesOfSamples({gap - 1, gap, 5 * gap});
    const std::optional<BurstTable> t = findBursts(early, gap, kDt, 1e9);
    ASSERT_TRUE(t.has_value());
    // For gap 200 the spikes are samples 199, 200 and 1000; 199 comes before one whole interval
    // has passed and is dropped, so the first burst starts at 200.
    EXPECT_EQ(t->Burst_b.front(), early[1]);
  }
}

TEST(FindBursts, NothingWhenEverySpikeIsWithinTheFirstInterval) {
  // Sample 499 is one short of the 500-sample interval, so all three are skipped and the result is
  // empty rather than a table with no bursts.
  EXPECT_FALSE(findBursts(timesOfSamples({10, 20, 499}), 500, kDt, 100.0).has_value());
  EXPECT_FALSE(findBursts({}, 500, kDt, 100.0).has_value());
}

TEST(FindBursts, StopsAtTheLimitWithCompleteBurstsAndTheEndMark) {
  std::vector<std::int64_t> samples;
  // Steps of 100 samples exceed the 50-sample interval, and the last spike, sample 170900 or 17090
  // ms, still lies inside the 20000 ms recording. 1700 has to stay above kMaxBursts for the limit
  // to be met.
  for (int i = 0; i < 1700; ++i) samples.push_back(1000 + 100 * i);  // every spike its own burst
  const std::vector<double> spikes = timesOfSamples(samples);
  const std::optional<BurstTable> t = findBursts(spikes, 50, kDt, 20000.0);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->limitReached);
  EXPECT_EQ(t->Num_cycles, kMaxBursts);
  ASSERT_EQ(t->Burst_b.size(), static_cast<std::size_t>(kMaxBursts) + 1);
  ASSERT_EQ(t->Burst_e.size(), static_cast<std::size_t>(kMaxBursts) + 1);
  EXPECT_EQ(t->Burst_numspikes.size(), static_cast<std::size_t>(kMaxBursts));
  EXPECT_EQ(t->Burst_b[kMaxBursts - 1], spikes[kMaxBursts - 1]);
  EXPECT_EQ(t->Burst_e[kMaxBursts - 1], spikes[kMaxBursts - 1]);
  EXPECT_EQ(t->Burst_b[kMaxBursts], 20001.0);
  EXPECT_EQ(t->Burst_e[kMaxBursts], 20001.0);
  // One burst fewer than the limit is no warning.
  samples.resize(kMaxBursts);
  EXPECT_FALSE(findBursts(timesOfSamples(samples), 50, kDt, 20000.0)->limitReached);
}

TEST(BurstRange, WorkedExampleBetweenTheCursors) {
  const BurstRangeResult r =
      extractBurstRange(exampleTable(), BurstRange::Between, 950.0, 50.0, 1000.0, 0.5, 2.0);
  ASSERT_FALSE(r.stoppedEarly);
  const BurstRangeStats& s = r.stats;
  // The burst at 900 lies between the cursors but, as the last one, only ends the second period.
  // Periods are 300 and 500, burst lengths 20 and 5, gaps between bursts 280 and 495. The
  // deviations divide by the count: 300 and 500 give 100, not 141.4.
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.starts, (std::vector<double>{100.0, 400.0}));
  EXPECT_DOUBLE_EQ(s.meanPeriod, 400.0);
  EXPECT_DOUBLE_EQ(s.stdevPeriod, 100.0);
  EXPECT_DOUBLE_EQ(s.meanBurst, 12.5);
  EXPECT_DOUBLE_EQ(s.stdevBurst, 7.5);
  EXPECT_DOUBLE_EQ(s.meanInter, 387.5);
  EXPECT_DOUBLE_EQ(s.stdevInter, 107.5);
  EXPECT_DOUBLE_EQ(s.meanSpikes, 2.5);
  EXPECT_DOUBLE_EQ(s.stdevSpikes, 0.5);
  // Each counted burst adds two marks: its start at the first height, 0.5, and the next burst's
  // start at the second, 2.0. So 400 appears twice.
  EXPECT_EQ(r.markX, (std::vector<std::int32_t>{100, 400, 400, 900}));
  EXPECT_EQ(r.markY, (std::vector<double>{0.5, 2.0, 0.5, 2.0}));
  EXPECT_EQ(burstStatisticsLine("12:00:01", s),
            "12:00:01  400.00  100.00       12.50      7.50     387.50     107.50     2.50      0.50    2");
}

TEST(BurstRange, SelectsByTruncatedCursorTimes) {
  // Bursts start at 100, 1234.5, 2000, 3000 and 4000 ms; recording 5000 ms.
  const std::vector<double> spikes = {100.0, 1234.5, 2000.0, 3000.0, 4000.0};
  const std::optional<BurstTable> table = findBursts(spikes, 10, kDt, 5000.0);
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->Num_cycles, 5);
  struct Case {
    const char* name;
    BurstRange range;
    double a, b;
    std::vector<double> starts;
  };
  // Cursors are cut to whole ms and compared strictly: 1234.9 becomes 1234, which 1234.5 is after,
  // and 2000.7 becomes 2000, which leaves a start at 2000 out on both sides. In these cases a
  // bounds Before and b bounds After.
  const std::vector<Case> cases = {
      {"after a cursor at 1234.9 counts 1234.5", BurstRange::After, 500.0, 1234.9, {1234.5, 2000.0, 3000.0}},
      {"before a cursor at 1234.9 leaves 1234.5 out", BurstRange::Before, 1234.9, 4500.0, {100.0}},
      {"a start on the truncated cursor is in neither range",
       BurstRange::Before,
       2000.7,
       4500.0,
       {100.0, 1234.5}},
      {"", BurstRange::After, 100.0, 2000.7, {3000.0}},
      {"", BurstRange::Between, 100.0, 2000.0, {1234.5}},
      {"cursors in either order", BurstRange::Between, 2500.0, 50.0, {100.0, 1234.5, 2000.0}},
      {"the last burst is never counted", BurstRange::Between, 50.0, 4999.0, {100.0, 1234.5, 2000.0, 3000.0}},
      {"", BurstRange::After, 10.0, 3500.0, {}},
      {"", BurstRange::Before, 4500.0, 4900.0, {100.0, 1234.5, 2000.0, 3000.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " range " << static_cast<int>(c.range) << " " << c.a << " "
                                    << c.b);
    const BurstRangeResult r = extractBurstRange(*table, c.range, c.a, c.b, 5000.0, 0.0, 1.0);
    EXPECT_FALSE(r.stoppedEarly);
    EXPECT_EQ(r.stats.starts, c.starts);
    EXPECT_EQ(r.stats.count, static_cast<int>(c.starts.size()));
    EXPECT_EQ(r.markX.size(), 2 * c.starts.size());
  }
}

TEST(BurstRange, StopsEarlyWhenTheCursorsLeaveNoRoom) {
  const BurstTable t = exampleTable();
  struct Case {
    BurstRange range;
    double a, b;
    bool stops;
  };
  // Stopping depends on the truncated times, not on finding bursts: 30.2 and 30.9 both become 30,
  // whereas 30.0 and 31.0 do not stop although no burst starts there. For After the cursor must be
  // below the 1000 ms recording, so 999.9, cut to 999, passes.
  const std::vector<Case> cases = {
      {BurstRange::Before, 0.9, 500.0, true},   {BurstRange::Before, 1.0, 500.0, false},
      {BurstRange::Between, 30.2, 30.9, true},  {BurstRange::Between, -5.0, 0.5, true},
      {BurstRange::Between, 30.0, 31.0, false}, {BurstRange::After, 10.0, 1000.0, true},
      {BurstRange::After, 10.0, 999.9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.range) << " " << c.a << " " << c.b);
    const BurstRangeResult r = extractBurstRange(t, c.range, c.a, c.b, 1000.0, 0.0, 1.0);
    EXPECT_EQ(r.stoppedEarly, c.stops);
    if (c.stops) {
      EXPECT_EQ(r.stats.count, 0);
    }
  }
}

TEST(BurstRange, EmptyRangesGiveZeros) {
  // One burst only: no range counts it. A table never detected counts nothing.
  const std::optional<BurstTable> one = findBursts(std::vector<double>{100.0, 101.0}, 50, kDt, 1000.0);
  ASSERT_TRUE(one.has_value());
  // The two spikes are 10 samples apart, within the interval of 50, so the single burst is also
  // the last and stays uncounted. Means over no bursts must come out as 0, not NaN.
  for (const BurstTable& t : {*one, BurstTable{}}) {
    for (BurstRange range : {BurstRange::Before, BurstRange::Between, BurstRange::After}) {
      const BurstRangeResult r = extractBurstRange(t, range, 10.0, 500.0, 1000.0, 0.0, 1.0);
      EXPECT_EQ(r.stats.count, 0);
      EXPECT_TRUE(r.markX.empty());
      EXPECT_EQ(burstStatisticsLine("00:00:00", r.stats),
                "00:00:00   0.00   0.00        0.00      0.00      0.00      0.00     0.00      0.00    0");
    }
  }
}

}  // namespace
}  // namespace vantrel
