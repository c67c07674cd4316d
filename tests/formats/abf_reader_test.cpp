/*
 * Checks how OpenAbfFile turns an ABF file into a Recording, and what it reports for a file it
 * refuses. Most tests set fields of an AbfImage, write its bytes to a scratch directory and
 * compare the recording read back with values worked out here; others take the expected values
 * from stored JSON or from neo. Status 0 goes with a filled recording and 1 with a refusal, and
 * both may carry messages. Raw samples lie interleaved in Data, frame by frame, while Ch_in_mV
 * holds one list of converted values per channel.
 */
#include "formats/abf_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "formats/recording_io.h"
#include "support/abf_builder.h"
#include "support/json_lite.h"
#include "support/neo_oracle.h"
#include "support/paths.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

using test::AbfImage;
using test::Json;
using test::ScratchDir;

// The title comes first, then the text. The refusal test compares the whole message, so a change
// to either string in the reader must be made here too.
const UserMessage kHeaderProblem{"Error!!!", "Problem opening header of the file."};

// Goes through a real file because OpenAbfFile takes a path. Calls with the same directory and
// name overwrite one file, so a test can loop over many images but must not expect an earlier one
// to remain.
AbfOpenResult openImage(const AbfImage& image, const ScratchDir& dir, const std::string& name = "rec.abf") {
  test::writeBytes(dir / name, image.bytes());
  return OpenAbfFile(dir / name);
}

// Samples are pushed frame by frame, so frame j of channel c is samples[2 * j + c]. The ramps run
// in opposite directions from different starts, which makes swapped channels or a shifted frame
// show: frame 1 is -293 and 4987. Channel 1 leaves the 16-bit range after about 2900 frames.
AbfImage twoChannels(int frames) {
  AbfImage image;
  image.channels = 2;
  for (int j = 0; j < frames; ++j) {
    image.samples.push_back(static_cast<std::int16_t>(j * 7 - 300));
    image.samples.push_back(static_cast<std::int16_t>(-j * 13 + 5000));
  }
  return image;
}

// The tolerance is relative above magnitude 1 and an absolute 1e-12 below it, so 5000 may be off
// by 5e-9 and a wanted 0 still has room for rounding.
void expectNear(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::abs(want))) << what;
}

// The real files of acquisition programs, against an independent reader.
TEST(AbfFixtures, MatchTheIndependentReader) {
  const std::filesystem::path dir = test::fixturesDir() / "abf";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the shared fixtures folder " << dir << " is absent";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".abf") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    // The expected values sit beside each recording under its full name plus .json, so x.abf needs
    // x.abf.json. The header_struct keys begin with the byte offset of the field.
    const Json fx = Json::load(entry.path().string() + ".json");
    const Json& header = fx["header_struct"];
    const Json& neo = fx["neo"];
    const AbfOpenResult r = OpenAbfFile(entry.path());
    // A fatal check ends the whole test, not just this file's turn, so fixtures after the first
    // one that fails to open are not compared.
    ASSERT_EQ(r.status, 0) << (r.messages.empty() ? "" : r.messages.front().text);
    const Recording& rec = r.rec;
    const int n = static_cast<int>(neo["n_channels"].number);
    ASSERT_EQ(rec.NumChannels, n);
    const auto acquired = static_cast<std::int32_t>(header["10_actual_acq_length_i32"].number);
    // Integer division drops the samples of an unfinished last frame: 2501 samples of 2 channels
    // give 1250 frames, and Specifications[5] holds the 2500 samples kept.
    EXPECT_EQ(rec.Ch_size, acquired / n);
    EXPECT_EQ(rec.Specifications[5], acquired / n * n);
    // Dt is the time between two frames in milliseconds, hence 1000 / Hz: 10000 Hz gives 0.1.
    expectNear(rec.Dt, 1000.0 / neo["sampling_rate_hz"].number, "Dt");
    EXPECT_DOUBLE_EQ(rec.Max_t_in_data, rec.Ch_size * rec.Dt);
    EXPECT_EQ(rec.Version, 0);
    EXPECT_EQ(rec.Flags[0], 1);
    const auto date = static_cast<std::int32_t>(header["20_start_date_i32"].number);
    const auto time = static_cast<std::int32_t>(header["24_start_time_s_i32"].number);
    // Six-digit header dates are yymmdd: the year shown has four digits.
    const std::int32_t year = rec.Specifications[8];
    // Undoes the century the reader adds, so that the parts can be joined again as stored: 2018,
    // 6, 18 gives 18 * 10000 + 6 * 100 + 18 = 180618. An eight-digit date keeps its full year.
    const std::int32_t storedYear = date < 1000000 ? year % 100 : year;
    EXPECT_GE(year, 1950);
    EXPECT_EQ(storedYear * 10000 + rec.Specifications[9] * 100 + rec.Specifications[10], date);
    // The header stores seconds since midnight: 13:42:05 is 49325.
    EXPECT_EQ(rec.Specifications[11] * 3600 + rec.Specifications[12] * 60 + rec.Specifications[13], time);
    for (int i = 0; i < n; ++i) {
      const auto ci = static_cast<std::size_t>(i);
      // The header's name and unit tables are indexed by ADC entry and the recording's lists by
      // position i; the sampling sequence leads from one to the other.
      const auto p = static_cast<std::size_t>(header["410_sampling_seq_16xi16"][ci].number);
      EXPECT_EQ(rec.texts.names[ci], header["442_channel_names_16x10s"][p].text);
      // Units keeps no more than the first two characters of the eight-character field.
      EXPECT_EQ(rec.Units[ci], header["602_units_16x8s"][p].text.substr(0, 2));
      EXPECT_EQ(rec.GainList[ci], 1);
      const std::vector<double>& values = rec.Ch_in_mV[ci];
      const Json& first = fx["neo_values"][ci];
      const Json& last = neo["last5"][ci];
      ASSERT_EQ(values.size(), static_cast<std::size_t>(rec.Ch_size));
      for (std::size_t k = 0; k < first.size(); ++k) {
        expectNear(values[k], first[k].number,
                   "first value " + std::to_string(k) + " of channel " + std::to_string(i));
        EXPECT_EQ(rec.Data[k * static_cast<std::size_t>(n) + ci], neo["first5_raw_int16"][ci][k].number);
        // Lines the stored tail up with the end of the channel: with 1000 values and 5 stored
        // ones, k covers indices 995 to 999. The channel must hold at least as many values as the
        // tail, or the unsigned subtraction wraps.
        const std::size_t back = values.size() - last.size() + k;
        expectNear(values[back], last[k].number,
                   "last value " + std::to_string(k) + " of channel " + std::to_string(i));
      }
    }
  }
  // Without this, a folder that exists but holds no .abf file would pass with nothing compared.
  EXPECT_GT(files, 0);
}

// value = raw * range / resolution / (scale * signal gain * programmable gain
// [* telegraphed gain]) + instrument offset - signal offset, all from the ADC
// entry the sampling sequence names.
TEST(AbfScaling, UsesEveryCalibrationFieldOfTheNamedAdcEntry) {
  struct Case {
    std::string name;
    std::function<void(AbfImage&)> setup;
    // The product of the scale and the gains that apply. The offset below is added after the
    // division, so it is in the channel's unit.
    double divisor;
    double offset;
  };
  // Being constexpr, p can be used in the lambdas below without a capture. An entry other than 0
  // exposes a reader that indexes the tables by recording channel.
  constexpr int p = 5;  // the ADC entry of recording channel 0
  const std::vector<Case> cases = {
      {"instrument scale factor", [](AbfImage& a) { a.scale[p] = 0.01f; }, double(0.01f), 0.0},
      {"signal and programmable gains",
       [](AbfImage& a) {
         a.signalGain[p] = 2.0f;
         a.programmableGain[p] = 4.0f;
       },
       8.0, 0.0},
      {"telegraphed gain from version 1.6",
       [](AbfImage& a) {
         // The telegraphed gain counts from version 1.6 on and when the enable field is exactly 1.
         // This case meets both conditions, and the next three break one each.
         a.telegraphEnable[p] = 1;
         a.telegraphGain[p] = 20.0f;
         a.version = 1.6f;
       },
       20.0, 0.0},
      {"no telegraph before version 1.6",
       [](AbfImage& a) {
         a.telegraphEnable[p] = 1;
         a.telegraphGain[p] = 20.0f;
         a.version = 1.5f;
       },
       1.0, 0.0},
      {"telegraph not enabled", [](AbfImage& a) { a.telegraphGain[p] = 20.0f; }, 1.0, 0.0},
      {"telegraph enable other than 1",
       [](AbfImage& a) {
         a.telegraphEnable[p] = 2;
         a.telegraphGain[p] = 20.0f;
       },
       1.0, 0.0},
      {"zero gain fields mean 1",
       [](AbfImage& a) {
         // A zero taken literally would divide by zero, so each zero field counts as 1.
         // Telegraphing is switched on to bring its gain into the check.
         a.scale[p] = a.signalGain[p] = a.programmableGain[p] = a.telegraphGain[p] = 0.0f;
         a.telegraphEnable[p] = 1;
       },
       1.0, 0.0},
      {"offsets",
       [](AbfImage& a) {
         a.instrumentOffset[p] = 1.5f;
         a.signalOffset[p] = 0.25f;
       },
       1.0, 1.25},
      {"fields of other entries are not used",
       [](AbfImage& a) {
         a.scale[0] = 3.0f;
         a.signalGain[0] = 3.0f;
         a.instrumentOffset[0] = 7.0f;
       },
       1.0, 0.0},
  };
  ScratchDir dir;
  // Includes zero, which leaves the offset alone, and both ends of the 16-bit range.
  const std::vector<std::int16_t> raw = {328, -1000, 0, 32767, -32768};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbfImage image;
    image.samplingSeq =
        std::array<std::int16_t, 16>{p, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    image.samples = raw;
    c.setup(image);
    const AbfOpenResult r = openImage(image, dir);
    ASSERT_EQ(r.status, 0);
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // The float fields are widened before use, which is why the first case divides by
      // double(0.01f): plain 0.01 would miss by about 2 parts in 100 million, far outside the
      // tolerance. With the divisor 8, raw 328 gives 0.10009765625 / 8 = 0.01251220703125.
      const double want = raw[k] * (10.0 / 32768.0) / c.divisor + c.offset;
      expectNear(r.rec.Ch_in_mV[0][k], want, "sample " + std::to_string(k));
      EXPECT_EQ(r.rec.Data[k], raw[k]);
    }
  }
}

// The channel at recording position i takes name, unit and scale from ADC
// entry p = sampling-sequence entry i, not from entry i.
TEST(AbfHeader, TakesNameUnitAndScaleThroughTheSamplingSequence) {
  ScratchDir dir;
  AbfImage image = twoChannels(4);
  // Channel 0 takes entry 7 and channel 1 entry 2; the unused places hold -1.
  image.samplingSeq =
      std::array<std::int16_t, 16>{7, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  for (std::size_t k = 0; k < 16; ++k) {
    image.names[k] = "IN " + std::to_string(k);
    image.units[k] = "u" + std::to_string(k % 10) + "xyz";
    // Each entry has its own scale, so entries 7 and 2 show as 8 and 3, whereas indexing by
    // channel would show 1 and 2.
    image.scale[k] = static_cast<float>(k + 1);
  }
  image.names[7] = "ImRK01G20 ";  // all 10 characters, trailing space kept
  const AbfOpenResult r = openImage(image, dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.rec.texts.names[0], "ImRK01G20 ");
  EXPECT_EQ(r.rec.texts.names[1], "IN 2");
  EXPECT_EQ(r.rec.Units[0], "u7");
  EXPECT_EQ(r.rec.Units[1], "u2");
  EXPECT_EQ(r.rec.Scale_factor[0], 8.0);
  EXPECT_EQ(r.rec.Scale_factor[1], 3.0);
  // samples[3] is frame 1 of channel 1, raw 4987: 4987 * 10 / 32768 / 3 is about 0.5073.
  expectNear(r.rec.Ch_in_mV[1][1], image.samples[3] * (10.0 / 32768.0) / 3.0, "channel 1 value");
}

// The newer field counts from version 1.8 on. As 1.8f is slightly less than the double 1.8,
// comparing the two directly would send a 1.8 file to the old field. Both fields are filled with
// different texts, so a wrong choice shows.
TEST(AbfHeader, TakesTheCommentFromTheFieldOfItsVersion) {
  struct Case {
    float version;
    bool newField;
  };
  // 1.8 is stored as 1.79999995 and still counts as 1.8.
  const Case cases[] = {{1.83f, true}, {1.8f, true}, {1.79f, false}, {1.65f, false}, {2.0f, true}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    AbfImage image = twoChannels(2);
    image.version = c.version;
    image.oldComment = "old comment";
    image.newComment = std::string(100, 'n');  // only the first 56 are read
    const AbfOpenResult r = openImage(image, dir);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rec.texts.comment, c.newField ? std::string(56, 'n') : "old comment");
  }
}

TEST(AbfHeader, FillsTimingDateAndPanelTexts) {
  ScratchDir dir;
  AbfImage image = twoChannels(0);
  image.acqLength = 2501;  // the odd sample is not read
  // One sample more than the header gives, enough for a 1251st frame, which must not be read: the
  // header's count decides.
  image.samples.resize(2502);
  // The interval is per sample, not per frame: 50 us times 2 channels gives a Dt of 0.1 ms, or 10
  // kHz per channel.
  image.intervalUs = 50.0f;
  const AbfOpenResult r = openImage(image, dir, "cell 3.abf");
  ASSERT_EQ(r.status, 0);
  const Recording& rec = r.rec;
  EXPECT_EQ(rec.Ch_size, 1250);
  EXPECT_EQ(rec.Specifications[5], 2500);
  EXPECT_EQ(rec.Specifications[3], 2);
  EXPECT_DOUBLE_EQ(rec.Dt, 0.1);
  EXPECT_DOUBLE_EQ(rec.Max_t_in_data, 1250 * 0.1);
  EXPECT_DOUBLE_EQ(rec.Voltsperbit, 10.0 / 32768.0);
  // Date and time come from the image's defaults, as this test sets neither.
  EXPECT_EQ(rec.texts.date, "2013-05-07");
  EXPECT_EQ(rec.texts.time, "13:42:05");
  EXPECT_EQ(rec.texts.filename, "cell 3.abf");
  EXPECT_DOUBLE_EQ(rec.texts.samplingRateKHz, 10.0);
  EXPECT_TRUE(r.messages.empty());
}

// Eleven is the largest count accepted; the refusal test below covers 12. A version under 1.5 only
// adds a warning: the status stays 0 and the recording is filled.
TEST(AbfHeader, ReadsElevenChannelsAndWarnsAboutOldVersions) {
  ScratchDir dir;
  AbfImage image;
  image.channels = 11;
  image.version = 1.4f;
  image.samples.assign(11 * 3, 9);
  const AbfOpenResult r = openImage(image, dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.rec.NumChannels, 11);
  EXPECT_EQ(r.messages, (std::vector<UserMessage>{{"Warning", "Version of file is less than 1.5."}}));
}

// Float samples hold values in the channel's unit; Data holds them rounded
// to counts of a scale that spans the channel's largest magnitude.
TEST(AbfData, FloatSamplesAreValues) {
  ScratchDir dir;
  AbfImage image;
  image.dataFormat = 1;
  image.scale[0] = 0.5f;
  image.instrumentOffset[0] = 100.0f;  // float samples are already offset
  // The largest magnitude, 1e9, sets the size of a count to about 1e9 / 32767 = 30519, so 3 rounds
  // to count 0 in Data and keeps its value only in Ch_in_mV.
  image.floatSamples = {-1.25f, 0.0f, 3.0f, 1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN()};
  const AbfOpenResult r = openImage(image, dir);
  ASSERT_EQ(r.status, 0);
  // The value of one count in the channel's unit.
  const double count = r.rec.Voltsperbit / r.rec.Scale_factor[0];
  EXPECT_NEAR(count * 32767.0, 1e9, 1e9 * 1e-4);
  // Stops before the last sample, because NaN compares unequal to everything and needs its own
  // check.
  for (std::size_t k = 0; k + 1 < image.floatSamples.size(); ++k) {
    EXPECT_EQ(r.rec.Ch_in_mV[0][k], image.floatSamples[k]);
    EXPECT_LE(std::abs(r.rec.Data[k] * count - image.floatSamples[k]), count / 2);
  }
  EXPECT_EQ(r.rec.Data[5], 0);  // not a number
}

TEST(AbfData, FloatSamplesMatchTheIndependentReader) {
  if (const std::string why = test::neoUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  AbfImage image;
  image.channels = 2;
  image.dataFormat = 1;
  // A scale other than 1 exposes a reader that divides float samples by it.
  image.scale.fill(0.25f);
  image.units[0] = "mV";
  image.units[1] = "pA";
  for (int k = 0; k < 40; ++k) image.floatSamples.push_back(static_cast<float>(k * 0.75 - 12.0));
  test::writeBytes(dir / "float.abf", image.bytes());
  const AbfOpenResult r = OpenAbfFile(dir / "float.abf");
  ASSERT_EQ(r.status, 0);
  std::string error;
  const std::optional<test::NeoRecording> neo = test::readWithNeo(dir / "float.abf", error);
  ASSERT_TRUE(neo) << error;
  ASSERT_EQ(neo->channels.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    // Both readers only widen the stored floats, so whole channels are compared without a
    // tolerance.
    EXPECT_EQ(neo->channels[c].values, r.rec.Ch_in_mV[c]);
    EXPECT_EQ(neo->channels[c].units, r.rec.Units[c]);
  }
}

// Every refusal shows its message; a header failure is followed by
// "Problem opening header of the file.".
// An interrupted acquisition: the whole frames the file holds are read and a
// warning names both sample counts; a file that holds every sample warns of nothing.
TEST(AbfData, ReadsATruncatedFileAsFarAsItGoesWithAWarning) {
  struct Case {
    std::string name;
    std::int32_t acqLength;
    // Bytes removed from the end of the file, where the samples lie. Cutting 1 byte leaves 19
    // whole samples and thus 9 whole frames; the warning counts the 18 samples of those frames.
    std::size_t cutBytes;
    std::int32_t expectFrames;
    std::string warning;  // a part of it; empty for none
  };
  const Case cases[] = {
      {"header gives more", 1000, 0, 10, "holds 20 samples but its header gives 1000"},
      {"last frame cut", 20, 1, 9, "holds 18 samples but its header gives 20"},
      {"complete", 20, 0, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    AbfImage image = twoChannels(10);
    image.acqLength = c.acqLength;
    std::vector<std::uint8_t> bytes = image.bytes();
    bytes.resize(bytes.size() - c.cutBytes);
    test::writeBytes(dir / "cut.abf", bytes);
    const AbfOpenResult r = OpenAbfFile(dir / "cut.abf");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rec.Ch_size, c.expectFrames);
    EXPECT_EQ(r.rec.Specifications[5], 2 * c.expectFrames);
    EXPECT_EQ(r.rec.Data.size(), static_cast<std::size_t>(2 * c.expectFrames));
    // Frame 8 is the last one present in every case. Its raw value on channel 1 is 4896.
    expectNear(r.rec.Ch_in_mV[1][8],
               (-8 * 13 + 5000) * r.rec.Voltsperbit / r.rec.Scale_factor[1] + r.rec.AdcOffset[1],
               "channel 1 sample 8");
    if (c.warning.empty()) {
      EXPECT_TRUE(r.rec.readWarnings.empty());
    } else {
      ASSERT_EQ(r.rec.readWarnings.size(), 1u);
      EXPECT_NE(r.rec.readWarnings[0].find(c.warning), std::string::npos) << r.rec.readWarnings[0];
      EXPECT_NE(r.rec.readWarnings[0].find("cut.abf"), std::string::npos);
    }
  }
}

// Eight-digit dates are yyyymmdd; older files write six digits, yymmdd.
TEST(AbfHeader, ReadsSixDigitDatesAsTwoDigitYears) {
  // Two-digit years from 50 on belong to the 1900s and lower ones to the 2000s; 491231 and 500101
  // sit on either side of that limit.
  const std::pair<std::int32_t, std::string> cases[] = {
      {20130507, "2013-05-07"}, {180618, "2018-06-18"}, {491231, "2049-12-31"}, {991105, "1999-11-05"},
      {500101, "1950-01-01"},
  };
  for (const auto& [date, shown] : cases) {
    SCOPED_TRACE(date);
    ScratchDir dir;
    AbfImage image = twoChannels(2);
    image.date = date;
    const AbfOpenResult r = openImage(image, dir);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rec.texts.date, shown);
  }
}

TEST(AbfRead, RefusesBrokenFilesWithTheirMessages) {
  struct Case {
    std::string name;
    // setup changes fields before the image is turned into bytes; patch then edits the bytes, for
    // damage such as a cut file.
    std::function<void(AbfImage&)> setup;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    UserMessage first;  // text "" + title "Error": a message of our own that names the file and holds `about`
    std::string about;
    // True when the header itself is refused, which adds kHeaderProblem as a second message.
    bool headerProblem;
  };
  const auto none = [](AbfImage&) {};
  const auto keep = [](std::vector<std::uint8_t>&) {};
  const UserMessage own{"Error", ""};
  // Byte offset 40 holds the header's length in 512-byte blocks, which the putI32 patches below
  // change. The image cut to 42 bytes ends inside that field.
  const std::vector<Case> cases = {
      {"other signature",
       [](AbfImage& a) { a.signature = "ABF3"; },
       keep,
       {"Error", "This is not a ABF file."},
       "",
       true},
      {"two bytes", none, [](auto& b) { b.resize(2); }, {"Error", "This is not a ABF file."}, "", true},
      {"cut before the data position",
       none,
       [](auto& b) { b.resize(42); },
       {"Error", "file read error - fileHeader size"},
       "",
       true},
      {"header beyond the file",
       [](AbfImage& a) { a.headerBlocks = 40; },
       [](auto& b) { b.resize(4000); },
       {"Error", "file read error - fileHeader"},
       "",
       true},
      {"header of 0 blocks",
       none,
       [](auto& b) { test::putI32(b, 40, 0); },
       {"Error", "file read error - fileHeader"},
       "",
       true},
      {"negative header position",
       none,
       [](auto& b) { test::putI32(b, 40, -4); },
       {"Error", "file read error - fileHeader"},
       "",
       true},
      {"header shorter than the fixed fields", [](AbfImage& a) { a.headerBlocks = 2; }, keep, own,
       "shorter than", true},
      {"12 channels",
       [](AbfImage& a) { a.channels = 12; },
       keep,
       {"Error!!!", "Channels more than 11 are not supported by vantrel. Contact Programmer!!"},
       "",
       true},
      {"0 channels", [](AbfImage& a) { a.channels = 0; }, keep, own, "0 channels", true},
      {"negative channels", [](AbfImage& a) { a.channels = -2; }, keep, own, "-2 channels", true},
      {"negative acquisition length", [](AbfImage& a) { a.acqLength = -5; }, keep, own, "acquisition length",
       true},
      {"sample interval 0", [](AbfImage& a) { a.intervalUs = 0.0f; }, keep, own, "sample interval", true},
      {"sample interval NaN", [](AbfImage& a) { a.intervalUs = std::numeric_limits<float>::quiet_NaN(); },
       keep, own, "sample interval", true},
      {"ADC resolution 0", [](AbfImage& a) { a.adcResolution = 0; }, keep, own, "ADC resolution", true},
      {"ADC range 0", [](AbfImage& a) { a.adcRange = 0.0f; }, keep, own, "ADC range", true},
      {"unknown data format", [](AbfImage& a) { a.dataFormat = 2; }, keep, own, "data format", true},
      {"sampling-sequence entry 16",
       [](AbfImage& a) {
         // The ADC entries are 0 to 15, so 16 is the first index past the tables.
         a.samplingSeq = std::array<std::int16_t, 16>{0, 16};
       },
       keep, own, "sampling-sequence entry 1", true},
      {"sampling-sequence entry -1", [](AbfImage& a) { a.samplingSeq = std::array<std::int16_t, 16>{-1}; },
       keep, own, "sampling-sequence entry 0", true},
      {"scale factor not a number", [](AbfImage& a) { a.scale[1] = std::numeric_limits<float>::infinity(); },
       keep, own, "channel 1", true},
      {"no samples", [](AbfImage& a) { a.acqLength = 1; }, keep, own, "no samples", false},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbfImage image = twoChannels(10);
    c.setup(image);
    std::vector<std::uint8_t> bytes = image.bytes();
    c.patch(bytes);
    test::writeBytes(dir / "bad.abf", bytes);
    const AbfOpenResult r = OpenAbfFile(dir / "bad.abf");
    EXPECT_EQ(r.status, 1);
    // Only the last case has a header that reads well: its 1 sample does not fill a frame of 2
    // channels, so its message stands alone.
    ASSERT_EQ(r.messages.size(), c.headerProblem ? 2u : 1u);
    if (c.first.text.empty()) {
      EXPECT_EQ(r.messages[0].title, "Error");
      // With position 0, rfind matches at the start only, so the text must begin with the file's
      // path and a colon.
      EXPECT_EQ(r.messages[0].text.rfind((dir / "bad.abf").string() + ": ", 0), 0u) << r.messages[0].text;
      EXPECT_NE(r.messages[0].text.find(c.about), std::string::npos) << r.messages[0].text;
    } else {
      EXPECT_EQ(r.messages[0], c.first);
    }
    if (c.headerProblem) {
      EXPECT_EQ(r.messages[1], kHeaderProblem);
    }
  }
}

TEST(AbfRead, ReportsAMissingFileAndJoinsMessagesForOneErrorBox) {
  ScratchDir dir;
  const AbfOpenResult missing = OpenAbfFile(dir / "none.abf");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.messages, (std::vector<UserMessage>{{"Error!!!", "File not found."}}));

  AbfImage image = twoChannels(3);
  image.signature = "XYZ ";
  test::writeBytes(dir / "bad.abf", image.bytes());
  const Result<Recording> r = readRecording(dir / "bad.abf");
  // readRecording returns a single error string, so the message texts are joined with a space and
  // the titles are dropped.
  EXPECT_EQ(r.error, "This is not a ABF file. Problem opening header of the file.");

  test::writeBytes(dir / "good.abf", twoChannels(3).bytes());
  const Result<Recording> good = readRecording(dir / "good.abf");
  ASSERT_TRUE(good.ok()) << good.error;
  EXPECT_EQ(good.value.Ch_size, 3);
}

}  // namespace
}  // namespace vantrel
