/*
 * Exports small in-memory recordings to ASCII files and compares the whole text of each file with
 * text built here through snprintf. recordingOf and ramp supply the recordings, and
 * expectedColumns holds a second statement of the column layout, so a change of layout has to be
 * made there as well as in the writer. The first test compares with a literal string instead,
 * which keeps the layout pinned independently of that helper. Each test writes into its own
 * ScratchDir, so directory contents can be checked too.
 */
#include "formats/ascii_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

#include "support/scratch_dir.h"

namespace vantrel {
namespace {

using test::ScratchDir;

// Needs at least one channel, and channels of equal length: Ch_size comes from the first one alone
// and then stands for all of them.
Recording recordingOf(const std::vector<std::vector<double>>& channels, double dt) {
  Recording rec;
  rec.NumChannels = static_cast<std::int16_t>(channels.size());
  rec.Ch_size = static_cast<std::int32_t>(channels.front().size());
  rec.Dt = dt;
  rec.Max_t_in_data = rec.Ch_size * dt;
  for (std::size_t c = 0; c < channels.size(); ++c) rec.Ch_in_mV[c] = channels[c];
  return rec;
}

// A recording of `channels` channels whose values differ in every sample.
Recording ramp(int channels, int samples, double dt) {
  std::vector<std::vector<double>> values(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    for (int j = 0; j < samples; ++j)
      values[static_cast<std::size_t>(c)].push_back(std::sin(j * 0.37 + c) * (c + 1) * 3.3);
  }
  return recordingOf(values, dt);
}

// The buffer has to hold the longest number tested: -1e300 under "%f" takes a sign, 301 digits,
// the point and 6 decimals, 309 characters. snprintf would cut a longer one short without failing
// here.
std::string format(const char* pattern, double v) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

// The lines printf would write for `channels` over [first, last).
std::string expectedColumns(const Recording& rec, const std::vector<int>& channels, int first, int last) {
  std::string out;
  for (int i = first; i < last; ++i) {
    // Time counts from the start of the range, not of the recording: with Dt 0.5 and first 20,
    // sample 39 gets 9.50.
    out += format("%.2f ", (i - first) * rec.Dt);
    for (int c : channels) {
      // The space depends on the channel's place in the recording, not in the selection. With
      // three channels, {0} ends its lines in " \r\n" while {2} ends them in "\r\n".
      out += format(c == rec.NumChannels - 1 ? "%.5f" : "%.5f ",
                    rec.Ch_in_mV[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
    }
    out += "\r\n";
  }
  return out;
}

std::string readText(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = test::readBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Value-initialised, so channels not listed stay 0, which means unticked.
PerChannel<int> ticks(std::initializer_list<int> on) {
  PerChannel<int> check{};
  for (int c : on) check[static_cast<std::size_t>(c)] = 1;
  return check;
}

TEST(AsciiExport, WritesTimeAndValuesWithTheirFormats) {
  ScratchDir dir;
  const Recording rec = recordingOf({{0.12345, 7.0}, {-1.0, -0.5}, {2.5, 1e-7}}, 0.1);
  ASSERT_TRUE(writeAsciiAll(rec, dir / "rec.asc").ok());
  EXPECT_EQ(readText(dir / "rec.asc"), "0.00 0.12345 -1.00000 2.50000\r\n0.10 7.00000 -0.50000 0.00000\r\n");
}

// The last channel of the recording has no space after it; any other
// written channel has one, also when it ends the line.
TEST(AsciiExport, WritesTheTickedChannels) {
  ScratchDir dir;
  const Recording rec = ramp(3, 25, 0.25);
  // {0, 2} leaves a gap in the middle, and {} still expects a line per sample, holding the time
  // and its space.
  const std::vector<std::vector<int>> selections = {{0, 1, 2}, {0, 2}, {0}, {1}, {2}, {}};
  for (const std::vector<int>& channels : selections) {
    SCOPED_TRACE(channels.size());
    PerChannel<int> check{};
    for (int c : channels) check[static_cast<std::size_t>(c)] = 1;
    check[5] = 1;  // boxes beyond the channel count are not written
    ASSERT_TRUE(writeAsciiChecked(rec, check, dir / "rec.asc").ok());
    EXPECT_EQ(readText(dir / "rec.asc"), expectedColumns(rec, channels, 0, 25));
  }
  // Looks at the helper's own text, which the loop has just matched with the file: a lone first
  // channel keeps its space.
  const std::string oneChannel = expectedColumns(rec, {0}, 0, 1);
  EXPECT_EQ(oneChannel.substr(oneChannel.size() - 3), " \r\n");
}

// first = start / Dt and last = end / Dt, truncated, held within the
// recording; the times of a range start at 0.
TEST(AsciiExport, WritesTheRangeWithinTheRecording) {
  struct Case {
    double startMs, endMs;
    int first, last;
  };
  // With Dt 0.5, 10.2 / 0.5 = 20.4 gives 20 and 20.3 / 0.5 = 40.6 gives 40. A NaN start counts as
  // 0. The quotients of ±1e300 are beyond any int, so they must be limited before conversion,
  // which would otherwise be undefined.
  const Case cases[] = {
      {10.0, 20.0, 20, 40},  // 20 samples, times 0.00 to 9.50
      {10.2, 20.3, 20, 40},  // truncated
      {-5.0, 3.0, 0, 6},     // start before the recording
      {30.0, 1e9, 60, 100},  // end after it
      {20.0, 10.0, 0, 0},    // start not below end: no lines
      {60.0, 60.0, 0, 0},   {std::nan(""), 2.0, 0, 4}, {-1e300, 1e300, 0, 100},
  };
  ScratchDir dir;
  const Recording rec = ramp(2, 100, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startMs);
    const SampleRange range = asciiRange(rec, c.startMs, c.endMs);
    // For the empty ranges this is 0, and the save below still succeeds, with an empty text.
    EXPECT_EQ(range.size(), c.last - c.first);
    ASSERT_TRUE(writeAsciiCheckedRange(rec, ticks({0, 1}), c.startMs, c.endMs, dir / "rec.asc").ok());
    EXPECT_EQ(readText(dir / "rec.asc"), expectedColumns(rec, {0, 1}, c.first, c.last));
  }
  ASSERT_TRUE(writeAsciiCheckedRange(rec, ticks({1}), 10.0, 20.0, dir / "rec.asc").ok());
  const std::string text = readText(dir / "rec.asc");
  EXPECT_EQ(text.substr(0, 5), "0.00 ");
  // The leading "\r\n" ties 9.50 to the start of a line, so a sample value cannot match by chance.
  EXPECT_NE(text.find("\r\n9.50 "), std::string::npos);
}

TEST(AsciiExport, WritesOneChannelAsValuesAlone) {
  ScratchDir dir;
  const Recording rec = ramp(3, 30, 0.1);
  ASSERT_TRUE(writeAsciiChannel(rec, 1, dir / "rec.asc").ok());
  std::string want;
  // Six decimals from "%f", against five in the columns, and no time or trailing space.
  for (double v : rec.Ch_in_mV[1]) want += format("%f", v) + "\r\n";
  EXPECT_EQ(readText(dir / "rec.asc"), want);
}

// Values print exactly as printf prints them, rounding and signs included.
TEST(AsciiExport, PrintsNumbersAsPrintfDoes) {
  // Covers the sign of negative zero, values at or beside a rounding tie in the fifth decimal, a
  // subnormal, very long numbers and the non-finite values.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.000005,
                                -0.000005,
                                0.0000049999,
                                2.675,
                                -2.675,
                                1.000005,
                                1e-320,
                                1e300,
                                -1e300,
                                123456.789015,
                                0.5,
                                99999.999995,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-1e4, 1e4);
  for (int k = 0; k < 2000; ++k) values.push_back(any(random));
  ScratchDir dir;
  // A step of 0.005 puts every odd sample's time at or beside a tie in the second decimal, so the
  // time column's rounding is tested as well.
  const Recording rec = recordingOf({values, values}, 0.005);
  ASSERT_TRUE(writeAsciiAll(rec, dir / "all.asc").ok());
  EXPECT_EQ(readText(dir / "all.asc"), expectedColumns(rec, {0, 1}, 0, static_cast<int>(values.size())));
  ASSERT_TRUE(writeAsciiChannel(rec, 0, dir / "one.asc").ok());
  std::string want;
  for (double v : values) want += format("%f", v) + "\r\n";
  EXPECT_EQ(readText(dir / "one.asc"), want);
}

TEST(AsciiExport, NamesTheFileAfterTheRecordingAndReplacesIt) {
  EXPECT_EQ(asciiPathFor("/data/cells/rec01.tvk"), std::filesystem::path("/data/cells/rec01.asc"));
  // The dot in the directory name must not be taken for the start of the extension.
  EXPECT_EQ(asciiPathFor("/data/x.y/rec.abf"), std::filesystem::path("/data/x.y/rec.asc"));
  EXPECT_EQ(savedAsciiMessage("/data/rec01.asc"), "Saved ASCII file /data/rec01.asc.");

  ScratchDir dir;
  const std::filesystem::path path = asciiPathFor(dir / "rec01.tvk");
  ASSERT_TRUE(writeAsciiAll(ramp(2, 50, 0.1), path).ok());
  // Shorter than the first recording, 3 lines against 50, so any old text left behind would show.
  const Recording second = ramp(1, 3, 0.1);
  ASSERT_TRUE(writeAsciiAll(second, path).ok());
  EXPECT_EQ(readText(path), expectedColumns(second, {0}, 0, 3));
  // Exactly one entry: replacing the file leaves no temporary or backup copy beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AsciiExport, RefusesWithoutWritingWhenItCannot) {
  ScratchDir dir;
  const Recording rec = ramp(2, 10, 0.1);
  const Recording none;
  struct Case {
    std::string name;
    std::function<Status()> save;
    std::filesystem::path target;
  };
  // Channel 2 is the first index past a two-channel recording. The lambdas hold references to dir,
  // rec and none, and run only in the loop below, under their case's trace.
  const std::vector<Case> cases = {
      {"no recording", [&] { return writeAsciiAll(none, dir / "a.asc"); }, dir / "a.asc"},
      {"channel not in the recording", [&] { return writeAsciiChannel(rec, 2, dir / "b.asc"); },
       dir / "b.asc"},
      {"negative channel", [&] { return writeAsciiChannel(rec, -1, dir / "c.asc"); }, dir / "c.asc"},
      {"missing directory", [&] { return writeAsciiAll(rec, dir / "missing" / "d.asc"); },
       dir / "missing" / "d.asc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = c.save();
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error.empty());
    EXPECT_FALSE(std::filesystem::exists(c.target));
  }
  // Also rules out leftovers under other names, and the missing directory being created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vantrel
