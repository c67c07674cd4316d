// Opening a large Tavik recording (8 channels, 735 layout, 20 million samples
// per channel, 320 MB, generated once into the temporary folder) from the
// page cache, against a baseline measured in the same iteration: reading the
// file into a fresh buffer and converting every sample once into fresh
// per-channel arrays. Reported: open_s, baseline_s, ratio = open / baseline,
// and the peak memory the open added, in bytes per sample. The same baseline
// with huge-page buffers (baseline_huge_s, ratio_huge) separates the reader's
// own cost from the page-fault cost of fresh memory, which dominates here.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/binary_file.h"
#include "formats/tvk_reader.h"

namespace {

using vantrel::bench::resetPeak;
using vantrel::bench::secondsSince;
using vantrel::bench::statusBytes;

constexpr int kChannels = 8;
constexpr std::int64_t kPerChannel = 20'000'000;
constexpr std::int64_t kSamples = kChannels * kPerChannel;

std::filesystem::path benchFile() {
  return std::filesystem::temp_directory_path() / "vantrel_open_bench_735.tvk";
}

void putWord(std::vector<char>& bytes, std::size_t offset, std::int32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// Header region of one block: 32 words, 12 block flags and positions, no texts, filler.
void ensureFile() {
  const std::filesystem::path path = benchFile();
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == static_cast<std::uintmax_t>(1024 + 2 * kSamples)) return;
  std::vector<char> header(1024, static_cast<char>(0xFF));
  std::array<std::int32_t, 32> words{1, 0, 735,  kChannels, 20000, static_cast<std::int32_t>(kSamples),
                                     0, 0, 2024, 1,         2,     3,
                                     4, 5, 1,    2,         3,     4,
                                     5, 6, 7,    8,         0,     0};
  for (int w = 0; w < 32; ++w)
    putWord(header, 4 * static_cast<std::size_t>(w), words[static_cast<std::size_t>(w)]);
  for (int b = 0; b < 12; ++b) {
    putWord(header, 128 + 4 * static_cast<std::size_t>(b), 0);
    putWord(header, 176 + 4 * static_cast<std::size_t>(b), b < 3 ? 225 : 0);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  vantrel::bench::writeSampleRamp(out, kSamples, 4096);
}

// hugePages: allocate the way the reader does, so that the ratio shows the
// reader's own overhead rather than the allocation strategy.
double baselineSeconds(bool hugePages) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::int16_t> raw;
  if (hugePages) {
    vantrel::allocateForFill(raw, static_cast<std::size_t>(kSamples));
  } else {
    raw.resize(static_cast<std::size_t>(kSamples));
  }
  std::FILE* f = std::fopen(benchFile().c_str(), "rb");
  std::fseek(f, 1024, SEEK_SET);
  const std::size_t got = std::fread(raw.data(), 2, raw.size(), f);
  std::fclose(f);
  std::array<std::vector<double>, kChannels> values;
  for (int i = 0; i < kChannels; ++i) {
    if (hugePages) {
      vantrel::allocateForFill(values[static_cast<std::size_t>(i)], static_cast<std::size_t>(kPerChannel));
    } else {
      values[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(kPerChannel));
    }
    double* out = values[static_cast<std::size_t>(i)].data();
    const double factor = 0.00244141 / (i + 1);
    for (std::int64_t j = 0; j < kPerChannel; ++j)
      out[j] = raw[static_cast<std::size_t>(j * kChannels + i)] * factor;
  }
  benchmark::DoNotOptimize(got);
  benchmark::DoNotOptimize(values[7][12345]);
  return secondsSince(t0);
}

void BM_OpenTvk735(benchmark::State& state) {
  ensureFile();
  {
    // Warm the page cache and the allocator once.
    auto warm = vantrel::Open_tvk(benchFile());
    if (!warm.ok()) {
      state.SkipWithError(warm.error.c_str());
      return;
    }
  }
  double openTotal = 0, baseTotal = 0, hugeTotal = 0, peakPerSample = 0;
  for (auto _ : state) {
    // The huge-page baseline runs where the open does, right after huge pages
    // were released (by the warm-up or the previous iteration), so both find them.
    hugeTotal += baselineSeconds(true);
    const std::int64_t before = statusBytes("VmRSS:");
    resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    auto rec = vantrel::Open_tvk(benchFile());
    const double seconds = secondsSince(t0);
    const std::int64_t peak = statusBytes("VmHWM:");
    benchmark::DoNotOptimize(rec.value.Ch_in_mV[0].data());
    state.SetIterationTime(seconds);
    openTotal += seconds;
    peakPerSample =
        std::max(peakPerSample, static_cast<double>(peak - before) / static_cast<double>(kSamples));
    rec = {};
    baseTotal += baselineSeconds(false);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["open_s"] = openTotal / n;
  state.counters["baseline_s"] = baseTotal / n;
  state.counters["ratio"] = openTotal / baseTotal;
  state.counters["baseline_huge_s"] = hugeTotal / n;
  state.counters["ratio_huge"] = openTotal / hugeTotal;
  state.counters["peak_bytes_per_sample"] = peakPerSample;
}
BENCHMARK(BM_OpenTvk735)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
