// Peak detection on one channel of 20 million samples with its 200 crossings
// spread over the whole stretch, against one streaming pass over the same
// samples. Prints each figure as a ratio to the streaming pass of the same run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/peaks.h"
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

// Baseline: one streaming pass that reads every sample and compares it with
// the level, two samples per vector compare and four independent counts, so
// that it runs at the speed of memory.
void StreamingPass(benchmark::State& state) {
  using Doubles2 = double __attribute__((vector_size(16)));
  using Counts2 = long long __attribute__((vector_size(16)));
  const std::vector<double>& x = recording().Ch_in_mV[0];
  const Doubles2 t = {0.0, 0.0};
  for (auto _ : state) {
    Counts2 c0 = {0, 0}, c1 = {0, 0}, c2 = {0, 0}, c3 = {0, 0};
    for (std::size_t i = 0; i + 8 <= x.size(); i += 8) {
      Doubles2 v[4];
      std::memcpy(v, x.data() + i, sizeof v);
      c0 -= v[0] > t;
      c1 -= v[1] > t;
      c2 -= v[2] > t;
      c3 -= v[3] > t;
    }
    const Counts2 c = c0 + c1 + c2 + c3;
    benchmark::DoNotOptimize(c[0] + c[1]);
  }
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
