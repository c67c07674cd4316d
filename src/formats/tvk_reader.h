// Readers of Tavik recording files: the dispatch on program code and version,
// the three ordinary layouts (700, 713, 731), the units and filter blocks, and
// the header parsing that the dynamic-clamp and phase-response readers share.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/recording.h"
#include "formats/binary_file.h"
#include "formats/tvk_format.h"

namespace vantrel {

// Reads a Tavik file into a fresh Recording: program code 1 or 2 goes to the
// clamp readers, other files by version to Open_tvk_731 (above 730),
// Open_tvk_713 (above 712) or Open_tvk_700.
Result<Recording> Open_tvk(const std::filesystem::path& path);

namespace tvk {

// The header region of a file, read once and checked against the file length.
struct HeaderImage {
  std::filesystem::path path;
  InputFile file;
  Layout layout{};
  std::vector<std::uint8_t> bytes;                 // the whole header region, word 0 * 1024 bytes
  std::array<std::int32_t, kHeaderWords> words{};  // 25 or 32 words as read; the rest -1
  std::array<std::int32_t, kBlockSlots> flags{};
  std::array<std::int32_t, kBlockSlots> positions{};  // 1-based byte positions

  std::int32_t word(int index) const { return words[static_cast<std::size_t>(index)]; }
  std::int64_t regionBytes() const { return static_cast<std::int64_t>(bytes.size()); }
  // "<file>: <problem>" for a refusal.
  std::string problem(const std::string& what) const;
};

// Opens the file and reads its header region; refuses an empty file, a header
// shorter than its layout, a header region past the end of the file, a channel
// count outside 1..8 (1..11 for the clamp programs) and a sampling rate that
// is not positive.
Result<HeaderImage> readHeaderImage(const std::filesystem::path& path);

// Reads the comment and the names of channels 0..namedChannels-1 in the
// layout's text form, from the start of the text section; names of channels
// 8 and above are empty (the header has no length word for them).
Status readTexts(const HeaderImage& image, int namedChannels, Recording& rec);

// Validates the flagged optional blocks 0 to 2 that a reader or a later save
// uses and keeps their content in rec (units scale numbers, extra block,
// filter words). A position outside the header region refuses the file when
// the reader converts samples with that block (units and filter blocks of
// 12-block ordinary files); any other such block is dropped (its flag in
// rec cleared) with a warning in rec.readWarnings.
Status readBlocks(const HeaderImage& image, Recording& rec);

// Reads `count` samples from the data region into rec.Data and sets the
// sample counts (Specifications[5], Ch_size, Max_t_in_data). The caller has
// set NumChannels and Dt. Refuses a data region without a complete sample of
// every channel; warns when the region holds fewer samples than word 5 gives.
Status readSamples(HeaderImage& image, std::int64_t count, Recording& rec);

// Samples in the data region.
std::int64_t samplesInFile(const HeaderImage& image);

// Fills the header mirror and the panel texts common to every reader.
void fillCommon(const HeaderImage& image, Recording& rec);

// rec.Ch_in_mV follows from rec.Data, value = raw * factor[channel], converted
// in the background (see Recording::convertInBackground).
void convertInterleaved(Recording& rec, const PerChannel<double>& factor);

// Units block: the 8 unit texts and scale factors (number / 409.6 / 10000);
// every factor 1.0 in version 734 files. Does nothing unless flag is 1. The
// caller has checked that the block lies inside the header region.
void Unit(std::int32_t flag, std::int32_t position, std::span<const std::uint8_t> region,
          std::int32_t version, PerChannel<std::string>& units, PerChannel<double>& scales);

// Applies the recorded filter of every channel (kinds 1 to 4) to Ch_in_mV:
// the windowed-sinc design convolved with the channel, taken from index taps
// on (result[j + taps] for j below Ch_size - 1); the last value stays. Data
// keeps the unfiltered counts. Does nothing unless flag is 1. A filter that
// cannot be designed leaves its channel unfiltered and adds a warning.
Status Filters(std::int32_t flag, const std::string& fileName, Recording& rec);

}  // namespace tvk

// The ordinary readers, given the header region already read.
Result<Recording> Open_tvk_700(tvk::HeaderImage& image);
Result<Recording> Open_tvk_713(tvk::HeaderImage& image);
Result<Recording> Open_tvk_731(tvk::HeaderImage& image);

}  // namespace vantrel
