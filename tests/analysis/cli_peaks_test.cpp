// vantrel-cli peaks and waveform on synthetic recordings: the files they
// write are the ones the panels' kernels give, and bad input is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "analysis/peaks.h"
#include "analysis/waveform.h"
#include "formats/recording_io.h"
#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs the program with these arguments; output holds stdout and stderr.
test::CommandRun runCli(const std::string& arguments) {
  // The words are joined without quotes into one shell line, so a path or value with a space in it
  // would reach the program as two arguments.
  return test::runCommand(test::cliPath().string() + " " + arguments + " 2>&1");
}

// Line ends are dropped. A file that cannot be opened gives no lines rather than a failure, so it
// shows only in the comparison or size check that follows.
std::vector<std::string> readLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two channels at 1 kHz for 2 s: a 5 Hz sine of 1000 counts and a flat one.
fs::path writeRecording(const test::ScratchDir& dir) {
  test::TvkImage image;
  image.channels = 2;
  image.rateHz = 1000;
  // Samples are interleaved, channel 0 before channel 1 at each time. The sine's period is 200
  // samples, and the phase of 0.05 rad moves its upward zero crossings 1.6 samples early, to about
  // 198.4, 398.4 and so on, so that they fall between samples: sample 198 is -13 counts and sample
  // 199 is 19.
  for (int j = 0; j < 2000; ++j) {
    image.samples.push_back(
        static_cast<std::int16_t>(std::lround(1000 * std::sin(2 * 3.141592653589793 * j / 200 + 0.05))));
    image.samples.push_back(40);
  }
  const fs::path path = dir / "rec.tvk";
  test::writeBytes(path, image.bytes());
  return path;
}

TEST(CliPeaks, WritesTheTableOfTheDetectionBesideTheRecording) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  const test::CommandRun run =
      runCli("peaks " + rec.string() +
             " --active 0 --threshold-channel 0 --level 0 --from 100 --to 1500 --delay 2.7");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("rec_peaks.txt"), std::string::npos) << run.output;

  const Result<Recording> read = readRecording(rec);
  ASSERT_TRUE(read.ok());
  // The expected table comes from the kernels in this process. One state goes through detectPeaks
  // and then into peakTableLines, so the detection has to run first.
  PeakState state;
  PeakRequest r;
  r.startMs = 100;
  r.endMs = 1500;
  r.delayMs = 2.7;
  const Result<PeakStretch> stretch = detectPeaks(state, read.value, r);
  ASSERT_TRUE(stretch.ok());
  EXPECT_EQ(readLines(dir / "rec_peaks.txt"), peakTableLines(state, read.value, r, stretch.value, 1, "rec"));

  // Inverted polarity and two channels, with a suffix; and an explicit path.
  ASSERT_EQ(
      runCli("peaks " + rec.string() +
             " --active 1 --threshold-channel 0 --level 0 --from 100 --to 1500 --polarity 1 --suffix _b")
          .status,
      0);
  // The suffix goes between the recording's stem and the fixed ending: rec, _b, _peaks.txt.
  const std::vector<std::string> two = readLines(dir / "rec_b_peaks.txt");
  // Stops the test before the index below could run past a short or missing file.
  ASSERT_GT(two.size(), 4u);
  EXPECT_EQ(two[1], "TIME\t\tPeak\tAvg\tType\tMinTh\tMaxTh\tAvgTh\tThreshT");
  ASSERT_EQ(runCli("peaks " + rec.string() +
                   " --active 0 --threshold-channel 0 --level 0 --from 100 --to 1500 --delay 2.7 --out " +
                   (dir / "chosen.txt").string())
                .status,
            0);
  // The options are those of the first run, so --out may change only where the table goes.
  EXPECT_EQ(readLines(dir / "chosen.txt"), readLines(dir / "rec_peaks.txt"));
}

TEST(CliWaveform, WritesTheRecordOfTheUnitaryAverage) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  const test::CommandRun run = runCli(
      "waveform " + rec.string() + " --channel 0 --from 10 --to 1810 --min-interval 50 --cycles 20 --out " +
      (dir / "cycle.wfm").string());
  ASSERT_EQ(run.status, 0) << run.output;
  // Upward crossings from 198.4 to 1798.4 ms lie inside 10 to 1810 ms. These nine bound eight
  // whole cycles, fewer than the 20 asked for, and the shorter count is accepted.
  EXPECT_NE(run.output.find("8 cycles averaged"), std::string::npos) << run.output;
  const std::vector<std::string> lines = readLines(dir / "cycle.wfm");
  ASSERT_EQ(lines.size(), 1006u);
  // The period of the 5 Hz sine in ms, on the line after the first thousand.
  EXPECT_NEAR(std::stod(lines[1000]), 200.0, 1e-6);
  EXPECT_NEAR(std::stod(lines[1001]) - std::stod(lines[1002]), 1.0, 1e-6);
}

TEST(CliPeaksAndWaveform, RefuseBadInputWithAMessage) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  // Both base commands lack something required, --level here and --channel and --out below, and
  // each case appends the rest.
  const std::string peaks = "peaks " + rec.string() + " --active 0 --threshold-channel 0 --from 0 --to 100";
  const std::string wave = "waveform " + rec.string() + " --from 10 --to 1800 --min-interval 5 --cycles 3";
  struct Case {
    std::string arguments;
    int status;
  };
  // Status 2 marks a command line that is incomplete or has an unknown option or value; status 1
  // marks a well-formed request that the data or the file system cannot meet. An appended --from
  // 900 replaces the earlier --from 0 and so lies after --to 100. The sine first crosses zero
  // upward near 198 ms, past the 150 ms end of the last case.
  const std::vector<Case> cases = {
      {peaks, 2},  // no --level
      {peaks + " --level 0 --polarity 2", 2},
      {peaks + " --level 0 --bogus 1", 2},
      {"peaks " + rec.string() + " --active 5 --threshold-channel 0 --level 0 --from 0 --to 100", 1},
      {peaks + " --level 0 --from 900", 1},  // start after the end
      {peaks + " --level 0 --suffix a/b", 1},
      {peaks + " --level 0 --out " + (dir / "no" / "x.txt").string(), 1},
      {wave + " --channel 0", 2},  // no --out
      {wave + " --channel 1 --out " + (dir / "flat.wfm").string(), 1},
      {"waveform " + rec.string() + " --channel 0 --from 10 --to 150 --min-interval 5 --cycles 3 --out " +
           (dir / "short.wfm").string(),
       1},  // no zero crossing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandRun run = runCli(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find("error: "), std::string::npos) << run.output;
  }
  // A refused waveform must leave no output file behind.
  EXPECT_FALSE(fs::exists(dir / "flat.wfm"));
  EXPECT_FALSE(fs::exists(dir / "short.wfm"));
}

}  // namespace
}  // namespace vantrel
