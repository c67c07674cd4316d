// Exports of a recording whose channels are still counts (a mapped file not
// yet converted) read them through views: the files are byte for byte those
// written from the converted values, and no channel is converted whole.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "formats/ascii_export.h"
#include "formats/atf_writer.h"
#include "formats/edf_writer.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// Three channels of counts viewed as a mapped file's would be, converted on
// demand: channel 1 with an offset, channel 2 with a negative factor.
Recording countsRecording(std::size_t frames) {
  auto counts = std::make_shared<std::vector<std::int16_t>>();
  for (std::size_t j = 0; j < frames; ++j) {
    for (int c = 0; c < 3; ++c)
      counts->push_back(static_cast<std::int16_t>(std::lround(3000.0 * std::sin(0.001 * j * (c + 1)))));
  }
  Recording rec;
  rec.NumChannels = 3;
  rec.Ch_size = static_cast<std::int32_t>(frames);
  rec.Dt = 0.05;
  rec.Max_t_in_data = rec.Ch_size * rec.Dt;
  rec.Units = {"mV", "pA", "mV"};
  rec.Data.view(counts, counts->data(), counts->size());
  PerChannel<CountConversion> conversions{};
  conversions[0] = {0.0125, 0.0};
  conversions[1] = {0.5, -70.25};
  conversions[2] = {-0.003, 0.0};
  rec.convertInBackground(conversions);
  return rec;
}

TEST(StreamedExport, ARangeOfChannelsStillInCountsIsWrittenAsFromTheirValues) {
  test::ScratchDir dir;
  Recording rec = countsRecording(4 * ChannelSamples::kBlockSize + 5);
  const std::vector<int> channels = {0, 1, 2};
  // 10 s from 1 s on, and the whole recording.
  const SampleRange range = sampleRangeForWindow(rec, 1'000.0, 11'000.0);
  const SampleRange whole{0, rec.Ch_size};
  ASSERT_EQ(range.size(), 200'000);

  auto writeAll = [&](const std::string& tag) {
    EXPECT_TRUE(writeAsciiCheckedRange(rec, {1, 1, 1}, 1'000.0, 11'000.0, dir.path() / (tag + ".asc")).ok());
    EXPECT_TRUE(writeAsciiChannel(rec, 1, dir.path() / (tag + "-one.asc")).ok());
    EXPECT_TRUE(writeAtfFile(rec, rec.texts, channels, range, dir.path() / (tag + ".atf")).ok());
    EXPECT_TRUE(writeEdfFile(rec, rec.texts, channels, range, {}, dir.path() / (tag + ".edf")).ok());
    EXPECT_TRUE(writeEdfFile(rec, rec.texts, channels, whole, {}, dir.path() / (tag + "-whole.edf")).ok());
  };
  writeAll("counts");
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_FALSE(rec.Ch_in_mV.ready(c)) << "channel " << c << " was converted";
  rec.Ch_in_mV.finishConversion();
  writeAll("values");
  for (const char* name : {".asc", "-one.asc", ".atf", ".edf", "-whole.edf"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> fromCounts = test::readBytes(dir.path() / (std::string("counts") + name));
    EXPECT_GT(fromCounts.size(), 100'000u);
    EXPECT_TRUE(fromCounts == test::readBytes(dir.path() / (std::string("values") + name)));
  }
}

}  // namespace
}  // namespace vantrel
