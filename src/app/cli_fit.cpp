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

constexpr const char* kFitUsage =
    "usage: vantrel-cli fit FILE --channel C --from MS --to MS --function "
    "exp1|exp2|exp3|alpha|boltzmann|gaussian|line [--offset free|baseline|VALUE] [--delay] [--sweeps all]\n";

struct FitOptions {
  std::string file;
  std::optional<int> channel;
  std::optional<double> fromMs, toMs;
  std::optional<FitFunction> function;
  std::string offset = "free";
  bool delay = false;
  bool sweeps = false;
};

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
      o.sweeps = true;
    }
  }
  if (o.file.empty()) return "no recording file given";
  if (!o.channel) return "--channel is required";
  if (!o.fromMs || !o.toMs) return "--from and --to are required";
  if (!o.function) return "--function is required";
  return {};
}

// A number as JSON: non-finite values (an error the data cannot give) as null.
std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string jsonObject(const std::vector<std::string>& names, const std::vector<double>& values) {
  std::string text = "{";
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (j > 0) text += ", ";
    text += "\"" + names[j] + "\": " + jsonNumber(values[j]);
  }
  return text + "}";
}

}  // namespace

int runFit(const Args& args) {
  FitOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) {
    std::fputs(kFitUsage, stderr);
    return fail(problem);
  }
  if (o.sweeps) {
    return fail(
        "--sweeps: fits per sweep are not available yet (this build has no sweep table); "
        "fit one window with --from and --to");
  }
  if (o.delay && !takesDelay(*o.function) && *o.function != FitFunction::Alpha) {
    return fail(std::string("--delay applies to the exponentials; ") + fitFunctionName(*o.function) +
                " has no delay");
  }
  CurveFitRequest request;
  request.model = {*o.function, o.delay};
  if (o.offset == "baseline") {
    request.offsetMode = OffsetMode::Baseline;
  } else if (o.offset != "free") {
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
  const std::span<const double> x = channelSamples(rec, *o.channel);
  const double endMs = static_cast<double>(x.size()) * rec.Dt;
  if (x.empty() || !(rec.Dt > 0.0)) return fail(o.file + ": the channel holds no samples");
  if (!(*o.toMs > *o.fromMs)) return fail("--to must come after --from");
  if (*o.fromMs < 0.0 || *o.toMs > endMs) {
    char text[160];
    std::snprintf(text, sizeof text, "the window %g to %g ms lies outside the recording (0 to %g ms)",
                  *o.fromMs, *o.toMs, endMs);
    return fail(o.file + ": " + text);
  }
  // Samples j with from <= j·Dt <= to.
  const auto first = static_cast<std::size_t>(std::ceil(*o.fromMs / rec.Dt - 1e-9));
  const std::size_t last =
      std::min(x.size() - 1, static_cast<std::size_t>(std::floor(*o.toMs / rec.Dt + 1e-9)));
  if (last < first) return fail(o.file + ": the window holds no samples");
  const std::span<const double> y = x.subspan(first, last - first + 1);
  const Sampling sampling{y.size(), static_cast<double>(first) * rec.Dt - *o.fromMs, rec.Dt};

  if (request.offsetMode == OffsetMode::Baseline) {
    const std::optional<double> base = baselineLevel(x, first, y.size());
    if (!base) return fail("--offset baseline needs samples before --from to measure the baseline");
    request.offsetValue = *base;
  }
  const CurveFit fit = fitCurve(y, sampling, request);
  if (!fit.ok()) return fail(o.file + ": " + fit.error);
  if (!fit.warning.empty())
    std::fprintf(stderr, "warning: the fit did not converge: %s\n", fit.warning.c_str());

  std::string text = std::string("{\"function\": \"") + fitFunctionName(fit.model.function) + "\"";
  text += ", \"parameters\": " + jsonObject(fit.names, fit.fit.parameters);
  text += ", \"errors\": " + jsonObject(fit.names, fit.fit.errors);
  text += ", \"sse\": " + jsonNumber(fit.fit.sse);
  text += ", \"r2\": " + jsonNumber(fit.fit.r2);
  text += ", \"iterations\": " + std::to_string(fit.fit.iterations);
  text += std::string(", \"converged\": ") + (fit.fit.converged ? "true" : "false") + "}\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace vantrel::cli
