// Helpers shared by the benchmarks: writing large synthetic sample sections
// and reading this process's memory figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vantrel::bench {

// Appends `count` 16-bit samples cycling through [-span/2, span/2) to out,
// in chunks, so a file of hundreds of megabytes never sits in memory.
inline void writeSampleRamp(std::ofstream& out, std::int64_t count, std::int64_t span) {
  std::vector<std::int16_t> chunk(1 << 20);
  for (std::int64_t done = 0; done < count; done += static_cast<std::int64_t>(chunk.size())) {
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      chunk[k] = static_cast<std::int16_t>((done + static_cast<std::int64_t>(k)) * 7919 % span - span / 2);
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 2));
  }
}

// A memory line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
inline std::int64_t statusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size())) * 1024;
  }
  return 0;
}

// Seconds on the steady clock since start.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resets the peak resident size so the next VmHWM reading covers one run.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace vantrel::bench
