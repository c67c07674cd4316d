// The filter panel's operations without the panel: a channel filtered by the
// Butterworth or windowed-FIR design its settings name, normalised, and a
// result written back into the recording (values and raw samples).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/recording.h"
#include "core/value_buffer.h"

namespace vantrel {

enum class FilterType : int { None = 0, LowPass = 1, HighPass = 2, BandPass = 3 };
enum class FilterDesign : int { Butterworth = 0, WindowedFir = 1 };

// What the filter panel holds. The low-pass cut-off is also a band-pass's
// upper edge, the high-pass cut-off its lower edge.
struct FilterSettings {
  FilterType type = FilterType::LowPass;
  FilterDesign design = FilterDesign::Butterworth;
  double lowpassHz = 1000.0;
  double highpassHz = 100.0;
  int order = 4;
  int window = 3;  // FIR window code: 0 rectangular ... 4 Blackman
  int taps = 55;
};

// Why the settings cannot filter a channel sampled every Dt ms, or empty.
// Type none is never an error.
std::string filterSettingsError(const FilterSettings& s, double Dt);

// The filtered channel: with m = x[0], the filter runs on x - m from zero
// state and m is added back, so an offset start makes no transient. The
// Butterworth path runs once forward; the FIR path keeps the first n values
// of the full convolution (the output lags by (taps - 1) / 2 samples, no
// compensation). fs = 1000 / Dt Hz. Empty with an error for impossible
// settings; type none gives the input unchanged.
Result<std::vector<double>> filterChannel(std::span<const double> x, double Dt, const FilterSettings& s);

// The same filtered channel written into out (x.size() values), reading x
// block by block and never holding it whole: the Butterworth path carries
// its state across blocks, the FIR path its overlap (see convolveHead).
// Equal to filterChannel's values to the last bit. An error for impossible
// settings or an out of another size, out untouched.
std::string filterChannelInto(const ChannelSamples& x, double Dt, const FilterSettings& s,
                              std::span<double> out);

// (x - mean) / sd with the population standard deviation (divisor n); a
// standard deviation of 0 is taken as 1, so a constant channel gives zeros.
std::vector<double> normalized(std::span<const double> x);
// The same into out (x.size() values) in two passes over x block by block
// (extremes and sum, then squares and output), never holding x whole; equal
// to normalized's values to the last bit. False, out untouched, when out is
// of another size.
bool normalizedInto(const ChannelSamples& x, std::span<double> out);

// How a channel's raw counts became its values when it was read:
// value = raw * valuePerCount + offset, with the reader's own factor (for
// ordinary Tavik channels 0.00244141 / (Scale_factor * GainList)), so that
// writing a value back inverts the read exactly; clamp, dat and ABF
// recordings have their own converters (formats/count_scale.h gives each).
struct CountMapping {
  double valuePerCount = 1.0 / 409.6;
  double offset = 0.0;
};

// A value as a raw 16-bit count: (value - offset) / valuePerCount truncated
// toward zero (a value that is a count up to rounding gives that count) and
// saturated at the 16-bit limits (a plain truncation would wrap a large value
// into one of the other sign).
std::int16_t rawCount(double value, CountMapping mapping);

// Replaces channel c's values by y (at most Ch_size of them) and writes each
// into the raw interleaved buffer Data through rawCount, within its bounds.
// The channel is then held as a replaced channel (see ChannelValues::replace),
// in a file-backed mapping when large. An error, nothing changed, when
// neither memory nor disk can hold it.
std::string replaceChannel(Recording& rec, int channel, std::span<const double> y, CountMapping mapping);
// The same taking y over: when it holds as many values as the channel they
// are moved in, not copied (a preview or a filter's result).
std::string replaceChannel(Recording& rec, int channel, ValueBuffer y, CountMapping mapping);

// Multiplies channel c's samples (at most Ch_size of them) by f, without
// writing counts. A channel still counts is scaled block by block into a
// replaced channel (spilled to a file when large), never converted whole;
// values held are scaled in place. An error, nothing changed, when neither
// memory nor disk can hold the scaled channel.
Status scaleChannel(Recording& rec, int channel, double f);

// The channel's values the recording holds samples for (at most Ch_size),
// whole on the heap: converted from counts, or copied from a spilled
// channel. Kernels that stream read Recording::samples instead.
std::span<const double> channelSamples(const Recording& rec, int channel);

}  // namespace vantrel
