/*
 * Turns a window of evenly spaced samples into a fitted curve: it evaluates the model functions
 * with analytic derivatives, derives start values from the data, runs levenbergMarquardt and
 * formats the outcome as text. fitCurve is the main path: it checks the request, takes startGuess
 * or the caller's values, hands the fitter a closure over evaluateModelBlock, then sorts
 * exponential terms and attaches warnings. Parameters travel as flat vectors in the order of
 * parameterNames; evaluators, guesses and bounds index by that order, so they must change
 * together. A Sampling maps sample indices to times in ms, and nothing is kept between calls.
 */
#include "analysis/fit_models.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>

namespace vantrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Exponentials by recurrence are re-anchored on std::exp this often, which
// keeps their relative error near 1e-14.
constexpr std::size_t kAnchorEvery = 256;
// A time constant or width this many windows long no longer shapes the
// curve: the fit has run away.
constexpr double kRunawayWindows = 1000.0;
// s·exp(1 − s) = 1/2 at these s: the half-height points of the alpha function.
constexpr double kAlphaHalfRise = 0.2319;
constexpr double kAlphaHalfDecay = 2.6783;
constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2·sqrt(2·ln 2)

// fitFunctionByName searches this list and allFitFunctions hands out a view of it, so a function
// missing here could still be evaluated but not found by name.
constexpr std::array<FitFunction, 7> kFunctions = {
    FitFunction::Exp1,      FitFunction::Exp2,     FitFunction::Exp3, FitFunction::Alpha,
    FitFunction::Boltzmann, FitFunction::Gaussian, FitFunction::Line};

// Multiplying the index, rather than adding dtMs repeatedly, keeps rounding from building up along
// the window.
double timeAt(const Sampling& s, std::size_t i) { return s.firstMs + static_cast<double>(i) * s.dtMs; }
// An empty window gives firstMs here, because count − 1 would wrap around for an unsigned zero.
double lastTime(const Sampling& s) { return timeAt(s, s.count == 0 ? 0 : s.count - 1); }
// One interval longer than the distance from first to last sample: 100 samples at 0.1 ms span 10
// ms, while the last lies 9.9 ms after the first.
double windowSpan(const Sampling& s) { return static_cast<double>(s.count) * s.dtMs; }

// The first sample at or after time t (count when none).
std::size_t firstAtOrAfter(const Sampling& s, double t) {
  // Written as a negation so that a NaN t also ends up at index 0.
  if (!(t > s.firstMs)) return 0;
  double k = std::ceil((t - s.firstMs) / s.dtMs);
  // The cap is applied while k is still a double, since converting a value too large for
  // std::size_t is undefined.
  if (!(k < static_cast<double>(s.count))) k = static_cast<double>(s.count);
  // The quotient is rounded, so its ceiling can be one sample off. The two loops below settle the
  // index against timeAt itself, which makes it agree with the times the evaluators use.
  auto i = static_cast<std::size_t>(k);
  while (i > 0 && timeAt(s, i - 1) >= t) --i;
  while (i < s.count && timeAt(s, i) < t) ++i;
  return i;
}

// exp(−(t − t0)/tau) at the samples first + i for i from `from` to count − 1
// (block-local indices), by recurrence with anchors.
// Four interleaved products (each by ratio⁴) keep the multiplier busy
// instead of waiting on one chain.
template <typename Body>
void decayFrom(const Sampling& s, std::size_t first, std::size_t from, std::size_t count, double t0,
               double tau, Body body) {
  const double ratio = std::exp(-s.dtMs / tau);
  const double ratio4 = (ratio * ratio) * (ratio * ratio);
  // Restarting from a true exponential limits a chain to 64 multiplications by ratio4, as a block
  // holds 256 samples.
  for (std::size_t anchor = from; anchor < count; anchor += kAnchorEvery) {
    const double e0 = std::exp(-(timeAt(s, first + anchor) - t0) / tau);
    // e[j] belongs to sample i + j, so multiplying the four by ratio⁴ moves them on to the next
    // group of four.
    double e[4] = {e0, e0 * ratio, e0 * ratio * ratio, e0 * ratio * ratio * ratio};
    const std::size_t end = std::min(count, anchor + kAnchorEvery);
    std::size_t i = anchor;
    for (; i + 4 <= end; i += 4) {
      body(i, e[0]);
      body(i + 1, e[1]);
      body(i + 2, e[2]);
      body(i + 3, e[3]);
      for (double& x : e) x *= ratio4;
    }
    // Up to three samples remain when the block length is not a multiple of four. At this point
    // e[0] already belongs to sample i, so single steps of ratio carry on from it.
    for (double x = e[0]; i < end; ++i, x *= ratio) body(i, x);
  }
}

// The block-local index of the first sample at or after t.
std::size_t localStart(const Sampling& s, std::size_t first, std::size_t count, double t) {
  // The result splits a block into [0, result) before t and [result, count) from t on. With t at
  // global sample 300, a block of 256 starting at sample 256 gives 44; a block wholly after t
  // gives 0, one wholly before it gives count.
  const std::size_t global = firstAtOrAfter(s, t);
  return global <= first ? 0 : std::min(global - first, count);
}

// Computes offset + Σ aₖ·exp(−(t − t0)/tauₖ), with the terms held at aₖ before t0. Jacobian
// columns follow the parameters: aₖ at 2k, tauₖ at 2k + 1, then t0 when delayed, and the offset
// last.
void evaluateExponentials(const FitModel& model, const Sampling& s, std::size_t first,
                          std::span<const double> p, std::span<double> v, std::span<double> jac) {
  const int terms = exponentialTerms(model.function);
  const std::size_t n = v.size();
  const std::size_t offsetColumn = p.size() - 1;
  // Without a delay the reference is time zero of the sampling, not its first sample, so an
  // amplitude is the value of its term at t = 0.
  const double t0 = model.delay ? p[2 * static_cast<std::size_t>(terms)] : 0.0;
  const std::size_t from = model.delay ? localStart(s, first, n, t0) : 0;
  std::fill(v.begin(), v.end(), p[offsetColumn]);
  const bool withJ = !jac.empty();
  if (withJ) {
    // The zeros matter twice: the t0 column is summed over the terms with +=, and the tau and t0
    // derivatives are never written for samples before the onset, where the curve does not depend
    // on them.
    std::fill(jac.begin(), jac.end(), 0.0);
    std::fill(jac.begin() + static_cast<std::ptrdiff_t>(offsetColumn * n), jac.end(), 1.0);
  }
  for (int term = 0; term < terms; ++term) {
    const auto ja = 2 * static_cast<std::size_t>(term);
    const double a = p[ja], tau = p[ja + 1];
    // Holding the term at its full amplitude makes the curve continuous at t0, where the
    // exponential is 1. The derivative by the amplitude is therefore 1 on this stretch.
    for (std::size_t i = 0; i < from; ++i) v[i] += a;  // flat before the delay
    if (!withJ) {
      decayFrom(s, first, from, n, t0, tau, [&](std::size_t i, double e) { v[i] += a * e; });
      continue;
    }
    double* dA = jac.data() + ja * n;
    double* dTau = dA + n;
    std::fill(dA, dA + from, 1.0);
    // All terms share one t0, so its column lies behind the pairs of amplitude and tau; the null
    // pointer marks a model without it.
    double* dT0 = model.delay ? jac.data() + static_cast<std::size_t>(2 * terms) * n : nullptr;
    const double invTau = 1.0 / tau;
    decayFrom(s, first, from, n, t0, tau, [&](std::size_t i, double e) {
      const double ae = a * e;
      v[i] += ae;
      dA[i] = e;
      // From d/dtau of a·exp(−d/tau) = a·exp(−d/tau)·d/tau², where d is the time since t0.
      dTau[i] = ae * (timeAt(s, first + i) - t0) * invTau * invTau;
      if (dT0 != nullptr) dT0[i] += ae * invTau;
    });
  }
}

// Computes offset + a·s·exp(1 − s) with s = (t − t0)/tau, and the bare offset before t0. The curve
// peaks at s = 1, that is at t0 + tau, where it stands exactly a above the offset.
void evaluateAlpha(const Sampling& s, std::size_t first, std::span<const double> p, std::span<double> v,
                   std::span<double> jac) {
  const double a = p[0], tau = p[1], t0 = p[2], offset = p[3];
  const std::size_t n = v.size();
  const std::size_t from = localStart(s, first, n, t0);
  std::fill(v.begin(), v.end(), offset);
  const bool withJ = !jac.empty();
  if (withJ) {
    // The first three columns stay zero before the onset, where the curve is only the offset.
    std::fill(jac.begin(), jac.begin() + static_cast<std::ptrdiff_t>(3 * n), 0.0);
    std::fill(jac.begin() + static_cast<std::ptrdiff_t>(3 * n), jac.end(), 1.0);
  }
  decayFrom(s, first, from, n, t0, tau, [&](std::size_t i, double e) {
    // decayFrom supplies exp(−s), so the factor e turns it into the exp(1 − s) that gives the peak
    // a height of a.
    const double u = std::exp(1.0) * e;  // exp(1 − s)
    const double sv = (timeAt(s, first + i) - t0) / tau;
    v[i] += a * sv * u;
    if (withJ) {
      jac[i] = sv * u;
      // The chain rule through s: the derivative of s·exp(1 − s) is (1 − s)·exp(1 − s), and s
      // changes by −s/tau per unit of tau and by −1/tau per unit of t0. Both derivatives vanish at
      // the peak.
      jac[n + i] = -a * sv * u * (1.0 - sv) / tau;
      jac[2 * n + i] = -a * u * (1.0 - sv) / tau;
    }
  });
}

// Computes bottom + (top − bottom)/(1 + exp((vHalf − t)/slope)), which is halfway between the
// levels at t = vHalf. The sample times serve as the horizontal axis whatever quantity they stand
// for.
void evaluateBoltzmann(const Sampling& s, std::size_t first, std::span<const double> p, std::span<double> v,
                       std::span<double> jac) {
  const double bottom = p[0], top = p[1], vHalf = p[2], slope = p[3];
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double x = (vHalf - timeAt(s, first + i)) / slope;
    // 1/(1 + e^x) and e^x/(1 + e^x)² without overflow.
    double logistic, bell;
    // For positive x the fractions are written in exp(−x), which shrinks towards 0. exp(x) would
    // overflow a double beyond about x = 709 and turn bell into infinity over infinity.
    if (x > 0.0) {
      const double q = std::exp(-x);
      logistic = q / (1.0 + q);
      bell = q / ((1.0 + q) * (1.0 + q));
    } else {
      const double e = std::exp(x);
      logistic = 1.0 / (1.0 + e);
      bell = e * logistic * logistic;
    }
    v[i] = bottom + (top - bottom) * logistic;
    if (!jac.empty()) {
      jac[i] = 1.0 - logistic;
      jac[n + i] = logistic;
      // The derivative of the logistic by x is −bell, and x changes by 1/slope per unit of vHalf
      // and by −x/slope per unit of slope; hence the opposite signs of these two columns.
      jac[2 * n + i] = -(top - bottom) * bell / slope;
      jac[3 * n + i] = (top - bottom) * bell * x / slope;
    }
  }
}

// Computes offset + a·exp(−z²/2) with z the distance from mu in units of sigma. The columns are a,
// mu, sigma and offset; the sigma column is the mu column times z.
void evaluateGaussian(const Sampling& s, std::size_t first, std::span<const double> p, std::span<double> v,
                      std::span<double> jac) {
  const double a = p[0], mu = p[1], sigma = p[2], offset = p[3];
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double z = (timeAt(s, first + i) - mu) / sigma;
    const double g = std::exp(-0.5 * z * z);
    v[i] = offset + a * g;
    if (!jac.empty()) {
      jac[i] = g;
      jac[n + i] = a * g * z / sigma;
      jac[2 * n + i] = a * g * z * z / sigma;
      jac[3 * n + i] = 1.0;
    }
  }
}

// The derivatives do not depend on the parameters, since the model is linear in both.
void evaluateLine(const Sampling& s, std::size_t first, std::span<const double> p, std::span<double> v,
                  std::span<double> jac) {
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double t = timeAt(s, first + i);
    v[i] = p[0] * t + p[1];
    if (!jac.empty()) {
      jac[i] = t;
      jac[n + i] = 1.0;
    }
  }
}

// --- start guesses ----------------------------------------------------------------

double meanOf(std::span<const double> y, std::size_t from, std::size_t to) {
  // An empty range yields the nearest sample instead of dividing by zero, and 0 when there are no
  // samples at all. For other ranges the caller must keep `to` within y.
  if (to <= from) return y.empty() ? 0.0 : y[std::min(from, y.size() - 1)];
  return std::accumulate(y.begin() + static_cast<std::ptrdiff_t>(from),
                         y.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
         static_cast<double>(to - from);
}

// A few samples at either end, for levels.
std::size_t edgeCount(std::size_t n) { return std::max<std::size_t>(1, n / 20); }

// ok stays false when the points do not determine a line; slope and intercept are then not to be
// relied on.
struct LineFit {
  double slope = 0.0;
  double intercept = 0.0;
  bool ok = false;
};

// Weighted least-squares line through (t, y).
template <typename Points>
LineFit regress(Points points) {
  // The caller passes a function that receives an adder and calls it once per point. Points can so
  // be filtered or transformed on the way without first being copied into arrays.
  double sw = 0, st = 0, sy = 0, stt = 0, sty = 0;
  points([&](double t, double y, double w) {
    sw += w;
    st += w * t;
    sy += w * y;
    stt += w * t * t;
    sty += w * t * y;
  });
  LineFit f;
  // The determinant is zero when the points share one t or there is just one point. The negated
  // tests below also turn away sums that became NaN.
  const double det = sw * stt - st * st;
  if (!(sw > 0) || !(std::abs(det) > 0)) return f;
  f.slope = (sw * sty - st * sy) / det;
  f.intercept = (sy - f.slope * st) / sw;
  f.ok = std::isfinite(f.slope) && std::isfinite(f.intercept);
  return f;
}

// Log-linear fit of z = a·exp(−t/tau) over samples [from, to): the samples
// of the dominant sign, weighted by z² so that small, noisy values count
// little. Nothing useful (tau <= 0) when the samples do not decay.
std::pair<double, double> logLinear(const Sampling& s, std::span<const double> z, std::size_t from,
                                    std::size_t to, double t0) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += z[i];
  // The sign of the sum decides which way the decay points, so that a negative decay is mirrored
  // and its logarithm can be taken.
  const double sign = sum < 0.0 ? -1.0 : 1.0;
  double largest = 0.0;
  for (std::size_t i = from; i < to; ++i) largest = std::max(largest, sign * z[i]);
  const LineFit f = regress([&](auto add) {
    for (std::size_t i = from; i < to; ++i) {
      const double m = sign * z[i];
      // The threshold drops samples of the other sign and those close to zero, whose logarithm is
      // undefined or very large. If no sample has the dominant sign, largest is 0, nothing is
      // added and the regression reports failure.
      if (m > 1e-3 * largest) add(timeAt(s, i) - t0, std::log(m), m * m);
    }
  });
  if (!f.ok || !(f.slope < 0.0)) return {0.0, -1.0};
  // The line is ln|z| = ln|a| − t/tau, so a slope of −0.2 per ms means tau = 5 ms, and the
  // intercept gives the amplitude at t0.
  return {sign * std::exp(f.intercept), -1.0 / f.slope};
}

// The exponential with offset through the running integral: for
// y = c + a·exp(−t/tau), y(t) − y(t₀) = (c/tau)(t − t₀) − (1/tau)∫y, a linear
// regression in t and ∫y whose second coefficient gives tau.
double integralTau(const Sampling& s, std::span<const double> y, std::size_t from) {
  const std::size_t n = s.count - from;
  // Three unknowns need at least three samples. A result of −1 tells the caller to choose a tau of
  // its own.
  if (n < 3) return -1.0;
  // Normal equations of the regression on (1, t, ∫y), accumulated in one pass.
  Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
  double integral = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = from + k;
    // The integral is built by the trapezoid rule and starts at 0 at sample `from`, matching the
    // time in the row, which is counted from there too.
    if (k > 0) integral += 0.5 * (y[i] + y[i - 1]) * s.dtMs;
    const Eigen::Vector3d row(1.0, static_cast<double>(k) * s.dtMs, integral);
    normal.noalias() += row * row.transpose();
    rhs += row * y[i];
  }
  const Eigen::Vector3d c = normal.ldlt().solve(rhs);
  // The third coefficient is −1/tau: −0.1 gives 10 ms. Zero or a positive value means the samples
  // do not follow a decay towards a level.
  return std::isfinite(c(2)) && c(2) < 0.0 ? -1.0 / c(2) : -1.0;
}

// The basis of a multi-exponential at every sample: 1 (the offset) and one
// decay per time constant (flat at 1 before t0), passed row by row to `row`.
template <typename Row>
void exponentialBasis(const Sampling& s, std::span<const double> taus, double t0, std::size_t from, Row row) {
  // The arrays have a fixed size, so time constants beyond 16 are ignored; the largest caller here
  // is gridTaus with 14 candidates.
  constexpr std::size_t kMax = 16;
  const std::size_t k = std::min(taus.size(), kMax);
  std::array<double, kMax + 1> b{};
  std::array<double, kMax> ratio{};
  for (std::size_t j = 0; j < k; ++j) ratio[j] = std::exp(-s.dtMs / taus[j]);
  // The offset's entry sits behind the decays and stays 1, because the loops that advance the
  // decays stop before k.
  b[k] = 1.0;
  for (std::size_t j = 0; j < k; ++j) b[j] = 1.0;
  for (std::size_t i = 0; i < from; ++i) row(i, std::span<const double>(b.data(), k + 1));
  for (std::size_t anchor = from; anchor < s.count; anchor += kAnchorEvery) {
    for (std::size_t j = 0; j < k; ++j) b[j] = std::exp(-(timeAt(s, anchor) - t0) / taus[j]);
    const std::size_t end = std::min(s.count, anchor + kAnchorEvery);
    for (std::size_t i = anchor; i < end; ++i) {
      // The span refers to b, which is changed for the next sample, so the callback must use the
      // values at once and not keep the span.
      row(i, std::span<const double>(b.data(), k + 1));
      for (std::size_t j = 0; j < k; ++j) b[j] *= ratio[j];
    }
  }
}

// Amplitudes (and the offset, unless fixed) for given time constants by
// linear least squares (normal equations); flat before t0 when delayed.
// Returns the sum of squares, or infinity when the system cannot be solved.
double linearAmplitudes(const FitModel& model, const Sampling& s, std::span<const double> y,
                        std::vector<double>& p, std::optional<double> fixedOffset) {
  // Reads the time constants and the delay from p and writes the amplitudes, and a free offset,
  // back into it. When the system cannot be solved, p is left as it was.
  const int terms = exponentialTerms(model.function);
  const auto k = static_cast<std::size_t>(terms);
  const double t0 = model.delay ? p[2 * k] : 0.0;
  const std::size_t from = model.delay ? firstAtOrAfter(s, t0) : 0;
  std::vector<double> taus(k);
  for (std::size_t j = 0; j < k; ++j) taus[j] = p[2 * j + 1];
  // With a fixed offset its column is left out: the basis row still ends with the 1 for it, but
  // the loops below stop before that entry.
  const auto columns = static_cast<Eigen::Index>(k + (fixedOffset ? 0 : 1));
  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(columns, columns);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(columns);
  double yy = 0.0;
  // A fixed offset is taken off the samples beforehand, so the remaining regression is on the
  // decays alone.
  const double shift = fixedOffset.value_or(0.0);
  exponentialBasis(s, taus, t0, from, [&](std::size_t i, std::span<const double> b) {
    const double v = y[i] - shift;
    yy += v * v;
    for (Eigen::Index a = 0; a < columns; ++a) {
      rhs(a) += b[static_cast<std::size_t>(a)] * v;
      for (Eigen::Index c = 0; c <= a; ++c)
        normal(a, c) += b[static_cast<std::size_t>(a)] * b[static_cast<std::size_t>(c)];
    }
  });
  // The pass over the samples fills the lower triangle; here it is mirrored to make the matrix
  // whole.
  normal.triangularView<Eigen::StrictlyUpper>() = normal.transpose();
  const Eigen::VectorXd x = normal.ldlt().solve(rhs);
  if (!x.allFinite()) return HUGE_VAL;
  for (std::size_t j = 0; j < k; ++j) p[2 * j] = x(static_cast<Eigen::Index>(j));
  if (!fixedOffset) p.back() = x(columns - 1);
  // At the solution of the normal equations the residual sum of squares equals Σv² − x·rhs, which
  // spares a second pass over the samples.
  return yy - x.dot(rhs);
}

// The best time constants from a grid (log-spaced from two samples to twice
// the span, consecutive terms at least twice apart) with the amplitudes by
// linear least squares: the fallback when peeling gives time constants that
// nearly coincide. One pass builds the Gram matrix of every candidate decay.
void gridTaus(const FitModel& model, const Sampling& s, std::span<const double> y, std::vector<double>& p,
              std::optional<double> fixedOffset, double span) {
  const auto k = static_cast<std::size_t>(exponentialTerms(model.function));
  constexpr std::size_t kCandidates = 14;
  std::array<double, kCandidates> taus{};
  // The upper end is at least four times the lower, so a very short window still gives distinct
  // candidates. At 0.1 ms per sample and a span of 100 ms the grid runs from 0.2 to 200 ms, in
  // steps of a factor of about 1.7.
  const double shortest = 2.0 * s.dtMs, longest = std::max(2.0 * span, 4.0 * shortest);
  for (std::size_t c = 0; c < kCandidates; ++c) {
    taus[c] = shortest * std::pow(longest / shortest, static_cast<double>(c) / (kCandidates - 1));
  }
  const double t0 = model.delay ? p[2 * k] : 0.0;
  const std::size_t from = model.delay ? firstAtOrAfter(s, t0) : 0;
  const double shift = fixedOffset.value_or(0.0);
  constexpr std::size_t kAll = kCandidates + 1;  // the candidates and the offset
  // The normal equations of any subset of decays are a selection of rows and columns of this
  // matrix, so trying a combination needs no further look at the samples.
  Eigen::MatrixXd gram = Eigen::MatrixXd::Zero(kAll, kAll);
  Eigen::VectorXd with = Eigen::VectorXd::Zero(kAll);
  exponentialBasis(s, taus, t0, from, [&](std::size_t i, std::span<const double> b) {
    const double v = y[i] - shift;
    for (std::size_t a = 0; a < kAll; ++a) {
      with(static_cast<Eigen::Index>(a)) += b[a] * v;
      for (std::size_t c = 0; c <= a; ++c)
        gram(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(c)) += b[a] * b[c];
    }
  });
  gram.triangularView<Eigen::StrictlyUpper>() = gram.transpose();
  // The total Σv² is the same for the combinations compared, so the one that explains most also
  // leaves the smallest residual.
  double best = -HUGE_VAL;  // largest explained sum of squares
  std::vector<std::size_t> pick(k), bestPick;
  std::vector<double> bestX;
  auto tryPick = [&] {
    std::vector<Eigen::Index> cols;
    for (std::size_t c : pick) cols.push_back(static_cast<Eigen::Index>(c));
    // The offset has the index after the last candidate and joins the combination unless it is
    // fixed.
    if (!fixedOffset) cols.push_back(static_cast<Eigen::Index>(kCandidates));
    const auto q = static_cast<Eigen::Index>(cols.size());
    Eigen::MatrixXd g(q, q);
    Eigen::VectorXd r(q);
    for (Eigen::Index a = 0; a < q; ++a) {
      r(a) = with(cols[static_cast<std::size_t>(a)]);
      for (Eigen::Index c = 0; c < q; ++c)
        g(a, c) = gram(cols[static_cast<std::size_t>(a)], cols[static_cast<std::size_t>(c)]);
    }
    const Eigen::VectorXd x = g.ldlt().solve(r);
    const double explained = x.dot(r);
    // A combination whose system has no finite solution is passed over and cannot replace the best
    // so far.
    if (x.allFinite() && explained > best) {
      best = explained;
      bestPick = pick;
      bestX.assign(x.data(), x.data() + x.size());
    }
  };
  // Every increasing choice of k candidates with neighbours at least two apart.
  std::function<void(std::size_t, std::size_t)> choose = [&](std::size_t level, std::size_t start) {
    if (level == k) {
      tryPick();
      return;
    }
    for (std::size_t c = start; c < kCandidates; ++c) {
      pick[level] = c;
      // Starting the next level at c + 2 skips the direct neighbour, whose decay is nearly the
      // same shape. Of the 14 candidates this leaves 78 pairs or 220 triples.
      choose(level + 1, c + 2);
    }
  };
  choose(0, 0);
  // When no combination could be solved, p keeps the values it came with.
  if (bestPick.empty()) return;
  for (std::size_t j = 0; j < k; ++j) {
    p[2 * j] = bestX[j];
    p[2 * j + 1] = taus[bestPick[j]];
  }
  if (!fixedOffset) p.back() = bestX[k];
}

// Where a delayed response starts: the steepest stretch of the smoothed
// samples (an exponential is steepest at its onset).
double onsetGuess(const Sampling& s, std::span<const double> y) {
  // Steps are taken across 1 % of the window, 10 samples out of 1000, so that noise between
  // neighbouring samples counts less than a real change.
  const std::size_t w = std::max<std::size_t>(1, s.count / 100);
  if (s.count <= 2 * w) return s.firstMs;
  double best = -1.0;
  std::size_t at = 0;
  for (std::size_t i = 0; i + w < s.count; ++i) {
    const double step = std::abs(y[i + w] - y[i]);
    // The strict comparison keeps the earliest of equally large steps.
    if (step > best) {
      best = step;
      at = i;
    }
  }
  return timeAt(s, at);
}

// The end of the stretch from `from` on where z stands out of the noise:
// after the last block of samples whose mean exceeds three times the noise
// (estimated from the median step between samples) and 0.1 % of the largest
// block mean; at least `least` samples on, at most the window.
std::size_t signalEnd(std::span<const double> z, std::size_t from, std::size_t least) {
  const std::size_t n = z.size() - from;
  if (n < 3) return z.size();
  std::vector<double> steps;
  for (std::size_t i = from + 1; i < z.size(); ++i) steps.push_back(std::abs(z[i] - z[i - 1]));
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  // 1.4826 times the median of the absolute steps estimates their standard deviation for normally
  // distributed noise, and a few large jumps hardly move it. A difference of two independent
  // samples scatters √2 times as much as one sample, hence the division.
  const double noise = steps[steps.size() / 2] * 1.4826 / std::sqrt(2.0);
  const std::size_t w = std::max<std::size_t>(1, n / 100);
  std::vector<double> means;
  for (std::size_t b = from; b < z.size(); b += w)
    means.push_back(std::abs(meanOf(z, b, std::min(b + w, z.size()))));
  const double peak = *std::max_element(means.begin(), means.end());
  // Averaging w samples lowers the noise by √w: with a noise of 2 and blocks of 100 samples, a
  // block must exceed 0.6. The second limit takes over when the data are almost noise-free.
  const double level = std::max(3.0 * noise / std::sqrt(static_cast<double>(w)), 1e-3 * peak);
  std::size_t end = from;
  for (std::size_t k = 0; k < means.size(); ++k) {
    // Later blocks overwrite the end, so a quiet block between two strong ones does not cut the
    // stretch short.
    if (means[k] > level) end = std::min(z.size(), from + (k + 1) * w);
  }
  // The lower limit is itself capped at the window, because std::clamp requires its limits to be
  // in order.
  return std::clamp(end, std::min(z.size(), from + least), z.size());
}

std::vector<double> exponentialGuess(const FitModel& model, const Sampling& s, std::span<const double> y,
                                     std::optional<double> fixedOffset) {
  const int terms = exponentialTerms(model.function);
  std::vector<double> p(parameterNames(model).size(), 0.0);
  const double t0 = model.delay ? onsetGuess(s, y) : 0.0;
  if (model.delay) p[2 * static_cast<std::size_t>(terms)] = t0;
  const std::size_t from = model.delay ? firstAtOrAfter(s, t0) : 0;
  // At least one sample interval, so that the fallback time constants derived from it are never
  // zero when the onset falls on the last sample.
  const double span = std::max(lastTime(s) - std::max(t0, s.firstMs), s.dtMs);

  double offset = fixedOffset.value_or(0.0);
  if (!fixedOffset) {
    // One exponential through the running integral, then its offset.
    std::vector<double> one = {0.0, integralTau(s, y, from), 0.0};
    // Without a usable tau from the integral, a third of the remaining window serves as a rough
    // start.
    if (!(one[1] > 0.0)) one[1] = span / 3.0;
    FitModel single{FitFunction::Exp1, false};
    // A window of its own from the onset on, with times counted from t0. The undelayed single
    // exponential then gives the amplitude at the onset, which is what the delayed model means by
    // it.
    Sampling rest{s.count - from, timeAt(s, from) - t0, s.dtMs};
    linearAmplitudes(single, rest, y.subspan(from), one, std::nullopt);
    offset = one[2];
    // One exponential with a free offset is finished here; peeling is for several terms or a fixed
    // offset.
    if (terms == 1) {
      p[0] = one[0];
      p[1] = one[1];
      p.back() = offset;
      return p;
    }
  }
  std::vector<double> z(s.count);
  for (std::size_t i = 0; i < s.count; ++i) z[i] = y[i] - offset;
  // Peeling: the slowest term from the late samples, subtracted, then the
  // next from earlier samples, down to the fastest from the earliest; all
  // within the part of the window where the decay stands out of the noise.
  const std::size_t n = signalEnd(z, from, 10 * static_cast<std::size_t>(terms)) - from;
  std::vector<std::size_t> edges;  // segment of term k: [edges[2k], edges[2k + 1])
  if (terms == 1) edges = {from, from + n};
  // With two terms and 400 usable samples, the fast one is read from the first 100 and the slow
  // one from the last 200. The gap between them holds a mixture of both.
  if (terms == 2) edges = {from, from + n / 4, from + n / 2, from + n};
  if (terms == 3) edges = {from, from + n / 8, from + n / 8, from + n / 2, from + n / 2, from + n};
  double slower = HUGE_VAL;
  for (int term = terms - 1; term >= 0; --term) {
    const std::size_t lo = edges[2 * static_cast<std::size_t>(term)];
    // A segment is widened to three samples where the stretch has that many, since very short
    // segments would leave the line fit without enough points.
    const std::size_t hi =
        std::max(edges[2 * static_cast<std::size_t>(term) + 1], lo + std::min<std::size_t>(3, n));
    auto [a, tau] = logLinear(s, z, lo, std::min(hi, s.count), t0);
    // The fallback shrinks by a factor of five per term and stays at least five times below the
    // previous one. For two terms and a span of 100 ms, the slow term falls back to 20 ms and the
    // fast one to at most 4 ms.
    const double fallback = std::min(span / std::pow(5.0, terms - term), slower / 5.0);
    // A tau that is not below the previous one is refused as well, so the peeled time constants
    // strictly decrease from the last term to the first.
    if (!(tau > 0.0) || !(tau < slower)) {
      tau = fallback;
      a = z[lo];
    }
    p[2 * static_cast<std::size_t>(term)] = a;
    p[2 * static_cast<std::size_t>(term) + 1] = tau;
    slower = tau;
    const double amplitude = a;  // a lambda may not capture a structured binding (clang 14)
    // The term is subtracted over the whole stretch from the onset, not just its own segment, so
    // that the earlier samples show the faster terms alone.
    decayFrom(s, 0, from, s.count, t0, tau, [&](std::size_t i, double e) { z[i] -= amplitude * e; });
  }
  p.back() = offset;
  // Peeled amplitudes carry the errors of the terms removed before them. Solving for them together
  // corrects this and yields the sum of squares that the grid has to beat.
  const double peeled = linearAmplitudes(model, s, y, p, fixedOffset);
  // Peeling fails on noisy or mixed-sign decays with time constants that
  // nearly coincide; a grid then gives the better start.
  if (terms > 1) {
    // The copy carries over t0 and a fixed offset, which gridTaus reads or leaves alone.
    std::vector<double> grid = p;
    gridTaus(model, s, y, grid, fixedOffset, span);
    if (linearAmplitudes(model, s, y, grid, fixedOffset) < peeled) p = grid;
  }
  return p;
}

// Where y crosses level going away from index `peak` in direction dir
// (−1: towards earlier samples), interpolated; nothing when it does not.
std::optional<double> crossingFrom(const Sampling& s, std::span<const double> y, std::size_t peak, int dir,
                                   double level, double sign) {
  std::size_t i = peak;
  while (true) {
    if (dir < 0 && i == 0) return std::nullopt;
    if (dir > 0 && i + 1 >= s.count) return std::nullopt;
    const std::size_t next = dir < 0 ? i - 1 : i + 1;
    // Multiplying by the sign lets one test serve both directions: an upward peak is left by
    // falling to the level, a downward one by rising to it.
    if (sign * y[next] <= sign * level) {
      // The fraction of the interval from i to next: going from 6 to 4 across a level of 5 gives
      // 0.5. It is subtracted when walking towards earlier samples.
      const double f = (level - y[i]) / (y[next] - y[i]);
      return timeAt(s, i) + (dir < 0 ? -f : f) * s.dtMs;
    }
    i = next;
  }
}

// The distance from the offset counts, not the value, so downward peaks are found too. Among equal
// distances the earliest sample wins.
std::size_t peakIndex(std::span<const double> y, double offset) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (std::abs(y[i] - offset) > std::abs(y[at] - offset)) at = i;
  }
  return at;
}

// The sample furthest from the offset: its deviation a and time, and where
// the samples cross half of a before and after it.
struct PeakHalves {
  // Signed: negative for a peak below the offset. The crossings stay empty where the window ends
  // before half height is reached.
  double a = 0.0;
  double tPeak = 0.0;
  std::optional<double> before, after;
};

PeakHalves peakHalves(const Sampling& s, std::span<const double> y, double offset) {
  const std::size_t peak = peakIndex(y, offset);
  PeakHalves h;
  h.a = y[peak] - offset;
  const double sign = h.a < 0 ? -1.0 : 1.0;
  const double half = offset + 0.5 * h.a;
  h.tPeak = timeAt(s, peak);
  h.before = crossingFrom(s, y, peak, -1, half, sign);
  h.after = crossingFrom(s, y, peak, +1, half, sign);
  return h;
}

std::vector<double> alphaGuess(const Sampling& s, std::span<const double> y,
                               std::optional<double> fixedOffset) {
  // The function is flat before its onset, so the leading 5 % of the samples, at least one, give
  // the offset.
  const double offset = fixedOffset.value_or(meanOf(y, 0, edgeCount(s.count)));
  // The names bind to the members of PeakHalves in the order of their declaration, so reordering
  // that struct would silently swap them.
  const auto [a, tPeak, rise, fall] = peakHalves(s, y, offset);
  double tau = windowSpan(s) / 4.0;
  if (rise && fall) {
    // Half height is reached 0.2319 and 2.6783 tau after the onset, so the width is 2.4464 tau:
    // 24.464 ms means tau = 10 ms. With one crossing, its distance to the peak at 1 tau is used
    // instead.
    tau = (*fall - *rise) / (kAlphaHalfDecay - kAlphaHalfRise);
  } else if (rise) {
    tau = (tPeak - *rise) / (1.0 - kAlphaHalfRise);
  } else if (fall) {
    tau = (*fall - tPeak) / (kAlphaHalfDecay - 1.0);
  }
  if (!(tau > 0.0)) tau = windowSpan(s) / 4.0;
  // The peak lies one tau after the onset, so the onset is found by going back from it.
  return {a, tau, tPeak - tau, offset};
}

std::vector<double> gaussianGuess(const Sampling& s, std::span<const double> y,
                                  std::optional<double> fixedOffset) {
  const std::size_t e = edgeCount(s.count);
  // A bell is flat on both sides, so the offset is the average of the levels at the two ends of
  // the window.
  const double offset =
      fixedOffset.value_or(0.5 * (meanOf(y, 0, e) + meanOf(y, s.count - std::min(e, s.count), s.count)));
  const auto [a, tPeak, left, right] = peakHalves(s, y, offset);
  double width = windowSpan(s) / 2.0;
  if (left && right) {
    width = *right - *left;
  } else if (left) {
    // The bell is symmetric, so twice the distance from the peak to the one crossing found stands
    // in for the full width.
    width = 2.0 * (tPeak - *left);
  } else if (right) {
    width = 2.0 * (*right - tPeak);
  }
  // The full width at half height is about 2.3548 sigma, so a width of 23.548 ms gives sigma = 10
  // ms.
  const double sigma = width > 0.0 ? width / kFwhmPerSigma : windowSpan(s) / 4.0;
  return {a, tPeak, sigma, offset};
}

std::vector<double> boltzmannGuess(const Sampling& s, std::span<const double> y) {
  const std::size_t e = edgeCount(s.count);
  const double bottom = meanOf(y, 0, e);
  const double top = meanOf(y, s.count - std::min(e, s.count), s.count);
  // A falling curve is expressed by top below bottom; the sign lets the search for crossings treat
  // both directions alike.
  const double sign = top < bottom ? -1.0 : 1.0;
  // The first time the samples reach fraction q of the way from bottom to top.
  auto reach = [&](double q) -> std::optional<double> {
    const double level = bottom + q * (top - bottom);
    for (std::size_t i = 1; i < s.count; ++i) {
      // The previous sample must lie strictly short of the level. That makes this a true crossing
      // and keeps the divisor of the interpolation from being zero.
      if (sign * y[i] >= sign * level && sign * y[i - 1] < sign * level) {
        const double f = (level - y[i - 1]) / (y[i] - y[i - 1]);
        return timeAt(s, i - 1) + f * s.dtMs;
      }
    }
    return std::nullopt;
  };
  const std::optional<double> q25 = reach(0.25), q50 = reach(0.5), q75 = reach(0.75);
  const double vHalf = q50.value_or(0.5 * (s.firstMs + lastTime(s)));
  double slope = windowSpan(s) / 10.0;
  // The curve stands at a quarter where its exponent is ln 3 and at three quarters where it is −ln
  // 3. The two points are therefore 2·ln 3, about 2.197, slopes apart.
  if (q25 && q75 && *q75 > *q25) slope = (*q75 - *q25) / (2.0 * std::log(3.0));
  return {bottom, top, vHalf, slope};
}

std::vector<double> lineGuess(const Sampling& s, std::span<const double> y) {
  // With equal weights this is already the least-squares solution, so the fitter starts at the
  // minimum.
  const LineFit f = regress([&](auto add) {
    for (std::size_t i = 0; i < s.count; ++i) add(timeAt(s, i), y[i], 1.0);
  });
  return {f.slope, f.intercept};
}

}  // namespace

const char* fitFunctionName(FitFunction f) {
  switch (f) {
    case FitFunction::Exp1:
      return "exp1";
    case FitFunction::Exp2:
      return "exp2";
    case FitFunction::Exp3:
      return "exp3";
    case FitFunction::Alpha:
      return "alpha";
    case FitFunction::Boltzmann:
      return "boltzmann";
    case FitFunction::Gaussian:
      return "gaussian";
    case FitFunction::Line:
      return "line";
  }
  return "";
}

// The match is exact, including case, against the names from fitFunctionName.
std::optional<FitFunction> fitFunctionByName(std::string_view name) {
  for (FitFunction f : kFunctions) {
    if (name == fitFunctionName(f)) return f;
  }
  return std::nullopt;
}

std::span<const FitFunction> allFitFunctions() { return kFunctions; }

// Zero marks a function that is not a sum of exponentials, and takesDelay relies on that.
int exponentialTerms(FitFunction f) {
  switch (f) {
    case FitFunction::Exp1:
      return 1;
    case FitFunction::Exp2:
      return 2;
    case FitFunction::Exp3:
      return 3;
    default:
      return 0;
  }
}

bool takesDelay(FitFunction f) { return exponentialTerms(f) > 0; }

// Where this is true the offset is the last parameter, which lets fitCurve fix it through back().
bool hasOffset(FitFunction f) { return f != FitFunction::Boltzmann && f != FitFunction::Line; }

// The names are more than labels: defaultBounds and the warnings in fitCurve recognise parameters
// by "tau", "sigma", "t0" and "slope", so renaming one changes its bounds and checks. A delayed
// two-term model reads a1, tau1, a2, tau2, t0, offset.
std::vector<std::string> parameterNames(const FitModel& model) {
  switch (model.function) {
    case FitFunction::Alpha:
      return {"a", "tau", "t0", "offset"};
    case FitFunction::Boltzmann:
      return {"bottom", "top", "v_half", "slope"};
    case FitFunction::Gaussian:
      return {"a", "mu", "sigma", "offset"};
    case FitFunction::Line:
      return {"slope", "intercept"};
    default:
      break;
  }
  std::vector<std::string> names;
  for (int k = 1; k <= exponentialTerms(model.function); ++k) {
    names.push_back("a" + std::to_string(k));
    names.push_back("tau" + std::to_string(k));
  }
  if (model.delay) names.emplace_back("t0");
  names.emplace_back("offset");
  return names;
}

int parameterIndex(const FitModel& model, std::string_view name) {
  const std::vector<std::string> names = parameterNames(model);
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (names[j] == name) return static_cast<int>(j);
  }
  return -1;
}

// The length of values sets the block length, and `first` is the window index of its first sample.
// An empty jacobian skips the derivatives; otherwise it must hold one column of that length per
// parameter.
void evaluateModelBlock(const FitModel& model, const Sampling& sampling, std::span<const double> parameters,
                        std::size_t first, std::span<double> values, std::span<double> jacobian) {
  switch (model.function) {
    case FitFunction::Alpha:
      evaluateAlpha(sampling, first, parameters, values, jacobian);
      return;
    case FitFunction::Boltzmann:
      evaluateBoltzmann(sampling, first, parameters, values, jacobian);
      return;
    case FitFunction::Gaussian:
      evaluateGaussian(sampling, first, parameters, values, jacobian);
      return;
    case FitFunction::Line:
      evaluateLine(sampling, first, parameters, values, jacobian);
      return;
    default:
      evaluateExponentials(model, sampling, first, parameters, values, jacobian);
  }
}

void evaluateModel(const FitModel& model, const Sampling& sampling, std::span<const double> parameters,
                   std::span<double> values, std::span<double> jacobian) {
  // Values beyond the sampling's count are left untouched, and the Jacobian's columns then have
  // the shortened length.
  evaluateModelBlock(model, sampling, parameters, 0, values.first(std::min(values.size(), sampling.count)),
                     jacobian);
}

std::vector<double> startGuess(const FitModel& model, const Sampling& sampling, std::span<const double> y,
                               std::optional<double> fixedOffset) {
  std::vector<double> p;
  switch (model.function) {
    case FitFunction::Alpha:
      p = alphaGuess(sampling, y, fixedOffset);
      break;
    case FitFunction::Boltzmann:
      p = boltzmannGuess(sampling, y);
      break;
    case FitFunction::Gaussian:
      p = gaussianGuess(sampling, y, fixedOffset);
      break;
    case FitFunction::Line:
      p = lineGuess(sampling, y);
      break;
    default:
      p = exponentialGuess(model, sampling, y, fixedOffset);
  }
  std::vector<double> lower, upper;
  defaultBounds(model, sampling, lower, upper);
  for (std::size_t j = 0; j < p.size(); ++j) {
    // This has to come before the clamp, which would let a NaN through. A zero that is not
    // allowed, as for tau, is then raised to its lower bound.
    if (!std::isfinite(p[j])) p[j] = 0.0;
    p[j] = std::clamp(p[j], lower[j], upper[j]);
  }
  return p;
}

void defaultBounds(const FitModel& model, const Sampling& sampling, std::vector<double>& lower,
                   std::vector<double>& upper) {
  const std::vector<std::string> names = parameterNames(model);
  lower.assign(names.size(), -HUGE_VAL);
  upper.assign(names.size(), HUGE_VAL);
  // Keeps time constants and sigma positive, since the evaluators divide by them.
  const double smallest = 1e-3 * sampling.dtMs;
  const double span = windowSpan(sampling);
  for (std::size_t j = 0; j < names.size(); ++j) {
    const std::string& name = names[j];
    if (name.starts_with("tau") || name == "sigma") lower[j] = smallest;
    if (name == "t0") {
      // A delayed exponential starting before the window is the same curve
      // as one without delay; the alpha function keeps its shape.
      lower[j] = model.function == FitFunction::Alpha ? sampling.firstMs - span : sampling.firstMs;
      upper[j] = lastTime(sampling);
    }
  }
}

std::optional<double> baselineLevel(std::span<const double> channel, std::size_t start, std::size_t length) {
  start = std::min(start, channel.size());
  if (start == 0 || length == 0) return std::nullopt;
  // Takes as many samples as there are, up to length, directly before start: for start 1000 and
  // length 300 it averages samples 700 to 999. With nothing before start there is no level.
  const std::size_t from = start - std::min(length, start);
  return meanOf(channel, from, start);
}

CurveFit fitCurve(std::span<const double> y, const Sampling& sampling, const CurveFitRequest& request) {
  CurveFit out;
  out.model = request.model;
  // Clearing the flag keeps the parameter layout free of a t0 for functions that have none of the
  // delayed kind.
  if (!takesDelay(out.model.function)) out.model.delay = false;
  out.names = parameterNames(out.model);
  const std::size_t m = out.names.size();
  const char* name = fitFunctionName(out.model.function);

  if (y.empty() || sampling.count != y.size()) {
    out.error = "the window holds no samples";
    return out;
  }
  if (!(sampling.dtMs > 0.0) || !std::isfinite(sampling.dtMs) || !std::isfinite(sampling.firstMs)) {
    out.error = "the sampling interval must be a positive number";
    return out;
  }
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (!std::isfinite(y[i])) {
      out.error = "sample " + std::to_string(i) + " of the window is not a finite number";
      return out;
    }
  }
  // A constant window, including one of a single sample, has no variation, which is also the
  // divisor in r2.
  if (std::all_of(y.begin(), y.end(), [&](double v) { return v == y[0]; })) {
    out.error = "the window is flat (every sample is " + std::to_string(y[0]) + "): there is no curve to fit";
    return out;
  }
  // These sizes are checked before start and fixed are indexed by parameter below.
  if ((!request.start.empty() && request.start.size() != m) ||
      (!request.fixed.empty() && request.fixed.size() != m)) {
    out.error = std::string("the ") + name + " function has " + std::to_string(m) + " parameters";
    return out;
  }
  std::optional<double> fixedOffset;
  if (request.offsetMode != OffsetMode::Free) {
    if (!hasOffset(out.model.function)) {
      out.error = std::string("the ") + name + " function has no offset to fix";
      return out;
    }
    if (!std::isfinite(request.offsetValue)) {
      out.error = "the offset must be a finite number";
      return out;
    }
    fixedOffset = request.offsetValue;
  }

  // Guesses from the data (building on a fixed offset), then the user's own
  // start values over them.
  const bool allGiven =
      !request.start.empty() && std::all_of(request.start.begin(), request.start.end(),
                                            [](const std::optional<double>& v) { return v; });
  // The guess is skipped when the caller gave a start for every parameter; otherwise it fills the
  // gaps and the given values replace it one by one.
  out.start = allGiven ? std::vector<double>(m, 0.0) : startGuess(out.model, sampling, y, fixedOffset);
  std::vector<bool> fixed = request.fixed.empty() ? std::vector<bool>(m, false) : request.fixed;
  for (std::size_t j = 0; j < m; ++j) {
    if (!request.start.empty() && request.start[j]) out.start[j] = *request.start[j];
  }
  // This comes after the caller's start values, so a fixed offset wins over a start value given
  // for the same parameter.
  if (fixedOffset) {
    out.start.back() = *fixedOffset;
    fixed.back() = true;
  }

  FitProblem problem;
  problem.data = y;
  problem.start = out.start;
  defaultBounds(out.model, sampling, problem.lower, problem.upper);
  for (std::size_t j = 0; j < m; ++j) {
    if (!std::isfinite(out.start[j])) {
      out.error = "the start value of " + out.names[j] + " is not a finite number";
      return out;
    }
    // A fixed parameter has to be finite but may lie outside the default range.
    if (fixed[j]) continue;
    if (out.start[j] < problem.lower[j] || out.start[j] > problem.upper[j]) {
      out.error = "the start value of " + out.names[j] + " lies outside its range [" +
                  std::to_string(problem.lower[j]) + ", " + std::to_string(problem.upper[j]) + "]";
      return out;
    }
  }
  // A fixed parameter is held where the user put it, bounds or not.
  for (std::size_t j = 0; j < m; ++j) {
    // The fitter refuses starts outside their bounds, so the bounds of fixed parameters are opened
    // completely.
    if (fixed[j]) {
      problem.lower[j] = -HUGE_VAL;
      problem.upper[j] = HUGE_VAL;
    }
  }
  problem.fixed = fixed;
  problem.settings = request.settings;
  const FitModel model = out.model;
  // Model and sampling are captured by value, so the closure holds no references to this
  // function's locals. problem.data, in contrast, is only a view of y.
  problem.model = [model, sampling](std::span<const double> p, std::size_t first, std::span<double> v,
                                    std::span<double> j) {
    evaluateModelBlock(model, sampling, p, first, v, j);
  };
  out.fit = levenbergMarquardt(problem);
  if (!out.fit.ok()) {
    out.error = out.fit.error;
    return out;
  }

  // Components ordered by increasing tau.
  const int terms = exponentialTerms(out.model.function);
  if (terms > 1) {
    std::vector<int> order(static_cast<std::size_t>(terms));
    std::iota(order.begin(), order.end(), 0);
    auto tauOf = [&](int k) { return out.fit.parameters[2 * static_cast<std::size_t>(k) + 1]; };
    // The order is settled before anything is moved, because tauOf reads the very parameters that
    // the loop below overwrites.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return tauOf(a) < tauOf(b); });
    std::vector<double> p = out.fit.parameters, e = out.fit.errors, st = out.start;
    for (int k = 0; k < terms; ++k) {
      for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t to = 2 * static_cast<std::size_t>(k) + c;
        const std::size_t from = 2 * static_cast<std::size_t>(order[static_cast<std::size_t>(k)]) + c;
        out.fit.parameters[to] = p[from];
        out.fit.errors[to] = e[from];
        // Start values move along with their term, so that start and result still belong together.
        // t0 and the offset stay where they are.
        out.start[to] = st[from];
      }
    }
    double sumA = 0.0, sumATau = 0.0;
    for (int k = 0; k < terms; ++k) {
      sumA += out.fit.parameters[2 * static_cast<std::size_t>(k)];
      sumATau += out.fit.parameters[2 * static_cast<std::size_t>(k)] * tauOf(k);
    }
    // Weighted by amplitude: amplitudes 3 and 1 with time constants of 2 and 10 ms give 16/4 = 4
    // ms. Amplitudes of opposite sign can cancel to zero, and the result is then NaN.
    out.weightedTau = sumA != 0.0 ? sumATau / sumA : kNaN;
  } else {
    out.weightedTau = kNaN;
  }

  // Results that look converged but cannot be trusted are said to be so.
  const double limit = kRunawayWindows * windowSpan(sampling);
  for (std::size_t j = 0; j < m; ++j) {
    const std::string& n = out.names[j];
    const double v = out.fit.parameters[j];
    // The absolute value is needed for the slope, which has no bounds and may be negative. For a
    // window of 100 ms the limit is 100000 ms.
    if ((n.starts_with("tau") || n == "sigma" ||
         (n == "slope" && out.model.function == FitFunction::Boltzmann)) &&
        std::abs(v) > limit) {
      out.warning = n + " ran away to " + std::to_string(v) + " ms, far longer than the window";
      break;
    }
  }
  // One warning is kept, in order of precedence: a runaway parameter, then an undetermined one,
  // then the reason why the iterations ended.
  if (out.warning.empty()) {
    for (std::size_t j = 0; j < m; ++j) {
      if (!fixed[j] && !std::isfinite(out.fit.errors[j])) {
        out.warning = "the data do not determine " + out.names[j] + " (its error cannot be computed)";
        break;
      }
    }
  }
  if (out.warning.empty() && !out.fit.converged) out.warning = fitStopText(out.fit.stop);
  // A warning overrides the fitter's own verdict, so the reports and tables show such a fit as not
  // converged. The stop reason itself is kept.
  if (!out.warning.empty()) out.fit.converged = false;
  return out;
}

std::vector<double> fittedCurve(const CurveFit& fit, const Sampling& sampling) {
  std::vector<double> v(sampling.count);
  // A failed fit yields zeros, still one per sample.
  if (fit.ok()) evaluateModel(fit.model, sampling, fit.fit.parameters, v, {});
  return v;
}

namespace {

// Samples first .. last of a window over n samples, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> windowIndices(std::size_t n, double dtMs, double fromMs,
                                                                 double toMs) {
  if (n == 0 || !(dtMs > 0.0)) return std::nullopt;
  const auto first = static_cast<std::size_t>(std::ceil(std::max(fromMs, 0.0) / dtMs - 1e-9));
  // The small tolerance absorbs rounding in the division: 0.3/0.1 comes out just below 3 and would
  // otherwise lose sample 3. The value stays a double so that a negative end can be recognised
  // before the conversion.
  const double lastSample = std::floor(toMs / dtMs + 1e-9);
  // A window that falls between two samples is refused: from 2.2 to 2.8 ms at 1 ms per sample,
  // first is 3 and last is 2. A window that runs past the data is merely cut.
  if (lastSample < 0.0 || first >= n || lastSample < static_cast<double>(first)) return std::nullopt;
  return std::make_pair(first, std::min(n - 1, static_cast<std::size_t>(lastSample)));
}

}  // namespace

std::optional<FitWindow> fitWindow(std::span<const double> x, double dtMs, double fromMs, double toMs) {
  const auto range = windowIndices(x.size(), dtMs, fromMs, toMs);
  if (!range) return std::nullopt;
  const auto [first, last] = *range;
  FitWindow w;
  w.first = first;
  // A view into x, so x must outlive the returned window.
  w.samples = x.subspan(first, last - first + 1);
  // Times count from the requested start, not from the first sample: a window from 10.05 ms at 0.1
  // ms per sample begins with sample 101, at 0.05 ms.
  w.sampling = {w.samples.size(), static_cast<double>(first) * dtMs - fromMs, dtMs};
  return w;
}

std::optional<ChannelFitWindow> fitWindow(const ChannelSamples& x, double dtMs, double fromMs, double toMs,
                                          std::vector<double>& storage) {
  const auto range = windowIndices(x.size(), dtMs, fromMs, toMs);
  if (!range) return std::nullopt;
  const auto [first, last] = *range;
  const std::size_t length = last - first + 1;
  // The baseline is as long as the window, or shorter near the start of the recording: a window of
  // 200 samples from sample 500 on is copied from sample 300.
  const std::size_t from = first - std::min(length, first);  // the baseline's first sample
  storage.resize(last + 1 - from);
  x.copyTo(from, last + 1, storage.data());
  const std::span<const double> held(storage);
  ChannelFitWindow w;
  w.window.first = first;
  // The view points into storage, so the caller must keep that vector alive and unchanged while
  // the window is in use.
  w.window.samples = held.subspan(first - from, length);
  w.window.sampling = {length, static_cast<double>(first) * dtMs - fromMs, dtMs};
  // Indices into the copy are shifted by `from`. A window that starts at sample 0 has nothing
  // before it and gets no baseline.
  w.baseline = baselineLevel(held, first - from, length);
  return w;
}

std::string fitNumber(double v) {
  // Covers the NaN errors of a singular covariance and the NaN of a weighted tau that does not
  // exist.
  if (!std::isfinite(v)) return "undetermined";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string fitReport(const CurveFit& fit) {
  std::string text;
  // Expects a fit that has run, with as many parameters and errors as names.
  for (std::size_t j = 0; j < fit.names.size(); ++j) {
    char line[128];
    std::snprintf(line, sizeof line, "%-8s %14s ± %s\n", fit.names[j].c_str(),
                  fitNumber(fit.fit.parameters[j]).c_str(), fitNumber(fit.fit.errors[j]).c_str());
    text += line;
  }
  if (exponentialTerms(fit.model.function) > 1) text += "weighted tau " + fitNumber(fit.weightedTau) + " ms\n";
  text += "SSE " + fitNumber(fit.fit.sse) + ", R² " + fitNumber(fit.fit.r2) + "\n";
  text += std::to_string(fit.fit.iterations) + " iterations: " + fitStopText(fit.fit.stop) + "\n";
  // fitCurve stores the stop reason as the warning when the fitter did not converge, so this line
  // covers that case along with the other warnings.
  if (!fit.warning.empty()) text += "Not converged: " + fit.warning + "\n";
  return text;
}

std::string fitSummaryLine(const CurveFit& fit, int channel, double fromMs, double toMs) {
  std::string line = std::string("Fit ") + fitFunctionName(fit.model.function) + " ch" + std::to_string(channel) +
                     " " + fitNumber(fromMs) + "-" + fitNumber(toMs) + " ms:";
  for (std::size_t j = 0; j < fit.names.size(); ++j) {
    line += " " + fit.names[j] + "=" + fitNumber(fit.fit.parameters[j]) + "±" + fitNumber(fit.fit.errors[j]);
  }
  // A single exponential has no weighted tau, so the entry appears for two or more terms.
  if (exponentialTerms(fit.model.function) > 1) line += " tau_w=" + fitNumber(fit.weightedTau);
  line += " SSE=" + fitNumber(fit.fit.sse) + " R2=" + fitNumber(fit.fit.r2);
  if (!fit.fit.converged) line += " (not converged)";
  return line;
}

std::string fitTableText(std::span<const SweepFit> fits) {
  if (fits.empty()) return {};
  // The header and the tau_w column come from the first fit, so the columns line up only if the
  // fits share one model.
  const CurveFit& first = fits.front().fit;
  const bool weighted = exponentialTerms(first.model.function) > 1;
  std::string text = "Sweep";
  for (const std::string& name : first.names) text += "\t" + name + "\t" + name + " error";
  if (weighted) text += "\ttau_w";
  text += "\tSSE\tR2\tConverged\n";
  for (const SweepFit& s : fits) {
    // Sweeps are counted from 0 inside and from 1 in the table.
    text += std::to_string(s.sweep + 1);
    for (std::size_t j = 0; j < s.fit.names.size(); ++j)
      text += "\t" + fitNumber(s.fit.fit.parameters[j]) + "\t" + fitNumber(s.fit.fit.errors[j]);
    if (weighted) text += "\t" + fitNumber(s.fit.weightedTau);
    text += "\t" + fitNumber(s.fit.fit.sse) + "\t" + fitNumber(s.fit.fit.r2) + "\t" +
            (s.fit.fit.converged ? "yes" : "no") + "\n";
  }
  return text;
}

}  // namespace vantrel
