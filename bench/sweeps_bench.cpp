// The measurements of 1000 sweeps of 20 000 samples (one channel) and their
// average, against one streaming pass over the same 20 million samples.
// Prints each figure as a ratio to the streaming pass of the same run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/sweeps.h"
#include "bench_support.h"
#include "ratio_reporter.h"

namespace {

constexpr double kDtMs = 0.05;  // 20 kHz: a sweep of 20 000 samples is 1 s
constexpr std::int64_t kSweeps = 1000;
constexpr std::int64_t kPerSweep = 20'000;
constexpr std::int64_t kSamples = kSweeps * kPerSweep;

// Each sweep: noise on a baseline, then from 100 ms a current that rises in
// about 1 ms and decays over 30 ms, its size growing with the sweep number
// (an I-V series).
const vantrel::Recording& recording() {
  static const vantrel::Recording rec = [] {
    vantrel::Recording r;
    r.NumChannels = 1;
    r.Ch_size = static_cast<std::int32_t>(kSamples);
    r.Dt = kDtMs;
    r.Max_t_in_data = static_cast<double>(kSamples) * kDtMs;
    std::vector<double> v(static_cast<std::size_t>(kSamples));
    madvise(v.data(), v.size() * sizeof(double), MADV_HUGEPAGE);
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (std::int64_t k = 0; k < kSweeps; ++k) {
      const double size = -100.0 + 0.2 * static_cast<double>(k);
      for (std::int64_t j = 0; j < kPerSweep; ++j) {
        const double t = static_cast<double>(j) * kDtMs - 100.0;
        const double current = t < 0 ? 0.0 : size * (1.0 - std::exp(-t / 0.3)) * std::exp(-t / 30.0);
        v[static_cast<std::size_t>(k * kPerSweep + j)] = -20.0 + current + noise(rng);
      }
      r.sweepTable.push_back({k * kPerSweep, kPerSweep});
    }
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

// Every measurement of every sweep: baseline over the 100 ms before the
// current, the window over the rest of the sweep.
void MeasureSweeps(benchmark::State& state) {
  const vantrel::Recording& rec = recording();
  const std::vector<vantrel::Sweep> sweeps = rec.sweeps();
  for (auto _ : state) {
    const auto r = vantrel::measureSweeps(rec.Ch_in_mV[0], sweeps, kDtMs, {0.0, 100.0}, {100.0, 1000.0});
    if (!r.ok() || r.value.size() != static_cast<std::size_t>(kSweeps) || !std::isfinite(r.value[0].riseMs)) {
      state.SkipWithError("unexpected measurements");
      break;
    }
    benchmark::DoNotOptimize(r.value.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 8);
}
BENCHMARK(MeasureSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();

// The average of all sweeps, each less its baseline, as a new recording.
void AverageSweeps(benchmark::State& state) {
  const vantrel::Recording& rec = recording();
  std::vector<int> all(static_cast<std::size_t>(kSweeps));
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
  for (auto _ : state) {
    const auto r = vantrel::averageSweeps(rec, all, vantrel::SweepTimes{0.0, 100.0});
    if (!r.ok() || r.value.Ch_size != kPerSweep) {
      state.SkipWithError("unexpected average");
      break;
    }
    benchmark::DoNotOptimize(r.value.Ch_in_mV[0].data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * 8);
}
BENCHMARK(AverageSweeps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  recording();  // build the signal and fault its pages in before timing
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("StreamingPass");
  return 0;
}
