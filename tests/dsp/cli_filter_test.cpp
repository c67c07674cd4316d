// vantrel-cli filter, normalize and spectrum on a synthetic recording: the
// JSON they print equals the kernels' results, --out saves the channel
// replaced, and impossible settings are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "dsp/filter.h"
#include "dsp/spectrum.h"
#include "formats/recording_io.h"
#include "support/json_lite.h"
#include "support/paths.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Runs the command-line program as a child process and compares its exit status, standard output
// and standard error with what the library computes in this process. Each test writes the same
// small recording to a scratch directory, builds a command line around its path and hands it to
// runCli(), which returns a CliRun. The expected numbers come from reading that same file back and
// calling the kernels directly, so the file's rounding to counts affects both sides alike.
// Settings in a FilterSettings and flags in a command line are written separately and have to be
// kept in step.
struct CliRun {
  // -1 means there was no normal exit; real exit codes are 0 to 255, so it cannot be taken for
  // one.
  int status = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

CliRun runCli(const std::string& arguments, const test::ScratchDir& dir) {
  const fs::path errors = dir / "stderr.txt";
  // popen() hands back standard output alone, so standard error goes to a file. Each run in the
  // same directory overwrites it, so err belongs to the latest run.
  const std::string command = test::cliPath().string() + " " + arguments + " 2>" + errors.string();
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  // The pipe is read to its end before pclose(); a child with more output than the pipe holds
  // would otherwise be stuck writing.
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  // pclose() waits for the child to finish, so the error file is complete when it is read below.
  const int raw = pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit; an end by signal is reported as -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const std::vector<std::uint8_t> bytes = test::readBytes(errors);
  run.err.assign(bytes.begin(), bytes.end());
  return run;
}

// Keeps the array's order, so the result can be compared with a kernel's output element by
// element.
std::vector<double> numbers(const test::Json& array) {
  std::vector<double> v;
  for (const test::Json& item : array.items) v.push_back(item.number);
  return v;
}

// Two channels at 10 kHz for 0.3 s: channel 0 constant, channel 1 an offset
// 50 Hz sine with a 2 kHz ripple.
fs::path writeRecording(const test::ScratchDir& dir) {
  test::TvkImage image;
  image.version = 713;
  image.channels = 2;
  image.rateHz = 10000;
  // 3000 samples at 10 kHz are 0.3 s.
  for (int j = 0; j < 3000; ++j) {
    const double t = j / 10000.0;
    // Samples are interleaved, so the two pushes must stay in channel order: channel 0, then
    // channel 1. The second lies between 200 and 1400 (800 ± 600) and fits 16 bits.
    image.samples.push_back(300);
    image.samples.push_back(
        static_cast<std::int16_t>(std::lround(800 + 500 * std::sin(2 * std::numbers::pi * 50 * t) +
                                              100 * std::sin(2 * std::numbers::pi * 2000 * t))));
  }
  const fs::path path = dir / "rec.tvk";
  test::writeBytes(path, image.bytes());
  return path;
}

TEST(CliFilter, PrintsTheKernelsResultsAsJson) {
  test::ScratchDir dir;
  const fs::path file = writeRecording(dir);
  const Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec.ok());
  // A span owns nothing, so rec has to outlive its uses below.
  const std::span<const double> x = channelSamples(rec.value, 1);

  // These settings mirror the flags of the next command. For a band-pass, highpassHz is the lower
  // edge and lowpassHz the upper one.
  FilterSettings s;
  s.type = FilterType::BandPass;
  s.design = FilterDesign::Butterworth;
  s.highpassHz = 20;
  s.lowpassHz = 400;
  s.order = 3;
  CliRun run =
      runCli("filter " + file.string() +
                 " --channel 1 --design butterworth --type bandpass --highpass 20 --lowpass 400 --order 3",
             dir);
  ASSERT_EQ(run.status, 0) << run.err;
  test::Json json = test::Json::parse(run.out);
  EXPECT_EQ(json["channel"].number, 1);
  // Exact equality also demands that the JSON carries enough digits to bring each double back
  // unchanged.
  EXPECT_EQ(numbers(json["values"]), filterChannel(x, rec.value.Dt, s).value);

  // s keeps lowpassHz = 400 and order = 3 from the band-pass, while this command passes neither,
  // so equal results also show that a FIR high-pass ignores both.
  s.type = FilterType::HighPass;
  s.design = FilterDesign::WindowedFir;
  s.highpassHz = 300;
  s.window = 4;
  s.taps = 31;
  run = runCli("filter " + file.string() +
                   " --channel 1 --design fir --type highpass --highpass 300 --window 4 --taps 31",
               dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(numbers(test::Json::parse(run.out)["values"]), filterChannel(x, rec.value.Dt, s).value);

  run = runCli("normalize " + file.string() + " --channel 1", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(numbers(test::Json::parse(run.out)["values"]), normalized(x));

  run = runCli("spectrum " + file.string() + " --channel 1 --from 0 --to 100", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  json = test::Json::parse(run.out);
  // 0 to 100 ms at 0.1 ms a sample is 1000 samples; P is the largest power of two within that,
  // 512, and 512 * 0.1 ms = 51.2 ms is where the used stretch ends.
  EXPECT_EQ(json["P"].number, 512);
  EXPECT_NEAR(json["end_ms"].number, 51.2, 1e-12);
  const PowerSpectrum spectrum = powerSpectrum(x, 0, 512, rec.value.Dt);
  EXPECT_EQ(numbers(json["frequency_hz"]), spectrum.frequencyHz);
  EXPECT_EQ(numbers(json["power"]), spectrum.power);
}

TEST(CliFilter, OutSavesTheRecordingWithTheChannelReplaced) {
  test::ScratchDir dir;
  const fs::path file = writeRecording(dir);
  const fs::path out = dir / "filtered.tvk";
  const CliRun run =
      runCli("filter " + file.string() +
                 " --channel 1 --design butterworth --type lowpass --lowpass 200 --out " + out.string(),
             dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(out.string()), std::string::npos) << "the save says where it wrote";

  const Result<Recording> before = readRecording(file);
  const Result<Recording> after = readRecording(out);
  ASSERT_TRUE(before.ok());
  ASSERT_TRUE(after.ok()) << after.error;
  FilterSettings s;
  // Only the cut-off is set here, so the struct's defaults have to match the Butterworth low-pass
  // named in the command as well as the order the command leaves out.
  s.lowpassHz = 200;
  const std::vector<double> y = filterChannel(channelSamples(before.value, 1), before.value.Dt, s).value;
  ASSERT_EQ(after.value.Ch_size, before.value.Ch_size);
  // Channel 0 must come back exactly: replacing one channel leaves the other's counts alone.
  EXPECT_EQ(after.value.Ch_in_mV[0], before.value.Ch_in_mV[0]);
  // Saved as raw counts: the values come back to within one count.
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(after.value.Ch_in_mV[1][i], y[i], 0.0025) << i;
}

TEST(CliFilter, RefusesImpossibleSettings) {
  test::ScratchDir dir;
  const fs::path file = writeRecording(dir);
  const std::string f = file.string();
  struct Bad {
    const char* name;
    std::string arguments;
    int status;
  };
  // Status 1 stands for settings or files the program refuses, status 2 for a design name it does
  // not know. 5000 Hz is exactly half of the 10 kHz rate and is already too high.
  const std::vector<Bad> cases = {
      {"no such channel", "filter " + f + " --channel 5 --design fir --type lowpass --lowpass 100", 1},
      {"cut-off at nyquist",
       "filter " + f + " --channel 1 --design butterworth --type lowpass --lowpass 5000", 1},
      {"band edges reversed",
       "filter " + f + " --channel 1 --design butterworth --type bandpass --lowpass 100 --highpass 900", 1},
      {"order 0", "filter " + f + " --channel 1 --design butterworth --type lowpass --lowpass 100 --order 0",
       1},
      {"taps 0", "filter " + f + " --channel 1 --design fir --type lowpass --lowpass 100 --taps 0", 1},
      {"unknown window", "filter " + f + " --channel 1 --design fir --type lowpass --lowpass 100 --window 7",
       1},
      {"missing cut-off", "filter " + f + " --channel 1 --design fir --type highpass", 1},
      {"unknown design", "filter " + f + " --channel 1 --design chebyshev --type lowpass --lowpass 100", 2},
      {"spectrum from after to", "spectrum " + f + " --channel 1 --from 50 --to 10", 1},
      {"missing file", "normalize " + (dir / "none.tvk").string() + " --channel 0", 1},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = runCli(c.arguments, dir);
    EXPECT_EQ(run.status, c.status);
    // A refusal puts its message on standard error and leaves standard output empty, so a reader
    // of the JSON gets no partial result.
    EXPECT_TRUE(run.err.find("error: ") != std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_FALSE(fs::exists(dir / "filtered.tvk"));
}

}  // namespace
}  // namespace vantrel
