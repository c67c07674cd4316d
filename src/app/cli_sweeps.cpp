// `vantrel-cli sweeps FILE`: the sweeps of a recording as JSON; with a
// channel and two windows the measurements of every sweep, with --command the
// command waveform of an analog output per sweep, with --average the average
// of the selected sweeps written as a Tavik file.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/sweeps.h"
#include "app/cli_commands.h"
#include "formats/abf_protocol.h"
#include "formats/recording_io.h"
#include "formats/abf_writer.h"
#include "formats/tvk_writer.h"

namespace vantrel::cli {

namespace {


// Each optional stays empty unless its option was given, and a repeated option keeps its last
// value. runSweeps dereferences baseline and window unchecked, relying on the combinations parse
// lets through.
struct Options {
  std::string file;
  std::optional<int> channel;
  std::optional<SweepTimes> baseline, window, subtract;
  std::optional<int> command;
  std::optional<std::string> average;
  std::optional<std::string> selection;
};

// Reads "--name T0 T1" at args[i]; i is left on the last value used.
std::string twoTimes(const Args& args, std::size_t& i, std::optional<SweepTimes>& out) {
  const std::string& name = args[i];
  // Both values must exist before either is read: with five arguments and the option at index 3, 3
  // + 2 >= 5 and it is refused.
  if (i + 2 >= args.size()) return name + " needs two times in ms";
  const std::optional<double> from = parseNumber(args[i + 1]);
  const std::optional<double> to = parseNumber(args[i + 2]);
  if (!from || !to) return name + " needs two times in ms";
  // Written only once both numbers have parsed. The order of the two times is not checked here.
  out = SweepTimes{*from, *to};
  i += 2;
  return "";
}

// Leaves i on the value, so that the loop in parse steps past it. On failure neither i nor out
// changes.
std::string oneValue(const Args& args, std::size_t& i, std::string& out) {
  if (i + 1 >= args.size()) return args[i] + " needs a value";
  out = args[++i];
  return "";
}

std::string parse(const Args& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // This reference stays bound to the option's name while the helpers move i on to its values,
    // so later comparisons and messages still use the name.
    const std::string& a = args[i];
    std::string problem, value;
    if (a == "--baseline") {
      problem = twoTimes(args, i, o.baseline);
    } else if (a == "--window") {
      problem = twoTimes(args, i, o.window);
    } else if (a == "--subtract-baseline") {
      problem = twoTimes(args, i, o.subtract);
    } else if (a == "--channel" || a == "--command") {
      problem = oneValue(args, i, value);
      const std::optional<int> c = parseChannelNumber(value);
      // With no value at all problem is already set, and that message is kept instead of this one.
      if (problem.empty() && !c) problem = a + " needs a channel number";
      (a == "--channel" ? o.channel : o.command) = c;
    } else if (a == "--average") {
      problem = oneValue(args, i, value);
      o.average = value;
    } else if (a == "--sweeps") {
      problem = oneValue(args, i, value);
      o.selection = value;
    } else if (a.starts_with("--") || !o.file.empty()) {
      problem = "unexpected argument '" + a + "'";
    } else {
      // The first bare argument is the recording; a second one finds file filled and is refused by
      // the branch above.
      o.file = a;
    }
    if (!problem.empty()) return problem;
  }
  if (o.file.empty()) return "no recording file given";
  // Either none or all three may be given: --channel with --window alone counts 2 and is refused.
  const int given = (o.channel ? 1 : 0) + (o.baseline ? 1 : 0) + (o.window ? 1 : 0);
  if (given != 0 && given != 3) return "--channel, --baseline and --window go together";
  if ((o.subtract || o.selection) && !o.average) return "--subtract-baseline and --sweeps need --average";
  // The ending is compared case-sensitively, and it later selects the writer.
  if (o.average && !o.average->ends_with(".tvk") && !o.average->ends_with(".abf"))
    return "--average writes a Tavik or ABF file: its name ends in .tvk or .abf";
  return "";
}

}  // namespace

// All steps that can fail come before the JSON is built, so an error return leaves no half-written
// JSON on stdout.
int runSweeps(const Args& args) {
  Options o;
  if (const std::string problem = parse(args, o); !problem.empty()) {
    return usageError("sweeps", problem);
  }
  const Result<Recording> read = readRecording(o.file);
  if (!read.ok()) return fail(o.file + ": " + read.error);
  const Recording& rec = read.value;
  printReadWarnings(rec);
  const std::vector<Sweep> sweeps = rec.sweeps();

  std::vector<SweepMeasurement> measured;
  if (o.channel) {
    // Channels count from 0: with 4 channels the highest accepted number is 3.
    if (*o.channel >= rec.NumChannels) {
      return fail(o.file + " has " + std::to_string(rec.NumChannels) + " channels; there is no channel " +
                  std::to_string(*o.channel));
    }
    Result<std::vector<SweepMeasurement>> m =
        measureSweeps(rec.Ch_in_mV.view(static_cast<std::size_t>(*o.channel)), sweeps, rec.Dt, *o.baseline, *o.window);
    if (!m.ok()) return fail(o.file + ": " + m.error);
    measured = std::move(m.value);
  }

  std::vector<std::vector<double>> command;
  if (o.command) {
    Result<CommandWaveforms> waves = readCommandWaveforms(o.file, rec, *o.command);
    if (!waves.ok()) return fail(o.file + ": " + waves.error);
    // Warnings go to stderr so that stdout holds nothing but JSON.
    for (const std::string& w : waves.value.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    const CommandOutput* output = waves.value.output(*o.command);
    if (output == nullptr) {
      return fail(o.file + ": there is no command waveform of analog output " + std::to_string(*o.command) +
                  (waves.value.outputs.empty() ? " (the file describes none)" : ""));
    }
    // Copied, because waves ends with this block while the samples are printed further down.
    command = output->sweeps;
  }

  if (o.average) {
    std::vector<int> selected;
    if (o.selection) {
      // The selection can only be checked here, since the number of sweeps is known only after
      // reading.
      Result<std::vector<int>> s = parseSweepSelection(*o.selection, static_cast<int>(sweeps.size()));
      if (!s.ok()) return fail(s.error);
      selected = std::move(s.value);
    } else {
      // Without --sweeps the average takes all of them: three sweeps give 0, 1, 2.
      for (std::size_t k = 0; k < sweeps.size(); ++k) selected.push_back(static_cast<int>(k));
    }
    const Result<Recording> avg = averageSweeps(rec, selected, o.subtract);
    if (!avg.ok()) return fail(o.file + ": " + avg.error);
    // parse admits two endings only, so a name that does not end in .abf ends in .tvk.
    const Status written = o.average->ends_with(".abf") ? save_abf_all(avg.value, avg.value.texts, *o.average)
                                                        : write_tvk_file_all(avg.value, avg.value.texts, *o.average);
    if (!written.ok()) return fail(written.error);
  }

  std::string out = "{\"sweeps\": [";
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    // The separator goes before an entry, so no comma trails the last one, and a recording without
    // sweeps gives an empty array.
    out += k == 0 ? "\n  " : ",\n  ";
    out += "{\"index\": " + std::to_string(k) + ", \"start_sample\": " + std::to_string(sweeps[k].start) +
           ", \"samples\": " + std::to_string(sweeps[k].length) + ", \"start_ms\": ";
    // Dt is the sample interval in ms: a sweep starting at sample 20000 with Dt 0.05 starts at
    // 1000 ms.
    putJsonNumber(out, static_cast<double>(sweeps[k].start) * rec.Dt);
    out += '}';
  }
  out += "]";
  // The measurements and command keys appear only when asked for; without the option the key is
  // missing, not empty.
  if (o.channel) {
    out += ",\n\"measurements\": [";
    for (std::size_t k = 0; k < measured.size(); ++k) {
      const SweepMeasurement& m = measured[k];
      out += k == 0 ? "\n  " : ",\n  ";
      out += "{\"sweep\": " + std::to_string(m.sweep);
      putJsonMember(out, "baseline", m.baseline);
      putJsonMember(out, "peak", m.peak);
      putJsonMember(out, "peak_ms", m.peakMs);
      putJsonMember(out, "min", m.min);
      putJsonMember(out, "max", m.max);
      putJsonMember(out, "mean", m.mean);
      putJsonMember(out, "area", m.area);
      putJsonMember(out, "rise_ms", m.riseMs);
      putJsonMember(out, "half_width_ms", m.halfWidthMs);
      out += '}';
    }
    out += "]";
  }
  if (o.command) {
    out += ",\n\"command\": [";
    // One inner array per sweep, in the order the command output lists them.
    for (std::size_t k = 0; k < command.size(); ++k) {
      out += k == 0 ? "\n  [" : ",\n  [";
      for (std::size_t j = 0; j < command[k].size(); ++j) {
        if (j > 0) out += ", ";
        putJsonNumber(out, command[k][j]);
      }
      out += ']';
    }
    out += "]";
  }
  out += "}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace vantrel::cli
