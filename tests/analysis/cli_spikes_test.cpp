// vantrel-cli spikes on a synthetic recording: the result file, its
// numbering, and the refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs the program with these arguments; output holds stdout and stderr.
test::CommandRun runCli(const std::string& arguments) {
  return test::runCommand(test::cliPath().string() + " spikes " + arguments + " 2>&1");
}

// A file that cannot be opened reads as empty text, so the searches on it fail.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One channel at 10 kHz for 1 s: bursts of three spikes 10 ms apart starting
// at 100, 300, 500, 700 and 900 ms.
fs::path writeRecording(const test::ScratchDir& dir) {
  test::TvkImage image;
  image.channels = 1;
  image.rateHz = 10000;
  image.samples.assign(10000, 0);
  for (int burst = 0; burst < 5; ++burst) {
    for (int spike = 0; spike < 3; ++spike) {
      // Ten samples make 1 ms. Burst 4, spike 2 starts at 1000 + 8000 + 200 = 9200, or 920 ms,
      // inside the 10000 samples.
      const int at = 1000 + 2000 * burst + 100 * spike;
      // Each spike lasts 0.5 ms, less than the 1 ms dead time used below.
      for (int i = 0; i < 5; ++i) image.samples[static_cast<std::size_t>(at + i)] = 1000;
    }
  }
  const fs::path path = dir / "rec.tvk";
  test::writeBytes(path, image.bytes());
  return path;
}

// The burst interval of 50 ms lies between the 10 ms from spike to spike and the 180 ms from a
// burst's last spike to the next burst, so the 15 spikes group into five bursts.
const char* kArguments = " --channel 0 --threshold 1.0 --dead-time 1 --burst-interval 50";

TEST(CliSpikes, WritesNumberedResultFiles) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  const test::CommandRun first = runCli(rec.string() + kArguments + " --cursors 750 250");
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string text = readText(dir / "recspike.txt");
  // The cursors are given in reverse and still divide the record at 250 and 750 ms. One cycle
  // starts before them, at 100 ms, and three between them, at 300, 500 and 700. The burst at 900
  // has no successor, so no cycle is counted after them.
  EXPECT_NE(text.find("cycles \t\t1\t3\t0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("period \t\t200.0\t200.0\t 0.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Total Number of Bursts = 5\n"), std::string::npos);
  EXPECT_NE(text.find("900.0\t920.0\t20.0\t101.0\n"),
            std::string::npos);  // the last period ends at the end mark
  EXPECT_NE(text.find("Total Number of Spikes = 15\nSpike times (ms)\n100.00\n110.00\n"), std::string::npos);

  // With recspike.txt already there, the same command takes the next free name instead of writing
  // over it. Without cursors the cycle counts are zero.
  const test::CommandRun second = runCli(rec.string() + kArguments);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(fs::exists(dir / "recspike1.txt"));
  EXPECT_EQ(readText(dir / "recspike.txt"), text);  // the first result is kept
  EXPECT_NE(readText(dir / "recspike1.txt").find("cycles \t\t0\t0\t0\n"), std::string::npos);

  const test::CommandRun out = runCli(rec.string() + kArguments + " --out " + (dir / "chosen.txt").string());
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_NE(readText(dir / "chosen.txt").find("Total Number of Spikes = 15"), std::string::npos);
}

TEST(CliSpikes, RefusesBadInputWithAMessage) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  struct Case {
    std::string arguments;
    int status;
  };
  // Status 2 covers a command line that cannot be read: a missing option, a channel that is no
  // number, one cursor instead of two. Status 1 covers values that read well but cannot be used,
  // such as an absent channel or file, or a negative dead time.
  const std::vector<Case> cases = {
      {rec.string() + " --channel 0 --threshold 1.0 --dead-time 1", 2},
      {rec.string() + " --channel x --threshold 1.0 --dead-time 1 --burst-interval 50", 2},
      {rec.string() + kArguments + " --cursors 10", 2},
      {rec.string() + " --channel 3 --threshold 1.0 --dead-time 1 --burst-interval 50", 1},
      {(dir / "absent.tvk").string() + kArguments, 1},
      {rec.string() + " --channel 0 --threshold 100 --dead-time 1 --burst-interval 50", 1},
      {rec.string() + " --channel 0 --threshold 1.0 --dead-time -1 --burst-interval 50", 1},
      {rec.string() + kArguments + " --out " + (dir / "no" / "such.txt").string(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandRun run = runCli(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find("error: "), std::string::npos) << run.output;
  }
  // Most of the cases name no --out, so a result written in spite of the error would have appeared
  // under this default name.
  EXPECT_FALSE(fs::exists(dir / "recspike.txt"));
}

}  // namespace
}  // namespace vantrel
