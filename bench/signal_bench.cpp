// Signal processing on one channel of 20 million samples: a 4th-order
// Butterworth band-pass and a 55-tap windowed FIR against scipy's sosfilt and
// numpy.convolve of the same samples, and the spectrum of 2^24 points against
// a bare FFTW execute of the same plan. Every figure is also given as a ratio
// to one streaming pass over the samples in the same run.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/butterworth.h"
#include "dsp/filter.h"
#include "dsp/fir.h"
#include "dsp/spectrum.h"
#include "bench_support.h"
#include "ratio_reporter.h"

namespace {

constexpr double kFs = 20000.0;
constexpr double kDtMs = 1000.0 / kFs;
constexpr std::size_t kSamples = 20'000'000;
constexpr std::size_t kSpectrumPoints = std::size_t{1} << 24;

const std::vector<double>& channel() {
  static const std::vector<double> x = [] {
    std::vector<double> v(kSamples);
    madvise(v.data(), v.size() * sizeof(double), MADV_HUGEPAGE);
    std::mt19937_64 rng(3);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = 1.5 + std::sin(2.0 * std::numbers::pi * 80.0 * static_cast<double>(i) / kFs) + noise(rng);
    return v;
  }();
  return x;
}

const std::vector<double>& firTaps() {
  static const std::vector<double> h = vantrel::Wind_LPF(kFs, 1000.0, 55, 3);
  return h;
}

void StreamingPass(benchmark::State& state) {
  const std::vector<double>& x = channel();
  for (auto _ : state) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (std::size_t i = 0; i + 4 <= x.size(); i += 4) {
      s0 += x[i];
      s1 += x[i + 1];
      s2 += x[i + 2];
      s3 += x[i + 3];
    }
    benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
  }
}
BENCHMARK(StreamingPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void ButterworthBandPass4(benchmark::State& state) {
  const std::vector<double>& x = channel();
  for (auto _ : state) {
    std::vector<double> y = vantrel::Bw_BPF(x, kFs, 300.0, 3000.0, 4);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(ButterworthBandPass4)->Unit(benchmark::kMillisecond)->UseRealTime();

void FirConvolve55(benchmark::State& state) {
  const std::vector<double>& x = channel();
  for (auto _ : state) {
    std::vector<double> y = vantrel::Convolve(x, firTaps());
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(FirConvolve55)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filter command's whole FIR path: offset removed, convolved, cut to n
// values, offset added back.
void FirFilterChannel55(benchmark::State& state) {
  const std::vector<double>& x = channel();
  vantrel::FilterSettings s;
  s.design = vantrel::FilterDesign::WindowedFir;
  s.type = vantrel::FilterType::LowPass;
  s.lowpassHz = 1000.0;
  for (auto _ : state) {
    auto y = vantrel::filterChannel(x, kDtMs, s);
    benchmark::DoNotOptimize(y.value.data());
  }
}
BENCHMARK(FirFilterChannel55)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same FIR path as the filter command runs it on a channel of counts
// (the channel as 16-bit counts, channel 3 of 8 interleaved, a mapped file's
// layout): streamed block by block into a preallocated output, never holding
// the input whole.
const std::vector<std::int16_t>& countFrames() {
  static const std::vector<std::int16_t> f = [] {
    std::vector<std::int16_t> v(kSamples * 8);
    madvise(v.data(), v.size() * sizeof(std::int16_t), MADV_HUGEPAGE);
    const std::vector<double>& x = channel();
    for (std::size_t j = 0; j < kSamples; ++j) v[j * 8 + 3] = static_cast<std::int16_t>(std::lround(x[j] * 8000.0));
    return v;
  }();
  return f;
}

void FirFilterChannelIntoFromCounts55(benchmark::State& state) {
  const vantrel::ChannelSamples x{nullptr, countFrames().data() + 3, 8, kSamples, {1.0 / 8000.0, 0.0}};
  vantrel::FilterSettings s;
  s.design = vantrel::FilterDesign::WindowedFir;
  s.type = vantrel::FilterType::LowPass;
  s.lowpassHz = 1000.0;
  std::vector<double> out(kSamples);
  for (auto _ : state) {
    const std::string error = vantrel::filterChannelInto(x, kDtMs, s, out);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(FirFilterChannelIntoFromCounts55)->Unit(benchmark::kMillisecond)->UseRealTime();

void Spectrum2To24(benchmark::State& state) {
  // The result arrays are reused across runs, as the bare execute reuses
  // its buffers; the kept plan and its buffers were made in the warm-up.
  const std::vector<double>& x = channel();
  vantrel::PowerSpectrum s;
  vantrel::powerSpectrum(x, 0, kSpectrumPoints, kDtMs, s);
  for (auto _ : state) {
    vantrel::powerSpectrum(x, 0, kSpectrumPoints, kDtMs, s);
    benchmark::DoNotOptimize(s.power.data());
  }
}
BENCHMARK(Spectrum2To24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same plan (real to complex, 2^24 points, FFTW_ESTIMATE) executed bare
// on a buffer filled once, after one warm-up execute.
void BareFftwExecute2To24(benchmark::State& state) {
  vantrel::bench::timeRealFft(state, channel().data(), kSpectrumPoints);
}
BENCHMARK(BareFftwExecute2To24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times scipy's sosfilt and numpy.convolve on the same samples (best of
// three runs each) through /usr/bin/python3; seconds by name, empty when
// the oracle cannot run.
std::map<std::string, double> pythonTimes() {
  const std::filesystem::path samples = std::filesystem::temp_directory_path() / "vantrel-signal-bench.bin";
  {
    std::ofstream out(samples, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(channel().data()),
              static_cast<std::streamsize>(kSamples * sizeof(double)));
  }
  std::string taps;
  char number[32];
  for (double h : firTaps()) {
    std::snprintf(number, sizeof number, "%.17g,", h);
    taps += number;
  }
  const std::string script =
      "import time, numpy as np\n"
      "from scipy.signal import butter, sosfilt\n"
      "x = np.fromfile(\"" +
      samples.string() +
      "\", dtype=np.float64)\n"
      "h = np.array([" +
      taps +
      "])\n"
      "sos = butter(4, [300, 3000], btype=\"bandpass\", fs=" +
      std::to_string(kFs) +
      ", output=\"sos\")\n"
      "def best(f):\n"
      "    t = []\n"
      "    for _ in range(3):\n"
      "        s = time.perf_counter(); y = f(); t.append(time.perf_counter() - s); del y\n"
      "    return min(t)\n"
      "print(\"scipy_sosfilt\", best(lambda: sosfilt(sos, x)))\n"
      "print(\"numpy_convolve\", best(lambda: np.convolve(x, h)))\n";
  const std::string command = "/usr/bin/python3 -c '" + script + "' 2>/dev/null";
  std::map<std::string, double> times;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char name[64];
    double seconds = 0.0;
    while (std::fscanf(pipe, "%63s %lf", name, &seconds) == 2) times[name] = seconds;
    pclose(pipe);
  }
  std::filesystem::remove(samples);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  channel();
  countFrames();
  vantrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::map<std::string, double> python = pythonTimes();
  auto ours = [&reporter](const char* name) {
    const auto it = reporter.times.find(std::string(name) + "/real_time");
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  reporter.printRatiosTo("StreamingPass");
  if (python.empty()) {
    std::printf("python oracle timings skipped: numpy/scipy not available to /usr/bin/python3\n");
    return 0;
  }
  auto compare = [&](const char* mine, const char* theirs) {
    const auto it = python.find(theirs);
    if (it == python.end() || ours(mine) <= 0.0) return;
    std::printf("%-22s %8.1f ms, %-16s %8.1f ms: %.2f x faster\n", mine, 1e3 * ours(mine), theirs,
                1e3 * it->second, it->second / ours(mine));
  };
  compare("ButterworthBandPass4", "scipy_sosfilt");
  compare("FirConvolve55", "numpy_convolve");
  compare("FirFilterChannel55", "numpy_convolve");
  const double bare = ours("BareFftwExecute2To24");
  if (bare > 0.0) std::printf("Spectrum2To24 %.2f x BareFftwExecute2To24\n", ours("Spectrum2To24") / bare);
  return 0;
}
