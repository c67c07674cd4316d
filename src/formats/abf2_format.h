// Byte offsets of the ABF 2 fields the reader uses: the 512-byte file
// information block with its section map, and the protocol and ADC entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::abf2 {

inline constexpr std::int64_t kBlockBytes = 512;  // sections start at whole blocks
inline constexpr std::size_t kFileInfoBytes = 512;

// File information block.
inline constexpr std::size_t kSignature = 0;           // "ABF2"
inline constexpr std::size_t kActualEpisodes = 12;     // uint32, sweeps recorded
inline constexpr std::size_t kStartDate = 16;          // uint32, yyyymmdd
inline constexpr std::size_t kStartTimeMs = 20;        // uint32, milliseconds since midnight
inline constexpr std::size_t kDataFormat = 30;         // int16: 0 int16 samples, 1 float samples
inline constexpr std::size_t kSectionMap = 76;         // 18 entries of 16 bytes
inline constexpr std::size_t kSectionEntryBytes = 16;  // uint32 block, uint32 bytes, int64 entries

// Section numbers in the map.
inline constexpr int kProtocolSection = 0;
inline constexpr int kAdcSection = 1;
inline constexpr int kStringsSection = 9;
inline constexpr int kDataSection = 10;
inline constexpr int kSynchArraySection = 15;

// Operation mode of gap-free recordings, which have no sweeps.
inline constexpr std::int16_t kGapFreeMode = 3;

// Protocol section.
inline constexpr std::size_t kOperationMode = 0;       // int16
inline constexpr std::size_t kSequenceInterval = 2;    // float, microseconds between samples of one channel
inline constexpr std::size_t kSamplesPerEpisode = 22;  // int32, samples of all channels in one sweep
inline constexpr std::size_t kAdcRange = 110;          // float, volts
inline constexpr std::size_t kAdcResolution = 118;     // int32, counts
inline constexpr std::size_t kFileCommentIndex = 132;  // int32, string number, 0 for none
inline constexpr std::size_t kProtocolBytes = 136;     // the protocol fields read lie below this

// One ADC entry.
inline constexpr std::size_t kTelegraphEnable = 2;    // int16
inline constexpr std::size_t kTelegraphGain = 6;      // float, additional gain
inline constexpr std::size_t kProgrammableGain = 28;  // float
inline constexpr std::size_t kInstrumentScale = 40;   // float
inline constexpr std::size_t kInstrumentOffset = 44;  // float
inline constexpr std::size_t kSignalGain = 48;        // float
inline constexpr std::size_t kSignalOffset = 52;      // float
inline constexpr std::size_t kNameIndex = 74;         // int32, string number of the channel name
inline constexpr std::size_t kUnitsIndex = 78;        // int32, string number of the unit text
inline constexpr std::size_t kAdcEntryBytes = 82;     // the ADC fields read lie below this

// The strings section opens with a 44-byte header whose signature is
// "SSCH"; string number k (from 1) is the k-th zero-terminated text after it.
inline constexpr std::size_t kStringsHeaderBytes = 44;

// One synch-array entry: int32 start, int32 length (samples of all channels).
inline constexpr std::size_t kSynchEntryBytes = 8;

}  // namespace vantrel::abf2
