// Opening an ABF 2 file against opening the ABF 1 file with the same samples,
// both measured in the same iteration from the page cache: 8 channels of
// 16-bit gap-free samples, 20 million per channel (320 MB each, generated
// once into the temporary folder). Reported: abf1_s, abf2_s and
// ratio = abf2 / abf1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/abf_reader.h"

namespace {

using vantrel::bench::secondsSince;

constexpr int kChannels = 8;
constexpr std::int64_t kPerChannel = 20'000'000;
// The int64 operand makes the product 64-bit: 160,000,000 samples, which also fits the 32-bit
// count that abf1Header writes.
constexpr std::int64_t kSamples = kChannels * kPerChannel;
constexpr std::size_t kAbf1HeaderBytes = 6144;
constexpr std::size_t kBlock = 512;
constexpr std::size_t kAbf2HeaderBytes = 8 * kBlock;  // info, protocol, 2 ADC blocks, strings, padding

std::filesystem::path benchFile(const char* name) { return std::filesystem::temp_directory_path() / name; }

// Copies v in the machine's byte order, with no bounds check: offset + sizeof v must stay within
// bytes. Callers name T explicitly because it sets the field width; an int constant left to
// deduction would write four bytes and spill over a two-byte field's neighbour.
template <typename T>
void put(std::vector<char>& bytes, std::size_t offset, T v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

std::vector<char> abf1Header() {
  std::vector<char> h(kAbf1HeaderBytes, 0);
  std::memcpy(h.data(), "ABF ", 4);
  put<float>(h, 4, 1.83f);
  put<std::int16_t>(h, 8, 3);
  put<std::int32_t>(h, 10, static_cast<std::int32_t>(kSamples));
  // 6144 / 512 = 12 blocks, so the samples start right behind the header, where ensureFile writes
  // them.
  put<std::int32_t>(h, 40, static_cast<std::int32_t>(kAbf1HeaderBytes / kBlock));
  put<std::int16_t>(h, 120, kChannels);
  put<float>(h, 122, 12.5f);
  put<float>(h, 244, 10.0f);
  put<std::int32_t>(h, 252, 32768);
  for (std::size_t k = 0; k < 16; ++k) {
    // All 16 slots are filled: 0 to 7 name the channels, the other eight hold -1.
    put<std::int16_t>(h, 410 + 2 * k, k < kChannels ? static_cast<std::int16_t>(k) : std::int16_t{-1});
    put<float>(h, 730 + 4 * k, 1.0f);
    // Each channel gets its own scale, 0.01 to 0.08, and abf2Header repeats the same values so
    // that both files describe the same signal.
    put<float>(h, 922 + 4 * k, 0.01f * static_cast<float>(k + 1));
    put<float>(h, 1050 + 4 * k, 1.0f);
  }
  return h;
}

// Fills one 16-byte entry of the section table; block counts in units of kBlock from the start of
// the file. Number 10 lands at 76 + 160 = 236, still inside the first block.
void section(std::vector<char>& h, int number, std::uint32_t block, std::uint32_t bytes,
             std::int64_t entries) {
  const std::size_t at = 76 + 16 * static_cast<std::size_t>(number);
  put<std::uint32_t>(h, at, block);
  put<std::uint32_t>(h, at + 4, bytes);
  put<std::int64_t>(h, at + 8, entries);
}

std::vector<char> abf2Header() {
  std::vector<char> h(kAbf2HeaderBytes, 0);
  std::memcpy(h.data(), "ABF2", 4);
  put<std::uint32_t>(h, 16, 20240105);
  put<std::uint32_t>(h, 20, 36000000);
  section(h, 0, 1, 512, 1);
  put<std::int16_t>(h, kBlock + 0, 3);
  put<float>(h, kBlock + 2, 100.0f);
  put<float>(h, kBlock + 110, 10.0f);
  put<std::int32_t>(h, kBlock + 118, 32768);
  section(h, 1, 2, 128, kChannels);
  std::string strings(44, '\0');
  std::memcpy(strings.data(), "SSCH", 4);
  // The terminators are appended as characters, since a null inside a literal would end it early.
  strings += std::string("Clampex") + '\0';
  for (int i = 0; i < kChannels; ++i) {
    const std::size_t a = 2 * kBlock + 128 * static_cast<std::size_t>(i);
    put<float>(h, a + 28, 1.0f);
    put<float>(h, a + 40, 0.01f * static_cast<float>(i + 1));
    put<float>(h, a + 48, 1.0f);
    // String indices count from 1 and "Clampex" takes the first, so channel 0 uses 2 and 3, and
    // channel 7 uses 16 and 17, the last of the 1 + 2 * 8 entries declared below.
    put<std::int32_t>(h, a + 74, 2 + 2 * i);
    put<std::int32_t>(h, a + 78, 3 + 2 * i);
    strings += "IN " + std::to_string(i) + '\0' + "mV" + '\0';
  }
  std::memcpy(h.data() + 4 * kBlock, strings.data(), strings.size());
  section(h, 9, 4, static_cast<std::uint32_t>(strings.size()), 1 + 2 * kChannels);
  section(h, 10, static_cast<std::uint32_t>(kAbf2HeaderBytes / kBlock), 2, kSamples);
  return h;
}

// Reuse is decided by size alone: a missing file yields an error value that cannot match, and a
// partial one is rewritten. A header edited without changing its length takes effect only once the
// old file is deleted.
void ensureFile(const std::filesystem::path& path, const std::vector<char>& header) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == static_cast<std::uintmax_t>(header.size() + 2 * kSamples))
    return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  vantrel::bench::writeSampleRamp(out, kSamples, 60000);
}

double openSeconds(const std::filesystem::path& path, benchmark::State& state) {
  const auto t0 = std::chrono::steady_clock::now();
  const vantrel::AbfOpenResult r = vantrel::OpenAbfFile(path);
  // Kept inside the timed span so that both formats are charged for converting every value;
  // releasing r falls outside it.
  r.rec.Ch_in_mV.finishConversion();
  const double seconds = secondsSince(t0);
  if (r.status != 0)
    state.SkipWithError(r.messages.empty() ? "cannot read" : r.messages.front().text.c_str());
  benchmark::DoNotOptimize(r.rec.Ch_in_mV[7].data());
  return seconds;
}

void BM_OpenAbf2VersusAbf1(benchmark::State& state) {
  const std::filesystem::path abf1 = benchFile("vantrel_open_bench_same_v1.abf");
  const std::filesystem::path abf2 = benchFile("vantrel_open_bench_same_v2.abf");
  ensureFile(abf1, abf1Header());
  ensureFile(abf2, abf2Header());
  openSeconds(abf1, state);  // warm the page cache for both
  openSeconds(abf2, state);
  double one = 0, two = 0;
  bool abf2First = false;  // alternated, so that neither file always follows the other's release
  for (auto _ : state) {
    // Even passes open ABF 2 here, before ABF 1; odd passes open it after.
    const double seconds = abf2First ? openSeconds(abf2, state) : 0.0;
    one += openSeconds(abf1, state);
    const double last = abf2First ? seconds : openSeconds(abf2, state);
    two += last;
    state.SetIterationTime(last);
    abf2First = !abf2First;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["abf1_s"] = one / n;
  state.counters["abf2_s"] = two / n;
  state.counters["ratio"] = two / one;
}
// An even iteration count gives each order equally often, here twice.
BENCHMARK(BM_OpenAbf2VersusAbf1)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
