// vantrel-cli print: a whole recording into one multi-page PDF, and the
// refusals, each an "error: ..." line with exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs the program with these arguments; output holds stdout and stderr.
test::CommandRun runCli(const std::string& arguments) {
  // The command line goes through a shell, so callers put single quotes around paths and around
  // values with spaces.
  return test::runCommand(test::cliPath().string() + " " + arguments + " 2>&1");
}

// Ten seconds of one channel at 1 kHz.
fs::path writeRecording(const test::ScratchDir& dir) {
  test::TvkImage image;
  image.channels = 1;
  image.rateHz = 1000;
  image.names = {"Vm"};
  // A ramp from 0 to 699 that starts again, well inside 16 bits. 10000 samples at 1000 a second
  // give the ten seconds.
  for (int j = 0; j < 10000; ++j) image.samples.push_back(static_cast<std::int16_t>(j % 700));
  const fs::path path = dir / "rec.tvk";
  test::writeBytes(path, image.bytes());
  return path;
}

bool isPdf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Zeroed first: if the file is missing or shorter than five bytes, the unread places stay zero
  // and the comparison fails instead of reading leftover memory.
  char head[5] = {};
  in.read(head, 5);
  return std::string(head, 5) == "%PDF-";
}

TEST(CliPrint, PrintsTheWholeRecordingIntoOnePdf) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  const fs::path out = dir / "strips.pdf";
  const test::CommandRun strips = runCli("print '" + rec.string() + "' --out '" + out.string() +
                                         "' --strips 4 --strip-seconds 1 --time-unit 1 "
                                         "--comment 'bath 2'");
  ASSERT_EQ(strips.status, 0) << strips.output;
  // Four strips of one second put 4 s on a page, so 10 s need 2.5 pages, rounded up to 3.
  EXPECT_NE(strips.output.find(out.string() + ": 3 pages"), std::string::npos) << strips.output;
  EXPECT_TRUE(isPdf(out));
  // No file with the .part ending may stay beside the finished PDF.
  EXPECT_FALSE(fs::exists(dir / "strips.pdf.part"));

  const test::CommandRun fit =
      runCli("print '" + rec.string() + "' --out '" + (dir / "fit.pdf").string() + "' --strips 3 --fit");
  ASSERT_EQ(fit.status, 0) << fit.output;
  // With --fit no strip length is given: the whole recording is spread over the three strips of a
  // single page.
  EXPECT_NE(fit.output.find(": 1 page"), std::string::npos) << fit.output;
}

TEST(CliPrint, RefusesWhatCannotPrint) {
  test::ScratchDir dir;
  const std::string rec = "'" + writeRecording(dir).string() + "'";
  const std::string out = " --out '" + (dir / "x.pdf").string() + "'";
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
    // A case that leaves this out expects 1, for a well-formed command that fails on its data or
    // files. A strip of 0.0001 s, for example, is a valid number but only a tenth of a sample at 1
    // kHz, while zero strips is wrong on the command line itself and gives 2.
    int status = 1;  // 2 for a wrong command line
  };
  for (const Case& c : {
           Case{"no strips", rec + out + " --strips 0 --fit", "strips", 2},
           Case{"both lengths", rec + out + " --strips 2 --fit --strip-seconds 1", "either", 2},
           Case{"no length", rec + out + " --strips 2", "either", 2},
           Case{"strip shorter than a sample", rec + out + " --strips 2 --strip-seconds 0.0001",
                "strip length"},
           Case{"bad unit", rec + out + " --strips 2 --fit --time-unit 5", "time-unit", 2},
           Case{"no displayed channel", rec + out + " --strips 2 --fit --channels ''",
                "No channel is displayed"},
           Case{"missing channel", rec + out + " --strips 2 --fit --channels 3", "channel"},
           Case{"unwritable path",
                rec + " --out '" + (dir / "none" / "x.pdf").string() + "' --strips 2 --fit",
                "Could not write"},
           Case{"missing recording", "'" + (dir / "gone.tvk").string() + "'" + out + " --strips 2 --fit", ""},
       }) {
    const test::CommandRun run = runCli("print " + c.arguments);
    // EXPECT_ lets the remaining cases run after a failure, and the case name in the message tells
    // which one it was.
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find("error: "), std::string::npos) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
  }
  // Checked once after the loop, since the cases write to x.pdf or below the absent directory. No
  // refusal may leave a partial file or create the directory.
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// Qt's console notices (no XDG_RUNTIME_DIR; a painter that cannot start on
// an unwritable file) never reach stderr: a success prints nothing there,
// a failure only its own "error:" line.
TEST(CliPrint, StderrCarriesOnlyOurOwnLines) {
  test::ScratchDir dir;
  const std::string rec = "'" + writeRecording(dir).string() + "'";
  // env -u removes the variable for this command alone, so the condition for Qt's notice holds
  // whatever the environment of the test run.
  const std::string cli = "env -u XDG_RUNTIME_DIR " + test::cliPath().string() + " print " + rec;
  // The order of the redirections matters: stderr is first joined to the captured stdout, and only
  // then is stdout sent to /dev/null. The other way round both would be dropped and the output
  // would be empty even with notices printed.
  const test::CommandRun ok =
      test::runCommand(cli + " --out '" + (dir / "ok.pdf").string() + "' --strips 2 --fit 2>&1 >/dev/null");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.output, "");
  const test::CommandRun bad = test::runCommand(cli + " --out '" + (dir / "none" / "x.pdf").string() +
                                                "' --strips 2 --fit 2>&1 >/dev/null");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.output.starts_with("error: ")) << bad.output;
  // The first line break must also be the last character, which means exactly one complete line.
  // The check before it rules out empty output, for which size() - 1 would wrap round to npos and
  // match.
  EXPECT_EQ(bad.output.find('\n'), bad.output.size() - 1) << bad.output;
}

TEST(CliPrint, TheOtherCommandsRunWithoutQt) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  // No platform plugin can load with this setting: a command that started
  // Qt would abort.
  const std::string command = "QT_QPA_PLATFORM=missing-platform " + test::cliPath().string() + " info '" +
                              rec.string() + "' > /dev/null 2>&1";
  // std::system returns the wait status, which is 0 only for a normal exit with status 0. A
  // command that aborted would give another value.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace vantrel
