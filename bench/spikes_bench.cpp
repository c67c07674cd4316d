// Spike detection and burst grouping on one channel of 20 million samples
// with 100 000 crossings, against one streaming pass over the same samples.
// Prints each figure as a ratio to the streaming pass of the same run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/spike_analysis.h"
#include "bench_support.h"
#include "ratio_reporter.h"

namespace {

constexpr double kDtMs = 0.05;  // 20 kHz: 20 M samples are 1000 s
constexpr std::size_t kSamples = 20'000'000;
constexpr double kThreshold = 1.0;

// Noise around 0 with 1000 bursts of 100 spikes (5 samples at 2.0, 100 samples
// apart), one burst every 20 000 samples: 100 000 crossings.
const std::vector<double>& channel() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kSamples);
    madvise(v.data(), v.size() * sizeof(double), MADV_HUGEPAGE);
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (double& s : v) s = noise(rng);
    for (std::size_t burst = 0; burst < 1000; ++burst) {
      for (std::size_t spike = 0; spike < 100; ++spike) {
        const std::size_t at = 20000 * burst + 1000 + 100 * spike;
        for (std::size_t i = 0; i < 5; ++i) v[at + i] = 2.0;
      }
    }
    return v;
  }();
  return x;
}

// Baseline: one streaming pass over the samples (bench::countAbove).
void StreamingPass(benchmark::State& state) {
  const std::vector<double>& x = channel();
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::bench::countAbove(x, kThreshold));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * sizeof(double)));
}
BENCHMARK(StreamingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void DetectAndGroup(benchmark::State& state) {
  const std::vector<double>& x = channel();
  for (auto _ : state) {
    vantrel::SpikeAnalysis analysis;
    const vantrel::SpikeExtraction e =
        vantrel::extractSpikes(analysis, x, kDtMs, kSamples * kDtMs, kThreshold, 1.0, 50.0);
    benchmark::DoNotOptimize(e.found);
    if (analysis.Num_spikes != 100000 || analysis.bursts.Num_cycles != 1000) {
      state.SkipWithError("unexpected detection result");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * sizeof(double)));
}
BENCHMARK(DetectAndGroup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  channel();  // build the signal and fault its pages in before timing
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("StreamingPass");
  return 0;
}
