// A Levenberg–Marquardt least-squares fitter for models with analytic
// Jacobians: box bounds, fixed parameters, stopping rules, and the standard
// errors of the parameters at the solution. The models themselves (their
// functions, derivatives and start guesses) live in fit_models.h.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Fills values with the model at samples first, first + 1, ... (as many as
// values holds) for these parameters and, when jacobian is not empty, their
// derivatives column by column: jacobian[j * values.size() + i] =
// d value[i] / d parameter[j]. The fitter asks for blocks of a few hundred
// samples, so that it never holds a Jacobian of the whole window.
using ModelEvaluator = std::function<void(std::span<const double> parameters, std::size_t first,
                                          std::span<double> values, std::span<double> jacobian)>;

// Why the iterations ended.
enum class FitStop {
  SumOfSquaresChange,  // the relative decrease of the sum of squares fell below its tolerance
  ParameterChange,     // the relative step of the parameters fell below its tolerance
  NoDecrease,          // no step lowers the sum of squares any more: a minimum to working precision
  ExactFit,            // the residuals are zero
  IterationLimit,      // not converged
  NonFinite,           // the model gave a value that is not a number; not converged
};

const char* fitStopText(FitStop stop);

struct FitSettings {
  int maxIterations = 500;
  double sumOfSquaresTolerance = 1e-12;  // relative change of the sum of squares (χ²)
  double parameterTolerance = 1e-12;     // relative change of the free parameters
};

struct FitProblem {
  std::span<const double> data;  // the samples to fit (n), all finite
  std::vector<double> start;     // m starting values, within the bounds
  std::vector<double> lower;     // m lower bounds (-inf for none); empty for none at all
  std::vector<double> upper;     // m upper bounds (+inf for none); empty for none at all
  std::vector<bool> fixed;       // m flags: a fixed parameter keeps its start value; empty for none
  ModelEvaluator model;
  FitSettings settings;
};

struct FitResult {
  std::string error;               // a problem that kept the fit from running; empty otherwise
  std::vector<double> parameters;  // m
  // Standard errors (m): the square roots of the diagonal of (JᵀJ)⁻¹ · SSE / (n − free)
  // over the free parameters at the solution; 0 for fixed ones, NaN where the
  // covariance is singular.
  std::vector<double> errors;
  double sse = 0.0;  // sum of squared residuals
  double r2 = 0.0;   // 1 − SSE / Σ(y − ȳ)²
  int iterations = 0;
  bool converged = false;
  FitStop stop = FitStop::IterationLimit;
  bool ok() const { return error.empty(); }
};

// Minimises Σ (model(p)ᵢ − dataᵢ)² over the free parameters within their
// bounds. Bounds are kept by projection: a trial point is clamped into the
// box, and a free parameter that sits on a bound while the gradient pushes
// it outward is held there for that step. Refuses (error set, nothing run)
// inconsistent sizes, fewer samples than free parameters + 1, samples that
// are not finite, and starts outside their bounds.
FitResult levenbergMarquardt(const FitProblem& problem);

}  // namespace vantrel
