// Helpers shared by the readers of formats that store values rather than the
// counts of a converter (ATF text, EDF's scaled samples): the counts Data
// holds for such values, unit texts, and the recording date as fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/recording.h"

namespace vantrel {

// Converter written into recordings read from value formats, so that the
// other writers see an ordinary 16-bit converter: 10 V over 32768 steps.
inline constexpr double kValueAdcRange = 10.0;
inline constexpr std::int32_t kValueAdcResolution = 32768;

// Builds Data from channels 0 .. NumChannels-1 of Ch_in_mV (each Ch_size
// values): per channel a step spanning its largest finite magnitude (see
// floatCountStep), Scale_factor = Voltsperbit / step, Data = value / step
// rounded (NaN as 0). Sets the converter fields and Specifications[3] and [5].
// Fails only when memory runs out.
Status countsFromValues(Recording& rec);

// Sets channel c's unit from a UTF-8 unit text: Units holds its first two
// characters with a micro sign as 'u' and other non-ASCII as '?';
// unitLabel the whole text when that differs.
void setChannelUnit(Recording& rec, int c, const std::string& unit);

// The text with every byte outside printable ASCII (32..126) replaced by
// '?', and the micro sign (UTF-8 C2 B5 or CE BC) by 'u'.
std::string printableAscii(std::string_view text);

// The recording's date and time (Specifications 8 to 13) when they form a
// possible date and time.
struct DateTimeFields {
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
};
std::optional<DateTimeFields> recordingDateTime(const Recording& rec);
// Stores a date and time in Specifications 8 to 13 and the panel texts
// ("2024-03-01", "14:05:09").
void setRecordingDateTime(Recording& rec, const DateTimeFields& when);

}  // namespace vantrel
