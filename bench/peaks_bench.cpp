// Peak detection on one channel of 20 million samples with its 200 crossings
// spread over the whole stretch, against one streaming pass over the same
// samples. Prints each figure as a ratio to the streaming pass of the same run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "bench_support.h"
#include "ratio_reporter.h"

namespace {

constexpr double kDtMs = 0.05;  // 20 kHz: 20 M samples are 1000 s
constexpr std::int32_t kSamples = 20'000'000;

// A slow sine (100 periods: 200 crossings of 0) with a little noise.
const vantrel::Recording& recording() {
  static const vantrel::Recording rec = [] {
    vantrel::Recording r;
    r.NumChannels = 1;
    r.Ch_size = kSamples;
    r.Dt = kDtMs;
    r.Max_t_in_data = kSamples * kDtMs;
    std::vector<double> v(static_cast<std::size_t>(kSamples));
    madvise(v.data(), v.size() * sizeof(double), MADV_HUGEPAGE);
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 0.001);
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = std::sin(kTwoPi * static_cast<double>(i) / 200000.0 + 0.1) + noise(rng);
    r.Ch_in_mV[0] = std::move(v);
    return r;
  }();
  return rec;
}

// Baseline: one streaming pass over the samples (bench::countAbove).
void StreamingPass(benchmark::State& state) {
  const std::vector<double>& x = recording().Ch_in_mV[0];
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::bench::countAbove(x, 0.0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 8);
}
BENCHMARK(StreamingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void FindThresholdCrossings(benchmark::State& state) {
  const std::vector<double>& x = recording().Ch_in_mV[0];
  std::vector<int> idx, type;
  for (auto _ : state) {
    const int n = vantrel::findThresholdCrossings(x, 0.0, 0, kSamples, vantrel::kPeakCrossingLimit, 5.0,
                                                  kDtMs, idx, type);
    if (n != 200) {
      state.SkipWithError("unexpected crossing count");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 8);
}
BENCHMARK(FindThresholdCrossings)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole detection of the peak panel: crossings, then every segment's
// extremes and mean.
void DetectPeaks(benchmark::State& state) {
  const vantrel::Recording& rec = recording();
  vantrel::PeakRequest request;
  request.endMs = rec.Max_t_in_data;
  request.deadTimeMs = 5.0;
  vantrel::PeakState peaks;
  for (auto _ : state) {
    const auto run = vantrel::detectPeaks(peaks, rec, request);
    if (!run.ok() || peaks.NumThresholds != 201) {
      state.SkipWithError("unexpected detection result");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 8);
}
BENCHMARK(DetectPeaks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  recording();  // build the signal and fault its pages in before timing
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("StreamingPass");
  return 0;
}
