// Values converted in the background: each channel is waited for on its own,
// never seen half converted, complete in copies, and a conversion still
// running when its recording goes away stops cleanly.
#include "core/channel_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/recording.h"
#include "support/counts_recording.h"
#include "support/cache_home.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

constexpr int kChannels = 5;

struct Counts {
  std::shared_ptr<std::vector<std::int16_t>> frames;
  std::size_t perChannel;
  PerChannel<CountConversion> conversions{};

  explicit Counts(std::size_t n) : frames(std::make_shared<std::vector<std::int16_t>>()), perChannel(n) {
    for (std::size_t j = 0; j < n; ++j) {
      for (int c = 0; c < kChannels; ++c)
        frames->push_back(static_cast<std::int16_t>((j * 13 + c * 7) % 2001 - 1000));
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
  for (int c = 0; c < kChannels; ++c)
    EXPECT_EQ(copy.Ch_in_mV[static_cast<std::size_t>(c)], counts.expected(c));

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

// Counts about to be written move from a large mapped file into a copy of
// their own in a file-backed mapping; channels still counts follow them
// there unconverted, and writes never reach the file's counts.
TEST(Recording, CountsAboutToBeWrittenMoveIntoAFileBackedCopy) {
  test::ScratchDir dir;
  const test::CacheHome cacheHome(dir.path());
  {
    test::CountsAndValues r = test::noisyCounts(10'000, 3, 0.05, 17);
    const std::int16_t* file = r.counts.Data.data();
    const std::weak_ptr<void> fileOwner = r.counts.Data.owner();
    const std::vector<std::int16_t> counts(r.counts.Data.begin(), r.counts.Data.end());
    r.counts.ownCountsForWriting();  // small: written in place
    EXPECT_EQ(r.counts.Data.data(), file);

    r.counts.ownCountsForWriting(1'024);
    ASSERT_NE(r.counts.Data.data(), file);
    EXPECT_TRUE(r.counts.Data.isView());
    EXPECT_EQ(r.counts.Data, counts);
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      EXPECT_FALSE(r.counts.Ch_in_mV.ready(static_cast<std::size_t>(c)));
      EXPECT_EQ(r.counts.samples(c).counts, r.counts.Data.data() + c);
      const std::vector<double>& expected = r.values.Ch_in_mV[static_cast<std::size_t>(c)];
      for (std::size_t j : {std::size_t{0}, std::size_t{4'321}, expected.size() - 1})
        EXPECT_EQ(r.counts.samples(c)[j], expected[j]);
    }
    ASSERT_FALSE(fileOwner.expired());  // views of the file stay valid
    r.counts.Data[3] = 7;
    EXPECT_EQ(file[3], counts[3]);  // the file's counts are untouched
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "vantrel"));  // the copy has no name
  }
}

TEST(ChannelSamples, BlocksCoverTheRangeInOrderWithTheValuesOfIndexing) {
  const Counts counts(1'000);
  const ChannelSamples fromCounts = counts.conversion()->samples(3);  // with an offset
  const std::vector<double> expected = counts.expected(3);
  const ChannelSamples fromValues = ChannelSamples::of(expected.data(), expected.size());
  struct Case {
    std::size_t from, to, blockSize;
  };
  const std::vector<Case> cases = {
      {0, 1'000, 64}, {0, 1'000, 1'000}, {0, 1'000, 1},     {5, 6, 64},
      {17, 640, 64},  {999, 1'000, 7},   {300, 5'000, 128},  // clamped to the samples held
      {400, 400, 64}, {700, 300, 64},                        // nothing
  };
  for (const ChannelSamples& samples : {fromCounts, fromValues}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.from << " " << c.to << " " << c.blockSize << " "
                                        << (samples.counts != nullptr ? "counts" : "values"));
      std::vector<double> seen;
      samples.forEachBlock(
          c.from, c.to,
          [&](std::span<const double> block, std::size_t first) {
            EXPECT_EQ(first, c.from + seen.size());
            EXPECT_GE(block.size(), 1u);
            EXPECT_LE(block.size(), c.blockSize);
            seen.insert(seen.end(), block.begin(), block.end());
          },
          c.blockSize);
      const std::size_t to = std::min<std::size_t>(c.to, 1'000);
      const std::vector<double> want(expected.begin() + static_cast<std::ptrdiff_t>(std::min(c.from, to)),
                                     expected.begin() + static_cast<std::ptrdiff_t>(to));
      EXPECT_EQ(seen, want);
    }
  }
}

TEST(ChannelValues, ARecordingTooLargeForTheBackgroundStaysCountsUntilAChannelIsAskedForWhole) {
  // 5 channels of 7 M samples: 280 MB of values, 70 MB of counts.
  const Counts small(10);
  Counts large(0);
  large.perChannel = 7'000'000;
  large.frames->assign(large.perChannel * kChannels, 0);
  for (std::size_t j = 0; j < large.perChannel; j += 1'000)
    (*large.frames)[j * kChannels + 2] = static_cast<std::int16_t>(j % 3'000);
  ASSERT_GT(large.perChannel * kChannels * sizeof(double), kBackgroundConversionBytes);
  EXPECT_TRUE(small.conversion()->fitsInBackground());
  EXPECT_FALSE(large.conversion()->fitsInBackground());

  Recording rec;
  rec.NumChannels = kChannels;
  rec.Ch_size = static_cast<std::int32_t>(large.perChannel);
  rec.Ch_in_mV.defer(large.conversion());
  rec.Ch_in_mV.startConversion();
  EXPECT_EQ(rec.Ch_in_mV.progress(), std::make_pair(0, 0));  // nothing runs in the background
  EXPECT_FALSE(rec.Ch_in_mV.ready(2));
  const ChannelSamples view = rec.samples(2);
  EXPECT_NE(view.counts, nullptr);
  EXPECT_EQ(view.size(), large.perChannel);
  EXPECT_EQ(view[5'000], (5'000 % 3'000) * large.conversions[2].factor);

  // Asking for the channel whole converts it, and the view then reads its values.
  std::vector<double>& whole = rec.Ch_in_mV[2];
  EXPECT_EQ(whole.size(), large.perChannel);
  whole[5'000] = -1.0;
  EXPECT_EQ(rec.samples(2).counts, nullptr);
  EXPECT_EQ(rec.samples(2)[5'000], -1.0);
  EXPECT_FALSE(rec.Ch_in_mV.ready(3));
  EXPECT_TRUE(rec.samples(kMaxChannels).empty());
  EXPECT_TRUE(rec.samples(-1).empty());
}

}  // namespace
}  // namespace vantrel
