/*
 * Fits a model curve to a window of samples by damped least squares, with optional bounds and
 * fixed parameters. After the problem is checked, the model is reduced block by block to a sum of
 * squares, JᵀJ and Jᵀr, which is all a step needs. An outer loop picks the parameters free to
 * move, and an inner loop raises the damping until a step lowers the sum of squares or a stop rule
 * ends the fit. Parameters and their evaluation are swapped together, so the standard errors at
 * the end belong to the parameters returned.
 */
#include "analysis/fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStartDamping = 1e-3;  // λ relative to the diagonal of JᵀJ
constexpr double kMaxDamping = 1e20;    // past this no step can lower the sum of squares

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using ConstMap = Eigen::Map<const Matrix>;

// Returns an empty text when the problem can be fitted, otherwise the reason it can't. The size
// checks come before the loops because those index the bounds by parameter number.
std::string checkProblem(const FitProblem& p, std::size_t freeCount) {
  const std::size_t m = p.start.size();
  if (m == 0) return "the model has no parameters";
  if (!p.model) return "no model to fit";
  if ((!p.lower.empty() && p.lower.size() != m) || (!p.upper.empty() && p.upper.size() != m) ||
      (!p.fixed.empty() && p.fixed.size() != m)) {
    return "the bounds or fixed flags do not match the parameters";
  }
  // One sample more than free parameters keeps n − k at 1 or above, the divisor of the variance in
  // standardErrors. Three free parameters need four samples.
  if (p.data.size() < freeCount + 1) {
    return "needs at least " + std::to_string(freeCount + 1) + " samples for " + std::to_string(freeCount) +
           " free parameters; the window holds " + std::to_string(p.data.size());
  }
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    if (!std::isfinite(p.data[i]))
      return "sample " + std::to_string(i) + " of the window is not a finite number";
  }
  for (std::size_t j = 0; j < m; ++j) {
    const double lo = p.lower.empty() ? -HUGE_VAL : p.lower[j];
    const double hi = p.upper.empty() ? HUGE_VAL : p.upper[j];
    if (!std::isfinite(p.start[j])) return "start value " + std::to_string(j + 1) + " is not a finite number";
    // Equal bounds pass; they pin the parameter to that value.
    if (std::isnan(lo) || std::isnan(hi) || lo > hi)
      return "bounds of parameter " + std::to_string(j + 1) + " are empty";
    if (p.start[j] < lo || p.start[j] > hi) {
      return "start value " + std::to_string(j + 1) + " lies outside its bounds";
    }
  }
  return {};
}

// The standard errors of the free parameters: sqrt(diag((JᵀJ)⁻¹) · SSE / (n − k)),
// JᵀJ over the free parameters. The matrix is scaled to a unit diagonal first
// so that parameters of very different sizes do not make it look singular.
void standardErrors(const Matrix& fullNormal, double sse, std::size_t n, std::span<const std::size_t> free,
                    std::vector<double>& errors) {
  const auto k = static_cast<Eigen::Index>(free.size());
  // With nothing free the errors stay as the caller set them, at 0.
  if (k == 0) return;
  Matrix normal(k, k);
  for (Eigen::Index a = 0; a < k; ++a) {
    for (Eigen::Index b = 0; b < k; ++b) {
      normal(a, b) = fullNormal(static_cast<Eigen::Index>(free[static_cast<std::size_t>(a)]),
                                static_cast<Eigen::Index>(free[static_cast<std::size_t>(b)]));
    }
  }
  Vector scale(k);
  for (Eigen::Index j = 0; j < k; ++j) {
    const double d = normal(j, j);
    // A zero diagonal means the curve does not respond to that parameter. The matrix then has no
    // inverse, so every free parameter's error becomes NaN, not just this one's.
    if (!(d > 0.0) || !std::isfinite(d)) {
      for (std::size_t f : free) errors[f] = kNaN;
      return;
    }
    // Diagonals of 4 and 1e6 give scales of 0.5 and 0.001, and both become 1 in the scaled matrix.
    scale(j) = 1.0 / std::sqrt(d);
  }
  const Matrix unit = scale.asDiagonal() * normal * scale.asDiagonal();
  const Eigen::SelfAdjointEigenSolver<Matrix> eigen(unit);
  const double smallest = eigen.eigenvalues().minCoeff();
  // Nearly dependent parameters give an eigenvalue close to 0, whose inverse would be mostly
  // rounding error. The negated comparison also catches NaN.
  if (eigen.info() != Eigen::Success || !(smallest > 1e-14 * eigen.eigenvalues().maxCoeff())) {
    for (std::size_t f : free) errors[f] = kNaN;
    return;
  }
  const Matrix inverse = eigen.eigenvectors() * eigen.eigenvalues().cwiseInverse().asDiagonal() *
                         eigen.eigenvectors().transpose();
  const double variance = sse / static_cast<double>(n - free.size());
  for (Eigen::Index j = 0; j < k; ++j) {
    // Multiplying by the scale undoes the unit diagonal: with an inverse entry of 1, a variance of
    // 4 and a scale of 0.5 the error is 2 · 0.5 = 1.
    errors[free[static_cast<std::size_t>(j)]] = std::sqrt(inverse(j, j) * variance) * scale(j);
  }
}

// The model at one parameter point, reduced to what a step needs: the sum
// of squares, JᵀJ and Jᵀr (r = model − data) over all parameters.
struct Evaluation {
  explicit Evaluation(std::size_t m)
      : normal(Matrix::Zero(static_cast<Eigen::Index>(m), static_cast<Eigen::Index>(m))),
        gradient(Vector::Zero(static_cast<Eigen::Index>(m))) {}
  double sse = 0.0;
  Matrix normal;
  Vector gradient;
  bool finite = true;
};

// Evaluates the model block by block and sums each block's share, so that
// memory stays a few hundred rows whatever the window's length (fresh pages
// cost more than the arithmetic here).
class Accumulator {
 public:
  static constexpr std::size_t kBlock = 512;
  Accumulator(const FitProblem& problem, std::size_t n, std::size_t m)
      : problem_(problem),
        n_(n),
        m_(m),
        values_(kBlock),
        jacobian_(kBlock * m),
        residual_(static_cast<Eigen::Index>(kBlock)) {}

  // Clears the sums first, since the fit reuses the same two Evaluation objects for every point it
  // tries.
  void operator()(std::span<const double> p, Evaluation& e) {
    e.sse = 0.0;
    e.normal.setZero();
    e.gradient.setZero();
    e.finite = true;
    for (std::size_t first = 0; first < n_; first += kBlock) {
      // The last block may be short: 1300 samples run as 512, 512 and 276.
      const std::size_t len = std::min(kBlock, n_ - first);
      const std::span<double> v(values_.data(), len);
      const std::span<double> jac(jacobian_.data(), len * m_);
      problem_.model(p, first, v, jac);
      for (std::size_t i = 0; i < len; ++i)
        residual_(static_cast<Eigen::Index>(i)) = v[i] - problem_.data[first + i];
      const auto rows = static_cast<Eigen::Index>(len);
      const auto r = residual_.head(rows);
      // The Jacobian is stored by column with the block's own length as stride, so the derivative
      // of sample i by parameter j is at j · len + i. The model has to fill it that way, also in a
      // short last block.
      const ConstMap J(jacobian_.data(), rows, static_cast<Eigen::Index>(m_));
      e.sse += r.squaredNorm();
      // Column dot products: m is small, so these beat a general product.
      for (Eigen::Index a = 0; a < static_cast<Eigen::Index>(m_); ++a) {
        e.gradient(a) += J.col(a).dot(r);
        for (Eigen::Index b = 0; b <= a; ++b) e.normal(a, b) += J.col(a).dot(J.col(b));
      }
    }
    // The loop above sums only the lower triangle; this mirrors it into the upper one.
    e.normal.triangularView<Eigen::StrictlyUpper>() = e.normal.transpose();
    // A NaN or infinity in any sample carries through the sums, so one check after the last block
    // is enough. Derivatives of fixed parameters count too.
    e.finite = std::isfinite(e.sse) && e.normal.allFinite() && e.gradient.allFinite();
  }

 private:
  // Held by reference, so the problem must outlive the accumulator.
  const FitProblem& problem_;
  std::size_t n_, m_;
  std::vector<double> values_, jacobian_;
  Vector residual_;
};

}  // namespace

const char* fitStopText(FitStop stop) {
  switch (stop) {
    case FitStop::SumOfSquaresChange:
      return "the sum of squares stopped changing";
    case FitStop::ParameterChange:
      return "the parameters stopped changing";
    case FitStop::NoDecrease:
      return "no step lowers the sum of squares further";
    case FitStop::ExactFit:
      return "the curve passes through every sample";
    case FitStop::IterationLimit:
      return "the iteration limit was reached before convergence";
    case FitStop::NonFinite:
      return "the model gave a value that is not a number";
  }
  return "";
}

FitResult levenbergMarquardt(const FitProblem& problem) {
  FitResult result;
  const std::size_t n = problem.data.size();
  const std::size_t m = problem.start.size();
  std::vector<std::size_t> free;
  for (std::size_t j = 0; j < m; ++j) {
    if (problem.fixed.empty() || !problem.fixed[j]) free.push_back(j);
  }
  result.error = checkProblem(problem, free.size());
  if (!result.ok()) return result;

  auto lower = [&](std::size_t j) { return problem.lower.empty() ? -HUGE_VAL : problem.lower[j]; };
  auto upper = [&](std::size_t j) { return problem.upper.empty() ? HUGE_VAL : problem.upper[j]; };
  const std::span<const double> y = problem.data;
  double mean = 0.0, sumY2 = 0.0;
  for (double v : y) {
    mean += v;
    sumY2 += v * v;
  }
  mean /= static_cast<double>(n);
  double total = 0.0;
  for (double v : y) total += (v - mean) * (v - mean);
  // Samples in double precision cannot be matched better than this.
  const double exactLevel =
      16.0 * std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon() * sumY2;

  Evaluation current(m), trial(m);
  Accumulator accumulate(problem, n, m);
  std::vector<double> p = problem.start;
  accumulate(p, current);
  // Filled in before the first evaluation is judged, so a model that fails at the start still
  // returns the start values and zero errors.
  result.parameters = p;
  result.errors.assign(m, 0.0);
  if (!current.finite) {
    result.stop = FitStop::NonFinite;
    result.sse = kNaN;
    result.r2 = kNaN;
    return result;
  }

  double lambda = kStartDamping;
  double nu = 2.0;
  bool done = free.empty() || current.sse <= exactLevel;
  // These reasons stand only if the loop is never entered; every way out of the loop sets its own.
  result.stop = free.empty() ? FitStop::ParameterChange : FitStop::ExactFit;
  int iteration = 0;
  const FitSettings& s = problem.settings;
  std::vector<double> candidate;
  while (!done) {
    if (iteration >= s.maxIterations) {
      result.stop = FitStop::IterationLimit;
      break;
    }
    ++iteration;
    // The step works on the free parameters that are not held on a bound
    // by a gradient pointing out of the box.
    std::vector<std::size_t> moving;
    // Steps go against the gradient. A parameter at its lower bound 0 with gradient 3 would be
    // pushed below 0, so it sits out. The choice is made anew each iteration, so it moves again
    // once its gradient turns.
    for (std::size_t j : free) {
      const double g = current.gradient(static_cast<Eigen::Index>(j));
      const bool heldLow = p[j] <= lower(j) && g > 0.0;
      const bool heldHigh = p[j] >= upper(j) && g < 0.0;
      if (!heldLow && !heldHigh) moving.push_back(j);
    }
    if (moving.empty()) {
      result.stop = FitStop::ParameterChange;
      break;
    }
    const auto k = static_cast<Eigen::Index>(moving.size());
    Matrix normal(k, k);
    Vector gradient(k);
    for (Eigen::Index a = 0; a < k; ++a) {
      const auto ja = static_cast<Eigen::Index>(moving[static_cast<std::size_t>(a)]);
      gradient(a) = current.gradient(ja);
      for (Eigen::Index b = 0; b < k; ++b) {
        normal(a, b) = current.normal(ja, static_cast<Eigen::Index>(moving[static_cast<std::size_t>(b)]));
      }
    }
    Vector diagonal = normal.diagonal();
    const double largest = std::max(diagonal.maxCoeff(), std::numeric_limits<double>::min());
    // The floor gives a parameter with no effect on the curve some damping as well; without it the
    // damped matrix could stay singular however large λ grows.
    for (Eigen::Index c = 0; c < k; ++c) diagonal(c) = std::max(diagonal(c), 1e-12 * largest);
    double pNorm = 0.0;
    for (std::size_t j : moving) pNorm += p[j] * p[j];
    pNorm = std::sqrt(pNorm);

    while (true) {
      Matrix damped = normal;
      // Damping in proportion to the diagonal makes the step independent of the parameters' units.
      // A small λ gives nearly the full Gauss-Newton step, a large one a short step downhill.
      damped.diagonal() += lambda * diagonal;
      const Vector step = damped.ldlt().solve(-gradient);
      candidate = p;
      Vector taken(k);
      for (Eigen::Index c = 0; c < k; ++c) {
        const std::size_t j = moving[static_cast<std::size_t>(c)];
        candidate[j] = std::clamp(p[j] + step(c), lower(j), upper(j));
        // Clamping can shorten the step, so the tests and the predicted decrease use the change
        // really made.
        taken(c) = candidate[j] - p[j];
      }
      const double stepNorm = taken.norm();
      // The tolerance added to the norm keeps the limit above 0 when all moving parameters are 0.
      // Rising damping shortens the steps, so a run of rejections can also end here.
      if (!std::isfinite(stepNorm) || stepNorm <= s.parameterTolerance * (pNorm + s.parameterTolerance)) {
        result.stop = FitStop::ParameterChange;
        done = true;
        break;
      }
      accumulate(candidate, trial);
      // A trial point where the model is not finite counts as infinitely bad: it is rejected and
      // the damping rises.
      const double trialSse = trial.finite ? trial.sse : HUGE_VAL;
      // The decrease the linearised model promises for the step taken.
      const double predicted = -(2.0 * taken.dot(gradient) + taken.dot(normal * taken));
      if (trialSse < current.sse) {
        const double actual = current.sse - trialSse;
        const double rho = predicted > 0.0 ? actual / predicted : 1.0;
        // A decrease just as predicted (rho 1) cuts λ to a third, rho 0.5 leaves it alone, and rho
        // 0.1 raises it by about 1.5.
        lambda *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3));
        nu = 2.0;
        p.swap(candidate);
        const double previous = current.sse;
        std::swap(current, trial);
        if (current.sse <= exactLevel) {
          result.stop = FitStop::ExactFit;
          // Both the actual and the predicted decrease must be small, so a poor step that happens
          // to gain little does not end the fit.
          done = true;
        } else if (actual <= s.sumOfSquaresTolerance * previous &&
                   std::abs(predicted) <= s.sumOfSquaresTolerance * previous) {
          result.stop = FitStop::SumOfSquaresChange;
          done = true;
        } else if (stepNorm <= s.parameterTolerance * (pNorm + s.parameterTolerance)) {
          result.stop = FitStop::ParameterChange;
          done = true;
        }
        break;
      }
      // Repeated rejections multiply λ by 2, 4, 8 and so on: 0.001 becomes 0.002, 0.008, 0.064.
      // Twelve in a row from the starting value pass kMaxDamping, so the loop ends.
      lambda *= nu;
      nu *= 2.0;
      if (lambda > kMaxDamping) {
        result.stop = FitStop::NoDecrease;
        done = true;
        break;
      }
    }
  }

  result.parameters = p;
  result.iterations = iteration;
  result.converged = result.stop != FitStop::IterationLimit && result.stop != FitStop::NonFinite;
  result.sse = current.sse;
  // Constant data have no variance to explain, so r2 is NaN. It is negative when the curve fits
  // worse than the mean.
  result.r2 = total > 0.0 ? 1.0 - current.sse / total : kNaN;
  // Covers all free parameters, including those resting on a bound.
  standardErrors(current.normal, current.sse, n, free, result.errors);
  return result;
}

}  // namespace vantrel
