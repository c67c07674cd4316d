/*
 * Builds the image in one growing byte vector, section after section, each starting on a 512-byte
 * block. The first block holds the fixed fields and the section map; as soon as a section's
 * position and size are known, its map entry is written back into that block. The texts are
 * collected before anything that refers to them, because the protocol and ADC sections store their
 * indexes. The samples come last and unpadded, so cutting the image's end removes samples first.
 */
#include "support/abf2_builder.h"

#include <cstring>

namespace vantrel::test {

namespace {

constexpr std::size_t kBlock = 512;

// Grows the vector with zeros when the value ends beyond it, so writing at b.size() appends.
// Callers spell out T where the field's width must not follow the argument's type. Copying bytes
// also allows the unaligned offsets used below, such as a float at p + 2.
template <typename T>
void put(std::vector<std::uint8_t>& b, std::size_t at, T v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v, 0);
  std::memcpy(b.data() + at, &v, sizeof v);
}

// Fills up the last block and returns the number of the next one, where the caller must write its
// section at once. 513 bytes become 1024 and give 2; 512 bytes stay and give 1.
std::size_t padToBlock(std::vector<std::uint8_t>& b) {
  b.resize((b.size() + kBlock - 1) / kBlock * kBlock, 0);
  return b.size() / kBlock;
}

// The highest entry used, 15, ends at byte 332, so these writes stay inside the first block and
// never lengthen the image.
void mapEntry(std::vector<std::uint8_t>& b, int number, std::size_t block, std::uint32_t bytes,
              std::int64_t entries) {
  put<std::uint32_t>(b, abf2SectionEntry(number), static_cast<std::uint32_t>(block));
  put<std::uint32_t>(b, abf2SectionEntry(number) + 4, bytes);
  put<std::int64_t>(b, abf2SectionEntry(number) + 8, entries);
}

}  // namespace

std::vector<std::uint8_t> Abf2Image::bytes() const {
  std::vector<std::uint8_t> b(kBlock, 0);
  std::memcpy(b.data(), "ABF2", 4);
  const std::uint8_t version[] = {0, 0, 6, 2};
  std::memcpy(b.data() + 4, version, 4);
  put<std::uint32_t>(b, 8, 512);
  put<std::uint32_t>(b, 12, static_cast<std::uint32_t>(sweeps.size()));
  put<std::uint32_t>(b, 16, date);
  put<std::uint32_t>(b, 20, timeMs);
  put<std::int16_t>(b, 28, 1);
  put<std::int16_t>(b, 30, dataFormat);

  // Strings: creator, protocol path, then per channel name and unit, then the comment.
  std::vector<std::string> strings = {"Clampex", "C:\\protocol.pro"};
  std::vector<std::int32_t> nameIndex, unitIndex;
  for (const Abf2Channel& c : channels) {
    strings.push_back(c.name);
    // The size is taken after the push, so indexes count from 1: the first channel's name is 3 and
    // its unit 4. That leaves 0 free to mean no comment.
    nameIndex.push_back(static_cast<std::int32_t>(strings.size()));
    strings.push_back(c.unit);
    unitIndex.push_back(static_cast<std::int32_t>(strings.size()));
  }
  std::int32_t commentIndex = 0;
  if (!comment.empty()) {
    strings.push_back(comment);
    commentIndex = static_cast<std::int32_t>(strings.size());
  }

  // Protocol section.
  const std::size_t protocolBlock = padToBlock(b);
  const std::size_t p = protocolBlock * kBlock;
  put<std::int16_t>(b, p + 0, operationMode);
  put<float>(b, p + 2, sequenceIntervalUs);
  put<float>(b, p + 110, adcRange);
  put<float>(b, p + 114, 10.0f);
  put<std::int32_t>(b, p + 118, adcResolution);
  put<std::int32_t>(b, p + 122, 32768);
  put<std::int16_t>(b, p + 130, commentIndex > 0 ? 1 : 0);
  put<std::int32_t>(b, p + 132, commentIndex);
  // The last field ends at p + 136; zeros fill the section to the 512 bytes its map entry states.
  b.resize(p + 512, 0);
  mapEntry(b, 0, protocolBlock, 512, 1);

  // ADC section, one 128-byte entry per channel in sampling order.
  const std::size_t adcBlock = padToBlock(b);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const Abf2Channel& c = channels[i];
    const std::size_t a = adcBlock * kBlock + 128 * i;
    put<std::int16_t>(b, a + 0, static_cast<std::int16_t>(i));
    put<std::int16_t>(b, a + 2, c.telegraphEnable);
    put<float>(b, a + 6, c.telegraphGain);
    put<std::int16_t>(b, a + 24, static_cast<std::int16_t>(i));
    put<float>(b, a + 28, c.programmableGain);
    put<float>(b, a + 32, 1.0f);
    put<float>(b, a + 40, c.instrumentScale);
    put<float>(b, a + 44, c.instrumentOffset);
    put<float>(b, a + 48, c.signalGain);
    put<float>(b, a + 52, c.signalOffset);
    put<std::int32_t>(b, a + 74, nameIndex[i]);
    put<std::int32_t>(b, a + 78, unitIndex[i]);
    // The fields end at a + 82. Filling the entry to 128 bytes keeps the last channel's entry
    // whole as well.
    b.resize(a + 128, 0);
  }
  mapEntry(b, 1, adcBlock, 128, static_cast<std::int64_t>(channels.size()));

  // Strings section: the 44-byte "SSCH" header, then the zero-terminated texts.
  const std::size_t stringsBlock = padToBlock(b);
  // Built apart, so that offsets count from the section's start and its full size is known for the
  // map.
  std::vector<std::uint8_t> s(44, 0);
  std::memcpy(s.data(), "SSCH", 4);
  put<std::uint32_t>(s, 4, 1);
  put<std::uint32_t>(s, 8, static_cast<std::uint32_t>(strings.size()));
  for (const std::string& text : strings) {
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
  }
  b.insert(b.end(), s.begin(), s.end());
  // The bytes field holds the size of the whole section here, where the other sections give the
  // size of one entry.
  mapEntry(b, 9, stringsBlock, static_cast<std::uint32_t>(s.size()),
           static_cast<std::int64_t>(strings.size()));

  // Synch array.
  if (!sweeps.empty()) {
    const std::size_t synchBlock = padToBlock(b);
    std::int32_t start = 0;
    for (std::int32_t length : sweeps) {
      put<std::int32_t>(b, b.size(), start);
      put<std::int32_t>(b, b.size(), length);
      // Starts are running sums: lengths 100 and 200 give the pairs (0, 100) and (100, 200).
      start += length;
    }
    mapEntry(b, 15, synchBlock, 8, static_cast<std::int64_t>(sweeps.size()));
  }

  // Data section.
  const std::size_t dataBlock = padToBlock(b);
  // Any format other than 1 writes the int16 samples.
  if (dataFormat == 1) {
    for (float v : floatSamples) put<float>(b, b.size(), v);
    mapEntry(b, 10, dataBlock, 4, static_cast<std::int64_t>(floatSamples.size()));
  } else {
    for (std::int16_t v : samples) put<std::int16_t>(b, b.size(), v);
    mapEntry(b, 10, dataBlock, 2, static_cast<std::int64_t>(samples.size()));
  }
  return b;
}

}  // namespace vantrel::test
