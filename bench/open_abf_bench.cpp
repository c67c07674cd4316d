// Opening a large ABF file (8 channels of 16-bit samples, 5 million samples
// per channel, 80 MB, generated once into the temporary folder) from the page
// cache up to every value converted, against a baseline measured in the same iteration: reading the file
// into a fresh buffer and converting every sample once into fresh
// per-channel arrays. Reported: open_s, baseline_s, ratio = open / baseline,
// and the peak memory the open added, in bytes per sample.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/abf_reader.h"

namespace {

using vantrel::bench::resetPeak;
using vantrel::bench::secondsSince;
using vantrel::bench::statusBytes;

constexpr int kChannels = 8;
constexpr std::int64_t kPerChannel = 5'000'000;
constexpr std::int64_t kSamples = kChannels * kPerChannel;

const vantrel::bench::BenchFile& benchFile() {
  static const vantrel::bench::BenchFile file = vantrel::bench::abf1File(kChannels, kPerChannel);
  return file;
}

double baselineSeconds() {
  return vantrel::bench::readAndConvertSeconds(benchFile(),
                                               [](int i) { return 10.0 / 32768.0 / (0.01 * (i + 1)); });
}

void BM_OpenAbf(benchmark::State& state) {
  {
    const vantrel::AbfOpenResult warm = vantrel::OpenAbfFile(benchFile().path);
    if (warm.status != 0) {
      state.SkipWithError(warm.messages.empty() ? "cannot read" : warm.messages.front().text.c_str());
      return;
    }
  }
  double openTotal = 0, baseTotal = 0, peakPerSample = 0;
  for (auto _ : state) {
    baseTotal += baselineSeconds();
    const std::int64_t before = statusBytes("VmRSS:");
    resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    const vantrel::AbfOpenResult r = vantrel::OpenAbfFile(benchFile().path);
    r.rec.Ch_in_mV.finishConversion();
    const double seconds = secondsSince(t0);
    const std::int64_t peak = statusBytes("VmHWM:");
    benchmark::DoNotOptimize(r.rec.Ch_in_mV[0].data());
    state.SetIterationTime(seconds);
    openTotal += seconds;
    peakPerSample =
        std::max(peakPerSample, static_cast<double>(peak - before) / static_cast<double>(kSamples));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_s"] = openTotal / n;
  state.counters["baseline_s"] = baseTotal / n;
  state.counters["ratio"] = openTotal / baseTotal;
  state.counters["peak_bytes_per_sample"] = peakPerSample;
}
BENCHMARK(BM_OpenAbf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
