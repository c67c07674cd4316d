// vantrel-cli batch over folders of good, bad and truncated recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Single quotes keep the shell from splitting or expanding a path spliced into a command string.
// This holds for paths that contain no single quote themselves.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// getline adds no empty entry after a final newline, and empty text gives an empty vector, so the
// size is the number of lines printed. Sorting makes runs comparable when their jobs finish in a
// different order.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// stderr is dropped, so output holds stdout alone and can be read line by line as JSON. The usage
// test needs stderr and builds its own command.
test::CommandRun batch(const std::string& arguments) {
  return test::runCommand(quoted(test::cliPath()) + " batch " + arguments + " 2>/dev/null");
}

// A folder of two good recordings, one cut inside its header, one that is
// no recording at all, a text file, a hidden recording and a subfolder.
struct Experiment {
  ScratchDir dir;
  Experiment() {
    test::TvkImage image;
    image.channels = 2;
    for (int j = 0; j < 400; ++j) image.samples.push_back(static_cast<std::int16_t>((j % 40) * 50 - 300));
    const std::vector<std::uint8_t> good = image.bytes();
    test::writeBytes(dir / "a.tvk", good);
    test::writeBytes(dir / "b.tvk", good);
    test::writeBytes(dir / "cut.tvk", std::vector<std::uint8_t>(good.begin(), good.begin() + 40));
    // The extension gets this file picked up while its bytes make reading fail, so it yields a
    // line with ok false, where notes.txt yields no line.
    test::writeBytes(dir / "junk.abf", std::vector<std::uint8_t>(300, 0x5a));
    test::writeBytes(dir / "notes.txt", std::vector<std::uint8_t>(10, 'x'));
    test::writeBytes(dir / ".hidden.tvk", good);
    fs::create_directory(dir / "day2");
    test::writeBytes(dir / "day2" / "c.tvk", good);
  }
};

// Matches only the start of a line, so "file" must be the first key and "ok" the second. The path
// goes in unescaped and must hold nothing that JSON would escape.
bool hasLine(const std::vector<std::string>& lines, const std::string& file, bool ok) {
  const std::string start = "{\"file\": \"" + file + "\", \"ok\": " + (ok ? "true" : "false");
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

TEST(CliBatch, OneLinePerRecordingAndFailureWhenAnyFailed) {
  Experiment e;
  const std::string folder = quoted(e.dir.path());
  const test::CommandRun one = batch("--jobs 1 info -- " + folder);
  EXPECT_EQ(one.status, 1);
  const std::vector<std::string> lines = sortedLines(one.output);
  ASSERT_EQ(lines.size(), 4u) << one.output;  // no line for notes.txt, .hidden.tvk or day2/
  EXPECT_TRUE(hasLine(lines, (e.dir / "a.tvk").string(), true));
  EXPECT_TRUE(hasLine(lines, (e.dir / "b.tvk").string(), true));
  EXPECT_TRUE(hasLine(lines, (e.dir / "cut.tvk").string(), false));
  EXPECT_TRUE(hasLine(lines, (e.dir / "junk.abf").string(), false));
  for (const std::string& l : lines) {
    if (l.find("\"ok\": false") != std::string::npos) {
      EXPECT_NE(l.find("\"error\": \""), std::string::npos) << l;
    } else {
      EXPECT_NE(l.find("\"result\": {"), std::string::npos) << l;
    }
  }

  // Every line is one JSON object, checked by Python's parser.
  if (fs::exists("/usr/bin/python3")) {
    const fs::path out = e.dir / "lines.json";
    // The temporary stream is closed at the end of this statement, so the text is flushed before
    // Python opens the file. The file stays in the batch folder, and the later runs still expect
    // no line for it.
    std::ofstream(out) << one.output;
    const test::CommandRun parsed = test::runCommand(
        "/usr/bin/python3 -c \"import json,sys; print(sum(1 for l in open(sys.argv[1]) if json.loads(l)['file']))\" " +
        quoted(out));
    EXPECT_EQ(parsed.output, "4\n");
  }

  // Several at a time: the same lines, in any order.
  const test::CommandRun two = batch("--jobs 2 info -- " + folder);
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(sortedLines(two.output), lines);

  const test::CommandRun deep = batch("--recursive info -- " + folder);
  // The four lines from before plus day2/c.tvk; the hidden recording stays out here too.
  EXPECT_EQ(sortedLines(deep.output).size(), 5u);
  EXPECT_TRUE(hasLine(sortedLines(deep.output), (e.dir / "day2" / "c.tvk").string(), true));

  // Only good recordings, a file named directly among them: success.
  const test::CommandRun good =
      batch("info -- " + quoted(e.dir / "day2") + " " + quoted(e.dir / "a.tvk"));
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(sortedLines(good.output).size(), 2u);
}

// {.} stands for the recording's path without its extension, so a.tvk in the folder is exported to
// a-copy.asc beside it. Two recordings show that it is filled in anew for each one.
TEST(CliBatch, PlaceholdersGiveEachRecordingItsOwnOutput) {
  Experiment e;
  const test::CommandRun r = batch("export --format asc {.}-copy.asc -- " + quoted(e.dir / "a.tvk") + " " +
                                   quoted(e.dir / "b.tvk"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(e.dir / "a-copy.asc"));
  EXPECT_TRUE(fs::exists(e.dir / "b-copy.asc"));
}

TEST(CliBatch, WrongCommandLinesAreUsageErrors) {
  Experiment e;
  const std::string folder = quoted(e.dir.path());
  const std::string cases[] = {
      "",                           // nothing
      "info " + folder,             // no "--"
      "info --",                    // nothing after it
      "nosuch -- " + folder,        // no such command
      "demo -- " + folder,          // not a command per recording
      "--jobs 0 info -- " + folder,
      "--fast info -- " + folder,
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    // The order of the redirections matters: stderr is first joined to the captured stdout, then
    // stdout alone goes to /dev/null. The other way round, both would be discarded. Status 2 sets
    // a wrong command line apart from the 1 of a failed recording.
    const test::CommandRun r =
        test::runCommand(quoted(test::cliPath()) + " batch " + c + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.output.starts_with("error: ")) << r.output;
    EXPECT_NE(r.output.find("usage: vantrel-cli batch"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace vantrel
