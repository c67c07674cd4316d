// Runs numerical oracles (numpy, scipy) through Debian's /usr/bin/python3:
// samples go to the script as raw doubles in a file, results come back as
// text, one line of numbers per result.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace vantrel::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// Why the oracle cannot run (for GTEST_SKIP), or empty when it can.
inline std::string pythonModulesMissing(const std::string& modules) {
  if (!std::filesystem::exists(kPython)) return "needs /usr/bin/python3 with " + modules;
  const std::string command = std::string(kPython) + " -c \"import " + modules + "\" 2>/dev/null";
  if (std::system(command.c_str()) != 0) return modules + " not available to /usr/bin/python3";
  return {};
}

// Runs a script (which must not contain a single quote) and returns its
// standard output; empty when it failed.
inline std::string runPython(const std::string& script) {
  const CommandRun run = runCommand(std::string(kPython) + " -c '" + script + "' 2>/dev/null");
  return run.status == 0 ? run.output : std::string();
}

inline void writeDoubles(const std::filesystem::path& path, std::span<const double> values) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size_bytes()));
}

// The numbers of each output line.
inline std::vector<std::vector<double>> numberLines(const std::string& text) {
  std::vector<std::vector<double>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    std::vector<double> v;
    for (double d; values >> d;) v.push_back(d);
    lines.push_back(std::move(v));
  }
  return lines;
}

}  // namespace vantrel::test
