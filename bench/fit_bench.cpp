// Curve fitting: a bi-exponential fit of 10 000 noisy samples against
// scipy's curve_fit on the same samples and start, timed in the same run
// through /usr/bin/python3 (the counter scipy_over_ours is scipy's fastest
// of ten fits divided by our fastest); and 1000 sweeps of 2000 samples
// fitted by one worker thread and by two, reported as ratios to the
// one-worker run (cores_busy: processor time over wall time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/fit_models.h"
#include "ratio_reporter.h"

namespace {

using vantrel::CurveFit;
using vantrel::CurveFitRequest;
using vantrel::FitFunction;
using vantrel::Sampling;

constexpr double kDtMs = 0.05;

std::vector<double> biexponential(std::size_t n, double tauFast, double tauSlow, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * kDtMs;
    y[i] = -1.0 + 5.0 * std::exp(-t / tauFast) + 3.0 * std::exp(-t / tauSlow) + noise(rng);
  }
  return y;
}

struct LongFit {
  std::vector<double> y = biexponential(10000, 2.0, 25.0, 1);
  Sampling sampling{10000, 0.0, kDtMs};
  CurveFitRequest request;
  LongFit() {
    // Both fitters start from our guess from the data.
    request.model = {FitFunction::Exp2, false};
    const std::vector<double> start = vantrel::startGuess(request.model, sampling, y);
    request.start.assign(start.begin(), start.end());
  }
};

const LongFit& longFit() {
  static const LongFit f;
  return f;
}

// curve_fit (Levenberg–Marquardt, numerical Jacobian, as users call it) on
// the same samples and start; the best of several runs, in seconds, or a
// negative number when scipy cannot run.
double scipySeconds() {
  static const double seconds = [] {
    const LongFit& f = longFit();
    const auto dir = std::filesystem::temp_directory_path();
    const auto data = dir / "vantrel_fit_bench.f64";
    const auto script = dir / "vantrel_fit_bench.py";
    std::ofstream(data, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.y.data()),
               static_cast<std::streamsize>(f.y.size() * sizeof(double)));
    std::ofstream py(script);
    py.precision(17);
    py << "import time, sys\nimport numpy as np\nfrom scipy.optimize import curve_fit\n"
       << "y = np.fromfile(sys.argv[1], dtype=np.float64)\nt = " << kDtMs << " * np.arange(y.size)\n"
       << "def f(t, a1, t1, a2, t2, c):\n    return c + a1 * np.exp(-t / t1) + a2 * np.exp(-t / t2)\n"
       << "p0 = [";
    for (std::size_t j = 0; j < f.request.start.size(); ++j) py << (j ? ", " : "") << *f.request.start[j];
    py << "]\nbest = 1e9\nfor k in range(10):\n    s = time.perf_counter()\n    curve_fit(f, t, y, p0=p0)\n"
       << "    best = min(best, time.perf_counter() - s)\nprint(best)\n";
    py.close();
    const std::string command = "/usr/bin/python3 " + script.string() + " " + data.string() + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    double s = -1.0;
    if (pipe != nullptr) {
      if (std::fscanf(pipe, "%lf", &s) != 1) s = -1.0;
      ::pclose(pipe);
    }
    return s;
  }();
  return seconds;
}

void FitBiexponential10k(benchmark::State& state) {
  const LongFit& f = longFit();
  double best = HUGE_VAL;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const CurveFit fit = vantrel::fitCurve(f.y, f.sampling, f.request);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!fit.ok() || !fit.fit.converged) {
      state.SkipWithError("the fit failed");
      break;
    }
    benchmark::DoNotOptimize(fit.fit.sse);
    state.counters["iterations"] = fit.fit.iterations;
  }
  // Both sides report their fastest run: the machine is shared, and the
  // fastest run is the one least disturbed by others.
  const double scipy = scipySeconds();
  state.counters["best_ms"] = best * 1e3;
  if (scipy > 0.0) {
    state.counters["scipy_ms"] = scipy * 1e3;
    state.counters["scipy_over_ours"] = scipy / best;
  }
}
BENCHMARK(FitBiexponential10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1000 sweeps of 2000 samples, each with its own time constants and noise.
const std::vector<std::vector<double>>& sweeps() {
  static const std::vector<std::vector<double>> all = [] {
    std::vector<std::vector<double>> v;
    for (int k = 0; k < 1000; ++k)
      v.push_back(biexponential(2000, 1.5 + 0.001 * k, 20.0 + 0.01 * k, 100 + k));
    return v;
  }();
  return all;
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Fits every sweep with `workers` threads, each taking every workers-th sweep.
void FitSweeps(benchmark::State& state) {
  const auto workers = static_cast<std::size_t>(state.range(0));
  const auto& all = sweeps();
  CurveFitRequest request;
  request.model = {FitFunction::Exp2, false};
  const Sampling sampling{2000, 0.0, kDtMs};
  double cpu = 0.0, wall = 0.0;
  for (auto _ : state) {
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::vector<int> converged(workers, 0);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        for (std::size_t k = w; k < all.size(); k += workers) {
          converged[w] += vantrel::fitCurve(all[k], sampling, request).fit.converged ? 1 : 0;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    cpu += processCpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    int total = 0;
    for (int c : converged) total += c;
    state.counters["converged"] = total;
  }
  // Processor time of the whole process over wall time: about 2 when both
  // workers ran at once, even when other programs slow the wall clock.
  state.counters["cores_busy"] = wall > 0.0 ? cpu / wall : 0.0;
}
BENCHMARK(FitSweeps)->Arg(1)->Arg(2)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sweeps();
  scipySeconds();  // before timing ours, so the two do not share the cores
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatiosTo("FitSweeps/workers:1");
  return 0;
}
