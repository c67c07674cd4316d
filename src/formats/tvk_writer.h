// Writing recordings as Tavik files: the header region, whole and ranged
// saves, appending a range to a matching file, and the header check that an
// append needs. Saves go to a temporary file renamed over the target when
// complete; an append writes and flushes its samples before header word 5.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/recording.h"

namespace vantrel {

// Per-channel sample indices [first, last) of a save or an append.
struct SampleRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t size() const { return last > first ? last - first : 0; }
};

// The samples of the time window startMs..endMs: each end divided by Dt and
// truncated to a whole index, then clamped to the samples the recording holds.
SampleRange sampleRangeForWindow(const Recording& rec, double startMs, double endMs);

// Every channel below NumChannels, in order.
std::vector<int> allChannels(const Recording& rec);
// The channels below NumChannels whose Check entry is 1, in order.
std::vector<int> tickedChannels(const Recording& rec, const PerChannel<int>& Check);

// The whole header region for a data region of `samples` 16-bit samples of
// `channels` (channel numbers, in order; at most 8, or 11 for the clamp
// programs, whose channels past the eighth have no gain, name or unit in
// the header). A phase-response recording saved without its computed last
// channel is written as a dynamic-clamp file without computed channels, so
// that no recorded channel reads back as the computed one. texts supplies the
// comment box (every line is written followed by a line feed) and the
// channel-name boxes (the first line of each). A recording that did not come
// from a Tavik file gets a fresh version-735 header whose units
// block stores each channel's counts-to-value factor, so that the values read
// back equal the ones shown.
Result<std::vector<std::uint8_t>> writeHeader(const Recording& rec, const PanelTexts& texts,
                                              std::int64_t samples, std::span<const int> channels);

// Header and the given interleaved samples of `channels`, as one complete file.
Status writeTvkFile(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path,
                    std::span<const int> channels, std::span<const std::int16_t> samples);

// The whole recording: every channel, the first Specifications[5] samples of Data.
Status write_tvk_file_all(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path);

// The given channels over a sample range (clamped to the recording).
Status write_tvk_file_range(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path,
                            std::span<const int> channels, SampleRange range);

// 0 when the Tavik file at path can receive samples of the open recording
// (same version, program code, channel count, sampling rate, synchronous
// channel word, gains, and, in 12-block layouts, units and scale factors);
// then NumPts holds the file's word 5. 1 otherwise, also for a recording that
// did not come from a Tavik file and for a file that cannot be read.
int checkHeader(const Recording& rec, const std::filesystem::path& path, std::int32_t& NumPts);

// Appends all channels over a sample range to the Tavik file at path and then
// sets its word 5 to the new total. Refuses a missing file ("You cannot create
// new file."), a header mismatch ("Header of the two files not matching."), a
// file whose sample count disagrees with its length, and an empty range; on a
// write failure the file keeps its original length and header.
Status AppendRange(const Recording& rec, const std::filesystem::path& path, SampleRange range);

}  // namespace vantrel
