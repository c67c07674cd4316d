// Values converted in the background: each channel is waited for on its own,
// never seen half converted, complete in copies, and a conversion still
// running when its recording goes away stops cleanly.
#include "core/channel_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/recording.h"

namespace vantrel {
namespace {

constexpr int kChannels = 5;

struct Counts {
  std::shared_ptr<std::vector<std::int16_t>> frames;
  std::size_t perChannel;
  PerChannel<CountConversion> conversions{};

  explicit Counts(std::size_t n) : frames(std::make_shared<std::vector<std::int16_t>>()), perChannel(n) {
    for (std::size_t j = 0; j < n; ++j) {
      for (int c = 0; c < kChannels; ++c) frames->push_back(static_cast<std::int16_t>((j * 13 + c * 7) % 2001 - 1000));
    }
    for (int c = 0; c < kChannels; ++c)
      conversions[static_cast<std::size_t>(c)] = {c % 2 == 0 ? 0.5 * (c + 1) : -0.25, c == 3 ? 2.5 : 0.0};
  }
  std::shared_ptr<BackgroundConversion> conversion() const {
    return std::make_shared<BackgroundConversion>(frames, frames->data(), kChannels, perChannel, conversions);
  }
  std::vector<double> expected(int c) const {
    std::vector<double> v;
    for (std::size_t j = 0; j < perChannel; ++j) {
      const std::int16_t x = (*frames)[j * kChannels + static_cast<std::size_t>(c)];
      const CountConversion k = conversions[static_cast<std::size_t>(c)];
      v.push_back(k.offset == 0.0 ? x * k.factor : x * k.factor + k.offset);
    }
    return v;
  }
};

TEST(ChannelValues, EachChannelIsWholeWhetherAskedForBeforeDuringOrAfterTheConversion) {
  const Counts counts(100'003);
  ChannelValues values;
  values.defer(counts.conversion());
  EXPECT_FALSE(values.ready(2));
  EXPECT_TRUE(values.deferred(2).has_value());
  EXPECT_EQ(values.deferred(2)->size(), counts.perChannel);
  EXPECT_EQ((*values.deferred(3))[7], counts.expected(3)[7]);  // the counts give the same values

  EXPECT_EQ(values[2], counts.expected(2));  // before any worker started: converted here
  EXPECT_TRUE(values.ready(2));
  EXPECT_FALSE(values.deferred(2).has_value());
  values.startConversion();
  EXPECT_EQ(values[4], counts.expected(4));  // while the workers run
  values.finishConversion();
  EXPECT_EQ(values.progress(), std::make_pair(0, 0));
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(values[static_cast<std::size_t>(c)], counts.expected(c)) << c;
  EXPECT_TRUE(values[kChannels].empty());
}

TEST(ChannelValues, ACopyHoldsEveryValueAndAWriteFollowsTheConversion) {
  const Counts counts(50'000);
  Recording rec;
  rec.Ch_in_mV.defer(counts.conversion());
  rec.Ch_in_mV.startConversion();
  const Recording copy = rec;  // mid-conversion
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(copy.Ch_in_mV[static_cast<std::size_t>(c)], counts.expected(c));

  ChannelValues written;
  written.defer(counts.conversion());
  written[1][0] = 99.0;  // a write lands on the converted channel, not under it
  written.finishConversion();
  EXPECT_EQ(written[1][0], 99.0);
  EXPECT_EQ(written[1][1], counts.expected(1)[1]);
}

TEST(ChannelValues, ARecordingReplacedMidConversionStopsItsWorkers) {
  const Counts counts(2'000'000);
  for (int round = 0; round < 3; ++round) {
    Recording rec;
    rec.Ch_in_mV.defer(counts.conversion());
    rec.Ch_in_mV.startConversion();
    rec = Recording{};  // another file opened
    EXPECT_EQ(rec.Ch_in_mV.progress(), std::make_pair(0, 0));
  }
  std::weak_ptr<std::vector<std::int16_t>> frames = counts.frames;
  EXPECT_EQ(frames.use_count(), 1);  // no worker keeps the counts
}

}  // namespace
}  // namespace vantrel
