// Area and extremes between two cursors.
#include "dsp/area.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

TEST(Area, WorkedExampleOfAConstantAboveTheBaseline) {
  // Dt 0.5 ms, cursors at 10 and 20 ms, the trace 5 above cursor 1's height.
  const std::vector<double> x(100, 7.0);
  // Times become indices by dividing by Dt: 10 / 0.5 = 20 and 20 / 0.5 = 40. The end is exclusive,
  // so 20 samples of 7 - 2 = 5 at 0.5 ms each give 50. The second cursor's height, 9, plays no
  // part.
  const CursorSpan s = cursorSpan(10.0, 2.0, 20.0, 9.0, 0.5, x.size());
  EXPECT_EQ(s.i0, 20u);
  EXPECT_EQ(s.i1, 40u);
  EXPECT_EQ(s.baseline, 2.0);
  const AreaResult a = areaBetween(x, s, 0.5);
  EXPECT_DOUBLE_EQ(a.area, 50.0);
  EXPECT_DOUBLE_EQ(a.areaAbove, 50.0);
  const Extremes e = extremesBetween(x, s);
  EXPECT_DOUBLE_EQ(e.maximum, 5.0);
  EXPECT_DOUBLE_EQ(e.minimum, 5.0);
}

TEST(Area, SwappedCursorsTakeTheOtherBaselineButTheSameRange) {
  std::vector<double> x(40);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i % 5) - 2.0;  // dips below
  // The baseline is the height of the cursor passed first, even when it is the later one in time,
  // while the indices are put in ascending order.
  const CursorSpan forward = cursorSpan(3.0, 0.0, 12.0, 1.0, 1.0, x.size());
  const CursorSpan swapped = cursorSpan(12.0, 0.0, 3.0, 1.0, 1.0, x.size());
  EXPECT_EQ(forward.i0, swapped.i0);
  EXPECT_EQ(forward.i1, swapped.i1);
  EXPECT_EQ(forward.baseline, 0.0);
  EXPECT_EQ(swapped.baseline, 1.0);
  // Samples 3..11: 1, 2, -2, -1, 0, 1, 2, -2, -1 against baseline 0.
  const AreaResult a = areaBetween(x, forward, 1.0);
  // The nine samples cancel out to 0. areaAbove counts only those over the baseline: 1 + 2 + 1 + 2
  // = 6.
  EXPECT_DOUBLE_EQ(a.area, 0.0);
  EXPECT_DOUBLE_EQ(a.areaAbove, 6.0);
  const Extremes e = extremesBetween(x, forward);
  EXPECT_DOUBLE_EQ(e.maximum, 2.0);
  EXPECT_DOUBLE_EQ(e.minimum, -2.0);
}

TEST(Area, AChannelStillInCountsGivesTheAreaAndExtremesOfItsValues) {
  std::vector<std::int16_t> frames(2 * 1'000);
  for (std::size_t k = 0; k < frames.size(); ++k)
    frames[k] = static_cast<std::int16_t>((k * 389) % 601 - 300);
  // The second of two interleaved channels: start at frame offset 1, step 2. The factor is
  // negative, so the largest count is the smallest value: count 300 gives 0.25 and count -300
  // gives 7.75. Extremes taken from counts must allow for that.
  const ChannelSamples counts{nullptr, frames.data() + 1, 2, 1'000, {-0.0125, 4.0}};
  std::vector<double> values(1'000);
  counts.copyTo(0, values.size(), values.data());
  // These spans are built by hand and skip the clamping in cursorSpan(). The last two reach past
  // the 1,000 samples or lie wholly beyond them, so both routes must cope and agree.
  for (const CursorSpan& span : {CursorSpan{0, 1'000, 0.5}, CursorSpan{17, 400, -1.0},
                                 CursorSpan{990, 2'000, 3.0}, CursorSpan{1'200, 1'300, 0.0}}) {
    SCOPED_TRACE(span.i0);
    const AreaResult a = channelAreaBetween(counts, span, 0.05), b = areaBetween(values, span, 0.05);
    // Compared exactly, not within a tolerance: the route over counts has to give the same double
    // as the one over converted values.
    EXPECT_EQ(a.area, b.area);
    EXPECT_EQ(a.areaAbove, b.areaAbove);
    const Extremes e = channelExtremesBetween(counts, span), f = extremesBetween(values, span);
    EXPECT_EQ(e.maximum, f.maximum);
    EXPECT_EQ(e.minimum, f.minimum);
  }
}

TEST(Area, EdgeSpansStayInsideTheSamples) {
  const std::vector<double> x = {1.0, 2.0, 3.0, 4.0};
  // Both cursors at one time: no area, the extremes of that one sample.
  const CursorSpan same = cursorSpan(2.0, 1.0, 2.0, 1.0, 1.0, x.size());
  EXPECT_EQ(areaBetween(x, same, 1.0).area, 0.0);
  EXPECT_EQ(areaBetween(x, same, 1.0).areaAbove, 0.0);
  // Index 2 holds 3.0, and the extremes are measured from the baseline: 3 - 1 = 2.
  EXPECT_EQ(extremesBetween(x, same).maximum, 2.0);
  EXPECT_EQ(extremesBetween(x, same).minimum, 2.0);
  // Cursors before the start and past the end are clamped to the samples.
  const CursorSpan wide = cursorSpan(-30.0, 0.0, 500.0, 0.0, 1.0, x.size());
  EXPECT_EQ(wide.i0, 0u);
  EXPECT_EQ(wide.i1, 4u);
  EXPECT_DOUBLE_EQ(areaBetween(x, wide, 1.0).area, 10.0);
  const CursorSpan beyond = cursorSpan(100.0, 0.0, 200.0, 0.0, 1.0, x.size());
  // Both cursors lie past the end, and the extremes fall back to the last sample, 4.0.
  EXPECT_EQ(extremesBetween(x, beyond).maximum, 4.0);
  // No samples at all.
  EXPECT_EQ(extremesBetween({}, wide).maximum, 0.0);
  // The span still says 0 to 4 although there are no samples, so its indices can't be relied on
  // without checking the data's size.
  EXPECT_EQ(areaBetween({}, wide, 1.0).area, 0.0);
}

}  // namespace
}  // namespace vantrel
