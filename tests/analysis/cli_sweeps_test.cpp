// vantrel-cli sweeps on a built episodic ABF 2 file and a real one: the
// sweep table, the measurements and command values the kernels give, the
// average file, and bad input refused without writing anything.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/sweeps.h"
#include "formats/abf_protocol.h"
#include "formats/recording_io.h"
#include "support/abf2_builder.h"
#include "support/json_lite.h"
#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::Json;

test::CommandRun runCli(const std::string& arguments) {
  // Stderr is not redirected here, so that no message can get mixed into the JSON the tests parse
  // from the output.
  return test::runCommand(test::cliPath().string() + " " + arguments);
}

// For the tests that look for error text, or print it when a run fails.
test::CommandRun runCliBoth(const std::string& arguments) { return runCli(arguments + " 2>&1"); }

// One channel at 10 kHz, sweeps of 200, 200 and 150 samples: each a flat
// baseline with a pulse of height 50 * (k + 1) rising from sample 40.
fs::path writeEpisodic(const test::ScratchDir& dir) {
  test::Abf2Image image;
  image.operationMode = 1;
  // The last sweep is shorter, 15 ms against 20, so a window can fit the first two sweeps and
  // still be refused for the third.
  image.sweeps = {200, 200, 150};
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < image.sweeps[static_cast<std::size_t>(k)]; ++j) {
      // The pulse climbs one step per sample from 40 to 45, holds, and from 60 falls one step
      // every four samples, because fall / 4 is an integer division. Sweep 0 goes from 100 to 150
      // at sample 45, starts down at sample 64 and is back at 100 at sample 80.
      const int rise = std::clamp(j - 40, 0, 5), fall = std::clamp(j - 60, 0, 20);
      image.samples.push_back(static_cast<std::int16_t>(100 + 10 * (k + 1) * (rise - fall / 4)));
    }
  }
  const fs::path path = dir / "episodic.abf";
  test::writeBytes(path, image.bytes());
  return path;
}

TEST(CliSweeps, ListsTheSweepsAndMeasuresEveryOne) {
  test::ScratchDir dir;
  const fs::path file = writeEpisodic(dir);
  const test::CommandRun list = runCli("sweeps " + file.string());
  ASSERT_EQ(list.status, 0) << list.output;
  const Json sweeps = Json::parse(list.output)["sweeps"];
  ASSERT_EQ(sweeps.size(), 3u);
  // Sweeps lie end to end, so each start is the sum of the lengths before it. At 0.1 ms per sample
  // they begin at 0, 20 and 40 ms.
  const double starts[] = {0, 200, 400}, lengths[] = {200, 200, 150};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(sweeps[k]["index"].number, static_cast<double>(k));
    EXPECT_EQ(sweeps[k]["start_sample"].number, starts[k]);
    EXPECT_EQ(sweeps[k]["samples"].number, lengths[k]);
    EXPECT_DOUBLE_EQ(sweeps[k]["start_ms"].number, starts[k] * 0.1);
  }

  // Times count from the start of each sweep. The baseline ends at sample 35, before the rise at
  // 40, and the window to sample 120 holds the whole pulse and still fits the short sweep.
  const test::CommandRun run = runCli("sweeps " + file.string() + " --channel 0 --baseline 0 3.5 --window 3.5 12");
  ASSERT_EQ(run.status, 0) << run.output;
  const Json out = Json::parse(run.output);
  const Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec.ok());
  // The same kernel with the same ranges, run on the recording as read back from the file.
  const Result<std::vector<SweepMeasurement>> want =
      measureSweeps(rec.value.Ch_in_mV[0], rec.value.sweeps(), rec.value.Dt, {0, 3.5}, {3.5, 12});
  ASSERT_TRUE(want.ok()) << want.error;
  const Json& m = out["measurements"];
  ASSERT_EQ(m.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const SweepMeasurement& w = want.value[k];
    EXPECT_EQ(m[k]["sweep"].number, static_cast<double>(k));
    const std::pair<const char*, double> fields[] = {
        {"baseline", w.baseline}, {"peak", w.peak},       {"peak_ms", w.peakMs}, {"min", w.min},
        {"max", w.max},           {"mean", w.mean},       {"area", w.area},      {"rise_ms", w.riseMs},
        {"half_width_ms", w.halfWidthMs}};
    // Equality is exact, so the program has to print enough digits for each double to read back
    // unchanged. A NaN would fail here, since it equals nothing.
    for (const auto& [key, value] : fields) EXPECT_EQ(m[k][key].number, value) << key;
    // The pulse peaks on sample 45, 4.5 ms into every sweep.
    EXPECT_DOUBLE_EQ(m[k]["peak_ms"].number, 4.5);
  }
  // The key is left out altogether when no --command is given.
  EXPECT_EQ(out.fields.count("command"), 0u);
}

// A measure the trace never reaches is null in the JSON.
TEST(CliSweeps, WritesNullForTimesThatCannotBeMeasured) {
  test::ScratchDir dir;
  const fs::path file = writeEpisodic(dir);
  // The window starts at the top of the pulse: no rise is seen.
  const test::CommandRun run = runCli("sweeps " + file.string() + " --channel 0 --baseline 0 3.5 --window 4.5 12");
  ASSERT_EQ(run.status, 0) << run.output;
  const Json out = Json::parse(run.output);
  // Only the time that has no value is lost; the peak of the same sweep is still a number.
  EXPECT_EQ(out["measurements"][0]["rise_ms"].kind, Json::Kind::Null);
  EXPECT_EQ(out["measurements"][0]["peak"].kind, Json::Kind::Number);
}

TEST(CliSweeps, WritesTheAverageOfTheSelectedSweeps) {
  test::ScratchDir dir;
  const fs::path file = writeEpisodic(dir);
  const Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec.ok());
  // The two sweeps of equal length. Their pulses of 50 and 100 counts average to 75, and sweep 2
  // with its 150 samples stays out.
  const std::vector<int> selected = {0, 1};
  const Result<Recording> want = averageSweeps(rec.value, selected, SweepTimes{0, 3});
  ASSERT_TRUE(want.ok());
  // The extension of the output name chooses the format.
  for (const char* name : {"avg.tvk", "avg.abf"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir / name;
    const test::CommandRun run = runCliBoth("sweeps " + file.string() + " --average " + out.string() +
                                            " --subtract-baseline 0 3 --sweeps 0,1");
    ASSERT_EQ(run.status, 0) << run.output;
    const Result<Recording> avg = readRecording(out);
    ASSERT_TRUE(avg.ok()) << avg.error;
    ASSERT_EQ(avg.value.Ch_size, 200);
    // The tolerance leaves room for the rounding of values stored in a file.
    for (std::size_t j = 0; j < 200; ++j) EXPECT_NEAR(avg.value.Ch_in_mV[0][j], want.value.Ch_in_mV[0][j], 1e-3);
  }
}

TEST(CliSweeps, PrintsTheCommandValuesOfAnOutput) {
  const fs::path file = test::fixturesDir() / "abf2" / "14o16001_vc_pair_step.abf";
  // The recording is a fixture on disk and may not be there; the test is then skipped, not failed.
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent";
  const test::CommandRun run = runCli("sweeps " + file.string() + " --command 0");
  ASSERT_EQ(run.status, 0) << run.output;
  const Json command = Json::parse(run.output)["command"];
  const Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec.ok());
  const Result<CommandWaveforms> want = readCommandWaveforms(file, rec.value, 0);
  // One output was asked for, so one is expected, and index 0 below is valid.
  ASSERT_TRUE(want.ok() && want.value.outputs.size() == 1);
  ASSERT_EQ(command.size(), 13u);
  for (std::size_t k = 0; k < 13; ++k) {
    const std::vector<double>& w = want.value.outputs[0].sweeps[k];
    ASSERT_EQ(command[k].size(), w.size());
    // Looking at every 997th value keeps the comparison short. The sizes were found equal first,
    // so the index is valid on both sides.
    for (std::size_t j = 0; j < w.size(); j += 997) EXPECT_EQ(command[k][j].number, w[j]) << k << " " << j;
  }
  // Sweep 3 steps to -110 + 3 x 5 mV after 625 holding and 2000 + 2000 + 5000 samples.
  EXPECT_EQ(command[3][625 + 9000].number, -95.0);
}

TEST(CliSweeps, RefusesBadInputAndWritesNothing) {
  struct Case {
    std::string name;
    std::string arguments;  // after the file
    int status;
    std::string about;
  };
  // Each message has to name the cause. The window to 16 ms fits sweeps 0 and 1 but not the 15 ms
  // of sweep 2; 4 to 4.05 ms is half a sample; a baseline to 30 ms already passes the end of sweep
  // 0.
  const std::vector<Case> cases = {
      {"reversed baseline", "--channel 0 --baseline 3 1 --window 4 10", 1, "error: "},
      {"window past the last sweep", "--channel 0 --baseline 0 3 --window 4 16", 1, "lies outside sweep 2"},
      {"window under a sample", "--channel 0 --baseline 0 3 --window 4 4.05", 1, "shorter than one sample"},
      {"no such channel", "--channel 3 --baseline 0 3 --window 4 10", 1, "there is no channel 3"},
      {"window missing", "--channel 0 --baseline 0 3", 2, "go together"},
      {"one time only", "--channel 0 --baseline 0 --window 4 10", 2, "--baseline needs two times"},
      {"no such output", "--command 2", 1, "no command waveform of analog output 2"},
      {"bad average baseline", "--subtract-baseline 0 30", 1, "lies outside sweep 0"},
      {"bad selection", "--sweeps 0,7", 1, "names sweep 7"},
  };
  test::ScratchDir dir;
  const fs::path file = writeEpisodic(dir);
  const fs::path out = dir / "avg.tvk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case also asks for an average that could be written, so a fault in another option must
    // hold that file back too.
    const test::CommandRun run = runCliBoth("sweeps " + file.string() + " " + c.arguments + " --average " + out.string());
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.about), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("error: "), std::string::npos) << run.output;
    // The sweep table must not be printed ahead of the error: the request is checked as a whole
    // before any output.
    EXPECT_EQ(run.output.find("\"sweeps\""), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out));
  }
  const test::CommandRun missing = runCliBoth("sweeps " + (dir / "none.abf").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("error: "), std::string::npos);
  // A baseline to subtract without --average is an error of usage, hence 2 where the absent file
  // above gives 1.
  EXPECT_EQ(runCliBoth("sweeps " + file.string() + " --subtract-baseline 0 1").status, 2);
}

}  // namespace
}  // namespace vantrel
