// Runs the built `vantrel-cli info` and checks its JSON against the reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/recording_io.h"
#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using test::ScratchDir;

using CliRun = test::CommandRun;
// A short name for the shared command runner, held as a constant function pointer. The tests run
// `info` through it, send the JSON to a file, have Python turn that into key=value lines, and
// compare these with what readRecording gives for the same file. Errors are checked separately
// from the text on standard error.
constexpr auto run = test::runCommand;

// Single quotes protect spaces and most special characters from the shell. A path that itself
// contains a single quote would break the command.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Parses the JSON with Python's own parser and flattens the fields checked here
// into "key=value" lines (doubles printed with repr, which round-trips).
std::map<std::string, std::string> parseInfo(const std::filesystem::path& json) {
  // json.load runs before the first print, so text that is not valid JSON produces no field lines.
  // The comment is printed with repr because its line breaks would otherwise split the key=value
  // line.
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "print('NumChannels=%d'%d['NumChannels']); print('Ch_size=%d'%d['Ch_size'])\n"
      "print('Dt=%r'%d['Dt']); print('Version=%d'%d['Version']); print('spec5=%d'%d['Specifications'][5])\n"
      "print('nspec=%d'%len(d['Specifications'])); print('gain1=%d'%d['GainList'][1])\n"
      "print('unit0='+d['Units'][0]); print('name0='+d['names'][0]); print('comment='+repr(d['comment']))\n"
      "print('date='+d['date']); print('time='+d['time']); print('filename='+d['filename'])\n"
      "for i,c in enumerate(d['channels']):\n"
      "  print('sum%d=%r'%(i,c['sum'])); print('sumsq%d=%r'%(i,c['sumsq']))\n"
      "  print('first%d=%r'%(i,c['first'][0])); print('last%d=%r'%(i,c['last'][-1])); "
      "print('nfirst%d=%d'%(i,len(c['first'])))\n"
      "  print('nvalues%d=%d'%(i,len(c.get('values',[])))); print('value%d=%r'%(i,c['values'][5] if 'values' "
      "in c else 0))\n";
  // The script is written beside the JSON file. The block around the stream closes it before
  // Python starts, so the script is complete on disk.
  const std::filesystem::path py = json.parent_path() / "flatten.py";
  { std::ofstream(py) << script; }
  const CliRun r = run("/usr/bin/python3 " + quoted(py) + " " + quoted(json));
  std::map<std::string, std::string> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first equals sign, so a value may contain more of them. Lines without
    // one are dropped.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// A missing key gives NaN, which equals nothing, so the comparison fails instead of passing on a
// default of zero.
double number(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

TEST(CliInfo, PrintsTheModelAsJson) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3 to parse JSON";
  ScratchDir dir;
  test::TvkImage image;
  image.channels = 2;
  image.rateHz = 3000;
  image.gains = {1, 5, 1, 1, 1, 1, 1, 1};
  // The quotes, line breaks and tab need escaping in JSON. The single byte e9 is not valid UTF-8
  // by itself and is expected back as the two bytes c3 a9.
  image.comment = "line \"one\"\n\tsecond \xe9\n";
  image.names = {"Vm", "Im"};
  image.units = test::TvkUnits{{"mV", "pA"}, {8192000, 4096000}};
  for (int j = 0; j < 25; ++j) {
    // The channels are interleaved with opposite slopes: the first rises from -1400 to 1312 and
    // the second falls from 900 to -804, so swapped channels or a reversed order would show.
    image.samples.push_back(static_cast<std::int16_t>(j * 113 - 1400));
    image.samples.push_back(static_cast<std::int16_t>(900 - j * 71));
  }
  test::writeBytes(dir / "rec.tvk", image.bytes());
  const Result<Recording> rec = readRecording(dir / "rec.tvk");
  ASSERT_TRUE(rec.ok()) << rec.error;

  for (bool values : {false, true}) {
    SCOPED_TRACE(values);
    const std::filesystem::path json = dir / "info.json";
    const CliRun r = run(quoted(test::cliPath()) + " info " + quoted(dir / "rec.tvk") +
                         (values ? " --values" : "") + " > " + quoted(json));
    ASSERT_EQ(r.status, 0);
    const auto m = parseInfo(json);
    ASSERT_FALSE(m.empty()) << "the output is not valid JSON";
    EXPECT_EQ(number(m, "NumChannels"), 2);
    EXPECT_EQ(number(m, "Ch_size"), 25);
    EXPECT_EQ(number(m, "Dt"), rec.value.Dt);
    EXPECT_EQ(number(m, "Version"), 735);
    EXPECT_EQ(number(m, "spec5"), 50);
    EXPECT_EQ(number(m, "nspec"), 32);
    EXPECT_EQ(number(m, "gain1"), 5);
    EXPECT_EQ(m.at("unit0"), "mV");
    EXPECT_EQ(m.at("name0"), "Vm");
    // This is Python's repr of the comment, so the outer single quotes and the doubled backslashes
    // belong to the expected text.
    EXPECT_EQ(m.at("comment"), "'line \"one\"\\n\\tsecond \xc3\xa9\\n'");
    EXPECT_EQ(m.at("date"), rec.value.texts.date);
    EXPECT_EQ(m.at("time"), rec.value.texts.time);
    EXPECT_EQ(m.at("filename"), "rec.tvk");
    for (int i = 0; i < 2; ++i) {
      const std::vector<double>& v = rec.value.Ch_in_mV[i];
      double sum = 0, sumsq = 0;
      // The sums are compared exactly, and floating-point addition depends on order, so they are
      // added up here from the first sample to the last.
      for (double x : v) sum += x, sumsq += x * x;
      const std::string c = std::to_string(i);
      EXPECT_EQ(number(m, "sum" + c), sum);
      EXPECT_EQ(number(m, "sumsq" + c), sumsq);
      EXPECT_EQ(number(m, "first" + c), v.front());
      EXPECT_EQ(number(m, "last" + c), v.back());
      // The list of first samples stops at 10 of the 25, with or without --values.
      EXPECT_EQ(number(m, "nfirst" + c), 10);
      // The script prints 0 when the JSON has no values list, so this also checks that the full
      // samples appear just when asked for.
      EXPECT_EQ(number(m, "nvalues" + c), values ? 25 : 0);
      if (values) {
        EXPECT_EQ(number(m, "value" + c), v[5]);
      }
    }
  }
}

TEST(CliInfo, ReportsUnreadableFilesOnOneLineWithStatusOne) {
  ScratchDir dir;
  test::writeBytes(dir / "empty.tvk", std::vector<std::uint8_t>{});
  // Two bytes keep this file from being refused as empty, so the error must be about the
  // extension.
  test::writeBytes(dir / "x.xyz", std::vector<std::uint8_t>{1, 2});
  struct Case {
    std::filesystem::path file;
    std::string expect;
  };
  const Case cases[] = {
      {dir / "empty.tvk", "error: " + (dir / "empty.tvk").string() + ": the file is empty.\n"},
      {dir / "x.xyz", "error: File extension \".xyz\" unknown.\n"},
  };
  for (const Case& c : cases) {
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, and then standard output is discarded. The other way round, both would be lost.
    const CliRun r = run(quoted(test::cliPath()) + " info " + quoted(c.file) + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, c.expect);
  }
}

}  // namespace
}  // namespace vantrel
