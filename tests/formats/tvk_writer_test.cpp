/*
 * Saves recordings with the Tavik writer and reads the results back, comparing bytes, header words
 * and converted values. Most tests make a source file from a TvkImage, load it, save all or part
 * of it and reread the copy; others start from a recording built in memory or from a legacy file.
 * They cover whole saves, channel and time selections, appending to an existing file and clamp
 * recordings with computed channels. Refused operations must leave the target as it was. The
 * comparisons rely on the reader, so a change in its conversion rules affects these tests too.
 */
#include "formats/tvk_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "formats/dat_reader.h"
#include "formats/recording_io.h"
#include "support/dat_builder.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;
using test::TvkImage;

// Writes the image and returns the recording read from it. The check is an EXPECT because ASSERT
// macros need a function returning void, so after a failure the test runs on with whatever the
// Result holds. The file stays in the directory, and a later step may use it by name.
Recording load(const TvkImage& image, const ScratchDir& dir, const std::string& name = "source.tvk") {
  test::writeBytes(dir / name, image.bytes());
  Result<Recording> r = readRecording(dir / name);
  EXPECT_TRUE(r.ok()) << r.error;
  return std::move(r.value);
}

Recording reread(const std::filesystem::path& path) {
  Result<Recording> r = readRecording(path);
  EXPECT_TRUE(r.ok()) << r.error;
  return std::move(r.value);
}

// Interleaved samples from -3000 to 2999. Neighbouring channels are 977 apart before wrapping, so
// mixed-up channels are noticed: frame 1 of channel 2 is (31 + 1954) % 6000 - 3000 = -1015.
std::vector<std::int16_t> frames(int channels, int count) {
  std::vector<std::int16_t> out;
  for (int j = 0; j < count; ++j) {
    for (int i = 0; i < channels; ++i)
      out.push_back(static_cast<std::int16_t>(((j * 31 + i * 977) % 6000) - 3000));
  }
  return out;
}

// Puts the number of computed channels as two digits at bytes 27 and 28, after 27 bytes of padding
// and before more text. The text around the digits shows whether a save that changes the count
// leaves the rest alone. With "02" the block is 36 bytes long.
std::vector<std::uint8_t> clampBlock(const std::string& count) {
  std::vector<std::uint8_t> block(27, 'p');
  const std::string rest = count + "gain=3;";
  block.insert(block.end(), rest.begin(), rest.end());
  return block;
}

// A recording read from a Tavik file and saved whole is the same file byte
// for byte, whatever its layout and optional blocks.
TEST(WriteTvkAll, ReproducesTheFileOfEveryLayout) {
  // Entries past the channel count are zero, as a save writes them.
  const test::TvkUnits plainUnits{{"V", "V", "V"}, {4096000, 8192000, 2048000}};
  // Six entries, because the clamp case has six channels: four recorded and two computed.
  const test::TvkUnits clampUnits{{"V", "V", "V", "V", "V", "V"}, {4096000, 8192000, 2048000, 4096000, 1, 2}};
  const test::TvkUnits namedUnits{{"mV", "nA", "uV"}, {4096000, 8192000, 2048000}};
  const std::vector<std::uint8_t> extra = {10, 20, 30, 40, 50, 60, 70, 80};
  // The setup runs after the common values are filled in, so it can override any of them.
  struct Case {
    std::string name;
    std::function<void(TvkImage&)> setup;
  };
  const std::vector<Case> cases = {
      {"700",
       [](TvkImage& i) {
         i.version = 700;
         i.comment = "a\nb\n";
       }},
      {"713 empty comment",
       [](TvkImage& i) {
         i.version = 713;
         i.comment.clear();
       }},
      // K = 2: the unit texts are not read, so only default texts survive a save.
      {"731 units and extra",
       [&](TvkImage& i) {
         i.version = 731;
         i.units = plainUnits;
         i.extra = extra;
       }},
      {"734 all blocks",
       [&](TvkImage& i) {
         // The filters of channels 1 and 2 have kind 0 but nonzero fields. The save must keep
         // those numbers even though no filter is applied.
         i.version = 734;
         i.units = namedUnits;
         i.extra = extra;
         i.filters = std::vector<test::TvkFilter>{{0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}, {0, 5, 6, 7, 8}};
       }},
      {"735 filtered",
       [&](TvkImage& i) {
         // Filtering changes Ch_in_mV only, while Data keeps the raw counts. Saving the raw counts
         // lets the copy match the source, and reading it filters them once more to the same
         // values.
         i.units = namedUnits;
         i.filters =
             std::vector<test::TvkFilter>{{1, 0, 2048000, 3, 21}, {0, 0, 0, 0, 0}, {2, 409600, 0, 2, 31}};
       }},
      {"dynamic clamp",
       [&](TvkImage& i) {
         // Only the four recorded channels have names. The block's "02" makes the last two of the
         // six channels computed ones.
         i.programCode = 1;
         i.channels = 6;
         i.word22 = 16;
         i.names.resize(4);
         i.units = clampUnits;
         i.clampBlock = clampBlock("02");
       }},
      {"phase response",
       [](TvkImage& i) {
         i.programCode = 2;
         i.version = 712;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TvkImage image;
    image.channels = 3;
    image.rateHz = 5000;
    image.gains = {1, 10, 100, 2, 3, 4, 5, 6};
    image.comment = "cell 4\nbath 2 mM\n";
    image.names = {"Vm", "", "Nerve", "d", "e", "f"};
    c.setup(image);
    // Must follow the setup, which may change the channel count. Six names become three in the
    // ordinary cases, while the clamp case keeps its four because the smaller number wins.
    image.names.resize(std::min<std::size_t>(image.names.size(), static_cast<std::size_t>(image.channels)));
    // Made last for the same reason: the interleaving depends on the final channel count.
    image.samples = frames(image.channels, 300);
    const Recording rec = load(image, dir);
    ASSERT_EQ(rec.NumChannels, image.channels);
    const std::filesystem::path out = dir / "copy.tvk";
    const Status s = write_tvk_file_all(rec, rec.texts, out);
    ASSERT_TRUE(s.ok()) << s.error;
    // The source file was written from the same bytes, so this compares the copy with its source
    // in full, header padding included.
    EXPECT_EQ(test::readBytes(out), image.bytes());
    const Recording back = reread(out);
    // Exact equality is right here, since both recordings are converted from identical bytes.
    for (int i = 0; i < rec.NumChannels; ++i) EXPECT_EQ(back.Ch_in_mV[i], rec.Ch_in_mV[i]) << i;
  }
}

TEST(WriteHeader, HeaderRegionIsWholeBlocksHoldingItsContent) {
  for (int extraChars : {0, 1}) {
    SCOPED_TRACE(extraChars);
    ScratchDir dir;
    TvkImage image;
    image.samples = frames(1, 10);
    const Recording rec = load(image, dir);
    PanelTexts texts = rec.texts;
    // The first 224 bytes are the 128-byte header with its flags and positions. A comment of 799
    // characters and a line feed adds 800, which fills one block of 1024 exactly. One more
    // character must bring a second whole block.
    texts.comment = std::string(1024 - 224 - 1 + extraChars, 'c');  // plus its line feed
    const Result<std::vector<std::uint8_t>> header = writeHeader(rec, texts, 10, std::vector<int>{0});
    ASSERT_TRUE(header.ok()) << header.error;
    EXPECT_EQ(header.value.size(), 1024u * (1 + extraChars));
    // Word 0 counts the blocks and word 23 holds the comment length with its line feed, 800 or
    // 801.
    EXPECT_EQ(test::getWord(header.value, 0), 1 + extraChars);
    EXPECT_EQ(test::getWord(header.value, 4 * 23), 1024 - 224 + extraChars);
  }
}

// 100 ms to 200 ms of an 8 kHz recording, channels 0 and 2 of 3.
TEST(WriteTvkRange, WritesTickedChannelsOfTheWindow) {
  ScratchDir dir;
  TvkImage image;
  image.channels = 3;
  image.rateHz = 8000;
  image.gains = {1, 10, 100, 1, 1, 1, 1, 1};
  image.names = {"zero", "one", "two"};
  image.samples = frames(3, 4000);
  const Recording rec = load(image, dir);
  PerChannel<int> check{};
  // All entries are ticked, also those past the three channels, yet tickedChannels must return
  // only channels the recording has.
  check.fill(1);
  check[1] = 0;
  const std::vector<int> channels = tickedChannels(rec, check);
  ASSERT_EQ(channels, (std::vector<int>{0, 2}));
  // At 8 samples per ms, 100 ms is frame 800 and 200 ms is frame 1600. The last index is
  // exclusive, so 800 frames are written.
  const SampleRange range = sampleRangeForWindow(rec, 100.0, 200.0);
  EXPECT_EQ(range.first, 800);
  EXPECT_EQ(range.last, 1600);
  const std::filesystem::path out = dir / "range.tvk";
  ASSERT_TRUE(write_tvk_file_range(rec, rec.texts, out, channels, range).ok());
  const std::vector<std::uint8_t> bytes = test::readBytes(out);
  // Byte 12 is word 3, the channel count, and byte 20 is word 5, the total over all channels: 800
  // frames * 2 channels = 1600. That it equals range.last is a coincidence of these numbers.
  EXPECT_EQ(test::getWord(bytes, 12), 2);
  EXPECT_EQ(test::getWord(bytes, 20), 1600);
  // Gains move with their channels: source channel 2 becomes channel 1 in the file, so its gain of
  // 100 goes to word 15.
  EXPECT_EQ(test::getWord(bytes, 4 * 14), 1);
  EXPECT_EQ(test::getWord(bytes, 4 * 15), 100);
  const Recording back = reread(out);
  EXPECT_EQ(back.texts.names[0], "zero");
  EXPECT_EQ(back.texts.names[1], "two");
  ASSERT_EQ(back.Ch_size, 800);
  for (int j = 0; j < 800; ++j) {
    // The window starts at source frame 800, and channels 0 and 2 sit at offsets 0 and 2 of each
    // three-sample frame.
    ASSERT_EQ(back.Data[2 * j], image.samples[3 * (800 + j)]);
    ASSERT_EQ(back.Data[2 * j + 1], image.samples[3 * (800 + j) + 2]);
  }
  EXPECT_EQ(back.Ch_in_mV[1][5], rec.Ch_in_mV[2][805]);
}

TEST(WriteTvkRange, ClampsTheWindowToTheRecording) {
  ScratchDir dir;
  TvkImage image;
  image.channels = 2;
  image.rateHz = 1000;
  image.samples = frames(2, 500);
  const Recording rec = load(image, dir);
  struct Case {
    double start, end;
    std::int64_t first, last;
  };
  // At 1000 Hz one millisecond is one frame, so fractions show the rounding: 10.9 gives 10 and
  // 20.2 gives 20. A reversed window becomes empty at its start, one past the end becomes empty at
  // 500, and a NaN start counts as 0. An end of 1e12 must be limited to the 500 frames.
  const Case cases[] = {{-50.0, 1e12, 0, 500},
                        {10.9, 20.2, 10, 20},
                        {300.0, 100.0, 300, 300},
                        {600.0, 700.0, 500, 500},
                        {std::nan(""), 5.0, 0, 5}};
  for (const Case& c : cases) {
    const SampleRange r = sampleRangeForWindow(rec, c.start, c.end);
    EXPECT_EQ(r.first, c.first) << c.start;
    EXPECT_EQ(r.last, std::max(c.first, c.last)) << c.start;
  }
  // Indices given directly are clamped too; an empty window writes nothing.
  ASSERT_TRUE(write_tvk_file_range(rec, rec.texts, dir / "all.tvk", allChannels(rec), {-100, 100000}).ok());
  EXPECT_EQ(reread(dir / "all.tvk").Data, rec.Data);
  const Status empty = write_tvk_file_range(rec, rec.texts, dir / "none.tvk", allChannels(rec), {300, 100});
  EXPECT_FALSE(empty.ok());
  // The refusal must come without leaving an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.tvk"));
}

TEST(AppendRange, AddsSamplesThenUpdatesWordFive) {
  ScratchDir dir;
  TvkImage image;
  // Layout 713 takes its sample count from word 5, so added samples stay unread until that word is
  // updated.
  image.version = 713;
  image.channels = 3;
  image.gains = {1, 2, 3, 4, 5, 6, 7, 8};
  image.samples = frames(3, 3000);
  const Recording rec = load(image, dir);
  // Starts at a value no file gives, so the check below proves that checkHeader filled it in.
  std::int32_t NumPts = -1;
  // 0 means that the headers match. NumPts is the total over all channels, 3 * 3000 = 9000.
  EXPECT_EQ(checkHeader(rec, dir / "source.tvk", NumPts), 0);
  EXPECT_EQ(NumPts, 9000);

  TvkImage target = image;
  target.samples = frames(3, 3000);
  test::writeBytes(dir / "target.tvk", target.bytes());
  const auto before = std::filesystem::file_size(dir / "target.tvk");
  // Frames 1000 up to but not including 1500: 500 frames * 3 channels * 2 bytes = 3000 bytes
  // added. The total grows by 1500 samples to 10500, which is 3500 frames.
  const Status s = AppendRange(rec, dir / "target.tvk", {1000, 1500});
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(std::filesystem::file_size(dir / "target.tvk"), before + 3000);
  const Recording back = reread(dir / "target.tvk");
  EXPECT_EQ(back.Specifications[5], 10500);
  ASSERT_EQ(back.Ch_size, 3500);
  // The target's own 3000 frames come first, so appended frame 7 is frame 3007 there and frame
  // 1007 in the source.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.Ch_in_mV[i][3000 + 7], rec.Ch_in_mV[i][1007]);
}

TEST(AppendRange, RefusesFilesThatCannotTakeTheSamplesAndLeavesThemUnchanged) {
  ScratchDir dir;
  TvkImage image;
  image.channels = 3;
  image.gains = {1, 2, 3, 4, 5, 6, 7, 8};
  image.units = test::TvkUnits{{"mV", "mV", "mV"}, {4096000, 4096000, 4096000}};
  image.samples = frames(3, 100);
  const Recording rec = load(image, dir);
  // Same samples, rate and gains as rec, differing only in where it is said to come from. The
  // append must be refused on that ground alone.
  Recording fromAbf = rec;
  fromAbf.Version = 0;
  fromAbf.fromTavikFile = false;

  struct Case {
    std::string name;
    std::function<void(TvkImage&)> change;
    std::string expect;
    // Borrowed, not owned: it points to rec or fromAbf above, which outlive the table.
    const Recording* recording;
  };
  // Channel 7 is not in use, but its gain is compared all the same. In the last row 301 samples do
  // not divide by 3, so appended frames would land on the wrong channels.
  const std::vector<Case> cases = {
      {"rate", [](TvkImage& i) { i.rateHz = 2000; }, "Header of the two files not matching.", &rec},
      {"channels",
       [](TvkImage& i) {
         // Cutting 300 samples to 200 keeps 100 whole frames, so the channel count is what differs
         // and not the file's completeness.
         i.channels = 2;
         i.samples.resize(200);
       },
       "Header of the two files not matching.", &rec},
      {"gain of channel 7", [](TvkImage& i) { i.gains[7] = 9; }, "Header of the two files not matching.",
       &rec},
      {"scale number", [](TvkImage& i) { i.units->scaleNumbers[2] = 8192000; },
       "Header of the two files not matching.", &rec},
      {"unit text", [](TvkImage& i) { i.units->texts[0] = "pA"; }, "Header of the two files not matching.",
       &rec},
      {"version", [](TvkImage& i) { i.version = 734; }, "Header of the two files not matching.", &rec},
      {"recording from another format", [](TvkImage&) {}, "Header of the two files not matching.", &fromAbf},
      {"incomplete last frame", [](TvkImage& i) { i.samples.push_back(5); }, "do not match its header", &rec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvkImage target = image;
    c.change(target);
    // Kept to show after the refusal that no byte of the target changed, neither its samples nor
    // its header.
    const std::vector<std::uint8_t> bytes = target.bytes();
    test::writeBytes(dir / "target.tvk", bytes);
    const Status s = AppendRange(*c.recording, dir / "target.tvk", {0, 50});
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error.find(c.expect), std::string::npos) << s.error;
    EXPECT_EQ(test::readBytes(dir / "target.tvk"), bytes);
  }
  // Appending needs an existing file and must not create one.
  EXPECT_EQ(AppendRange(rec, dir / "missing.tvk", {0, 50}).error, "You cannot create new file.");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.tvk"));

  // A 713 file whose word 5 disagrees with its length would be misread after an append.
  TvkImage older = image;
  older.version = 713;
  older.units.reset();
  // Loaded while word 5 still agrees with the 300 samples. Only afterwards is the word set to 150,
  // so the recording is consistent and the target file alone is stale.
  const Recording olderRec = load(older, dir, "older.tvk");
  older.totalSamplesWord = 150;
  const std::vector<std::uint8_t> stale = older.bytes();
  test::writeBytes(dir / "stale.tvk", stale);
  EXPECT_FALSE(AppendRange(olderRec, dir / "stale.tvk", {0, 50}).ok());
  EXPECT_EQ(test::readBytes(dir / "stale.tvk"), stale);
}

// A recording of another format gets a fresh 735 header whose
// units block keeps the counts and still gives back the values shown.
TEST(WriteTvkAll, RecordingFromAnotherFormatGetsFreshHeaderAndSameValues) {
  ScratchDir dir;
  Recording rec;
  // Version 0 marks a recording without a Tavik header to copy from. The fields below are filled
  // by hand and must agree with each other: 2 channels * 1000 frames = 2000 samples, in Data as in
  // word 5.
  rec.Version = 0;
  rec.NumChannels = 2;
  rec.Dt = 0.1;
  rec.Voltsperbit = 10.0 / 32768.0;
  rec.Scale_factor = {0.01, 0.5};
  rec.Units = {"mV", "pA"};
  rec.Flags[0] = 1;
  rec.Ch_size = 1000;
  rec.Specifications[3] = 2;
  rec.Specifications[5] = 2000;
  rec.Data = frames(2, 1000);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 1000; ++j)
      rec.Ch_in_mV[i].push_back(rec.Data[2 * j + i] * rec.Voltsperbit / rec.Scale_factor[i]);
  }
  rec.texts.names = {"Vm", "Im"};
  ASSERT_TRUE(write_tvk_file_all(rec, rec.texts, dir / "abf.tvk").ok());
  const Recording back = reread(dir / "abf.tvk");
  EXPECT_EQ(back.Version, 735);
  EXPECT_EQ(back.Specifications[1], 0);
  // The rate is derived from the interval: 1000 / 0.1 ms = 10000 Hz.
  EXPECT_EQ(back.Specifications[4], 10000);
  // Of the twelve flags only the one for the units block may be set.
  for (int b = 1; b < 12; ++b) EXPECT_EQ(back.Flags[b], 0) << b;
  EXPECT_EQ(back.Flags[0], 1);
  // The position of block 0 follows the 48 bytes of flags. It must be 229: 224 bytes of header,
  // one filler byte for the empty comment and four bytes for "Vm" and "Im".
  EXPECT_EQ(test::getWord(test::readBytes(dir / "abf.tvk"), 128 + 48),
            128 + 96 + 4 + 1);  // units block after the names
  EXPECT_EQ(back.Data, rec.Data);
  for (int i = 0; i < 2; ++i) {
    // The gain stays 1, so the scale alone must make up for the different volts per bit. For
    // channel 0 that is 0.00244141 * 0.01 / (10 / 32768), about 0.08, or a scale number near
    // 327680.
    EXPECT_EQ(back.GainList[i], 1);
    EXPECT_EQ(back.Units[i], rec.Units[i]);
    // The scale number is an integer: the values agree to a small part of one converter step.
    const double step = rec.Voltsperbit / rec.Scale_factor[i];
    // Rounding that number is off by at most half a unit in 327680. For a count of 3000 this
    // shifts the value by about 0.005 of a step, within the 0.01 allowed.
    for (int j = 0; j < 1000; ++j)
      ASSERT_NEAR(back.Ch_in_mV[i][j], rec.Ch_in_mV[i][j], 0.01 * step) << i << "," << j;
  }
  std::int32_t NumPts = 0;
  // 1 means no match: a recording of another format is not accepted as belonging to the file, even
  // though the file was saved from it.
  EXPECT_EQ(checkHeader(rec, dir / "abf.tvk", NumPts), 1);
}

TEST(WriteTvkAll, LegacyRecordingSavesAsTavikWithTheSameValues) {
  ScratchDir dir;
  test::DatImage dat;
  dat.header = {100, 0, 2, 1000, 100, 5, 3, 0, 0, 0, 0, 0};
  dat.names = {"a", "b"};
  dat.commentLines = {"x", "y", "z"};
  // Three stretches of 100 frames. Channel 0 runs on from 0 to 299 across them, so stretches in
  // the wrong order would show, while channel 1 starts again at 0 in each.
  for (int s = 0; s < 3; ++s) {
    std::vector<std::vector<std::int16_t>> stretch(2);
    for (int k = 0; k < 100; ++k) {
      stretch[0].push_back(static_cast<std::int16_t>(s * 100 + k));
      stretch[1].push_back(static_cast<std::int16_t>(-k));
    }
    dat.addStretch(stretch);
  }
  test::writeBytes(dir / "old.dat", dat.bytes());
  const Result<Recording> rec = Open_dat(dir / "old.dat");
  ASSERT_TRUE(rec.ok()) << rec.error;
  ASSERT_TRUE(write_tvk_file_all(rec.value, rec.value.texts, dir / "old.tvk").ok());
  const Recording back = reread(dir / "old.tvk");
  EXPECT_EQ(back.Version, 735);
  // The three comment lines of the legacy file become one text, each line ended by a line feed.
  EXPECT_EQ(back.texts.comment, "x\ny\nz\n");
  EXPECT_EQ(back.texts.date, "1994-05-17");
  // The values must be equal to the last bit here, unlike the recording above, where the scale
  // number is rounded.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(back.Ch_in_mV[i], rec.value.Ch_in_mV[i]);
}

TEST(WriteTvkAll, DynamicClampSubsetKeepsItsComputedChannelReadable) {
  ScratchDir dir;
  TvkImage image;
  image.programCode = 1;
  image.channels = 6;
  image.word22 = 16;
  image.gains = {2, 4, 8, 16, 1, 1, 1, 1};
  image.names = {"a", "b", "c", "d"};
  image.clampBlock = clampBlock("02");
  image.samples = frames(6, 200);
  const Recording rec = load(image, dir);
  // Takes recorded channel 1 and channel 4, the first of the two computed ones.
  ASSERT_TRUE(write_tvk_file_range(rec, rec.texts, dir / "sub.tvk", std::vector<int>{1, 4}, {0, 200}).ok());
  const Recording back = reread(dir / "sub.tvk");
  ASSERT_EQ(back.NumChannels, 2);
  // One computed channel was saved, so the count must drop from "02" to "01" with the other bytes
  // unchanged. With the old count, the reader would take both saved channels for computed ones.
  EXPECT_EQ(back.dynamicClampBlock, clampBlock("01"));
  EXPECT_EQ(back.texts.names[0], "b");
  EXPECT_EQ(back.Ch_in_mV[0], rec.Ch_in_mV[1]);
  EXPECT_EQ(back.Ch_in_mV[1], rec.Ch_in_mV[4]);
}

// Clamp recordings of up to 11 channels save, and a saved subset reads back
// with every channel converted as before: the computed channels the file
// says, and no recorded channel taken for a computed one.
TEST(WriteTvkRange, ClampChannelsReadBackWithTheirOwnValues) {
  struct Case {
    std::string name;
    std::int32_t program;
    int channels;
    std::string computed;  // the clamp block's two digits; empty for none
    std::vector<int> saved;
  };
  const std::vector<Case> cases = {
      {"dynamic clamp, 10 channels", 1, 10, "02", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"dynamic clamp, 11 channels", 1, 11, "03", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"dynamic clamp, 11 channels, some", 1, 11, "03", {0, 7, 8, 10}},
      {"phase response without its computed channel", 2, 3, "", {0, 1}},
      {"phase response, one recorded and the computed", 2, 3, "", {1, 2}},
      {"phase response, the computed alone", 2, 3, "", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TvkImage image;
    image.programCode = c.program;
    image.channels = c.channels;
    image.word22 = 12;
    image.gains = {2, 4, 8, 16, 3, 5, 7, 9};
    // The computed channels come last. Dynamic clamp takes their number from the block's digits,
    // so 11 channels with "03" leave 8 recorded, and phase response has one. In the row that saves
    // 0, 7, 8 and 10, the last two are therefore computed.
    const int recorded = c.channels - (c.computed.empty() ? (c.program == 2 ? 1 : 0) : std::stoi(c.computed));
    // Phase response names all its channels, the computed one included, while dynamic clamp names
    // only the recorded ones.
    for (int i = 0; i < (c.program == 2 ? c.channels : recorded); ++i) image.names.push_back("n" + std::to_string(i));
    if (!c.computed.empty()) image.clampBlock = clampBlock(c.computed);
    image.samples = frames(c.channels, 50);
    const Recording rec = load(image, dir);
    ASSERT_TRUE(write_tvk_file_range(rec, rec.texts, dir / "part.tvk", c.saved, {0, 50}).ok());
    const Recording back = reread(dir / "part.tvk");
    ASSERT_EQ(back.NumChannels, static_cast<int>(c.saved.size()));
    for (std::size_t k = 0; k < c.saved.size(); ++k) {
      const auto from = static_cast<std::size_t>(c.saved[k]);
      // Slot k of the copy must hold source channel saved[k], converted with that channel's own
      // gain. A recorded channel taken for a computed one would come out with different values.
      EXPECT_EQ(back.Ch_in_mV[k], rec.Ch_in_mV[from]) << "saved channel " << k;
      // Only the first eight saved channels carry a name; later ones must read back empty.
      EXPECT_EQ(back.texts.names[k], k < 8 ? rec.texts.names[from] : "") << "saved channel " << k;
    }
  }
}

TEST(WriteTvk, RefusesWhatTheFormatCannotHoldAndKeepsTheTarget) {
  ScratchDir dir;
  // A consistent recording of 9 channels * 10 frames = 90 samples, so the channel count is the
  // only ground for refusal.
  Recording wide;
  wide.NumChannels = 9;
  wide.Dt = 1.0;
  wide.Ch_size = 10;
  wide.Specifications[5] = 90;
  wide.Data.assign(90, 1);
  const std::vector<std::uint8_t> previous = {1, 2, 3};
  test::writeBytes(dir / "keep.tvk", previous);
  const Status s = write_tvk_file_all(wide, wide.texts, dir / "keep.tvk");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error.find("at most 8 channels"), std::string::npos) << s.error;
  // A refused save must not touch an existing file of that name.
  EXPECT_EQ(test::readBytes(dir / "keep.tvk"), previous);

  TvkImage image;
  image.samples = frames(1, 10);
  const Recording rec = load(image, dir);
  // The parent directory does not exist, and the writer must report this rather than create it.
  const Status noDir = write_tvk_file_all(rec, rec.texts, dir / "missing" / "x.tvk");
  EXPECT_FALSE(noDir.ok());
  EXPECT_NE(noDir.error.find("Cannot create"), std::string::npos) << noDir.error;
  // A selection without channels is refused, like an empty window.
  EXPECT_FALSE(write_tvk_file_range(rec, rec.texts, dir / "none.tvk", std::vector<int>{}, {0, 10}).ok());

  // Texts longer than the 700 layout's readers accept are cut, not overrun.
  TvkImage old;
  old.version = 700;
  old.samples = frames(1, 10);
  const Recording oldRec = load(old, dir, "old.tvk");
  PanelTexts texts = oldRec.texts;
  // The reader refuses a 700 comment of 600 characters, so the writer has to cut texts to 599 for
  // the file to open again. The name is also long enough that the cut falls before its line feed.
  texts.comment = std::string(800, 'c');
  texts.names[0] = std::string(650, 'n') + "\nsecond line";
  ASSERT_TRUE(write_tvk_file_all(oldRec, texts, dir / "long.tvk").ok());
  const Recording back = reread(dir / "long.tvk");
  EXPECT_EQ(back.texts.comment, std::string(599, 'c'));
  EXPECT_EQ(back.texts.names[0], std::string(599, 'n'));

  // Counts names containing ".part" after the successful and refused saves above, since neither
  // kind may leave a partial file behind. The comparison gives 0 or 1, which is added to the
  // count.
  std::size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    leftovers += entry.path().filename().string().find(".part") != std::string::npos;
  }
  EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace vantrel
