// Peak detection on synthetic traces: the crossings (alternation, dead time,
// a level-equal sample, the cap), the segment extremes and means against a
// literal reading of the rule, the detection's bounds and the result table
// and its file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "analysis/peaks.h"
#include "support/counts_recording.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// Used both to build the sine traces and to shape the noisy count channels further down, so the
// two kinds of input share one value of pi.
constexpr double kPi = 3.14159265358979323846;

// Takes the channels by value and moves each into the recording, so callers can pass temporaries.
// The length comes from channel 0 alone: the list must not be empty and all channels need that
// length. Max_t_in_data lies one sample past the last one, for example 1000 samples at 0.5 ms give
// 500 ms while the last sample is at 499.5 ms.
Recording recordingOf(std::vector<std::vector<double>> channels, double dt) {
  Recording rec;
  rec.NumChannels = static_cast<std::int16_t>(channels.size());
  rec.Ch_size = static_cast<std::int32_t>(channels[0].size());
  rec.Dt = dt;
  rec.Max_t_in_data = rec.Ch_size * dt;
  for (std::size_t c = 0; c < channels.size(); ++c) rec.Ch_in_mV[c] = std::move(channels[c]);
  return rec;
}

// sin(2 pi i / period) for n samples.
std::vector<double> sine(int n, double period, double amplitude = 1.0, double phase = 0.0) {
  // The angle is 2 pi i / period plus the phase in radians, so period counts samples, not
  // milliseconds. A non-zero phase moves the crossings of zero off the first sample.
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * kPi * i / period + phase);
  return x;
}

// A file that can't be opened gives an empty list, not an error, so comparing with a non-empty
// table also checks that the file exists. A newline at the end of the file adds no empty last
// line.
std::vector<std::string> readLines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One row of the table of crossings. idx holds the sample just before each crossing, i of the pair
// (i, i + 1), and type holds 1 for upward and -1 for downward; the two lists run in parallel.
struct CrossingCase {
  const char* name;
  std::vector<double> x;
  double level;
  double deadTimeMs;  // at Dt = 1 ms
  std::vector<int> idx;
  std::vector<int> type;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CrossingCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const CrossingCase& c, std::ostream* out) { *out << c.name; }

class Crossings : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(Crossings, AlternateAndKeepTheirDeadTime) {
  const CrossingCase& c = GetParam();
  std::vector<int> idx, type;
  // The stretch is the whole trace and the cap of 200 is far above what these short traces can
  // reach, so only the level, the alternation and the dead time decide the result.
  const int count = findThresholdCrossings(c.x, c.level, 0, static_cast<int>(c.x.size()), 200, c.deadTimeMs,
                                           1.0, idx, type);
  EXPECT_EQ(count, static_cast<int>(idx.size()));
  EXPECT_EQ(idx, c.idx);
  EXPECT_EQ(type, c.type);
}

// In ExactlyTheDeadTimeApart the upward crossing at 1 is kept, the downward one at 3 is dropped
// since 3 - 1 <= 2, the one at 6 is upward again and so breaks the alternation, and the downward
// one at 7 is kept. With 1.9 the crossing at 3 passes, which in turn lets the one at 6 in.
INSTANTIATE_TEST_SUITE_P(
    Table, Crossings,
    ::testing::Values(
        CrossingCase{"UpThenDown", {0, 0, 1, 1, 0, 0, 1, 1}, 0.5, 0.0, {1, 3, 5}, {1, -1, 1}},
        CrossingCase{"FirstMayBeDownward", {1, 1, 0, 0, 1}, 0.5, 0.0, {1, 3}, {-1, 1}},
        // Two crossings exactly the dead time apart keep only the first.
        CrossingCase{"ExactlyTheDeadTimeApart", {0, 0, 1, 1, 0, 0, 0, 1, 0}, 0.5, 2.0, {1, 7}, {1, -1}},
        CrossingCase{"JustOutsideTheDeadTime", {0, 0, 1, 1, 0, 0, 0, 1, 0}, 0.5, 1.9, {1, 3, 6}, {1, -1, 1}},
        // Noise re-crossing within the dead time adds nothing.
        CrossingCase{"NoiseWithinTheDeadTime", {0, 1, 0, 1, 0, 1, 1, 1, 1, 0}, 0.5, 4.0, {0, 8}, {1, -1}},
        // A sample equal to the level followed by a higher one is an upward crossing there.
        CrossingCase{"LevelEqualSample", {0, 0.5, 1, 1}, 0.5, 0.0, {1}, {1}},
        CrossingCase{"LevelEqualThenDown", {1, 0.5, 0, 0}, 0.5, 0.0, {1}, {-1}},
        // The same direction twice is not accepted: only alternating ones.
        CrossingCase{"SameDirectionIsSkipped", {0, 1, 0.5, 1, 0, 0}, 0.5, 0.0, {0, 3}, {1, -1}},
        // Not-a-number samples never cross.
        CrossingCase{"NaNNeverCrosses", {0, NAN, 1, 1, NAN, 0, 1}, 0.5, 0.0, {5}, {1}},
        CrossingCase{"NoCrossing", std::vector<double>(40, 0.2), 0.5, 0.0, {}, {}}),
    [](const ::testing::TestParamInfo<CrossingCase>& info) { return std::string(info.param.name); });

TEST(FindThresholdCrossings, MatchesTheSampleBySampleRuleOnLongNoisyTraces) {
  // The seed is fixed so that a failure repeats with the same trace. The generator runs on through
  // all sizes and dead times, so changing either list changes the traces that follow.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int n : {3, 17, 64, 1000, 50001}) {
    for (double dead : {0.0, 3.0, 12.5}) {
      SCOPED_TRACE(std::to_string(n) + " samples, dead time " + std::to_string(dead));
      std::vector<double> x(static_cast<std::size_t>(n));
      for (double& v : x) v = std::round(noise(rng) * 2.0) / 2.0;  // many samples equal to the level
      // The rule, one sample at a time.
      std::vector<int> idx, type;
      // -1 means that no crossing has been accepted yet; the dead time then holds nothing back,
      // not even a crossing at sample 0.
      int last = -1;
      for (int i = 0; i < n - 1; ++i) {
        // The dead time is turned into samples at 0.5 ms each, so 12.5 ms is 25 samples, and a
        // distance of exactly 25 is still blocked. It counts from the last accepted crossing: a
        // rejected one doesn't restart it.
        if (last != -1 && (i - last) <= dead / 0.5) continue;
        if (static_cast<int>(idx.size()) >= 200) continue;
        const double a = x[static_cast<std::size_t>(i)], b = x[static_cast<std::size_t>(i) + 1];
        // Both directions allow the first sample to equal the level but need the second strictly
        // beyond it. A pair that ends on the level is therefore no crossing, and the next pair
        // decides the direction.
        if (a <= 0.5 && 0.5 < b && (idx.empty() || type.back() == -1)) {
          idx.push_back(i), type.push_back(1), last = i;
        } else if (a >= 0.5 && 0.5 > b && (idx.empty() || type.back() == 1)) {
          idx.push_back(i), type.push_back(-1), last = i;
        }
      }
      std::vector<int> gotIdx, gotType;
      // The arguments are start 0, end n, cap 200, the dead time and then the sample interval of
      // 0.5 ms, the same numbers as in the loop above; they have to be changed together.
      findThresholdCrossings(x, 0.5, 0, n, 200, dead, 0.5, gotIdx, gotType);
      EXPECT_EQ(gotIdx, idx);
      EXPECT_EQ(gotType, type);
    }
  }
}

TEST(FindThresholdCrossings, StopsAtTheCapAndStaysInsideTheStretch) {
  // 20000 samples hold 500 periods of 40, and each crosses 0.5 once upward and once downward.
  const std::vector<double> x = sine(20000, 40.0);  // 1000 crossings of 0.5
  std::vector<int> idx, type;
  EXPECT_EQ(findThresholdCrossings(x, 0.5, 0, 20000, 200, 0.0, 1.0, idx, type), 200);
  // Start and end are held within the trace; crossings at i < end - 1 only.
  EXPECT_EQ(findThresholdCrossings(x, 0.5, -50, 1 << 30, 5000, 0.0, 1.0, idx, type), 1000);
  // idx still holds the 1000 entries of the call before. The check below passes only if each call
  // replaces the contents of its output lists instead of adding to them.
  findThresholdCrossings(x, 0.5, 100, 200, 200, 0.0, 1.0, idx, type);
  for (int i : idx) EXPECT_TRUE(i >= 100 && i < 199) << i;
}

// The segment rule read literally: one pass from start to end inclusive.
struct Segments {
  // Six parallel lists with one entry per crossing: entry k describes the segment that ends at
  // crossing k.
  std::vector<double> minTime, minVal, maxTime, maxVal, meanTime, meanVal;
};
// The reference for calcAllMinMax. Segment k closes at sample idx[k] + d, and the next one begins
// on the sample after it. idx must not be empty, since its first entry is read before the loop,
// and it must ascend.
Segments literalSegments(const std::vector<double>& x, int start, int end, const std::vector<int>& idx, int d,
                         double dt) {
  const std::size_t n = idx.size();
  Segments s{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
             std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  std::size_t k = 0;
  // The extremes start from fixed values, not from the first sample. A sample above 25000 can
  // never become the minimum and one below -25000 never the maximum.
  double lo = 25000.0, hi = -25000.0, sum = 0.0;
  int loIdx = start, hiIdx = start;
  // The first segment has no crossing before it, so start stands in for one. The whole delay is
  // added after halving: start 0, crossing 3, no delay and dt 1 give 1.5.
  s.meanTime[0] = (0.5 * (start + idx[0]) + d) * dt;
  for (int i = start; i <= end && k < n; ++i) {
    const double v = x[static_cast<std::size_t>(i)];
    if (i < idx[k] + d) {
      // With >= and <= the later of equal samples wins, which fixes the reported time on flat
      // stretches. A strict comparison would report the first one instead.
      if (v >= hi) hiIdx = i, hi = v;
      if (v <= lo) loIdx = i, lo = v;
      sum += v;
    } else {
      // The sample on the boundary joins the sum but is never compared with the extremes.
      sum += v;
      s.minVal[k] = x[static_cast<std::size_t>(loIdx)];
      s.maxVal[k] = x[static_cast<std::size_t>(hiIdx)];
      s.minTime[k] = loIdx * dt;
      s.maxTime[k] = hiIdx * dt;
      // The first segment includes both start and its boundary, hence the + 1. Later ones begin
      // after the previous boundary, and the delay cancels out: crossings 3 and 6 from start 0
      // give lengths 4 and 3. A length of zero or less yields a mean of 0 instead of a division by
      // zero.
      const int length = k == 0 ? idx[0] + d - start + 1 : idx[k] - idx[k - 1];
      s.meanVal[k] = length > 0 ? sum / length : 0.0;
      ++k;
      // Both indices fall back to the boundary just closed. If no sample of the next segment
      // passes the starting values, or it has none before its own boundary, that earlier sample is
      // reported as the extreme.
      lo = 25000.0, hi = -25000.0, loIdx = hiIdx = i, sum = 0.0;
      // The mean time of the next segment is set as soon as the current one closes; the check on k
      // keeps the last closing from reading past idx.
      if (k < n) s.meanTime[k] = (0.5 * (idx[k] + idx[k - 1]) + d) * dt;
    }
  }
  return s;
}

TEST(CalcAllMinMax, FollowsTheSegmentRuleIncludingTiesAndTheStartingValues) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> level(-6, 6);
  const int n = 5000;
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = level(rng);  // many ties
  // Samples beyond the starting values are never extremes.
  for (int i = 300; i < n; i += 211) x[static_cast<std::size_t>(i)] = (i % 2 == 0 ? 30000.0 : -30000.0);
  for (int i = 1200; i < 1300; ++i) x[static_cast<std::size_t>(i)] = 26000.0;  // no sample is a minimum
  for (int d : {0, 3}) {
    const int start = 5, end = 4900;
    // Chosen for the edges. With delay 0 the first boundary is start itself, and crossings 5 and 6
    // leave a segment holding only its boundary, so its extremes come from sample 5 and its mean
    // from sample 6. Crossings 1199 and 1280 enclose the run of 26000. The last entry plus the
    // delay lands exactly on end, so the final segment closes too.
    const std::vector<int> idx = {5, 6, 40, 41, 1199, 1280, 2000, 2007, 3333, end - d};
    const Segments want = literalSegments(x, start, end, idx, d, 0.25);
    Segments got;
    calcAllMinMax(x, start, end, idx, d, 0.25, got.minTime, got.minVal, got.maxTime, got.maxVal, got.meanTime,
                  got.meanVal);
    for (std::size_t k = 0; k < idx.size(); ++k) {
      SCOPED_TRACE("delay " + std::to_string(d) + ", segment " + std::to_string(k));
      // Times and extremes are single samples or products of an index, so they must match exactly.
      // Only the mean has a tolerance, since the rounding of a sum depends on the order of its
      // additions.
      EXPECT_EQ(got.minTime[k], want.minTime[k]);
      EXPECT_EQ(got.minVal[k], want.minVal[k]);
      EXPECT_EQ(got.maxTime[k], want.maxTime[k]);
      EXPECT_EQ(got.maxVal[k], want.maxVal[k]);
      EXPECT_EQ(got.meanTime[k], want.meanTime[k]);
      EXPECT_NEAR(got.meanVal[k], want.meanVal[k], 1e-9);
    }
  }
}

TEST(CalcAllMinMax, TheBoundarySampleCountsInTheMeanButNotInTheExtremes) {
  const std::vector<double> x = {5, 1, 9, 3, 9, 2, 100};
  Segments s;
  // The segments close at samples 3 and 6. The 100 at sample 6 lifts the second mean to 37 but
  // leaves its maximum at 9, taken at sample 4.
  calcAllMinMax(x, 0, 6, std::vector<int>{3, 6}, 0, 1.0, s.minTime, s.minVal, s.maxTime, s.maxVal, s.meanTime,
                s.meanVal);
  EXPECT_EQ(s.maxVal, (std::vector<double>{9, 9}));
  EXPECT_EQ(s.maxTime, (std::vector<double>{2, 4}));
  EXPECT_EQ(s.minVal, (std::vector<double>{1, 2}));
  EXPECT_EQ(s.meanVal, (std::vector<double>{(5 + 1 + 9 + 3) / 4.0, (9 + 2 + 100) / 3.0}));
  EXPECT_EQ(s.meanTime, (std::vector<double>{1.5, 4.5}));
}

TEST(DetectPeaks, ASineReportsTroughsBeforeUpwardCrossingsAndPeaksBeforeDownward) {
  // Period 100 samples at 0.5 ms, level 0: crossings every 50 samples.
  const Recording rec = recordingOf({sine(1000, 100.0, 2.0, 0.3)}, 0.5);
  PeakState state;
  PeakRequest r;
  r.startMs = 0.0;
  // 499.5 ms is sample 999 at 0.5 ms, the last of the 1000 samples.
  r.endMs = 499.5;
  const Result<PeakStretch> run = detectPeaks(state, rec, r);
  ASSERT_TRUE(run.ok()) << run.error;
  EXPECT_EQ(run.value.start, 0);
  EXPECT_EQ(run.value.end, 999);
  ASSERT_EQ(state.NumThresholds, 21);  // 20 crossings and the closing entry
  // The closing entry is included here: it takes the direction opposite to the last real crossing,
  // so the alternation holds to the end of the list.
  for (int k = 1; k < state.NumThresholds; ++k) EXPECT_EQ(state.Threshtype[k], -state.Threshtype[k - 1]);
  const std::vector<std::string> lines = peakTableLines(state, rec, r, run.value, 1, "sine");
  ASSERT_EQ(lines.size(), 25u);
  // The first and last segments are skipped because the stretch cuts them short, so they need not
  // contain a full trough or peak.
  for (int k = 1; k < state.NumThresholds - 1; ++k) {
    const bool minimum = state.Threshtype[k] == 1;
    // Three lines come before the segments: the name, the column titles and the base row. Segment
    // k is therefore line k + 3, and 21 segments plus the end row make 25 lines.
    const std::string& row = lines[static_cast<std::size_t>(k) + 3];
    EXPECT_NE(row.find(minimum ? "\tmin\t" : "\tmax\t"), std::string::npos) << row;
    // Whole half cycles: the trough is -2 and the peak +2.
    EXPECT_NEAR(minimum ? state.MinVal[k] : state.MaxVal[k], minimum ? -2.0 : 2.0, 5e-3);
  }
  // p = -1 swaps the two.
  const std::vector<std::string> swapped = peakTableLines(state, rec, r, run.value, -1, "sine");
  EXPECT_NE(swapped[5].find(state.Threshtype[2] == 1 ? "\tmax\t" : "\tmin\t"), std::string::npos);
}

TEST(DetectPeaks, DelayIsCutToWholeMillisecondsThenSamples) {
  const Recording rec = recordingOf({sine(1000, 100.0)}, 0.5);
  PeakState state;
  PeakRequest r;
  r.endMs = 400.0;
  r.delayMs = 2.7;
  ASSERT_TRUE(detectPeaks(state, rec, r).ok());
  EXPECT_EQ(state.PeakDelayIdx, 4);  // 2 ms, not 5 samples
  // The closing entry is stored without the delay, so that adding the delay gives the end of the
  // stretch: 400 ms is sample 800, and 796 + 4 = 800.
  EXPECT_EQ(state.Threshidx.back(), 800 - 4);
}

TEST(DetectPeaks, TheCapLeavesTheClosingSegmentFromThe200thCrossingToTheEnd) {
  const Recording rec = recordingOf({sine(30000, 100.0, 1.0, 0.1)}, 0.1);
  PeakState state;
  PeakRequest r;
  r.endMs = 2999.9;
  ASSERT_TRUE(detectPeaks(state, rec, r).ok());
  // 30000 samples hold about 600 crossings of zero, but only 200 are kept; the closing entry comes
  // on top of that cap.
  ASSERT_EQ(state.NumThresholds, 201);
  EXPECT_EQ(state.Threshidx[200], 29999);
  EXPECT_EQ(state.Threshtype[200], -state.Threshtype[199]);
  // The closing segment spans many cycles: its extremes are the sine's.
  EXPECT_NEAR(state.MaxVal[200], 1.0, 1e-3);
  EXPECT_NEAR(state.MinVal[200], -1.0, 1e-3);
}

TEST(DetectPeaks, WithoutACrossingTheOneSegmentTakesTheTypeOfTheNextCrossing) {
  PeakState state;
  PeakRequest r;
  r.level = 5.0;
  r.endMs = 99.0;
  const Recording below = recordingOf({sine(100, 50.0)}, 1.0);
  ASSERT_TRUE(detectPeaks(state, below, r).ok());
  // Even without a crossing there is one entry, the closing one, so the lists are not empty after
  // a detection that succeeds.
  ASSERT_EQ(state.NumThresholds, 1);
  EXPECT_EQ(state.Threshtype[0], 1);  // below the level: an upward crossing would come next
  EXPECT_EQ(state.Threshidx[0], 99);
  EXPECT_NEAR(state.MinVal[0], -1.0, 1e-2);
  r.level = -5.0;
  ASSERT_TRUE(detectPeaks(state, below, r).ok());
  EXPECT_EQ(state.Threshtype[0], -1);
}

TEST(DetectPeaks, BoundsOfTheStretchAndOfItsSegments) {
  const Recording rec = recordingOf({sine(1000, 100.0), sine(1000, 100.0, 3.0)}, 1.0);
  PeakState state;
  PeakRequest r;
  // A stretch ending past the last sample closes on the last sample.
  r.endMs = 5000.0;
  Result<PeakStretch> run = detectPeaks(state, rec, r);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.value.end, 999);
  // Kept to show that the shorter, delayed detection below really shrinks the lists of the same
  // state.
  const int full = state.NumThresholds;

  // A delay that pushes the last crossings' boundaries past the end leaves
  // them out: no segment keeps values of the earlier detection.
  r.endMs = 520.0;  // crossings every 50 samples: the one at 500 has its boundary at 540
  r.delayMs = 40.0;
  run = detectPeaks(state, rec, r);
  ASSERT_TRUE(run.ok());
  EXPECT_LT(state.NumThresholds, full);
  // With the end at sample 520 and a delay of 40 the closing entry is 480. The crossing near 450
  // stays, since its boundary near 490 comes before the end.
  EXPECT_EQ(state.Threshidx.back() + state.PeakDelayIdx, 520);
  for (int k = 0; k + 1 < state.NumThresholds; ++k) EXPECT_LT(state.Threshidx[k] + 40, 520);
  EXPECT_EQ(state.MeanVal.size(), static_cast<std::size_t>(state.NumThresholds));

  // Two channels: the threshold channel's extremes too.
  r.thresholdChannel = 1;
  // The request still carries the end of 520 ms and the delay of 40 ms from above; only the
  // threshold channel and the level change.
  r.level = 1.5;
  ASSERT_TRUE(detectPeaks(state, rec, r).ok());
  EXPECT_EQ(state.MinThVal.size(), static_cast<std::size_t>(state.NumThresholds));

  // Refusals leave the tables as they were.
  const PeakState before = state;
  r.startMs = 600.0;
  r.endMs = 500.0;
  EXPECT_FALSE(detectPeaks(state, rec, r).ok());
  // The start is put back so that this refusal has one cause, the channel: with two channels the
  // valid indices are 0 and 1.
  r.startMs = 0.0;
  r.activeChannel = 2;
  EXPECT_FALSE(detectPeaks(state, rec, r).ok());
  EXPECT_EQ(state.Threshidx, before.Threshidx);
  EXPECT_EQ(state.MeanVal, before.MeanVal);
}

// Two channels of counts, long enough for several blocks of the readers: a
// noisy slow sine (crossings near block edges) and a square wave whose flat
// tops make ties across block edges (the later sample wins).
test::CountsAndValues peakChannels() {
  // The odd remainder makes the last block a partial one, so the end of the data falls inside a
  // block.
  const std::size_t n = 3 * ChannelSamples::kBlockSize + 777;
  std::vector<std::vector<std::int16_t>> channels(2, std::vector<std::int16_t>(n));
  std::mt19937_64 rng(41);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (std::size_t j = 0; j < n; ++j) {
    // The sum stays within 1540 counts either way, well inside 16 bits, so the cast can't
    // overflow.
    channels[0][j] = static_cast<std::int16_t>(std::lround(1500.0 * std::sin(2 * kPi * j / 6'151.0)) + noise(rng));
    channels[1][j] = static_cast<std::int16_t>((j / 4'099) % 2 == 0 ? 800 : -800);
  }
  PerChannel<CountConversion> conversions{};
  conversions[0] = {0.0125, -2.5};
  conversions[1] = {-0.25, 0.0};
  return test::countsAndValues(channels, 0.05, conversions);
}

// Compares exactly, without a tolerance, because both detections are meant to agree to the last
// bit. The lists are compared by length too, so a differing number of segments also fails.
void expectSameDetection(const PeakState& a, const PeakState& b) {
  EXPECT_EQ(a.Threshidx, b.Threshidx);
  EXPECT_EQ(a.Threshtype, b.Threshtype);
  for (const auto member : {&PeakState::MinTime, &PeakState::MinVal, &PeakState::MaxTime, &PeakState::MaxVal,
                            &PeakState::MeanTime, &PeakState::MeanVal, &PeakState::MinThTime, &PeakState::MinThVal,
                            &PeakState::MaxThTime, &PeakState::MaxThVal, &PeakState::MeanThTime,
                            &PeakState::MeanThVal})
    EXPECT_EQ(a.*member, b.*member);
}

TEST(DetectPeaks, CountsStreamedAcrossBlocksGiveTheDetectionOfTheirValues) {
  const test::CountsAndValues r = peakChannels();
  struct Case {
    int active, threshold;
    double level, startMs, endMs, delayMs, deadTimeMs;
  };
  const double endMs = static_cast<double>(r.values.Ch_size) * 0.05;
  // The cases cover one channel in both roles and two different ones, stretches that begin or end
  // inside the data, dead times from 0 to 100 ms, and delays that are zero, positive and negative.
  // A negative delay puts the boundaries before their crossings.
  const std::vector<Case> cases = {
      {0, 0, -2.5, 0, endMs, 0, 0},          {0, 0, 3.0, 100, endMs - 100, 2, 10},
      {1, 0, -2.5, 0, endMs, -3, 5},         {0, 1, 0.0, 0, endMs, 1, 0},  // a level the square wave never takes
      {1, 1, 200.0, 10, 9'000, 0, 0},        {0, 1, -200.0, 0, endMs, 4, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.active << " " << c.threshold << " " << c.level << " " << c.delayMs);
    PeakRequest request;
    request.activeChannel = c.active;
    request.thresholdChannel = c.threshold;
    request.level = c.level;
    request.startMs = c.startMs;
    request.endMs = c.endMs;
    request.delayMs = c.delayMs;
    request.deadTimeMs = c.deadTimeMs;
    PeakState fromCounts, fromValues;
    const Result<PeakStretch> a = detectPeaks(fromCounts, r.counts, request);
    const Result<PeakStretch> b = detectPeaks(fromValues, r.values, request);
    ASSERT_TRUE(a.ok() && b.ok());
    // Guards against agreement without content: at least one real crossing has to be found besides
    // the closing entry.
    EXPECT_GT(fromValues.NumThresholds, 1);
    expectSameDetection(fromCounts, fromValues);
    // The table reads samples of the recording itself for its base and end rows, so this compares
    // more than the two states.
    EXPECT_EQ(peakTableLines(fromCounts, r.counts, request, a.value, 1, "f"),
              peakTableLines(fromValues, r.values, request, b.value, 1, "f"));
  }
  // Checked after all cases, so it covers the detections and the tables alike.
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(0));  // nothing was converted whole
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(1));
}

// A hand-made detection: three crossings at 0.1 ms.
struct TableFixture {
  Recording rec = recordingOf({std::vector<double>(2000, 0.5), std::vector<double>(2000, -1.25)}, 0.1);
  PeakState state;
  // At 0.1 ms these are the 10.00 and 150.00 ms of the base and end rows. The closing entry below
  // is also 1500, which fits a detection without delay.
  PeakStretch stretch{100, 1500};
  TableFixture() {
    state.NumThresholds = 4;
    state.Threshidx = {300, 700, 1100, 1500};
    state.Threshtype = {1, -1, 1, -1};
    state.MinTime = {123.45, 50, 90, 130};
    state.MinVal = {-1.5, -2, -3, -4};
    state.MaxTime = {10, 60, 100, 140};
    state.MaxVal = {1, 2, 3, 4};
    state.MeanVal = {0.25, 0.5, 0.75, 1.0};
    // The three lists are equal on purpose of layout only: the threshold columns show the same
    // number three times, while 7 to 10 still tell the rows apart.
    state.MinThVal = state.MaxThVal = state.MeanThVal = {7, 8, 9, 10};
    // The end row carries the time of sample 1500 but the value of the sample before it. This one
    // differs from the constant 0.5 around it so that the tests can see which sample was read.
    rec.Ch_in_mV[0][1499] = 0.125;
  }
};

TEST(PeakTable, OneChannelLayout) {
  TableFixture f;
  PeakRequest r;
  const std::vector<std::string> lines = peakTableLines(f.state, f.rec, r, f.stretch, 1, "rec0001");
  const std::vector<std::string> want = {
      "rec0001",
      "TIME\t\tPeak\tAvg\tType\tThreshT",
      "    10.00\t0.5000\t\tbase",
      "   123.45\t-1.5000\t0.2500\tmin\t0.00",
      "    60.00\t2.0000\t0.5000\tmax\t30.00",
      "    90.00\t-3.0000\t0.7500\tmin\t70.00",
      "   140.00\t4.0000\t1.0000\tmax\t110.00",
      "   150.00\t0.1250\t\tend",
  };
  // ThreshT is the crossing that opens the segment, not the one that closes it: the first row
  // shows 0.00 and the second 30.00, from Threshidx[0] = 300. The type does come from the closing
  // crossing, so 1 gives min when p is +1.
  EXPECT_EQ(lines, want);
}

TEST(PeakTable, TwoChannelLayout) {
  TableFixture f;
  PeakRequest r;
  r.thresholdChannel = 1;
  const std::vector<std::string> lines = peakTableLines(f.state, f.rec, r, f.stretch, -1, "rec0001");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "TIME\t\tPeak\tAvg\tType\tMinTh\tMaxTh\tAvgTh\tThreshT");
  EXPECT_EQ(lines[2], "    10.00\t\t0.5000\t\tbase");
  // With p = -1 the upward crossing of entry 0 now selects the maximum, so time and value come
  // from MaxTime[0] and MaxVal[0]. Peak and Avg stay those of the active channel; only the three
  // Th columns belong to the threshold channel.
  EXPECT_EQ(lines[3], "    10.00\t1.0000\t0.2500\tmax\t7.0000\t7.0000\t7.0000\t0.00");
  EXPECT_EQ(lines[4], "    50.00\t-2.0000\t0.5000\tmin\t8.0000\t8.0000\t8.0000\t30.00");
  EXPECT_EQ(lines[7], "   150.00\t0.1250\t\tend");
}

TEST(SavePeaks, WritesTheTableThenOnlyWhatTheBoxHoldsOnASecondSave) {
  test::ScratchDir dir;
  TableFixture f;
  const std::vector<std::string> table = peakTableLines(f.state, f.rec, PeakRequest{}, f.stretch, 1, "rec");
  const Result<std::filesystem::path> name = peakFileName(dir.path(), "rec", "");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.value, dir.path() / "rec_peaks.txt");
  // The 4 equals the NumThresholds of the fixture. Its full table has 4 + 4 = 8 lines, and that is
  // what was passed, so the save counts as complete.
  Result<PeakSave> saved = savePeakLines(name.value, table, 4);
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_TRUE(saved.value.complete);
  EXPECT_EQ(readLines(name.value), table);

  // The box now shows the confirmation: a second save writes only that.
  const std::vector<std::string> box = {"Wrote file:", name.value.string()};
  // Two lines are fewer than a table of 4 entries has. The save still succeeds and reports this
  // only through complete, and the file is replaced, not extended.
  saved = savePeakLines(name.value, box, 4);
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved.value.complete);
  EXPECT_EQ(readLines(name.value), box);

  // The suffix goes between the recording name and the fixed ending. One that would lead out of
  // the folder, or one of 24 characters, gives an error instead of a path.
  EXPECT_EQ(peakFileName(dir.path(), "rec", "_x").value, dir.path() / "rec_x_peaks.txt");
  EXPECT_FALSE(peakFileName(dir.path(), "rec", "../up").ok());
  EXPECT_FALSE(peakFileName(dir.path(), "rec", std::string(24, 'a')).ok());
  // The folder doesn't exist and isn't created, so the save fails, and the message has to name the
  // file.
  const Result<PeakSave> failed = savePeakLines(dir.path() / "missing" / "x_peaks.txt", table, 4);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error.find("x_peaks.txt"), std::string::npos) << failed.error;
}

}  // namespace
}  // namespace vantrel
