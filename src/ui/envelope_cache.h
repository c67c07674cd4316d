// Display envelopes of long recordings kept between runs, so that opening
// the same file again paints without a pass over all its samples. One cache
// file per recording under cacheDirectory(), named by a hash of the
// recording's path; it holds the recording file's identity (device, inode,
// size, modification time), the channels' conversions and every channel's
// envelope. A cache file whose identity, conversions or length differ is
// stale: it is not used, and the next store replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "ui/minmax_pyramid.h"

namespace vantrel::ui {

// Recordings whose counts take at least this many bytes are cached.
inline constexpr std::size_t kCachedEnvelopeBytes = std::size_t{512} << 20;

// The cache file of the recording at path (empty when there is no cache
// directory).
std::filesystem::path envelopeCachePath(const std::filesystem::path& recording);

// The envelopes cached for the interleaved counts of the recording at path,
// one per channel and referencing the counts, or none when no cache file
// fits them.
std::vector<std::shared_ptr<const MinMaxPyramid>> loadCachedEnvelopes(
    const std::filesystem::path& recording, const std::int16_t* frames, std::size_t frameCount, int channels,
    std::span<const CountConversion> conversions);

// Writes the envelopes of the recording at path to its cache file (through
// a temporary file renamed into place, so a reader never sees half of one).
// Failing to write only costs the next open its speed: false, nothing else.
bool storeCachedEnvelopes(const std::filesystem::path& recording,
                          std::span<const std::shared_ptr<const MinMaxPyramid>> envelopes,
                          std::span<const CountConversion> conversions);

// The same on a thread of its own, so that the first paint does not wait for
// the write; a later store, and the program's end, wait for it to finish.
void storeCachedEnvelopesLater(std::filesystem::path recording,
                               std::vector<std::shared_ptr<const MinMaxPyramid>> envelopes,
                               std::vector<CountConversion> conversions);
// Waits for a store made later, if one runs.
void finishCachedEnvelopeStores();

}  // namespace vantrel::ui
