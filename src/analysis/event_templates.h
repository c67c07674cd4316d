// Templates for spontaneous-event detection: the biexponential
// f(t) = (1 − exp(−t/τrise)) · exp(−t/τdecay), a template read from text (one
// value per line) and the average of chosen events. A template starts at the
// event's onset (f(0) = 0) and is used as written, never rescaled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/recording.h"

namespace vantrel {

// The direction of the events looked for: a negative template finds
// downward events (inward currents), a positive one upward events.
enum class EventPolarity { Negative, Positive };

// f(i · dtMs) for i = 0 ... length − 1 with length = round(lengthMs / dtMs),
// negated for negative polarity. Refuses time constants that are not
// positive finite numbers, a length of fewer than 3 samples and a rise equal
// to the decay (kept distinct so the peak is where the formula says).
Result<std::vector<double>> biexponentialTemplate(double riseMs, double decayMs, double lengthMs, double dtMs,
                                                  EventPolarity polarity);

// One number per line; blank lines and lines starting with '#' are skipped.
// Refuses a line that is not a number (naming it), fewer than 3 values and
// an all-zero template.
Result<std::vector<double>> templateFromText(std::string_view text);
Result<std::vector<double>> readTemplateFile(const std::filesystem::path& path);

// Why a template cannot be slid over `samples` samples, or empty: fewer than
// 3 values, values that are not finite, all zero, all equal (a flat template
// fits nothing but the offset), or longer than the data.
std::string templateProblem(std::span<const double> templ, std::size_t samples);

// The index of the template's largest magnitude, and its sign: +1 when the
// template describes upward events, −1 for downward ones.
std::size_t templatePeakIndex(std::span<const double> templ);
int templateSign(std::span<const double> templ);

// The samples before an onset over which an event's baseline is averaged:
// the template's rise (its peak index), at least 3.
std::size_t baselineSamples(std::span<const double> templ);

// The average of the events starting at `onsets` (samples of x), each over
// `length` samples with its own baseline (the mean of baselineCount samples
// before its onset, or its first sample at the start of x) subtracted, so
// that the average starts near 0 like a template. Onsets whose stretch runs
// past x are left out; refuses when none remains or the average is all zero.
Result<std::vector<double>> templateFromEvents(std::span<const double> x, std::span<const std::size_t> onsets,
                                               std::size_t length, std::size_t baselineCount);

}  // namespace vantrel
