// The spike result file's text and numbering, and the averages as counts.
#include "analysis/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "formats/recording_io.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using test::ScratchDir;

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// cannot be opened reads as an empty string rather than failing the test here.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The results of the burst example after extracting the range between 50 and 950 ms.
SpikeAnalysis exampleResults() {
  // With a sample interval of 0.1 ms, 500 samples are a burst interval of 50 ms. The gaps of 280
  // and 495 ms exceed it, which gives three bursts: 100 to 120, 400 to 405, and the lone spike at
  // 900. Num_spikes is set by hand and must match the length of Spike_times. The result of
  // findBursts is dereferenced unchecked, so the example has to contain a burst.
  SpikeAnalysis s;
  s.Spike_times = {100, 110, 120, 400, 405, 900};
  s.Num_spikes = 6;
  s.bursts = *findBursts(s.Spike_times, 500, 0.1, 1000.0);
  extractRange(s, BurstRange::Between, 50.0, 950.0, 1000.0);
  return s;
}

TEST(SpikeResultText, HasTheFixedLayout) {
  // Only the middle column was extracted; the other two stay zero. Its two cycles have periods of
  // 300 and 500 ms, so the mean is 400 and the deviation 100, dividing by n rather than n - 1.
  // Bursts of 20 and 5 ms give 12.5 and 7.5, gaps of 280 and 495 ms give 387.5 and 107.5. The
  // third burst is listed in the table but not averaged: its period of 101 ms would pull the mean
  // down to about 300.
  EXPECT_EQ(formatSpikeResults(exampleResults()),
            "\nMEANS \t\t<1\t1->2\t>2\n"
            "cycles \t\t0\t2\t0\n"
            "period \t\t 0.0\t400.0\t 0.0\n"
            "burst \t\t 0.0\t12.5\t 0.0\n"
            "interburst \t 0.0\t387.5\t 0.0\n"
            "\nSTDEVs \t\t<1\t1->2\t>2\n"
            "period \t\t 0.0\t100.0\t 0.0\n"
            "burst \t\t 0.0\t 7.5\t 0.0\n"
            "interburst \t 0.0\t107.5\t 0.0\n"
            "\nTotal Number of Bursts = 3"
            "\nBbeg\tBend\tBdur\tPer\n"
            "100.0\t120.0\t20.0\t300.0\n"
            "400.0\t405.0\t5.0\t500.0\n"
            "900.0\t900.0\t0.0\t101.0\n"  // the last period runs to the end mark
            "\n\nTotal Number of Spikes = 6"
            "\nSpike times (ms)\n"
            "100.00\n110.00\n120.00\n400.00\n405.00\n900.00\n");
}

TEST(SpikeResultText, NothingExtractedStillWritesEveryLine) {
  // A default SpikeAnalysis has no bursts and no spikes, so both tables shrink to their heading
  // lines while the statistics are still printed as zeros.
  const std::string text = formatSpikeResults(SpikeAnalysis{});
  EXPECT_NE(text.find("cycles \t\t0\t0\t0\n"), std::string::npos);
  EXPECT_NE(text.find("interburst \t 0.0\t 0.0\t 0.0\n"), std::string::npos);
  EXPECT_NE(text.find("Total Number of Bursts = 0\nBbeg\tBend\tBdur\tPer\n\n\nTotal Number of Spikes = 0"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("Spike times (ms)\n"));
}

TEST(PlainFileName, KeepsOnlyTheLastNameOfAPath) {
  // Slash, backslash and drive colon all end a directory part, whatever the platform running the
  // test. Control characters are dropped from what remains, and a last part of ".." or nothing
  // gives an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rec0012.tvk", "rec0012.tvk"},
      {"C:\\data\\old\\rec.dat", "rec.dat"},
      {"../../etc/passwd.tvk", "passwd.tvk"},
      {"D:rec.dat", "rec.dat"},
      {"a/..", ""},
      {"dir/", ""},
      {"x\ny\t.tvk", "xy.tvk"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(plainFileName(text), expected) << text;
}

TEST(SaveSpikeResults, NumbersTheNameAndNeverOverwrites) {
  ScratchDir dir;
  std::vector<fs::path> written;
  for (int i = 0; i < 17; ++i) {
    // The extension is replaced by "spike", a number if the name is taken, and ".txt". The first
    // save has no number, so the save with i = 1 gets "spike1".
    const Result<fs::path> r = saveSpikeResults(dir.path(), "rec0012.tvk", "run " + std::to_string(i));
    ASSERT_TRUE(r.ok()) << r.error;
    written.push_back(r.value);
  }
  EXPECT_EQ(written[0], dir.path() / "rec0012spike.txt");
  EXPECT_EQ(written[1], dir.path() / "rec0012spike1.txt");
  EXPECT_EQ(written[14], dir.path() / "rec0012spike14.txt");
  EXPECT_EQ(written[16], dir.path() / "rec0012spike16.txt");
  // Reading the files only after the last save shows that no later save touched an earlier one.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(readFile(written[i]), "run " + std::to_string(i));
  // A name from the file's contents never leads outside the directory.
  const Result<fs::path> r = saveSpikeResults(dir.path(), "..\\..\\evil.dat", "x");
  // On POSIX systems a backslash is an ordinary file name character, so std::filesystem alone
  // would not cut this name down to "evil.dat".
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, dir.path() / "evilspike.txt");
}

TEST(SaveSpikeResults, ReportsWhatCannotBeWritten) {
  ScratchDir dir;
  EXPECT_FALSE(saveSpikeResults(dir.path(), "", "x").ok());
  EXPECT_FALSE(saveSpikeResults(dir.path(), "a/b", "x").ok());
  // The missing directory is not created, and the error names the file that was to be written, not
  // the recording.
  const Result<fs::path> missing = saveSpikeResults(dir.path() / "absent", "rec.tvk", "x");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("recspike.txt"), std::string::npos);
  EXPECT_FALSE(writeTextFile(dir.path() / "absent" / "test2.txt", "x").ok());
  ASSERT_TRUE(writeTextFile(dir.path() / "test2.txt", "first").ok());
  // Unlike saveSpikeResults, writeTextFile replaces an existing file of the same name.
  ASSERT_TRUE(writeTextFile(dir.path() / "test2.txt", "second").ok());
  EXPECT_EQ(readFile(dir.path() / "test2.txt"), "second");
}

TEST(ConvertAverages, CountsAreInterleavedScaledAndSaturated) {
  TriggerAverages avg;
  avg.Num_pts_in_window = 4;
  // The expected counts follow average * scale * gain * 409.6, cut toward zero. On channel 0, with
  // gain 10, 1.0 gives 4096, while 100.0 would give 409600 and is held at 32767.
  avg.Spike_average[0] = {1.0, -1.0, 100.0, -100.0};
  avg.Spike_average[1] = {0.5, std::nan(""), 2.0, 0.0};
  avg.Spike_average[2] = {9.0};  // from another window length: written as zeros
  PerChannel<double> scale;
  scale.fill(1.0);
  scale[1] = 2.0;
  PerChannel<std::int32_t> gain;
  gain.fill(1);
  gain[0] = 10;
  const AverageCounts out = convertAverages(avg, 3, scale, gain);
  // Each group of three is one sample across the channels. Channel 1 starts with 0.5 * 2 * 409.6 =
  // 409.6, stored as 409, and its NaN becomes 0.
  EXPECT_EQ(out.raw, (std::vector<std::int16_t>{4096, 409, 0, -4096, 0, 0, 32767, 1638, 0, -32768, 0, 0}));
  std::istringstream lines(out.listing);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  // Each channel has three columns: the scaled average, its count, and the count divided by 409.6.
  // For channel 1 these are 0.5 * 2 = 1.0000, 409 and 0.9985, so the loss from truncation is
  // visible. The gain stays in the third column, hence 10.0000 on channel 0.
  EXPECT_EQ(line, " 1.0000 4096 10.0000 1.0000 409 0.9985 0.0000 0 0.0000");
  int count = 1;
  while (std::getline(lines, line)) ++count;
  EXPECT_EQ(count, 4);
  // The held averages are not changed by the conversion.
  EXPECT_EQ(avg.Spike_average[0][0], 1.0);
}

TEST(SaveSpikeAverage, WritesATavikRecordingOfTheWindowAndItsListing) {
  ScratchDir dir;
  // The open recording: 3 channels at 10 kHz, gains 1, 2, 4.
  test::TvkImage image;
  image.channels = 3;
  image.rateHz = 10000;
  image.gains = {1, 2, 4, 1, 1, 1, 1, 1};
  image.comment = "12.500000, -3.250000";
  image.samples.assign(3 * 50, 7);
  test::writeBytes(dir / "open.tvk", image.bytes());
  const Result<Recording> open = readRecording(dir / "open.tvk");
  ASSERT_TRUE(open.ok()) << open.error;
  const Recording& rec = open.value;

  TriggerAverages avg;
  // The window is longer than the 50 samples of the open recording, so the saved length can only
  // come from the window.
  avg.Num_pts_in_window = 100;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 100; ++i) avg.Spike_average[c].push_back(0.01 * i - 0.3 * c);
  }
  const AverageCounts counts = convertAverages(avg, 3, rec.Scale_factor, rec.GainList);
  for (const char* name : {"avg.tvk", "again.tvk"}) {
    // Saving twice under different names must give identical bytes, so neither the file name nor
    // the time of saving may end up in the recording.
    ASSERT_TRUE(SaveSpikeAverage(rec, rec.texts, avg, dir / name, dir / kAverageListingName).ok());
  }
  EXPECT_EQ(test::readBytes(dir / "avg.tvk"), test::readBytes(dir / "again.tvk"));
  const Result<Recording> saved = readRecording(dir / "avg.tvk");
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(saved.value.NumChannels, 3);
  EXPECT_EQ(saved.value.Ch_size, 100);
  EXPECT_DOUBLE_EQ(saved.value.Dt, rec.Dt);
  EXPECT_EQ(saved.value.Data, counts.raw);
  // Only the 20 characters set above are compared; text after them is allowed.
  EXPECT_EQ(saved.value.texts.comment.substr(0, 20), "12.500000, -3.250000");
  // Read back, the values are the averages to within one count.
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 100; ++i) {
      // At scale 1 and gain 1 one count is 1 / 409.6, about 0.00244, and truncation loses less
      // than that.
      EXPECT_NEAR(saved.value.Ch_in_mV[c][i], avg.Spike_average[c][i], 0.0025) << c << " " << i;
    }
  }
  EXPECT_EQ(readFile(dir / kAverageListingName), counts.listing);

  // Nothing to save, or a place that cannot be written: a message and no listing.
  fs::remove(dir / kAverageListingName);
  EXPECT_FALSE(
      SaveSpikeAverage(rec, rec.texts, TriggerAverages{}, dir / "none.tvk", dir / kAverageListingName).ok());
  EXPECT_FALSE(
      SaveSpikeAverage(rec, rec.texts, avg, dir / "absent" / "a.tvk", dir / kAverageListingName).ok());
  EXPECT_FALSE(fs::exists(dir / kAverageListingName));
  EXPECT_FALSE(fs::exists(dir / "none.tvk"));
}

TEST(SpikeStatusText, NamesCountChannelThresholdAndCursor) {
  // Padding around the channel name and unit is trimmed, and the threshold is shown to three
  // significant digits. The expected text is split after the minus sign because a hex escape takes
  // every hex digit that follows, so "\x92" would swallow the "18".
  EXPECT_EQ(spikesFoundText(410, "Vm  ", 0, -18.6047, " mV", 1),
            "410 spikes found on Vm above \xE2\x88\x92"
            "18.6 mV (cursor 1)");
  // Without a name the channel number stands in, and without a unit nothing follows the threshold.
  EXPECT_EQ(spikesFoundText(1, "", 3, 0.5, "", 2), "1 spike found on channel 3 above 0.500 (cursor 2)");
  EXPECT_EQ(spikesFoundText(12000, "Im", 1, 2.0, "nA", 2),
            "12 000 spikes found on Im above 2.00 nA (cursor 2)");
}

TEST(SpikeStatusText, BurstRangesSayWhatTheyCountedOrThatNothingChanged) {
  EXPECT_EQ(burstRangeText(BurstRange::Between, 2, false), "2 bursts between the cursors");
  EXPECT_EQ(burstRangeText(BurstRange::Before, 1, false), "1 burst before cursor 1");
  // When the last argument is true the count is left out of the message altogether.
  EXPECT_EQ(burstRangeText(BurstRange::After, 0, true), "No burst range after cursor 2: results unchanged");
}

}  // namespace
}  // namespace vantrel
