// Text exports of a recording's converted values: one line per sample,
// ended by CR LF, columns separated by single spaces. The file is written
// beside the target under a temporary name and renamed over it when complete.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "core/recording.h"
#include "formats/tvk_writer.h"

namespace vantrel {

inline constexpr const char* kSavedAsciiTitle = "Message!!!";

// "Saved ASCII file <path>.", shown before the file is written.
std::string savedAsciiMessage(const std::filesystem::path& path);

// The text file of a recording: Filename without its last four characters
// (the dot and a three-letter extension), plus ".asc".
std::filesystem::path asciiPathFor(const std::filesystem::path& Filename);

// The samples of the time window startMs..endMs: first = startMs / Dt and
// last = endMs / Dt, truncated, then held within the samples of the
// recording (last is one past the final line; empty when last <= first).
SampleRange asciiRange(const Recording& rec, double startMs, double endMs);

// Lines for the samples i of range (clamped to the recording): the time
// (i - range.first) * Dt as "%.2f ", then each channel of `channels` (in
// channel order) as "%.5f ", except the recording's last channel, which is
// written as "%.5f" with no space after it.
Status writeAsciiColumns(const Recording& rec, std::span<const int> channels, SampleRange range,
                         const std::filesystem::path& path);

// Every channel, every sample.
Status writeAsciiAll(const Recording& rec, const std::filesystem::path& path);
// The channels whose Check entry is 1, every sample.
Status writeAsciiChecked(const Recording& rec, const PerChannel<int>& Check,
                         const std::filesystem::path& path);
// The ticked channels over the time window startMs..endMs; times start at 0.
Status writeAsciiCheckedRange(const Recording& rec, const PerChannel<int>& Check, double startMs,
                              double endMs, const std::filesystem::path& path);
// One channel's values alone, "%f" per line.
Status writeAsciiChannel(const Recording& rec, int channel, const std::filesystem::path& path);

}  // namespace vantrel
