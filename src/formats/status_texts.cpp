/*
 * Builds the status bar's sentences out of a few number formatters. Counts go through
 * groupedCount, usually by way of plural, and durations go through durationText, so a change in
 * one of them shows in every sentence that uses it. The functions keep no state and return new
 * strings.
 */
#include "formats/status_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vantrel {

namespace {

constexpr const char* kMinusSign = "\xE2\x88\x92";  // U+2212 in UTF-8

bool isPadding(char c) { return c == ' ' || c == '\0' || c == '\t' || c == '\r' || c == '\n'; }

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// A number of seconds or milliseconds with up to three decimals and no
// trailing zeros.
std::string trimmedDecimals(double value) {
  std::string text = fixed(value, 3);
  // Only a text with a point is trimmed: "4.500" becomes "4.5", "40.000" first "40." and then
  // "40", while "inf" stays as it is.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return groupedCount(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string trimmedText(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isPadding(text[first])) ++first;
  while (last > first && isPadding(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string groupedCount(std::int64_t n) {
  const bool negative = n < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit value,
  // whose signed negation would overflow.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  if (digits.size() >= 5) {
    // Works from the right, so an insertion does not shift the places still to come: "1250000"
    // gets a space at 4, then at 1, giving "1 250 000".
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
      digits.insert(static_cast<std::size_t>(i), " ");
    }
  }
  return negative ? kMinusSign + digits : digits;
}

std::string displayNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? std::string(kMinusSign) + "inf" : "inf";
  const double magnitude = std::abs(value);
  int decimals = 0;
  // Two minus the decimal exponent leaves three significant digits: 18.6047 has exponent 1 and
  // gets 1 decimal, 0.001234 has -3 and gets 5, 1234.6 has 3 and is clamped to 0. Zero is kept out
  // because its logarithm is not finite.
  if (magnitude > 0.0) decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(magnitude))), 0, 6);
  std::string text = fixed(magnitude, decimals);
  // Rounding can leave nothing but zeros, as -0.0000001 does at six decimals; the sign is then
  // dropped.
  const bool zero = text.find_first_not_of("0.") == std::string::npos;
  return value < 0.0 && !zero ? kMinusSign + text : text;
}

std::string durationText(double ms) {
  // std::max with 0.0 as its first argument turns negative values and NaN into "0 ms".
  if (!std::isfinite(ms) || ms < 1000.0) return trimmedDecimals(std::max(0.0, ms)) + " ms";
  return trimmedDecimals(ms / 1000.0) + " s";
}

std::string shownPath(const std::filesystem::path& recordingDir, const std::filesystem::path& written) {
  std::error_code ec;
  // Compares the directories themselves, so two spellings of one directory match. When the
  // comparison fails the result is false and the whole path is shown.
  const bool inDir =
      !recordingDir.empty() && std::filesystem::equivalent(recordingDir, written.parent_path(), ec);
  return inDir ? written.filename().string() : written.string();
}

std::string recordingSummary(std::string_view fileName, double durationMs, int channels) {
  return std::string(fileName) + " \xE2\x80\x94 " + durationText(durationMs) + ", " +
         plural(channels, "channel", "channels");
}

std::string openedText(std::string_view fileName, double durationMs, int channels) {
  return "Opened " + std::string(fileName) + " (" + plural(channels, "channel", "channels") + ", " +
         durationText(durationMs) + ")";
}

std::string savedText(std::string_view shown, int channels, std::int64_t samplesPerChannel) {
  return "Saved " + std::string(shown) + " (" + plural(channels, "channel", "channels") + " of " +
         plural(samplesPerChannel, "sample", "samples") + ")";
}

std::string appendedText(std::string_view shown, int channels, std::int64_t samplesPerChannel) {
  return "Appended " + plural(channels, "channel", "channels") + " of " +
         plural(samplesPerChannel, "sample", "samples") + " to " + std::string(shown);
}

std::string resultsWrittenText(std::string_view shown) { return "Results written to " + std::string(shown); }

}  // namespace vantrel
