// Spike detection and burst grouping on one channel of 20 million samples
// with 100 000 crossings, against one streaming pass over the same samples;
// also from the channel's counts, against one pass over the values computed
// from them.
// Prints each figure as a ratio to the streaming pass of the same run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <span>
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

// Detection and burst grouping of the 100 000 spikes, from values or counts.
template <typename Channel>
void detectAndGroup(benchmark::State& state, const Channel& x) {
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

void DetectAndGroup(benchmark::State& state) { detectAndGroup(state, channel()); }
BENCHMARK(DetectAndGroup)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same channel as counts (0.01 per count), channel 3 of 8 interleaved
// channels of 20 M samples: the 320 MB recording as a mapped file holds it.
constexpr std::size_t kChannels = 8;
const std::vector<std::int16_t>& frames() {
  static const std::vector<std::int16_t> f = [] {
    std::vector<std::int16_t> v(kSamples * kChannels);
    madvise(v.data(), v.size() * sizeof(std::int16_t), MADV_HUGEPAGE);
    const std::vector<double>& x = channel();
    for (std::size_t j = 0; j < kSamples; ++j) {
      for (std::size_t c = 0; c < kChannels; ++c)
        v[j * kChannels + c] = static_cast<std::int16_t>(std::lround(c == 3 ? x[j] * 100.0 : 0.0));
    }
    return v;
  }();
  return f;
}

vantrel::ChannelSamples countsChannel() {
  return {nullptr, frames().data() + 3, kChannels, kSamples, {0.01, 0.0}};
}

// Baseline of detection from counts: one streaming pass over the values
// computed from the counts, block by block (bench::countAbove on each block).
void StreamingPassOverCounts(benchmark::State& state) {
  const vantrel::ChannelSamples x = countsChannel();
  for (auto _ : state) {
    long long above = 0;
    x.forEachBlock(0, kSamples, [&above](std::span<const double> block, std::size_t) {
      above += vantrel::bench::countAbove(block, kThreshold);
    });
    benchmark::DoNotOptimize(above);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * sizeof(double)));
}
BENCHMARK(StreamingPassOverCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void DetectAndGroupFromCounts(benchmark::State& state) { detectAndGroup(state, countsChannel()); }
BENCHMARK(DetectAndGroupFromCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  frames();  // build the signals and fault their pages in before timing
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("StreamingPass");
  return 0;
}
