// A console reporter that also keeps each benchmark's mean real time per
// iteration, so a benchmark's main can print its figures as ratios to a
// baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vantrel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // seconds by "<name>/real_time"

  // Prints every benchmark's time as a ratio to the named baseline's; nothing
  // when the baseline did not run.
  void printRatiosTo(const std::string& baseline) const {
    const auto base = times.find(baseline + "/real_time");
    if (base == times.end() || base->second <= 0.0) return;
    for (const auto& [name, seconds] : times) {
      std::printf("ratio %-32s %6.2f x %s\n", name.c_str(), seconds / base->second, baseline.c_str());
    }
  }
};

}  // namespace vantrel::bench
