// Opening a large ABF file (8 channels of 16-bit samples, 5 million samples
// per channel, 80 MB, generated once into the temporary folder) from the page
// cache, against a baseline measured in the same iteration: reading the file
// into a fresh buffer and converting every sample once into fresh
// per-channel arrays. Reported: open_s, baseline_s, ratio = open / baseline,
// and the peak memory the open added, in bytes per sample.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/abf_reader.h"

namespace {

using vantrel::bench::resetPeak;
using vantrel::bench::secondsSince;
using vantrel::bench::statusBytes;

constexpr int kChannels = 8;
constexpr std::int64_t kPerChannel = 5'000'000;
constexpr std::int64_t kSamples = kChannels * kPerChannel;
constexpr std::size_t kHeaderBytes = 6144;

std::filesystem::path benchFile() {
  return std::filesystem::temp_directory_path() / "vantrel_open_bench.abf";
}

template <typename T>
void put(std::vector<char>& bytes, std::size_t offset, T v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

void ensureFile() {
  const std::filesystem::path path = benchFile();
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == static_cast<std::uintmax_t>(kHeaderBytes + 2 * kSamples))
    return;
  std::vector<char> header(kHeaderBytes, 0);
  std::memcpy(header.data(), "ABF ", 4);
  put<float>(header, 4, 1.83f);
  put<std::int16_t>(header, 8, 3);
  put<std::int32_t>(header, 10, static_cast<std::int32_t>(kSamples));
  put<std::int32_t>(header, 40, static_cast<std::int32_t>(kHeaderBytes / 512));
  put<std::int16_t>(header, 120, kChannels);
  put<float>(header, 122, 12.5f);
  put<float>(header, 244, 10.0f);
  put<std::int32_t>(header, 252, 32768);
  for (std::size_t k = 0; k < 16; ++k) {
    put<std::int16_t>(header, 410 + 2 * k, k < kChannels ? static_cast<std::int16_t>(k) : std::int16_t{-1});
    put<float>(header, 730 + 4 * k, 1.0f);
    put<float>(header, 922 + 4 * k, 0.01f * static_cast<float>(k + 1));
    put<float>(header, 1050 + 4 * k, 1.0f);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  vantrel::bench::writeSampleRamp(out, kSamples, 60000);
}

double baselineSeconds() {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::int16_t> raw(static_cast<std::size_t>(kSamples));
  std::FILE* f = std::fopen(benchFile().c_str(), "rb");
  std::fseek(f, static_cast<long>(kHeaderBytes), SEEK_SET);
  const std::size_t got = std::fread(raw.data(), 2, raw.size(), f);
  std::fclose(f);
  std::array<std::vector<double>, kChannels> values;
  for (int i = 0; i < kChannels; ++i) {
    values[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(kPerChannel));
    double* out = values[static_cast<std::size_t>(i)].data();
    const double factor = 10.0 / 32768.0 / (0.01 * (i + 1));
    for (std::int64_t j = 0; j < kPerChannel; ++j)
      out[j] = raw[static_cast<std::size_t>(j * kChannels + i)] * factor;
  }
  benchmark::DoNotOptimize(got);
  benchmark::DoNotOptimize(values[7][12345]);
  return secondsSince(t0);
}

void BM_OpenAbf(benchmark::State& state) {
  ensureFile();
  {
    const vantrel::AbfOpenResult warm = vantrel::OpenAbfFile(benchFile());
    if (warm.status != 0) {
      state.SkipWithError(warm.messages.empty() ? "cannot read" : warm.messages.front().text.c_str());
      return;
    }
  }
  double openTotal = 0, baseTotal = 0, peakPerSample = 0;
  for (auto _ : state) {
    baseTotal += baselineSeconds();
    const std::int64_t before = statusBytes("VmRSS:");
    resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    const vantrel::AbfOpenResult r = vantrel::OpenAbfFile(benchFile());
    const double seconds = secondsSince(t0);
    const std::int64_t peak = statusBytes("VmHWM:");
    benchmark::DoNotOptimize(r.rec.Ch_in_mV[0].data());
    state.SetIterationTime(seconds);
    openTotal += seconds;
    peakPerSample =
        std::max(peakPerSample, static_cast<double>(peak - before) / static_cast<double>(kSamples));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_s"] = openTotal / n;
  state.counters["baseline_s"] = baseTotal / n;
  state.counters["ratio"] = openTotal / baseTotal;
  state.counters["peak_bytes_per_sample"] = peakPerSample;
}
BENCHMARK(BM_OpenAbf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
