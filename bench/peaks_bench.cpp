// Peak detection on one channel of 20 million samples with its 200 crossings
// spread over the whole stretch, against one streaming pass over the same
// samples; the detection also from the channel's counts, against one pass over
// the values computed from them. Prints each figure as a ratio to the
// streaming pass of the same run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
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

// The whole detection of the peak panel on one channel of rec: crossings,
// then every segment's extremes and mean.
void detectEveryPeak(benchmark::State& state, const vantrel::Recording& rec, int channel) {
  vantrel::PeakRequest request;
  request.activeChannel = request.thresholdChannel = channel;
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

void DetectPeaks(benchmark::State& state) { detectEveryPeak(state, recording(), 0); }
BENCHMARK(DetectPeaks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same channel as counts (1/30000 per count), channel 3 of 8 interleaved
// channels as a mapped file holds them, converted on demand: the detection
// reads it through its block readers, never whole.
constexpr std::size_t kChannels = 8;
const vantrel::Recording& countsRecording() {
  static const vantrel::Recording rec = [] {
    auto frames = std::make_shared<std::vector<std::int16_t>>(static_cast<std::size_t>(kSamples) * kChannels);
    madvise(frames->data(), frames->size() * sizeof(std::int16_t), MADV_HUGEPAGE);
    const std::vector<double>& x = recording().Ch_in_mV[0];
    for (std::size_t j = 0; j < x.size(); ++j) (*frames)[j * kChannels + 3] = static_cast<std::int16_t>(std::lround(x[j] * 30000.0));
    vantrel::Recording r;
    r.NumChannels = kChannels;
    r.Ch_size = kSamples;
    r.Dt = kDtMs;
    r.Max_t_in_data = kSamples * kDtMs;
    r.Data.view(frames, frames->data(), frames->size());
    vantrel::PerChannel<vantrel::CountConversion> conversions{};
    for (auto& k : conversions) k = {1.0 / 30000.0, 0.0};
    r.convertInBackground(conversions);
    return r;
  }();
  return rec;
}

// Baseline of detection from counts: one streaming pass over the values
// computed from the counts, block by block.
void StreamingPassOverCounts(benchmark::State& state) {
  const vantrel::ChannelSamples x = countsRecording().samples(3);
  for (auto _ : state) {
    long long above = 0;
    x.forEachBlock(0, x.size(), [&above](std::span<const double> block, std::size_t) {
      above += vantrel::bench::countAbove(block, 0.0);
    });
    benchmark::DoNotOptimize(above);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 8);
}
BENCHMARK(StreamingPassOverCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void DetectPeaksFromCounts(benchmark::State& state) { detectEveryPeak(state, countsRecording(), 3); }
BENCHMARK(DetectPeaksFromCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  recording();  // build the signal and fault its pages in before timing
  countsRecording();
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("StreamingPass");
  return 0;
}
