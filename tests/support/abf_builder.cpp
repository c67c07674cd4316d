/*
 * Lays out an ABF 1 image by writing each field at its fixed byte offset into a zeroed header and
 * then placing the samples right behind the declared header size. The header size comes from the
 * block count, so a test can make it too short for some fields. The exported put and get functions
 * share the same two templates and let tests patch a finished image.
 */
#include "support/abf_builder.h"

#include <algorithm>
#include <cstring>

namespace vantrel::test {

namespace {

// Lengthens the vector with zeros when needed, which is how the samples get their room.
template <typename T>
void put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value);
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Does not check the length: offset plus the size of T must lie within bytes.
template <typename T>
T get(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Writes text cut to width when the field lies inside the header.
void putText(std::vector<std::uint8_t>& bytes, std::size_t headerBytes, std::size_t offset,
             const std::string& text, std::size_t width) {
  if (offset + width > headerBytes) return;
  // A shorter text leaves the rest of its field zero, with no terminator written for a full one.
  std::copy_n(text.begin(), std::min(text.size(), width),
              bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

void putI16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int16_t value) {
  put(bytes, offset, value);
}
void putI32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  put(bytes, offset, value);
}
void putF32(std::vector<std::uint8_t>& bytes, std::size_t offset, float value) { put(bytes, offset, value); }
std::int16_t getI16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return get<std::int16_t>(bytes, offset);
}
std::int32_t getI32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return get<std::int32_t>(bytes, offset);
}
float getF32(const std::vector<std::uint8_t>& bytes, std::size_t offset) { return get<float>(bytes, offset); }

AbfImage::AbfImage() {
  scale.fill(1.0f);
  programmableGain.fill(1.0f);
  signalGain.fill(1.0f);
  telegraphGain.fill(1.0f);
}

std::vector<std::uint8_t> AbfImage::bytes() const {
  // A negative block count gives a header of 0 bytes here, not a huge unsigned size, while the
  // field at offset 40 still stores the negative number.
  const std::size_t headerBytes = static_cast<std::size_t>(std::max(headerBlocks, 0)) * 512;
  // The fields up to offset 1178 are always written; in a shorter header
  // the samples overwrite the rest.
  std::vector<std::uint8_t> b(std::max<std::size_t>(headerBytes, 1178), 0);
  std::copy_n(signature.begin(), std::min<std::size_t>(signature.size(), 4), b.begin());
  putF32(b, 4, version);
  putI16(b, 8, operationMode);
  const std::size_t count = dataFormat == 1 ? floatSamples.size() : samples.size();
  // A set acqLength lets the header announce more or fewer samples than follow.
  putI32(b, 10, acqLength.value_or(static_cast<std::int32_t>(count)));
  putI32(b, 20, date);
  putI32(b, 24, time);
  putI32(b, 40, headerBlocks);
  putI16(b, 100, dataFormat);
  putI16(b, 120, channels);
  putF32(b, 122, intervalUs);
  putF32(b, 244, adcRange);
  putI32(b, 252, adcResolution);
  putText(b, b.size(), 310, oldComment, 56);
  for (std::size_t k = 0; k < 16; ++k) {
    const auto i = static_cast<std::int16_t>(k);
    // With 2 channels and no sequence set, the entries are 0, 1 and then -1 fourteen times.
    putI16(b, 410 + 2 * k, samplingSeq ? (*samplingSeq)[k] : (i < channels ? i : std::int16_t{-1}));
    putText(b, b.size(), 442 + 10 * k, names[k], 10);
    putText(b, b.size(), 602 + 8 * k, units[k], 8);
    putF32(b, 730 + 4 * k, programmableGain[k]);
    putF32(b, 922 + 4 * k, scale[k]);
    putF32(b, 986 + 4 * k, instrumentOffset[k]);
    putF32(b, 1050 + 4 * k, signalGain[k]);
    putF32(b, 1114 + 4 * k, signalOffset[k]);
    // The gain table ends at 4640, so it takes 10 blocks; 9 give only 4608. Without the test, a
    // short header would be lengthened and stray bytes would follow or mix with the samples.
    if (4576 + 64 <= headerBytes) {
      putI16(b, 4512 + 2 * k, telegraphEnable[k]);
      putF32(b, 4576 + 4 * k, telegraphGain[k]);
    }
  }
  // Checked against the header size, not the buffer: the field ends at 5282 and so is written from
  // 11 blocks on.
  putText(b, headerBytes, 5154, newComment, 128);

  if (dataFormat == 1) {
    for (std::size_t k = 0; k < floatSamples.size(); ++k) putF32(b, headerBytes + 4 * k, floatSamples[k]);
  } else {
    // With 1 block the samples start at byte 512, over the fields there; the image still keeps at
    // least 1178 bytes.
    for (std::size_t k = 0; k < samples.size(); ++k) putI16(b, headerBytes + 2 * k, samples[k]);
  }
  return b;
}

}  // namespace vantrel::test
