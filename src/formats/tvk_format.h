// The Tavik recording file layout shared by its readers and its writer:
// header word indices, the layouts chosen by program code and version, text
// forms, optional blocks and the little-endian byte helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::tvk {

inline constexpr std::int64_t kBlockBytes = 1024;  // the header region is whole blocks of this size

// Header words (32-bit signed, little-endian). Words 0 to 13 are common to all layouts.
inline constexpr int kWordHeaderBlocks = 0;  // header region length in 1024-byte blocks
inline constexpr int kWordProgramCode = 1;   // 1 dynamic clamp, 2 phase response, else ordinary
inline constexpr int kWordVersion = 2;
inline constexpr int kWordChannels = 3;
inline constexpr int kWordRateHz = 4;        // samples per second of each channel
inline constexpr int kWordTotalSamples = 5;  // 16-bit samples of all channels
inline constexpr int kWordSyncChannels = 6;  // compared by the append check only
inline constexpr int kWordSyncSamples = 7;
inline constexpr int kWordYear = 8;  // 8..13: year, month, day, hours, minutes, seconds
inline constexpr int kWordMonth = 9;
inline constexpr int kWordDay = 10;
inline constexpr int kWordHours = 11;
inline constexpr int kWordMinutes = 12;
inline constexpr int kWordSeconds = 13;
// 25-word (700) layout.
inline constexpr int kWordCommentLength700 = 16;
inline constexpr int kWordNameLength700 = 17;  // 17..24: name lengths of channels 0..7
// 32-word layouts.
inline constexpr int kWordGain = 14;           // 14..21: board gains of channels 0..7
inline constexpr int kWordConverterBits = 22;  // dynamic clamp / phase response: 16 marks 16-bit samples
inline constexpr int kWordCommentLength = 23;
inline constexpr int kWordNameLength = 24;  // 24..31: name lengths of channels 0..7

inline constexpr int kHeaderWords700 = 25;
inline constexpr int kHeaderWords = 32;
inline constexpr int kNamedChannels = 8;  // channels with a gain, a name length, a unit and a scale

inline constexpr int kProgramDynamicClamp = 1;
inline constexpr int kProgramPhaseResponse = 2;

// Optional blocks, indexed like the block flags and positions.
inline constexpr int kUnitsBlock = 0;
inline constexpr int kExtraBlock = 1;
inline constexpr int kFilterBlock = 2;
inline constexpr int kDynamicClampBlock = 3;

inline constexpr std::int64_t kUnitsBlockBytes = 56;  // 8 unit texts of 3 bytes, then 8 scale words
inline constexpr int kUnitTextBytes = 3;
inline constexpr std::int64_t kFilterWordsPerChannel = 5;  // kind, FreqLP, FreqHP, window, taps
inline constexpr std::int64_t kDynamicClampSkip =
    27;  // bytes before the two digits of the computed-channel count

// Scale number = scale factor * 409.6 * 10000; cut-off number = hertz * 409.6 * 100.
inline constexpr double kScaleNumberPerUnit = 409.6 * 10000.0;
inline constexpr double kCutoffNumberPerHz = 409.6 * 100.0;
inline constexpr int kVersionIgnoringScales = 734;

// Texts of text forms 1 and 2 longer than this are refused by the readers.
inline constexpr std::int32_t kMaxFormOneTwoText = 599;

// How the comment and names are stored.
enum class TextForm {
  Terminated = 1,     // 700: every text followed by one terminator byte; zero-length names have none
  CommentFiller = 2,  // 713: no terminators; an empty comment is one filler byte
  Plain = 3,          // 731 and later: no terminators, zero lengths take no bytes
};

struct Layout {
  int headerWords;  // 25 or 32
  int blockSlots;   // K: block flags, then as many block positions (0, 2 or 12)
  TextForm textForm;
  std::int64_t headerBytes() const { return 4 * static_cast<std::int64_t>(headerWords); }
  // Byte where the comment starts.
  std::int64_t textStart() const { return headerBytes() + 8 * static_cast<std::int64_t>(blockSlots); }
  int commentLengthWord() const {
    return headerWords == kHeaderWords700 ? kWordCommentLength700 : kWordCommentLength;
  }
  int nameLengthWord() const { return headerWords == kHeaderWords700 ? kWordNameLength700 : kWordNameLength; }
};

inline bool isClampProgram(std::int32_t programCode) {
  return programCode == kProgramDynamicClamp || programCode == kProgramPhaseResponse;
}

// The layout a file of this program code and version has.
inline Layout layoutFor(std::int32_t programCode, std::int32_t version) {
  if (isClampProgram(programCode) || version >= 734) return {kHeaderWords, 12, TextForm::Plain};
  if (version >= 731) return {kHeaderWords, 2, TextForm::Plain};
  if (version >= 713) return {kHeaderWords, 0, TextForm::CommentFiller};
  return {kHeaderWords700, 0, TextForm::Terminated};
}

// Little-endian access to a byte image; callers check the bounds.
inline std::int32_t loadWord(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}
inline void storeWord(std::uint8_t* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace vantrel::tvk
