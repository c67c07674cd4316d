// Windowed-sinc designs measured with sines and checked against
// scipy.signal.firwin; the convolution checked against a direct sum.
#include "dsp/fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "support/python_oracle.h"

namespace vantrel {
namespace {

constexpr double kPi = std::numbers::pi;

// f2 is read only for the two band kinds, so the low-pass and high-pass cases pass 0 for it. The
// names of the window numbers are in scipyWindow below.
std::vector<double> design(FirResponse kind, double fs, double f1, double f2, int taps, int window) {
  switch (kind) {
    case FirResponse::LowPass:
      return Wind_LPF(fs, f1, taps, window);
    case FirResponse::HighPass:
      return Wind_HPF(fs, f1, taps, window);
    case FirResponse::BandPass:
      return Wind_BPF(fs, f1, f2, taps, window);
    case FirResponse::BandStop:
      return Wind_BSF(fs, f1, f2, taps, window);
  }
  // A kind outside the four falls through to an empty vector, the same result the callers see for
  // a refused design.
  return {};
}

// Amplitude of the filter's steady-state output for a unit sine of a whole
// number of hertz, by projection on sine and cosine over one second.
double sineGain(const std::vector<double>& h, double fs, double freqHz) {
  // The rate is cut to an int, so fs must be a whole number for the sums to span exactly one
  // second. The caller uses 10000.
  const int second = static_cast<int>(fs);
  // Two seconds of input hold the start-up of the filter and then a full measured second. With 151
  // taps at 10000 Hz the sums cover outputs 151 to 10150, well before the input ends at 19999; a
  // kernel longer than one second would run into that end.
  const int n = 2 * second;
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(2.0 * kPi * freqHz * i / fs);
  const std::vector<double> y = Convolve(x, h);
  double s = 0.0, c = 0.0;
  // Output h.size() already has every tap over real input, so the onset is left out. A whole
  // number of hertz makes a whole number of cycles in the second, and only then do sine and cosine
  // not leak into each other.
  for (int i = static_cast<int>(h.size()); i < static_cast<int>(h.size()) + second; ++i) {
    s += y[i] * std::sin(2.0 * kPi * freqHz * i / fs);
    c += y[i] * std::cos(2.0 * kPi * freqHz * i / fs);
  }
  // For an output A sin(wt - p) the sums are A cos(p) and -A sin(p), each times second / 2. The
  // hypotenuse removes p, so the delay of the filter has no effect on the measured gain, and the
  // factor 2 / second brings A back.
  return 2.0 * std::hypot(s, c) / second;
}

// One design and the frequencies to try on it. The frequencies must be whole hertz, as sineGain
// needs, and f2 is 0 where there is a single cut-off.
struct SineCase {
  const char* name;
  FirResponse kind;
  double f1, f2;
  int taps, window;
  std::vector<double> passHz, stopHz;
};

// The tried frequencies stay clear of the cut-offs, because a short kernel has a wide slope there.
// A Hamming window of 55 taps at 10000 Hz has a transition of about 3.3 / 55 * 10000 = 600 Hz, so
// a low-pass at 500 Hz is tried at 100 and at 1500 but not near 500.
TEST(WindowedSinc, PassesSinesInsideTheBandAndStopsThoseOutside) {
  const double fs = 10000.0;
  const std::vector<SineCase> cases = {
      {"low-pass hamming 55", FirResponse::LowPass, 500, 0, 55, 3, {20, 100}, {1500, 3000, 4900}},
      {"low-pass blackman 101", FirResponse::LowPass, 1000, 0, 101, 4, {50, 500}, {1700, 4000}},
      {"high-pass hamming 55", FirResponse::HighPass, 2000, 0, 55, 3, {3000, 4500}, {50, 800}},
      {"high-pass even hann 64", FirResponse::HighPass, 2000, 0, 64, 2, {3000, 4000}, {50, 800}},
      {"band-pass hamming 101",
       FirResponse::BandPass,
       1000,
       2000,
       101,
       3,
       {1400, 1600},
       {100, 400, 3000, 4500}},
      {"band-stop blackman 151", FirResponse::BandStop, 1000, 3000, 151, 4, {50, 400, 3600}, {1800, 2200}},
  };
  for (const SineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> h = design(c.kind, fs, c.f1, c.f2, c.taps, c.window);
    // This has to stop the test: a refused design is empty, Convolve then returns nothing, and
    // sineGain would index past its output.
    ASSERT_EQ(h.size(), static_cast<std::size_t>(c.taps));
    for (double f : c.passHz) EXPECT_NEAR(sineGain(h, fs, f), 1.0, 0.02) << f << " Hz";
    for (double f : c.stopHz) EXPECT_LT(sineGain(h, fs, f), 0.01) << f << " Hz";
  }
}

TEST(WindowedSinc, CoefficientsAreSymmetricWithUnitGainAtTheScalingPoint) {
  const double fs = 1000.0;
  for (int window = 0; window < kFirWindowCount; ++window) {
    SCOPED_TRACE(window);
    const std::vector<double> lp = Wind_LPF(fs, 100, 31, window);
    double dc = 0.0;
    for (double v : lp) dc += v;
    // The plain sum of the taps is the gain at 0 Hz, where a low-pass is scaled to one.
    EXPECT_NEAR(dc, 1.0, 1e-12);
    const std::vector<double> hp = Wind_HPF(fs, 100, 31, window);
    double nyq = 0.0;
    // At half the sampling rate the input alternates between 1 and -1, so the alternating sum of
    // the taps is the gain there. The absolute value is needed because the centre of 31 taps is
    // tap 15, an odd index: a gain of one then sums to -1.
    for (std::size_t k = 0; k < hp.size(); ++k) nyq += (k % 2 == 0 ? 1.0 : -1.0) * hp[k];
    EXPECT_NEAR(std::abs(nyq), 1.0, 1e-12);
    // Mirror symmetry about the centre is what gives the filter the same delay at every frequency,
    // which the step test below relies on.
    for (std::size_t k = 0; k < lp.size(); ++k) EXPECT_NEAR(lp[k], lp[lp.size() - 1 - k], 1e-15);
  }
}

TEST(WindowedSinc, LowPassDelaysAStepByHalfTheTaps) {
  // Odd and even lengths are both tried. For 100 taps the delay is 49.5 samples, which no single
  // sample can hit, so the comparison below allows one sample either way.
  for (int taps : {21, 55, 100}) {
    SCOPED_TRACE(taps);
    const std::vector<double> h = Wind_LPF(1000.0, 50.0, taps, 3);
    std::vector<double> step(600, 0.0);
    for (std::size_t i = 200; i < step.size(); ++i) step[i] = 1.0;
    const std::vector<double> y = Convolve(step, h);
    // The output passes half the step height (taps - 1) / 2 samples late.
    std::size_t half = 0;
    while (y[half] < 0.5) ++half;
    EXPECT_NEAR(static_cast<double>(half) - 200.0, (taps - 1) / 2.0, 1.0);
    // Output 500 lies after the longest kernel has filled with ones (sample 299) and before the
    // input ends (599), so it equals the sum of the taps.
    EXPECT_NEAR(y[500], 1.0, 1e-3);
  }
}

// The arguments of a design that must be refused. Each row breaks one rule and keeps the other
// arguments usable, so an accepted row points at the check that let it through.
struct BadDesign {
  const char* name;
  FirResponse kind;
  double fs, f1, f2;
  int taps, window;
};

// Two routes must agree on each row: the design function returns an empty vector, and
// firDesignError returns a text for the same arguments. The rows sit on the edges of the rules,
// such as a cut-off of exactly fs / 2 = 500 or one tap above kMaxFirTaps.
TEST(WindowedSinc, ImpossibleDesignsAreRefusedWithAReason) {
  const std::vector<BadDesign> cases = {
      {"no taps", FirResponse::LowPass, 1000, 100, 0, 0, 3},
      {"negative taps", FirResponse::LowPass, 1000, 100, 0, -5, 3},
      {"too many taps", FirResponse::LowPass, 1000, 100, 0, kMaxFirTaps + 1, 3},
      {"unknown window", FirResponse::LowPass, 1000, 100, 0, 55, 5},
      {"negative window", FirResponse::LowPass, 1000, 100, 0, 55, -1},
      {"zero sampling rate", FirResponse::LowPass, 0, 100, 0, 55, 3},
      {"cut-off at nyquist", FirResponse::LowPass, 1000, 500, 0, 55, 3},
      {"cut-off zero", FirResponse::HighPass, 1000, 0, 0, 55, 3},
      {"cut-off not a number", FirResponse::HighPass, 1000, std::nan(""), 0, 55, 3},
      {"band edges reversed", FirResponse::BandPass, 1000, 200, 100, 55, 3},
      {"band edges equal", FirResponse::BandStop, 1000, 200, 200, 55, 3},
      {"upper edge beyond nyquist", FirResponse::BandPass, 1000, 100, 600, 55, 3},
      {"hann of two taps", FirResponse::LowPass, 1000, 100, 0, 2, 2},
      {"blackman of two taps", FirResponse::BandPass, 1000, 100, 200, 2, 4},
  };
  for (const BadDesign& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(design(c.kind, c.fs, c.f1, c.f2, c.taps, c.window).empty());
    EXPECT_FALSE(firDesignError(c.kind, c.fs, c.f1, c.f2, c.taps, c.window).empty());
  }
  // One tap is accepted although Hann and Blackman refuse two. Those windows are 0 at both ends,
  // so two taps would leave nothing to scale to unit gain, while a single tap simply scales to 1.
  EXPECT_EQ(firDesignError(FirResponse::LowPass, 1000, 100, 0, 1, 3), "");
  EXPECT_EQ(Wind_LPF(1000, 100, 1, 4), std::vector<double>{1.0});
}

// ---- scipy oracle -----------------------------------------------------------

TEST(WindowedSinc, MatchesScipyFirwin) {
  struct Case {
    FirResponse kind;
    double fs, f1, f2;
    int taps, window;
  };
  // Indexed by the window number of the design functions, so the order matters (3 is Hamming) and
  // there must be a name for each number below kFirWindowCount.
  const char* scipyWindow[] = {"boxcar", "triang", "hann", "hamming", "blackman"};
  std::vector<Case> cases;
  // Even tap counts appear only for low-pass and band-pass. firwin rejects an even count when the
  // filter must pass half the sampling rate, as high-pass and band-stop do, and such a row would
  // end the script with an error.
  for (int window = 0; window < kFirWindowCount; ++window) {
    cases.push_back({FirResponse::LowPass, 20000, 1500, 0, 55, window});
    cases.push_back({FirResponse::LowPass, 10000, 300, 0, 64, window});
    cases.push_back({FirResponse::HighPass, 20000, 300, 0, 55, window});
    cases.push_back({FirResponse::BandPass, 5000, 100, 900, 101, window});
    cases.push_back({FirResponse::BandPass, 5000, 100, 900, 40, window});
    cases.push_back({FirResponse::BandStop, 5000, 400, 700, 127, window});
  }
  std::ostringstream script;
  // Seventeen significant digits carry a double through text unchanged, so Python designs with
  // exactly the same numbers.
  script.precision(17);
  script << "from scipy.signal import firwin\n";
  for (const Case& c : cases) {
    script << "print(*firwin(" << c.taps << ", ";
    // firwin takes one number for a single cut-off and a list for a pair of band edges.
    if (c.kind == FirResponse::LowPass || c.kind == FirResponse::HighPass) {
      script << c.f1;
    } else {
      script << "[" << c.f1 << ", " << c.f2 << "]";
    }
    // pass_zero says whether 0 Hz is passed. With one cut-off it separates low-pass from
    // high-pass, with two it separates band-stop from band-pass.
    const bool passZero = c.kind == FirResponse::LowPass || c.kind == FirResponse::BandStop;
    script << ", window=\"" << scipyWindow[c.window] << "\", pass_zero=" << (passZero ? "True" : "False")
           << ", fs=" << c.fs << "))\n";
  }
  // All designs go through one Python run that prints one line for each case, so the loop below
  // pairs lines and cases by their order alone.
  const std::string out = test::runPython(script.str());
  // Empty output is taken to mean that scipy is absent, and the test is skipped instead of failed.
  if (out.empty()) GTEST_SKIP() << "scipy.signal is not available to /usr/bin/python3";
  std::istringstream lines(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " taps " << c.taps << " window "
                                    << c.window);
    std::string line;
    // If the script stopped early, the missing line ends the test here.
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream values(line);
    std::vector<double> expected;
    for (double v; values >> v;) expected.push_back(v);
    const std::vector<double> h = design(c.kind, c.fs, c.f1, c.f2, c.taps, c.window);
    ASSERT_EQ(h.size(), expected.size());
    for (std::size_t k = 0; k < h.size(); ++k) EXPECT_NEAR(h[k], expected[k], 1e-12) << "tap " << k;
  }
}

// ---- Convolution --------------------------------------------------------------

std::vector<double> directSum(const std::vector<double>& x, const std::vector<double>& h) {
  // Without this check an empty side would still give a size of n + m - 1, which is 1 for lengths
  // 2 and 0 and wraps around for 0 and 0.
  if (x.empty() || h.empty()) return {};
  std::vector<double> y(x.size() + h.size() - 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < h.size(); ++j) y[i + j] += x[i] * h[j];
  return y;
}

// The generator is taken by reference, so each call continues the sequence and a signal and its
// kernel get different numbers.
std::vector<double> randomVector(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& e : v) e = u(rng);
  return v;
}

// With inputs no larger than 1 in size, no output can exceed this sum, which makes it the natural
// scale for the rounding tolerances below.
double absSum(const std::vector<double>& v) {
  double s = 0.0;
  for (double e : v) s += std::abs(e);
  return s;
}

TEST(Convolve, MatchesTheDirectSum) {
  // A fixed seed, so that a failure can be repeated with the same data.
  std::mt19937_64 rng(7);
  // (signal length, kernel length): direct and FFT paths, kernels longer than
  // the signal, single samples, and lengths around block and threshold sizes.
  const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {1, 1},     {1, 9},      {5, 3},      {3, 5},     {100, 12},    {100, 13},     {13, 100},
      {4096, 55}, {4097, 129}, {1000, 999}, {20000, 7}, {20000, 101}, {50000, 2000}, {300, 6000},
  };
  for (const auto& [n, m] : sizes) {
    SCOPED_TRACE(testing::Message() << n << " x " << m);
    const std::vector<double> x = randomVector(n, rng);
    const std::vector<double> h = randomVector(m, rng);
    const std::vector<double> expected = directSum(x, h);
    const std::vector<double> y = Convolve(x, h);
    ASSERT_EQ(y.size(), n + m - 1);
    const double tolerance = 1e-12 * absSum(h);
    for (std::size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], expected[k], tolerance) << "output " << k;
  }
}

// A full direct sum would take 1.2 billion products for 3000 taps, so selected outputs are each
// computed on their own.
TEST(Convolve, LongSignalsAgreeWithTheDirectSumAcrossBlocks) {
  std::mt19937_64 rng(11);
  for (std::size_t m : {std::size_t{31}, std::size_t{131}, std::size_t{3000}}) {
    SCOPED_TRACE(m);
    const std::size_t n = 400000;
    std::vector<double> x = randomVector(n, rng);
    for (double& v : x) v = 1000.0 + 50.0 * v;  // a large offset, as in a raw recording
    const std::vector<double> h = randomVector(m, rng);
    const std::vector<double> y = Convolve(x, h);
    ASSERT_EQ(y.size(), n + m - 1);
    // The samples lie between 950 and 1050, so an output is at most 1050 times the absolute sum of
    // the kernel.
    const double tolerance = 1e-12 * absSum(h) * 1050.0;
    // Every output near the two ends and a spread of outputs between them.
    for (std::size_t k = 0; k < y.size(); k = (k < 2 * m || k + 2 * m > y.size()) ? k + 1 : k + 997) {
      double expected = 0.0;
      // Only taps that meet a real sample are summed. For n = 400000, m = 31 and k = 400010 that
      // is taps 11 to 30, since tap 10 would need x[400000]; for k = 5 it is taps 0 to 5.
      const std::size_t j0 = k >= n ? k - n + 1 : 0;
      const std::size_t j1 = std::min(k, m - 1);
      for (std::size_t j = j0; j <= j1; ++j) expected += h[j] * x[k - j];
      ASSERT_NEAR(y[k], expected, tolerance) << "output " << k;
    }
  }
}

// Both paths of a range (direct sums for a few outputs, the whole
// convolution cut for many) give the direct sum, 0 past the end.
TEST(Convolve, ARangeMatchesTheDirectSumOnBothPaths) {
  std::mt19937_64 rng(5);
  struct Case {
    std::size_t n, m, first, count;
  };
  const std::vector<Case> cases = {
      {48, 20000, 20000, 47},  // a channel much shorter than its filter: direct
      {11, 5000, 0, 30},       // from the start: direct
      {300, 6000, 6200, 200},  // direct, running past the end
      {3000, 101, 101, 2999},  // a channel longer than its filter: whole convolution
      {4000, 200, 100, 4200},  // whole convolution, running past the end
      {5, 3, 9, 4},            // starts past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " x " << c.m << " from " << c.first);
    const std::vector<double> x = randomVector(c.n, rng);
    const std::vector<double> h = randomVector(c.m, rng);
    const std::vector<double> full = directSum(x, h);
    const std::vector<double> y = ConvolveRange(x, h, c.first, c.count);
    // The result has the requested length even where the range passes the end, so a caller need
    // not shorten the range first.
    ASSERT_EQ(y.size(), c.count);
    for (std::size_t k = 0; k < c.count; ++k) {
      // For lengths 300 and 6000 the full result has 6299 values. The range from 6200 therefore
      // holds 99 real values, and from k = 99 on zeros are expected.
      const double expected = c.first + k < full.size() ? full[c.first + k] : 0.0;
      ASSERT_NEAR(y[k], expected, 1e-12 * absSum(h)) << "output " << c.first + k;
    }
  }
}

// The head of the convolution streamed from counts, across the blocks of the
// reading and of the FFT, is Convolve's to the last bit on both paths.
TEST(ConvolveHead, CountsStreamedGiveConvolvesValuesToTheLastBit) {
  std::mt19937_64 rng(13);
  const std::size_t block = ChannelSamples::kBlockSize;
  struct Case {
    std::size_t n, m;
  };
  const std::vector<Case> cases = {
      {1, 1},         {4, 9},          {9, 9},         {block + 1, 1},  {2 * block + 7, 5},
      {block - 1, 12}, {block + 3, 13}, {3 * block + 1, 55}, {200'000, 1001}, {block + 9, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " x " << c.m);
    // Frames of three interleaved channels. Starting at offset 2 with a step of 3, sample i of the
    // channel is frames[3 * i + 2]; the other two channels hold random counts too, so a wrong step
    // or offset changes the result.
    std::vector<std::int16_t> frames(3 * c.n);  // channel 2 of 3
    std::uniform_int_distribution<int> counts(-30'000, 30'000);
    for (std::int16_t& v : frames) v = static_cast<std::int16_t>(counts(rng));
    const ChannelSamples x{nullptr, frames.data() + 2, 3, c.n, {0.0125, 1.5}};
    std::vector<double> values(c.n);
    // The reference works on the values copyTo gives, so the conversion from counts is the same on
    // both sides and only the convolution is compared.
    x.copyTo(0, c.n, values.data());
    const std::vector<double> h = randomVector(c.m, rng);
    std::vector<double> expected = Convolve(values, h);
    // The head is the first n of the n + m - 1 outputs, one for each input sample.
    expected.resize(c.n);
    // Filled with 99 so that an output left unwritten shows up as a difference.
    std::vector<double> out(c.n, 99.0);
    ASSERT_TRUE(convolveHead(x, h, out));
    // The comparison is exact, without a tolerance. Floating-point sums depend on their order, so
    // a change to the block layout or summing order of one function can fail here even when its
    // results are still accurate.
    EXPECT_EQ(out, expected);
    std::vector<double> fromValues(c.n, 99.0);
    // The same head from samples that are already doubles must match as well.
    ASSERT_TRUE(convolveHead(ChannelSamples::of(values.data(), c.n), h, fromValues));
    EXPECT_EQ(fromValues, expected);
  }
  // Three places for four samples: the call must report false.
  std::vector<double> shorter(3);
  const std::vector<double> four = {1, 2, 3, 4};
  EXPECT_FALSE(convolveHead(ChannelSamples::of(four.data(), 4), four, shorter));
}

TEST(Convolve, EmptyInputGivesEmptyOutput) {
  const std::vector<double> some = {1.0, 2.0};
  EXPECT_TRUE(Convolve({}, some).empty());
  EXPECT_TRUE(Convolve(some, {}).empty());
}

}  // namespace
}  // namespace vantrel
