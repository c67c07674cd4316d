/*
 * Exports recordings as ABF and checks the result in three ways: byte by byte against a table of
 * header fields, by reading it back with this program's own readers, and by reading it with neo.
 * The recordings are made in memory or read from files, so a failure here can also come from a
 * reader. An export writes the raw counts of Data and folds a channel's scale and gains into one
 * float, so Data is compared exactly and converted values within a tolerance. A refused export
 * must leave the target file as it was.
 */
#include "formats/abf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <variant>

#include "dsp/filter.h"
#include "formats/abf_reader.h"
#include "formats/count_scale.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/abf2_builder.h"
#include "support/abf_builder.h"
#include "support/dat_builder.h"
#include "support/neo_oracle.h"
#include "support/paths.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;

// A recording as the Tavik reader of a 731 file leaves it: value =
// 0.00244141 * raw / Scale_factor / GainList.
Recording tavikRecording(int channels, int frames) {
  Recording rec;
  rec.Version = 731;
  rec.fromTavikFile = true;
  rec.NumChannels = static_cast<std::int16_t>(channels);
  rec.Ch_size = frames;
  rec.Dt = 0.1;
  rec.Max_t_in_data = frames * rec.Dt;
  rec.Specifications[8] = 2013;
  rec.Specifications[9] = 5;
  rec.Specifications[10] = 7;
  rec.Specifications[11] = 13;
  rec.Specifications[12] = 42;
  rec.Specifications[13] = 5;
  const char* units[] = {"mV", "nA", "V", "uV"};
  for (int i = 0; i < channels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    // Odd channels get a gain of 10, so an export that left out GainList would give them values
    // ten times too large.
    rec.GainList[c] = i % 2 == 0 ? 1 : 10;
    rec.Scale_factor[c] = 1.0 + 0.5 * i;
    rec.Units[c] = units[i % 4];
    rec.texts.names[c] = "chan " + std::to_string(i);
  }
  // The counts stay within -2000 to 1999, inside a 12-bit range. The offset of 1001 per channel
  // makes mixed-up channels show.
  for (int j = 0; j < frames; ++j) {
    for (int i = 0; i < channels; ++i)
      rec.Data.push_back(static_cast<std::int16_t>((j * 37 + i * 1001) % 4000 - 2000));
  }
  // Runs after Data is complete, as the values are computed from it. Channel 1 of frame 0 has raw
  // -999, scale 1.5 and gain 10, so its value is 0.00244141 * -999 / 1.5 / 10, about -0.1626.
  for (int i = 0; i < channels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    for (int j = 0; j < frames; ++j) {
      rec.Ch_in_mV[c].push_back(kTwelveBitVoltsPerCount *
                                rec.Data[static_cast<std::size_t>(j * channels + i)] / rec.Scale_factor[c] /
                                rec.GainList[c]);
    }
  }
  rec.texts.comment = "a comment";
  return rec;
}

// Two 16-bit channels with their own converter, scales, a programmable gain and
// offsets: every part of the conversion an export must write back.
test::AbfImage convertedTwoChannels() {
  test::AbfImage image;
  image.channels = 2;
  // One count is 10.24 / 2048 = 0.005 V. On channel 1 the scale 0.0005 times the gain 4 turns that
  // into 2.5 units per count, and the offsets add 2.5 - 0.5 = 2, so its first sample, raw -1951,
  // reads as about -4875.5.
  image.adcRange = 10.24f;
  image.adcResolution = 2048;
  image.scale = {0.01f, 0.0005f};
  image.programmableGain[1] = 4.0f;
  image.instrumentOffset[1] = 2.5f;
  image.signalOffset[1] = 0.5f;
  for (int k = 0; k < 400; ++k) image.samples.push_back(static_cast<std::int16_t>(k * 97 % 4096 - 2048));
  return image;
}

// Uses EXPECT because ASSERT returns without a value and so needs a void function. A failed open
// is recorded as a failure, but the recording is returned all the same and the calling test goes
// on with it.
Recording reread(const std::filesystem::path& path) {
  AbfOpenResult r = OpenAbfFile(path);
  EXPECT_EQ(r.status, 0) << (r.messages.empty() ? "" : r.messages.front().text);
  return std::move(r.rec);
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The shape is checked
// first because the loops index both recordings by the counts of rec. The bound is relative, so a
// wanted 0 must come back as 0, give or take 1e-300.
void expectSameValues(const Recording& back, const Recording& rec, double relative) {
  ASSERT_EQ(back.NumChannels, rec.NumChannels);
  ASSERT_EQ(back.Ch_size, rec.Ch_size);
  for (std::size_t c = 0; c < static_cast<std::size_t>(rec.NumChannels); ++c) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(rec.Ch_size); ++j) {
      const double want = rec.Ch_in_mV[c][j];
      ASSERT_NEAR(back.Ch_in_mV[c][j], want, relative * std::abs(want) + 1e-300)
          << "channel " << c << " sample " << j;
    }
  }
}

TEST(AbfExport, WritesTheHeaderTable) {
  Recording rec = tavikRecording(2, 30);
  // An empty name, a name longer than its 10 bytes and a comment longer than its 56 bytes show how
  // the writer pads and cuts texts.
  rec.texts.names[0] = "";
  rec.texts.names[1] = "a name longer than ten";
  rec.texts.comment = std::string(80, 'c');
  const std::vector<int> channels = {0, 1};
  const Result<std::vector<std::uint8_t>> header = abfHeader(rec, rec.texts, channels, rec.Ch_size);
  ASSERT_TRUE(header.ok()) << header.error;
  const std::vector<std::uint8_t>& h = header.value;
  ASSERT_EQ(h.size(), 2048u);

  using Field = std::variant<std::int16_t, std::int32_t, float>;
  // The type of each value sets how many bytes are compared, so it must match the field's width.
  // Of the derived values, 60 is 2 channels times 30 frames, 49325 is 13:42:05 in seconds, 50 is
  // the frame interval of 100 us shared by 2 channels, and 4 is the header's 2048 bytes in blocks
  // of 512.
  const std::vector<std::pair<std::size_t, Field>> fields = {
      {4, 1.5f},
      {8, std::int16_t{3}},
      {10, std::int32_t{60}},
      {14, std::int16_t{0}},
      {16, std::int32_t{1}},
      {20, std::int32_t{20130507}},
      {24, std::int32_t{49325}},
      {28, std::int32_t{0}},
      {32, 1.5f},
      {36, std::int16_t{1}},
      {38, std::int16_t{0}},
      {40, std::int32_t{4}},
      {100, std::int16_t{0}},
      {102, std::int16_t{0}},
      {120, std::int16_t{2}},
      {122, 50.0f},
      {200, std::int16_t{1}},
      {202, std::int16_t{1}},
      {204, std::int16_t{1}},
      {218, std::int32_t{50000}},
      {230, std::int16_t{1}},
      {244, 10.0f},
      {248, 10.0f},
      {252, std::int32_t{4096}},
      {256, std::int32_t{4096}},
  };
  for (const auto& [offset, want] : fields) {
    std::visit(
        [&, at = offset](auto expected) {
          decltype(expected) got{};
          // Copying the bytes avoids a misaligned access: the int32 at offset 10, for one, does
          // not lie on a multiple of its size.
          std::memcpy(&got, h.data() + at, sizeof got);
          EXPECT_EQ(got, expected) << "field at offset " << at;
        },
        want);
  }
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "ABF ");
  EXPECT_EQ(std::string(h.begin() + 310, h.begin() + 366), std::string(56, 'c'));
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    // Entries past the two channels carry neutral values: -1 in both sequences, a scale and gains
    // of 1, offsets of 0, and zero bytes for the texts.
    const bool used = k < 2;
    EXPECT_EQ(test::getI16(h, 378 + 2 * k), used ? static_cast<std::int16_t>(k) : -1);
    EXPECT_EQ(test::getI16(h, 410 + 2 * k), used ? static_cast<std::int16_t>(k) : -1);
    EXPECT_EQ(test::getF32(h, 730 + 4 * k), 1.0f);
    // Scale and gain are combined in this one field, 1.5 * 10 = 15 for channel 1. The other gain
    // fields stay at 1, so nothing is applied twice on reading.
    EXPECT_EQ(test::getF32(h, 922 + 4 * k),
              used ? static_cast<float>(rec.Scale_factor[k] * rec.GainList[k]) : 1.0f);
    EXPECT_EQ(test::getF32(h, 986 + 4 * k), 0.0f);
    EXPECT_EQ(test::getF32(h, 1050 + 4 * k), 1.0f);
    EXPECT_EQ(test::getF32(h, 1114 + 4 * k), 0.0f);
    const std::string name(h.begin() + 442 + 10 * static_cast<long>(k),
                           h.begin() + 452 + 10 * static_cast<long>(k));
    const std::string unit(h.begin() + 602 + 8 * static_cast<long>(k),
                           h.begin() + 610 + 8 * static_cast<long>(k));
    // An empty name becomes ten spaces, which sets a used entry apart from the zero bytes of an
    // unused one.
    EXPECT_EQ(name, k == 0 ? std::string(10, ' ') : k == 1 ? "a name lon" : std::string(10, '\0'));
    EXPECT_EQ(unit, used ? rec.Units[k] + std::string(8 - rec.Units[k].size(), '\0') : std::string(8, '\0'));
  }
  // Every byte the table does not name is zero.
  std::vector<std::uint8_t> rest = h;
  // Blanks each field of the table by its own width, then the signature, the comment and the
  // per-entry tables from byte 378 to 1177. All 2048 bytes count as zero only if the remaining
  // ones were zero already.
  for (const auto& [offset, want] : fields) {
    std::fill_n(rest.begin() + static_cast<long>(offset), std::visit([](auto v) { return sizeof v; }, want),
                0);
  }
  std::fill(rest.begin(), rest.begin() + 4, 0);
  std::fill(rest.begin() + 310, rest.begin() + 366, 0);
  std::fill(rest.begin() + 378, rest.begin() + 1178, 0);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), 0), 2048);

  // The file is this header followed by Data.
  ScratchDir dir;
  ASSERT_TRUE(save_abf_all(rec, rec.texts, dir / "out.abf").ok());
  const std::vector<std::uint8_t> file = test::readBytes(dir / "out.abf");
  ASSERT_EQ(file.size(), 2048 + 2 * rec.Data.size());
  EXPECT_TRUE(std::equal(h.begin(), h.end(), file.begin()));
  // With all channels in their order over the whole range, the file's samples are Data itself, two
  // bytes each from byte 2048 on.
  for (std::size_t k = 0; k < rec.Data.size(); ++k) ASSERT_EQ(test::getI16(file, 2048 + 2 * k), rec.Data[k]);
}

TEST(AbfExport, WritesAnEmptyCommentAsOneSpaceAndUnknownDatesAsZero) {
  Recording rec = tavikRecording(1, 5);
  rec.texts.comment.clear();
  // Sets every date and time part to -1, the mark of an unknown one, which must not reach the file
  // as a negative date.
  rec.Specifications.fill(-1);
  const int channels[] = {0};
  const Result<std::vector<std::uint8_t>> h = abfHeader(rec, rec.texts, channels, 5);
  ASSERT_TRUE(h.ok());
  // The length 2 is given because the string would otherwise end at the zero byte.
  EXPECT_EQ(std::string(h.value.begin() + 310, h.value.begin() + 312), std::string(" \0", 2));
  EXPECT_EQ(test::getI32(h.value, 20), 0);
  EXPECT_EQ(test::getI32(h.value, 24), 0);
}

// Our reader gives back the recording's values: within 2 parts in a million
// for Tavik recordings (10 / 4096 for 0.00244141), unchanged for recordings
// that came from ABF files.
TEST(AbfExport, ReadsBackWithTheSameValues) {
  ScratchDir dir;
  const Recording tavik = tavikRecording(3, 200);
  ASSERT_TRUE(save_abf_all(tavik, tavik.texts, dir / "tavik.abf").ok());
  const Recording back = reread(dir / "tavik.abf");
  // 0.00244141 and 10 / 4096 = 0.00244140625 differ by about 1.5 parts in a million, which leaves
  // little room under 2e-6 for any other error.
  expectSameValues(back, tavik, 2e-6);
  EXPECT_NEAR(back.Dt, 0.1, 1e-7);  // 33.3333 us per sample is stored as a float
  EXPECT_EQ(back.texts.names[1], "chan 1");
  EXPECT_EQ(back.Units[1], "nA");
  EXPECT_EQ(back.texts.comment, "a comment");
  EXPECT_EQ(back.Specifications[8], 2013);
  EXPECT_EQ(back.Specifications[13], 5);

  // A file with its own converter, gains and offsets, read, exported, read again.
  test::AbfImage image = convertedTwoChannels();
  image.telegraphEnable[0] = 1;
  image.telegraphGain[0] = 20.0f;
  test::writeBytes(dir / "source.abf", image.bytes());
  const Recording source = reread(dir / "source.abf");
  ASSERT_TRUE(save_abf_all(source, source.texts, dir / "again.abf").ok());
  const Recording again = reread(dir / "again.abf");
  expectSameValues(again, source, 1e-7);  // the combined scale factor is stored as a float
  EXPECT_EQ(again.Data, source.Data);
  // The offsets fit a float exactly, 2.5 - 0.5 = 2 on channel 1, so they come back equal.
  EXPECT_EQ(again.AdcOffset, source.AdcOffset);
}

// A channel replaced (as a filter's Replace does) writes raw counts through
// the recording's own conversion: an ABF file with gains and offsets, saved
// after the replace, reads back with the new values within one count.
TEST(AbfExport, ReplacedChannelsReadBackThroughTheirOwnConversion) {
  ScratchDir dir;
  test::AbfImage image = convertedTwoChannels();
  test::writeBytes(dir / "source.abf", image.bytes());
  Recording rec = reread(dir / "source.abf");
  std::vector<double> halved = rec.Ch_in_mV[1];
  // Halving keeps the new values inside the range the channel's counts can hold. The first one,
  // about -4875.5, becomes -2437.5, which lies between counts -976 (-2438) and -975 (-2435.5), so
  // either neighbour is within one count of 2.5.
  for (double& v : halved) v = 0.5 * v + 0.25;
  // Taken while the channel still holds its old values, then handed to replaceChannel; its
  // valuePerCount also sets the tolerance at the end.
  const CountMapping mapping = countMapping(rec, 1);
  replaceChannel(rec, 1, halved, mapping);
  ASSERT_TRUE(save_abf_all(rec, rec.texts, dir / "replaced.abf").ok());
  const Recording back = reread(dir / "replaced.abf");
  ASSERT_EQ(back.Ch_in_mV[1].size(), halved.size());
  for (std::size_t i = 0; i < halved.size(); ++i)
    ASSERT_NEAR(back.Ch_in_mV[1][i], halved[i], mapping.valuePerCount * 1.0001) << i;
}

TEST(AbfExport, RealFilesReadBackUnchanged) {
  const std::filesystem::path fixtures = test::fixturesDir() / "abf";
  if (!std::filesystem::exists(fixtures))
    GTEST_SKIP() << "the shared fixtures folder " << fixtures << " is absent";
  ScratchDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".abf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Recording rec = reread(entry.path());
    // Each fixture overwrites the copy of the one before, so the copy must be read back within the
    // same turn.
    ASSERT_TRUE(save_abf_all(rec, rec.texts, dir / "copy.abf").ok());
    const Recording back = reread(dir / "copy.abf");
    expectSameValues(back, rec, 1e-7);  // the combined scale factor is stored as a float
    EXPECT_EQ(back.Data, rec.Data);
    EXPECT_EQ(back.Units, rec.Units);
    // Compared exactly: an interval that came from a float in a header can go back into one
    // without a change.
    EXPECT_EQ(back.Dt, rec.Dt);
  }
}

// An independent reader sees the values, names, units and rate we meant.
TEST(AbfExport, IndependentReaderReadsTheExport) {
  if (const std::string why = test::neoUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  // neo reads a few fields of later format versions from beyond the 2048-byte
  // header, so the files must reach past them.
  Recording tavik = tavikRecording(3, 1000);
  tavik.texts.names[2] = "Vm 2";
  test::AbfImage image;
  image.channels = 2;
  image.scale = {0.5f, 2.0f};
  image.instrumentOffset[0] = 1.5f;
  image.signalGain[1] = 4.0f;
  image.units[0] = "mV";
  image.units[1] = "pA";
  for (int k = 0; k < 3000; ++k) image.samples.push_back(static_cast<std::int16_t>(k * 1009 % 30000 - 15000));
  test::writeBytes(dir / "source.abf", image.bytes());
  const Recording fromAbf = reread(dir / "source.abf");

  const Recording* recordings[] = {&tavik, &fromAbf};
  for (const Recording* rec : recordings) {
    // The version tells the two recordings apart in a failure message: 731 for the Tavik one, 0
    // for the one read from ABF.
    SCOPED_TRACE(rec->Version);
    ASSERT_TRUE(save_abf_all(*rec, rec->texts, dir / "out.abf").ok());
    const Recording ours = reread(dir / "out.abf");
    std::string error;
    const std::optional<test::NeoRecording> neo = test::readWithNeo(dir / "out.abf", error);
    ASSERT_TRUE(neo) << error;
    EXPECT_NEAR(neo->samplingRateHz, 1000.0 / ours.Dt, 1e-9);
    EXPECT_NEAR(ours.Dt, rec->Dt, 1e-7);
    ASSERT_EQ(neo->channels.size(), static_cast<std::size_t>(rec->NumChannels));
    for (std::size_t c = 0; c < neo->channels.size(); ++c) {
      std::string name = rec->texts.names[c];
      // neo drops the spaces of a name, so "Vm 2" is expected as "Vm2".
      std::erase(name, ' ');
      EXPECT_EQ(neo->channels[c].name, name);
      EXPECT_EQ(neo->channels[c].units, rec->Units[c]);
      ASSERT_EQ(neo->channels[c].values.size(), static_cast<std::size_t>(rec->Ch_size));
      for (std::size_t j = 0; j < neo->channels[c].values.size(); ++j) {
        // neo is compared with our own reading of the export and not with rec. Both work from the
        // same rounded header floats, so 1e-12 can hold, while rec itself may differ by up to 2
        // parts in a million.
        const double want = ours.Ch_in_mV[c][j];
        ASSERT_NEAR(neo->channels[c].values[j], want, 1e-12 * std::max(1.0, std::abs(want))) << c << " " << j;
      }
    }
  }
}

TEST(AbfExport, WritesChosenChannelsOverARange) {
  ScratchDir dir;
  const Recording rec = tavikRecording(3, 40);
  struct Case {
    std::vector<int> channels;
    // The range as asked for: first is included and last is not. Parts outside the recording are
    // cut off, so {-10, 1000} on 40 frames writes frames 0 to 39.
    SampleRange range;
    std::int64_t first, last;  // the range as written
  };
  const std::vector<Case> cases = {
      {{0, 2}, {5, 15}, 5, 15},
      {{1}, {-10, 1000}, 0, 40},
      {{0, 1, 2}, {39, 40}, 39, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.first);
    ASSERT_TRUE(writeAbfFile(rec, rec.texts, dir / "part.abf", c.channels, c.range).ok());
    const Recording back = reread(dir / "part.abf");
    ASSERT_EQ(back.NumChannels, static_cast<int>(c.channels.size()));
    ASSERT_EQ(back.Ch_size, c.last - c.first);
    // The header stores the time per sample, which depends on how many channels are written: a Dt
    // of 0.1 ms is 50 us for 2 channels and 100 us for 1. Dt itself must not change with the
    // choice.
    EXPECT_NEAR(back.Dt, rec.Dt, 1e-7);
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
      const auto src = static_cast<std::size_t>(c.channels[k]);
      EXPECT_EQ(back.texts.names[k], rec.texts.names[src]);
      for (std::int64_t j = c.first; j < c.last; ++j) {
        // A frame is as wide as the number of chosen channels in the export, and 3 wide in the
        // source. For channels {0, 2} and frame 5, the second value is at index 1 in the export
        // and at 5 * 3 + 2 = 17 in the source.
        ASSERT_EQ(back.Data[static_cast<std::size_t>(j - c.first) * c.channels.size() + k],
                  rec.Data[static_cast<std::size_t>(j) * 3 + src]);
      }
    }
  }
}

// A save that cannot complete says why and leaves the target as it was.
TEST(AbfExport, RefusesWhatItCannotWriteAndLeavesTheTargetAlone) {
  const Recording rec = tavikRecording(2, 10);
  Recording noData = rec;
  // The converted values stay in place, and the export is refused all the same, because it writes
  // the raw counts.
  noData.Data.clear();
  Recording noInterval = rec;
  noInterval.Dt = 0.0;
  struct Case {
    std::string name;
    // Points to one of the recordings above, which must outlive the cases.
    const Recording* rec;
    std::vector<int> channels;
    SampleRange range;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"no channel", &rec, {}, {0, 10}, "out.abf"},
      {"channel not in the recording", &rec, {0, 2}, {0, 10}, "out.abf"},
      {"empty range", &rec, {0}, {7, 3}, "out.abf"},
      {"no raw samples", &noData, {0, 1}, {0, 10}, "out.abf"},
      {"no sampling interval", &noInterval, {0, 1}, {0, 10}, "out.abf"},
      {"missing directory", &rec, {0, 1}, {0, 10}, "missing/out.abf"},
  };
  ScratchDir dir;
  const std::vector<std::uint8_t> before = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, so every refusal starts from the same three bytes.
    test::writeBytes(dir / "out.abf", before);
    const Status s = writeAbfFile(*c.rec, c.rec->texts, dir / c.target, c.channels, c.range);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error.empty());
    EXPECT_EQ(test::readBytes(dir / "out.abf"), before);
    // out.abf must be the only entry: a temporary file left behind, or a directory created for the
    // last case, would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// Interleaved ramps over much of a 12-bit range, different per channel.
std::vector<std::int16_t> ramps(int channels, int frames) {
  // The remainder by 4001 less 2000 keeps the counts from -2000 to 2000. Frame 0 starts at -2000,
  // -1387, -774 and so on, by channel.
  std::vector<std::int16_t> out;
  for (int j = 0; j < frames; ++j) {
    for (int i = 0; i < channels; ++i)
      out.push_back(static_cast<std::int16_t>((j * 97 + i * 613) % 4001 - 2000));
  }
  return out;
}

// Holds what the Tavik kinds share: 60 frames at 5000 Hz and one name per channel. Units, word22
// and the clamp block are left to the caller. The gains list has eight entries whatever the number
// of channels.
test::TvkImage tvkImage(std::int32_t programCode, std::int32_t version, int channels) {
  test::TvkImage image;
  image.programCode = programCode;
  image.version = version;
  image.channels = channels;
  image.rateHz = 5000;
  image.gains = {1, 10, 5, 2, 1, 1, 1, 1};
  image.samples = ramps(channels, 60);
  for (int i = 0; i < channels; ++i) image.names.push_back("ch " + std::to_string(i));
  return image;
}

// Two decimal digits after 27 filler bytes give the number of computed channels, so 2 becomes
// "02"; the argument must lie in 0 to 99. The digits must stay at that position, and the text
// after them brings the block to 36 bytes.
std::vector<std::uint8_t> clampBlock(int computed) {
  std::vector<std::uint8_t> block(27, 'p');
  block.push_back(static_cast<std::uint8_t>('0' + computed / 10));
  block.push_back(static_cast<std::uint8_t>('0' + computed % 10));
  for (char c : std::string("gsyn=2;")) block.push_back(static_cast<std::uint8_t>(c));
  return block;
}

struct SourceKind {
  std::string name;
  std::string extension;
  // A function, so a kind's file is built when the test reaches it and not when the list is made.
  std::function<std::vector<std::uint8_t>()> bytes;
};

std::vector<SourceKind> everyRecordingKind() {
  test::TvkUnits units;
  units.texts = {"mV", "nA", "pA", "V"};
  units.scaleNumbers = {8192000, 4096000, 20480000, 1024000};
  // Returns a builder that copies its arguments with [=], since they are gone by the time it is
  // called. A computed of -1 leaves the clamp block out; 0 or more adds one.
  const auto tvk = [](std::int32_t code, std::int32_t version, int channels, std::optional<test::TvkUnits> u,
                      std::int32_t word22 = 0, int computed = -1) {
    return [=] {
      test::TvkImage image = tvkImage(code, version, channels);
      image.units = u;
      image.word22 = word22;
      if (computed >= 0) {
        image.clampBlock = clampBlock(computed);
        image.names.resize(static_cast<std::size_t>(channels - computed));  // computed channels have no names
      }
      return image.bytes();
    };
  };
  const auto dat = [] {
    test::DatImage image;
    image.header = {100, 0, 2, 1000, 50, 4, 1, 0, 0, 0, 0, 0};
    image.names = {"Vm", "Im"};
    image.commentLines = {"dat"};
    // Makes four stretches of 50 frames, given per channel and not interleaved. Adding or
    // subtracting s makes each stretch differ, so one read twice or out of order would not match.
    for (int s = 0; s < 4; ++s) {
      std::vector<std::vector<std::int16_t>> stretch(2);
      for (int k = 0; k < 50; ++k) {
        stretch[0].push_back(static_cast<std::int16_t>(k * 41 - 1000 + s));
        stretch[1].push_back(static_cast<std::int16_t>(2000 - k * 37 - s));
      }
      image.addStretch(stretch);
    }
    return image.bytes();
  };
  const auto abf1 = [](bool floats) {
    return [=] {
      test::AbfImage image;
      image.channels = 2;
      image.scale = {0.01f, 0.0005f};
      image.telegraphEnable[1] = 1;
      image.telegraphGain[1] = 5.0f;
      image.instrumentOffset[0] = 2.5f;
      // Both sample lists are filled below, and the format picks one: 1 the floats, 0 the 16-bit
      // counts.
      image.dataFormat = floats ? 1 : 0;
      for (int k = 0; k < 300; ++k) {
        const auto raw = static_cast<std::int16_t>(k * 211 % 60000 - 30000);
        image.samples.push_back(raw);
        // Even k belongs to channel 0 and odd k to channel 1, so each channel gets floats of its
        // own size and offset.
        image.floatSamples.push_back(static_cast<float>(k % 2 == 0 ? raw * 0.01 - 40.0 : raw * 0.02));
      }
      return image.bytes();
    };
  };
  const auto abf2 = [](bool floats) {
    return [=] {
      test::Abf2Image image;
      image.channels = {test::Abf2Channel{"Im", "pA"}, test::Abf2Channel{"T", "deg C"}};
      image.channels[0].instrumentScale = 0.0005f;
      image.channels[0].telegraphEnable = 1;
      image.channels[0].telegraphGain = 5.0f;
      image.channels[1].instrumentScale = 0.1f;
      image.channels[1].instrumentOffset = 2.3f;
      // The sweeps differ in length, and their lengths add up to the 400 samples pushed below.
      image.sweeps = {100, 300};
      image.dataFormat = floats ? 1 : 0;
      for (int k = 0; k < 400; ++k) {
        const auto raw = static_cast<std::int16_t>(k * 307 % 65000 - 32500);
        image.samples.push_back(raw);
        // The second channel stays within about 3.3 of 36.5, a large constant part with small
        // changes on top. Its counts have to cover the whole magnitude, not just the changes.
        image.floatSamples.push_back(static_cast<float>(k % 2 == 0 ? raw * 0.02 : 36.5 + raw * 1e-4));
      }
      return image.bytes();
    };
  };
  return {
      {"700", "tvk", tvk(0, 700, 2, std::nullopt)},
      {"713", "tvk", tvk(0, 713, 3, std::nullopt)},
      {"731", "tvk", tvk(0, 731, 2, std::nullopt)},
      {"734", "tvk", tvk(0, 734, 4, units)},
      {"735", "tvk", tvk(0, 735, 4, units)},
      {"dynamic clamp 16-bit", "tvk", tvk(1, 735, 4, std::nullopt, 16, 2)},
      {"dynamic clamp 12-bit", "tvk", tvk(1, 735, 3, std::nullopt, 12, 1)},
      {"phase response 16-bit", "tvk", tvk(2, 735, 3, std::nullopt, 16)},
      {"phase response 12-bit", "tvk", tvk(2, 735, 3, std::nullopt, 12)},
      {"dat", "dat", dat},
      {"ABF 1", "abf", abf1(false)},
      {"ABF 1 float", "abf", abf1(true)},
      {"ABF 2", "abf", abf2(false)},
      {"ABF 2 float", "abf", abf2(true)},
  };
}

// Every recording kind the readers make, exported as ABF and read back (as
// `vantrel-cli info` reads it), shows every value to within one count of the
// channel's scale.
TEST(AbfExport, EveryRecordingKindReadsBackWithinOneCount) {
  ScratchDir dir;
  for (const SourceKind& kind : everyRecordingKind()) {
    SCOPED_TRACE(kind.name);
    const std::filesystem::path source = dir / ("source." + kind.extension);
    // Only the path is passed on, so the extension and the contents are all that readRecording has
    // to tell the kinds apart.
    test::writeBytes(source, kind.bytes());
    const Result<Recording> read = readRecording(source);
    ASSERT_TRUE(read.ok()) << read.error;
    const Recording& rec = read.value;
    ASSERT_TRUE(save_abf_all(rec, rec.texts, dir / "out.abf").ok());
    const Recording back = reread(dir / "out.abf");
    ASSERT_EQ(back.NumChannels, rec.NumChannels);
    ASSERT_EQ(back.Ch_size, rec.Ch_size);
    // The counts go out unchanged, also for float sources, whose Data holds rounded counts. A
    // difference in the values below therefore comes from the conversion.
    EXPECT_EQ(back.Data, rec.Data);
    for (int i = 0; i < rec.NumChannels; ++i) {
      const auto c = static_cast<std::size_t>(i);
      // The absolute value keeps the ratio below positive even for a negative scale; with a
      // negative divisor, worst would stay 0 and the check would pass whatever the values.
      const double count = std::abs(countScale(rec, i).valuePerCount());
      double worst = 0;
      for (std::size_t j = 0; j < static_cast<std::size_t>(rec.Ch_size); ++j)
        worst = std::max(worst, std::abs(back.Ch_in_mV[c][j] - rec.Ch_in_mV[c][j]) / count);
      // One check per channel reports the worst sample instead of a failure for each.
      EXPECT_LE(worst, 1.0) << "channel " << i << ": off by " << worst << " counts";
    }
  }
}

// A float recording keeps every value to within one count of its channel's
// scale when saved as Tavik and as ABF, also values far beyond a 16-bit
// converter's range in its volts.
TEST(FloatRecordings, SurviveTavikAndAbfSavesWithinOneCount) {
  ScratchDir dir;
  test::AbfImage image;
  image.channels = 3;
  image.dataFormat = 1;
  // Multiplied by these scales, 32767 would stand for about 32.8 V and -70 for -70 V, so a count
  // sized by a 10 V converter range could not hold them.
  image.scale = {0.001f, 1.0f, 20.0f};
  const std::vector<float> columns[3] = {{32767.0f, -80.5f, 1e-3f, -666.14f, 12.25f},
                                         {-65.2f, -70.0f, 20.1f, 0.0f, -0.004f},
                                         {0.0001f, -0.0002f, 0.00005f, 0.0f, 0.00011f}};
  // Turns the columns, one per channel, into frames, as the file stores its samples interleaved.
  for (std::size_t j = 0; j < 5; ++j) {
    for (const auto& column : columns) image.floatSamples.push_back(column[j]);
  }
  test::writeBytes(dir / "float.abf", image.bytes());
  std::vector<std::filesystem::path> sources = {dir / "float.abf"};
  const std::filesystem::path fixture = test::fixturesDir() / "abf2" / "File_axon_7.abf";
  // The fixture only adds a source; without it the test still runs on the file built above.
  if (std::filesystem::exists(fixture)) sources.push_back(fixture);
  for (const std::filesystem::path& source : sources) {
    SCOPED_TRACE(source.filename().string());
    const Result<Recording> read = readRecording(source);
    ASSERT_TRUE(read.ok()) << read.error;
    const Recording& rec = read.value;
    // A source read as 16-bit counts could pass the loops below without any float scale being
    // tried.
    ASSERT_EQ(rec.FormatIsFloat, 1);
    ASSERT_TRUE(write_tvk_file_all(rec, rec.texts, dir / "saved.tvk").ok());
    ASSERT_TRUE(save_abf_all(rec, rec.texts, dir / "saved.abf").ok());
    for (const char* saved : {"saved.tvk", "saved.abf"}) {
      SCOPED_TRACE(saved);
      const Result<Recording> back = readRecording(dir / saved);
      ASSERT_TRUE(back.ok()) << back.error;
      ASSERT_EQ(back.value.Ch_size, rec.Ch_size);
      for (int i = 0; i < rec.NumChannels; ++i) {
        const auto c = static_cast<std::size_t>(i);
        const double count = rec.Voltsperbit / rec.Scale_factor[c];
        double largest = 0;
        for (double v : rec.Ch_in_mV[c]) largest = std::max(largest, std::abs(v));
        // The scale spans the largest magnitude, down to the finest step a
        // Tavik units block can store.
        EXPECT_LE(largest, count * 32767.0);
        // Without an upper bound, a count could be needlessly coarse and the comparison below,
        // which is measured in counts, would still pass. For a largest value of 70, a count is at
        // least 70 / 32767, about 0.002136, and may exceed that by 0.1 percent unless the finest
        // step is larger.
        EXPECT_LE(count * 32767.0, std::max(largest * 1.001, 32767.0 * floatCountStep(0.0)));
        for (std::size_t j = 0; j < rec.Ch_in_mV[c].size(); ++j) {
          ASSERT_LE(std::abs(back.value.Ch_in_mV[c][j] - rec.Ch_in_mV[c][j]), count)
              << "channel " << i << " sample " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
