/*
 * Builds small .dat images in memory, writes them to a scratch directory and checks what Open_dat
 * makes of them. Samples come from block, and readDat carries the image through a real file. The
 * tests cover values and layout, the number of stretches kept, comment and timestamp, and the
 * error text for broken files. Expected numbers follow from the header words, so changing a header
 * here means changing its expectations too.
 */
#include "formats/dat_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/bad_file_cases.h"
#include "support/dat_builder.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

using test::DatImage;
using test::ScratchDir;

// The ramp spans at most 997 values and seeds lie 1000 apart, so blocks of different seeds share
// no value: seed 0 stays within -400 to 596 and seed 1 starts at 600. A swapped channel or stretch
// therefore shows up as a wrong value.
std::vector<std::int16_t> block(int count, int seed) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    out[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(seed * 1000 + k % 997 - 400);
  return out;
}

Result<Recording> readDat(const DatImage& image, const ScratchDir& dir) {
  test::writeBytes(dir / "rec.dat", image.bytes());
  return Open_dat(dir / "rec.dat");
}

// 2 channels at 1000 Hz, 500 ms stretches: 2.5 stretches of data give two.
TEST(OpenDat, ReadsCompleteStretchesIntoValuesAndInterleavedData) {
  ScratchDir dir;
  DatImage image;
  // As the checks below read them, words 2 to 6 are channels, rate in Hz, stretch length in ms,
  // announced stretches and comment lines.
  image.header = {100, 0, 2, 1000, 500, 10, 3, 0, 0, 0, 0, 0};
  image.names = {"Vm", "Im"};
  image.commentLines = {"one", "two", "three"};
  // Seed 2 * s + i gives each channel of each stretch its own block: 0 and 1, then 2 and 3.
  for (int s = 0; s < 2; ++s) image.addStretch({block(500, 2 * s), block(500, 2 * s + 1)});
  image.addStretch({block(500, 9)});  // half a stretch: channel 0 only
  const Result<Recording> r = readDat(image, dir);
  ASSERT_TRUE(r.ok()) << r.error;
  const Recording& rec = r.value;
  EXPECT_EQ(rec.NumChannels, 2);
  EXPECT_EQ(rec.Numst, 2);
  EXPECT_EQ(rec.Ch_size, 1000);
  EXPECT_DOUBLE_EQ(rec.Max_t_in_data, 1000.0);
  EXPECT_EQ(rec.Ch_length, 500);
  EXPECT_EQ(rec.Ch_short_size, 2000);
  EXPECT_EQ(rec.Textlines, 3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec.Specifications[i], image.header[i]);
  // The first five header words come back unchanged, but this entry is not the 10 that header word
  // 5 held.
  EXPECT_EQ(rec.Specifications[5], 2000);
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.texts.names[0], "Vm");
  EXPECT_EQ(rec.texts.names[1], "Im");
  EXPECT_EQ(rec.texts.comment, "one\ntwo\nthree");
  EXPECT_DOUBLE_EQ(rec.texts.samplingRateKHz, 1.0);
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 2; ++i) {
      const std::vector<std::int16_t> raw = block(500, 2 * s + i);
      for (int k = 0; k < 500; k += 49) {
        // Stretches of a channel are joined end to end, while Data alternates the channels. For s
        // = 1, k = 49 and i = 1, j is 549 and the raw sample sits at Data[1099].
        const int j = s * 500 + k;
        EXPECT_DOUBLE_EQ(rec.Ch_in_mV[i][j], 0.00244141 * raw[k]);
        EXPECT_EQ(rec.Data[2 * j + i], raw[k]);
      }
    }
  }
}

// Numst counts only stretches whose every channel block is in the file, and
// at most the announced count + 1 (after the header corrections).
TEST(OpenDat, CountsOnlyCompleteStretchesWithinTheAnnouncedRoom) {
  struct Case {
    std::string name;
    std::array<std::int16_t, 12> header;
    int fullStretches;
    int partialSamples;  // samples of a last, incomplete stretch
    int expectNumst;
    double expectDt;
    std::string warning;  // fewer stretches than the header states; empty for none
  };
  // In the first row channel 0 of the third stretch is whole but channel 1 has 50 of its 100
  // samples, so two stretches count: 2 * 100 * 2 = 400 samples against the 10 * 100 * 2 = 2000
  // announced. With one stretch announced, three in the file give 1 + 1 = 2. The last three rows
  // announce none yet keep all three.
  const Case cases[] = {
      {"partial last channel", {100, 0, 2, 1000, 100, 10, 3}, 2, 150, 2, 1.0,
       "holds 400 samples but its header gives 2000"},
      {"one channel partial", {100, 0, 1, 1000, 100, 10, 3}, 3, 99, 3, 1.0,
       "holds 300 samples but its header gives 1000"},
      {"room full", {100, 0, 1, 1000, 100, 1, 3}, 3, 0, 2, 1.0, ""},
      {"zero announced", {100, 0, 1, 1000, 100, 0, 3}, 3, 0, 1, 1.0, ""},
      {"version 64 fixes rate and count", {64, 0, 1, 1234, 100, 0, 3}, 3, 0, 3, 1000.0 / 3000, ""},
      {"version 644 fixes count", {644, 0, 1, 1000, 100, 0, 3}, 3, 0, 3, 1.0, ""},
      {"save status 3 computes count", {50, 3, 1, 1000, 100, 0, 3}, 3, 0, 3, 1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    DatImage image;
    image.header = c.header;
    const int channels = c.header[2];
    // Header word 0 equal to 64 means 3000 Hz whatever word 3 says, so 100 ms hold 300 samples,
    // not the 123 that 1234 Hz would give.
    const int perStretch = c.header[4] * (c.header[0] == 64 ? 3000 : c.header[3]) / 1000;
    image.names.assign(static_cast<std::size_t>(channels), "n");
    image.commentLines = {"", "", ""};
    for (int s = 0; s < c.fullStretches; ++s) {
      std::vector<std::vector<std::int16_t>> stretch;
      // Neighbouring stretches share seeds here, which does no harm because this test checks
      // counts and not values.
      for (int i = 0; i < channels; ++i) stretch.push_back(block(perStretch, s + i));
      image.addStretch(stretch);
    }
    image.body.insert(image.body.end(), static_cast<std::size_t>(c.partialSamples), 7);
    const Result<Recording> r = readDat(image, dir);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value.Numst, c.expectNumst);
    EXPECT_EQ(r.value.Ch_size, c.expectNumst * perStretch);
    EXPECT_DOUBLE_EQ(r.value.Dt, c.expectDt);
    // The exact size shows that samples of the incomplete stretch are not left at the end of Data.
    EXPECT_EQ(r.value.Data.size(), static_cast<std::size_t>(c.expectNumst * perStretch * channels));
    if (c.warning.empty()) {
      EXPECT_TRUE(r.value.readWarnings.empty());
    } else {
      ASSERT_EQ(r.value.readWarnings.size(), 1u);
      EXPECT_NE(r.value.readWarnings[0].find(c.warning), std::string::npos) << r.value.readWarnings[0];
    }
  }
}

TEST(OpenDat, ReadsThreeCommentLinesAtLeastAndTimestampFromName) {
  ScratchDir dir;
  DatImage image;
  // Word 6 announces one comment line, yet all three must be read.
  image.header = {100, 0, 1, 1000, 100, 10, 1, 0, 0, 0, 0, 0};
  image.names = {"a"};
  image.commentLines = {"l1", "l2", "l3"};
  // The leading digits are read in pairs as year, month, day, hour and minute: 94 05 17 13 42. The
  // year becomes 1994 in Specifications and the seconds become 0.
  image.recordingName = "9405171342 slice 2";
  image.addStretch({block(100, 1)});
  const Result<Recording> r = readDat(image, dir);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.texts.comment, "l1\nl2\nl3");
  EXPECT_EQ(r.value.texts.filename, "9405171342 slice 2");
  EXPECT_EQ(r.value.texts.date, "94-05-17");
  EXPECT_EQ(r.value.texts.time, "13:42");
  const std::array<int, 6> expected{1994, 5, 17, 13, 42, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.value.Specifications[8 + i], expected[i]);
}

TEST(OpenDat, RefusesBrokenFilesWithAClearMessage) {
  // A file that opens, so that each case built on it fails for the one thing it changes.
  const auto base = [] {
    DatImage image;
    image.header = {100, 0, 1, 1000, 100, 10, 3, 0, 0, 0, 0, 0};
    image.names = {"a"};
    image.commentLines = {"x", "y", "z"};
    image.addStretch({block(100, 1)});
    return image;
  };
  const auto withNumber = [&](int index, std::int16_t value) {
    DatImage image = base();
    image.header[static_cast<std::size_t>(index)] = value;
    return image.bytes();
  };
  // Several makers capture base and withNumber by reference, so they must run before this test
  // returns.
  const std::vector<test::BadFileCase> cases = {
      {"empty", [] { return std::vector<std::uint8_t>{}; }, "empty"},
      {"short header", [&] { return test::truncated(base().bytes(), 20); }, "too short"},
      {"no channels", [&] { return withNumber(2, 0); }, "0 channels"},
      {"twelve channels", [&] { return withNumber(2, 12); }, "12 channels"},
      {"rate zero", [&] { return withNumber(3, 0); }, "sampling rate"},
      {"stretch zero", [&] { return withNumber(4, 0); }, "stretch"},
      {"name without backquote",
       [] {
         DatImage i;
         i.header[2] = 1;
         auto b = i.bytes();
         // The header takes 12 words of 2 bytes, so 24 + 5 leaves five bytes in which a channel
         // name could start but not end.
         b.resize(24 + 5);
         return b;
       },
       "no closing backquote"},
      {"comment over 599",
       [&] {
         DatImage i = base();
         i.commentLines[1] = std::string(700, 'c');
         return i.bytes();
       },
       "longer than 599"},
      {"no complete stretch",
       [&] {
         DatImage i = base();
         // One channel at 1000 Hz needs 100 samples for a 100 ms stretch, so 50 leave none
         // complete.
         i.body.resize(50);
         return i.bytes();
       },
       "no complete stretch"},
  };
  test::expectEachRejected(cases, "bad.dat", Open_dat);
}

}  // namespace
}  // namespace vantrel
