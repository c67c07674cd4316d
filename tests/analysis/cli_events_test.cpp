// vantrel-cli events on a synthetic recording: the JSON holds the kernel's
// events and criterion, times are in the recording also for a later
// stretch, and bad input is refused with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/event_templates.h"
#include "analysis/events.h"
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

// With withErrors the messages on stderr join the captured output, where tests can search them;
// false discards them, so that a warning cannot spoil the JSON.
test::CommandRun runCli(const std::string& arguments, bool withErrors = true) {
  return test::runCommand(test::cliPath().string() + " " + arguments +
                          (withErrors ? " 2>&1" : " 2>/dev/null"));
}

// Two channels at 10 kHz for 1 s: channel 0 holds downward biexponential
// events (rise 0.5 ms, decay 3 ms, about 400 counts) every 50 ms from 20 ms
// in noise of 40 counts SD; channel 1 is flat.
const std::vector<double> kOnsetsMs = {20,  70,  120, 170, 220, 270, 320, 370, 420, 470,
                                       520, 570, 620, 670, 720, 770, 820, 870, 920};

// Builds channel 0 in doubles, as a baseline of 1000 plus noise minus the events, and rounds to
// counts only at the end. The fixed seed repeats the noise from run to run, so the tolerances in
// the tests meet the same data each time.
fs::path writeRecording(const test::ScratchDir& dir) {
  test::TvkImage image;
  image.channels = 2;
  image.rateHz = 10000;
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 40.0);
  std::vector<double> x(10000, 1000.0);
  for (double& v : x) v += noise(rng);
  for (const double onset : kOnsetsMs) {
    const auto at = static_cast<std::size_t>(std::lround(onset * 10.0));
    // An event is cut off after 300 samples, 30 ms or ten decay constants, so it is over before
    // the next one 50 ms on; the size check keeps it inside the channel.
    for (std::size_t k = 0; at + k < x.size() && k < 300; ++k) {
      const double t = static_cast<double>(k) * 0.1;
      // The product of the exponentials peaks at about 0.62 near 1 ms, so a factor of 850 takes
      // the trace some 527 counts below its baseline.
      x[at + k] -= 850.0 * (1.0 - std::exp(-t / 0.5)) * std::exp(-t / 3.0);
    }
  }
  for (const double v : x) {
    // Samples are interleaved, channel 0 and then channel 1 for each time point; the constant 40
    // is the flat channel.
    image.samples.push_back(static_cast<std::int16_t>(std::lround(v)));
    image.samples.push_back(40);
  }
  const fs::path path = dir / "events.tvk";
  test::writeBytes(path, image.bytes());
  return path;
}

TEST(CliEvents, PrintsTheKernelsEventsSummaryAndCriterion) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  // No --polarity is given, yet the kernel request below uses a negative template: the matches
  // hold only if negative is the command's default.
  const test::CommandRun run = runCli("events " + rec.string() +
                                          " --channel 0 --method clements-bekkers --threshold 5 --rise 0.5 "
                                          "--decay 3 --length 15 --min-distance 5 --criterion",
                                      false);
  ASSERT_EQ(run.status, 0) << run.output;
  const test::Json json = test::Json::parse(run.output);
  const test::Json& events = json["events"];
  ASSERT_EQ(events.size(), kOnsetsMs.size()) << run.output.substr(0, 2000);

  // Runs the kernel directly on the same file, so that the command is held to the library's values
  // and not to numbers written in the test.
  const Result<Recording> read = readRecording(rec);
  ASSERT_TRUE(read.ok());
  const std::span<const double> x = channelSamples(read.value, 0);
  EventDetectionRequest request;
  request.templ = biexponentialTemplate(0.5, 3.0, 15.0, 0.1, EventPolarity::Negative).value;
  request.threshold = 5.0;
  request.minDistanceMs = 5.0;
  const Result<EventDetection> kernel = detectEvents(x, 0.1, 0, x.size(), request);
  ASSERT_TRUE(kernel.ok()) << kernel.error;
  ASSERT_EQ(kernel.value.events.size(), kOnsetsMs.size());
  for (std::size_t k = 0; k < kOnsetsMs.size(); ++k) {
    const test::Json& e = events[k];
    const DetectedEvent& want = kernel.value.events[k];
    // The true onset is met only to 1 ms because of the noise, while the printed values must equal
    // the kernel's to a few units in the last place, so the JSON has to carry nearly full double
    // precision.
    EXPECT_NEAR(e["onset_ms"].number, kOnsetsMs[k], 1.0) << k;
    EXPECT_DOUBLE_EQ(e["onset_ms"].number, want.onsetMs) << k;
    EXPECT_DOUBLE_EQ(e["peak_ms"].number, want.peakMs) << k;
    EXPECT_DOUBLE_EQ(e["baseline"].number, want.baseline) << k;
    EXPECT_DOUBLE_EQ(e["amplitude"].number, want.amplitude) << k;
    EXPECT_LT(e["amplitude"].number, 0.0) << k;
    EXPECT_DOUBLE_EQ(e["rise_ms"].number, want.riseMs) << k;
    EXPECT_DOUBLE_EQ(e["half_width_ms"].number, want.halfWidthMs) << k;
    EXPECT_DOUBLE_EQ(e["area"].number, want.area) << k;
    EXPECT_DOUBLE_EQ(e["criterion"].number, want.criterion) << k;
    EXPECT_DOUBLE_EQ(e["decay_ms"].number, want.decayMs) << k;
    // An interval is measured from the event before, so the first event has null instead of a
    // number.
    if (k == 0)
      EXPECT_EQ(e["interval_ms"].kind, test::Json::Kind::Null);
    else
      EXPECT_NEAR(e["interval_ms"].number, 50.0, 1.0) << k;
  }
  const test::Json& summary = json["summary"];
  EXPECT_EQ(summary["count"].number, static_cast<double>(kOnsetsMs.size()));
  EXPECT_NEAR(summary["frequency_hz"].number, static_cast<double>(kOnsetsMs.size()), 1e-9);  // over 1 s
  EXPECT_NEAR(summary["interval_ms_median"].number, 50.0, 1.0);
  EXPECT_NEAR(summary["decay_ms_median"].number, 3.0, 0.6);
  const test::Json& criterion = json["criterion"];
  ASSERT_EQ(criterion.size(), kernel.value.criterion.size());
  // One value for each position where the template fits: 15 ms are 150 samples, and 10000 - 150 +
  // 1 = 9851.
  EXPECT_EQ(criterion.size(), x.size() - 150 + 1);
  for (std::size_t i = 0; i < criterion.size(); i += 97)
    EXPECT_DOUBLE_EQ(criterion[i].number, kernel.value.criterion[i]) << i;
}

TEST(CliEvents, AStretchAndATemplateFileKeepRecordingTimes) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  // The template written out as a file gives the same events as the
  // biexponential it holds.
  const std::vector<double> templ = biexponentialTemplate(0.5, 3.0, 15.0, 0.1, EventPolarity::Negative).value;
  std::ofstream out(dir / "template.txt");
  // 17 significant digits bring a double back exactly, so the file holds the same template as the
  // options.
  out.precision(17);
  for (const double v : templ) out << v << "\n";
  // Closed before the command starts, as buffered values might otherwise not be in the file yet.
  out.close();
  for (const std::string& shape : {std::string("--rise 0.5 --decay 3 --length 15 --polarity negative"),
                                   "--template " + (dir / "template.txt").string()}) {
    const test::CommandRun run =
        runCli("events " + rec.string() + " --channel 0 --method correlation --threshold 0.6 " + shape +
                   " --from 300 --to 700 --criterion",
               false);
    ASSERT_EQ(run.status, 0) << shape << "\n" << run.output;
    const test::Json json = test::Json::parse(run.output);
    const test::Json& events = json["events"];
    ASSERT_EQ(events.size(), 8u) << shape;  // 320 ... 670
    // Times count from the start of the recording and not from --from: the first event is at 320,
    // not 20.
    EXPECT_NEAR(events[0]["onset_ms"].number, 320.0, 1.0) << shape;
    EXPECT_NEAR(events[7]["onset_ms"].number, 670.0, 1.0) << shape;
    // Both ends of the stretch are included, 4001 samples or 400.1 ms, so the rate is about 19.995
    // Hz and the tolerance covers the difference from 20.
    EXPECT_NEAR(json["summary"]["frequency_hz"].number, 8.0 / 0.4, 0.1) << shape;
    EXPECT_EQ(json["criterion"].size(), 4001u - 150u + 1u) << shape;
  }
}

TEST(CliEvents, RefusesBadInputWithAMessage) {
  test::ScratchDir dir;
  const fs::path rec = writeRecording(dir);
  // Each temporary stream is destroyed at the end of its statement, which closes the file before
  // the command reads it.
  std::ofstream(dir / "zeros.txt") << "0\n0\n0\n0\n";
  std::ofstream(dir / "words.txt") << "0\n-1\nminus two\n";
  const std::string ev = "events " + rec.string() + " --channel 0 ";
  const std::string biexp = " --rise 0.5 --decay 3 --length 15";
  struct Case {
    std::string arguments;
    std::string message;
    int status = 1;  // 2 for a wrong command line
  };
  // A template of 2000 ms exceeds the 1000 ms recording, and --from 10 --to 20 leaves about 10 ms
  // for one of 15 ms, so both meet the same message. A threshold of nan is refused just as a word
  // is, and --polarity clashes with --template because the file's values already carry their sign.
  const std::vector<Case> cases = {
      {ev + "--threshold 4" + biexp, "--method is required", 2},
      {ev + "--method wavelet --threshold 4" + biexp, "unknown method 'wavelet'", 2},
      {ev + "--method correlation" + biexp, "--threshold is required", 2},
      {ev + "--method correlation --threshold high" + biexp, "--threshold needs a number, not 'high'", 2},
      {ev + "--method correlation --threshold nan" + biexp, "--threshold needs a number", 2},
      {ev + "--method correlation --threshold 4", "either --rise", 2},
      {ev + "--method correlation --threshold 4 --rise 0.5 --decay 3", "go together", 2},
      {ev + "--method correlation --threshold 4 --rise 0 --decay 3 --length 15", "rise time constant"},
      {ev + "--method correlation --threshold 4 --rise 0.5 --decay -3 --length 15", "decay time constant"},
      {ev + "--method correlation --threshold 4 --rise 0.5 --decay 3 --length 2000", "longer than the data"},
      {ev + "--method correlation --threshold 4" + biexp + " --from 10 --to 20", "longer than the data"},
      {ev + "--method correlation --threshold 4 --template " + (dir / "zeros.txt").string(), "all zero"},
      {ev + "--method correlation --threshold 4 --template " + (dir / "words.txt").string(),
       "words.txt: line 3 is not a number"},
      {ev + "--method correlation --threshold 4 --template " + (dir / "none.txt").string(), "cannot read"},
      {ev + "--method correlation --threshold 4 --polarity positive --template " +
           (dir / "zeros.txt").string(),
       "used as written", 2},
      {ev + "--method correlation --threshold 4 --polarity up" + biexp, "--polarity is negative or positive", 2},
      {ev + "--method correlation --threshold 4" + biexp + " --from 100", "go together", 2},
      {ev + "--method correlation --threshold 4" + biexp + " --from 100 --to 5000", "within the recording"},
      {ev + "--method correlation --threshold 4" + biexp + " --min-distance -1", "minimum distance"},
      {"events " + rec.string() + " --channel 4 --method correlation --threshold 4" + biexp, "no channel 4"},
      {ev + "--method correlation --threshold 4" + biexp + " --bogus", "unexpected argument", 2},
      {"events " + (dir / "missing.tvk").string() + " --channel 0 --method correlation --threshold 4" + biexp,
       "missing.tvk"},
  };
  for (const Case& c : cases) {
    const test::CommandRun run = runCli(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("error: "), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
  }
  // A flat channel: no events, a criterion of zeros, no error.
  const test::CommandRun flat =
      runCli("events " + rec.string() + " --channel 1 --method clements-bekkers --threshold 4" + biexp +
                 " --criterion",
             false);
  // On constant data the template fit is exact and its standard error is 0. As clements-bekkers
  // divides by that error, the zero checked below shows that the criterion does not turn into NaN
  // or infinity.
  ASSERT_EQ(flat.status, 0) << flat.output;
  const test::Json json = test::Json::parse(flat.output);
  EXPECT_EQ(json["events"].size(), 0u);
  EXPECT_EQ(json["summary"]["count"].number, 0.0);
  EXPECT_EQ(json["criterion"][0].number, 0.0);
}

// An episodic recording of three sweeps (10 kHz): each sweep's events are
// found on their own, in recording time, with intervals within the sweep;
// an event 2 ms before a sweep's end cannot straddle into the next.
TEST(CliEvents, DetectsInEverySweepWithSweepsAll) {
  test::ScratchDir dir;
  test::Abf2Image image;
  image.operationMode = 1;
  // Sweeps of 300, 300 and 250 ms; the shorter last one is what the --to 280 run below fails on.
  image.sweeps = {3000, 3000, 2500};
  const std::vector<std::vector<double>> onsetsMs = {{30, 120, 298}, {50, 150, 250}, {40, 200}};
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> x(static_cast<std::size_t>(image.sweeps[k]), 500.0);
    for (double& v : x) v += noise(rng);
    for (const double onset : onsetsMs[k]) {
      const auto at = static_cast<std::size_t>(std::lround(onset * 10.0));
      // The event at 298 ms starts at sample 2980 and is cut after 20 samples by the sweep's end,
      // so none of it reaches sweep 1.
      for (std::size_t j = 0; at + j < x.size() && j < 300; ++j) {
        const double t = static_cast<double>(j) * 0.1;
        x[at + j] -= 900.0 * (1.0 - std::exp(-t / 0.5)) * std::exp(-t / 3.0);
      }
    }
    for (const double v : x) image.samples.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
  const fs::path file = dir / "episodic.abf";
  test::writeBytes(file, image.bytes());

  // --sweeps all has to stay last: the final check cuts three characters off this string and adds
  // 1 to get --sweeps 1.
  const std::string detect =
      "events " + file.string() +
      " --channel 0 --method clements-bekkers --threshold 8 --rise 0.5 --decay 3 --length 15 "
      "--min-distance 5 --sweeps all";
  const test::CommandRun run = runCli(detect, false);
  ASSERT_EQ(run.status, 0) << run.output;
  const test::Json sweeps = test::Json::parse(run.output)["sweeps"];
  ASSERT_EQ(sweeps.size(), 3u);
  // Each sweep starts at the summed length of those before it, so the second event of sweep 1 is
  // expected at 300 + 150 = 450 ms.
  const double sweepStartMs[] = {0.0, 300.0, 600.0};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(sweeps[k]["sweep"].number, static_cast<double>(k));
    const test::Json& events = sweeps[k]["events"];
    // The last event of sweep 0 starts 2 ms before its end: its template
    // does not fit, so it is not found (nor in sweep 1).
    const std::size_t expected = k == 0 ? 2 : onsetsMs[k].size();
    ASSERT_EQ(events.size(), expected) << k << "\n" << run.output.substr(0, 3000);
    for (std::size_t j = 0; j < expected; ++j)
      EXPECT_NEAR(events[j]["onset_ms"].number, sweepStartMs[k] + onsetsMs[k][j], 1.0) << k << " " << j;
    // Null in every sweep, not just in the first: intervals do not reach back across a sweep
    // boundary.
    EXPECT_EQ(events[0]["interval_ms"].kind, test::Json::Kind::Null) << k;
    EXPECT_NEAR(sweeps[k]["summary"]["analysed_ms"].number, image.sweeps[k] * 0.1, 1e-9) << k;
  }

  // --from/--to count from each sweep's start and must fit every sweep.
  const test::CommandRun window = runCli(detect + " --from 100 --to 240", false);
  ASSERT_EQ(window.status, 0) << window.output;
  const test::Json within = test::Json::parse(window.output)["sweeps"];
  // Of sweep 1's onsets at 50, 150 and 250 ms only 150 lies between 100 and 240.
  ASSERT_EQ(within[1]["events"].size(), 1u);
  EXPECT_NEAR(within[1]["events"][0]["onset_ms"].number, 450.0, 1.0);
  // Both ends count, so 100 to 240 ms is 1401 samples.
  EXPECT_NEAR(within[2]["summary"]["analysed_ms"].number, 140.1, 1e-9);
  // 280 ms fits sweeps 0 and 1 but not sweep 2 with its 250 ms, and one sweep that is too short
  // fails the whole command.
  const test::CommandRun past = runCli(detect + " --from 100 --to 280");
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.output.find("error: "), std::string::npos) << past.output;
  EXPECT_NE(past.output.find("sweep 2: the stretch 100 to 280 ms must lie within the sweep"),
            std::string::npos)
      << past.output;
  const test::CommandRun some = runCli(detect.substr(0, detect.size() - 3) + "1");
  EXPECT_EQ(some.status, 2);
  EXPECT_NE(some.output.find("--sweeps takes 'all'"), std::string::npos) << some.output;
}

}  // namespace
}  // namespace vantrel
