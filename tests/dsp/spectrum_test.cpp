// The Fourier range rule and the power spectrum, checked against
// numpy.fft.rfft.
#include "dsp/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "support/python_oracle.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

constexpr double kPi = std::numbers::pi;

// The times t0, t1 and Dt are in milliseconds and samples is the length of the recording. The
// fields from P on are the expected results.
struct RangeCase {
  const char* name;
  double t0, t1, Dt;
  std::size_t samples;
  std::size_t P, start;
  double startMs, endMs;
};

class FourierRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(FourierRangeTest, ChoosesThePowerOfTwoInsideTheRecording) {
  const RangeCase& c = GetParam();
  const FourierRange r = fourierRange(c.t0, c.t1, c.Dt, c.samples);
  // A range that holds no sample is not an error: it comes back with P of 0 and equal start and
  // end times.
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.P, c.P);
  EXPECT_EQ(r.start, c.start);
  EXPECT_DOUBLE_EQ(r.startMs, c.startMs);
  EXPECT_NEAR(r.endMs, c.endMs, 1e-9);
  EXPECT_LE(r.start + r.P, c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FourierRangeTest,
    testing::Values(RangeCase{"thousand_samples", 0, 100, 0.1, 5000, 512, 0, 0, 51.2},
                    RangeCase{"exactly_1024", 0, 102.4, 0.1, 5000, 1024, 0, 0, 102.4},
                    RangeCase{"longer_than_recording", 0, 1000, 0.1, 3000, 2048, 0, 0, 204.8},
                    RangeCase{"start_inside", 10, 40, 0.5, 1000, 32, 20, 10, 26},
                    RangeCase{"start_before_zero", -50, 100, 1.0, 1000, 64, 0, 0, 64},
                    RangeCase{"runs_past_the_end", 90, 200, 0.1, 1000, 64, 900, 90, 96.4},
                    RangeCase{"starts_after_the_end", 200, 300, 0.1, 1000, 0, 0, 200, 200},
                    RangeCase{"shorter_than_one_sample", 0, 0.05, 0.1, 1000, 0, 0, 0, 0},
                    // 53.3 / 0.05 is 1065.9999999999998 in doubles: the start is
                    // sample 1066, as the peak and waveform commands read it.
                    RangeCase{"start_time_rounded_below_its_sample", 53.3, 110, 0.05, 4000, 1024, 1066, 53.3,
                              53.3 + 1024 * 0.05}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// Only the order of the two times is refused with a text, and equal times count as wrong order.
TEST(FourierRange, RefusesAStartNotBelowTheEnd) {
  EXPECT_EQ(fourierRange(10, 10, 0.1, 1000).error, kFourierRangeError);
  EXPECT_EQ(fourierRange(20, 10, 0.1, 1000).error, kFourierRangeError);
}

TEST(PowerSpectrum, MatchesNumpyRfft) {
  if (const std::string missing = test::pythonModulesMissing("numpy"); !missing.empty())
    GTEST_SKIP() << missing;
  std::mt19937_64 rng(4);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(3000);
  // The offset of 3 puts much power at 0 Hz, which would show if it spilled into the returned
  // bins.
  for (double& v : x) v = 3.0 + noise(rng);
  test::ScratchDir dir;
  test::writeDoubles(dir / "x.bin", x);
  std::ostringstream script;
  script << "import numpy as np\n"
         << "x = np.fromfile(\"" << (dir / "x.bin").string() << "\", dtype=np.float64)\n"
         << "for s, p in ((0, 2048), (101, 512), (2990, 8)):\n"
         << "    X = np.fft.rfft(x[s:s + p])\n"
         << "    print(*[repr(float(v)) for v in (np.abs(X[1:p // 2]) ** 2)])\n";
  // The slice from 1 to p // 2 drops the bin at 0 Hz and the one at half the sampling rate, which
  // leaves P / 2 - 1 values, 3 of them for P = 8.
  const std::vector<std::vector<double>> expected = test::numberLines(test::runPython(script.str()));
  ASSERT_EQ(expected.size(), 3u);
  const std::pair<std::size_t, std::size_t> ranges[] = {
      {0, 2048}, {101, 512}, {2990, 8}};  // 101: not aligned as the plan
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [start, P] = ranges[k];
    const PowerSpectrum s = powerSpectrum(x, start, P, 0.25);
    ASSERT_EQ(s.power.size(), P / 2 - 1);
    ASSERT_EQ(expected[k].size(), s.power.size());
    for (std::size_t i = 0; i < s.power.size(); ++i) {
      EXPECT_NEAR(s.power[i], expected[k][i], 1e-9 * (1.0 + expected[k][i])) << "bin " << i + 1;
      // Entry i is bin i + 1, because bin 0 is left out. Dt is in milliseconds, hence the 1000:
      // for P = 2048 at 0.25 ms the first point is at 1.953125 Hz.
      EXPECT_DOUBLE_EQ(s.frequencyHz[i], 1000.0 * static_cast<double>(i + 1) / static_cast<double>(P) / 0.25);
    }
  }
}

TEST(PowerSpectrum, PutsAWholePeriodSineInOneBinAndAConstantNowhere) {
  const double Dt = 0.5;  // 2 kHz
  const std::size_t P = 256;
  std::vector<double> sine(P), constant(P, 7.0);
  // This gives 125 Hz, exactly 16 periods in the 256 samples, so the sine falls in one bin without
  // leakage.
  const double f = 1000.0 * 16 / P / Dt;  // bin 16
  for (std::size_t i = 0; i < P; ++i)
    sine[i] = std::sin(2.0 * kPi * f * static_cast<double>(i) * Dt / 1000.0);
  const PowerSpectrum s = powerSpectrum(sine, 0, P, Dt);
  ASSERT_EQ(s.power.size(), P / 2 - 1);
  EXPECT_DOUBLE_EQ(s.frequencyHz[15], f);
  // A unit sine of whole periods has a transform of size P / 2 = 128 in its bin, so its unscaled
  // power is 16384.
  EXPECT_NEAR(s.power[15], (P / 2.0) * (P / 2.0), 1e-6);
  for (std::size_t i = 0; i < s.power.size(); ++i) {
    if (i != 15) {
      EXPECT_LT(s.power[i], 1e-12) << "bin " << i + 1;
    }
  }
  // A constant has all its power in bin 0, which is not returned.
  for (double p : powerSpectrum(constant, 0, P, Dt).power) EXPECT_LT(p, 1e-18);
  EXPECT_TRUE(powerSpectrum(sine, 0, 2, Dt).power.empty());     // fewer than four samples: no points
  // Samples 200 to 263 would be needed and there are only 256.
  EXPECT_TRUE(powerSpectrum(sine, 200, 64, Dt).power.empty());  // past the end: nothing read
}

}  // namespace
}  // namespace vantrel
