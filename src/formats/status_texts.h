// Short texts the main window's status bar shows: what the open recording
// is, and what a command just did. Numbers are written for reading, not for
// parsing back: grouped thousands, a true minus sign, trimmed units.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// A unit or name as stored in a file, without the padding around it
// (spaces and NUL bytes); the stored bytes stay as they are for saving.
std::string trimmedText(std::string_view text);

// A count with its thousands set apart by spaces once it has five digits
// or more: "4000", "40 000", "1 250 000".
std::string groupedCount(std::int64_t n);

// A measured value with at least three significant digits and at most six
// decimals, a minus sign (U+2212) for negative values and never "-0":
// -18.6047 -> "−18.6", 0.001234 -> "0.00123", 1234.6 -> "1235".
std::string displayNumber(double value);

// A duration given in milliseconds: "950 ms", "4.5 s", "40 s".
std::string durationText(double ms);

// How a written file is named to the user: its plain name when it lies in
// the recording's directory, its whole path otherwise.
std::string shownPath(const std::filesystem::path& recordingDir, const std::filesystem::path& written);

// "demo.tvk — 40 s, 4 channels"
std::string recordingSummary(std::string_view fileName, double durationMs, int channels);
// "Opened demo.tvk (4 channels, 40 s)"
std::string openedText(std::string_view fileName, double durationMs, int channels);
// "Saved demo_range.tvk (4 channels of 40 000 samples)"
std::string savedText(std::string_view shown, int channels, std::int64_t samplesPerChannel);
// "Appended 4 channels of 12 000 samples to data.tvk"
std::string appendedText(std::string_view shown, int channels, std::int64_t samplesPerChannel);
// "Results written to demospike1.txt"
std::string resultsWrittenText(std::string_view shown);

}  // namespace vantrel
