// vantrel-cli filter, normalize and spectrum: the filter panel's and the
// Fourier panel's kernels on one channel of a recording. Without --out the
// result goes to stdout as JSON; with --out the whole recording is saved
// with the channel replaced, as the filter panel's Replace does.
#include <cstdio>
#include <optional>
#include <string>

#include "app/cli_commands.h"
#include "core/value_buffer.h"
#include "dsp/filter.h"
#include "dsp/spectrum.h"
#include "formats/count_scale.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"

namespace vantrel::cli {

namespace {

// One set of options serves the three commands; each accepts its own part and the rest stays
// unset. Counts such as order and taps are held as double so that wholeNumber can refuse a
// fraction instead of cutting it off.
struct Options {
  std::string file;
  std::optional<int> channel;
  std::optional<std::string> design, type, out;
  std::optional<double> lowpass, highpass, order, window, taps, fromMs, toMs;
};

// Parses the options a command accepts (its names in `numbers` and
// `texts`); an error message when the arguments do not fit.
std::string parse(const Args& args, Options& o, std::initializer_list<const char*> numbers,
                  std::initializer_list<const char*> texts) {
  // Returns the place in o for a numeric option, or null for a name it does not know. The loop
  // below dereferences the result without a test, so a name that a command lists in `numbers` must
  // have a line here; the same holds for textSlot and `texts`.
  auto numberSlot = [&o](const std::string& name) -> std::optional<double>* {
    if (name == "--lowpass") return &o.lowpass;
    if (name == "--highpass") return &o.highpass;
    if (name == "--order") return &o.order;
    if (name == "--window") return &o.window;
    if (name == "--taps") return &o.taps;
    if (name == "--from") return &o.fromMs;
    if (name == "--to") return &o.toMs;
    return nullptr;
  };
  auto textSlot = [&o](const std::string& name) -> std::optional<std::string>* {
    if (name == "--design") return &o.design;
    if (name == "--type") return &o.type;
    if (name == "--out") return &o.out;
    return nullptr;
  };
  auto accepts = [](std::initializer_list<const char*> names, const std::string& a) {
    for (const char* n : names)
      if (a == n) return true;
    return false;
  };
  // An option that this command does not list falls through to "unexpected argument", so normalize
  // refuses --lowpass although a slot for it exists. A second file name ends there too, because
  // o.file is no longer empty.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--channel") {
      // A missing value and an unreadable one both end as nullopt and share one message.
      o.channel = hasValue ? parseChannelNumber(args[i + 1]) : std::nullopt;
      if (!o.channel) return "--channel needs a channel number";
      ++i;
    } else if (accepts(numbers, a)) {
      const std::optional<double> v = hasValue ? parseNumber(args[i + 1]) : std::nullopt;
      if (!v) return a + " needs a number";
      *numberSlot(a) = v;
      ++i;
    } else if (accepts(texts, a)) {
      if (!hasValue) return a + " needs a value";
      *textSlot(a) = args[++i];
    } else if (!a.starts_with("--") && o.file.empty()) {
      o.file = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  if (o.file.empty()) return "no recording file given";
  if (!o.channel) return "--channel is required";
  return {};
}

// A whole number option, or an error message.
std::string wholeNumber(const std::optional<double>& v, const char* name, int& out) {
  // An option not given leaves out untouched, so the setting keeps the default that FilterSettings
  // gave it.
  if (!v) return {};
  // The limit must be tested before the cast, since converting a double outside the range of int
  // is undefined; 1e9 fits a 32-bit int. 4.5 fails the first test, as NaN does because it differs
  // from itself, and infinity fails the second.
  if (*v != std::trunc(*v) || std::abs(*v) > 1e9) return std::string(name) + " must be a whole number";
  out = static_cast<int>(*v);
  return {};
}

// Reads the recording and checks the channel; an error message when either fails.
std::string load(const Options& o, Recording& rec) {
  Result<Recording> read = readRecording(o.file);
  if (!read.ok()) return o.file + ": " + read.error;
  // rec is filled before the channel is checked, so after an error the callers return without
  // using it.
  rec = std::move(read.value);
  printReadWarnings(rec);
  if (*o.channel >= rec.NumChannels) {
    return o.file + " has " + std::to_string(rec.NumChannels) + " channels; there is no channel " +
           std::to_string(*o.channel);
  }
  return {};
}

// Appends a JSON array of numbers, each with full double precision.
void appendArray(std::string& text, std::span<const double> values) {
  text += '[';
  // The longest finite value, such as -1.7976931348623157e+308, takes 24 characters and a
  // terminator.
  char number[32];
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    std::snprintf(number, sizeof number, "%.17g", values[i]);
    text += number;
  }
  text += ']';
}

void printText(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Prints the channel's values, or saves the recording with them to --out.
int finish(const Options& o, Recording& rec, ValueBuffer y) {
  const int c = *o.channel;
  // With --out the JSON is not printed; stdout then carries just the line that confirms the save.
  if (!o.out) {
    std::string text = "{\"channel\": " + std::to_string(c) + ", \"values\": ";
    appendArray(text, y.span());
    text += "}\n";
    printText(text);
    return 0;
  }
  // The channel is replaced in memory first and the file is written afterwards, so a refused
  // replacement leaves --out unwritten.
  if (std::string error = replaceChannel(rec, c, std::move(y), countMapping(rec, c)); !error.empty())
    return fail(error);
  const Status saved = write_tvk_file_all(rec, rec.texts, *o.out);
  if (!saved.ok()) return fail(saved.error);
  std::printf("%s: channel %d replaced, %d channels of %d samples saved\n", o.out->c_str(), c,
              rec.NumChannels, rec.Ch_size);
  return 0;
}

}  // namespace

// Checks the command line in a chain in which each step runs only while problem is empty, so the
// first mistake is the one reported. The cutoffs, the recording and the filter settings come after
// that and report through fail instead of usageError.
int runFilter(const Args& args) {
  Options o;
  std::string problem = parse(args, o, {"--lowpass", "--highpass", "--order", "--window", "--taps"},
                              {"--design", "--type", "--out"});
  if (problem.empty() && !o.design) problem = "--design is required";
  if (problem.empty() && !o.type) problem = "--type is required";
  FilterSettings s;
  if (problem.empty()) {
    if (*o.design == "butterworth") {
      s.design = FilterDesign::Butterworth;
    } else if (*o.design == "fir") {
      s.design = FilterDesign::WindowedFir;
    } else {
      problem = "--design must be butterworth or fir";
    }
  }
  if (problem.empty()) {
    if (*o.type == "lowpass") {
      s.type = FilterType::LowPass;
    } else if (*o.type == "highpass") {
      s.type = FilterType::HighPass;
    } else if (*o.type == "bandpass") {
      s.type = FilterType::BandPass;
    } else {
      problem = "--type must be lowpass, highpass or bandpass";
    }
  }
  // These three are copied whichever design was chosen; filterSettingsError judges the settings
  // later, once the sampling interval is known.
  if (problem.empty()) problem = wholeNumber(o.order, "--order", s.order);
  if (problem.empty()) problem = wholeNumber(o.window, "--window", s.window);
  if (problem.empty()) problem = wholeNumber(o.taps, "--taps", s.taps);
  if (!problem.empty()) {
    return usageError("filter", problem);
  }
  // A band-pass is neither of the two types tested, so it needs both cutoffs.
  const bool needsLow = s.type != FilterType::HighPass;
  const bool needsHigh = s.type != FilterType::LowPass;
  if (needsLow && !o.lowpass) return fail("--lowpass is required for a " + *o.type + " filter");
  if (needsHigh && !o.highpass) return fail("--highpass is required for a " + *o.type + " filter");
  // 0.0 stands in for a cutoff that the type does not need. One that was given without being
  // needed is still passed on.
  s.lowpassHz = o.lowpass.value_or(0.0);
  s.highpassHz = o.highpass.value_or(0.0);

  Recording rec;
  if (const std::string error = load(o, rec); !error.empty()) return fail(error);
  // Read block by block; a long result goes to a file-backed buffer.
  const ChannelSamples x = rec.samples(*o.channel);
  // The settings are checked before the result buffer is made. From here on error carries the
  // state: zeros reports through it, and the filter runs only if it is still empty.
  std::string error = filterSettingsError(s, rec.Dt);
  ValueBuffer y;
  if (error.empty()) y = ValueBuffer::zeros(x.size(), error);
  if (error.empty()) error = filterChannelInto(x, rec.Dt, s, y.span());
  if (!error.empty()) return fail(error);
  return finish(o, rec, std::move(y));
}

int runNormalize(const Args& args) {
  Options o;
  if (const std::string problem = parse(args, o, {}, {"--out"}); !problem.empty()) {
    return usageError("normalize", problem);
  }
  Recording rec;
  if (const std::string error = load(o, rec); !error.empty()) return fail(error);
  const ChannelSamples x = rec.samples(*o.channel);
  std::string error;
  // The result gets a buffer of its own with one value for each input sample, the length that
  // finish prints or puts back into the recording.
  ValueBuffer y = ValueBuffer::zeros(x.size(), error);
  if (!error.empty()) return fail(error);
  normalizedInto(x, y.span());
  return finish(o, rec, std::move(y));
}

int runSpectrum(const Args& args) {
  Options o;
  std::string problem = parse(args, o, {"--from", "--to"}, {});
  if (problem.empty() && (!o.fromMs || !o.toMs)) problem = "--from and --to are required";
  if (!problem.empty()) {
    return usageError("spectrum", problem);
  }
  Recording rec;
  if (const std::string error = load(o, rec); !error.empty()) return fail(error);
  const ChannelSamples x = rec.samples(*o.channel);
  // The times are turned into a start sample and a length P, or an error. The range used can
  // differ from the one asked for, so the output states P and the end time.
  const FourierRange r = fourierRange(*o.fromMs, *o.toMs, rec.Dt, x.size());
  if (!r.error.empty()) return fail(r.error);
  // A moved start is only a warning. It goes to stderr, which keeps the JSON on stdout readable by
  // a program.
  if (r.startMoved)
    std::fprintf(stderr, "warning: the range starts at %g ms, the start of the recording\n", r.startMs);
  // Only the P samples analysed are read.
  std::vector<double> range(r.P);
  x.copyTo(r.start, r.start + r.P, range.data());
  // The copy begins at index 0, so the start passed is 0 and not r.start. With a start of 500 and
  // P of 1024, samples 500 to 1523 become range[0] to range[1023].
  const PowerSpectrum s = powerSpectrum(range, 0, r.P, rec.Dt);
  // The fixed text takes 36 characters, a 64-bit P at most 20 and the time at most 24: 80 and a
  // terminator, within the 96.
  char head[96];
  std::snprintf(head, sizeof head, "{\"P\": %zu, \"end_ms\": %.17g, \"frequency_hz\": ", r.P, r.endMs);
  std::string text = head;
  appendArray(text, s.frequencyHz);
  text += ", \"power\": ";
  appendArray(text, s.power);
  text += "}\n";
  printText(text);
  return 0;
}

}  // namespace vantrel::cli
