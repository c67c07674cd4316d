// Spontaneous-event detection: a detection criterion slid along the data
// (template matching by scaled fit, correlation coefficient, or
// deconvolution), events where the criterion crosses a threshold, the
// measures of each event, their statistics and average, and the table and
// summary texts. Templates are made in event_templates.h.
//
// Criteria, for a template t of m samples and the data window d at position i
// (d[i] ... d[i + m − 1]); positions count from the first sample analysed:
//   scaled fit    d ≈ scale · t + offset by least squares; criterion =
//                 scale / sqrt(SSE / (m − 1)). m − 1 positions fewer than samples.
//   correlation   the signed Pearson coefficient of t and d.
//   deconvolution the data divided by the template in the frequency domain,
//                 band-passed by Gaussian filters, then expressed in standard
//                 deviations of a Gaussian fitted to its all-points
//                 histogram, centred on that Gaussian's mean. One value per
//                 sample; the value at i stands for an event starting at i.
// Events of the template's sign give a positive criterion. A window with no
// variance (flat data) has criterion 0 for the first two; a fit without
// residual (data exactly a scaled template) has its SSE floored at 1e-12 of
// the window's variance, so the criterion stays finite.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/recording.h"

namespace vantrel {

enum class EventMethod { ClementsBekkers, Correlation, Deconvolution };

// "clements-bekkers", "correlation", "deconvolution".
const char* eventMethodName(EventMethod method);
std::optional<EventMethod> eventMethodByName(std::string_view name);

// The band-pass of the deconvolved trace: Gaussian filters in the frequency
// domain, each 3 dB down at its corner. The low-pass corner is held below a
// quarter of the sampling rate.
struct DeconvolutionFilter {
  double lowpassHz = 200.0;
  double highpassHz = 1.0;
};

// Told now and then, on the detecting thread, the fraction of the work done
// (0 to 1); returning false stops the work, which then fails with
// kDetectionCancelled.
using DetectionProgress = std::function<bool(double fraction)>;
inline constexpr const char* kDetectionCancelled = "the detection was cancelled";

// The criterion of `method` at every position of the template over x.
// Refuses (error) what templateProblem refuses and data that are not finite.
// Costs O(n log m) (scaled fit, correlation: sliding sums and block FFT
// correlation) or O(n log n) (deconvolution).
Result<std::vector<double>> eventCriterion(std::span<const double> x, std::span<const double> templ,
                                           EventMethod method, double dtMs,
                                           const DeconvolutionFilter& filter = {},
                                           const DetectionProgress& progress = {});

// One detected (or added) event. Times in ms from the recording's start;
// values in the channel's units.
struct DetectedEvent {
  std::size_t onset = 0;  // sample index in the channel
  std::size_t peak = 0;
  double onsetMs = 0.0;
  double peakMs = 0.0;
  double baseline = 0.0;     // mean of the samples just before the onset
  double amplitude = 0.0;    // peak − baseline, signed
  double riseMs = 0.0;       // 10 % to 90 % of the amplitude, interpolated; NaN when not found
  double halfWidthMs = 0.0;  // width at 50 % of the amplitude; NaN when not found
  double area = 0.0;         // Σ (x − baseline) · Dt over the template's length from the onset
  double intervalMs = 0.0;   // from the previous accepted event's onset; NaN for the first
  double criterion = 0.0;    // at the onset; NaN for an event added by hand outside the criterion
  double decayMs = 0.0;      // τ of a mono-exponential fit, peak to template end; NaN if it fails
  int sweep = 0;             // the sweep it was found in (0 when sweeps are not told apart)
  bool accepted = true;
};

// The measures of an event starting at `onset` of channel x, for a template
// of this length, peak index and sign (see event_templates.h). The peak is
// the extreme of the template's sign within twice the template's rise after
// the onset; the baseline is the mean of baselineCount samples before it.
DetectedEvent measureEvent(std::span<const double> x, double dtMs, std::size_t onset,
                           std::span<const double> templ, double criterion);

struct EventDetectionRequest {
  EventMethod method = EventMethod::ClementsBekkers;
  std::vector<double> templ;
  double threshold = 4.0;
  // Events closer than this: the one with the larger criterion stays. None:
  // defaultMinDistanceMs of the template.
  std::optional<double> minDistanceMs;
  DeconvolutionFilter filter;
  DetectionProgress progress;  // none: not told
};

// The default minimum distance: from the template's start until it has
// decayed to a fifth of its peak (a large event's tail can otherwise match the
// template's start a few ms after the event).
double defaultMinDistanceMs(std::span<const double> templ, double dtMs);

struct EventDetection {
  std::vector<double> criterion;  // over the analysed stretch, position 0 at its first sample
  std::vector<DetectedEvent> events;
};

// Positions p where the criterion crosses the threshold from below (or
// starts above it): one event per run of values ≥ threshold, at the run's
// largest value; then events closer than minDistance positions to a kept
// one are merged into the one with the larger criterion.
std::vector<std::size_t> criterionEvents(std::span<const double> criterion, double threshold,
                                         std::size_t minDistance);

// Detection over x[first .. first + count − 1] of a channel x: the criterion
// of the stretch, the events and their measures (onsets in channel samples,
// intervals filled). Refuses a threshold that is not a number, a negative
// minimum distance, a stretch outside x and what eventCriterion refuses.
Result<EventDetection> detectEvents(std::span<const double> x, double dtMs, std::size_t first,
                                    std::size_t count, const EventDetectionRequest& request);

// Sorts the events by onset and sets each accepted event's interval from the
// previous accepted one of the same sweep (NaN for the first of each sweep;
// rejected events get NaN).
void updateIntervals(std::vector<DetectedEvent>& events, double dtMs);

struct MeasureSummary {
  std::size_t n = 0;  // finite values
  double mean = 0.0;  // NaN when n == 0
  double median = 0.0;
  double sd = 0.0;  // sample standard deviation (n − 1); NaN when n < 2
};
MeasureSummary summarise(std::span<const double> values);

struct EventStatistics {
  std::size_t count = 0;  // accepted events
  double analysedMs = 0.0;
  double frequencyHz = 0.0;  // count / analysed time
  MeasureSummary amplitude, rise, decay, interval;
};
EventStatistics eventStatistics(std::span<const DetectedEvent> events, double analysedMs);

// The sorted values of one measure of the accepted events (for cumulative
// distributions): fraction k/n at the k-th value.
std::vector<double> sortedMeasure(std::span<const DetectedEvent> events, double DetectedEvent::*measure);

enum class EventAlignment { Onset, Peak };

struct EventAverage {
  std::vector<double> values;  // before + after samples
  std::size_t before = 0;      // the alignment point is values[before]
  std::size_t count = 0;       // events averaged
};
// The average of the accepted events over [align − before, align + after),
// aligned at each event's onset or peak. Events whose stretch leaves x are
// left out; count 0 and no values when none remains.
EventAverage averageEvents(std::span<const double> x, std::span<const DetectedEvent> events,
                           EventAlignment align, std::size_t before, std::size_t after);

// The average as a one-channel recording of rec's channel `channel` (its
// sampling interval, units and texts, a comment saying what was averaged),
// its counts laid out so that the Tavik writer saves the values to within
// one count. Refused when the average is empty.
Result<Recording> eventAverageRecording(const Recording& rec, int channel, const EventAverage& average);

// Writes the table to `tablePath` and the summary beside it as
// "<stem>_summary.tsv", each file replaced only once complete. Returns the
// summary's path.
Result<std::filesystem::path> saveEventFiles(const std::filesystem::path& tablePath,
                                             std::span<const DetectedEvent> events,
                                             const EventStatistics& stats);

// The accepted events as tab-separated text: a header row, then one row per
// event (numbers with 6 significant digits, NaN as "nan").
std::string eventTableText(std::span<const DetectedEvent> events);
// The statistics as "name<TAB>value" lines.
std::string eventSummaryText(const EventStatistics& stats);
// The cumulative distributions of the accepted events' amplitudes and
// intervals as tab-separated text: a header row "measure, value,
// cumulative_fraction", then each measure's values in ascending order, the
// k-th of n with fraction k / n (as plotted); values that are not numbers
// (the first interval of each sweep) are left out.
std::string eventDistributionText(std::span<const DetectedEvent> events);

}  // namespace vantrel
