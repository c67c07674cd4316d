// Per-sweep measurements on sweeps with known answers and against numpy on
// the samples of a real recording, the bad windows, the sweep selection, and
// the average of sweeps saved as a Tavik file.
#include "analysis/sweeps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "analysis/spikes.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/counts_recording.h"
#include "support/paths.h"
#include "support/python_oracle.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// A sweep of n samples at `base` with a triangle of height h: a rise of
// `up` samples from sample `at`, a fall of `down` samples.
std::vector<double> triangle(std::size_t n, double base, double h, std::size_t at, std::size_t up, std::size_t down) {
  std::vector<double> x(n, base);
  for (std::size_t i = 0; i <= up; ++i) x[at + i] = base + h * static_cast<double>(i) / static_cast<double>(up);
  for (std::size_t j = 1; j <= down; ++j)
    x[at + up + j] = base + h * (1.0 - static_cast<double>(j) / static_cast<double>(down));
  return x;
}

TEST(SweepMeasure, GivesTheKnownAnswersOfATriangle) {
  for (const double h : {10.0, -10.0}) {
    SCOPED_TRACE(h);
    const double dt = 0.1;
    const std::vector<double> x = triangle(400, 2.0, h, 100, 10, 20);
    // Baseline [0, 5) ms = samples 0..49; window [5, 30) ms = samples 50..299.
    const Result<std::vector<SweepMeasurement>> r =
        measureSweeps(x, std::vector<Sweep>{{0, 400}}, dt, {0.0, 5.0}, {5.0, 30.0});
    ASSERT_TRUE(r.ok()) << r.error;
    const SweepMeasurement& m = r.value[0];
    EXPECT_DOUBLE_EQ(m.baseline, 2.0);
    EXPECT_DOUBLE_EQ(m.peak, 2.0 + h);
    EXPECT_DOUBLE_EQ(m.peakMs, 11.0);
    EXPECT_DOUBLE_EQ(m.min, std::min(2.0, 2.0 + h));
    EXPECT_DOUBLE_EQ(m.max, std::max(2.0, 2.0 + h));
    // The triangle's area: h * (10 + 20) / 2 samples.
    EXPECT_NEAR(m.area, h * 15.0 * dt, 1e-12);
    EXPECT_NEAR(m.mean, 2.0 + h * 15.0 / 250.0, 1e-12);
    EXPECT_NEAR(m.riseMs, 0.8, 1e-12);       // from 10 % at sample 101 to 90 % at 109
    EXPECT_NEAR(m.halfWidthMs, 1.5, 1e-12);  // from sample 105 to 120
  }
}

TEST(SweepMeasure, InterpolatesLevelsBetweenSamplesAndGivesNaNWhenTheyAreNotReached) {
  // A rise of 4 samples: 10 % and 90 % fall between samples.
  const std::vector<double> x = triangle(60, 0.0, 8.0, 20, 4, 8);
  SweepMeasurement m = measureSweep(x, 1.0, {0, 10}, {10, 60});
  EXPECT_NEAR(m.riseMs, 3.2, 1e-12);      // 20.4 to 23.6
  EXPECT_NEAR(m.halfWidthMs, 6.0, 1e-12);  // 22 to 28
  // A window starting on the rise cannot see the trace leave the baseline.
  m = measureSweep(x, 1.0, {0, 10}, {22, 60});
  EXPECT_TRUE(std::isnan(m.riseMs));
  EXPECT_TRUE(std::isnan(m.halfWidthMs));
  // A flat sweep has no deviation to measure.
  const std::vector<double> flat(30, 1.5);
  m = measureSweep(flat, 1.0, {0, 10}, {10, 30});
  EXPECT_EQ(m.peak, 1.5);
  EXPECT_EQ(m.area, 0.0);
  EXPECT_TRUE(std::isnan(m.riseMs));
}

TEST(SweepMeasure, PeakKindsAndTheMeanAroundThePeak) {
  const std::vector<double> x = {0, 0, 0, 0, 1, 3, 9, 3, 1, -4, -2, 0};
  SweepMeasurement m = measureSweep(x, 1.0, {0, 4}, {4, 12}, {PeakKind::minimum, 0});
  EXPECT_EQ(m.peak, -4.0);
  EXPECT_EQ(m.peakMs, 9.0);
  m = measureSweep(x, 1.0, {0, 4}, {4, 12}, {PeakKind::largestDeviation, 1});
  EXPECT_EQ(m.peakMs, 6.0);
  EXPECT_DOUBLE_EQ(m.peak, 5.0);  // (3 + 9 + 3) / 3

  // Equal extremes far apart in a long window: the first of equals wins,
  // also between a maximum and a minimum as far from the baseline.
  std::vector<double> y(2003, 0.0);
  y[700] = y[1500] = 5.0;
  y[1900] = -5.0;
  m = measureSweep(y, 1.0, {0, 10}, {10, 2003});
  EXPECT_EQ(m.peakMs, 700.0);
  y[300] = -5.0;
  m = measureSweep(y, 1.0, {0, 10}, {10, 2003});
  EXPECT_EQ(m.peakMs, 300.0);
  EXPECT_EQ(m.peak, -5.0);
  m = measureSweep(y, 1.0, {0, 10}, {10, 2003}, {PeakKind::maximum, 0});
  EXPECT_EQ(m.peakMs, 700.0);
  m = measureSweep(y, 1.0, {0, 10}, {10, 2003}, {PeakKind::minimum, 0});
  EXPECT_EQ(m.peakMs, 300.0);
  EXPECT_EQ(m.min, -5.0);
  EXPECT_EQ(m.max, 5.0);
  EXPECT_EQ(m.mean, 0.0);  // 5 + 5 - 5 - 5
}

// Every window that is outside a sweep, reversed or shorter than a sample is
// refused with a message, and no sweep is measured.
TEST(SweepMeasure, RefusesBadWindows) {
  struct Case {
    std::string name;
    SweepTimes baseline, window;
    std::string about;
  };
  // Sweeps of 100 and 80 samples at 0.5 ms: 50 ms and 40 ms.
  const std::vector<Case> cases = {
      {"reversed baseline", {5, 2}, {10, 20}, "the baseline window 5 to 2 ms is reversed"},
      {"reversed window", {0, 2}, {20, 10}, "the measurement window 20 to 10 ms is reversed"},
      {"empty window", {0, 2}, {10, 10}, "shorter than one sample"},
      {"window under one sample", {0, 2}, {10, 10.4}, "shorter than one sample (0.5 ms)"},
      {"baseline before the sweep", {-1, 2}, {10, 20}, "lies outside sweep 0"},
      {"window past the shorter sweep", {0, 2}, {10, 45}, "lies outside sweep 1 (0 to 40 ms)"},
      {"window far past every sweep", {0, 2}, {10, 1e300}, "lies outside sweep 0"},
      {"not a time", {0, std::nan("")}, {10, 20}, "is not a time"},
  };
  const std::vector<double> x(180, 1.0);
  const std::vector<Sweep> sweeps = {{0, 100}, {100, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<SweepMeasurement>> r = measureSweeps(x, sweeps, 0.5, c.baseline, c.window);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.value.empty());
    EXPECT_NE(r.error.find(c.about), std::string::npos) << r.error;
  }
  // The last sample of the shortest sweep may end a window.
  EXPECT_TRUE(measureSweeps(x, sweeps, 0.5, {0, 2}, {10, 40}).ok());
}

// numpy, given the same samples, sweeps and windows, computes each measure
// from its definition.
constexpr const char* kNumpyMeasures = R"(import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float64)
dt = float(sys.argv[2]); b0, b1, w0, w1 = [int(v) for v in sys.argv[3:7]]
lengths = [int(v) for v in sys.argv[7:]]
def crossing(y, level, p, step, first, last):
    i = p + step
    while first <= i < last:
        if y[i] < level:
            a, b = (i, i + 1) if step < 0 else (i - 1, i)
            return a + (level - y[a]) / (y[b] - y[a])
        i += step
    return float("nan")
start = 0
for n in lengths:
    s = x[start:start + n]; start += n
    base = s[b0:b1].mean(); w = s[w0:w1]
    p = w0 + int(np.argmax(np.abs(w - base)))
    d = s[p] - base; y = np.sign(d) * (s - base); size = abs(d)
    t90 = crossing(y, 0.9 * size, p, -1, w0, w1)
    t10 = crossing(y, 0.1 * size, int(np.floor(t90)) + 1, -1, w0, w1) if t90 == t90 else float("nan")
    left = crossing(y, 0.5 * size, p, -1, w0, w1); right = crossing(y, 0.5 * size, p, 1, w0, w1)
    print(" ".join("%.17g" % v for v in [base, s[p], p * dt, w.min(), w.max(), w.mean(), ((w - base) * dt).sum(),
                                         (t90 - t10) * dt, (right - left) * dt]))
)";

TEST(SweepMeasure, MatchesNumpyOnARealRecording) {
  if (const std::string why = test::pythonModulesMissing("numpy"); !why.empty()) GTEST_SKIP() << why;
  const std::filesystem::path file = test::fixturesDir() / "abf2" / "171116sh_0011.abf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
  const Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const std::vector<Sweep> sweeps = rec.value.sweeps();
  ASSERT_EQ(sweeps.size(), 20u);
  const double dt = rec.value.Dt;
  // The step response of each sweep: baseline before the step, window over it.
  const SweepTimes baseline{0.5, 7.5}, window{7.8, 250.0};
  const Result<std::vector<SweepMeasurement>> ours =
      measureSweeps(rec.value.Ch_in_mV[0], sweeps, dt, baseline, window);
  ASSERT_TRUE(ours.ok()) << ours.error;

  test::ScratchDir dir;
  test::writeDoubles(dir / "x.f64", rec.value.Ch_in_mV[0]);
  std::ofstream(dir / "measures.py") << kNumpyMeasures;
  std::ostringstream command;
  command << test::kPython << " " << (dir / "measures.py").string() << " " << (dir / "x.f64").string() << " "
          << dt << " " << sampleOfTime(baseline.fromMs, dt) << " " << sampleOfTime(baseline.toMs, dt)
          << " " << sampleOfTime(window.fromMs, dt) << " " << sampleOfTime(window.toMs, dt);
  for (const Sweep& s : sweeps) command << " " << s.length;
  const test::CommandRun run = test::runCommand(command.str());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::vector<double>> want = test::numberLines(run.output);
  ASSERT_EQ(want.size(), sweeps.size());
  int timed = 0;
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    SCOPED_TRACE("sweep " + std::to_string(k));
    const SweepMeasurement& m = ours.value[k];
    const double got[] = {m.baseline, m.peak, m.peakMs, m.min, m.max, m.mean, m.area, m.riseMs, m.halfWidthMs};
    ASSERT_EQ(want[k].size(), 9u);
    for (std::size_t f = 0; f < 9; ++f) {
      if (std::isnan(want[k][f])) {
        EXPECT_TRUE(std::isnan(got[f])) << f;
      } else {
        EXPECT_NEAR(got[f], want[k][f], 1e-9 * std::max(1.0, std::abs(want[k][f]))) << f;
      }
    }
    timed += std::isfinite(m.riseMs) && std::isfinite(m.halfWidthMs) ? 1 : 0;
  }
  EXPECT_GT(timed, 10);  // the comparison covers the interpolated times, not only NaN
}

// The table the sweep panel copies and saves, and the command level of each
// sweep an I-V plot puts on its x axis.
TEST(SweepTable, RowsPerSweepWithEmptyCellsForUndefinedValues) {
  SweepMeasurement a{0, -60.0, -20.0, 12.5, -61.0, -20.0, -50.0, 100.0, 1.25, 3.0};
  SweepMeasurement b = a;
  b.sweep = 1;
  b.peak = -80.0;
  b.riseMs = std::nan("");
  const std::vector<SweepMeasurement> rows = {a, b};
  EXPECT_EQ(sweepTableText(rows, "mV"),
            "Sweep\tBaseline (mV)\tPeak (mV)\tAmplitude (mV)\tPeak time (ms)\tMin (mV)\tMax (mV)\tMean (mV)\t"
            "Area (mV ms)\tRise 10-90 % (ms)\tHalf-width (ms)\n"
            "1\t-60\t-20\t40\t12.5\t-61\t-20\t-50\t100\t1.25\t3\n"
            "2\t-60\t-80\t-20\t12.5\t-61\t-20\t-50\t100\t\t3\n");

  // Steps of -80, -60 and -40 from sample 10 to 30 (Dt 0.5 ms): the window
  // 5 to 15 ms lies within the step; a window past a short sweep has no level.
  std::vector<std::vector<double>> command;
  for (double level : {-80.0, -60.0, -40.0}) {
    std::vector<double> sweep(40, -70.0);
    std::fill(sweep.begin() + 10, sweep.begin() + 30, level);
    command.push_back(sweep);
  }
  command.push_back(std::vector<double>(20, -70.0));
  const std::vector<double> levels = commandLevels(command, 0.5, SweepTimes{5.0, 15.0});
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_DOUBLE_EQ(levels[0], -80.0);
  EXPECT_DOUBLE_EQ(levels[1], -60.0);
  EXPECT_DOUBLE_EQ(levels[2], -40.0);
  EXPECT_TRUE(std::isnan(levels[3]));
}

TEST(SweepSelection, ReadsAllListsAndRanges) {
  struct Case {
    std::string text;
    std::vector<int> want;
    std::string about;  // part of the refusal; empty when accepted
  };
  const std::vector<Case> cases = {
      {"all", {0, 1, 2, 3, 4, 5}, ""},      {"2", {2}, ""},
      {"0,2,5", {0, 2, 5}, ""},             {"1-3", {1, 2, 3}, ""},
      {"4,0-2,1", {4, 0, 1, 2}, ""},        {"5-5", {5}, ""},
      {"6", {}, "names sweep 6 but the recording has 6 sweeps"},
      {"3-1", {}, "is not"},                {"", {}, "is not"},
      {"1,,2", {}, "is not"},               {"-1", {}, "is not"},
      {"x", {}, "is not"},                  {"99999999999", {}, "is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::vector<int>> r = parseSweepSelection(c.text, 6);
    if (c.about.empty()) {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.value, c.want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error.find(c.about), std::string::npos) << r.error;
    }
  }
}

// Three sweeps of two channels: sweep k of channel c is (c + 1) * (k + j)
// plus an offset of 10 * k before the baseline is taken off.
Recording threeSweeps() {
  Recording rec;
  rec.NumChannels = 2;
  rec.Dt = 0.1;
  rec.Ch_size = 30 + 30 + 25;
  rec.Max_t_in_data = rec.Ch_size * rec.Dt;
  rec.sweepTable = {{0, 30}, {30, 30}, {60, 25}};
  rec.Units[0] = "mV";
  rec.Units[1] = "pA";
  rec.texts.names[1] = "Im";
  for (std::size_t c = 0; c < 2; ++c) {
    for (const Sweep& s : rec.sweepTable) {
      const double k = static_cast<double>(&s - rec.sweepTable.data());
      for (std::int64_t j = 0; j < s.length; ++j)
        rec.Ch_in_mV[c].push_back(static_cast<double>(c + 1) * (k + static_cast<double>(j)) + 10.0 * k);
    }
  }
  return rec;
}

TEST(SweepAverage, AveragesTheSelectedSweepsOverTheShortest) {
  const Recording rec = threeSweeps();
  const std::vector<int> all = {0, 1, 2};
  Result<Recording> r = averageSweeps(rec, all);
  ASSERT_TRUE(r.ok()) << r.error;
  const Recording& avg = r.value;
  EXPECT_EQ(avg.NumChannels, 2);
  EXPECT_EQ(avg.Ch_size, 25);
  EXPECT_EQ(avg.Dt, 0.1);
  EXPECT_EQ(avg.sweeps(), (std::vector<Sweep>{{0, 25}}));
  EXPECT_EQ(avg.texts.names[1], "Im");
  EXPECT_EQ(avg.Units[1], "pA");
  // Channel c, sample j: mean over k of (c + 1) * (k + j) + 10 k = (c + 1)(1 + j) + 10.
  for (std::size_t j = 0; j < 25; ++j) {
    EXPECT_NEAR(avg.Ch_in_mV[0][j], 1.0 * (1 + j) + 10.0, 1e-12);
    EXPECT_NEAR(avg.Ch_in_mV[1][j], 2.0 * (1 + j) + 10.0, 1e-12);
  }

  // Less each sweep's mean over [0, 0.3) ms (samples 0..2): (c + 1)(k + 1) + 10 k.
  const std::vector<int> some = {2, 0};
  r = averageSweeps(rec, some, SweepTimes{0.0, 0.3});
  ASSERT_TRUE(r.ok()) << r.error;
  for (std::size_t j = 0; j < 25; ++j) EXPECT_NEAR(r.value.Ch_in_mV[1][j], 2.0 * (static_cast<double>(j) - 1.0), 1e-12);
  EXPECT_NE(r.value.texts.comment.find("Average of 2 sweeps, each less its baseline"), std::string::npos);
}

// Measured and averaged from counts, one sweep read at a time, the results
// are those of the values to the last bit.
TEST(SweepAverage, FromCountsMeasuresAndAveragesAreThoseOfTheirValues) {
  test::CountsAndValues r = test::noisyCounts(2 * ChannelSamples::kBlockSize + 500, 2, 0.05, 3);
  for (Recording* rec : {&r.counts, &r.values})
    rec->sweepTable = {{0, 40'000}, {40'000, 45'000}, {85'000, 40'000}, {125'000, 6'000}};
  const std::vector<Sweep> sweeps = r.values.sweeps();
  const SweepTimes baseline{0.0, 20.0}, window{25.0, 290.0};
  const auto a = measureSweeps(r.counts.Ch_in_mV.view(1), sweeps, 0.05, baseline, window);
  const auto b = measureSweeps(std::span<const double>(r.values.Ch_in_mV[1]), sweeps, 0.05, baseline, window);
  ASSERT_TRUE(a.ok() && b.ok()) << a.error << b.error;
  ASSERT_EQ(a.value.size(), b.value.size());
  for (std::size_t k = 0; k < a.value.size(); ++k) {
    for (SweepQuantity q : kSweepQuantities) {
      const double x = sweepQuantity(a.value[k], q), y = sweepQuantity(b.value[k], q);
      EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << k << " " << static_cast<int>(q);
    }
  }
  const std::vector<int> chosen = {3, 0, 2};
  const Result<Recording> fromCounts = averageSweeps(r.counts, chosen, baseline);
  const Result<Recording> fromValues = averageSweeps(r.values, chosen, baseline);
  ASSERT_TRUE(fromCounts.ok() && fromValues.ok());
  for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(fromCounts.value.Ch_in_mV[c], fromValues.value.Ch_in_mV[c]);
  EXPECT_EQ(fromCounts.value.Data, fromValues.value.Data);
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(1));  // nothing converted whole
}

TEST(SweepAverage, RefusesAnEmptySelectionAndBadBaselines) {
  const Recording rec = threeSweeps();
  EXPECT_NE(averageSweeps(rec, {}).error.find("no sweeps"), std::string::npos);
  const std::vector<int> beyond = {0, 3};
  EXPECT_NE(averageSweeps(rec, beyond).error.find("no sweep 3"), std::string::npos);
  const std::vector<int> last = {2};
  EXPECT_NE(averageSweeps(rec, last, SweepTimes{1.0, 2.6}).error.find("outside sweep 2"), std::string::npos);
  EXPECT_NE(averageSweeps(rec, last, SweepTimes{1.0, 0.5}).error.find("reversed"), std::string::npos);
}

// The Tavik writer saves the average; its values read back within one count.
TEST(SweepAverage, SavesAsATavikFileThatReadsBack) {
  Recording rec = threeSweeps();
  for (double& v : rec.Ch_in_mV[1]) v = v * 1e-3 - 0.02;  // a small range
  const std::vector<int> all = {0, 1, 2};
  const Result<Recording> avg = averageSweeps(rec, all, SweepTimes{0.0, 0.5});
  ASSERT_TRUE(avg.ok()) << avg.error;
  test::ScratchDir dir;
  ASSERT_TRUE(write_tvk_file_all(avg.value, avg.value.texts, dir / "avg.tvk").ok());
  const Result<Recording> back = readRecording(dir / "avg.tvk");
  ASSERT_TRUE(back.ok()) << back.error;
  ASSERT_EQ(back.value.Ch_size, 25);
  EXPECT_EQ(back.value.Units[0], "mV");
  for (std::size_t c = 0; c < 2; ++c) {
    double largest = 0.0;
    for (double v : avg.value.Ch_in_mV[c]) largest = std::max(largest, std::abs(v));
    for (std::size_t j = 0; j < 25; ++j)
      EXPECT_NEAR(back.value.Ch_in_mV[c][j], avg.value.Ch_in_mV[c][j], largest / 16000.0) << c << " " << j;
  }
}

}  // namespace
}  // namespace vantrel
