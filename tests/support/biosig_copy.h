// A real ABF 1 recording converted by another program (biosig's save2gdf)
// into an exchange format, for the readers' tests, and the comparison of
// what we read from it with the ABF itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/recording.h"
#include "support/paths.h"
#include "support/run_command.h"

namespace vantrel::test {

inline std::filesystem::path biosigSourceAbf() { return fixturesDir() / "abf" / "pclamp11_4ch_abf1.abf"; }

// Writes biosigSourceAbf() as `format` ("ATF", "EDF") into `out`; empty on
// success, else why not (the reason a test skips with, or a failure text
// starting with "failed:").
inline std::string writeWithBiosig(const std::string& format, const std::filesystem::path& out) {
  const std::filesystem::path abf = biosigSourceAbf();
  if (!std::filesystem::exists(abf)) return "fixture " + abf.string() + " is absent";
  if (runCommand("command -v save2gdf >/dev/null").status != 0) return "save2gdf (biosig-tools) is not installed";
  runCommand("save2gdf -f=" + format + " '" + abf.string() + "' '" + out.string() + "' >/dev/null 2>&1");
  return std::filesystem::exists(out) ? std::string() : "failed: save2gdf wrote no file";
}

// The largest absolute difference between channel c of two recordings of
// the same length.
inline double largestDifference(const Recording& a, const Recording& b, int c) {
  double largest = 0.0;
  for (int j = 0; j < a.Ch_size; ++j) largest = std::max(largest, std::abs(a.Ch_in_mV[c][j] - b.Ch_in_mV[c][j]));
  return largest;
}

}  // namespace vantrel::test
