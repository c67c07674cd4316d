/*
 * Builds Tavik recordings in memory, writes them to a scratch directory and checks what
 * readRecording makes of them. A TvkImage is filled in, turned into bytes and read back through
 * readImage, so expected values come from the same image that produced the file. The tests cover
 * layout rules, sample counts, filters and optional blocks, then files that must be refused and
 * damaged files that must still open with a warning. The last test checks how the file name's
 * ending selects a reader. Each case gets its own image, and a table row usually changes one thing
 * in a valid file.
 */
#include "formats/tvk_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "formats/recording_io.h"
#include "support/bad_file_cases.h"
#include "support/dat_builder.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;
using test::TvkImage;

// Sends the image through a real file, because the reader takes a path and not bytes. The
// directory belongs to the caller and must outlive the call. The Result comes back unchecked, so a
// test can examine either the value or the error.
Result<Recording> readImage(const TvkImage& image, const ScratchDir& dir,
                            const std::string& name = "rec.tvk") {
  test::writeBytes(dir / name, image.bytes());
  return readRecording(dir / name);
}

// Values wrap within -2000 to 2000, so they fit 16 bits. With step 37 the first are -2000, -1963
// and -1926. As 37 and 4001 share no factor, no value repeats within 4001 samples, which makes a
// shifted or swapped sample visible.
std::vector<std::int16_t> ramp(std::size_t count, int step = 37) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int16_t>((static_cast<int>(i) * step) % 4001 - 2000);
  return out;
}

// Every ordinary layout converts with its own rule, reads its texts in its own
// text form and copies the header words it found.
TEST(OpenTvk, EachLayoutReadsTextsGainsUnitsAndValues) {
  struct Case {
    std::int32_t version;
    std::string comment;
    // False for 700 and 712: the image still stores gains, but the values must be converted as if
    // each gain were 1.
    bool gainsApply;
    bool unitsApply;  // scale numbers 8192000, 4096000, 2048000 become 2, 1, 0.5
    // The units block is read for its texts only, so the text comes from the file while the scale
    // stays 1.
    bool scalesForcedToOne;
  };
  const Case cases[] = {
      {700, "", false, false, false},  // empty comment still has its terminator byte
      {712, "first\nsecond\n", false, false, false},
      {713, "", true, false, false},  // empty comment is one filler byte
      {730, "note\n", true, false, false},
      {731, "", true, false, false},  // K = 2: units block present but not read
      {733, "run 3\n", true, false, false},
      {734, "x\n", true, false, true},  // units read, scales ignored
      {735, "", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ScratchDir dir;
    TvkImage image;
    image.version = c.version;
    image.channels = 3;
    image.rateHz = 4000;
    // There are eight gain slots whatever the channel count. The 7s sit past the three channels in
    // use and would show up in the values if a wrong slot were read.
    image.gains = {1, 10, 100, 7, 7, 7, 7, 7};
    image.comment = c.comment;
    image.names = {"Vm", "", "Nerve"};
    // Layouts before 731 get no units block. The expectations below dereference image.units only
    // for 734 and 735, where it is set.
    if (c.version >= 731) image.units = test::TvkUnits{{"mV", "nA", "V"}, {8192000, 4096000, 2048000}};
    image.samples = ramp(3 * 50);
    const Result<Recording> r = readImage(image, dir);
    ASSERT_TRUE(r.ok()) << r.error;
    const Recording& rec = r.value;
    EXPECT_EQ(rec.Version, c.version);
    EXPECT_EQ(rec.NumChannels, 3);
    EXPECT_EQ(rec.Ch_size, 50);
    // The sample interval is in milliseconds: 1000 / 4000 Hz = 0.25. The 150 samples over 3
    // channels give 50 per channel, hence 12.5 ms in all.
    EXPECT_DOUBLE_EQ(rec.Dt, 0.25);
    EXPECT_DOUBLE_EQ(rec.Max_t_in_data, 50 * 0.25);
    EXPECT_EQ(rec.texts.comment, c.comment);
    EXPECT_EQ(rec.texts.names[0], "Vm");
    EXPECT_EQ(rec.texts.names[1], "");
    EXPECT_EQ(rec.texts.names[2], "Nerve");
    EXPECT_EQ(rec.texts.date, "2013-05-07");
    EXPECT_EQ(rec.texts.time, "14:03:09");
    EXPECT_EQ(rec.texts.filename, "rec.tvk");
    EXPECT_DOUBLE_EQ(rec.texts.samplingRateKHz, 4.0);
    const std::vector<std::uint8_t> bytes = image.bytes();
    // Word w sits at byte 4 * w of the file, so this compares the reader's copy with the raw
    // header.
    for (int w = 1; w <= 13; ++w) EXPECT_EQ(rec.Specifications[w], test::getWord(bytes, 4 * w)) << w;
    EXPECT_EQ(rec.Data, image.samples);

    // A scale is its scale number divided by 4096000, so 8192000 gives 2 and 2048000 gives 0.5.
    const double scales[3] = {2.0, 1.0, 0.5};
    for (int i = 0; i < 3; ++i) {
      const int gain = c.gainsApply ? image.gains[i] : 1;
      const double scale = c.unitsApply ? scales[i] : 1.0;
      EXPECT_EQ(rec.GainList[i], gain);
      EXPECT_EQ(rec.Scale_factor[i], scale);
      EXPECT_EQ(rec.Units[i], c.unitsApply || c.scalesForcedToOne ? image.units->texts[i] : "V");
      for (int j = 0; j < rec.Ch_size; j += 7) {
        // Samples are interleaved, so channel i of frame j is at 3 * j + i. For 735, channel 2 of
        // frame 0 has count -1926, scale 0.5 and gain 100, which gives 0.00244141 * -1926 / 0.5 /
        // 100, about -0.0940. The tolerance is relative because gains spread the values over two
        // decades.
        const double expected = 0.00244141 * image.samples[3 * j + i] / scale / gain;
        EXPECT_NEAR(rec.Ch_in_mV[i][j], expected, 1e-12 * std::abs(expected)) << i << "," << j;
      }
    }
  }
}

TEST(OpenTvk, SampleCountComesFromWordFiveOrFileLengthByLayout) {
  struct Case {
    std::int32_t version;
    std::int32_t channels;
    std::size_t samplesInFile;
    // What the header claims, set apart from samplesInFile so that the two can disagree.
    std::int32_t wordFive;
    std::int32_t expectTotal;
  };
  const Case cases[] = {
      {700, 3, 3001, 3001, 3001},  // 1000 per channel, the odd sample still held
      {713, 2, 400, 300, 300},     // word 5 decides, the rest is not read
      {713, 2, 400, 900, 400},     // word 5 past the end: what is there
      {731, 2, 400, 100, 400},     // 731 ignores word 5
      {735, 4, 401, 0, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.wordFive));
    ScratchDir dir;
    TvkImage image;
    image.version = c.version;
    image.channels = c.channels;
    image.samples = ramp(c.samplesInFile);
    image.totalSamplesWord = c.wordFive;
    const Result<Recording> r = readImage(image, dir);
    ASSERT_TRUE(r.ok()) << r.error;
    // The recording holds the total that was actually used, not the word as stored: 900 in the
    // file becomes 400 here.
    EXPECT_EQ(r.value.Specifications[5], c.expectTotal);
    // Integer division drops an incomplete last frame: 3001 / 3 is 1000 and 401 / 4 is 100. Data
    // still keeps the leftover sample, so its size follows the total and not Ch_size times the
    // channels.
    EXPECT_EQ(r.value.Ch_size, c.expectTotal / c.channels);
    EXPECT_EQ(r.value.Data.size(), static_cast<std::size_t>(c.expectTotal));
    EXPECT_DOUBLE_EQ(r.value.Max_t_in_data, (c.expectTotal / c.channels) * r.value.Dt);
  }
}

// A low-pass filter recorded for channel 1 removes its 200 Hz part and leaves
// the 10 Hz part advanced by taps - (taps - 1) / 2 samples; channel 0 (kind 0)
// and the raw counts stay as they were, and so does the last value.
TEST(OpenTvk, FilterBlockAppliesRecordedLowPassWithShift) {
  ScratchDir dir;
  const int taps = 61, n = 2000;
  TvkImage image;
  image.channels = 2;
  image.rateHz = 1000;
  // Encodes a cut-off the way the filter block stores it: 50 Hz becomes 50 * 409.6 * 100 =
  // 2048000. In the entry for channel 1 the fields are the kind, the lower and upper cut-off, a
  // further number and the taps.
  const auto number = [](double hz) { return static_cast<std::int32_t>(hz * 409.6 * 100.0); };
  // The low-pass uses the upper cut-off; the lower one is set high so that using it would fail.
  image.filters = std::vector<test::TvkFilter>{{0, 0, 0, 0, 0}, {1, number(300), number(50), 3, taps}};
  // The part that must survive: 1000 counts high with a period of 100 samples. It is kept as a
  // function so the check can evaluate it at a shifted index.
  auto low = [](int j) { return 1000.0 * std::sin(2 * std::numbers::pi * 10.0 * j / 1000.0); };
  for (int j = 0; j < n; ++j) {
    // Channel 0 is a sawtooth from 0 to 99, whose sharp drops would be smeared if the filter
    // reached the wrong channel.
    image.samples.push_back(static_cast<std::int16_t>(j % 100));
    image.samples.push_back(static_cast<std::int16_t>(
        std::lround(low(j) + 500.0 * std::sin(2 * std::numbers::pi * 200.0 * j / 1000.0))));
  }
  const Result<Recording> r = readImage(image, dir);
  ASSERT_TRUE(r.ok()) << r.error;
  const Recording& rec = r.value;
  EXPECT_EQ(rec.Type[1], 1);
  EXPECT_EQ(rec.Window_size[1], taps);
  EXPECT_EQ(rec.Data, image.samples);
  for (int j = 0; j < n; ++j) EXPECT_DOUBLE_EQ(rec.Ch_in_mV[0][j], 0.00244141 * (j % 100));
  // With 61 taps this is 61 - 30 = 31, so output j is compared with the input wave at j + 31.
  const int advance = taps - (taps - 1) / 2;
  double worst = 0.0;
  // Leaves out a filter length at both ends, where the window does not lie fully inside the data.
  // Dividing by 0.00244141 turns the value back into counts.
  for (int j = taps; j + advance < n - taps; ++j) {
    worst = std::max(worst, std::abs(rec.Ch_in_mV[1][j] / 0.00244141 - low(j + advance)));
  }
  EXPECT_LT(worst, 20.0);  // of an amplitude of 1000 counts; the 200 Hz part alone is 500
  // The last frame is n - 1, so channel 1 is at 2 * (n - 1) + 1 = 2 * n - 1. Its value must equal
  // the unfiltered count.
  EXPECT_DOUBLE_EQ(rec.Ch_in_mV[1][n - 1], 0.00244141 * image.samples[2 * n - 1]);
}

TEST(OpenTvk, ExtraBlockKeepsItsBytesWithAndWithoutFilterBlock) {
  const std::vector<std::uint8_t> extra = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 9, 8, 7, 6};
  // The block must come back with the same bytes and length whether or not a filter block is also
  // in the file.
  for (bool withFilter : {false, true}) {
    SCOPED_TRACE(withFilter);
    ScratchDir dir;
    TvkImage image;
    image.extra = extra;
    if (withFilter) image.filters = std::vector<test::TvkFilter>{{0, 0, 0, 0, 0}};
    image.samples = ramp(10);
    const Result<Recording> r = readImage(image, dir);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value.extraBlock, extra);
    EXPECT_EQ(r.value.Flags[1], 1);
  }
}

// Every broken file gives a message naming the file and the problem.
TEST(OpenTvk, RefusesBrokenFilesWithAClearMessage) {
  // A valid two-channel image with a comment, names, units and filters. Each call returns a new
  // one, so a case that breaks its copy cannot affect the others.
  const auto base = [] {
    TvkImage image;
    image.channels = 2;
    image.names = {"a", "b"};
    image.comment = "c\n";
    image.units = test::TvkUnits{{"mV", "mV"}, {4096000, 4096000}};
    image.filters = std::vector<test::TvkFilter>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    image.samples = ramp(20);
    return image;
  };
  // Replaces one header word and leaves the rest consistent, so the refusal can be traced to that
  // word. The image is taken by value and the caller's stays as it was.
  const auto withWord = [&](int word, std::int32_t value, TvkImage image) {
    image.overrides[word] = value;
    return image.bytes();
  };
  // Changes where an optional block is said to start. After the 128-byte header come 12 flags (48
  // bytes) and then 12 positions, so the position of block 2 is at 128 + 48 + 8 = 184. The flag
  // stays set, because base() has both blocks.
  const auto withPosition = [&](int block, std::int32_t value) {
    std::vector<std::uint8_t> bytes = base().bytes();
    test::putWord(bytes, 128 + 48 + 4 * static_cast<std::size_t>(block), value);
    return bytes;
  };
  // Drops the units and filter blocks, leaving a plain image for the layouts before 731.
  const auto older = [&](std::int32_t version) {
    TvkImage image = base();
    image.version = version;
    image.units.reset();
    image.filters.reset();
    return image;
  };
  // The last string of each row is a part of the expected message. The region length is word 0
  // times 1024 bytes, so 0x7FFFFFFF also checks that the product does not wrap in 32 bits. Word 15
  // is the gain of channel 1, since the gains start at word 14.
  const std::vector<test::BadFileCase> cases = {
      {"empty", [] { return std::vector<std::uint8_t>{}; }, "empty"},
      {"eight bytes", [&] { return test::truncated(base().bytes(), 8); }, "too short"},
      {"short header", [&] { return test::truncated(base().bytes(), 100); }, "shorter than its layout"},
      {"no channels", [&] { return withWord(3, 0, base()); }, "0 channels"},
      {"nine channels", [&] { return withWord(3, 9, base()); }, "9 channels"},
      {"rate zero", [&] { return withWord(4, 0, base()); }, "sampling rate"},
      {"rate negative", [&] { return withWord(4, -1000, base()); }, "sampling rate"},
      {"no header blocks", [&] { return withWord(0, 0, base()); }, "header blocks"},
      {"region past end", [&] { return withWord(0, 3, base()); }, "past the end"},
      {"region overflow", [&] { return withWord(0, 0x7FFFFFFF, base()); }, "past the end"},
      {"comment past region", [&] { return withWord(23, 5000, base()); }, "comment"},
      {"negative name length", [&] { return withWord(25, -3, base()); }, "negative"},
      {"700 comment over 599", [&] { return withWord(16, 600, older(700)); }, "at most 599"},
      {"713 name over 599", [&] { return withWord(24, 700, older(713)); }, "at most 599"},
      {"units block outside", [&] { return withPosition(0, 1020); }, "block 0"},
      {"units block before start", [&] { return withPosition(0, 0); }, "block 0"},
      {"filter block outside", [&] { return withPosition(2, 2000); }, "block 2"},
      {"gain zero", [&] { return withWord(15, 0, base()); }, "gain of channel 1"},
      {"no samples",
       [&] {
         TvkImage i = base();
         i.samples.clear();
         return i.bytes();
       },
       "no samples"},
      {"scale number zero",
       [&] {
         // The conversion divides by the scale, so a zero scale number has no usable value.
         TvkImage i = base();
         i.units->scaleNumbers[1] = 0;
         return i.bytes();
       },
       "scale number of channel 1"},
  };
  test::expectEachRejected(cases, "bad.tvk", readRecording);
}

// Damage that leaves the samples readable: the file opens with what it
// holds, and a warning says what was short or skipped.
TEST(OpenTvk, OpensReadableDamagedFilesWithAWarning) {
  struct Case {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::int32_t expectSamples;  // all channels
    std::vector<std::string> warningParts;
    int droppedBlock = -1;  // a block whose flag the reader cleared
  };
  // Two channels of 20 frames each, without optional blocks. The program code is a parameter
  // because clamp recordings go through the same damage.
  const auto image = [](std::int32_t code, std::int32_t version) {
    TvkImage i;
    i.programCode = code;
    i.version = version;
    i.channels = 2;
    i.names = {"a", "b"};
    i.samples = ramp(40);
    return i;
  };
  const auto bytesOf = [](TvkImage i) { return i.bytes(); };
  // Word 5 must be set before the resize, so that it still says 40 while the file holds fewer.
  // Each length used below is even, which keeps the last frame whole.
  const auto cut = [](TvkImage i, std::size_t keep) {
    i.totalSamplesWord = static_cast<std::int32_t>(i.samples.size());
    i.samples.resize(keep);
    return i.bytes();
  };
  // Block `block` flagged at a position past the header region.
  const auto blockOutside = [](TvkImage i, int block) {
    // The flags follow the header words and the positions follow the flags, k entries each. With k
    // = 2, block 1 has its flag at flags + 4 and its position at flags + 4 * (2 + 1) = flags + 12.
    // Both are patched in the finished bytes, so no block content is added.
    std::vector<std::uint8_t> bytes = i.bytes();
    const std::size_t k = i.blockSlots();
    const std::size_t flags = static_cast<std::size_t>(i.headerWords()) * 4;
    test::putWord(bytes, flags + 4 * static_cast<std::size_t>(block), 1);
    test::putWord(bytes, flags + 4 * (k + static_cast<std::size_t>(block)), 5000);
    return bytes;
  };
  const std::vector<Case> cases = {
      {"735 cut to half", [&] { return cut(image(0, 735), 20); }, 20, {"holds 20 samples", "gives 40"}},
      {"713 cut short", [&] { return cut(image(0, 713), 30); }, 30, {"holds 30 samples", "gives 40"}},
      {"700 cut short", [&] { return cut(image(0, 700), 10); }, 10, {"holds 10 samples", "gives 40"}},
      {"dynamic clamp cut short", [&] { return cut(image(1, 735), 24); }, 24, {"holds 24", "gives 40"}},
      {"filter without taps",
       [&] {
         // Kind 1 asks for a filter, but its taps are 0, so there is nothing to apply.
         TvkImage i = image(0, 735);
         i.filters = std::vector<test::TvkFilter>{{1, 0, 4096000, 0, 0}, {0, 0, 0, 0, 0}};
         return i.bytes();
       },
       40,
       {"filter of channel 0", "unfiltered"}},
      {"731 units block outside", [&] { return blockOutside(image(0, 731), 0); }, 40, {"block 0", "skipped"}, 0},
      {"731 extra block outside", [&] { return blockOutside(image(0, 733), 1); }, 40, {"block 1", "skipped"}, 1},
      {"735 extra block outside", [&] { return blockOutside(image(0, 735), 1); }, 40, {"block 1", "skipped"}, 1},
      {"clamp units block outside", [&] { return blockOutside(image(2, 735), 0); }, 40, {"block 0", "skipped"}, 0},
      {"clamp filter block outside", [&] { return blockOutside(image(1, 735), 2); }, 40, {"block 2", "skipped"}, 2},
      {"whole file", [&] { return bytesOf(image(0, 735)); }, 40, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    test::writeBytes(dir / "damaged.tvk", c.bytes());
    const Result<Recording> r = readRecording(dir / "damaged.tvk");
    ASSERT_TRUE(r.ok()) << r.error;
    const Recording& rec = r.value;
    EXPECT_EQ(rec.Specifications[5], c.expectSamples);
    EXPECT_EQ(rec.Ch_size, c.expectSamples / 2);
    // An undamaged file must give no warning at all, which guards against warnings on ordinary
    // recordings.
    if (c.warningParts.empty()) {
      EXPECT_TRUE(rec.readWarnings.empty());
      continue;
    }
    ASSERT_EQ(rec.readWarnings.size(), 1u);
    EXPECT_NE(rec.readWarnings[0].find("damaged.tvk"), std::string::npos) << rec.readWarnings[0];
    for (const std::string& part : c.warningParts)
      EXPECT_NE(rec.readWarnings[0].find(part), std::string::npos) << rec.readWarnings[0];
    // The file's flag was set to 1, so a 0 here can only come from the reader clearing it.
    if (c.droppedBlock >= 0) {
      EXPECT_EQ(rec.Flags[static_cast<std::size_t>(c.droppedBlock)], 0);
    }
    // The samples read are the file's, unfiltered where the filter was skipped.
    const double factor = rec.Ch_in_mV[0][3] / rec.Data[6];
    // Data[6] is channel 0 of frame 3, present even in the shortest case of 5 frames. Program code
    // 0 uses the fixed factor, and clamp recordings use the one kept in the recording.
    EXPECT_NEAR(factor, rec.Specifications[1] == 0 ? 0.00244141 : rec.ConversionFactor, 1e-12);
  }
}

TEST(ReadRecording, DispatchesOnTheLastThreeCharactersCaseSensitively) {
  ScratchDir dir;
  TvkImage image;
  image.samples = ramp(8);
  // The contents are a valid recording, so only the name can cause the refusal. The last three
  // characters of data.ab are ".ab", and the message puts its own dot before them, hence "..ab".
  for (const std::string name : {"a.TVK", "data.ab"}) test::writeBytes(dir / name, image.bytes());
  EXPECT_EQ(readRecording(dir / "a.TVK").error, "File extension \".TVK\" unknown.");
  EXPECT_EQ(readRecording(dir / "data.ab").error, "File extension \"..ab\" unknown.");
  // The ending is accepted here, so the error comes from opening the file.
  EXPECT_NE(readRecording(dir / "missing.tvk").error.find("Cannot open"), std::string::npos);

  test::writeBytes(dir / "a.tvk", image.bytes());
  EXPECT_TRUE(readRecording(dir / "a.tvk").ok());
  test::DatImage dat;
  dat.names = {"x"};
  dat.commentLines = {"", "", ""};
  dat.addStretch({ramp(100)});
  test::writeBytes(dir / "b.dat", dat.bytes());
  const Result<Recording> r = readRecording(dir / "b.dat");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.texts.names[0], "x");
}

}  // namespace
}  // namespace vantrel
