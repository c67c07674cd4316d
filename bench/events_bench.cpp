// Event detection on one channel of 20 million samples with a template of
// 200 samples: each criterion and the whole scaled-fit detection against a
// real FFT of the same length (and one streaming pass), measured in the same
// run. Then the accuracy on synthetic traces (recall and precision of each
// method), and the scaled-fit criterion on 2 million samples against
// python3-stfio's on the same samples when /usr/bin/python3 has it.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/mman.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/event_templates.h"
#include "analysis/events.h"
#include "bench_support.h"
#include "ratio_reporter.h"

namespace {

constexpr double kDtMs = 0.05;  // 20 kHz
constexpr std::size_t kSamples = 20'000'000;

// Noise of SD 1 with a downward biexponential event (rise 0.5 ms, decay
// 2 ms, peak 4) every 20 ms.
const std::vector<double>& samples() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kSamples);
    madvise(v.data(), v.size() * sizeof(double), MADV_HUGEPAGE);
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (double& s : v) s = noise(rng);
    const std::vector<double> shape =
        vantrel::biexponentialTemplate(0.5, 2.0, 10.0, kDtMs, vantrel::EventPolarity::Negative).value;
    for (std::size_t at = 100; at + shape.size() < v.size(); at += 400)
      for (std::size_t k = 0; k < shape.size(); ++k) v[at + k] += 4.0 / 0.47 * shape[k];
    return v;
  }();
  return x;
}

const std::vector<double>& eventTemplate() {
  static const std::vector<double> t =
      vantrel::biexponentialTemplate(0.5, 2.0, 10.0, kDtMs, vantrel::EventPolarity::Negative)
          .value;  // 200 samples
  return t;
}

void StreamingPass(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::bench::countAbove(samples(), 0.0));
}
BENCHMARK(StreamingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one real FFT of all the samples, planned once outside the loop.
void RealFft(benchmark::State& state) { vantrel::bench::timeRealFft(state, samples().data(), kSamples); }
BENCHMARK(RealFft)->Unit(benchmark::kMillisecond)->UseRealTime();

void Criterion(benchmark::State& state, vantrel::EventMethod method) {
  for (auto _ : state) {
    const auto c = vantrel::eventCriterion(samples(), eventTemplate(), method, kDtMs);
    if (!c.ok()) {
      state.SkipWithError(c.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(c.value.data());
  }
}
BENCHMARK_CAPTURE(Criterion, ClementsBekkers, vantrel::EventMethod::ClementsBekkers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Criterion, Correlation, vantrel::EventMethod::Correlation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Criterion, Deconvolution, vantrel::EventMethod::Deconvolution)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole detection: criterion, crossings and the measures (with the decay
// fit) of the 50 000 events.
void DetectClementsBekkers(benchmark::State& state) {
  vantrel::EventDetectionRequest request;
  request.templ = eventTemplate();
  request.threshold = 4.0;
  for (auto _ : state) {
    const auto r = vantrel::detectEvents(samples(), kDtMs, 0, kSamples, request);
    if (!r.ok()) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    state.counters["events"] = static_cast<double>(r.value.events.size());
  }
}
BENCHMARK(DetectClementsBekkers)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Accuracy: 200 events (rise 0.5 ms, decay 3 ms) at 10 kHz, 15–80 ms
// apart, peak = ratio × noise SD; a detection is a hit when it lies within
// 1 ms of an unmatched true onset.
struct Score {
  double recall = 0.0, precision = 0.0;
};

Score accuracy(vantrel::EventMethod method, double threshold, double ratio, unsigned seed) {
  constexpr double dt = 0.1;
  const std::vector<double> shape =
      vantrel::biexponentialTemplate(0.5, 3.0, 15.0, dt, vantrel::EventPolarity::Negative).value;
  double peak = 0.0;
  for (double v : shape) peak = std::max(peak, -v);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::size_t> gap(150, 800);
  std::vector<std::size_t> onsets;
  std::size_t at = 300;
  for (int k = 0; k < 200; ++k, at += gap(rng)) onsets.push_back(at);
  std::vector<double> x(at + 300);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (double& v : x) v = noise(rng);
  for (const std::size_t o : onsets)
    for (std::size_t k = 0; k < shape.size(); ++k) x[o + k] += ratio / peak * shape[k];

  vantrel::EventDetectionRequest request;
  request.method = method;
  request.templ = shape;
  request.threshold = threshold;
  const auto r = vantrel::detectEvents(x, dt, 0, x.size(), request);
  if (!r.ok()) return {};
  std::vector<bool> matched(onsets.size(), false);
  std::size_t hits = 0;
  for (const auto& e : r.value.events) {
    for (std::size_t k = 0; k < onsets.size(); ++k) {
      if (!matched[k] &&
          std::abs(static_cast<double>(e.onset) - static_cast<double>(onsets[k])) * dt <= 1.0) {
        matched[k] = true;
        ++hits;
        break;
      }
    }
  }
  const double found = static_cast<double>(r.value.events.size());
  return {static_cast<double>(hits) / 200.0, found > 0 ? static_cast<double>(hits) / found : 0.0};
}

void printAccuracy() {
  struct Row {
    vantrel::EventMethod method;
    double threshold, ratio;
  };
  const Row rows[] = {{vantrel::EventMethod::ClementsBekkers, 4.0, 4.0},
                      {vantrel::EventMethod::ClementsBekkers, 4.0, 3.0},
                      {vantrel::EventMethod::Correlation, 0.5, 3.0},
                      {vantrel::EventMethod::Deconvolution, 4.0, 3.0}};
  std::printf("\naccuracy: 200 events, 5 traces each (recall / precision, mean over traces)\n");
  for (const Row& row : rows) {
    double recall = 0.0, precision = 0.0;
    for (unsigned seed = 1; seed <= 5; ++seed) {
      const Score s = accuracy(row.method, row.threshold, row.ratio, seed);
      recall += s.recall / 5.0;
      precision += s.precision / 5.0;
    }
    std::printf("accuracy %-17s threshold %-4g amplitude/SD %g: recall %.3f precision %.3f\n",
                vantrel::eventMethodName(row.method), row.threshold, row.ratio, recall, precision);
  }
}

// ---- The scaled-fit criterion of 2 million samples here and in stfio.
constexpr const char* kStfioTiming = R"PY(
import os, sys, time, numpy as np, stfio
x = np.fromfile(sys.argv[1]); t = np.fromfile(sys.argv[2])
sys.stdout.flush(); saved = os.dup(1); null = os.open(os.devnull, os.O_WRONLY); os.dup2(null, 1)
start = time.perf_counter(); stfio.detect_events(x, t, 0.05, mode="criterion", norm=False); took = time.perf_counter() - start
os.dup2(saved, 1)
print(took)
)PY";

void compareWithStfio() {
  if (std::system("/usr/bin/python3 -c 'import numpy, stfio' 2>/dev/null") != 0) {
    std::printf("\nstfio: not available to /usr/bin/python3; comparison skipped\n");
    return;
  }
  const std::vector<double> x(samples().begin(), samples().begin() + 2'000'000);
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::ofstream(dir / "vantrel_events_x.f64", std::ios::binary)
      .write(reinterpret_cast<const char*>(x.data()),
             static_cast<std::streamsize>(x.size() * sizeof(double)));
  std::ofstream(dir / "vantrel_events_t.f64", std::ios::binary)
      .write(reinterpret_cast<const char*>(eventTemplate().data()),
             static_cast<std::streamsize>(eventTemplate().size() * sizeof(double)));
  std::ofstream(dir / "vantrel_events_stfio.py") << kStfioTiming;
  const std::string command = "/usr/bin/python3 " + (dir / "vantrel_events_stfio.py").string() + " " +
                              (dir / "vantrel_events_x.f64").string() + " " +
                              (dir / "vantrel_events_t.f64").string();
  FILE* pipe = popen(command.c_str(), "r");
  double theirs = 0.0;
  if (pipe == nullptr || std::fscanf(pipe, "%lf", &theirs) != 1) theirs = 0.0;
  if (pipe != nullptr) pclose(pipe);
  double ours = 1e9;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto c = vantrel::eventCriterion(x, eventTemplate(), vantrel::EventMethod::ClementsBekkers, kDtMs);
    benchmark::DoNotOptimize(c.value.data());
    ours = std::min(ours, vantrel::bench::secondsSince(t0));
  }
  std::printf(
      "\nscaled-fit criterion of 2 M samples, template 200: here %.4f s, stfio %.3f s: %.0f x faster\n", ours,
      theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  samples();  // build the signal and fault its pages in before timing
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("RealFft");
  reporter.printRatiosTo("StreamingPass");
  printAccuracy();
  compareWithStfio();
  return 0;
}
