// Subcommands of vantrel-cli. Each takes the arguments after its name and
// returns the process exit status; errors go to stderr as "error: <message>".
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/recording.h"

namespace vantrel::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

// The usage line of a command (after "vantrel-cli "), or null for an
// unknown command.
const char* usageOf(const std::string& command);

// A wrong command line: "error: <problem>" and the command's usage on
// stderr; returns the usage-error status, 2.
int usageError(const std::string& command, const std::string& problem);

// Prints "error: <message>" to stderr and returns the exit status.
inline int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  return status;
}

// Prints what the reader skipped or found short as "warning: <message>" on
// stderr; the command goes on and still succeeds.
inline void printReadWarnings(const Recording& rec) {
  for (const std::string& w : rec.readWarnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
}

// Appends v as a JSON number with full double precision; JSON has no NaN or
// infinity, so those are written as null.
inline void putJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  out += text;
}

// Appends `, "name": v` (without the comma when first) to a JSON object.
inline void putJsonMember(std::string& out, const std::string& name, double v, bool first = false) {
  if (!first) out += ", ";
  out += '"';
  out += name;
  out += "\": ";
  putJsonNumber(out, v);
}

// Appends text as a JSON string. Bytes that are not valid UTF-8 (and, with
// latin1, every byte above 126: the recordings' 8-bit texts carry no
// encoding) are taken as Latin-1 and escaped, so the output is always valid
// JSON.
inline void putJsonString(std::string& out, const std::string& text, bool latin1) {
  auto escape = [&out](unsigned code) {
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", code);
    out += esc;
  };
  // The length of the valid UTF-8 sequence starting at i, or 0.
  auto utf8Length = [&text](std::size_t i) -> std::size_t {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
  };
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t n = latin1 ? 0 : utf8Length(i); n > 0) {
      out.append(text, i, n);
      i += n - 1;
    } else {
      escape(c);
    }
  }
  out += '"';
}

// A whole finite number, or nothing when the text is not one.
inline std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A channel number: a whole number from 0 to kMaxChannels - 1.
inline std::optional<int> parseChannelNumber(const std::string& text) {
  const std::optional<double> v = parseNumber(text);
  if (!v || *v != std::trunc(*v) || *v < 0 || *v >= kMaxChannels) return std::nullopt;
  return static_cast<int>(*v);
}

int runInfo(const Args& args);
int runDemo(const Args& args);
int runSpikes(const Args& args);
int runExport(const Args& args);
int runParams(const Args& args);
int runFilter(const Args& args);
int runNormalize(const Args& args);
int runSpectrum(const Args& args);
int runPeaks(const Args& args);
int runWaveform(const Args& args);
int runSweeps(const Args& args);
int runFit(const Args& args);
int runEvents(const Args& args);
int runBatch(const Args& args);
#ifdef VANTREL_CLI_PRINT
int runPrint(const Args& args);
#endif

}  // namespace vantrel::cli
