// Writing recordings as EDF+ continuous files ("EDF+C"): one 16-bit signal
// per channel and an "EDF Annotations" signal holding the record times and
// the annotations given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/recording.h"
#include "formats/tvk_writer.h"

namespace vantrel {

// A signal's ranges: digital -32768..32767 over the physical range, whose
// ends are the 8-character numbers written in the header.
struct EdfScale {
  double physicalMin = 0.0;
  double physicalMax = 0.0;
  std::string minText, maxText;  // as written, each at most 8 characters
  // Physical value per digital step.
  double step() const;
};

// The physical range of values: their finite minimum and maximum, each
// widened outward to the nearest number that 8 characters hold, so that every
// value lies within it and nothing is clipped. A constant channel gets a
// range of 2 around its value (1 when the value is 0: -1..1), no finite
// value gives -1..1. Fails for values beyond what 8 characters hold
// (|v| >= 1e8).
Result<EdfScale> edfScaleFor(const ChannelSamples& values, std::int64_t first, std::int64_t last);
Result<EdfScale> edfScaleFor(const std::vector<double>& values, std::int64_t first, std::int64_t last);

// The samples per data record for `samples` samples of each of `channels`
// channels at dtMs: a divisor of `samples`, so that whole records hold the
// recording, whose duration 8 characters write exactly; of those the
// largest whose record lasts at most 1 s and holds at most 61440 bytes of
// samples, or, when that gives under 256 samples while the recording is
// longer, the smallest divisor of at least 256. Without an exact duration the
// same preference applies among all divisors.
std::int64_t edfSamplesPerRecord(std::int64_t samples, int channels, double dtMs);

// The duration of a record of `n` samples at dtMs as the header writes it (s).
std::string edfDurationText(std::int64_t n, double dtMs);

// Writes `channels` over `range` (clamped to the recording) with the given
// annotations (onsets in ms from the recording's start; those outside the
// range are left out, the others written relative to the range's start).
// Patient "X X X X"; recording "Startdate dd-MMM-yyyy <file name> X X" with
// the date when the recording has one ("Startdate X" otherwise); labels from
// the channel names of texts (or "Channel <n>"), dimensions from the units,
// both reduced to printable ASCII; the file name from texts.filename.
Status writeEdfFile(const Recording& rec, const PanelTexts& texts, std::span<const int> channels,
                    SampleRange range, std::span<const Annotation> annotations,
                    const std::filesystem::path& path);

}  // namespace vantrel
