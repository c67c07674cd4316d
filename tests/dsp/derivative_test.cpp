// Derivative and antiderivative of a channel, and their bookkeeping.
#include "dsp/derivative.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace vantrel {
namespace {

// Checks that differentiating a channel in place and integrating it again brings it back, both for
// values held as doubles and for raw counts streamed in blocks. Derivative() saves the channel's
// first two values in the DerivativeState and sets its flag, and Antiderivative() needs both, so a
// state has to stay with its recording between the two calls. The tests put their values into
// channel 1 of two, with zeros in channel 0, and compare the recording-level commands with the
// plain derivative() and antiderivative() functions.
Recording recordingWith(std::vector<double> values, double Dt) {
  Recording rec;
  rec.NumChannels = 2;
  rec.Ch_size = static_cast<std::int32_t>(values.size());
  rec.Dt = Dt;
  // The length was taken before this move; afterwards channel 0 is sized from channel 1, because
  // values no longer holds the data.
  rec.Ch_in_mV[1] = std::move(values);
  rec.Ch_in_mV[0].assign(rec.Ch_in_mV[1].size(), 0.0);
  return rec;
}

TEST(Derivative, StraightLineHasItsSlopeAtBothEnds) {
  std::vector<double> line(50);
  // The line falls by 0.5 per step of 0.2, which is the slope of -2.5. The first and last samples
  // have a neighbour on one side only, so they test the end rules.
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = 3.0 - 2.5 * 0.2 * static_cast<double>(i);
  for (double d : derivative(line, 0.2)) EXPECT_NEAR(d, -2.5, 1e-12);
}

TEST(Derivative, AntiderivativeGivesTheChannelBackIncludingTheLastValue) {
  std::vector<double> x(1001);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = 0.1 * static_cast<double>(i);
    // The extra 0.5 on every seventh sample makes sharp jumps, so the round trip passes only with
    // a true inverse, not with a smooth approximation.
    x[i] = 5.0 + std::sin(t) + 0.3 * std::cos(3.1 * t) + (i % 7 == 0 ? 0.5 : 0.0);
  }
  Recording rec = recordingWith(x, 0.1);
  DerivativeState state;
  Derivative(rec, state, 1);
  EXPECT_EQ(state.Dev_flag[1], 1);
  // A derivative loses the level of the signal; these two saved values are what the antiderivative
  // starts from.
  EXPECT_EQ(state.Org_data[1][0], x[0]);
  EXPECT_EQ(state.Org_data[1][1], x[1]);
  // Guards the round trip: if Derivative() did nothing, the comparison below would prove nothing.
  EXPECT_NE(rec.Ch_in_mV[1], x);
  ASSERT_TRUE(Antiderivative(rec, state, 1));
  EXPECT_EQ(state.Dev_flag[1], 0);
  ASSERT_EQ(rec.Ch_in_mV[1].size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(rec.Ch_in_mV[1][i], x[i], 1e-9) << i;

  // A second antiderivative is refused and changes nothing.
  const std::vector<double> before = rec.Ch_in_mV[1];
  // The flag is back at 0, so there is no derivative to undo and the call returns false.
  EXPECT_FALSE(Antiderivative(rec, state, 1));
  EXPECT_EQ(rec.Ch_in_mV[1], before);
}

TEST(Derivative, TwiceThenOnceBackLeavesTheFirstDerivativeAndAPlainFlag) {
  const std::vector<double> x = {0, 1, 4, 9, 16, 25, 36};
  Recording rec = recordingWith(x, 1.0);
  DerivativeState state;
  Derivative(rec, state, 1);
  const std::vector<double> first = rec.Ch_in_mV[1];
  Derivative(rec, state, 1);
  // Gives back the first derivative, so the second Derivative() call must have saved that signal's
  // starting values over those of x.
  ASSERT_TRUE(Antiderivative(rec, state, 1));
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(rec.Ch_in_mV[1][i], first[i], 1e-12);
  // The flag is no counter: one antiderivative clears it, although the channel still holds a
  // derivative.
  EXPECT_EQ(state.Dev_flag[1], 0);
}

TEST(Derivative, ShortChannelsGiveDefinedResults) {
  for (const std::vector<double>& x : {std::vector<double>{}, std::vector<double>{4.0}}) {
    SCOPED_TRACE(x.size());
    Recording rec = recordingWith(x, 0.5);
    DerivativeState state;
    Derivative(rec, state, 1);
    // With fewer than two samples there is no slope, so the result is zeros of the same length;
    // 4.0 becomes 0.0 and comes back from the saved value.
    EXPECT_EQ(rec.Ch_in_mV[1], std::vector<double>(x.size(), 0.0));
    ASSERT_TRUE(Antiderivative(rec, state, 1));
    EXPECT_EQ(rec.Ch_in_mV[1], x);
  }
  // A channel array shorter than Ch_size is never read past its end.
  Recording rec = recordingWith({1.0, 3.0, 5.0}, 1.0);
  // Ch_size now claims 10 samples while the array has 3; the result keeps the array's length.
  rec.Ch_size = 10;
  DerivativeState state;
  Derivative(rec, state, 1);
  EXPECT_EQ(rec.Ch_in_mV[1], (std::vector<double>{2.0, 2.0, 2.0}));
}

// Counts streamed across block edges give derivative()'s values to the last
// bit, and the command holds the result as a replaced channel that the
// antiderivative restores in place.
TEST(Derivative, CountsStreamedGiveTheWholeChannelsDerivativeToTheLastBit) {
  const std::size_t block = ChannelSamples::kBlockSize;
  // Lengths 0 to 3 test the end rules, and those around the block size put the last sample just
  // before, on and just after a block edge, where a neighbour comes from another block.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, block - 1, block, block + 1,
                        2 * block + 2}) {
    SCOPED_TRACE(n);
    std::vector<std::int16_t> frames(2 * n);
    // A fixed pattern of counts from -2000 to 2000 that needs no random generator.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>((i * 7919) % 4001 - 2000);
    // Starts at the second count and steps by 2, so it views channel 1 of two; a value is count *
    // 0.0125 - 1.0.
    const ChannelSamples x{nullptr, frames.data() + 1, 2, n, {0.0125, -1.0}};
    std::vector<double> values(n);
    x.copyTo(0, n, values.data());
    // 99.0 marks places the function failed to write.
    std::vector<double> out(n, 99.0);
    ASSERT_TRUE(derivativeInto(x, 0.05, out));
    EXPECT_EQ(out, derivative(values, 0.05));
  }
  std::vector<double> shorter(1);
  const std::vector<double> two = {1.0, 2.0};
  // An output shorter than the channel is refused.
  EXPECT_FALSE(derivativeInto(ChannelSamples::of(two.data(), 2), 0.1, shorter));

  const std::size_t n = block + 5;
  // Shared ownership: the recording views these counts instead of holding its own copy, and the
  // pointer passed along keeps them alive.
  auto frames = std::make_shared<std::vector<std::int16_t>>(n);
  for (std::size_t i = 0; i < n; ++i) (*frames)[i] = static_cast<std::int16_t>((i * 31) % 1001 - 500);
  Recording rec;
  rec.NumChannels = 1;
  rec.Ch_size = static_cast<std::int32_t>(n);
  rec.Dt = 0.1;
  rec.Data.view(frames, frames->data(), n);
  PerChannel<CountConversion> conversions{};
  conversions[0] = {0.5, 0.0};
  rec.convertInBackground(conversions);
  std::vector<double> values(n);
  rec.samples(0).copyTo(0, n, values.data());
  DerivativeState state;
  ASSERT_TRUE(Derivative(rec, state, 0).ok());
  EXPECT_TRUE(rec.Ch_in_mV.ready(0));
  EXPECT_EQ(rec.Ch_in_mV.replaced(0).size(), n);
  // d points at the replaced values and is read again after the antiderivative, which is valid
  // because the values are restored at the same address.
  const ChannelSamples d = rec.samples(0);
  const std::vector<double> expected = derivative(values, 0.1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.values));
  // The plain function, given the same first two values, sets the bits expected of the command.
  std::vector<double> back = expected;
  antiderivative(back, {values[0], values[1]}, 0.1);
  ASSERT_TRUE(Antiderivative(rec, state, 0));
  EXPECT_EQ(rec.samples(0).values, d.values);  // restored in place
  EXPECT_TRUE(std::equal(back.begin(), back.end(), d.values));
  // Looser than the exact checks, because rounding adds up over more than a whole block of
  // summing.
  EXPECT_NEAR(d.values[n - 1], values[n - 1], 1e-6);
}

TEST(DerivativeState, ClearingKeepsWhatADerivatedChannelNeeds) {
  DerivativeState state;
  state.Org_data[0] = {1.0, 2.0};
  state.Org_data[3] = {5.0, 6.0};
  state.Dev_flag[3] = 1;
  // Clears the saved values only where the flag is 0: channel 0 loses its pair, and channel 3
  // keeps the one its antiderivative still needs.
  state.clearPlainOrgData();
  EXPECT_EQ(state.Org_data[0], (std::array<double, 2>{0.0, 0.0}));
  EXPECT_EQ(state.Org_data[3], (std::array<double, 2>{5.0, 6.0}));
  // The order matters: only once the flags are cleared does the second call drop channel 3's pair.
  state.clearFlags();
  state.clearPlainOrgData();
  EXPECT_EQ(state.Org_data[3], (std::array<double, 2>{0.0, 0.0}));
}

}  // namespace
}  // namespace vantrel
