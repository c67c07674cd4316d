// Butterworth designs checked against scipy.signal.butter(..., output='sos')
// run by sosfilt, and by the response to sines at the cut-offs.
#include "dsp/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "support/python_oracle.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// Feeds noise, sines and block-cut signals through the Butterworth filters and holds the output
// against SciPy, against an uncut run and against the gains the theory gives. A BwCase describes
// one design, and run() turns it into the matching filter call, so the SciPy comparison and
// sineGain() share one path. The SciPy test writes its input to a file, runs one script for the
// whole case list and pairs line k of the output with case k. The SectionRunner test works a level
// lower, on the second-order sections themselves, and the last test checks that bad designs yield
// no sections.
constexpr double kPi = std::numbers::pi;

// f1 is the single cut-off, or the lower edge for a band-pass; f2 is the upper edge and stays 0
// for the other kinds, where run() ignores it.
struct BwCase {
  const char* name;
  BwResponse kind;
  double f1, f2;
  int order;
};

// A kind outside the three cases falls past the switch to an empty vector, which the size check in
// the SciPy comparison would report.
std::vector<double> run(const BwCase& c, std::span<const double> x, double fs) {
  switch (c.kind) {
    case BwResponse::LowPass:
      return Bw_LPF(x, fs, c.f1, c.order);
    case BwResponse::HighPass:
      return Bw_HPF(x, fs, c.f1, c.order);
    case BwResponse::BandPass:
      return Bw_BPF(x, fs, c.f1, c.f2, c.order);
  }
  return {};
}

TEST(Butterworth, MatchesScipySosfilt) {
  // Without Python, numpy or scipy.signal there is nothing to compare with, so the test is skipped
  // instead of failing.
  if (const std::string missing = test::pythonModulesMissing("numpy, scipy.signal"); !missing.empty())
    GTEST_SKIP() << missing;
  const double fs = 10000.0;
  // Orders past 16 poles run the cascade in more than one group.
  const std::vector<BwCase> cases = {
      {"low-pass 1", BwResponse::LowPass, 500, 0, 1},
      {"low-pass 2", BwResponse::LowPass, 500, 0, 2},
      {"low-pass 5", BwResponse::LowPass, 1200, 0, 5},
      {"low-pass 20", BwResponse::LowPass, 2000, 0, 20},
      {"high-pass 1", BwResponse::HighPass, 300, 0, 1},
      {"high-pass 4", BwResponse::HighPass, 300, 0, 4},
      {"high-pass 7", BwResponse::HighPass, 3000, 0, 7},
      {"band-pass 1", BwResponse::BandPass, 200, 800, 1},
      {"band-pass 4", BwResponse::BandPass, 300, 3000, 4},
      {"band-pass 3 narrow", BwResponse::BandPass, 950, 1050, 3},
      {"band-pass 10", BwResponse::BandPass, 500, 2500, 10},
  };
  // The fixed seed makes reruns repeatable. normal_distribution may differ between standard
  // libraries, which does no harm because Python reads these very samples from the file.
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(3000);
  // The noise spreads power over the whole spectrum, so pass and stop bands are both exercised;
  // the 700 Hz sine adds a strong steady part.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = noise(rng) + 2.0 * std::sin(2.0 * kPi * 700.0 * i / fs);
  test::ScratchDir dir;
  // Raw binary doubles reach numpy bit for bit, so a mismatch cannot come from how the input was
  // printed.
  test::writeDoubles(dir / "x.bin", x);

  // Indexed by the enumerator's value below, so this order has to follow the numbering of
  // BwResponse: low-pass 0, high-pass 1, band-pass 2.
  const char* btype[] = {"lowpass", "highpass", "bandpass"};
  std::ostringstream script;
  // 17 significant digits are enough to bring a double back exactly, so both sides design from the
  // same cut-offs.
  script.precision(17);
  script << "import numpy as np\nfrom scipy.signal import butter, sosfilt\n"
         << "x = np.fromfile(\"" << (dir / "x.bin").string() << "\", dtype=np.float64)\n"
         << "np.set_printoptions(precision=17)\n";
  for (const BwCase& c : cases) {
    script << "sos = butter(" << c.order << ", ";
    // butter() takes a pair of edges for a band-pass and a plain number for the other kinds.
    if (c.kind == BwResponse::BandPass) {
      script << "[" << c.f1 << ", " << c.f2 << "]";
    } else {
      script << c.f1;
    }
    // repr() prints digits that read back as the same double, and the single print puts one case
    // on one line, which is what ties line k to case k.
    script << ", btype=\"" << btype[static_cast<int>(c.kind)] << "\", fs=" << fs << ", output=\"sos\")\n"
           << "print(*[repr(float(v)) for v in sosfilt(sos, x)])\n";
  }
  const std::vector<std::vector<double>> expected = test::numberLines(test::runPython(script.str()));
  // The loop indexes expected by case number, so a script that stopped early must end the test
  // here.
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const std::vector<double> y = run(cases[k], x, fs);
    ASSERT_EQ(y.size(), x.size());
    ASSERT_EQ(expected[k].size(), x.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      // The tolerance is absolute near zero and relative for large values: an expected 3.0 allows
      // 4e-9. ASSERT stops at the first bad sample, since errors in a recursive filter carry on
      // into later ones.
      ASSERT_NEAR(y[i], expected[k][i], 1e-9 * (1.0 + std::abs(expected[k][i]))) << "sample " << i;
    }
  }
}

// Steady-state amplitude of the response to a unit sine of a whole number
// of hertz: projected on sine and cosine over the last two seconds of four.
double sineGain(const BwCase& c, double fs, double f) {
  // At fs = 1000 this gives 4000 samples. The first 2000 let the transient die away and are not
  // measured.
  const int n = static_cast<int>(4 * fs);
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(2.0 * kPi * f * i / fs);
  const std::vector<double> y = run(c, x, fs);
  double s = 0.0, co = 0.0;
  // Two seconds hold a whole number of cycles of a whole-hertz sine (50 Hz gives 100), so the sine
  // and cosine sums do not leak into each other.
  for (int i = n / 2; i < n; ++i) {
    s += y[i] * std::sin(2.0 * kPi * f * i / fs);
    co += y[i] * std::cos(2.0 * kPi * f * i / fs);
  }
  // With N = n / 2 samples, amplitude A and phase p, s is A cos(p) N / 2 and co is A sin(p) N / 2,
  // so the result is A whatever the phase. This does not hold at 0 Hz or at fs / 2, where the sine
  // samples vanish.
  return 2.0 * std::hypot(s, co) / (n / 2);
}

TEST(SectionRunner, BlocksOfAnySizeGiveTheWholeRunToTheLastBit) {
  // Butterworth cascades take the direct-form path (up to 6 sections);
  // others, and longer ones, the transposed groups of up to 8 sections.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-0.4, 0.4);
  // Eleven sections are more than one group of 8 can hold, so the state has to be carried through
  // at least two groups.
  std::vector<Biquad> general(11);
  for (Biquad& b : general) b = {1.0 + u(rng), u(rng), u(rng), u(rng), 0.5 * u(rng)};
  struct Case {
    const char* name;
    std::vector<Biquad> sections;
  };
  const std::vector<Case> cases = {
      {"low-pass order 4", butterworthSections(BwResponse::LowPass, 20000.0, 1000.0, 0.0, 4)},
      {"high-pass order 3", butterworthSections(BwResponse::HighPass, 20000.0, 50.0, 0.0, 3)},
      {"band-pass order 6", butterworthSections(BwResponse::BandPass, 20000.0, 100.0, 3000.0, 6)},
      {"low-pass order 19: two groups", butterworthSections(BwResponse::LowPass, 20000.0, 2000.0, 0.0, 19)},
      {"general sections", general},
  };
  std::vector<double> x(5'000);
  // A mean of 3 puts the signal well away from zero, so the start value passed below matters to
  // the output.
  std::normal_distribution<double> noise(3.0, 1.0);
  for (double& v : x) v = noise(rng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.sections.empty());
    std::vector<double> whole(x.size());
    runSections(c.sections, x, whole, x[0]);
    // None of 7, 1024 and 4999 divides 5000, so those runs end in a short block: 2, 904 and 1
    // samples.
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1'024}, std::size_t{4'999}}) {
      // The runner carries filter state from block to block, so each step size needs a fresh one.
      // Its start value is the first sample of the signal, not of each block, as in the whole run.
      SectionRunner runner(c.sections, x[0]);
      std::vector<double> blocks(x.size());
      for (std::size_t b = 0; b < x.size(); b += step) {
        const std::size_t n = std::min(step, x.size() - b);
        runner.run(std::span<const double>(x).subspan(b, n), std::span<double>(blocks).subspan(b, n));
      }
      // Compared without tolerance: cutting the signal must not change the order of the
      // arithmetic.
      EXPECT_EQ(blocks, whole) << step;
    }
  }
}

TEST(Butterworth, HalvesThePowerAtTheCutOffsAndPassesTheBand) {
  const double fs = 1000.0;
  const double halfPower = 1.0 / std::sqrt(2.0);
  const BwCase low{"low-pass 4", BwResponse::LowPass, 50, 0, 4};
  const BwCase high{"high-pass 3", BwResponse::HighPass, 100, 0, 3};
  const BwCase band{"band-pass 2", BwResponse::BandPass, 40, 160, 2};
  // A Butterworth filter has half power, a gain of about 0.7071, at its cut-off whatever its
  // order.
  EXPECT_NEAR(sineGain(low, fs, 50), halfPower, 2e-3);
  EXPECT_NEAR(sineGain(low, fs, 5), 1.0, 2e-3);
  // The bilinear transform warps frequency: tan(0.25 pi) / tan(0.05 pi) is about 6.3, and 1 /
  // 6.3^4 is about 6.3e-4. The unwarped ratio (50 / 250)^4 = 1.6e-3 would not meet this limit.
  EXPECT_LT(sineGain(low, fs, 250), 1e-3);
  EXPECT_NEAR(sineGain(high, fs, 100), halfPower, 2e-3);
  EXPECT_NEAR(sineGain(high, fs, 400), 1.0, 2e-3);
  EXPECT_NEAR(sineGain(band, fs, 40), halfPower, 2e-3);
  EXPECT_NEAR(sineGain(band, fs, 160), halfPower, 2e-3);
  // sqrt(40 * 160) = 80. Warping moves the exact peak to about 82 Hz, but the top is flat enough
  // for the tolerance.
  EXPECT_NEAR(sineGain(band, fs, 80), 1.0, 2e-3);  // the geometric centre
  EXPECT_LT(sineGain(band, fs, 450), 2e-2);
}

TEST(Butterworth, RefusesImpossibleDesigns) {
  struct Bad {
    const char* name;
    BwResponse kind;
    double fs, f1, f2;
    int order;
  };
  // Each row breaks one rule and is otherwise a plausible design. The limits are exclusive: 500 Hz
  // is exactly half of 1000 Hz and is refused. NaN needs its own row because ordered comparisons
  // with it are false, so a plain range check can let it through.
  const std::vector<Bad> cases = {
      {"order 0", BwResponse::LowPass, 1000, 100, 0, 0},
      {"order too high", BwResponse::LowPass, 1000, 100, 0, kMaxButterworthOrder + 1},
      {"cut-off zero", BwResponse::HighPass, 1000, 0, 0, 2},
      {"cut-off negative", BwResponse::LowPass, 1000, -5, 0, 2},
      {"cut-off at nyquist", BwResponse::LowPass, 1000, 500, 0, 2},
      {"cut-off not a number", BwResponse::LowPass, 1000, std::nan(""), 0, 2},
      {"band edges reversed", BwResponse::BandPass, 1000, 200, 100, 2},
      {"band edges equal", BwResponse::BandPass, 1000, 200, 200, 2},
      {"upper edge beyond nyquist", BwResponse::BandPass, 1000, 100, 600, 2},
      {"no sampling rate", BwResponse::LowPass, 0, 100, 0, 2},
  };
  const std::vector<double> x(16, 1.0);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // The two functions must agree: a design with an error text also gives no sections.
    EXPECT_FALSE(butterworthError(c.kind, c.fs, c.f1, c.f2, c.order).empty());
    EXPECT_TRUE(butterworthSections(c.kind, c.fs, c.f1, c.f2, c.order).empty());
  }
  // The filter call passes the refusal on as an empty output, even though x has 16 samples.
  EXPECT_TRUE(Bw_BPF(x, 1000, 200, 100, 2).empty());
}

}  // namespace
}  // namespace vantrel
