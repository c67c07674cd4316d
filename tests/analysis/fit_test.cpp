// The curve fitter on synthetic curves with known parameters: every function
// recovers them from noise-free samples starting from its own guesses; the
// analytic derivatives agree with finite differences; bounds and fixed
// parameters hold; bad input gets a message or a fit said not to converge;
// on noisy samples no start of scipy's least_squares does better.
#include "analysis/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fit_models.h"
#include "support/counts_recording.h"
#include "support/python_oracle.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// One row of the shared table that drives the recovery, derivative, block and scipy tests. Truth
// is compared with the fitted parameters position by position, so its order has to match the
// fitter's own: a term listed with the longer tau first would fail even when the curve is right.
struct Case {
  std::string name;
  FitModel model;
  std::vector<double> truth;  // in the order of parameterNames, components by increasing tau
  Sampling sampling;
};

// googletest finds this by argument-dependent lookup and prints the name for a failing parameter,
// in place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Evaluates the model for the values alone: the empty last argument stands where other tests pass
// a buffer for the derivatives.
std::vector<double> samplesOf(const FitModel& model, const Sampling& s, const std::vector<double>& p) {
  std::vector<double> y(s.count);
  evaluateModel(model, s, p, y, {});
  return y;
}

// Built once on first use and shared by the tests. Sampling lists count, first time and interval,
// so {2000, 0.0, 0.05} runs from 0 to 99.95 ms, about 13 time constants for tau 7.5. Keep each
// true value nonzero, because the recovery test scales its tolerance by it and a zero would demand
// an exact match. The weighted-tau test picks row 2 by index, so new rows belong after it.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"Exp1", {FitFunction::Exp1, false}, {-4.0, 7.5, -60.0}, {2000, 0.0, 0.05}},
      {"Exp1Delayed", {FitFunction::Exp1, true}, {3.0, 12.0, 18.3, 1.5}, {3000, 0.0, 0.05}},
      {"Exp2", {FitFunction::Exp2, false}, {5.0, 2.0, 3.0, 25.0, -1.0}, {4000, 0.0, 0.05}},
      {"Exp2Delayed", {FitFunction::Exp2, true}, {-2.0, 1.5, -1.0, 15.0, 10.2, 0.5}, {4000, 0.0, 0.05}},
      {"Exp3", {FitFunction::Exp3, false}, {4.0, 1.0, 3.0, 10.0, 2.0, 80.0, 0.3}, {8000, 0.0, 0.05}},
      {"Exp3Delayed",
       {FitFunction::Exp3, true},
       {4.0, 1.0, 3.0, 10.0, 2.0, 80.0, 5.0, 0.3},
       {10000, 0.0, 0.05}},
      {"Alpha", {FitFunction::Alpha, false}, {-50.0, 3.0, 8.0, -10.0}, {1000, 0.0, 0.1}},
      {"Boltzmann", {FitFunction::Boltzmann, false}, {0.05, 1.0, -30.0, 6.5}, {141, -100.0, 1.0}},
      {"BoltzmannFalling", {FitFunction::Boltzmann, false}, {1.0, 0.02, -60.0, 7.0}, {121, -120.0, 1.0}},
      {"Gaussian", {FitFunction::Gaussian, false}, {2.5, 40.0, 6.0, 0.25}, {800, 0.0, 0.1}},
      {"Line", {FitFunction::Line, false}, {-0.3, 12.0}, {500, 2.0, 0.2}},
  };
  return all;
}

// Holds no state of its own. Each TEST_P below runs once for every row of cases().
class FitRecovery : public testing::TestWithParam<Case> {};

// The request carries only the model, no starts, so this tests the fitter's starting guesses as
// much as its minimiser. A failure prints the start beside the parameter, which tells a poor guess
// from a poor descent.
TEST_P(FitRecovery, NoiseFreeSamplesGiveBackTheirParameters) {
  const Case& c = GetParam();
  const std::vector<double> y = samplesOf(c.model, c.sampling, c.truth);
  CurveFitRequest request;
  request.model = c.model;
  const CurveFit fit = fitCurve(y, c.sampling, request);
  ASSERT_TRUE(fit.ok()) << fit.error;
  EXPECT_TRUE(fit.fit.converged) << fit.warning << " after " << fit.fit.iterations;
  // Stops the test here on a size mismatch, since the loop below indexes both vectors with the
  // same j.
  ASSERT_EQ(fit.fit.parameters.size(), c.truth.size());
  for (std::size_t j = 0; j < c.truth.size(); ++j) {
    // The tolerance is relative: a tau of 7.5 has to come back within 7.5e-6, an offset of -60
    // within 6e-5.
    EXPECT_NEAR(fit.fit.parameters[j], c.truth[j], 1e-6 * std::abs(c.truth[j]))
        << fit.names[j] << " from start " << fit.start[j];
  }
  EXPECT_NEAR(fit.fit.r2, 1.0, 1e-12);
  // Catches a fit that reaches the right answer but only creeps towards it.
  EXPECT_LT(fit.fit.iterations, 200);
}

// Compares each column of the Jacobian with central differences of the model's values. The
// derivatives are stored parameter by parameter: the one for parameter j at sample i sits at j * n
// + i.
TEST_P(FitRecovery, AnalyticDerivativesMatchFiniteDifferences) {
  const Case& c = GetParam();
  const std::size_t n = c.sampling.count, m = c.truth.size();
  std::vector<double> v(n), jac(n * m);
  evaluateModel(c.model, c.sampling, c.truth, v, jac);
  for (std::size_t j = 0; j < m; ++j) {
    // The step grows with large parameters and has a floor for small ones: a tau of 80 moves by
    // 8e-5, a level of 0.05 by 1e-6. Without the floor, a tiny parameter would get a step lost in
    // rounding.
    const double h = 1e-6 * std::max(1.0, std::abs(c.truth[j]));
    std::vector<double> up = c.truth, down = c.truth;
    up[j] += h;
    down[j] -= h;
    const std::vector<double> vu = samplesOf(c.model, c.sampling, up),
                              vd = samplesOf(c.model, c.sampling, down);
    // The small starting scale keeps the tolerance above zero for a column whose derivatives are
    // all zero.
    double worst = 0.0, scale = 1e-12;
    for (std::size_t i = 0; i < n; ++i) {
      // Skip the kink of a delayed curve, where the derivative jumps.
      if ((c.model.delay || c.model.function == FitFunction::Alpha) &&
          std::abs(c.sampling.firstMs + static_cast<double>(i) * c.sampling.dtMs - c.truth[m - 2]) < 2 * h) {
        // t0 is the last parameter but one, just before the offset, hence m - 2. The true onsets
        // lie on the sampling grid: 18.3 ms at 0.05 ms is sample 366. There the two shifted curves
        // fall on either side of the kink, so their difference mixes two slopes and matches
        // neither.
        continue;
      }
      worst = std::max(worst, std::abs((vu[i] - vd[i]) / (2 * h) - jac[j * n + i]));
      scale = std::max(scale, std::abs(jac[j * n + i]));
    }
    // The error is judged against the largest derivative in the column, not entry by entry, so
    // rounding in the flat tail of a curve does not fail the test.
    EXPECT_LT(worst, 1e-5 * scale) << "parameter " << j;
  }
}

// The fitter's model callback works on stretches of samples, so a block that starts in mid-window
// has to give the same values and derivatives as the full evaluation.
TEST_P(FitRecovery, BlocksOfSamplesAgreeWithTheWholeWindow) {
  const Case& c = GetParam();
  const std::size_t n = c.sampling.count, m = c.truth.size();
  std::vector<double> v(n), jac(n * m);
  evaluateModel(c.model, c.sampling, c.truth, v, jac);
  // Starts a third of the way in, so an ignored offset would show. With 2000 samples the block is
  // 666 to 1365; with the 141 of the Boltzmann curve it is cut to the 94 samples from 47 on.
  const std::size_t first = n / 3, len = std::min<std::size_t>(700, n - first);
  std::vector<double> bv(len), bj(len * m);
  evaluateModelBlock(c.model, c.sampling, c.truth, first, bv, bj);
  for (std::size_t i = 0; i < len; ++i) {
    EXPECT_NEAR(bv[i], v[first + i], 1e-12 * std::max(1.0, std::abs(v[first + i]))) << i;
    for (std::size_t j = 0; j < m; ++j) {
      // The two buffers have different strides: a column is len long in the block and n long in
      // the window.
      EXPECT_NEAR(bj[j * len + i], jac[j * n + first + i],
                  1e-12 * std::max(1.0, std::abs(jac[j * n + first + i])));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, FitRecovery, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A window of a channel of counts: the same samples, sampling and baseline as
// the window of its values, and only the window and the baseline before it
// are copied.
TEST(FitWindow, OfCountsCopiesTheWindowAndItsBaselineStretchOnly) {
  // The same recording in two forms: the counts go through the overload that fills a buffer, the
  // values through the plain one, which serves as the reference.
  const test::CountsAndValues r = test::noisyCounts(ChannelSamples::kBlockSize + 100, 2, 0.05, 7);
  const std::span<const double> values(r.values.Ch_in_mV[1]);
  const double end = static_cast<double>(values.size()) * 0.05;
  // The windows cover the start of the channel, samples near 65400 to 65800, limits that fall
  // between two samples (1.03 and 1.07 ms around the one at 1.05), and windows that overrun the
  // end and the beginning.
  for (const auto& [from, to] : {std::pair{0.0, 10.0}, std::pair{3270.0, 3290.0}, std::pair{1.03, 1.07},
                                 std::pair{end - 5.0, end + 5.0}, std::pair{-4.0, 0.2}}) {
    SCOPED_TRACE(from);
    std::vector<double> held;
    // The buffer is new in each pass, so its size below measures the copies made for this window
    // alone.
    const std::optional<ChannelFitWindow> a = fitWindow(r.counts.Ch_in_mV.view(1), 0.05, from, to, held);
    const std::optional<FitWindow> b = fitWindow(values, 0.05, from, to);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->window.first, b->first);
    EXPECT_TRUE(std::equal(a->window.samples.begin(), a->window.samples.end(), b->samples.begin(), b->samples.end()));
    EXPECT_EQ(a->window.sampling.count, b->sampling.count);
    EXPECT_EQ(a->window.sampling.firstMs, b->sampling.firstMs);
    EXPECT_EQ(a->baseline, baselineLevel(values, b->first, b->samples.size()));
    // The baseline uses at most as many samples as the window holds, so window and baseline
    // together need no more than twice that number.
    EXPECT_LE(held.size(), 2 * b->samples.size());
  }
  std::vector<double> held;
  // A window wholly past the end gives no result, unlike the one above that only overruns it.
  EXPECT_FALSE(fitWindow(r.counts.Ch_in_mV.view(1), 0.05, end + 1.0, end + 2.0, held));
  // Checked last, after all the window calls, so that any one of them that made the whole channel
  // ready would show here.
  EXPECT_FALSE(r.counts.Ch_in_mV.ready(1));
}

TEST(FitModels, NamesFollowTheFunctionAndDelay) {
  EXPECT_EQ(parameterNames({FitFunction::Exp2, false}),
            (std::vector<std::string>{"a1", "tau1", "a2", "tau2", "offset"}));
  EXPECT_EQ(parameterNames({FitFunction::Exp1, true}),
            (std::vector<std::string>{"a1", "tau1", "t0", "offset"}));
  EXPECT_EQ(parameterNames({FitFunction::Alpha, false}),
            (std::vector<std::string>{"a", "tau", "t0", "offset"}));
  // Round trip over every function. An unknown name gives an empty optional, which never equals f,
  // so a function missing from the lookup fails here.
  for (FitFunction f : allFitFunctions()) EXPECT_EQ(fitFunctionByName(fitFunctionName(f)), f);
  EXPECT_FALSE(fitFunctionByName("exp4").has_value());
}

TEST(FitModels, WeightedTauIsTheAmplitudeWeightedMean) {
  const Case& c = cases()[2];  // Exp2: 5 at 2 ms, 3 at 25 ms
  const std::vector<double> y = samplesOf(c.model, c.sampling, c.truth);
  CurveFitRequest request;
  request.model = c.model;
  const CurveFit fit = fitCurve(y, c.sampling, request);
  ASSERT_TRUE(fit.ok());
  // (10 + 75) / 8 = 10.625 ms, far from the plain mean of the two taus, 13.5.
  EXPECT_NEAR(fit.weightedTau, (5.0 * 2.0 + 3.0 * 25.0) / 8.0, 1e-6);
}

// Noise of known size: the standard errors match the spread the noise
// gives, and the offset fixed at its true value stays there exactly.
TEST(FitErrors, StandardErrorsMatchTheScatterOverNoiseDraws) {
  const FitModel model{FitFunction::Exp1, false};
  const Sampling s{400, 0.0, 0.1};
  const std::vector<double> truth = {2.0, 6.0, 1.0};
  const std::vector<double> clean = samplesOf(model, s, truth);
  // The fixed seed repeats the same 200 draws in each run, so the statistical limits below do not
  // fail now and then by chance.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> taus;
  double reported = 0.0;
  for (int draw = 0; draw < 200; ++draw) {
    std::vector<double> y = clean;
    for (double& v : y) v += noise(rng);
    CurveFitRequest request;
    request.model = model;
    const CurveFit fit = fitCurve(y, s, request);
    // Each draw has to converge; a bad fit among them would distort both the scatter and the mean
    // reported error.
    ASSERT_TRUE(fit.ok() && fit.fit.converged) << fit.error << fit.warning;
    taus.push_back(fit.fit.parameters[1]);
    reported += fit.fit.errors[1] / 200.0;
  }
  double mean = 0.0, var = 0.0;
  for (double t : taus) mean += t / 200.0;
  // Divides by 199, one less than the number of draws, because the mean comes from the same draws.
  for (double t : taus) var += (t - mean) * (t - mean) / 199.0;
  // A standard deviation estimated from 200 draws is itself uncertain by about 5 % (1 / sqrt(2 *
  // 199)), so 15 % allows about three times that.
  EXPECT_NEAR(reported, std::sqrt(var), 0.15 * std::sqrt(var));
  // Three standard errors of the mean, plus a little room for the bias a nonlinear fit can have.
  EXPECT_NEAR(mean, 6.0, 3 * std::sqrt(var / 200.0) + 1e-3);
}

TEST(FitOffset, FixedOffsetAndFixedParametersStayWhereTheyArePut) {
  const FitModel model{FitFunction::Exp2, false};
  const Sampling s{3000, 0.0, 0.05};
  const std::vector<double> truth = {5.0, 2.0, 3.0, 25.0, -1.0};
  const std::vector<double> y = samplesOf(model, s, truth);

  CurveFitRequest offset;
  offset.model = model;
  offset.offsetMode = OffsetMode::Fixed;
  offset.offsetValue = -1.0;
  const CurveFit a = fitCurve(y, s, offset);
  ASSERT_TRUE(a.ok()) << a.error;
  // Exact comparison on purpose: a fixed parameter must not be touched, not even by rounding, and
  // its error is zero because it was not estimated.
  EXPECT_EQ(a.fit.parameters.back(), -1.0);
  EXPECT_EQ(a.fit.errors.back(), 0.0);
  EXPECT_NEAR(a.fit.parameters[3], 25.0, 25e-6);

  // A wrong fixed tau: the others absorb it and the fixed one does not move.
  CurveFitRequest held;
  held.model = model;
  // Starts and fixed flags go by position in the order of parameterNames, one for each of the five
  // parameters of Exp2. An empty start leaves the guess to the fitter.
  held.start.assign(5, std::nullopt);
  held.fixed.assign(5, false);
  // Index 3 is tau2, whose true value is 25.
  held.start[3] = 30.0;
  held.fixed[3] = true;
  const CurveFit b = fitCurve(y, s, held);
  ASSERT_TRUE(b.ok()) << b.error;
  EXPECT_EQ(b.fit.parameters[3], 30.0);
  EXPECT_EQ(b.fit.errors[3], 0.0);
  // With tau2 held at 30 no choice of the other parameters reproduces the samples, so a sum of
  // squares of zero would mean the fixed value was not used.
  EXPECT_GT(b.fit.sse, 0.0);
  EXPECT_TRUE(b.fit.converged) << b.warning;

  // A baseline before the window: the mean of as many samples as the window holds.
  const std::vector<double> channel = {1, 1, 3, 3, 9, 9, 9};
  // The window starts at sample 4 and holds 2, so the baseline is samples 2 and 3, mean 3. Asked
  // for 10 samples, it takes the 4 there are: (1 + 1 + 3 + 3) / 4 = 2. A window at sample 0 has
  // nothing before it and gives no level.
  EXPECT_EQ(baselineLevel(channel, 4, 2), 3.0);
  EXPECT_EQ(baselineLevel(channel, 4, 10), 2.0);
  EXPECT_FALSE(baselineLevel(channel, 0, 3).has_value());
}

TEST(FitBounds, ParametersStayInTheirBoxAndTheFitStillMinimises) {
  // A line whose best slope (2) lies above the bound: the fit ends on the
  // bound, with the intercept best for that slope.
  const Sampling s{100, 0.0, 0.1};
  const std::vector<double> t = [&] {
    std::vector<double> v(s.count);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = s.firstMs + static_cast<double>(i) * s.dtMs;
    return v;
  }();
  std::vector<double> y(s.count);
  // The times run from 0 to 9.9 with mean 4.95, so once the slope is stopped at 1.5 the best
  // intercept is 3.475, not the 1 used here.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 2.0 * t[i] + 1.0;
  // Calls the minimiser directly, so the bounds and starts are exactly those written here, with no
  // guesses from fitCurve.
  FitProblem p;
  p.data = y;
  p.start = {0.0, 0.0};
  // An infinite limit means no bound on that side; only the slope has an upper one.
  p.lower = {-HUGE_VAL, -HUGE_VAL};
  p.upper = {1.5, HUGE_VAL};
  // Receives the index of the first sample and fills buffers for that stretch only. It refers to
  // s, which has to outlive the fit.
  p.model = [&](std::span<const double> q, std::size_t first, std::span<double> v, std::span<double> j) {
    evaluateModelBlock({FitFunction::Line, false}, s, q, first, v, j);
  };
  const FitResult r = levenbergMarquardt(p);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.converged) << fitStopText(r.stop);
  // The slope must land on the bound itself, not merely near it.
  EXPECT_EQ(r.parameters[0], 1.5);
  // Intercept best for slope 1.5: mean(y − 1.5 t) = 1 + 0.5·mean(t).
  EXPECT_NEAR(r.parameters[1], 1.0 + 0.5 * 4.95, 1e-9);
}

TEST(FitBadInput, RefusedWithAMessage) {
  const FitModel exp1{FitFunction::Exp1, false};
  const Sampling s{50, 0.0, 0.1};
  const std::vector<double> good = samplesOf(exp1, s, {1.0, 1.0, 0.0});
  // One kind of bad input and a fragment of the message it should give, so that wording around the
  // fragment can change freely.
  struct Bad {
    std::string name;
    std::vector<double> y;
    Sampling sampling;
    CurveFitRequest request;
    std::string message;  // part of the expected message
  };
  auto request = [](FitFunction f, OffsetMode mode = OffsetMode::Free, double value = 0.0) {
    CurveFitRequest r;
    r.model = {f, false};
    r.offsetMode = mode;
    r.offsetValue = value;
    return r;
  };
  std::vector<double> withNaN = good, withInf = good;
  // The index matters: the message is expected to name the offending sample, 7 here and 3 for the
  // infinite one.
  withNaN[7] = std::nan("");
  withInf[3] = HUGE_VAL;
  CurveFitRequest outside = request(FitFunction::Exp1);
  // Only tau1 has a start, and a time constant of -2 lies outside its bounds; the others are left
  // to the fitter.
  outside.start = {std::nullopt, -2.0, std::nullopt};
  CurveFitRequest wrongSize = request(FitFunction::Exp1);
  // One start for a function with three parameters.
  wrongSize.start = {1.0};
  // Each row is bad in one way, so the message can be tied to its cause. Exp2 has 5 parameters and
  // needs at least 6 samples, one more than it has unknowns.
  const std::vector<Bad> table = {
      {"empty", {}, {0, 0.0, 0.1}, request(FitFunction::Exp1), "no samples"},
      {"too few points", {1.0, 0.5, 0.2}, {3, 0.0, 0.1}, request(FitFunction::Exp2), "at least 6 samples"},
      {"flat", std::vector<double>(50, 3.0), s, request(FitFunction::Exp1), "flat"},
      {"NaN sample", withNaN, s, request(FitFunction::Exp1), "sample 7"},
      {"infinite sample", withInf, s, request(FitFunction::Gaussian), "sample 3"},
      {"zero interval", good, {50, 0.0, 0.0}, request(FitFunction::Exp1), "sampling interval"},
      {"offset of a line", good, s, request(FitFunction::Line, OffsetMode::Fixed, 1.0), "no offset"},
      {"infinite offset", good, s, request(FitFunction::Exp1, OffsetMode::Fixed, HUGE_VAL), "finite"},
      {"start outside bounds", good, s, outside, "tau1 lies outside"},
      {"start of the wrong size", good, s, wrongSize, "3 parameters"},
  };
  for (const Bad& b : table) {
    const CurveFit fit = fitCurve(b.y, b.sampling, b.request);
    EXPECT_FALSE(fit.ok()) << b.name;
    EXPECT_NE(fit.error.find(b.message), std::string::npos) << b.name << ": " << fit.error;
  }
}

TEST(FitBadInput, RunawayAndUndeterminedFitsAreSaidNotToConverge) {
  // A straight line fitted with an exponential: tau runs off to infinity.
  const Sampling s{200, 0.0, 0.1};
  std::vector<double> line(s.count);
  // Falls evenly from 1 to -0.99 with no curvature, so a longer tau with a larger amplitude always
  // fits a little better.
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = 1.0 - 0.01 * static_cast<double>(i);
  CurveFitRequest r;
  r.model = {FitFunction::Exp1, false};
  const CurveFit fit = fitCurve(line, s, r);
  // Unlike the refused input above, this fit runs and returns parameters; the doubt is told by
  // converged and the warning, so callers have to look at more than ok().
  ASSERT_TRUE(fit.ok()) << fit.error;
  EXPECT_FALSE(fit.fit.converged);
  EXPECT_FALSE(fit.warning.empty());
  for (double v : fit.fit.parameters) EXPECT_FALSE(std::isnan(v));

  // Two terms for one exponential: the second is not determined.
  const std::vector<double> one = samplesOf({FitFunction::Exp1, false}, s, {2.0, 3.0, 0.5});
  r.model = {FitFunction::Exp2, false};
  // The start is already the true curve, split into two equal terms: 1 + 1 = 2 at tau 3. Both
  // amplitudes have the same derivatives there, so any other split fits equally well, and a
  // perfect sum of squares must not pass for convergence.
  r.start = {1.0, 3.0, 1.0, 3.0, std::nullopt};
  const CurveFit two = fitCurve(one, s, r);
  ASSERT_TRUE(two.ok()) << two.error;
  EXPECT_FALSE(two.fit.converged);
  EXPECT_FALSE(two.warning.empty());

  // The iteration limit: not converged, said why.
  FitProblem p;
  const std::vector<double> y = samplesOf({FitFunction::Gaussian, false}, s, {1.0, 10.0, 2.0, 0.0});
  p.data = y;
  // Far enough from the true 1, 10, 2 and 0 that one iteration cannot finish the fit.
  p.start = {0.2, 6.0, 5.0, 0.1};
  p.settings.maxIterations = 1;
  p.model = [&](std::span<const double> q, std::size_t first, std::span<double> v, std::span<double> j) {
    evaluateModelBlock({FitFunction::Gaussian, false}, s, q, first, v, j);
  };
  const FitResult limited = levenbergMarquardt(p);
  ASSERT_TRUE(limited.ok());
  EXPECT_FALSE(limited.converged);
  EXPECT_EQ(limited.stop, FitStop::IterationLimit);
  EXPECT_EQ(limited.iterations, 1);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The scipy oracle: least_squares (trust region, same bounds) from several
// starts on the same noisy samples; prints the best sum of squares per case.
constexpr const char* kLeastSquaresScript = R"PY(
import sys
import numpy as np
from scipy.optimize import least_squares

def model(name, p, t):
    if name.startswith("exp"):
        k = int(name[3])
        delayed = name.endswith("d")
        s = np.maximum(t - p[2 * k], 0.0) if delayed else t
        v = np.full_like(t, p[-1])
        for j in range(k):
            v = v + p[2 * j] * np.exp(-s / p[2 * j + 1])
        return v
    if name == "alpha":
        s = (t - p[2]) / p[1]
        return p[3] + np.where(t >= p[2], p[0] * s * np.exp(1.0 - s), 0.0)
    if name == "boltzmann":
        return p[0] + (p[1] - p[0]) / (1.0 + np.exp((p[2] - t) / p[3]))
    if name == "gaussian":
        return p[3] + p[0] * np.exp(-((t - p[1]) ** 2) / (2.0 * p[2] ** 2))
    return p[0] * t + p[1]

for line in open(sys.argv[1]):
    f = line.split()
    name, path, first, dt, m = f[0], f[1], float(f[2]), float(f[3]), int(f[4])
    numbers = [float(x) for x in f[5:]]
    lo, hi = np.array(numbers[:m]), np.array(numbers[m:2 * m])
    y = np.fromfile(path, dtype=np.float64)
    t = first + dt * np.arange(y.size)
    best = np.inf
    for k in range(2 * m, len(numbers), m):
        x0 = np.array(numbers[k:k + m])
        span = np.where(np.isfinite(hi - lo), hi - lo, 1.0)
        x0 = np.clip(x0, lo + 1e-9 * span, hi - 1e-9 * span)
        try:
            r = least_squares(lambda p: model(name, p, t) - y, x0, bounds=(lo, hi), method="trf",
                              x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
            best = min(best, float(np.sum(r.fun ** 2)))
        except Exception:
            pass
    print("%.17g" % best)
)PY";

// Builds the name the script parses: it reads the number of terms from the fourth character of an
// exp name and the delay from a final d. A name it does not recognise is taken as a line, so
// renaming a function means changing the script too.
std::string oracleName(const FitModel& m) {
  return std::string(fitFunctionName(m.function)) + (m.delay ? "d" : "");
}

// Fits every case here first, writing its samples to a file and a row to the manifest, then runs
// Python once for them all and compares the sums of squares in the same order.
TEST(FitScipyOracle, OurSumOfSquaresIsNoWorseThanLeastSquaresBestOfSeveralStarts) {
  if (const std::string missing = test::pythonModulesMissing("numpy, scipy"); !missing.empty())
    GTEST_SKIP() << missing;
  test::ScratchDir dir;
  // One generator runs through all cases, so inserting a row changes the noise of the rows after
  // it.
  std::mt19937_64 rng(11);
  std::vector<CurveFit> fits;
  std::vector<std::string> names;
  std::string manifest;
  for (const Case& c : cases()) {
    std::vector<double> y = samplesOf(c.model, c.sampling, c.truth);
    // The largest distance from the last sample sets the noise: Exp1 goes from -64 to -60, a range
    // of 4, which gives a standard deviation of 0.12.
    double range = 0.0;
    for (double v : y) range = std::max(range, std::abs(v - y.back()));
    std::normal_distribution<double> noise(0.0, 0.03 * range);
    for (double& v : y) v += noise(rng);
    CurveFitRequest request;
    request.model = c.model;
    const CurveFit fit = fitCurve(y, c.sampling, request);
    ASSERT_TRUE(fit.ok()) << c.name << ": " << fit.error;
    fits.push_back(fit);
    names.push_back(c.name);

    const std::filesystem::path data = dir / (c.name + ".f64");
    test::writeDoubles(data, y);
    std::vector<double> lower, upper;
    defaultBounds(c.model, c.sampling, lower, upper);
    std::ostringstream line;
    // Seventeen digits carry a double through text unchanged, so scipy works with the same bounds
    // and starts. An infinite bound is written as inf, which Python's float reads.
    line.precision(17);
    // The script splits a row at white space and counts fields: name, path, first time, interval,
    // m, then m lower bounds, m upper bounds and any number of starts of m values each. The path
    // must therefore contain no spaces.
    line << oracleName(c.model) << ' ' << data.string() << ' ' << c.sampling.firstMs << ' ' << c.sampling.dtMs
         << ' ' << c.truth.size();
    for (double v : lower) line << ' ' << v;
    for (double v : upper) line << ' ' << v;
    // Starts at the truth, 20 % below and 25 % above: for tau 7.5 these are 7.5, 6 and 9.375. The
    // script moves a start that falls outside the bounds back inside.
    for (double scale : {1.0, 0.8, 1.25}) {
      for (double v : c.truth) line << ' ' << v * scale;
    }
    // The fitter's own start is the fourth, so scipy also gets the point our fit set out from.
    for (double v : fit.start) line << ' ' << v;
    manifest += line.str() + "\n";
  }
  // From here on the local cases hides the function of that name, so the table has to be read
  // before this line.
  const std::filesystem::path script = dir / "oracle.py", cases = dir / "cases.txt";
  // Both streams are temporaries, closed at the end of their statements, so the files are complete
  // before Python opens them.
  std::ofstream(script) << kLeastSquaresScript;
  std::ofstream(cases) << manifest;
  const test::CommandRun run =
      test::runCommand(std::string(test::kPython) + " " + script.string() + " " + cases.string());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::vector<double>> best = test::numberLines(run.output);
  // One line of output per case; a missing one would pair later results with the wrong fits.
  ASSERT_EQ(best.size(), fits.size()) << run.output;
  for (std::size_t k = 0; k < fits.size(); ++k) {
    ASSERT_EQ(best[k].size(), 1u) << names[k];
    // The script ignores a start that raises an exception and keeps infinity as its best. Without
    // this check, a case where every start failed would pass the comparison below.
    ASSERT_TRUE(std::isfinite(best[k][0])) << names[k] << ": scipy found no fit";
    EXPECT_TRUE(fits[k].fit.converged) << names[k] << ": " << fits[k].warning;
    // One-sided: a lower sum than scipy's is welcome, and one part in a million covers rounding
    // and the stopping rules.
    EXPECT_LE(fits[k].fit.sse, best[k][0] * (1.0 + 1e-6)) << names[k] << ": scipy " << best[k][0];
  }
}

}  // namespace
}  // namespace vantrel
