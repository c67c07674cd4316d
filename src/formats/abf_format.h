// Byte offsets of the ABF 1.x header fields that the ABF reader and writer
// use, and little-endian loads and stores of its 16-bit, 32-bit and float
// fields.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace vantrel::abf {

inline constexpr std::int64_t kBlockBytes = 512;  // unit of the data section position
inline constexpr int kAdcEntries = 16;            // per-ADC tables have 16 entries
inline constexpr int kNameBytes = 10;             // one ADC channel name
inline constexpr int kUnitBytes = 8;              // one ADC unit text
inline constexpr int kCommentBytes = 56;          // the comment as read and written

inline constexpr std::size_t kSignature = 0;        // "ABF "
inline constexpr std::size_t kFileVersion = 4;      // float
inline constexpr std::size_t kOperationMode = 8;    // int16
inline constexpr std::size_t kAcqLength = 10;       // int32, samples of all channels
inline constexpr std::size_t kPointsIgnored = 14;   // int16
inline constexpr std::size_t kEpisodes = 16;        // int32
inline constexpr std::size_t kStartDate = 20;       // int32, yyyymmdd
inline constexpr std::size_t kStartTime = 24;       // int32, seconds since midnight
inline constexpr std::size_t kStopwatch = 28;       // int32
inline constexpr std::size_t kHeaderVersion = 32;   // float
inline constexpr std::size_t kFileType = 36;        // int16
inline constexpr std::size_t kNumberFormat = 38;    // int16
inline constexpr std::size_t kDataSectionPtr = 40;  // int32, in 512-byte blocks
inline constexpr std::size_t kSynchArrayPtr = 92;   // int32, in 512-byte blocks; 0 without one
inline constexpr std::size_t kSynchArraySize = 96;  // int32, entries of int32 start, int32 length
inline constexpr std::size_t kDataFormat = 100;     // int16: 0 int16 samples, 1 float samples
inline constexpr std::size_t kSimultaneousScan = 102;
inline constexpr std::size_t kChannelCount = 120;    // int16
inline constexpr std::size_t kSampleInterval = 122;  // float, microseconds per sample of one channel slot
inline constexpr std::size_t kSamplesPerEpisode = 138;  // int32, samples of all channels
inline constexpr std::size_t kDrawingStrategy = 200;
inline constexpr std::size_t kTiledDisplay = 202;
inline constexpr std::size_t kEraseStrategy = 204;
inline constexpr std::size_t kSamplesPerTrace = 218;
inline constexpr std::size_t kMultiColor = 230;
inline constexpr std::size_t kAdcRange = 244;          // float, volts
inline constexpr std::size_t kDacRange = 248;          // float, volts
inline constexpr std::size_t kAdcResolution = 252;     // int32, counts
inline constexpr std::size_t kDacResolution = 256;     // int32
inline constexpr std::size_t kOldComment = 310;        // 56 characters, files below version 1.8
inline constexpr std::size_t kChannelMap = 378;        // 16 x int16, physical to logical
inline constexpr std::size_t kSamplingSeq = 410;       // 16 x int16
inline constexpr std::size_t kChannelNames = 442;      // 16 x 10 characters
inline constexpr std::size_t kUnits = 602;             // 16 x 8 characters
inline constexpr std::size_t kProgrammableGain = 730;  // 16 x float
inline constexpr std::size_t kScaleFactor = 922;       // 16 x float, instrument scale factors
inline constexpr std::size_t kInstrumentOffset = 986;  // 16 x float
inline constexpr std::size_t kSignalGain = 1050;       // 16 x float
inline constexpr std::size_t kSignalOffset = 1114;     // 16 x float
inline constexpr std::size_t kTelegraphEnable = 4512;  // 16 x int16, files of version 1.6 and later
inline constexpr std::size_t kTelegraphGain = 4576;    // 16 x float, additional gain
inline constexpr std::size_t kNewComment = 5154;       // comment of files of version 1.8 and later

// Analog outputs of files of version 1.6 and later, whose 6144-byte header
// holds the epoch tables of the two waveform outputs.
inline constexpr int kDacEntries = 4;               // outputs with a holding level
inline constexpr int kWaveformOutputs = 2;          // outputs with an epoch table
inline constexpr int kEpochsPerOutput = 10;
inline constexpr std::size_t kDacNames = 1306;      // 4 x 10 characters
inline constexpr std::size_t kDacUnits = 1346;      // 4 x 8 characters
inline constexpr std::size_t kDacHolding = 1394;    // 4 x float
inline constexpr std::size_t kWaveformEnable = 2296;    // 2 x int16
inline constexpr std::size_t kWaveformSource = 2300;    // 2 x int16: 1 epochs, 2 DAC file
inline constexpr std::size_t kInterEpisodeLevel = 2304; // 2 x int16: 0 holding, 1 last level
inline constexpr std::size_t kEpochType = 2308;         // 2 x 10 int16
inline constexpr std::size_t kEpochInitLevel = 2348;    // 2 x 10 float
inline constexpr std::size_t kEpochLevelInc = 2428;     // 2 x 10 float
inline constexpr std::size_t kEpochInitDuration = 2508; // 2 x 10 int32, samples of one channel
inline constexpr std::size_t kEpochDurationInc = 2588;  // 2 x 10 int32
inline constexpr std::size_t kExtendedHeaderBytes = 6144;

// Operation mode of gap-free recordings, which have no sweeps; the others
// (event-driven, oscilloscope, episodic) record sweeps.
inline constexpr std::int16_t kGapFreeMode = 3;

// One synch-array entry: int32 start, int32 length (samples of all channels).
inline constexpr std::size_t kSynchEntryBytes = 8;

// The fixed header every ABF 1.x file has; the fields above up to the signal
// offsets lie within it.
inline constexpr std::size_t kFixedHeaderBytes = 2048;

static_assert(std::endian::native == std::endian::little, "the ABF fields are read in host order");

// A field outside `bytes` reads as zero: callers check the header length
// first, this only keeps a mistake from reading past the buffer.
template <typename T>
T load(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value{};
  if (offset <= bytes.size() && sizeof value <= bytes.size() - offset) {
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  }
  return value;
}

template <typename T>
void store(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace vantrel::abf
