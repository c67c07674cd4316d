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
