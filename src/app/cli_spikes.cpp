// vantrel-cli spikes: spike and burst detection on one channel of a
// recording, the three burst ranges when cursors are given, and the result
// file the spikes panel saves.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "analysis/results.h"
#include "analysis/spike_analysis.h"
#include "app/cli_commands.h"
#include "formats/recording_io.h"

namespace vantrel::cli {

namespace {

// The optional members keep "not given" apart from a real value, so a threshold of 0 is accepted
// while a missing one is reported.
struct SpikesOptions {
  std::string file;
  std::optional<int> channel;
  std::optional<double> threshold, deadTimeMs, burstIntervalMs;
  std::optional<std::pair<double, double>> cursors;
  std::optional<std::string> out;
};

// Parses the arguments; an error message when they do not fit.
std::string parse(const Args& args, SpikesOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Reads the argument k places after the current one without moving i. A missing argument and a
    // malformed number both give nullopt, so the caller needs one test for both and advances i
    // itself.
    auto value = [&](std::size_t k) -> std::optional<double> {
      return i + k < args.size() ? parseNumber(args[i + k]) : std::nullopt;
    };
    if (a == "--channel") {
      o.channel = i + 1 < args.size() ? parseChannelNumber(args[i + 1]) : std::nullopt;
      if (!o.channel) return "--channel needs a channel number";
      ++i;
    } else if (a == "--threshold" || a == "--dead-time" || a == "--burst-interval") {
      // Three options share this branch; the value is checked once and then stored in the member
      // that the option's name selects. A repeated option overwrites the earlier value.
      const std::optional<double> v = value(1);
      if (!v) return a + " needs a number";
      (a == "--threshold" ? o.threshold : a == "--dead-time" ? o.deadTimeMs : o.burstIntervalMs) = v;
      ++i;
    } else if (a == "--cursors") {
      const std::optional<double> t1 = value(1);
      const std::optional<double> t2 = value(2);
      if (!t1 || !t2) return "--cursors needs two times in ms";
      o.cursors = std::make_pair(*t1, *t2);
      // Skips both times: for "--cursors 100 250" the loop goes on after 250.
      i += 2;
    } else if (a == "--out") {
      if (i + 1 >= args.size()) return "--out needs a path";
      o.out = args[++i];
    } else if (!a.starts_with("--") && o.file.empty()) {
      o.file = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  // Required options are checked after the loop, so they may come in any order, and the first one
  // missing in this sequence is reported.
  if (o.file.empty()) return "no recording file given";
  if (!o.channel) return "--channel is required";
  if (!o.threshold) return "--threshold is required";
  if (!o.deadTimeMs) return "--dead-time is required";
  if (!o.burstIntervalMs) return "--burst-interval is required";
  return {};
}

}  // namespace

int runSpikes(const Args& args) {
  SpikesOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) return usageError("spikes", problem);
  const std::filesystem::path file = o.file;
  const Result<Recording> read = readRecording(file);
  if (!read.ok()) return fail(file.string() + ": " + read.error);
  const Recording& rec = read.value;
  printReadWarnings(rec);
  const int c = *o.channel;
  // Needs the recording, so it cannot be part of parse. It has to come before the view of channel
  // c is taken.
  if (c >= rec.NumChannels) {
    return fail(file.string() + " has " + std::to_string(rec.NumChannels) +
                " channels; there is no channel " + std::to_string(c));
  }

  SpikeAnalysis state;
  // Fills state with the spikes and bursts that the ranges, the result text and the closing line
  // draw on.
  const SpikeExtraction e = extractSpikes(state, rec.Ch_in_mV.view(c), rec.Dt, rec.Max_t_in_data,
                                          *o.threshold, *o.deadTimeMs, *o.burstIntervalMs);
  if (!e.error.empty()) return fail(e.error);
  // Finding no crossing is a failure of the command: no result file is written and the error names
  // the channel.
  if (!e.found) return fail(file.string() + ": no threshold crossing on channel " + std::to_string(c));
  // Reaching the burst limit is only a warning; the results are still saved.
  if (e.burstLimit) std::fprintf(stderr, "warning: %s\n", kBurstLimitMessage);
  // Comes after the extraction, whose state it works on, and before the formatting, which sees
  // nothing but that state. The cursor times are passed in the order given, without sorting.
  if (o.cursors) {
    for (BurstRange r : {BurstRange::Before, BurstRange::Between, BurstRange::After}) {
      extractRange(state, r, o.cursors->first, o.cursors->second, rec.Max_t_in_data);
    }
  }

  const std::string text = formatSpikeResults(state);
  std::filesystem::path written;
  // A path from --out is written as given; otherwise saveSpikeResults settles the file name and
  // returns the path for the closing line.
  if (o.out) {
    written = *o.out;
    const Status s = writeTextFile(written, text);
    if (!s.ok()) return fail(s.error);
  } else {
    // Named like the spikes panel names it: after the file-name field, in the recording's directory.
    const std::string field = rec.texts.filename.empty() ? file.filename().string() : rec.texts.filename;
    // A bare file name has no parent path, so "." stands for the current directory.
    const std::filesystem::path dir =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const Result<std::filesystem::path> saved = saveSpikeResults(dir, field, text);
    if (!saved.ok()) return fail(saved.error);
    written = saved.value;
  }
  std::printf("%s: %d spikes, %d bursts\n", written.string().c_str(), state.Num_spikes,
              state.bursts.Num_cycles);
  return 0;
}

}  // namespace vantrel::cli
