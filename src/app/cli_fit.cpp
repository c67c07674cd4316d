// vantrel-cli fit: one curve fitted to a channel between two times, printed
// as JSON: the parameters (times in ms from --from), their standard errors,
// SSE, R², the iterations and whether the fit converged.
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "analysis/fit_models.h"
#include "app/cli_commands.h"
#include "dsp/filter.h"
#include "formats/recording_io.h"

namespace vantrel::cli {

namespace {


// Holds the parsed command line. After parse has succeeded, channel, both times and function are
// set; the order of the times and the meaning of offset are still unchecked and are settled in
// runFit.
struct FitOptions {
  std::string file;
  std::optional<int> channel;
  std::optional<double> fromMs, toMs;
  std::optional<FitFunction> function;
  // Kept as typed: "free", "baseline" or a number. "free" changes nothing in the request, which
  // keeps its own default mode.
  std::string offset = "free";
  bool delay = false;
  bool sweeps = false;
};

// Fills o and returns an empty string, or the message for the first problem met. Both times are
// required here, also with --sweeps, where they count from the start of each sweep.
std::string parse(const Args& args, FitOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--delay") {
      o.delay = true;
      continue;
    }
    if (!a.starts_with("--")) {
      if (!o.file.empty()) return "unexpected argument '" + a + "'";
      o.file = a;
      continue;
    }
    // Unknown names are stopped before a value is asked for. This also makes the last branch below
    // safe to read as --sweeps, so a name added here needs its own branch.
    if (a != "--channel" && a != "--from" && a != "--to" && a != "--function" && a != "--offset" &&
        a != "--sweeps") {
      return "unexpected argument '" + a + "'";
    }
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    if (a == "--channel") {
      o.channel = parseChannelNumber(v);
      if (!o.channel) return "--channel needs a channel number";
    } else if (a == "--from" || a == "--to") {
      std::optional<double>& t = a == "--from" ? o.fromMs : o.toMs;
      t = parseNumber(v);
      if (!t) return a + " needs a number of ms";
    } else if (a == "--function") {
      o.function = fitFunctionByName(v);
      if (!o.function) return "unknown function '" + v + "'";
    } else if (a == "--offset") {
      o.offset = v;
    } else {
      if (v != "all") return "--sweeps takes 'all'";
      o.sweeps = true;
    }
  }
  if (o.file.empty()) return "no recording file given";
  if (!o.channel) return "--channel is required";
  if (!o.fromMs || !o.toMs) return "--from and --to are required";
  if (!o.function) return "--function is required";
  return {};
}

// {"name": value, ...}; a value the data cannot give (an undetermined error)
// is null.
std::string jsonObject(const std::vector<std::string>& names, const std::vector<double>& values) {
  // names and values run in parallel, and values must hold at least as many entries as names. The
  // names are written without escaping.
  std::string text = "{";
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (j > 0) text += ", ";
    text += "\"" + names[j] + "\": ";
    putJsonNumber(text, values[j]);
  }
  return text + "}";
}


// The fit of one window of x (a channel, or one sweep of it): the JSON
// members after the opening brace, or an error message.
struct WindowFit {
  // An empty error means success, and then members holds the result. The opening brace is left to
  // the caller so that it can put the sweep number in front.
  std::string error;
  std::string members;
};

// request is taken by value because a baseline offset is written into it below. Each sweep thus
// starts from the caller's request and not from the baseline of the sweep before.
WindowFit fitOneWindow(const ChannelSamples& x, double dt, const FitOptions& o, CurveFitRequest request,
                    const char* what) {
  const double endMs = static_cast<double>(x.size()) * dt;
  if (x.empty()) return {"it holds no samples", {}};
  // Times are measured from the start of x, which is a slice in the sweep case. That --to comes
  // after --from was checked in runFit.
  if (*o.fromMs < 0.0 || *o.toMs > endMs) {
    char text[160];
    std::snprintf(text, sizeof text, "the window %g to %g ms lies outside the %s (0 to %g ms)", *o.fromMs,
                  *o.toMs, what, endMs);
    return {text, {}};
  }
  // Only the window (and the baseline stretch before it) is read.
  std::vector<double> held;
  const std::optional<ChannelFitWindow> window = fitWindow(x, dt, *o.fromMs, *o.toMs, held);
  if (!window) return {"the window holds no samples", {}};
  const std::span<const double> y = window->window.samples;
  const Sampling& sampling = window->window.sampling;

  // The baseline comes from samples of x before --from, so for a sweep it cannot reach into the
  // previous one. A window that starts at the first sample has none, which is an error here.
  if (request.offsetMode == OffsetMode::Baseline) {
    const std::optional<double> base = window->baseline;
    if (!base) return {"--offset baseline needs samples before --from to measure the baseline", {}};
    request.offsetValue = *base;
  }
  const CurveFit fit = fitCurve(y, sampling, request);
  if (!fit.ok()) return {fit.error, {}};
  // A warning does not stop the output: the parameters reached are still printed, and "converged"
  // tells the reader how the fit ended.
  if (!fit.warning.empty())
    std::fprintf(stderr, "warning: the fit did not converge: %s\n", fit.warning.c_str());

  std::string text = std::string("\"function\": \"") + fitFunctionName(fit.model.function) + "\"";
  text += ", \"parameters\": " + jsonObject(fit.names, fit.fit.parameters);
  text += ", \"errors\": " + jsonObject(fit.names, fit.fit.errors);
  // Written only for functions with more than one exponential term; with a single term the member
  // is left out, not null.
  if (exponentialTerms(fit.model.function) > 1) putJsonMember(text, "weighted_tau", fit.weightedTau);
  putJsonMember(text, "sse", fit.fit.sse);
  putJsonMember(text, "r2", fit.fit.r2);
  text += ", \"iterations\": " + std::to_string(fit.fit.iterations);
  text += std::string(", \"converged\": ") + (fit.fit.converged ? "true" : "false");
  return {{}, text};
}

}  // namespace

int runFit(const Args& args) {
  FitOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) {
    return usageError("fit", problem);
  }
  // Alpha is named separately because --delay is accepted for it although takesDelay does not have
  // to report it. This and the checks after it need no data, so they run before the file is read.
  if (o.delay && !takesDelay(*o.function) && *o.function != FitFunction::Alpha) {
    return fail(std::string("--delay applies to the exponentials; ") + fitFunctionName(*o.function) +
                " has no delay");
  }
  // Negated so that equal times and NaN are refused too.
  if (!(*o.toMs > *o.fromMs)) return fail("--to must come after --from");
  CurveFitRequest request;
  request.model = {*o.function, o.delay};
  if (o.offset == "baseline") {
    request.offsetMode = OffsetMode::Baseline;
  } else if (o.offset != "free") {
    // Any other text has to be a number, which becomes the fixed offset.
    const std::optional<double> v = parseNumber(o.offset);
    if (!v) return fail("--offset is free, baseline or a number, not '" + o.offset + "'");
    request.offsetMode = OffsetMode::Fixed;
    request.offsetValue = *v;
  }

  Result<Recording> read = readRecording(o.file);
  if (!read.ok()) return fail(o.file + ": " + read.error);
  printReadWarnings(read.value);
  const Recording& rec = read.value;
  if (*o.channel >= rec.NumChannels) {
    return fail(o.file + " has " + std::to_string(rec.NumChannels) + " channels; there is no channel " +
                std::to_string(*o.channel));
  }
  const ChannelSamples x = rec.samples(*o.channel);
  if (!(rec.Dt > 0.0)) return fail(o.file + ": the channel holds no samples");

  if (!o.sweeps) {
    const WindowFit fit = fitOneWindow(x, rec.Dt, o, request, "recording");
    if (!fit.error.empty()) return fail(o.file + ": " + fit.error);
    const std::string text = "{" + fit.members + "}\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  // Every sweep, the window in ms from each sweep's start; nothing is
  // printed unless every sweep could be fitted.
  std::string text = "{\"fits\": [";
  // A recording without sweeps skips the loop and prints {"fits": []}.
  const std::vector<Sweep> sweeps = rec.sweeps();
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    // sweeps() lists only sweeps that lie within the samples held.
    const auto start = static_cast<std::size_t>(sweeps[k].start);
    const auto length = static_cast<std::size_t>(sweeps[k].length);
    // The slice makes the sweep's first sample index 0. For a sweep that starts at sample 2000
    // with 0.1 ms per sample, --from 5 means 50 samples into it, sample 2050 of the channel.
    const WindowFit fit = fitOneWindow(x.slice(start, length), rec.Dt, o, request, "sweep");
    if (!fit.error.empty()) return fail(o.file + ": sweep " + std::to_string(k) + ": " + fit.error);
    text += (k > 0 ? ", " : "") + std::string("{\"sweep\": ") + std::to_string(k) + ", " + fit.members + "}";
  }
  text += "]}\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace vantrel::cli
