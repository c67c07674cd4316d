// Runs the built `vantrel-cli params` and the read warnings of every command.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;
using test::TvkImage;

// The result of one command with its two output streams kept apart, since results are expected on
// standard output and warnings or errors on standard error. The tests write small Tavik files, run
// a command on them and check the status, the messages and the files it leaves.
struct CliRun {
  int status = -1;
  std::string out, err;
};

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The working directory is not changed, so callers pass full, quoted paths. The shell empties
// stderr.txt at the start of a run, so no text from an earlier run is left in it.
CliRun run(const std::string& arguments, const ScratchDir& dir) {
  const std::filesystem::path errFile = dir / "stderr.txt";
  const std::string command = quoted(test::cliPath()) + " " + arguments + " 2>" + quoted(errFile);
  const test::CommandRun ran = test::runCommand(command);
  CliRun r{ran.status, ran.output, {}};
  std::ostringstream err;
  err << std::ifstream(errFile).rdbuf();
  r.err = err.str();
  return r;
}

// Program code 1 gives a clamp recording with a parameter block; the test uses code 0 for a plain
// one.
TvkImage clampImage(std::int32_t program) {
  TvkImage image;
  image.programCode = program;
  image.channels = 2;
  image.names = {"a", "b"};
  if (program == 1) {
    std::vector<std::uint8_t> block(27, 'x');
    // The parameters follow 27 leading bytes and end at the semicolon. The saved file must hold
    // the leading bytes and "01gsyn=2.5 tau=3", without the semicolon or "rest".
    for (char c : std::string("01gsyn=2.5 tau=3;rest")) block.push_back(static_cast<std::uint8_t>(c));
    image.clampBlock = block;
  }
  image.samples.assign(20, 5);
  return image;
}

TEST(CliParams, WritesTheClampParametersWhereAskedAndRefusesOtherRecordings) {
  ScratchDir dir;
  test::writeBytes(dir / "clamp.tvk", clampImage(1).bytes());
  CliRun r = run("params " + quoted(dir / "clamp.tvk") + " --out " + quoted(dir / "p.prm"), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Saved Dynamic Clamp parameters in file " + (dir / "p.prm").string() + "."),
            std::string::npos)
      << r.out;
  const std::vector<std::uint8_t> text = test::readBytes(dir / "p.prm");
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string(27, 'x') + "01gsyn=2.5 tau=3");

  // Without --out the name comes from the recording, with .tvk replaced by .prm.
  r = run("params " + quoted(dir / "clamp.tvk"), dir);  // beside the recording by default
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "clamp.prm"));

  test::writeBytes(dir / "plain.tvk", clampImage(0).bytes());
  r = run("params " + quoted(dir / "plain.tvk") + " --out " + quoted(dir / "q.prm"), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: This is not Dynamic Clamp File.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "q.prm"));

  // A missing recording argument is a usage error, status 2, unlike the status 1 for a recording
  // of the wrong kind.
  EXPECT_EQ(run("params", dir).status, 2);
}

// A truncated recording is read by every command, which says so on stderr
// and still succeeds.
TEST(CliWarnings, TruncatedRecordingIsReadWithAWarning) {
  ScratchDir dir;
  TvkImage image = clampImage(0);
  image.samples.assign(40, 7);
  // The header claims 80 samples over both channels while the file holds 40, as if the second half
  // had been cut off.
  image.totalSamplesWord = 80;
  test::writeBytes(dir / "cut.tvk", image.bytes());
  const std::string warning =
      "warning: " + (dir / "cut.tvk").string() + ": the file holds 40 samples but its header gives 80";
  for (const std::string& arguments :
       {"info " + quoted(dir / "cut.tvk"), "export " + quoted(dir / "cut.tvk") + " --format asc " +
                                               quoted(dir / "cut.asc")}) {
    SCOPED_TRACE(arguments);
    const CliRun r = run(arguments, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching from position 0 tests for a prefix, so the warning must come first but may go on
    // after the compared text.
    EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace vantrel
