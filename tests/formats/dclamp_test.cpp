/*
 * Checks how clamp recordings are read and how their parameter text is saved. clampImage makes a
 * synthetic recording, clampBlock the optional parameter block, and readImage sends both through a
 * file and readRecording, the general entry point, so recognising the format is tested as well.
 * SaveDClampParams is then given the recording together with the path of its source file, which
 * has to exist on disk.
 */
#include "formats/dclamp.h"

#include <gtest/gtest.h>

#include <functional>

#include "formats/recording_io.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;
using test::TvkImage;

// The two count digits stand at offsets 27 and 28, after 27 filler bytes, so a usable block has at
// least 29 bytes. The text in rest ends at its semicolon.
std::vector<std::uint8_t> clampBlock(const std::string& count, const std::string& rest) {
  std::vector<std::uint8_t> block(27, 'h');
  block.insert(block.end(), count.begin(), count.end());
  block.insert(block.end(), rest.begin(), rest.end());
  return block;
}

TvkImage clampImage(std::int32_t code, int channels, std::int32_t word22) {
  TvkImage image;
  image.programCode = code;
  image.version = 700;  // the clamp programs use the 32-word layout whatever their version
  image.channels = channels;
  image.rateHz = 2000;
  image.word22 = word22;
  // There are eight gains, for channels 0 to 7; a ninth channel has none.
  image.gains = {2, 4, 8, 16, 32, 64, 5, 3};
  image.comment = "clamp run\n";
  // Samples are interleaved by channel. Within a channel they climb by 17 * 39 = 663 in all, less
  // than the 1000 between channels, so a mixed-up channel cannot match by chance. Channel 1 at j =
  // 2 holds 734.
  for (int j = 0; j < 40; ++j) {
    for (int i = 0; i < channels; ++i)
      image.samples.push_back(static_cast<std::int16_t>(1000 * i - 300 + 17 * j));
  }
  return image;
}

Result<Recording> readImage(const TvkImage& image, const ScratchDir& dir) {
  test::writeBytes(dir / "clamp.tvk", image.bytes());
  return readRecording(dir / "clamp.tvk");
}

TEST(OpenClamp, ConvertsRecordedAndComputedChannelsByTheirRules) {
  constexpr double k16 = 0.000152587890625, k12 = 0.00244141;
  struct Case {
    std::string name;
    std::int32_t code;
    int channels;
    std::int32_t word22;
    std::string computed;  // the two digits of the clamp block, empty for none
    int namedChannels;
    std::function<double(int channel, const TvkImage&)> factor;
  };
  // The last channels, as many as the two digits say, are computed and use k16 without a gain even
  // when word 22 is 12. With six channels and "02", channels 0 to 3 are divided by their gains, so
  // channel 2 in the 12-bit row has 0.00244141 / 8, while channels 4 and 5 have plain k16. The
  // phase response row uses no gains at all.
  const std::vector<Case> cases = {
      {"dynamic clamp 16-bit", 1, 6, 16, "02", 4,
       [](int i, const TvkImage& im) { return i < 4 ? k16 / im.gains[i] : k16; }},
      {"dynamic clamp 12-bit", 1, 6, 12, "02", 4,
       [](int i, const TvkImage& im) { return i < 4 ? k12 / im.gains[i] : k16; }},
      // Channel 8 has no gain word: word 22 (here 16) must not divide it.
      {"dynamic clamp without block, 9 channels", 1, 9, 16, "", 8,
       [](int i, const TvkImage& im) { return i < 8 ? k16 / im.gains[i] : k16; }},
      {"phase response", 2, 3, 12, "", 3, [](int i, const TvkImage&) { return i < 2 ? k12 : k16; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TvkImage image = clampImage(c.code, c.channels, c.word22);
    for (int i = 0; i < c.namedChannels; ++i) image.names.push_back("ch" + std::to_string(i));
    if (!c.computed.empty()) image.clampBlock = clampBlock(c.computed, "gsyn=1;");
    const Result<Recording> r = readImage(image, dir);
    ASSERT_TRUE(r.ok()) << r.error;
    const Recording& rec = r.value;
    EXPECT_EQ(rec.NumChannels, c.channels);
    EXPECT_EQ(rec.Ch_size, 40);
    EXPECT_EQ(rec.texts.comment, "clamp run\n");
    // This single factor follows word 22 and says nothing about the computed channels.
    EXPECT_DOUBLE_EQ(rec.ConversionFactor, c.word22 == 16 ? k16 : k12);
    for (int i = 0; i < c.channels; ++i) {
      EXPECT_EQ(rec.texts.names[i], i < c.namedChannels ? "ch" + std::to_string(i) : "") << i;
      // Steps of 13 reach samples 0, 13, 26 and 39, so both ends of the channel are checked.
      for (int j = 0; j < 40; j += 13) {
        const double expected = c.factor(i, image) * image.samples[j * c.channels + i];
        EXPECT_NEAR(rec.Ch_in_mV[i][j], expected, 1e-12 * std::abs(expected)) << i << "," << j;
      }
    }
  }
}

TEST(OpenClamp, RefusesBadDynamicClampBlocks) {
  struct Case {
    std::string name;
    int channels;
    std::vector<std::uint8_t> block;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"count not digits", 4, clampBlock("x2", "p;"), "two digits"},
      {"count above channels", 4, clampBlock("05", "p;"), "5 computed channels"},
      {"block cut short", 4, std::vector<std::uint8_t>(10, 'h'), "outside the header region"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TvkImage image = clampImage(1, c.channels, 16);
    image.clampBlock = c.block;
    std::vector<std::uint8_t> bytes = image.bytes();
    // Moves the block's start to byte 1019, so that the 29 bytes up to the end of the count digits
    // would run past 1024. Longer blocks keep the place the builder gave them.
    if (c.block.size() < 29) test::putWord(bytes, 128 + 48 + 12, 1024 - 5);  // block near the region's end
    test::writeBytes(dir / "clamp.tvk", bytes);
    const Result<Recording> r = readRecording(dir / "clamp.tvk");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.expect), std::string::npos) << r.error;
  }
  ScratchDir dir;
  TvkImage twelve = clampImage(1, 4, 16);
  // Replaces the channel count in the header alone; the image still holds samples for four
  // channels.
  twelve.overrides[3] = 12;
  const Result<Recording> r = readImage(twelve, dir);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error.find("must be 1 to 11"), std::string::npos) << r.error;
}

TEST(SaveDClampParams, WritesTheParameterTextUpToItsSemicolon) {
  ScratchDir dir;
  TvkImage image = clampImage(1, 4, 16);
  image.clampBlock = clampBlock("01", "g=2.5 E=-80;tail text");
  const Result<Recording> r = readImage(image, dir);
  ASSERT_TRUE(r.ok()) << r.error;
  // readImage has left clamp.tvk in the directory, and the .prm file is put beside it under the
  // same stem.
  const ParamFileMessage m = SaveDClampParams(r.value, dir / "clamp.tvk");
  const std::filesystem::path prm = dir / "clamp.prm";
  EXPECT_EQ(m.title, "SAVED");
  EXPECT_EQ(m.text, "Saved Dynamic Clamp parameters in file " + prm.string() + ".");
  // The filler and the digits are saved along with the text, 27 + 2 + 11 = 40 bytes, without the
  // semicolon or the tail.
  const std::vector<std::uint8_t> block = clampBlock("01", "g=2.5 E=-80");
  EXPECT_EQ(test::readBytes(prm), block);
}

TEST(SaveDClampParams, RefusesWhatIsNotADynamicClampRecording) {
  ScratchDir dir;
  TvkImage ordinary;
  ordinary.samples = {1, 2, 3};
  test::writeBytes(dir / "plain.tvk", ordinary.bytes());
  const Result<Recording> plain = readRecording(dir / "plain.tvk");
  ASSERT_TRUE(plain.ok()) << plain.error;
  // A clamp program code without a block still opens as a recording; it is the saving that must
  // refuse it.
  TvkImage noBlock = clampImage(1, 3, 16);
  test::writeBytes(dir / "noblock.tvk", noBlock.bytes());
  const Result<Recording> clampWithoutBlock = readRecording(dir / "noblock.tvk");
  ASSERT_TRUE(clampWithoutBlock.ok()) << clampWithoutBlock.error;

  const ParamFileMessage notClamp = SaveDClampParams(plain.value, dir / "plain.tvk");
  EXPECT_EQ(notClamp.title, "Error");
  EXPECT_EQ(notClamp.text, "This is not Dynamic Clamp File.");
  EXPECT_EQ(SaveDClampParams(clampWithoutBlock.value, dir / "noblock.tvk").text,
            "This is not Dynamic Clamp File.");
  // The recording is an ordinary one here too, so this message shows that the missing file is
  // reported ahead of the wrong kind.
  const ParamFileMessage missing = SaveDClampParams(plain.value, dir / "gone.tvk");
  EXPECT_EQ(missing.title, "Error!!!");
  EXPECT_EQ(missing.text, "File not found.");
  EXPECT_TRUE(SaveDClampParams(plain.value, {}).text.empty());
  // A refusal must not leave a parameter file behind, not even an empty one.
  for (const char* name : {"plain.prm", "noblock.prm", "gone.prm"})
    EXPECT_FALSE(std::filesystem::exists(dir / name));
}

}  // namespace
}  // namespace vantrel
