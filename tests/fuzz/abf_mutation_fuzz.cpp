// Runs the ABF 1 and ABF 2 readers on randomly corrupted copies of the real
// ABF fixtures (fixed seed, so a run can be repeated). Built and run under
// AddressSanitizer and UndefinedBehaviorSanitizer by scripts/fuzz-abf; any
// memory error or undefined behaviour aborts the run. Prints how many copies
// were read and how many refused, with the first message of each kind.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/abf_reader.h"

namespace {

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Header offsets worth hitting: ABF 1 fields and the ABF 2 section map and
// its first sections' fields.
constexpr std::size_t kHotOffsets[] = {4,    10,   16,   20,   24,   30,   40,   76,  80,  84,  92,
                                       96,   100,  120,  122,  156,  220,  224,  228, 236, 240, 244,
                                       252,  316,  320,  324,  410,  922,  512,  514, 622, 630, 644,
                                       1024, 1026, 1030, 1064, 1098, 1102, 4512, 5154};

void mutate(std::vector<std::uint8_t>& b, std::mt19937& rng) {
  if (b.empty()) return;
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int edits = 1 + static_cast<int>(pick(8));
  for (int e = 0; e < edits; ++e) {
    const std::size_t limit = std::min<std::size_t>(b.size(), 8192);
    switch (pick(6)) {
      case 0:  // flip one byte near the start
        b[pick(limit)] ^= static_cast<std::uint8_t>(1 + pick(255));
        break;
      case 1: {  // an extreme 32-bit value at a field
        const std::uint32_t values[] = {0,  1,  0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FC00000u /* NaN */,
                                        12, 16, 0x10000};
        const std::uint32_t v = values[pick(std::size(values))];
        const std::size_t at = kHotOffsets[pick(std::size(kHotOffsets))];
        if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
        break;
      }
      case 2: {  // a random 64-bit count in the section map
        const std::int64_t v = static_cast<std::int64_t>(rng()) << (pick(40));
        const std::size_t at = 76 + 16 * pick(18) + 8;
        if (at + 8 <= b.size()) std::memcpy(b.data() + at, &v, 8);
        break;
      }
      case 3:  // cut the file
        b.resize(pick(b.size() + 1));
        if (b.empty()) return;
        break;
      case 4:  // a random 16-bit value at a field
      {
        const auto v = static_cast<std::int16_t>(rng());
        const std::size_t at = kHotOffsets[pick(std::size(kHotOffsets))];
        if (at + 2 <= b.size()) std::memcpy(b.data() + at, &v, 2);
        break;
      }
      default:  // random bytes anywhere
        for (int k = 0; k < 16; ++k) b[pick(b.size())] = static_cast<std::uint8_t>(rng());
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FIXTURES_DIR COUNT [SEED]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path fixtures = argv[1];
  const int count = std::stoi(argv[2]);
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 20261215u;
  std::vector<std::vector<std::uint8_t>> sources;
  for (const char* sub : {"abf", "abf2"}) {
    if (!std::filesystem::exists(fixtures / sub)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures / sub)) {
      if (entry.path().extension() == ".abf") sources.push_back(readAll(entry.path()));
    }
  }
  if (sources.empty()) {
    std::fprintf(stderr, "no .abf fixtures under %s\n", fixtures.c_str());
    return 2;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("vantrel-abf-fuzz-" + std::to_string(::getpid()) + ".abf");
  std::mt19937 rng(seed);
  int read = 0;
  std::map<std::string, int> refusals;
  for (int k = 0; k < count; ++k) {
    std::vector<std::uint8_t> bytes = sources[static_cast<std::size_t>(k) % sources.size()];
    mutate(bytes, rng);
    std::ofstream(scratch, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const vantrel::AbfOpenResult r = vantrel::OpenAbfFile(scratch);
    if (r.status == 0) {
      ++read;
    } else {
      std::string first = "(no message)";
      for (const vantrel::UserMessage& m : r.messages) {
        if (m.title != "Warning") {
          first = m.text;
          break;
        }
      }
      if (const std::size_t at = first.find(": ");
          at != std::string::npos && first.rfind(scratch.string(), 0) == 0)
        first = first.substr(at + 2);
      std::string general;  // numbers written as '#', so that messages group
      for (char c : first) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit)
          general += c;
        else if (general.empty() || general.back() != '#')
          general += '#';
      }
      first = general;
      ++refusals[first];
    }
  }
  std::filesystem::remove(scratch);
  std::printf("%d corrupted copies of %zu fixtures (seed %u): %d read, %d refused\n", count, sources.size(),
              seed, read, count - read);
  for (const auto& [message, n] : refusals) std::printf("  %5d  %s\n", n, message.c_str());
  return 0;
}
