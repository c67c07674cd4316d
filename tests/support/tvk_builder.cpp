/*
 * Assembles a recording image from header words, texts, optional blocks, filler and samples.
 * programCode and version choose the layout through headerWords() and blockSlots(), and bytes()
 * follows those two results. Texts and blocks are built in buffers of their own first, because
 * word 0 and the block positions depend on their sizes.
 */
#include "support/tvk_builder.h"

#include <algorithm>

namespace vantrel::test {

// Stores the low byte first, 258 as 02 01 00 00, and grows the buffer when needed, so an offset
// equal to the size appends.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t getWord(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(bytes[offset + static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

namespace {
bool clampProgram(std::int32_t code) { return code == 1 || code == 2; }
}  // namespace

// Version 712 has 25 words and 713 has 32; program codes 1 and 2 take 32 whatever the version.
int TvkImage::headerWords() const { return clampProgram(programCode) || version > 712 ? 32 : 25; }

int TvkImage::blockSlots() const {
  if (clampProgram(programCode) || version >= 734) return 12;
  return version >= 731 ? 2 : 0;
}

std::vector<std::uint8_t> TvkImage::bytes() const {
  const int nWords = headerWords();
  const int k = blockSlots();
  const bool form1 = nWords == 25;
  const bool form2 = !form1 && k == 0;

  std::vector<std::int32_t> words(static_cast<std::size_t>(nWords), 0);
  words[1] = programCode;
  words[2] = version;
  words[3] = channels;
  words[4] = rateHz;
  words[5] = totalSamplesWord.value_or(static_cast<std::int32_t>(samples.size()));
  for (int i = 0; i < 6; ++i)
    words[static_cast<std::size_t>(8 + i)] = startDateTime[static_cast<std::size_t>(i)];
  // The 25-word form has no gains, so its name lengths fill words 17 to 24; in the 32-word form
  // they fill 24 to 31.
  const std::size_t commentWord = form1 ? 16 : 23;
  const std::size_t nameWord = form1 ? 17 : 24;
  if (!form1) {
    for (int i = 0; i < 8; ++i) words[static_cast<std::size_t>(14 + i)] = gains[static_cast<std::size_t>(i)];
    words[22] = word22;
  }
  words[commentWord] = static_cast<std::int32_t>(comment.size());
  for (std::size_t i = 0; i < names.size() && i < 8; ++i)
    words[nameWord + i] = static_cast<std::int32_t>(names[i].size());

  // Text section.
  std::vector<std::uint8_t> text(comment.begin(), comment.end());
  // The lengths in the header leave out these zero bytes. The 25-word form ends the comment and
  // each non-empty name with one; the 32-word form without slots has one only in place of an empty
  // comment.
  if (form1 || (form2 && comment.empty())) text.push_back(0);
  for (const std::string& name : names) {
    text.insert(text.end(), name.begin(), name.end());
    if (form1 && !name.empty()) text.push_back(0);
  }

  // Blocks.
  std::vector<std::uint8_t> unitBytes, extraBytes, filterBytes, clampBytes;
  if (units) {
    // Eight zero-padded 3-byte texts, then eight 4-byte numbers: 24 + 32 = 56.
    unitBytes.assign(56, 0);
    for (std::size_t i = 0; i < 8; ++i) {
      std::copy_n(units->texts[i].begin(), std::min<std::size_t>(units->texts[i].size(), 3),
                  unitBytes.begin() + 3 * i);
      putWord(unitBytes, 24 + 4 * i, units->scaleNumbers[i]);
    }
  }
  if (extra) extraBytes = *extra;
  if (filters) {
    for (const TvkFilter& f : *filters) {
      for (std::int32_t w : f) putWord(filterBytes, filterBytes.size(), w);
    }
  }
  if (clampBlock) clampBytes = *clampBlock;

  const std::size_t h = 4 * static_cast<std::size_t>(nWords) + 8 * static_cast<std::size_t>(k) + text.size();
  const std::size_t u = unitBytes.size(), x = extraBytes.size(), f = filterBytes.size(),
                    d = clampBytes.size();
  const std::size_t content = h + u + x + f + d;
  // Rounds up to whole 1024-byte units, at least one: 1024 bytes of content give 1, 1025 give 2.
  const std::size_t region = std::max<std::size_t>(1, (content + 1023) / 1024) * 1024;
  words[0] = static_cast<std::int32_t>(region / 1024);
  // Applied after word 0 is computed so that it can be replaced too; the layout and sizes stay as
  // calculated.
  for (const auto& [index, value] : overrides) {
    if (index < nWords) words[static_cast<std::size_t>(index)] = value;
  }

  std::vector<std::int32_t> flags(static_cast<std::size_t>(k), 0), positions(static_cast<std::size_t>(k), 0);
  const std::array<bool, 4> present{units.has_value(), extra.has_value(), filters.has_value(),
                                    clampBlock.has_value()};
  // Positions count from 1. With 32 words, 12 slots, no text and a units block, h is 224, so units
  // start at 225 and extra at 281.
  const std::array<std::size_t, 4> at{h + 1, h + u + 1, h + u + x + 1, h + u + x + f + 1};
  for (int b = 0; b < k && b < 4; ++b) {
    flags[static_cast<std::size_t>(b)] = present[static_cast<std::size_t>(b)] ? 1 : 0;
    // The first three slots get a position even when their block is absent; an absent clamp block
    // keeps 0.
    if (b < 3 || present[3])
      positions[static_cast<std::size_t>(b)] = static_cast<std::int32_t>(at[static_cast<std::size_t>(b)]);
  }

  std::vector<std::uint8_t> out;
  for (std::int32_t w : words) putWord(out, out.size(), w);
  for (std::int32_t w : flags) putWord(out, out.size(), w);
  for (std::int32_t w : positions) putWord(out, out.size(), w);
  for (const auto* part : {&text, &unitBytes, &extraBytes, &filterBytes, &clampBytes}) {
    out.insert(out.end(), part->begin(), part->end());
  }
  out.resize(region, 0xFF);
  for (std::int16_t s : samples) {
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
  }
  return out;
}

}  // namespace vantrel::test
