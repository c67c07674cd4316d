// vantrel-cli export: writes a recording as a Tavik, ABF, text, ATF or EDF+
// file through the writers the main window's save commands use. --channels stands for the
// ticked channel checkboxes and --from/--to for the visible time window of
// the ranged saves. An EDF+ export carries the annotations the recording was
// read with.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "formats/abf_reader.h"
#include "formats/abf_writer.h"
#include "formats/ascii_export.h"
#include "formats/atf_writer.h"
#include "formats/edf_writer.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"

namespace vantrel::cli {

namespace {


// Holds the parsed command line. Unset channels mean all channels, and unset times the full
// length; runExport also picks some writers by whether these were given. An empty format means
// that --format was missing.
struct ExportOptions {
  std::string file, out, format;
  std::optional<std::vector<int>> channels;
  std::optional<double> fromMs, toMs;
};

// "0,2,5": each a whole channel number below 11, in any order, each once.
std::optional<std::vector<int>> parseChannels(const std::string& text) {
  std::vector<int> out;
  std::size_t at = 0;
  // The test is <= so that the piece after the last comma is parsed too, even an empty one. For
  // "0,2" the pieces start at 0 and 2; no comma follows the second, so npos is cut to the size 3,
  // at becomes 4 and the loop ends.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::optional<int> channel = parseChannelNumber(text.substr(at, comma - at));
    if (!channel) return std::nullopt;
    out.push_back(*channel);
    at = comma + 1;
  }
  return out;
}

// Fills o and returns an empty string, or the message for the first problem met. File names are
// collected first and counted after the loop, so they may stand before, between or after the
// options; the first is read and the second written.
std::string parse(const Args& args, ExportOptions& o) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--format") {
      if (!hasValue) return "--format needs tvk, abf, asc, atf or edf";
      o.format = args[++i];
    } else if (a == "--channels") {
      // The assignment sits inside the test: a list that cannot be parsed leaves channels unset
      // and ends in the message.
      if (!hasValue || !(o.channels = parseChannels(args[i + 1]))) return "--channels needs a list like 0,2";
      ++i;
    } else if (a == "--from" || a == "--to") {
      const std::optional<double> v = hasValue ? parseNumber(args[i + 1]) : std::nullopt;
      if (!v) return a + " needs a time in ms";
      (a == "--from" ? o.fromMs : o.toMs) = v;
      ++i;
    } else if (!a.starts_with("--")) {
      positional.push_back(a);
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  if (positional.size() != 2) return "give the recording file and the output file";
  o.file = positional[0];
  o.out = positional[1];
  // This also catches a missing --format, since the string is then still empty.
  if (o.format != "tvk" && o.format != "abf" && o.format != "asc" && o.format != "atf" && o.format != "edf")
    return "--format must be tvk, abf, asc, atf or edf";
  if (o.fromMs.has_value() != o.toMs.has_value()) return "--from and --to go together";
  return {};
}

// Reads the recording; ABF files through the ABF reader so that its warning
// is shown too.
Result<Recording> read(const std::filesystem::path& file) {
  const std::string name = file.string();
  // The length test comes first because size() - 3 would wrap for a shorter name.
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "abf") == 0) {
    AbfOpenResult opened = OpenAbfFile(file);
    // A nonzero status means no recording, and the messages are joined with spaces into one error.
    // With status 0 the same list holds warnings, which go to stderr.
    if (opened.status != 0) {
      std::string error;
      for (const UserMessage& m : opened.messages) error += (error.empty() ? "" : " ") + m.text;
      return Result<Recording>::failure(error);
    }
    for (const UserMessage& m : opened.messages) std::fprintf(stderr, "warning: %s\n", m.text.c_str());
    return {std::move(opened.rec), {}};
  }
  return readRecording(file);
}

}  // namespace

int runExport(const Args& args) {
  ExportOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) {
    return usageError("export", problem);
  }
  const std::filesystem::path file = o.file;
  const std::filesystem::path out = o.out;
  const Result<Recording> loaded = read(file);
  if (!loaded.ok()) return fail(file.string() + ": " + loaded.error);
  const Recording& rec = loaded.value;
  printReadWarnings(rec);

  // The channel checkboxes: the listed channels, or all of them.
  PerChannel<int> Check{};
  if (o.channels) {
    for (int c : *o.channels) {
      // Checked before Check is indexed, so a number beyond the file's channels is not ticked.
      if (c >= rec.NumChannels) {
        return fail(file.string() + " has " + std::to_string(rec.NumChannels) +
                    " channels; there is no channel " + std::to_string(c));
      }
      // Check doubles as the record of channels already seen: in "0,2,0" the second 0 finds its
      // slot at 1 and is refused.
      if (Check[static_cast<std::size_t>(c)] == 1)
        return fail("channel " + std::to_string(c) + " is listed twice");
      Check[static_cast<std::size_t>(c)] = 1;
    }
  } else {
    Check.fill(1);
  }
  const std::vector<int> channels = tickedChannels(rec, Check);
  // parse lets the two times through only as a pair, so one of them decides.
  const bool ranged = o.fromMs.has_value();

  Status saved;
  // Starts as the full length and is narrowed for a ranged save. The sample count printed at the
  // end comes from it.
  SampleRange range{0, rec.Ch_size};
  if (o.format == "asc") {
    if (ranged) {
      saved = writeAsciiCheckedRange(rec, Check, *o.fromMs, *o.toMs, out);
      // The ASCII writer takes the times themselves and finds its own samples; this range serves
      // only the count printed below. The other formats get their range from sampleRangeForWindow
      // and hand it to the writer.
      range = asciiRange(rec, *o.fromMs, *o.toMs);
    } else {
      saved = o.channels ? writeAsciiChecked(rec, Check, out) : writeAsciiAll(rec, out);
    }
  } else {
    if (ranged) range = sampleRangeForWindow(rec, *o.fromMs, *o.toMs);
    if (o.format == "atf") {
      saved = writeAtfFile(rec, rec.texts, channels, range, out);
    } else if (o.format == "edf") {
      saved = writeEdfFile(rec, rec.texts, channels, range, rec.annotations, out);
    } else if (o.format == "abf") {
      // ABF and the Tavik writers take the output path before the channels and the range, unlike
      // the ATF and EDF writers.
      saved = writeAbfFile(rec, rec.texts, out, channels, range);
    } else if (!ranged && !o.channels) {
      // The whole-file writer takes neither channels nor range, so it is used only when neither
      // option was given. Listing all the channels by hand still goes through the range writer.
      saved = write_tvk_file_all(rec, rec.texts, out);
    } else {
      saved = write_tvk_file_range(rec, rec.texts, out, channels, range);
    }
  }
  if (!saved.ok()) return fail(saved.error);
  std::printf("%s: %zu channels, %lld samples per channel\n", out.string().c_str(), channels.size(),
              static_cast<long long>(range.size()));
  return 0;
}

}  // namespace vantrel::cli
