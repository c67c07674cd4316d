/*
 * Turns recordings held as values into 16-bit counts with a scale factor per channel, and keeps
 * units and the recording date in the fields the rest of the program reads. countsFromValues needs
 * NumChannels, Ch_size and Ch_in_mV filled in beforehand. setChannelUnit builds its short form
 * through printableAscii, and the two date functions share Specifications words 8 to 13.
 */
#include "formats/value_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "formats/abf_reader.h"

namespace vantrel {

Status countsFromValues(Recording& rec) {
  const auto n = static_cast<std::size_t>(rec.NumChannels);
  const auto frames = static_cast<std::size_t>(rec.Ch_size);
  rec.AdcRange = kValueAdcRange;
  rec.AdcResolution = kValueAdcResolution;
  rec.Voltsperbit = kValueAdcRange / kValueAdcResolution;
  rec.Specifications[3] = rec.NumChannels;
  // The word has 32 bits, so larger totals are capped here, while Data still gets the full n *
  // frames samples.
  rec.Specifications[5] = static_cast<std::int32_t>(std::min<std::size_t>(n * frames, INT32_MAX));
  try {
    // If this fails, the converter fields and both Specifications words have already been changed.
    rec.Data.allocateForFill(n * frames);
  } catch (const std::bad_alloc&) {
    return Status::failure("There is not enough memory for " + std::to_string(n * frames) + " samples.");
  }
  for (std::size_t c = 0; c < n; ++c) {
    const std::vector<double>& values = rec.Ch_in_mV[c];
    double largest = 0.0;
    for (double v : values) {
      // Skipping infinities keeps one of them from setting the step for the whole channel.
      if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
    }
    const double step = floatCountStep(largest);
    // Voltsperbit / Scale_factor gives the step back: with a step of 0.01, count 250 stands for
    // 2.5.
    rec.Scale_factor[c] = rec.Voltsperbit / step;
    rec.AdcOffset[c] = 0.0;
    // Data is interleaved: of two channels, channel 1 fills elements 1, 3, 5 and so on.
    std::int16_t* out = rec.Data.data() + c;
    for (std::size_t j = 0; j < frames; ++j, out += n) {
      // Infinities end at plus or minus 32767, so -32768 is not produced.
      const double counts = std::round(values[j] / step);
      *out = std::isnan(counts) ? std::int16_t{0}
                                : static_cast<std::int16_t>(std::clamp(counts, -32767.0, 32767.0));
    }
  }
  return Status::success();
}

std::string printableAscii(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // Both bytes of a micro sign are consumed; other multi-byte characters give one '?' per byte.
    if ((c == 0xC2 && next == 0xB5) || (c == 0xCE && next == 0xBC)) {
      out += 'u';
      ++i;
    } else {
      out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
  }
  return out;
}

void setChannelUnit(Recording& rec, int c, const std::string& unit) {
  const auto i = static_cast<std::size_t>(c);
  std::string ascii = printableAscii(unit);
  rec.Units[i] = ascii.substr(0, 2);
  // "mV" leaves the label empty; "µV" gives Units "uV" and keeps "µV" as the label.
  rec.unitLabel[i] = unit != rec.Units[i] ? unit : std::string();
}

namespace {

bool possibleDateTime(const DateTimeFields& d) {
  constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays.
  return d.year >= 1900 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= kDays[d.month - 1] && d.hours >= 0 && d.hours < 24 && d.minutes >= 0 && d.minutes < 60 &&
         d.seconds >= 0 && d.seconds < 60;
}

}  // namespace

std::optional<DateTimeFields> recordingDateTime(const Recording& rec) {
  const auto& w = rec.Specifications;
  const DateTimeFields d{w[8], w[9], w[10], w[11], w[12], w[13]};
  if (!possibleDateTime(d)) return std::nullopt;
  return d;
}

void setRecordingDateTime(Recording& rec, const DateTimeFields& when) {
  auto& w = rec.Specifications;
  w[8] = when.year;
  w[9] = when.month;
  w[10] = when.day;
  w[11] = when.hours;
  w[12] = when.minutes;
  w[13] = when.seconds;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", when.year, when.month, when.day);
  rec.texts.date = text;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", when.hours, when.minutes, when.seconds);
  rec.texts.time = text;
}

}  // namespace vantrel
