// Byte images of ABF 2 files built from the format's published layout (file
// information block, section map, protocol, ADC, strings, data and synch-array
// sections), independently of the program's reader. Tests set fields and
// samples, then patch the bytes to make broken files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

struct Abf2Channel {
  std::string name = "IN 0";
  std::string unit = "mV";
  float instrumentScale = 1.0f, signalGain = 1.0f, programmableGain = 1.0f;
  std::int16_t telegraphEnable = 0;
  float telegraphGain = 1.0f;
  float instrumentOffset = 0.0f, signalOffset = 0.0f;
};

struct Abf2Image {
  std::vector<Abf2Channel> channels{Abf2Channel{}};
  std::int16_t dataFormat = 0;  // 0: int16 samples, 1: float samples
  std::int16_t operationMode = 3;
  float sequenceIntervalUs = 100.0f;  // between samples of one channel
  float adcRange = 10.0f;
  std::int32_t adcResolution = 32768;
  std::uint32_t date = 20200616;
  std::uint32_t timeMs = 51999970;
  std::string comment;                // string of the protocol's comment index when not empty
  std::vector<std::int32_t> sweeps;   // synch-array lengths (samples of all channels); none when empty
  std::vector<std::int16_t> samples;  // interleaved, format 0
  std::vector<float> floatSamples;    // interleaved, format 1

  std::vector<std::uint8_t> bytes() const;
};

// Byte position of entry `number` of the section map (16 bytes: uint32
// block, uint32 bytes, int64 entries).
inline constexpr std::size_t abf2SectionEntry(int number) {
  return 76 + 16 * static_cast<std::size_t>(number);
}

}  // namespace vantrel::test
