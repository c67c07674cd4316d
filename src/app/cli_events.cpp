// vantrel-cli events: spontaneous events of one channel found by template
// matching or deconvolution, printed as JSON: each event's measures, the
// summary statistics and, on request, the criterion trace; with --sweeps all
// the same for every sweep on its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "analysis/event_templates.h"
#include "analysis/events.h"
#include "app/cli_commands.h"
#include "core/sample_time.h"
#include "dsp/filter.h"
#include "formats/recording_io.h"

namespace vantrel::cli {

namespace {

// Holds the parsed command line. The optionals stay unset until their option is read, which lets
// parse tell a missing option from one given with some value. Once parse has returned an empty
// string, channel, method and threshold are set, so runEvents dereferences them without a test.
struct EventsOptions {
  std::string file;
  std::optional<int> channel;
  std::optional<EventMethod> method;
  std::optional<double> threshold;
  // After parse either all three are set or none is, and they exclude templateFile; runEvents
  // relies on this when it chooses the template.
  std::optional<double> riseMs, decayMs, lengthMs;
  std::string templateFile;
  // Left unset rather than defaulted here, since parse must notice a polarity typed beside a
  // template file. runEvents falls back to Negative.
  std::optional<EventPolarity> polarity;
  // Set as a pair or not at all, so stretchOf tests fromMs alone before it reads both.
  std::optional<double> fromMs, toMs;
  std::optional<double> minDistanceMs;
  bool criterion = false;
  bool sweeps = false;
};

// Fills o and returns an empty string, or returns the message for the first problem met. The loop
// judges one argument at a time and the checks after it judge combinations, so options may come in
// any order. A valued option given twice keeps its last value, while a second file name is an
// error.
std::string parse(const Args& args, EventsOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--criterion") {
      o.criterion = true;
      continue;
    }
    if (!a.starts_with("--")) {
      if (!o.file.empty()) return "unexpected argument '" + a + "'";
      o.file = a;
      continue;
    }
    // An unknown name stops here, before a value is asked for. The list also guards the last
    // branch below: a name not matched earlier ends up in minDistanceMs, so a name added here
    // needs a branch of its own.
    static const char* const kValued[] = {"--channel",   "--method", "--polarity",     "--template",
                                          "--threshold", "--rise",   "--decay",        "--length",
                                          "--from",      "--to",     "--min-distance", "--sweeps"};
    if (std::find(std::begin(kValued), std::end(kValued), a) == std::end(kValued))
      return "unexpected argument '" + a + "'";
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[i + 1];
    // The numeric options only pick their destination in the branches; parsing and the error
    // message are shared afterwards. It stays null for options that have already stored their
    // value.
    std::optional<double>* number = nullptr;
    const char* what = "a number";
    if (a == "--channel") {
      o.channel = parseChannelNumber(v);
      if (!o.channel) return "--channel needs a channel number";
    } else if (a == "--method") {
      o.method = eventMethodByName(v);
      if (!o.method) return "unknown method '" + v + "'";
    } else if (a == "--polarity") {
      if (v != "negative" && v != "positive") return "--polarity is negative or positive, not '" + v + "'";
      o.polarity = v == "negative" ? EventPolarity::Negative : EventPolarity::Positive;
    } else if (a == "--template") {
      o.templateFile = v;
    } else if (a == "--sweeps") {
      if (v != "all") return "--sweeps takes 'all'";
      o.sweeps = true;
    } else if (a == "--threshold") {
      number = &o.threshold;
    } else {
      number = a == "--rise"     ? &o.riseMs
               : a == "--decay"  ? &o.decayMs
               : a == "--length" ? &o.lengthMs
               : a == "--from"   ? &o.fromMs
               : a == "--to"     ? &o.toMs
                                 : &o.minDistanceMs;
      what = "a number of ms";
    }
    if (number != nullptr) {
      *number = parseNumber(v);
      if (!*number) return a + " needs " + what + ", not '" + v + "'";
    }
    // Steps over the value. The flag and file name branches leave by continue, so they advance by
    // one argument.
    ++i;
  }
  if (o.file.empty()) return "no recording file given";
  if (!o.channel) return "--channel is required";
  if (!o.method) return "--method is required";
  if (!o.threshold) return "--threshold is required";
  const bool biexp = o.riseMs || o.decayMs || o.lengthMs;
  // Equality catches both wrong cases: with --rise and --template both sides are true, with
  // neither both are false. --template alone gives false and true and passes. One of the three
  // times is enough to make biexp true; the next check then asks for the rest.
  if (biexp == !o.templateFile.empty()) return "give either --rise, --decay and --length or --template FILE";
  if (biexp && !(o.riseMs && o.decayMs && o.lengthMs)) return "--rise, --decay and --length go together";
  if (!o.templateFile.empty() && o.polarity)
    return "--polarity applies to the biexponential template; a template file is used as written";
  if (o.fromMs.has_value() != o.toMs.has_value()) return "--from and --to go together";
  return {};
}

// Builds three names from one prefix: "amplitude" gives amplitude_mean, amplitude_median and
// amplitude_sd. The object must already hold a member, because putJsonMember is not told here that
// it writes the first one.
void putSummary(std::string& out, const char* name, const MeasureSummary& s) {
  const std::string n(name);
  putJsonMember(out, n + "_mean", s.mean);
  putJsonMember(out, n + "_median", s.median);
  putJsonMember(out, n + "_sd", s.sd);
}

// The stretch --from/--to picks from x (the whole of x without them), or an
// error naming `what` ("recording", "sweep").
struct Stretch {
  std::string error;
  // first counts from the start of the piece measured; for a sweep the caller adds the sweep's own
  // start.
  std::size_t first = 0, count = 0;
};

Stretch stretchOf(const EventsOptions& o, std::size_t samples, double dt, const char* what) {
  Stretch s{{}, 0, samples};
  if (!o.fromMs) return s;
  const double endMs = static_cast<double>(samples) * dt;
  // The last test is negated so that equal times and NaN are refused along with reversed ones.
  if (*o.fromMs < 0.0 || *o.toMs > endMs || !(*o.toMs > *o.fromMs)) {
    char text[160];
    std::snprintf(text, sizeof text, "the stretch %g to %g ms must lie within the %s (0 to %g ms)", *o.fromMs,
                  *o.toMs, what, endMs);
    s.error = text;
    return s;
  }
  s.first = static_cast<std::size_t>(sampleOfTime(*o.fromMs, dt));
  // The sample at --to belongs to the stretch, hence the + 1, and min keeps it inside the data.
  // With 1000 samples and times that map to 100 and 200, last is 201 and count 101; a --to that
  // maps to 1000 gives 1001, cut to 1000.
  const auto last = std::min<std::size_t>(samples, static_cast<std::size_t>(sampleOfTime(*o.toMs, dt)) + 1);
  // The sizes are unsigned, so the subtraction would wrap to a huge count if first had reached
  // last.
  s.count = last > s.first ? last - s.first : 0;
  return s;
}

// The JSON members of one detection: "events", "summary" and, when asked,
// "criterion".
std::string detectionMembers(const EventDetection& found, double analysedMs, bool withCriterion) {
  // The callers pass the length of the stretch searched, so with --from and --to the statistics
  // refer to that stretch and not to the whole recording.
  const EventStatistics stats = eventStatistics(found.events, analysedMs);
  std::string text = "\"events\": [";
  for (std::size_t k = 0; k < found.events.size(); ++k) {
    const DetectedEvent& e = found.events[k];
    text += k > 0 ? ", {" : "{";
    putJsonMember(text, "onset_ms", e.onsetMs, true);
    putJsonMember(text, "peak_ms", e.peakMs);
    putJsonMember(text, "baseline", e.baseline);
    putJsonMember(text, "amplitude", e.amplitude);
    putJsonMember(text, "rise_ms", e.riseMs);
    putJsonMember(text, "half_width_ms", e.halfWidthMs);
    putJsonMember(text, "area", e.area);
    putJsonMember(text, "interval_ms", e.intervalMs);
    putJsonMember(text, "criterion", e.criterion);
    putJsonMember(text, "decay_ms", e.decayMs);
    text += "}";
  }
  // The count is an integer and is written by hand as the first member of the summary; the members
  // after it bring their own commas.
  text += "], \"summary\": {\"count\": " + std::to_string(stats.count);
  putJsonMember(text, "frequency_hz", stats.frequencyHz);
  putJsonMember(text, "analysed_ms", stats.analysedMs);
  putSummary(text, "amplitude", stats.amplitude);
  putSummary(text, "rise_ms", stats.rise);
  putSummary(text, "decay_ms", stats.decay);
  putSummary(text, "interval_ms", stats.interval);
  text += "}";
  if (withCriterion) {
    text += ", \"criterion\": [";
    for (std::size_t i = 0; i < found.criterion.size(); ++i) {
      if (i > 0) text += ", ";
      putJsonNumber(text, found.criterion[i]);
    }
    text += "]";
  }
  return text;
}

}  // namespace

int runEvents(const Args& args) {
  EventsOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) return usageError("events", problem);
  Result<Recording> read = readRecording(o.file);
  if (!read.ok()) return fail(o.file + ": " + read.error);
  printReadWarnings(read.value);
  const Recording& rec = read.value;
  // parse cannot know how many channels the file has, so the upper bound is checked here, before
  // the channel's samples are fetched.
  if (*o.channel >= rec.NumChannels) {
    return fail(o.file + " has " + std::to_string(rec.NumChannels) + " channels; there is no channel " +
                std::to_string(*o.channel));
  }
  const std::span<const double> x = channelSamples(rec, *o.channel);
  if (x.empty() || !(rec.Dt > 0.0)) return fail(o.file + ": the channel holds no samples");
  const double dt = rec.Dt;

  EventDetectionRequest request;
  request.method = *o.method;
  request.threshold = *o.threshold;
  request.minDistanceMs = o.minDistanceMs;
  // Built only after the recording is read, because the biexponential is sampled at the
  // recording's dt. A template file is read without dt.
  Result<std::vector<double>> templ =
      o.templateFile.empty() ? biexponentialTemplate(*o.riseMs, *o.decayMs, *o.lengthMs, dt,
                                                     o.polarity.value_or(EventPolarity::Negative))
                             : readTemplateFile(o.templateFile);
  if (!templ.ok()) return fail(templ.error);
  request.templ = std::move(templ.value);

  if (!o.sweeps) {
    const Stretch s = stretchOf(o, x.size(), dt, "recording");
    if (!s.error.empty()) return fail(o.file + ": " + s.error);
    const Result<EventDetection> found = detectEvents(x, dt, s.first, s.count, request);
    if (!found.ok()) return fail(o.file + ": " + found.error);
    const std::string text =
        "{" + detectionMembers(found.value, static_cast<double>(s.count) * dt, o.criterion) + "}\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  // Every sweep on its own (no template straddles two sweeps, intervals stay
  // within a sweep); --from/--to count from each sweep's start. Nothing is
  // printed unless every sweep could be analysed.
  std::string text = "{\"sweeps\": [";
  const std::vector<Sweep> sweeps = rec.sweeps();
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    // sweeps() lists only sweeps that lie within the samples held.
    const auto start = static_cast<std::size_t>(sweeps[k].start);
    const Stretch s = stretchOf(o, static_cast<std::size_t>(sweeps[k].length), dt, "sweep");
    if (!s.error.empty()) return fail(o.file + ": sweep " + std::to_string(k) + ": " + s.error);
    // detectEvents gets the whole channel and an absolute first sample. For a sweep that starts at
    // 5000 and a stretch that starts 100 samples into it, that is 5100.
    const Result<EventDetection> found = detectEvents(x, dt, start + s.first, s.count, request);
    if (!found.ok()) return fail(o.file + ": sweep " + std::to_string(k) + ": " + found.error);
    text += (k > 0 ? ", " : "") + std::string("{\"sweep\": ") + std::to_string(k) + ", " +
            detectionMembers(found.value, static_cast<double>(s.count) * dt, o.criterion) + "}";
  }
  text += "]}\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace vantrel::cli
