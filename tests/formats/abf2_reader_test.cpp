/*
 * Writes small ABF 2 files built in memory to a scratch folder, opens them and checks the
 * recording or the messages that come back; real files are compared with stored results of another
 * reader. A test sets fields of an Abf2Image, bytes() turns it into a file image, and the tests of
 * broken files may alter those bytes before they are written. Success is status 0 and refusal is
 * status 1 with messages, so the status is asserted before the recording is read. Samples are
 * interleaved by channel in the image and in Data, while Ch_in_mV has one vector of converted
 * values for each channel.
 */
#include "formats/abf2_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

#include "formats/recording_io.h"
#include "support/abf2_builder.h"
#include "support/json_lite.h"
#include "support/paths.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

using test::Abf2Channel;
using test::Abf2Image;
using test::Json;
using test::ScratchDir;

// The cases of a loop share one folder and one name, so each file takes the place of the one
// before it.
AbfOpenResult openImage(const Abf2Image& image, const ScratchDir& dir, const std::string& name = "rec.abf") {
  test::writeBytes(dir / name, image.bytes());
  return OpenAbfFile(dir / name);
}

// The text is taken by value, so the caller's string keeps its spaces.
std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The unit as the independent reader reports it: spaces removed, the micro
// sign written "u".
std::string plainUnit(const std::string& utf8) {
  std::string out = withoutSpaces(utf8);
  // The two bytes are the micro sign in UTF-8. Each pass replaces one sign by a plain letter, so
  // the search ends when none is left.
  for (std::size_t at; (at = out.find("\xC2\xB5")) != std::string::npos;) out.replace(at, 2, "u");
  return out;
}

// The real ABF 2 files of acquisition programs against what an independent
// reader reports: counts, the first and last values, sum, extremes, names,
// units and rate.
TEST(Abf2Fixtures, MatchTheIndependentReader) {
  const std::filesystem::path dir = test::fixturesDir() / "abf2";
  // The fixtures live outside the test's own data, so a missing folder skips the test.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the shared fixtures folder " << dir << " is absent";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".abf") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const Json fx = Json::load(entry.path().string() + ".json");
    const AbfOpenResult r = OpenAbfFile(entry.path());
    // front() may not be called on an empty vector, hence the check before the message is printed.
    ASSERT_EQ(r.status, 0) << (r.messages.empty() ? "" : r.messages.front().text);
    EXPECT_TRUE(r.messages.empty());
    const Recording& rec = r.rec;
    const auto n = static_cast<std::size_t>(fx["num_channels"].number);
    ASSERT_EQ(rec.NumChannels, static_cast<int>(n));
    EXPECT_NEAR(rec.Dt, fx["dt_ms"].number, 1e-9 * fx["dt_ms"].number);
    EXPECT_DOUBLE_EQ(rec.Max_t_in_data, rec.Ch_size * rec.Dt);
    // Entry 5 is the number of samples over all channels together, while Ch_size counts those of
    // one channel.
    EXPECT_EQ(rec.Specifications[5], rec.Ch_size * rec.NumChannels);
    EXPECT_EQ(rec.Data.size(), static_cast<std::size_t>(rec.Specifications[5]));
    EXPECT_EQ(rec.FormatIsFloat, static_cast<int>(fx["data_format"].number));
    EXPECT_EQ(rec.Version, 0);
    EXPECT_EQ(rec.Flags[0], 1);
    // Sweeps are joined without gaps, so their lengths in the fixture must add up to the length of
    // a channel.
    double joined = 0;
    for (std::size_t s = 0; s < fx["sweep_lengths"].size(); ++s) joined += fx["sweep_lengths"][s].number;
    EXPECT_EQ(rec.Ch_size, joined);
    for (std::size_t c = 0; c < n; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      const Json& want = fx["channels"][c];
      EXPECT_EQ(withoutSpaces(rec.texts.names[c]), want["name"].text);
      EXPECT_EQ(plainUnit(rec.shownUnit(static_cast<int>(c))), want["units"].text);
      // Units keeps at most the first two characters; the full unit comes from shownUnit.
      EXPECT_EQ(rec.Units[c], want["units"].text.substr(0, 2));
      const std::vector<double>& v = rec.Ch_in_mV[c];
      ASSERT_EQ(v.size(), static_cast<std::size_t>(want["count"].number));
      // The tolerance follows the largest value of the channel, so channels in large and small
      // units are held to the same relative precision.
      const double tolerance = 1e-9 * std::max(std::abs(want["min"].number), std::abs(want["max"].number));
      const Json& first = want["first"];
      const Json& last = want["last"];
      for (std::size_t k = 0; k < first.size(); ++k) {
        EXPECT_NEAR(v[k], first[k].number, tolerance) << "first " << k;
        // Counts from the end: entry k of the stored last values belongs at v.size() - last.size()
        // + k.
        EXPECT_NEAR(v[v.size() - last.size() + k], last[k].number, tolerance) << "last " << k;
      }
      // Each value may be off by the tolerance, so their sum may be off by that times the number
      // of values.
      EXPECT_NEAR(std::accumulate(v.begin(), v.end(), 0.0), want["sum"].number,
                  tolerance * static_cast<double>(v.size()));
      EXPECT_NEAR(*std::min_element(v.begin(), v.end()), want["min"].number, tolerance);
      EXPECT_NEAR(*std::max_element(v.begin(), v.end()), want["max"].number, tolerance);
    }
  }
  // An exact count makes an incomplete folder fail instead of passing with fewer files. It has to
  // change when a fixture is added or removed.
  EXPECT_EQ(files, 8);
}

// value = raw * range / resolution / (scale * signal gain * programmable gain
// [* telegraphed gain]) + instrument offset - signal offset, from ADC entry i.
TEST(Abf2Scaling, UsesEveryCalibrationFieldOfTheChannelsAdcEntry) {
  // setup changes the calibration of one channel; divisor and offset are what the formula above
  // should then give.
  struct Case {
    std::string name;
    std::function<void(Abf2Channel&)> setup;
    double divisor;
    double offset;
  };
  // Expected numbers start from the same float constants as the fields, as in double(0.0005f),
  // because the nearest float to 0.0005 differs from the double and would shift large values. The
  // row with a telegraphed gain but no enable flag expects that the gain is ignored.
  const std::vector<Case> cases = {
      {"instrument scale factor", [](Abf2Channel& c) { c.instrumentScale = 0.0005f; }, double(0.0005f), 0.0},
      {"signal and programmable gains",
       [](Abf2Channel& c) {
         c.signalGain = 2.0f;
         c.programmableGain = 4.0f;
       },
       8.0, 0.0},
      {"telegraphed gain",
       [](Abf2Channel& c) {
         c.telegraphEnable = 1;
         c.telegraphGain = 5.0f;
       },
       5.0, 0.0},
      {"telegraph not enabled", [](Abf2Channel& c) { c.telegraphGain = 5.0f; }, 1.0, 0.0},
      {"offsets",
       [](Abf2Channel& c) {
         c.instrumentOffset = 2.3f;
         c.signalOffset = 0.3f;
       },
       1.0, double(2.3f) - double(0.3f)},
  };
  ScratchDir dir;
  // Both ends of the 16-bit range and zero are included, so a sign error or a missing offset
  // cannot hide.
  const std::vector<std::int16_t> raw = {328, -1000, 0, 32767, -32768};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Abf2Image image;
    image.channels = {Abf2Channel{}, Abf2Channel{}};
    // Only the second channel is changed. The first keeps its defaults, so calibration taken from
    // the wrong entry shows in one channel or the other.
    c.setup(image.channels[1]);
    // Each frame is a constant 7 for channel 0 followed by the value for channel 1.
    for (std::int16_t v : raw) image.samples.insert(image.samples.end(), {7, v});
    const AbfOpenResult r = openImage(image, dir);
    ASSERT_EQ(r.status, 0) << r.messages.front().text;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      // With the defaults, 328 becomes 328 * 10 / 32768 = 0.10009765625; with gains of 2 and 4 it
      // is divided by 8 and becomes 0.01251220703125.
      EXPECT_NEAR(r.rec.Ch_in_mV[1][k], raw[k] * (10.0 / 32768.0) / c.divisor + c.offset, 1e-9);
      EXPECT_DOUBLE_EQ(r.rec.Ch_in_mV[0][k], 7 * (10.0 / 32768.0));
      // Data keeps the counts as stored, whatever the calibration.
      EXPECT_EQ(r.rec.Data[2 * k + 1], raw[k]);
    }
  }
}

// Sweeps of different lengths are joined end to end in file order; names,
// units, comment, date, time and rate fill the panel texts.
TEST(Abf2Header, JoinsSweepsAndFillsTextsAndTiming) {
  ScratchDir dir;
  Abf2Image image;
  // The last unit holds the micro sign as the single byte B5; the recording must return it in
  // UTF-8 and write it as "u" in the short unit.
  image.channels = {Abf2Channel{"Ipatch", "pA"}, Abf2Channel{"IN 1", "deg C"}, Abf2Channel{"piezo", "\xB5m"}};
  // Lengths count the samples of all channels: 6 + 30 + 12 = 48 samples, or 2 + 10 + 4 = 16 frames
  // of three channels.
  image.sweeps = {6, 30, 12};
  image.operationMode = 1;
  for (int k = 0; k < 48; ++k) image.samples.push_back(static_cast<std::int16_t>(k * 11 - 200));
  image.sequenceIntervalUs = 50.0f;
  image.comment = "cell 4, bath \xB1 drug";
  image.date = 20240229;
  // This is 13 h 42 min 5.999 s. The expected 5 seconds show that the fraction is cut off, not
  // rounded up.
  image.timeMs = 49325999;
  const AbfOpenResult r = openImage(image, dir, "sweeps.abf");
  ASSERT_EQ(r.status, 0) << r.messages.front().text;
  const Recording& rec = r.rec;
  EXPECT_EQ(rec.NumChannels, 3);
  EXPECT_EQ(rec.Ch_size, 16);
  EXPECT_EQ(rec.Data, image.samples);
  // Sample 15 of channel 2 is the last one in the file: 15 * 3 + 2 = 47.
  EXPECT_DOUBLE_EQ(rec.Ch_in_mV[2][15], image.samples[47] * (10.0 / 32768.0));
  // 50 microseconds between frames are 0.05 ms, which is 20 kHz.
  EXPECT_DOUBLE_EQ(rec.Dt, 0.05);
  EXPECT_DOUBLE_EQ(rec.texts.samplingRateKHz, 20.0);
  EXPECT_EQ(rec.texts.names[1], "IN 1");
  EXPECT_EQ(rec.Units[0], "pA");
  EXPECT_EQ(rec.shownUnit(0), "pA");
  EXPECT_EQ(rec.Units[1], "de");
  EXPECT_EQ(rec.shownUnit(1), "deg C");
  EXPECT_EQ(rec.Units[2], "um");
  EXPECT_EQ(rec.shownUnit(2), "\xC2\xB5m");
  EXPECT_EQ(rec.texts.comment, "cell 4, bath \xC2\xB1 drug");
  EXPECT_EQ(rec.texts.date, "2024-02-29");
  EXPECT_EQ(rec.texts.time, "13:42:05");
  EXPECT_EQ(rec.texts.filename, "sweeps.abf");
  const std::array<std::int32_t, 6> when = {2024, 2, 29, 13, 42, 5};
  // Entries 8 to 13 hold year, month, day, hour, minute and second.
  EXPECT_TRUE(std::equal(when.begin(), when.end(), rec.Specifications.begin() + 8));
}

// Float samples are values in the channel's unit.
TEST(Abf2Data, FloatSamplesAreValues) {
  ScratchDir dir;
  Abf2Image image;
  image.dataFormat = 1;
  // Scale and offset are set away from their defaults on purpose: if they were applied to float
  // samples, the values below would change.
  image.channels[0].instrumentScale = 0.001f;
  image.channels[0].instrumentOffset = 50.0f;
  image.floatSamples = {-666.14f, 4.53f, 0.0f, -80.25f};
  const AbfOpenResult r = openImage(image, dir);
  ASSERT_EQ(r.status, 0) << r.messages.front().text;
  // Every float converts to double exactly, so equality is the right test.
  for (std::size_t k = 0; k < image.floatSamples.size(); ++k)
    EXPECT_EQ(r.rec.Ch_in_mV[0][k], image.floatSamples[k]);
}

// An impossible date or time is shown as unknown; the samples are read.
TEST(Abf2Header, ShowsAnImpossibleDateAsUnknown) {
  struct Case {
    std::uint32_t date;
    std::uint32_t timeMs;
    bool dateKnown, timeKnown;
  };
  // The rows cover month 13, 30 February, zero and day 0. 86400000 ms is a full day and so no time
  // of day, 86399999 is the last valid one, and 29 February 2000 exists because 2000 is divisible
  // by 400.
  const Case cases[] = {
      {20231301, 0, false, true}, {20230230, 1000, false, true},     {0, 5000, false, true},
      {20230100, 0, false, true}, {20230228, 86400000, true, false}, {20000229, 86399999, true, true}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.timeMs));
    Abf2Image image;
    image.date = c.date;
    image.timeMs = c.timeMs;
    image.samples = {1, 2, 3};
    const AbfOpenResult r = openImage(image, dir);
    ASSERT_EQ(r.status, 0) << r.messages.front().text;
    EXPECT_EQ(r.rec.Ch_size, 3);
    // Date and time are judged apart, so one can be unknown while the other is shown. Comparing
    // the two truth values checks both directions at once.
    EXPECT_EQ(r.rec.texts.date == "unknown", !c.dateKnown) << r.rec.texts.date;
    EXPECT_EQ(r.rec.texts.time == "unknown", !c.timeKnown) << r.rec.texts.time;
    // An unknown date or time is marked by -1 in its first number, the year or the hour.
    EXPECT_EQ(r.rec.Specifications[8] == -1, !c.dateKnown);
    EXPECT_EQ(r.rec.Specifications[11] == -1, !c.timeKnown);
  }
}

// Overwrites one field of a section's entry in the file header. The field at offset 8 is the
// 64-bit count of entries; the others are 32 bits wide, so writing 8 bytes there would also damage
// the next field. memcpy is used because the position need not be aligned.
void setSection(std::vector<std::uint8_t>& b, int number, std::size_t field, std::int64_t value) {
  const std::size_t at = test::abf2SectionEntry(number) + field;
  if (field == 8) {
    std::memcpy(b.data() + at, &value, 8);
  } else {
    const auto v = static_cast<std::uint32_t>(value);
    std::memcpy(b.data() + at, &v, 4);
  }
}

// Every broken file is refused with a message naming the fault, followed by
// "Problem opening header of the file.", and nothing crashes.
TEST(Abf2Read, RefusesBrokenFilesWithTheirMessages) {
  // setup changes the image before it is turned into bytes, patch changes the finished bytes.
  // Faults the builder can express go in setup; sizes and counts that contradict the file need
  // patch.
  struct Case {
    std::string name;
    std::function<void(Abf2Image&)> setup;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    std::string about;  // part of our own message; empty for the 11-channel message
  };
  // These two do nothing and fill the step a row does not use.
  const auto none = [](Abf2Image&) {};
  const auto keep = [](std::vector<std::uint8_t>&) {};
  constexpr int kProtocol = 0, kAdc = 1, kStrings = 9, kData = 10, kSynch = 15;
  // Offsets of the fields inside a section's entry, as setSection takes them.
  constexpr std::size_t kBlock = 0, kBytes = 4, kEntries = 8;
  // The largest count matters because count times 2 bytes overflows 64 bits, so a check that
  // simply multiplied could accept it. Sweeps of 3 and 5 samples add up to the 8 present, but 3 is
  // not a whole number of frames of two channels. Messages number sweeps from 1 and channels from
  // 0: the zero-length second sweep is "sweep 2", and the faulty channels[1] is "channel 1".
  const std::vector<Case> cases = {
      {"cut inside the file header", none, [](auto& b) { b.resize(300); }, "too short"},
      {"protocol beyond the file", none, [&](auto& b) { setSection(b, kProtocol, kBlock, 1000); },
       "protocol section"},
      {"ADC entries beyond the file", none, [&](auto& b) { setSection(b, kAdc, kBytes, 100000); },
       "ADC section"},
      {"ADC entries too short", none, [&](auto& b) { setSection(b, kAdc, kBytes, 40); }, "fewer than"},
      {"strings beyond the file", none, [&](auto& b) { setSection(b, kStrings, kBytes, 0x7fffffff); },
       "strings section"},
      {"data beyond the file", none, [&](auto& b) { setSection(b, kData, kEntries, 1LL << 40); },
       "data section"},
      {"data count huge", none,
       [&](auto& b) { setSection(b, kData, kEntries, std::numeric_limits<std::int64_t>::max()); },
       "data section (9223372036854775807 entries of 2 bytes"},
      {"data cut short", none, [](auto& b) { b.resize(b.size() - 1); }, "data section"},
      {"no ADC channels", none, [&](auto& b) { setSection(b, kAdc, kEntries, 0); }, "0 channels"},
      {"negative ADC count", none, [&](auto& b) { setSection(b, kAdc, kEntries, -3); }, "-3 channels"},
      {"12 channels",
       [](Abf2Image& a) {
         a.channels.assign(12, Abf2Channel{});
         a.samples.assign(24, 1);
       },
       keep, ""},
      {"no samples", none, [&](auto& b) { setSection(b, kData, kEntries, 0); }, "data section holds 0"},
      {"negative sample count", none, [&](auto& b) { setSection(b, kData, kEntries, -8); }, "data section"},
      {"sweep of no samples",
       [](Abf2Image& a) {
         a.sweeps = {8, 0};
       },
       keep, "sweep 2"},
      {"sweep not whole frames",
       [](Abf2Image& a) {
         a.sweeps = {3, 5};
       },
       keep, "sweep 1"},
      {"synch array beyond the file", [](Abf2Image& a) { a.sweeps = {8}; },
       [&](auto& b) { setSection(b, kSynch, kEntries, 1LL << 30); }, "synch-array section"},
      {"unknown data format", none, [](auto& b) { b[30] = 7; }, "data format 7"},
      {"sample size not the format's", none, [&](auto& b) { setSection(b, kData, kBytes, 4); }, "bytes long"},
      {"sample interval 0", [](Abf2Image& a) { a.sequenceIntervalUs = 0.0f; }, keep, "sample interval"},
      {"ADC resolution 0", [](Abf2Image& a) { a.adcResolution = 0; }, keep, "ADC resolution"},
      {"ADC range NaN", [](Abf2Image& a) { a.adcRange = std::numeric_limits<float>::quiet_NaN(); }, keep,
       "ADC range"},
      {"gain not a number",
       [](Abf2Image& a) { a.channels[1].signalGain = std::numeric_limits<float>::infinity(); }, keep,
       "channel 1"},
  };
  ScratchDir dir;
  // Messages begin with the full path as text, so it is kept for the comparison below.
  const std::string file = (dir / "bad.abf").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Abf2Image image;
    image.channels = {Abf2Channel{}, Abf2Channel{"IN 1", "pA"}};
    image.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    c.setup(image);
    std::vector<std::uint8_t> bytes = image.bytes();
    c.patch(bytes);
    test::writeBytes(dir / "bad.abf", bytes);
    const AbfOpenResult r = OpenAbfFile(dir / "bad.abf");
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.messages.empty());
    // The message for too many channels is a fixed text without the path, so it is compared whole.
    if (c.about.empty()) {
      EXPECT_EQ(r.messages[0], (UserMessage{"Error!!!", kAbfTooManyChannels}));
    } else {
      EXPECT_EQ(r.messages[0].title, "Error");
      // Searching backwards from position 0 can only match at the very start, so this tests that
      // the text begins with the path.
      EXPECT_EQ(r.messages[0].text.rfind(file + ": ", 0), 0u) << r.messages[0].text;
      EXPECT_NE(r.messages[0].text.find(c.about), std::string::npos) << r.messages[0].text;
    }
    // Whatever the first message says, the last one is the general header message.
    EXPECT_EQ(r.messages.back(), (UserMessage{"Error!!!", kAbfHeaderProblem}));
  }
}

// The extension picks the ABF reader; the signature picks ABF 1 or ABF 2.
TEST(Abf2Read, OpensThroughTheCommonEntryPoint) {
  ScratchDir dir;
  Abf2Image image;
  image.samples = {5, 6, 7};
  test::writeBytes(dir / "two.abf", image.bytes());
  const Result<Recording> r = readRecording(dir / "two.abf");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.Ch_size, 3);
  std::vector<std::uint8_t> other = image.bytes();
  // The file begins with its signature, so this turns "ABF2" into an unknown one while the
  // extension stays .abf.
  other[3] = '3';
  test::writeBytes(dir / "three.abf", other);
  // readRecording returns a single error text, so both sentences are expected in one string.
  EXPECT_EQ(readRecording(dir / "three.abf").error,
            "This is not a ABF file. Problem opening header of the file.");
}

}  // namespace
}  // namespace vantrel
