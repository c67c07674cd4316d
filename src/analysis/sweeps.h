// Sweeps of episodic recordings: the measurements of every sweep of a
// channel (baseline, peak, extremes, mean, area, rise time, half-width), the
// sweep selection the commands use, and the average of selected sweeps as a
// recording of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/recording.h"

namespace vantrel {

// Two times in ms from a sweep's start: the half-open window [fromMs, toMs).
struct SweepTimes {
  double fromMs = 0.0;
  double toMs = 0.0;
};

// Sample indices [first, last) from a sweep's start.
struct SweepSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// The samples of `times` in a sweep of `length` samples: each time turned
// into a sample by sampleOfTime. Refused with a message naming `what` (e.g.
// "the baseline window") and `sweepName` (e.g. "sweep 3"): a reversed window,
// one shorter than one sample, one outside the sweep (a time before its start
// or an end past its last sample).
Result<SweepSpan> sweepSpan(const SweepTimes& times, std::int64_t length, double dtMs, const std::string& what,
                            const std::string& sweepName);

// Which sample is the peak: the one of largest absolute deviation from the
// baseline, the largest or the smallest.
enum class PeakKind { largestDeviation, maximum, minimum };

struct PeakOptions {
  PeakKind kind = PeakKind::largestDeviation;
  // The peak value is the mean of the samples up to this many either side of
  // the peak sample (within the window); 0: the sample itself.
  int halfSpan = 0;
};

// The measurements of one sweep. Times are ms from the sweep's start.
// Rise and half-width are NaN when the trace does not come back to the
// levels they need within the window (or the peak equals the baseline).
struct SweepMeasurement {
  int sweep = 0;          // from 0
  double baseline = 0.0;  // mean over the baseline window
  double peak = 0.0;      // value of the peak (see PeakOptions)
  double peakMs = 0.0;    // time of the peak sample
  double min = 0.0, max = 0.0, mean = 0.0;  // over the window
  double area = 0.0;       // sum of (x - baseline) * Dt over the window, unit x ms
  double riseMs = 0.0;     // 10-90 % of the peak's deviation, before the peak
  double halfWidthMs = 0.0;  // width at half the peak's deviation around the peak
};

// Measures one sweep's samples (the sweep alone, sample 0 its start) over
// windows already checked by sweepSpan. The peak is searched in `window`
// (first of equals wins). Rise: walking back from the peak, the crossings of
// 90 % and then 10 % of the peak's deviation from the baseline, each placed
// by linear interpolation between the two samples around it; half-width: the
// crossings of 50 % on either side of the peak, likewise.
SweepMeasurement measureSweep(std::span<const double> sweep, double dtMs, SweepSpan baseline, SweepSpan window,
                              const PeakOptions& options = {});

// measureSweep for each of `sweeps` (in the joined channel x), numbered from
// 0 in order. Every window is checked on every sweep first: a bad one gives
// its message and no measurements.
Result<std::vector<SweepMeasurement>> measureSweeps(std::span<const double> x, std::span<const Sweep> sweeps,
                                                    double dtMs, const SweepTimes& baseline,
                                                    const SweepTimes& window, const PeakOptions& options = {});
// The same reading one sweep at a time from a channel that may be counts.
Result<std::vector<SweepMeasurement>> measureSweeps(const ChannelSamples& x, std::span<const Sweep> sweeps,
                                                    double dtMs, const SweepTimes& baseline,
                                                    const SweepTimes& window, const PeakOptions& options = {});

// The quantities of a sweep measurement a table or a plot shows; amplitude is
// peak - baseline.
enum class SweepQuantity { baseline, peak, amplitude, peakTime, min, max, mean, area, rise, halfWidth };
inline constexpr SweepQuantity kSweepQuantities[] = {
    SweepQuantity::baseline, SweepQuantity::peak, SweepQuantity::amplitude, SweepQuantity::peakTime,
    SweepQuantity::min,      SweepQuantity::max,  SweepQuantity::mean,      SweepQuantity::area,
    SweepQuantity::rise,     SweepQuantity::halfWidth};

double sweepQuantity(const SweepMeasurement& m, SweepQuantity q);
// Its column title with the unit of the channel `unit`, e.g. "Peak (mV)",
// "Area (mV ms)", "Rise 10-90 % (ms)".
std::string sweepQuantityTitle(SweepQuantity q, const std::string& unit);

// The measurements as tab-separated text: a header row ("Sweep" and every
// quantity's title), then one row per sweep numbered from 1 as the panels
// show them; values with 10 significant digits, an empty cell where a value
// is undefined (NaN).
std::string sweepTableText(std::span<const SweepMeasurement> rows, const std::string& unit);

// The level of a command waveform over the window in each of its sweeps:
// the mean of its samples there (a step's level when the window lies within
// the step). NaN for a sweep the window does not fit.
std::vector<double> commandLevels(const std::vector<std::vector<double>>& commandSweeps, double dtMs,
                                  const SweepTimes& window);

// The sweeps a text names among `count` (numbered from 0): "all", a list
// "0,2,5", ranges "3-7" (both ends included) or both "0,4-6"; in the order
// given, without repeats. Anything else, or a sweep beyond the count, is
// refused with a message. The text numbers the sweeps from
// `firstNumber` (the command line from 0, the panels from 1); the result
// always from 0.
Result<std::vector<int>> parseSweepSelection(const std::string& text, int count, int firstNumber = 0);

// The average of the selected sweeps (indices into rec.sweeps()) of every
// channel, as a new recording of the same channels, names, units and Dt:
// one sweep as long as the shortest selected one. With `subtractBaseline`,
// each sweep's mean over that window (checked on every sweep) is subtracted
// first. Its raw counts are laid out so that the Tavik writer saves the
// values to within one count. Refused with a message when nothing is selected
// or a window is bad.
Result<Recording> averageSweeps(const Recording& rec, std::span<const int> selected,
                                const std::optional<SweepTimes>& subtractBaseline = std::nullopt);

}  // namespace vantrel
