#include "formats/channel_order.h"

#include <gtest/gtest.h>

#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "dsp/filter.h"
#include "support/counts_recording.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;
using test::TvkImage;

Recording read(const std::filesystem::path& path) {
  Result<Recording> r = readRecording(path);
  EXPECT_TRUE(r.ok()) << r.error;
  return std::move(r.value);
}

// After a swap everything a save writes about a channel stays with its
// samples: the file read back pairs each name with its unit, gain, scale,
// filter and values.
TEST(SwapChannels, MovesTheWholeChannelSoASaveReadsBackConsistently) {
  ScratchDir dir;
  TvkImage image;
  image.channels = 3;
  image.names = {"Vm", "Nerve", "Im"};
  image.gains = {1, 10, 100, 1, 1, 1, 1, 1};
  image.units = test::TvkUnits{{"mV", "uV", "nA"}, {4096000, 8192000, 2048000}};
  image.filters = std::vector<test::TvkFilter>{{0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}, {0, 5, 6, 7, 8}};
  for (int j = 0; j < 30; ++j) {
    for (int i = 0; i < 3; ++i) image.samples.push_back(static_cast<std::int16_t>(1000 * i + j));
  }
  test::writeBytes(dir / "in.tvk", image.bytes());
  const Recording original = read(dir / "in.tvk");
  Recording rec = original;
  ASSERT_TRUE(swapChannels(rec, 1, 0).ok());
  ASSERT_TRUE(swapChannels(rec, 1, 2).ok());  // Nerve moved to the top, then Vm down: [Nerve, Im, Vm]
  ASSERT_TRUE(write_tvk_file_all(rec, rec.texts, dir / "out.tvk").ok());
  const Recording back = read(dir / "out.tvk");
  const int from[] = {1, 2, 0};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto o = static_cast<std::size_t>(from[k]);
    const auto c = static_cast<std::size_t>(k);
    EXPECT_EQ(back.texts.names[c], original.texts.names[o]);
    EXPECT_EQ(back.Units[c], original.Units[o]);
    EXPECT_EQ(back.GainList[c], original.GainList[o]);
    EXPECT_EQ(back.Scale_factor[c], original.Scale_factor[o]);
    EXPECT_EQ(back.FreqLP[c], original.FreqLP[o]);
    EXPECT_EQ(back.Window_size[c], original.Window_size[o]);
    EXPECT_EQ(back.Ch_in_mV[c], original.Ch_in_mV[o]);
    for (int j = 0; j < 30; ++j) EXPECT_EQ(back.Data[static_cast<std::size_t>(3 * j + k)], 1000 * from[k] + j);
  }
}

// Channels still counts are swapped without converting them: each keeps its
// conversion and reads its counts in their new column; a replaced channel
// moves with its values. A conversion already running converts first.
TEST(SwapChannels, ChannelsStillCountsMoveWithoutBeingConverted) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running);
    test::CountsAndValues r = test::noisyCounts(5'000, 3, 0.05, 11);
    std::vector<double> replaced(5'000);
    for (std::size_t j = 0; j < replaced.size(); ++j) replaced[j] = 0.5 * static_cast<double>(j);
    ASSERT_EQ(replaceChannel(r.counts, 1, replaced, {0.0125, 0.0}), "");
    r.values.Ch_in_mV[1] = replaced;
    if (running) r.counts.Ch_in_mV.startConversion();
    ASSERT_TRUE(swapChannels(r.counts, 0, 2).ok());
    ASSERT_TRUE(swapChannels(r.counts, 2, 1).ok());  // [2, 0, 1] of the original channels
    const int from[] = {2, 0, 1};
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      const ChannelSamples x = r.counts.samples(c);
      const std::vector<double>& expected = r.values.Ch_in_mV[static_cast<std::size_t>(from[c])];
      ASSERT_EQ(x.size(), expected.size());
      for (std::size_t j = 0; j < x.size(); ++j) ASSERT_EQ(x[j], expected[j]) << j;
    }
    if (!running) {
      EXPECT_FALSE(r.counts.Ch_in_mV.ready(0));
      EXPECT_FALSE(r.counts.Ch_in_mV.ready(1));
    }
    EXPECT_EQ(r.counts.Ch_in_mV.replaced(2).size(), 5'000u);
    EXPECT_EQ(r.counts.Ch_in_mV[0], r.values.Ch_in_mV[2]);  // converted whole, the right values
  }
}

// The computed channels of a clamp recording stay last; within each group
// channels move freely.
TEST(SwapChannels, KeepsComputedChannelsAfterTheRecordedOnes) {
  ScratchDir dir;
  TvkImage image;
  image.programCode = 1;
  image.channels = 4;
  image.names = {"a", "b"};
  std::vector<std::uint8_t> block(27, 'p');
  for (char ch : std::string("02g=1;")) block.push_back(static_cast<std::uint8_t>(ch));
  image.clampBlock = block;
  image.samples.assign(40, 3);
  test::writeBytes(dir / "clamp.tvk", image.bytes());
  Recording rec = read(dir / "clamp.tvk");
  EXPECT_EQ(computedTailChannels(rec), 2);
  const Recording before = rec;
  const Status refused = swapChannels(rec, 1, 2);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("computed"), std::string::npos) << refused.error;
  EXPECT_EQ(rec.texts.names, before.texts.names);
  EXPECT_TRUE(swapChannels(rec, 0, 1).ok());
  EXPECT_TRUE(swapChannels(rec, 2, 3).ok());
  EXPECT_FALSE(swapChannels(rec, 3, 4).ok());
}

}  // namespace
}  // namespace vantrel
