// The fixed layout of EDF and EDF+ headers: a 256-byte main header, then
// 256 bytes per signal stored field by field (every signal's label, then
// every signal's transducer ...). All fields are left-aligned ASCII padded
// with spaces; samples are 16-bit little-endian two's complement.
#pragma once

#include <cstddef>

namespace vantrel::edf {

inline constexpr std::size_t kMainHeaderBytes = 256;
inline constexpr std::size_t kSignalHeaderBytes = 256;

// Main header: offset and width of each field.
inline constexpr std::size_t kVersion = 0, kVersionWidth = 8;
inline constexpr std::size_t kPatient = 8, kPatientWidth = 80;
inline constexpr std::size_t kRecordingId = 88, kRecordingIdWidth = 80;
inline constexpr std::size_t kStartDate = 168, kStartDateWidth = 8;  // dd.mm.yy
inline constexpr std::size_t kStartTime = 176, kStartTimeWidth = 8;  // hh.mm.ss
inline constexpr std::size_t kHeaderBytes = 184, kHeaderBytesWidth = 8;
inline constexpr std::size_t kReserved = 192, kReservedWidth = 44;             // "EDF+C" / "EDF+D" in EDF+
inline constexpr std::size_t kRecords = 236, kRecordsWidth = 8;                // -1 while still recording
inline constexpr std::size_t kRecordDuration = 244, kRecordDurationWidth = 8;  // seconds
inline constexpr std::size_t kSignals = 252, kSignalsWidth = 4;

// Signal fields in their order and widths; each field holds ns entries.
inline constexpr std::size_t kLabelWidth = 16;
inline constexpr std::size_t kTransducerWidth = 80;
inline constexpr std::size_t kDimensionWidth = 8;
inline constexpr std::size_t kNumberWidth = 8;  // physical min/max, digital min/max, samples per record
inline constexpr std::size_t kPrefilterWidth = 80;
inline constexpr std::size_t kSignalReservedWidth = 32;

inline constexpr const char* kAnnotationLabel = "EDF Annotations";
// Bytes that structure a time-stamped annotation list (TAL).
inline constexpr char kDurationMark = 0x15;
inline constexpr char kTextMark = 0x14;

inline constexpr int kDigitalMin = -32768;
inline constexpr int kDigitalMax = 32767;

}  // namespace vantrel::edf
