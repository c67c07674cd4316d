// vantrel-cli fit on a synthetic recording: the JSON it prints is the
// kernel's fit of the same window, times count from --from, and bad input
// is refused with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/fit_models.h"
#include "dsp/filter.h"
#include "formats/recording_io.h"
#include "support/abf2_builder.h"
#include "support/json_lite.h"
#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

test::CommandRun runCli(const std::string& arguments, bool withErrors = true) {
  return test::runCommand(test::cliPath().string() + " " + arguments +
                          (withErrors ? " 2>&1" : " 2>/dev/null"));
}

// Two channels at 10 kHz for 200 ms: channel 0 rests at 2100 counts until
// 20 ms, then relaxes to 100 counts with tau 8 ms; channel 1 is flat.
fs::path writeRecording(const test::ScratchDir& dir) {
  test::TvkImage image;
  image.channels = 2;
  image.rateHz = 10000;
  for (int j = 0; j < 2000; ++j) {
    const double t = j * 0.1;
    const double v = t < 20.0 ? 2100.0 : 100.0 + 2000.0 * std::exp(-(t - 20.0) / 8.0);
    image.samples.push_back(static_cast<std::int16_t>(std::lround(v)));
    image.samples.push_back(40);
  }
  const fs::path path = dir / "decay.tvk";
  test::writeBytes(path, image.bytes());
  return path;
}

TEST(CliFit, PrintsTheKernelsFitOfTheWindowAsJson) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  const test::CommandRun run =
      runCli("fit " + rec.string() + " --channel 0 --from 20 --to 150 --function exp1", false);
  ASSERT_EQ(run.status, 0) << run.output;
  const test::Json json = test::Json::parse(run.output);
  EXPECT_EQ(json["function"].text, "exp1");
  EXPECT_EQ(json.size(), 7u);  // function, parameters, errors, sse, r2, iterations, converged
  EXPECT_TRUE(json["converged"].boolean);

  const Result<Recording> read = readRecording(rec);
  ASSERT_TRUE(read.ok());
  const std::span<const double> x = channelSamples(read.value, 0);
  const double dt = read.value.Dt;
  CurveFitRequest request;
  request.model = {FitFunction::Exp1, false};
  const CurveFit fit = fitCurve(x.subspan(200, 1301), {1301, 0.0, dt}, request);
  ASSERT_TRUE(fit.ok()) << fit.error;
  for (std::size_t j = 0; j < fit.names.size(); ++j) {
    EXPECT_DOUBLE_EQ(json["parameters"][fit.names[j]].number, fit.fit.parameters[j]) << fit.names[j];
    EXPECT_DOUBLE_EQ(json["errors"][fit.names[j]].number, fit.fit.errors[j]) << fit.names[j];
  }
  EXPECT_DOUBLE_EQ(json["sse"].number, fit.fit.sse);
  EXPECT_DOUBLE_EQ(json["r2"].number, fit.fit.r2);
  EXPECT_EQ(json["iterations"].number, fit.fit.iterations);
  // The counts were rounded: the curve is close to the one they came from.
  const double unit = x[0] / 2100.0;  // value of one count
  EXPECT_NEAR(json["parameters"]["tau1"].number, 8.0, 0.01);
  EXPECT_NEAR(json["parameters"]["a1"].number / unit, 2000.0, 2.0);
  EXPECT_NEAR(json["parameters"]["offset"].number / unit, 100.0, 0.5);
}

TEST(CliFit, DelayBaselineOffsetAndTimesFromTheWindowStart) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  // From 5 ms: the relaxation starts 15 ms into the window.
  const test::CommandRun run =
      runCli("fit " + rec.string() + " --channel 0 --from 5 --to 150 --function exp1 --delay", false);
  ASSERT_EQ(run.status, 0) << run.output;
  const test::Json json = test::Json::parse(run.output);
  const test::Json& p = json["parameters"];
  const double unit = p["offset"].number / 100.0;
  EXPECT_NEAR(p["t0"].number, 15.0, 0.01);
  EXPECT_NEAR(p["tau1"].number, 8.0, 0.01);
  EXPECT_NEAR(p["a1"].number / unit, 2000.0, 2.0);
  EXPECT_TRUE(json["converged"].boolean);

  // The baseline: the mean of as many samples before the window as it
  // holds (here the 130 samples at rest before 20 ms), held fixed.
  const test::CommandRun base = runCli(
      "fit " + rec.string() + " --channel 0 --from 20 --to 33 --function exp1 --offset baseline", false);
  ASSERT_EQ(base.status, 0) << base.output;
  const test::Json jb = test::Json::parse(base.output);
  const Result<Recording> read = readRecording(rec);
  ASSERT_TRUE(read.ok());
  const double rest = channelSamples(read.value, 0)[0];
  EXPECT_NEAR(jb["parameters"]["offset"].number, rest, 1e-12 * rest);
  EXPECT_EQ(jb["errors"]["offset"].number, 0.0);

  // A fixed value, and the names of a bi-exponential.
  const test::CommandRun two =
      runCli("fit " + rec.string() + " --channel 0 --from 20 --to 150 --function exp2 --offset 0.25", false);
  ASSERT_EQ(two.status, 0) << two.output;
  const test::Json j2 = test::Json::parse(two.output);
  EXPECT_EQ(j2["parameters"]["offset"].number, 0.25);
  for (const char* name : {"a1", "tau1", "a2", "tau2"}) EXPECT_NO_THROW(j2["parameters"][name]) << name;
  // Weighted tau, sum(a·tau) / sum(a), from the parameters printed.
  const test::Json& p2 = j2["parameters"];
  EXPECT_NEAR(j2["weighted_tau"].number,
              (p2["a1"].number * p2["tau1"].number + p2["a2"].number * p2["tau2"].number) /
                  (p2["a1"].number + p2["a2"].number),
              1e-9 * std::abs(j2["weighted_tau"].number));
}

TEST(CliFit, RefusesBadInputWithAMessage) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  const std::string fit = "fit " + rec.string();
  struct Case {
    std::string arguments;
    std::string message;
    int status = 1;  // 2 for a wrong command line
  };
  const std::vector<Case> cases = {
      {fit + " --channel 0 --from 20 --to 150", "--function is required", 2},
      {fit + " --channel 0 --from 20 --to 150 --function exp4", "unknown function", 2},
      {fit + " --channel 0 --to 150 --function exp1", "--from and --to", 2},
      {fit + " --channel 5 --from 20 --to 150 --function exp1", "no channel 5"},
      {fit + " --channel 0 --from 150 --to 20 --function exp1", "after --from"},
      {fit + " --channel 0 --from 20 --to 900 --function exp1", "outside the recording"},
      {fit + " --channel 0 --from -5 --to 100 --function exp1", "outside the recording"},
      {fit + " --channel 1 --from 20 --to 150 --function exp1", "flat"},
      {fit + " --channel 0 --from 20 --to 20.2 --function exp3", "at least 8 samples"},
      {fit + " --channel 0 --from 0 --to 150 --function exp1 --offset baseline", "before --from"},
      {fit + " --channel 0 --from 20 --to 150 --function line --offset 1", "no offset"},
      {fit + " --channel 0 --from 20 --to 150 --function exp1 --offset level", "--offset is free"},
      {fit + " --channel 0 --from 20 --to 150 --function gaussian --delay", "no delay"},
      {fit + " --channel 0 --from 20 --to 150 --function exp1 --sweeps 2", "--sweeps takes 'all'", 2},
      {fit + " --channel 0 --from 20 --to 150 --function exp1 --bogus 1", "unexpected argument", 2},
      {"fit " + (dir / "missing.tvk").string() + " --channel 0 --from 20 --to 150 --function exp1",
       "missing.tvk"},
  };
  for (const Case& c : cases) {
    const test::CommandRun run = runCli(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("error: "), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// An episodic recording: each sweep is fitted over the same window in ms
// from its own start, and recovers its own time constant.
TEST(CliFit, FitsEverySweepWithSweepsAll) {
  test::ScratchDir dir;
  test::Abf2Image image;
  image.operationMode = 1;
  image.sweeps = {300, 300, 250};
  const double taus[] = {2.0, 4.0, 6.0};  // ms, at 10 kHz
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < image.sweeps[static_cast<std::size_t>(k)]; ++j) {
      const double t = j * 0.1;
      image.samples.push_back(static_cast<std::int16_t>(std::lround(100.0 + 20000.0 * std::exp(-t / taus[k]))));
    }
  }
  const fs::path file = dir / "episodic.abf";
  test::writeBytes(file, image.bytes());

  const test::CommandRun run = runCli("fit " + file.string() + " --channel 0 --from 1 --to 24 --function exp1 --sweeps all", false);
  ASSERT_EQ(run.status, 0) << run.output;
  const test::Json fits = test::Json::parse(run.output)["fits"];
  ASSERT_EQ(fits.size(), 3u) << run.output;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(fits[k]["sweep"].number, static_cast<double>(k));
    EXPECT_NEAR(fits[k]["parameters"]["tau1"].number, taus[k], 0.01 * taus[k]) << k;
    EXPECT_TRUE(fits[k]["converged"].boolean) << k;
  }
  // A window past the end of the shortest sweep is refused, naming it.
  const test::CommandRun past =
      runCli("fit " + file.string() + " --channel 0 --from 1 --to 28 --function exp1 --sweeps all");
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.output.find("error: "), std::string::npos) << past.output;
  EXPECT_NE(past.output.find("sweep 2: the window 1 to 28 ms lies outside the sweep"), std::string::npos)
      << past.output;
}

TEST(CliFit, ARunawayFitIsPrintedAsNotConvergedWithAWarning) {
  test::ScratchDir dir;
  test::TvkImage image;
  image.rateHz = 10000;
  for (int j = 0; j < 1000; ++j) image.samples.push_back(static_cast<std::int16_t>(1000 - j));  // a ramp
  const fs::path rec = dir / "ramp.tvk";
  test::writeBytes(rec, image.bytes());
  const test::CommandRun run =
      runCli("fit " + rec.string() + " --channel 0 --from 0 --to 99 --function exp1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: the fit did not converge"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"converged\": false"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vantrel
