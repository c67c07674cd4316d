// Byte images of Tavik recording files built straight from the format's
// rules, independently of the program's writer: header words, block flags and
// positions, texts in the layout's text form, optional blocks, 0xFF filler and
// the interleaved samples. Tests change single words afterwards to make
// broken files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

struct TvkUnits {
  std::array<std::string, 8> texts{};  // at most 2 characters each
  std::array<std::int32_t, 8> scaleNumbers{};
};

// Filter words of one channel: kind, lower and upper cut-off numbers, window, taps.
using TvkFilter = std::array<std::int32_t, 5>;

struct TvkImage {
  std::int32_t programCode = 0;
  std::int32_t version = 735;
  std::int32_t channels = 1;
  std::int32_t rateHz = 1000;
  std::array<std::int32_t, 6> startDateTime{2013, 5, 7, 14, 3, 9};
  std::array<std::int32_t, 8> gains{1, 1, 1, 1, 1, 1, 1, 1};  // 32-word layouts only
  std::int32_t word22 = 0;
  std::string comment;
  std::vector<std::string> names;  // one per channel that has a name in the file
  std::optional<TvkUnits> units;
  std::optional<std::vector<std::uint8_t>> extra;
  std::optional<std::vector<TvkFilter>> filters;  // one per channel
  std::optional<std::vector<std::uint8_t>> clampBlock;
  std::vector<std::int16_t> samples;             // interleaved
  std::optional<std::int32_t> totalSamplesWord;  // word 5; the sample count when unset

  // Header words as the rules give them; `overrides` replace words last.
  std::map<int, std::int32_t> overrides;

  int headerWords() const;
  int blockSlots() const;
  std::vector<std::uint8_t> bytes() const;
};

void putWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value);
std::int32_t getWord(const std::vector<std::uint8_t>& bytes, std::size_t offset);

}  // namespace vantrel::test
