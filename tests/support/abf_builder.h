// Byte images of ABF 1.x files built from the format's published field
// offsets, independently of the program's ABF reader and writer. Tests set
// fields and samples, then cut or patch the bytes to make broken files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

struct AbfImage {
  std::string signature = "ABF ";
  float version = 1.83f;
  std::int16_t operationMode = 3;  // gap-free
  std::int32_t headerBlocks = 12;  // data section position, in 512-byte blocks
  std::int16_t channels = 1;
  std::optional<std::int32_t> acqLength;  // samples of all channels; the sample count when unset
  std::int16_t dataFormat = 0;            // 0: int16 samples, 1: float samples
  float intervalUs = 100.0f;              // per sample of all channels
  float adcRange = 10.0f;
  std::int32_t adcResolution = 32768;
  std::int32_t date = 20130507;
  std::int32_t time = 49325;
  std::optional<std::array<std::int16_t, 16>> samplingSeq;  // i for i below channels, -1 after, when unset
  std::array<std::string, 16> names{};                      // at most 10 characters
  std::array<std::string, 16> units{};                      // at most 8 characters
  std::array<float, 16> scale{}, programmableGain{}, signalGain{}, telegraphGain{};  // 0 means "not set"
  std::array<float, 16> instrumentOffset{}, signalOffset{};
  std::array<std::int16_t, 16> telegraphEnable{};
  std::string oldComment;             // offset 310, 56 characters
  std::string newComment;             // offset 5154, 128 characters (when the header holds it)
  std::vector<std::int16_t> samples;  // interleaved, format 0
  std::vector<float> floatSamples;    // interleaved, format 1

  // Each entry of the scale and gain tables set to 1 (programmable, signal,
  // telegraph gain and instrument scale factor), as acquisition programs write them.
  AbfImage();
  std::vector<std::uint8_t> bytes() const;
};

void putI16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int16_t value);
void putI32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value);
void putF32(std::vector<std::uint8_t>& bytes, std::size_t offset, float value);
std::int16_t getI16(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::int32_t getI32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
float getF32(const std::vector<std::uint8_t>& bytes, std::size_t offset);

}  // namespace vantrel::test
