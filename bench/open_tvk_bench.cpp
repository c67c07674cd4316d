// Opening a large Tavik recording (8 channels, 735 layout, 20 million samples
// per channel, 320 MB, generated once into the temporary folder) from the
// page cache up to every value converted, against a baseline measured in the same iteration: reading the
// file into a fresh buffer and converting every sample once into fresh
// per-channel arrays. Reported: open_s, baseline_s, ratio = open / baseline,
// and the peak memory the open added, in bytes per sample. The same baseline
// with huge-page buffers (baseline_huge_s, ratio_huge) separates the reader's
// own cost from the page-fault cost of fresh memory, which dominates here.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/binary_file.h"
#include "formats/tvk_reader.h"

namespace {

using vantrel::bench::resetPeak;
using vantrel::bench::secondsSince;
using vantrel::bench::statusBytes;

constexpr int kChannels = 8;
constexpr std::int64_t kPerChannel = 20'000'000;
constexpr std::int64_t kSamples = kChannels * kPerChannel;

const vantrel::bench::BenchFile& benchFile() {
  static const vantrel::bench::BenchFile file = vantrel::bench::tavik735File(kChannels, kPerChannel);
  return file;
}

double baselineSeconds(bool hugePages) {
  return vantrel::bench::readAndConvertSeconds(benchFile(), [](int i) { return 0.00244141 / (i + 1); }, hugePages);
}

void BM_OpenTvk735(benchmark::State& state) {
  {
    // Warm the page cache and the allocator once.
    auto warm = vantrel::Open_tvk(benchFile().path);
    if (!warm.ok()) {
      state.SkipWithError(warm.error.c_str());
      return;
    }
  }
  double openTotal = 0, baseTotal = 0, hugeTotal = 0, peakPerSample = 0;
  for (auto _ : state) {
    // The huge-page baseline runs where the open does, right after huge pages
    // were released (by the warm-up or the previous iteration), so both find them.
    hugeTotal += baselineSeconds(true);
    const std::int64_t before = statusBytes("VmRSS:");
    resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    auto rec = vantrel::Open_tvk(benchFile().path);
    rec.value.Ch_in_mV.finishConversion();
    const double seconds = secondsSince(t0);
    const std::int64_t peak = statusBytes("VmHWM:");
    benchmark::DoNotOptimize(rec.value.Ch_in_mV[0].data());
    state.SetIterationTime(seconds);
    openTotal += seconds;
    peakPerSample =
        std::max(peakPerSample, static_cast<double>(peak - before) / static_cast<double>(kSamples));
    rec = {};
    baseTotal += baselineSeconds(false);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_s"] = openTotal / n;
  state.counters["baseline_s"] = baseTotal / n;
  state.counters["ratio"] = openTotal / baseTotal;
  state.counters["baseline_huge_s"] = hugeTotal / n;
  state.counters["ratio_huge"] = openTotal / hugeTotal;
  state.counters["peak_bytes_per_sample"] = peakPerSample;
}
BENCHMARK(BM_OpenTvk735)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
