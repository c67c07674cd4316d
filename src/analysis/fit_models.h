// The curves users fit between cursors: exponentials with one to three terms
// (offset free, fixed to a value or to the baseline; optionally flat until a
// delay t0), the alpha function, the Boltzmann curve, the Gaussian and the
// straight line. Each has its parameter names, analytic derivatives, start
// guesses computed from the data, and default bounds; fitCurve runs the
// Levenberg–Marquardt fitter of fit.h on one window of evenly spaced samples.
//
// Times are in ms from the start of the window: sample i lies at
// t = firstMs + i · dtMs. Models:
//   exp1..3    offset + Σ aᵢ·exp(−t/tauᵢ)              a1, tau1, a2, tau2, ..., offset
//   with delay offset + Σ aᵢ  for t < t0, then the same in t − t0   ..., t0, offset
//   alpha      offset + a·s·exp(1 − s), s = (t − t0)/tau, for t ≥ t0 (peak a at t0 + tau)
//                                                        a, tau, t0, offset
//   boltzmann  bottom + (top − bottom)/(1 + exp((v_half − t)/slope))   bottom, top, v_half, slope
//   gaussian   offset + a·exp(−(t − mu)²/(2·sigma²))    a, mu, sigma, offset
//   line       slope·t + intercept                       slope, intercept
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/fit.h"

#include "core/channel_values.h"

namespace vantrel {

enum class FitFunction { Exp1, Exp2, Exp3, Alpha, Boltzmann, Gaussian, Line };

// "exp1", "exp2", "exp3", "alpha", "boltzmann", "gaussian", "line".
const char* fitFunctionName(FitFunction f);
std::optional<FitFunction> fitFunctionByName(std::string_view name);
// Every function, in the order above.
std::span<const FitFunction> allFitFunctions();

int exponentialTerms(FitFunction f);  // 1, 2 or 3 for exponentials, else 0
// Whether the function can be flat until a delay t0 (the exponentials; the
// alpha function always has its t0).
bool takesDelay(FitFunction f);
// Whether the function has an "offset" parameter the offset mode applies to.
bool hasOffset(FitFunction f);

struct FitModel {
  FitFunction function = FitFunction::Exp1;
  bool delay = false;  // exponentials only: flat until t0
};

std::vector<std::string> parameterNames(const FitModel& model);
// Index of the named parameter, or -1.
int parameterIndex(const FitModel& model, std::string_view name);

// Evenly spaced samples: sample i at firstMs + i · dtMs.
struct Sampling {
  std::size_t count = 0;
  double firstMs = 0.0;
  double dtMs = 1.0;
};

// The model at every sample (values: count) and, when jacobian is not
// empty, its derivatives column by column (count × parameters). Exponential
// terms are computed by repeated multiplication, re-anchored on a true
// exponential every few hundred samples.
void evaluateModel(const FitModel& model, const Sampling& sampling, std::span<const double> parameters,
                   std::span<double> values, std::span<double> jacobian);
// The same for the samples first .. first + values.size() − 1 only; the
// Jacobian is then values.size() × parameters.
void evaluateModelBlock(const FitModel& model, const Sampling& sampling, std::span<const double> parameters,
                        std::size_t first, std::span<double> values, std::span<double> jacobian);

// Start values from the data. One exponential: with a free offset, tau from
// a regression on the running integral, then amplitude and offset by linear
// least squares; with a fixed offset, log-linear regression of |y − offset|.
// Two and three terms: curve peeling (log-linear on the slowest term from
// the late samples, subtracted, then the next from earlier ones) within the
// stretch that stands out of the noise, amplitudes by linear least squares;
// where a grid of time constants explains the samples better, the grid's.
// Delay: the steepest stretch. Alpha and Gaussian: the peak and the
// half-height widths; Boltzmann: the 25 %/50 %/75 % crossings; line:
// linear regression. A fixed offset (fixedOffset set) is used as given.
// Needs finite samples.
std::vector<double> startGuess(const FitModel& model, const Sampling& sampling, std::span<const double> y,
                               std::optional<double> fixedOffset = std::nullopt);

// The default bounds: time constants and sigma positive, t0 within the
// window, the rest free.
void defaultBounds(const FitModel& model, const Sampling& sampling, std::vector<double>& lower,
                   std::vector<double>& upper);

// How the offset of an exponential, alpha or Gaussian is treated.
enum class OffsetMode { Free, Fixed, Baseline };

struct CurveFitRequest {
  FitModel model;
  OffsetMode offsetMode = OffsetMode::Free;
  double offsetValue = 0.0;  // Fixed: the value; Baseline: the baseline level (see baselineLevel)
  // User's start values by parameter index (nullopt: the guess from the
  // data), and parameters the user holds at their start value.
  std::vector<std::optional<double>> start;
  std::vector<bool> fixed;
  FitSettings settings;
};

struct CurveFit {
  std::string error;  // the fit could not run: bad input; empty otherwise
  FitModel model;
  std::vector<std::string> names;
  std::vector<double> start;  // the start values used
  FitResult fit;
  // Exponentials with two or three terms: Σ aᵢ·tauᵢ / Σ aᵢ (NaN otherwise
  // or when Σ aᵢ is 0).
  double weightedTau = 0.0;
  // Why a converged-looking fit is still not trusted (a time constant that
  // ran far past the window ...); empty when none. When set, fit.converged
  // is false.
  std::string warning;
  bool ok() const { return error.empty(); }
};

// Fits the model to the window. Refuses (error) empty or too short windows,
// samples that are not finite, a flat window (all samples equal), a start
// value outside its bounds and inconsistent request sizes. The components
// of a multi-exponential come out ordered by increasing tau.
CurveFit fitCurve(std::span<const double> y, const Sampling& sampling, const CurveFitRequest& request);

// The baseline an offset can be fixed to: the mean of the samples just
// before a window that starts at sample `start`, as many as the window holds
// (fewer where the channel starts sooner). Nothing when start is 0.
std::optional<double> baselineLevel(std::span<const double> channel, std::size_t start, std::size_t length);

// The fitted curve at every sample of the sampling (for drawing).
std::vector<double> fittedCurve(const CurveFit& fit, const Sampling& sampling);

// The window a fit between fromMs and toMs takes from x (samples Dt apart):
// the samples j with max(fromMs, 0) <= j·dtMs <= toMs, times counted from
// fromMs. Nothing when the window holds no sample of x.
struct FitWindow {
  std::size_t first = 0;  // index in x of the window's first sample
  std::span<const double> samples;
  Sampling sampling;
};
std::optional<FitWindow> fitWindow(std::span<const double> x, double dtMs, double fromMs, double toMs);

// The same window of a channel that may be counts, reading only what a fit
// reads: the window and the stretch before it that baselineLevel averages,
// copied into `storage`. `window.first` is the index in x; `window.samples`
// lies in storage; `baseline` is baselineLevel(x, first, window length).
struct ChannelFitWindow {
  FitWindow window;
  std::optional<double> baseline;
};
std::optional<ChannelFitWindow> fitWindow(const ChannelSamples& x, double dtMs, double fromMs, double toMs,
                                          std::vector<double>& storage);

// A fitted value as the reports show it: 6 significant digits, or
// "undetermined" (an error the data cannot give).
std::string fitNumber(double v);
// The results of a fit, a line per parameter (value ± error), then weighted
// tau (two or three exponentials), SSE and R², iterations and why the fit
// stopped, and the reason it is not trusted when it is not.
std::string fitReport(const CurveFit& fit);
// The fit as one line for the comment box: function, channel, window,
// parameters ± errors, weighted tau, SSE, R².
std::string fitSummaryLine(const CurveFit& fit, int channel, double fromMs, double toMs);

// One fit per sweep (sweep numbered from 0), all of the same model.
struct SweepFit {
  int sweep = 0;
  CurveFit fit;
};
// The fits as tab-separated text: a header row ("Sweep", then each
// parameter and its error, weighted tau for two or three exponentials, SSE,
// R2, "Converged"), then a row per sweep numbered from 1 as the panels show
// them; values as fitNumber gives them.
std::string fitTableText(std::span<const SweepFit> fits);

}  // namespace vantrel
