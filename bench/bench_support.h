// Helpers shared by the benchmarks: writing large synthetic sample sections,
// reading this process's memory figures, and the streaming pass the
// detection benchmarks compare themselves with.
#pragma once

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/large_buffer.h"

namespace vantrel::bench {

// The baseline of the FFT-based benchmarks: a bare real-to-complex FFT of the
// first n samples, planned once (FFTW_ESTIMATE) and executed once before
// timing so that the output's pages are faulted in.
inline void timeRealFft(benchmark::State& state, const double* samples, std::size_t n) {
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  const fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  std::memcpy(in, samples, n * sizeof(double));
  fftw_execute(plan);
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}

// The baseline of the detection and measurement benchmarks: one streaming
// pass that reads every sample and compares it with a level, two samples per
// vector compare and four independent counts, so that it runs at the speed
// of memory. Returns how many of the first multiple of 8 samples lie above.
inline long long countAbove(std::span<const double> x, double level) {
  using Doubles2 = double __attribute__((vector_size(16)));
  using Counts2 = long long __attribute__((vector_size(16)));
  const Doubles2 t = {level, level};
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
  return c[0] + c[1];
}

// Appends `count` 16-bit samples cycling through [-span/2, span/2) to out,
// in chunks, so a file of hundreds of megabytes never sits in memory.
inline void writeSampleRamp(std::ofstream& out, std::int64_t count, std::int64_t span) {
  std::vector<std::int16_t> chunk(1 << 20);
  for (std::int64_t done = 0; done < count; done += static_cast<std::int64_t>(chunk.size())) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count - done, std::int64_t{1} << 20));
    for (std::size_t k = 0; k < size; ++k) {
      chunk[k] = static_cast<std::int16_t>((done + static_cast<std::int64_t>(k)) * 7919 % span - span / 2);
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(size * 2));
  }
}

// A memory line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
inline std::int64_t statusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size())) * 1024;
  }
  return 0;
}

// Seconds on the steady clock since start.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resets the peak resident size so the next VmHWM reading covers one run.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A large recording in the temporary folder, written once and reused while
// its size is right: `channels` interleaved channels of `perChannel` samples.
struct BenchFile {
  std::filesystem::path path;
  std::size_t headerBytes = 0;
  int channels = 0;
  std::int64_t perChannel = 0;
  std::int64_t samples() const { return channels * perChannel; }
};

inline bool haveFile(const BenchFile& f) {
  std::error_code ec;
  return std::filesystem::file_size(f.path, ec) == static_cast<std::uintmax_t>(f.headerBytes + 2 * f.samples());
}

template <typename T>
void putAt(std::vector<char>& bytes, std::size_t offset, T v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

inline void writeFile(const BenchFile& f, const std::vector<char>& header, std::int64_t span) {
  std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  writeSampleRamp(out, f.samples(), span);
}

// Tavik 735: one header block of 32 words, 12 block flags and positions, no
// texts, filler. Channel i has factor 0.00244141 / (i + 1) (its gain).
inline BenchFile tavik735File(int channels, std::int64_t perChannel) {
  BenchFile f{std::filesystem::temp_directory_path() /
                  ("vantrel_bench_735_" + std::to_string(channels) + "x" + std::to_string(perChannel) + ".tvk"),
              1024, channels, perChannel};
  if (haveFile(f)) return f;
  std::vector<char> header(f.headerBytes, static_cast<char>(0xFF));
  std::array<std::int32_t, 32> words{1, 0, 735, channels, 20000, static_cast<std::int32_t>(f.samples()),
                                     0, 0, 2024, 1, 2, 3, 4, 5};
  for (int i = 0; i < 8; ++i) words[static_cast<std::size_t>(14 + i)] = i + 1;  // gains
  for (std::size_t w = 0; w < 32; ++w) putAt(header, 4 * w, words[w]);
  for (std::size_t b = 0; b < 12; ++b) {
    putAt<std::int32_t>(header, 128 + 4 * b, 0);
    putAt<std::int32_t>(header, 176 + 4 * b, b < 3 ? 225 : 0);
  }
  writeFile(f, header, 4096);
  return f;
}

// ABF 1.83 gap-free, 16-bit, range 10 V over 32768 counts; channel i has
// signal gain 0.01 * (i + 1), so factor 10 / 32768 / (0.01 * (i + 1)).
inline BenchFile abf1File(int channels, std::int64_t perChannel) {
  BenchFile f{std::filesystem::temp_directory_path() /
                  ("vantrel_bench_" + std::to_string(channels) + "x" + std::to_string(perChannel) + ".abf"),
              6144, channels, perChannel};
  if (haveFile(f)) return f;
  std::vector<char> header(f.headerBytes, 0);
  std::memcpy(header.data(), "ABF ", 4);
  putAt<float>(header, 4, 1.83f);
  putAt<std::int16_t>(header, 8, 3);
  putAt<std::int32_t>(header, 10, static_cast<std::int32_t>(f.samples()));
  putAt<std::int32_t>(header, 40, static_cast<std::int32_t>(f.headerBytes / 512));
  putAt<std::int16_t>(header, 120, static_cast<std::int16_t>(channels));
  putAt<float>(header, 122, 12.5f);
  putAt<float>(header, 244, 10.0f);
  putAt<std::int32_t>(header, 252, 32768);
  for (std::size_t k = 0; k < 16; ++k) {
    putAt<std::int16_t>(header, 410 + 2 * k,
                        k < static_cast<std::size_t>(channels) ? static_cast<std::int16_t>(k) : std::int16_t{-1});
    putAt<float>(header, 730 + 4 * k, 1.0f);
    putAt<float>(header, 922 + 4 * k, 0.01f * static_cast<float>(k + 1));
    putAt<float>(header, 1050 + 4 * k, 1.0f);
  }
  writeFile(f, header, 60000);
  return f;
}

// The open as it was before values were converted in the background: the
// file read into a fresh buffer, then every channel converted on one thread
// into fresh arrays. hugePages allocates the way the readers do.
template <typename Factor>
double readAndConvertSeconds(const BenchFile& f, Factor factor, bool hugePages = false) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto n = static_cast<std::size_t>(f.perChannel);
  std::vector<std::int16_t> raw;
  if (hugePages) {
    allocateForFill(raw, static_cast<std::size_t>(f.samples()));
  } else {
    raw.resize(static_cast<std::size_t>(f.samples()));
  }
  std::FILE* in = std::fopen(f.path.c_str(), "rb");
  std::fseek(in, static_cast<long>(f.headerBytes), SEEK_SET);
  const std::size_t got = std::fread(raw.data(), 2, raw.size(), in);
  std::fclose(in);
  std::vector<std::vector<double>> values(static_cast<std::size_t>(f.channels));
  for (int i = 0; i < f.channels; ++i) {
    std::vector<double>& v = values[static_cast<std::size_t>(i)];
    if (hugePages) {
      allocateForFill(v, n);
    } else {
      v.resize(n);
    }
    const double k = factor(i);
    for (std::size_t j = 0; j < n; ++j) v[j] = raw[j * static_cast<std::size_t>(f.channels) + static_cast<std::size_t>(i)] * k;
  }
  volatile double sink = values.back()[n / 2] + static_cast<double>(got);
  (void)sink;
  return secondsSince(t0);
}

}  // namespace vantrel::bench
