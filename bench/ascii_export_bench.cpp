// The text export of a 4-channel recording of 500,000 samples per channel
// (about 20 MB of text) against a baseline measured in the same run: the same
// lines formatted with snprintf into a buffer and written once with fwrite.
// Reported: export_s, baseline_s and ratio = export / baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "formats/ascii_export.h"

namespace {

using vantrel::bench::secondsSince;

constexpr int kChannels = 4;
constexpr std::int32_t kPerChannel = 500'000;

vantrel::Recording makeRecording() {
  vantrel::Recording rec;
  rec.NumChannels = kChannels;
  rec.Ch_size = kPerChannel;
  rec.Dt = 0.05;
  // 500,000 samples at a step of 0.05 give an end time of 25,000.
  rec.Max_t_in_data = kPerChannel * rec.Dt;
  for (int c = 0; c < kChannels; ++c) {
    auto& values = rec.Ch_in_mV[static_cast<std::size_t>(c)];
    values.resize(kPerChannel);
    // Channel c oscillates c + 1 times as fast as channel 0, within -60 to 60, so signs and digit
    // counts vary along the text.
    for (std::int32_t j = 0; j < kPerChannel; ++j)
      values[static_cast<std::size_t>(j)] = 60.0 * std::sin(j * 0.001 * (c + 1));
  }
  return rec;
}

// The time covers formatting, growth of the string, and opening, writing and closing the file.
// Rows are built from kChannels, so rec must hold that many channels of Ch_size samples.
double baselineSeconds(const vantrel::Recording& rec, const std::filesystem::path& path) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string text;
  char line[256];
  for (std::int32_t i = 0; i < rec.Ch_size; ++i) {
    // n excludes the terminating null, so append copies just the text. The last time, 499,999 *
    // 0.05, prints as "24999.95 ", far below 256 characters.
    int n = std::snprintf(line, sizeof line, "%.2f ", i * rec.Dt);
    text.append(line, static_cast<std::size_t>(n));
    for (int c = 0; c < kChannels; ++c) {
      // The last channel ends the row: row 0 is "0.00 0.00000 0.00000 0.00000 0.00000\r\n".
      n = std::snprintf(line, sizeof line, c == kChannels - 1 ? "%.5f\r\n" : "%.5f ",
                        rec.Ch_in_mV[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
      text.append(line, static_cast<std::size_t>(n));
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  // Closing flushes stdio's buffer, so that cost falls inside the measured time.
  std::fclose(f);
  return secondsSince(t0);
}

void BM_AsciiExport(benchmark::State& state) {
  const vantrel::Recording rec = makeRecording();
  const auto dir = std::filesystem::temp_directory_path();
  const auto ours = dir / "vantrel_ascii_bench.asc";
  const auto base = dir / "vantrel_ascii_bench_baseline.asc";
  double exportTotal = 0, baseTotal = 0;
  for (auto _ : state) {
    // Running the baseline in every iteration exposes both writers to similar machine load.
    baseTotal += baselineSeconds(rec, base);
    const auto t0 = std::chrono::steady_clock::now();
    const vantrel::Status s = vantrel::writeAsciiAll(rec, ours);
    const double seconds = secondsSince(t0);
    if (!s.ok()) {
      state.SkipWithError(s.error.c_str());
      break;
    }
    // Manual timing reports the export alone, leaving out the baseline run in the same iteration.
    state.SetIterationTime(seconds);
    exportTotal += seconds;
  }
  std::filesystem::remove(ours);
  std::filesystem::remove(base);
  const auto n = static_cast<double>(state.iterations());
  state.counters["export_s"] = exportTotal / n;
  state.counters["baseline_s"] = baseTotal / n;
  // The iteration count cancels, so totals give the same ratio as the means.
  state.counters["ratio"] = exportTotal / baseTotal;
}
BENCHMARK(BM_AsciiExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
