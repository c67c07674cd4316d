// `vantrel-cli info FILE [--values]`: the recording model after reading FILE,
// as one JSON object on stdout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "app/cli_commands.h"
#include "formats/recording_io.h"

namespace vantrel::cli {

namespace {

// Texts are 8-bit characters without an encoding: bytes above 127 are
// taken as Latin-1.
void putString(std::string& out, const std::string& s) { putJsonString(out, s, true); }

// Writes count elements on one line, so 1, 2, 3 becomes [1, 2, 3] and a count of zero becomes [].
// The count is separate from the range because per-channel fields are cut at the recording's
// channel number; it must not exceed what values holds, as nothing here checks it.
template <typename Range, typename Put>
void putArray(std::string& out, const Range& values, std::size_t count, Put put) {
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    put(out, values[i]);
  }
  out += ']';
}

void putInt(std::string& out, long long v) { out += std::to_string(v); }

// The key goes out without escaping, so it has to be a plain literal with no quotes or
// backslashes.
void putKey(std::string& out, const char* key) {
  out += "  \"";
  out += key;
  out += "\": ";
}

}  // namespace

int runInfo(const Args& args) {
  std::string file;
  bool values = false;
  // --values may stand before or after the file. A second file name or another option starting
  // with "--" ends the command with a usage error.
  for (const std::string& a : args) {
    if (a == "--values") {
      values = true;
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else {
      return usageError("info", "unexpected argument '" + a + "'");
    }
  }
  if (file.empty()) {
    return usageError("info", "no recording file given");
  }
  const Result<Recording> read = readRecording(file);
  if (!read.ok()) return fail(read.error);
  // A reference into read, which therefore has to live as long as rec is used.
  const Recording& rec = read.value;
  printReadWarnings(rec);
  const auto n = static_cast<std::size_t>(rec.NumChannels);
  const auto putI = [](std::string& o, auto v) { putInt(o, v); };
  const auto putD = [](std::string& o, double v) { putJsonNumber(o, v); };
  const auto putS = [](std::string& o, const std::string& v) { putString(o, v); };

  // The text is collected in memory and written in one go at the end, so a recording that cannot
  // be read leaves stdout empty.
  std::string out = "{\n";
  // Opens the next member, with the comma that ends the one before.
  bool first = true;
  // The caller must write exactly one value after each call. The first call adds no comma; the
  // second puts ",\n" before its key, and the last value is closed by the final brace.
  const auto key = [&out, &first](const char* name) {
    if (!first) out += ",\n";
    first = false;
    putKey(out, name);
  };
  key("NumChannels");
  putInt(out, rec.NumChannels);
  key("Ch_size");
  putInt(out, rec.Ch_size);
  key("Dt");
  putJsonNumber(out, rec.Dt);
  key("Max_t_in_data");
  putJsonNumber(out, rec.Max_t_in_data);
  key("Version");
  putInt(out, rec.Version);
  key("Specifications");
  putArray(out, rec.Specifications, rec.Specifications.size(), putI);
  key("GainList");
  // Per-channel fields stop at n, while fields such as Specifications and Flags are printed at
  // their full size.
  putArray(out, rec.GainList, n, putI);
  key("Scale_factor");
  putArray(out, rec.Scale_factor, n, putD);
  key("Units");
  putArray(out, rec.Units, n, putS);
  key("Flags");
  putArray(out, rec.Flags, rec.Flags.size(), putI);
  key("Header_len");
  putArray(out, rec.Header_len, rec.Header_len.size(), putI);
  key("ConversionFactor");
  putJsonNumber(out, rec.ConversionFactor);
  key("names");
  putArray(out, rec.texts.names, n, putS);
  key("comment");
  putString(out, rec.texts.comment);
  key("filename");
  putString(out, rec.texts.filename);
  key("date");
  putString(out, rec.texts.date);
  key("time");
  putString(out, rec.texts.time);
  key("annotations");
  out += '[';
  for (std::size_t i = 0; i < rec.annotations.size(); ++i) {
    const Annotation& a = rec.annotations[i];
    out += i > 0 ? ", {\"onsetMs\": " : "{\"onsetMs\": ";
    putJsonNumber(out, a.onsetMs);
    out += ", \"durationMs\": ";
    putJsonNumber(out, a.durationMs);
    out += ", \"text\": ";
    putJsonString(out, a.text, false);  // EDF+ annotation texts are UTF-8
    out += '}';
  }
  out += ']';
  key("channels");
  out += "[\n";
  for (std::size_t i = 0; i < n; ++i) {
    // Summed block by block in sample order: a channel still in counts is
    // never converted whole.
    const ChannelSamples v = rec.Ch_in_mV.view(i);
    double sum = 0.0, sumsq = 0.0;
    v.forEachBlock(0, v.size(), [&](std::span<const double> block, std::size_t) {
      for (double x : block) {
        sum += x;
        sumsq += x * x;
      }
    });
    // Short channels give fewer than ten values: with 4 samples both lists hold the same 4, with
    // 15 they hold samples 0 to 9 and 5 to 14, and an empty channel gives two empty lists.
    const std::size_t head = std::min<std::size_t>(10, v.size());
    // This first hides the flag of the same name; key still uses the flag, which it captured by
    // reference.
    std::vector<double> first(head), last(head);
    v.copyTo(0, head, first.data());
    // The start cannot wrap below zero, because head is at most v.size().
    v.copyTo(v.size() - head, v.size(), last.data());
    out += "    {\"first\": ";
    putArray(out, first, head, putD);
    out += ", \"last\": ";
    putArray(out, last, head, putD);
    out += ", \"sum\": ";
    putJsonNumber(out, sum);
    out += ", \"sumsq\": ";
    putJsonNumber(out, sumsq);
    if (values) {
      out += ", \"values\": ";
      putArray(out, v, v.size(), putD);
    }
    out += i + 1 < n ? "},\n" : "}\n";
  }
  out += "  ]\n}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  // The exit status comes from the flush: 0 when it succeeds, otherwise 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace vantrel::cli
