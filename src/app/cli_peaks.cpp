// vantrel-cli peaks and waveform: peak detection over a stretch of one or
// two channels, writing the table the peak panel saves; and waveform
// extraction, zero crossings and the unitary average in one run, writing
// the record the waveform panel saves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "analysis/peaks.h"
#include "analysis/results.h"
#include "analysis/waveform.h"
#include "app/cli_commands.h"
#include "core/app_state.h"
#include "formats/recording_io.h"

namespace vantrel::cli {

namespace {


// Arguments as named options with one value each, and the one file.
struct Options {
  // Empty until a file name has been seen; parseOptions relies on this to tell a first name from a
  // surplus one.
  std::string file;
  // Options in command-line order with repeats kept.
  std::vector<std::pair<std::string, std::string>> values;

  // The last value given for the option, or null.
  const std::string* find(const std::string& name) const {
    // Searching from the end makes a repeated option take its last value: "--level 1 --level 2"
    // gives "2".
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }
};

// Returns an empty string on success, otherwise the problem as text; o then keeps what was read
// before it. Each known option takes the next argument whatever it looks like, so "--delay -5"
// works and a value may itself begin with "--".
std::string parseOptions(const Args& args, const std::vector<std::string>& known, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with("--")) {
      if (std::find(known.begin(), known.end(), a) == known.end()) return "unexpected argument '" + a + "'";
      if (i + 1 >= args.size()) return a + " needs a value";
      // The increment steps over the value, so the loop does not read it again as an option or a
      // file.
      o.values.emplace_back(a, args[++i]);
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  return o.file.empty() ? "no recording file given" : "";
}

// A number option: required ones report their absence, optional ones give fallback.
std::string number(const Options& o, const std::string& name, std::optional<double>& out,
                   std::optional<double> fallback = std::nullopt) {
  const std::string* text = o.find(name);
  if (text == nullptr) {
    // Without a fallback, out stays empty and the option counts as required.
    out = fallback;
    return fallback ? "" : name + " is required";
  }
  // A malformed number is an error even when a fallback exists; the fallback stands in only for an
  // absent option.
  out = parseNumber(*text);
  return out ? "" : name + " needs a number";
}

// Only the text is checked here. Whether the recording has the channel is known after reading, in
// readWithChannels.
std::string channel(const Options& o, const std::string& name, std::optional<int>& out) {
  const std::string* text = o.find(name);
  if (text == nullptr) return name + " is required";
  out = parseChannelNumber(*text);
  return out ? "" : name + " needs a channel number";
}

Result<Recording> readWithChannels(const std::string& file, std::initializer_list<int> channels) {
  Result<Recording> read = readRecording(file);
  if (!read.ok()) return Result<Recording>::failure(file + ": " + read.error);
  printReadWarnings(read.value);
  for (int c : channels) {
    // Channels count from 0, so a recording with 4 channels accepts 0 to 3.
    if (c >= read.value.NumChannels) {
      return Result<Recording>::failure(file + " has " + std::to_string(read.value.NumChannels) +
                                        " channels; there is no channel " + std::to_string(c));
    }
  }
  return read;
}

}  // namespace

int runPeaks(const Args& args) {
  Options o;
  std::string problem = parseOptions(args,
                                     {"--active", "--threshold-channel", "--level", "--from", "--to", "--delay",
                                      "--dead-time", "--polarity", "--suffix", "--out"},
                                     o);
  std::optional<int> active, threshold;
  std::optional<double> level, from, to, delay, dead, polarity;
  // The calls in the braces run from left to right, and all of them run even after a failure. The
  // loop keeps the first message, so a problem from parseOptions wins over a missing option.
  for (std::string p : {problem, channel(o, "--active", active), channel(o, "--threshold-channel", threshold),
                        number(o, "--level", level), number(o, "--from", from), number(o, "--to", to),
                        number(o, "--delay", delay, 0.0), number(o, "--dead-time", dead, 0.0),
                        number(o, "--polarity", polarity, 0.0)}) {
    if (problem.empty()) problem = p;
  }
  // The polarity may be dereferenced only because an empty problem means that each option got a
  // value; the test of problem must stay first.
  if (problem.empty() && *polarity != 0.0 && *polarity != 1.0) problem = "--polarity is 0 or 1";
  if (!problem.empty()) {
    return usageError("peaks", problem);
  }
  const Result<Recording> read = readWithChannels(o.file, {*active, *threshold});
  if (!read.ok()) return fail(read.error);
  const Recording& rec = read.value;

  PeakRequest request;
  request.activeChannel = *active;
  request.thresholdChannel = *threshold;
  request.level = *level;
  request.startMs = *from;
  request.endMs = *to;
  request.delayMs = *delay;
  request.deadTimeMs = *dead;
  PeakState state;
  // Fills state, which the table lines and the closing counts are taken from, so it has to succeed
  // before they are used.
  const Result<PeakStretch> run = detectPeaks(state, rec, request);
  if (!run.ok()) return fail(o.file + ": " + run.error);

  // Named as the peak panel names it: after the recording, in its directory.
  FileNames names;
  // Made absolute so that a bare name such as "a.tvk" also carries its directory.
  names.set(std::filesystem::absolute(o.file));
  const std::vector<std::string> lines =
      peakTableLines(state, rec, request, run.value, *polarity == 1.0 ? -1 : 1, names.Filename_base);
  std::filesystem::path path;
  // A path from --out is used as given, and --suffix then has no effect.
  if (const std::string* out = o.find("--out")) {
    path = *out;
  } else {
    const std::string* suffix = o.find("--suffix");
    const Result<std::filesystem::path> name = peakFileName(names.Dir, names.Filename_base, suffix ? *suffix : "");
    if (!name.ok()) return fail(name.error);
    path = name.value;
  }
  const Result<PeakSave> saved = savePeakLines(path, lines, state.NumThresholds);
  if (!saved.ok()) return fail(saved.error);
  // The segments are one more than the crossings: a NumThresholds of 5 prints 4 crossings and 5
  // segments.
  std::printf("%s: %d crossings, %d segments\n", path.string().c_str(), state.NumThresholds - 1,
              state.NumThresholds);
  return 0;
}

int runWaveform(const Args& args) {
  Options o;
  std::string problem =
      parseOptions(args, {"--channel", "--from", "--to", "--min-interval", "--cycles", "--out"}, o);
  std::optional<int> c;
  std::optional<double> from, to, interval, cycles;
  for (std::string p : {problem, channel(o, "--channel", c), number(o, "--from", from), number(o, "--to", to),
                        number(o, "--min-interval", interval), number(o, "--cycles", cycles)}) {
    if (problem.empty()) problem = p;
  }
  // Guards the later cast to int: 12.5 fails the first test, and so does a NaN, which never equals
  // itself; infinity fails the second. The limit of 1e9 fits a 32-bit int.
  if (problem.empty() && (*cycles != std::trunc(*cycles) || std::abs(*cycles) > 1e9))
    problem = "--cycles needs a whole number";
  // The path is dereferenced without another check when the record is written.
  if (problem.empty() && o.find("--out") == nullptr) problem = "--out is required";
  if (!problem.empty()) {
    return usageError("waveform", problem);
  }
  const Result<Recording> read = readWithChannels(o.file, {*c});
  if (!read.ok()) return fail(read.error);
  const Recording& rec = read.value;

  WaveformState state;
  // The three analysis steps share state and depend on their order: the stretch is cut out, its
  // zero crossings are found, and then the cycles are averaged.
  const Status cut = extractWaveform(state, rec.Ch_in_mV.view(static_cast<std::size_t>(*c)), rec.Dt, *from, *to);
  if (!cut.ok()) return fail(o.file + ": " + cut.error);
  const int crossings = findZeroCrossings(state, *interval, rec.Dt);
  // One full cycle lies between two upward crossings, so a single crossing gives nothing to
  // average.
  if (crossings <= 1) {
    return fail(o.file + ": " + std::to_string(crossings) +
                " upward zero crossing(s) between the times; at least two are needed");
  }
  const UnitaryResult average = extractUnitaryWaveform(state, static_cast<int>(*cycles), rec.Dt);
  // An error from the averaging is only a warning here; the record is still written and the
  // command can still return 0.
  if (!average.error.empty()) std::fprintf(stderr, "warning: %s\n", average.error.c_str());
  const std::filesystem::path out = *o.find("--out");
  const Status written = writeTextFile(out, formatWaveformRecord(state));
  if (!written.ok()) return fail(written.error);
  // The period is read from Wf at index kUnitaryPoints.
  std::printf("%s: %d cycles averaged, period %.4f ms\n", out.string().c_str(), state.NumOfWaveforms,
              state.Wf[kUnitaryPoints]);
  return 0;
}

}  // namespace vantrel::cli
