// The spike and burst result file (text, numbered beside the recording so
// that no earlier result is overwritten) and the trigger averages converted
// to raw counts with their text listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/spike_analysis.h"
#include "core/recording.h"

namespace vantrel {

// The text of the result file: the range means and deviations, the burst
// table (every burst, the last one's period measured to the end mark) and the
// spike times. Lines end in "\n".
std::string formatSpikeResults(const SpikeAnalysis& state);

// A text reduced to a plain file name: the part after the last '/', '\' or
// ':', without control characters; "." and ".." become empty.
std::string plainFileName(std::string_view text);

// The results' base name for a recording file name (the main panel's
// file-name field): the plain file name with its last four characters (the
// dot and extension) replaced by "spike". Refused when the plain name is
// shorter than four characters (no recording open).
Result<std::string> spikeResultBase(std::string_view fileNameField);

// Writes text to the first free name of base + ".txt", base + "1.txt",
// base + "2.txt" ... in dir, created exclusively so that no existing file is
// ever replaced. A failed write removes the partial file. Returns the path.
Result<std::filesystem::path> saveSpikeResults(const std::filesystem::path& dir,
                                               std::string_view fileNameField, const std::string& text);

// The trigger averages of channels 0 to numChannels - 1 as raw 16-bit counts,
// interleaved sample by sample: raw = 409.6 * (average * Scale_factor * gain),
// truncated toward zero and saturated to -32768..32767 (not a number gives 0).
// A channel without an average of the window's length is written as zeros.
// listing holds one line per sample with " %.4f %d %.4f" per channel: the
// scaled value, the raw count and the count back in volts.
struct AverageCounts {
  std::vector<std::int16_t> raw;
  std::string listing;
};
AverageCounts convertAverages(const TriggerAverages& averages, int numChannels,
                              const PerChannel<double>& scale, const PerChannel<std::int32_t>& gain);

// The name of the text listing written beside the saved averages.
inline constexpr const char* kAverageListingName = "test2.txt";

// Saves the averages of the last trigger as a Tavik recording of rec's
// channels (rec's header settings, sampling interval and the panel texts,
// whose comment carries any cursor readings) and their listing at
// listingPath. Each file is complete or not written; the averages stay as
// they are, so a second save writes the same data.
Status SaveSpikeAverage(const Recording& rec, const PanelTexts& texts, const TriggerAverages& averages,
                        const std::filesystem::path& path, const std::filesystem::path& listingPath);

// Status lines of the spikes panel's commands. The channel is named by its
// name (trimmed; "channel N" when empty), values by displayNumber and the
// trimmed unit. "410 spikes found on Vm above −18.6 mV (cursor 1)"
std::string spikesFoundText(int count, std::string_view channelName, int channel, double threshold,
                            std::string_view unit, int cursor);
// The threshold the next extraction would use: "−18.6 mV (cursor 1)".
std::string thresholdText(double threshold, std::string_view unit, int cursor);
// "2 bursts between the cursors"; a range that stopped early changed nothing:
// "No burst range before cursor 1: results unchanged".
std::string burstRangeText(BurstRange range, int count, bool stoppedEarly);

// Writes a whole text file, replacing any file of that name only once the
// new one is complete; an error names the file.
Status writeTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace vantrel
