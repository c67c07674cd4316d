// What both programs answer about themselves, and how they refuse a wrong
// command line: usage on stdout and 0 when asked, an error line and the
// usage on stderr with status 2 otherwise. The viewer answers without a
// display.
#include <gtest/gtest.h>

#include <string>

#include "support/paths.h"
#include "support/run_command.h"

namespace vantrel {
namespace {

struct Answer {
  std::string program;  // "cli" or "gui"
  std::string arguments;
  int status;
  std::string stdoutStart, stderrStart;
};

std::string programPath(const std::string& which) {
#ifdef VANTREL_GUI_PATH
  if (which == "gui") return VANTREL_GUI_PATH;
#endif
  return which == "cli" ? test::cliPath().string() : std::string();
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  const std::string version = VANTREL_PROJECT_VERSION;
  const Answer answers[] = {
      {"cli", "--help", 0, "usage: vantrel-cli COMMAND", ""},
      {"cli", "help", 0, "usage: vantrel-cli COMMAND", ""},
      {"cli", "--version", 0, "vantrel-cli " + version + "\n", ""},
      {"cli", "fit --help", 0, "usage: vantrel-cli fit FILE", ""},
      {"cli", "batch --help", 0, "usage: vantrel-cli batch", ""},
      {"cli", "", 2, "", "error: no command given\nusage: vantrel-cli COMMAND"},
      {"cli", "frobnicate", 2, "", "error: unknown command 'frobnicate'\nusage: vantrel-cli COMMAND"},
      {"cli", "info", 2, "", "error: no recording file given\nusage: vantrel-cli info FILE"},
      {"cli", "fit rec.abf --bogus", 2, "", "error: unexpected argument '--bogus'\nusage: vantrel-cli fit"},
      {"cli", "demo", 2, "", "error: give the file to write\nusage: vantrel-cli demo"},
      {"gui", "--help", 0, "usage: vantrel [FILE]", ""},
      {"gui", "--version", 0, "vantrel " + version + "\n", ""},
      {"gui", "--frobnicate", 2, "", "error: unknown option '--frobnicate'\nusage: vantrel [FILE]"},
      {"gui", "a.tvk b.tvk", 2, "", "error: give at most one recording, not also 'b.tvk'\nusage: vantrel"},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.program + " " + a.arguments);
    const std::string program = programPath(a.program);
    if (program.empty()) continue;  // this build has no viewer
    // No display and no platform: only an answer given before Qt starts gets through.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' " + a.arguments;
    const test::CommandRun out = test::runCommand(command + " 2>/dev/null");
    const test::CommandRun err = test::runCommand(command + " 2>&1 >/dev/null");
    EXPECT_EQ(out.status, a.status);
    EXPECT_TRUE(out.output.starts_with(a.stdoutStart)) << out.output;
    if (a.stderrStart.empty()) {
      EXPECT_EQ(err.output, "");
    } else {
      EXPECT_TRUE(err.output.starts_with(a.stderrStart)) << err.output;
      EXPECT_EQ(out.output, "");
    }
  }
}

}  // namespace
}  // namespace vantrel
