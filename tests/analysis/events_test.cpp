// Event detection: the criteria against a direct computation and an
// independent implementation, detection of synthetic events with known
// times, the measures of a noiseless event, statistics, averages, and bad
// input.
#include "analysis/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/event_templates.h"
#include "formats/abf_writer.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/python_oracle.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

std::vector<double> biexp(double rise, double decay, double length, double dt,
                          EventPolarity p = EventPolarity::Positive) {
  // The check is an EXPECT because the ASSERT macros return without a value and cannot be used in
  // a function that returns one. After a failure the caller still gets t.value.
  Result<std::vector<double>> t = biexponentialTemplate(rise, decay, length, dt, p);
  EXPECT_TRUE(t.ok()) << t.error;
  return t.value;
}

std::vector<double> gaussianNoise(std::size_t n, double sd, unsigned seed) {
  // The fixed seed repeats the data from run to run. The standard leaves the algorithm of
  // normal_distribution to the library, so the values may differ between platforms, and tests must
  // not depend on single samples.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, sd);
  std::vector<double> x(n);
  for (double& v : x) v = noise(rng);
  return x;
}

// The criteria by their definitions, one window at a time.
std::vector<double> directCriterion(const std::vector<double>& x, const std::vector<double>& t,
                                    EventMethod method) {
  // One value comes out per full window, n - m + 1 of them, and none when the template is longer
  // than the data. The cost is n times m.
  const std::size_t m = t.size();
  std::vector<double> out;
  double tm = 0.0;
  for (double v : t) tm += v / static_cast<double>(m);
  for (std::size_t i = 0; i + m <= x.size(); ++i) {
    double dm = 0.0;
    for (std::size_t k = 0; k < m; ++k) dm += x[i + k] / static_cast<double>(m);
    // Sums of squares about the means for the template and the window, and the sum of their cross
    // products. Both criteria follow from these three and the means.
    double stt = 0.0, sdd = 0.0, std_ = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      stt += (t[k] - tm) * (t[k] - tm);
      sdd += (x[i + k] - dm) * (x[i + k] - dm);
      std_ += (t[k] - tm) * (x[i + k] - dm);
    }
    if (method == EventMethod::Correlation) {
      // Pearson's coefficient between template and window, from -1 to 1. A window without
      // variation would divide zero by zero here, so the helper is used on noisy data only.
      out.push_back(std_ / std::sqrt(stt * sdd));
      continue;
    }
    // The least-squares line that maps the template onto the window: data = scale * template +
    // offset.
    const double scale = std_ / stt;
    const double offset = dm - scale * tm;
    double sse = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      const double r = x[i + k] - scale * t[k] - offset;
      sse += r * r;
    }
    // The fitted scale in units of the fit's standard error, taken with m - 1. It is positive
    // where the data run the way of the template, whatever the polarity.
    out.push_back(scale / std::sqrt(sse / static_cast<double>(m - 1)));
  }
  return out;
}

TEST(EventCriterion, MatchesTheDirectComputationAcrossBlocksAndOffsets) {
  struct Case {
    const char* name;
    std::size_t n, m;
    double offset;
  };
  // 20000 samples run over several FFT blocks; a large offset must cost no
  // precision; a template as long as the data gives one position.
  const Case cases[] = {{"short", 500, 40, 0.0},
                        {"blocks", 20000, 50, 0.0},
                        {"offset", 20000, 50, -7.0e4},
                        {"whole", 120, 120, 3.0}};
  for (const Case& c : cases) {
    std::vector<double> x = gaussianNoise(c.n, 1.0, 3);
    // A length of m intervals of 0.1 ms gives m samples, which the next line makes sure of because
    // the loops below index by c.m.
    const std::vector<double> t =
        biexp(0.3, 2.0, static_cast<double>(c.m) * 0.1, 0.1, EventPolarity::Negative);
    ASSERT_EQ(t.size(), c.m);
    for (double& v : x) v += c.offset;
    // Scaled copies of the template go in every 1500 samples. The short case gets one at 300, the
    // 20000-sample cases get 14, and the whole case has no room and stays pure noise.
    for (std::size_t e = 300; e + c.m < c.n; e += 1500)
      for (std::size_t k = 0; k < c.m; ++k) x[e + k] += 4.0 * t[k];
    for (const EventMethod method : {EventMethod::ClementsBekkers, EventMethod::Correlation}) {
      const Result<std::vector<double>> got = eventCriterion(x, t, method, 0.1);
      ASSERT_TRUE(got.ok()) << got.error;
      const std::vector<double> want = directCriterion(x, t, method);
      // For example 20000 - 50 + 1 = 19951 positions, and a single one when both lengths are 120.
      ASSERT_EQ(got.value.size(), c.n - c.m + 1) << c.name;
      double worst = 0.0;
      // The error is relative, but the divisor never drops below 1e-3: a criterion that passes
      // through zero would otherwise make a harmless rounding difference look huge.
      for (std::size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(got.value[i] - want[i]) / std::max(1e-3, std::abs(want[i])));
      EXPECT_LT(worst, 1e-8) << c.name << " " << eventMethodName(method);
    }
  }
}

// The independent implementation prints progress on standard output: the
// script points that descriptor at /dev/null around each call.
constexpr const char* kStfioScript = R"PY(
import os, sys, numpy as np, stfio
x = np.fromfile(sys.argv[1]); t = np.fromfile(sys.argv[2])
def quiet(mode):
    sys.stdout.flush(); saved = os.dup(1); null = os.open(os.devnull, os.O_WRONLY); os.dup2(null, 1)
    try:
        return stfio.detect_events(x, t, 0.1, mode=mode, norm=False)
    finally:
        os.dup2(saved, 1); os.close(null); os.close(saved)
for mode in ("criterion", "correlation"):
    print(" ".join(repr(float(v)) for v in quiet(mode)))
)PY";

TEST(EventCriterionStfioOracle, ScaledFitAndCorrelationAgreeToOnePartInAMillion) {
  // Without Python or these modules there is nothing to compare with, and the test is skipped with
  // the reason.
  if (const std::string missing = test::pythonModulesMissing("numpy, stfio"); !missing.empty())
    GTEST_SKIP() << missing;
  test::ScratchDir dir;
  std::vector<double> x = gaussianNoise(600, 0.5, 17);
  const std::vector<double> t = biexp(0.4, 2.5, 4.0, 0.1, EventPolarity::Negative);
  for (std::size_t k = 0; k < t.size(); ++k) x[200 + k] += 3.0 * t[k];
  test::writeDoubles(dir / "x.f64", x);
  test::writeDoubles(dir / "t.f64", t);
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before Python starts.
  std::ofstream(dir / "oracle.py") << kStfioScript;
  const test::CommandRun run =
      test::runCommand(std::string(test::kPython) + " " + (dir / "oracle.py").string() + " " +
                       (dir / "x.f64").string() + " " + (dir / "t.f64").string());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::vector<double>> lines = test::numberLines(run.output);
  // The script prints one line per mode, criterion first and correlation second, the order that
  // which follows below.
  ASSERT_EQ(lines.size(), 2u) << run.output;
  const double m = static_cast<double>(t.size());
  // Their conventions: the last position is left out, and the correlation
  // is reported as |r| · m / (m − 1).
  for (int which = 0; which < 2; ++which) {
    const EventMethod method = which == 0 ? EventMethod::ClementsBekkers : EventMethod::Correlation;
    const Result<std::vector<double>> ours = eventCriterion(x, t, method, 0.1);
    ASSERT_TRUE(ours.ok()) << ours.error;
    const std::vector<double>& theirs = lines[which];
    // With 600 samples and a template of 40 we give 561 positions and they give 560. The test must
    // stop on a mismatch, since the loop pairs the values by index.
    ASSERT_EQ(theirs.size() + 1, ours.value.size()) << eventMethodName(method);
    double worst = 0.0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      // Brings our correlation to their convention. With m = 40 the factor is 40 / 39, and the
      // sign is dropped.
      const double mine = which == 0 ? ours.value[i] : std::abs(ours.value[i]) * m / (m - 1.0);
      worst = std::max(worst, std::abs(mine - theirs[i]) / std::abs(theirs[i]));
    }
    EXPECT_LT(worst, 1e-6) << eventMethodName(method);
  }
}

// Biexponential events (rise 0.5 ms, decay 3 ms) at random times at least
// 15 ms apart, amplitudes jittered ±25 %, in Gaussian noise, 10 kHz.
struct SyntheticTrace {
  // The samples, noise and resting level included.
  std::vector<double> x;
  // Sample indices at which the events begin, in ascending order; tests pair them with detected
  // events by position.
  std::vector<std::size_t> onsets;
};

// Builds the onsets first, then noise long enough for them, then adds the events. The noise has an
// SD of 1, so amplitudeOverSd is also the mean peak height in data units; sign gives the
// direction.
SyntheticTrace syntheticTrace(std::size_t events, double amplitudeOverSd, double sign, unsigned seed) {
  constexpr double dt = 0.1;
  const std::vector<double> shape = biexp(0.5, 3.0, 30.0, dt);
  double peak = 0.0;
  // The largest value of the sampled shape. Dividing by it below makes a the height of the event's
  // peak, not a bare factor on the template.
  for (double v : shape) peak = std::max(peak, v);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::size_t> gap(150, 500);
  std::uniform_real_distribution<double> jitter(0.75, 1.25);
  SyntheticTrace s;
  std::size_t at = 200;
  for (std::size_t k = 0; k < events; ++k) {
    s.onsets.push_back(at);
    // At 10 kHz 150 to 500 samples are 15 to 50 ms. After the last event the position still moves
    // on by one gap, so with the 400 samples added below its 300-sample shape fits before the end.
    at += gap(rng);
  }
  // A different seed, so that the noise does not come from the same random stream as the gaps and
  // amplitudes.
  s.x = gaussianNoise(at + 400, 1.0, seed + 1);
  for (double& v : s.x) v -= 65.0;  // a resting level far from 0
  for (const std::size_t onset : s.onsets) {
    const double a = sign * amplitudeOverSd * jitter(rng) / peak;
    // Events add up. A shape is 300 samples long and the next onset may come after 150, so an
    // event can ride on the last of the tail before it.
    for (std::size_t k = 0; k < shape.size() && onset + k < s.x.size(); ++k) s.x[onset + k] += a * shape[k];
  }
  return s;
}

TEST(DetectEvents, FindsSyntheticEventsWithinOneMillisecondByEveryMethod) {
  struct Case {
    EventMethod method;
    double threshold;
    EventPolarity polarity;
  };
  // The thresholds are on different scales: a correlation cannot exceed 1, while the other two
  // criteria are measured in standard deviations.
  const Case cases[] = {{EventMethod::ClementsBekkers, 4.0, EventPolarity::Negative},
                        {EventMethod::ClementsBekkers, 4.0, EventPolarity::Positive},
                        {EventMethod::Correlation, 0.6, EventPolarity::Negative},
                        {EventMethod::Deconvolution, 4.0, EventPolarity::Negative}};
  for (const Case& c : cases) {
    const double sign = c.polarity == EventPolarity::Negative ? -1.0 : 1.0;
    const SyntheticTrace s = syntheticTrace(60, 6.0, sign, 5);
    EventDetectionRequest request;
    request.method = c.method;
    // The template carries the polarity, so events in its direction give a positive criterion for
    // either sign, and one threshold comparison serves both. It covers 15 ms, half of the shape
    // that was added.
    request.templ = biexp(0.5, 3.0, 15.0, 0.1, c.polarity);
    request.threshold = c.threshold;
    // Well below the smallest gap of 15 ms, so two true events are not merged into one.
    request.minDistanceMs = 5.0;
    const Result<EventDetection> found = detectEvents(s.x, 0.1, 0, s.x.size(), request);
    ASSERT_TRUE(found.ok()) << found.error;
    const std::string name = std::string(eventMethodName(c.method)) + (sign < 0 ? " negative" : " positive");
    // Equal counts mean nothing missed and nothing invented. The test stops otherwise, because one
    // extra event would shift the pairs below.
    ASSERT_EQ(found.value.events.size(), s.onsets.size()) << name;
    for (std::size_t k = 0; k < s.onsets.size(); ++k) {
      const DetectedEvent& e = found.value.events[k];
      EXPECT_NEAR(e.onsetMs, static_cast<double>(s.onsets[k]) * 0.1, 1.0) << name << " event " << k;
      // The smallest event has a height of 6 * 0.75 = 4.5, which leaves 1.5 for the effect of
      // noise on the measured amplitude.
      EXPECT_GT(sign * e.amplitude, 3.0) << name << " event " << k;
      EXPECT_GE(e.criterion, c.threshold) << name;
    }
  }
}

TEST(DetectEvents, TimesAreInTheRecordingWhenTheStretchStartsLater) {
  const SyntheticTrace s = syntheticTrace(20, 8.0, -1.0, 9);
  EventDetectionRequest request;
  request.templ = biexp(0.5, 3.0, 15.0, 0.1, EventPolarity::Negative);
  // Starts 50 samples before the sixth event. The fifth began at least 150 samples before that
  // one, so its onset is outside, and 15 of the 20 events remain.
  const std::size_t first = s.onsets[5] - 50;
  const Result<EventDetection> found = detectEvents(s.x, 0.1, first, s.x.size() - first, request);
  ASSERT_TRUE(found.ok()) << found.error;
  ASSERT_EQ(found.value.events.size(), 15u);
  // The criterion covers the stretch alone and is indexed from its start, while the event times
  // below count from the start of the recording.
  EXPECT_EQ(found.value.criterion.size(), s.x.size() - first - request.templ.size() + 1);
  EXPECT_NEAR(found.value.events[0].onsetMs, static_cast<double>(s.onsets[5]) * 0.1, 1.0);
  // The first event found has no predecessor within the stretch, although the recording holds
  // earlier ones.
  EXPECT_TRUE(std::isnan(found.value.events[0].intervalMs));
  EXPECT_NEAR(found.value.events[1].intervalMs, static_cast<double>(s.onsets[6] - s.onsets[5]) * 0.1, 1.0);
}

TEST(CriterionEvents, OneEventPerCrossingAtItsLargestValueAndMinimumDistance) {
  //                               0    1    2    3    4    5    6    7    8    9   10   11
  const std::vector<double> c = {5.0, 1.0, 3.0, 6.0, 4.0, 1.0, 0.0, 3.5, 2.0, 9.0, 2.0, 3.0};
  // Values at or above the threshold form the runs 0, 2 to 4, 7, 9 and 11, and each gives the
  // position of its maximum. A value equal to the threshold counts, and runs that touch either end
  // of the data count too.
  EXPECT_EQ(criterionEvents(c, 3.0, 0), (std::vector<std::size_t>{0, 3, 7, 9, 11}));
  // Closer than 4 positions the larger criterion stays: 0 gives way to 3, 7 to 9,
  // and 11 to 9.
  EXPECT_EQ(criterionEvents(c, 3.0, 4), (std::vector<std::size_t>{3, 9}));
  // The limit is inclusive: 0 and 3 lie exactly 3 apart and both stay, while 7 and 11 are 2 away
  // from the larger value at 9 and go.
  EXPECT_EQ(criterionEvents(c, 3.0, 3), (std::vector<std::size_t>{0, 3, 9}));
  EXPECT_TRUE(criterionEvents(c, 10.0, 0).empty());
  // Empty input gives an empty result, even with a threshold of 0.
  EXPECT_TRUE(criterionEvents({}, 0.0, 0).empty());
}

TEST(MeasureEvent, NoiselessEventGivesItsShapesNumbers) {
  // Rise 0.2 ms, decay 5 ms at 0.01 ms, amplitude −2 on a baseline of −60.
  const double dt = 0.01, rise = 0.2, decay = 5.0;
  const std::vector<double> shape = biexp(rise, decay, 40.0, dt);
  // Room for the whole event: onset 1000 plus 4000 samples of shape ends at 5000 of 6000, which
  // the loop below does not check.
  std::vector<double> x(6000, -60.0);
  const std::size_t onset = 1000;
  double peak = 0.0;
  for (double v : shape) peak = std::max(peak, v);
  // Dividing by the sampled peak makes the depth exactly 2 at the lowest sample. The positive
  // shape is subtracted, which matches the negative template passed to measureEvent.
  for (std::size_t k = 0; k < shape.size(); ++k) x[onset + k] -= 2.0 / peak * shape[k];
  const std::vector<double> templ = biexp(rise, decay, 20.0, dt, EventPolarity::Negative);
  const DetectedEvent e = measureEvent(x, dt, onset, templ, 7.0);

  // Times of the shape's level crossings, found finely on the formula.
  auto crossing = [&](double level, bool rising) {
    // The rising search starts at the onset, the falling one at the peak. Setting the derivative
    // of the formula to zero puts the peak at rise * ln(1 + decay / rise), here 0.2 * ln 26 = 0.65
    // ms.
    double t = rising ? 0.0 : rise * std::log(1.0 + decay / rise);
    const double step = 1e-5;
    auto f = [&](double s) { return (1.0 - std::exp(-s / rise)) * std::exp(-s / decay) / peak; };
    while (rising ? f(t) < level : f(t) > level) t += step;
    return t;
  };
  EXPECT_DOUBLE_EQ(e.onsetMs, 10.0);
  // Exact, because the samples before the onset are all the same value.
  EXPECT_DOUBLE_EQ(e.baseline, -60.0);
  EXPECT_NEAR(e.amplitude, -2.0, 1e-3);
  // The peak is sought to one sample, so it may be off by up to dt.
  EXPECT_NEAR(e.peakMs - e.onsetMs, rise * std::log(1.0 + decay / rise), dt);
  // The rise runs from 10 to 90 % of the amplitude. The tolerance is a fifth of a sample, so
  // measureEvent has to place the crossings between samples.
  EXPECT_NEAR(e.riseMs, crossing(0.9, true) - crossing(0.1, true), 2e-3);
  // From half height on the way up to half height on the way down.
  EXPECT_NEAR(e.halfWidthMs, crossing(0.5, false) - crossing(0.5, true), 2e-3);
  // Area over the template's 20 ms: ∫ f = decay (1 − e^(−20/decay)) − r'(1 − e^(−20/r')), r' = 1/(1/rise +
  // 1/decay).
  const double rr = 1.0 / (1.0 / rise + 1.0 / decay);
  // The two terms are about 4.91 and 0.19. With a peak of 0.844 the expected area is -2 / 0.844 *
  // 4.72, or about -11.2.
  const double integral = decay * (1.0 - std::exp(-20.0 / decay)) - rr * (1.0 - std::exp(-20.0 / rr));
  EXPECT_NEAR(e.area, -2.0 / peak * integral, 0.01 * std::abs(e.area));
  // The tail from the peak is the decay with a small rising term left in it.
  EXPECT_NEAR(e.decayMs, decay, 0.05 * decay);
  // The criterion is handed in, not computed here, and has to come back unchanged.
  EXPECT_DOUBLE_EQ(e.criterion, 7.0);
}

TEST(EventStatistics, CountsFrequencySummariesAndIntervalsOfAcceptedEvents) {
  std::vector<DetectedEvent> events(4);
  // The event of -100 is the one rejected below. It is so far from the others that it would show
  // at once in a mean, median or SD that included it.
  const double amplitudes[] = {-1.0, -3.0, -100.0, -2.0};
  const std::size_t onsets[] = {100, 300, 350, 900};
  for (std::size_t k = 0; k < 4; ++k) {
    events[k].onset = onsets[k];
    events[k].amplitude = amplitudes[k];
    events[k].riseMs = 0.5;
    // Stands for a decay that could not be measured. The summary has to leave it out instead of
    // letting it spoil the mean.
    events[k].decayMs = std::nan("");
  }
  events[2].accepted = false;
  updateIntervals(events, 0.1);
  // Onsets 100 and 300 at 0.1 ms per sample: 200 * 0.1 = 20 ms.
  EXPECT_DOUBLE_EQ(events[1].intervalMs, 20.0);
  // A rejected event gets no interval of its own.
  EXPECT_TRUE(std::isnan(events[2].intervalMs));
  EXPECT_DOUBLE_EQ(events[3].intervalMs, 60.0);  // from the accepted one before the rejected
  events[3].sweep = 1;                           // no interval across sweeps
  updateIntervals(events, 0.1);
  EXPECT_TRUE(std::isnan(events[3].intervalMs));
  // Back to one sweep, and the intervals computed anew, because the statistics read the stored
  // intervals.
  events[3].sweep = 0;
  updateIntervals(events, 0.1);
  const EventStatistics s = eventStatistics(events, 500.0);
  EXPECT_EQ(s.count, 3u);
  // Three accepted events in 500 ms. The duration is given in ms, the frequency in events per
  // second.
  EXPECT_DOUBLE_EQ(s.frequencyHz, 6.0);
  EXPECT_DOUBLE_EQ(s.amplitude.mean, -2.0);
  EXPECT_DOUBLE_EQ(s.amplitude.median, -2.0);
  // The sample SD with n - 1: -1, -2 and -3 give 1, where division by n would give 0.82.
  EXPECT_DOUBLE_EQ(s.amplitude.sd, 1.0);
  EXPECT_EQ(s.interval.n, 2u);
  // With an even count the median is the mean of the middle two, here 20 and 60.
  EXPECT_DOUBLE_EQ(s.interval.median, 40.0);
  EXPECT_DOUBLE_EQ(s.rise.sd, 0.0);
  // No usable value leaves n at 0 and the mean NaN, not 0, so that a missing measure cannot be
  // taken for a measured one.
  EXPECT_EQ(s.decay.n, 0u);
  EXPECT_TRUE(std::isnan(s.decay.mean));
  // Ascending by signed value, so the largest negative event comes first, and without the rejected
  // one.
  EXPECT_EQ(sortedMeasure(events, &DetectedEvent::amplitude), (std::vector<double>{-3.0, -2.0, -1.0}));

  const std::string table = eventTableText(events);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);  // header + 3 accepted
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "onset_ms\tpeak_ms\tbaseline\tamplitude\trise_ms\thalf_width_ms\tarea\tinterval_"
            "ms\tcriterion\tdecay_ms");
  // The tabs on both sides make the search match a whole cell; a bare -3 could be part of another
  // number.
  EXPECT_NE(table.find("\t-3\t"), std::string::npos);
  EXPECT_EQ(table.find("\t-100\t"), std::string::npos);
  const std::string summary = eventSummaryText(s);
  EXPECT_NE(summary.find("count\t3\n"), std::string::npos);
  EXPECT_NE(summary.find("frequency_hz\t6\n"), std::string::npos);
  EXPECT_NE(summary.find("decay_ms_mean\tnan\n"), std::string::npos);
}

TEST(EventAverage, AcceptedEventsAlignedAtOnsetOrPeakRecoverTheShape) {
  // At 30 SD the shape stands far above the noise, so the averages can be held to tight limits.
  const SyntheticTrace s = syntheticTrace(40, 30.0, -1.0, 21);
  EventDetectionRequest request;
  request.templ = biexp(0.5, 3.0, 15.0, 0.1, EventPolarity::Negative);
  request.threshold = 10.0;  // large events' tails reach 4 a few ms later
  Result<EventDetection> found = detectEvents(s.x, 0.1, 0, s.x.size(), request);
  ASSERT_TRUE(found.ok()) << found.error;
  ASSERT_EQ(found.value.events.size(), 40u);
  std::vector<DetectedEvent>& events = found.value.events;
  // One event rejected by hand, to show that the averages take 39 of the 40.
  events[0].accepted = false;
  const EventAverage atOnset = averageEvents(s.x, events, EventAlignment::Onset, 10, 150);
  EXPECT_EQ(atOnset.count, 39u);
  // 10 samples before the alignment point and 150 from it on, so the alignment point is at index
  // 10.
  ASSERT_EQ(atOnset.values.size(), 160u);
  // Ten samples before the onsets is the resting level. Averaging 39 events brings the noise SD of
  // 1 down to about 0.16, well inside the tolerance.
  EXPECT_NEAR(atOnset.values[0], -65.0, 0.5);
  const EventAverage atPeak = averageEvents(s.x, events, EventAlignment::Peak, 10, 150);
  // The events point downwards, so the peak is the minimum. Aligned at the peak it must fall on
  // index 10, exactly.
  const auto lowest = std::min_element(atPeak.values.begin(), atPeak.values.end()) - atPeak.values.begin();
  EXPECT_EQ(lowest, 10);
  // A lead as long as the data reaches back before the first sample for each event. Events without
  // a full window are left out, not padded, and the count drops to 0.
  EXPECT_EQ(averageEvents(s.x, events, EventAlignment::Onset, s.x.size(), 10).count, 0u);

  // As a template: the onsets' average with the baseline removed has the
  // shape of the events (correlation with the biexponential near 1).
  std::vector<std::size_t> onsets;
  for (const DetectedEvent& e : events) onsets.push_back(e.onset);
  const Result<std::vector<double>> t = templateFromEvents(s.x, onsets, 150, 5);
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_NEAR(t.value[0], 0.0, 0.5);
  // The roles are swapped: the biexponential is the data and the average is the template. Both
  // have 150 samples, so there is exactly one position, read below.
  const Result<std::vector<double>> r = eventCriterion(request.templ, t.value, EventMethod::Correlation, 0.1);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_GT(r.value[0], 0.99);
}

TEST(EventFiles, TableAndSummarySavedBesideEachOtherOrRefusedWhole) {
  test::ScratchDir dir;
  std::vector<DetectedEvent> events(2);
  events[0].onset = 10;
  events[1].onset = 30;
  events[0].amplitude = -1.0;
  events[1].amplitude = -2.0;
  // Intervals go in before the statistics and the files, since both report them.
  updateIntervals(events, 0.5);
  const EventStatistics stats = eventStatistics(events, 100.0);
  const Result<std::filesystem::path> saved = saveEventFiles(dir / "cell3.tsv", events, stats);
  ASSERT_TRUE(saved.ok()) << saved.error;
  // What comes back is the path of the summary, named after the table with _summary before the
  // extension.
  EXPECT_EQ(saved.value, dir / "cell3_summary.tsv");
  std::ifstream table(dir / "cell3.tsv"), summary(saved.value);
  std::stringstream t, s;
  t << table.rdbuf();
  s << summary.rdbuf();
  // The files must hold the same text as the functions that make it, so tests of that text cover
  // them too.
  EXPECT_EQ(t.str(), eventTableText(events));
  EXPECT_EQ(s.str(), eventSummaryText(stats));

  const Result<std::filesystem::path> nowhere = saveEventFiles(dir / "no" / "such" / "t.tsv", events, stats);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_NE(nowhere.error.find("t.tsv"), std::string::npos) << nowhere.error;
  // A missing folder is an error and is not created on the way.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));

  Recording rec;
  rec.NumChannels = 1;
  rec.Dt = 0.1;
  rec.Voltsperbit = 10.0 / 32768;  // as read from an ABF file
  // An average without values or events is refused rather than turned into an empty recording.
  EXPECT_FALSE(eventAverageRecording(rec, 0, EventAverage{}).ok());
  EventAverage avg;
  avg.values = {0.0, -2.5, -1.25};
  avg.count = 4;
  // The average is now good, so what is refused here is the channel: the recording has one, and 3
  // does not exist.
  EXPECT_FALSE(eventAverageRecording(rec, 3, avg).ok());
  const Result<Recording> r = eventAverageRecording(rec, 0, avg);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.Ch_size, 3);
  // In memory the values are unchanged; rounding to counts comes in only with the files below.
  EXPECT_EQ(r.value.Ch_in_mV[0], avg.values);
  EXPECT_NE(r.value.texts.comment.find("Average of 4 events of channel 0"), std::string::npos);
  // Saved as Tavik or ABF, it reads back as it was (within its count step).
  for (const char* name : {"avg.tvk", "avg.abf"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir / name;
    // The extension picks the writer here, while readRecording below is given just the path.
    const Status written = std::string(name).ends_with(".abf") ? save_abf_all(r.value, r.value.texts, file)
                                                               : write_tvk_file_all(r.value, r.value.texts, file);
    ASSERT_TRUE(written.ok()) << written.error;
    const Result<Recording> back = readRecording(file);
    ASSERT_TRUE(back.ok()) << back.error;
    for (std::size_t j = 0; j < avg.values.size(); ++j) EXPECT_NEAR(back.value.Ch_in_mV[0][j], avg.values[j], 1e-4);
  }
}

TEST(EventInput, BadTemplatesThresholdsAndStretchesAreRefusedWithAMessage) {
  const std::vector<double> x = gaussianNoise(1000, 1.0, 2);
  const std::vector<double> good = biexp(0.5, 3.0, 10.0, 0.1);
  // One sample more than the data, the smallest excess that has to be refused.
  const std::vector<double> longer = gaussianNoise(1001, 1.0, 8);
  struct Case {
    const char* name;
    std::vector<double> templ;
    double threshold;
    std::size_t first, count;
    const char* message;
  };
  // Each row breaks one rule and leaves the other values valid. The good template has 100 samples,
  // so a stretch of 50 is too short for it, and 900 + 200 reaches past the 1000 samples.
  const Case cases[] = {
      {"longer than the data", longer, 4.0, 0, 1000, "longer than the data"},
      {"stretch shorter than the template", good, 4.0, 0, 50, "longer than the data"},
      {"all zero", std::vector<double>(50, 0.0), 4.0, 0, 1000, "all zero"},
      {"flat", std::vector<double>(50, 2.0), 4.0, 0, 1000, "flat"},
      {"too short", {1.0, 2.0}, 4.0, 0, 1000, "at least 3"},
      {"not a number in the template", {1.0, std::nan(""), 2.0}, 4.0, 0, 1000, "not numbers"},
      {"threshold not a number", good, std::nan(""), 0, 1000, "threshold must be a number"},
      {"infinite threshold", good, INFINITY, 0, 1000, "threshold must be a number"},
      {"stretch outside", good, 4.0, 900, 200, "outside the data"},
  };
  for (const Case& c : cases) {
    EventDetectionRequest request;
    request.templ = c.templ;
    request.threshold = c.threshold;
    const Result<EventDetection> r = detectEvents(x, 0.1, c.first, c.count, request);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.name << ": " << r.error;
    // A failed detection must not hand back partial results beside its error.
    EXPECT_TRUE(r.value.events.empty() && r.value.criterion.empty()) << c.name;
  }

  struct TemplateCase {
    const char* name;
    double rise, decay, length;
    const char* message;
  };
  // Both constants have to be positive numbers and different from each other. A length of 0.1 ms
  // at 0.1 ms per sample is far from the three samples required.
  const TemplateCase templates[] = {{"zero rise", 0.0, 3.0, 10.0, "rise time constant"},
                                    {"negative decay", 0.5, -3.0, 10.0, "decay time constant"},
                                    {"rise not a number", std::nan(""), 3.0, 10.0, "rise time constant"},
                                    {"equal constants", 2.0, 2.0, 10.0, "must differ"},
                                    {"too short", 0.5, 3.0, 0.1, "at least 3 samples"}};
  for (const TemplateCase& c : templates) {
    const Result<std::vector<double>> t =
        biexponentialTemplate(c.rise, c.decay, c.length, 0.1, EventPolarity::Negative);
    ASSERT_FALSE(t.ok()) << c.name;
    EXPECT_NE(t.error.find(c.message), std::string::npos) << c.name << ": " << t.error;
  }

  // Lines are counted from 1, and the message quotes the text that could not be read.
  EXPECT_NE(templateFromText("0\n1.5\nabc\n").error.find("line 3 is not a number: 'abc'"), std::string::npos);
  EXPECT_NE(templateFromText("0\n0\n0\n").error.find("all zero"), std::string::npos);
  // A comment line, a Windows line end, a blank line and an exponent are accepted, and only the
  // three numbers count.
  const Result<std::vector<double>> parsed = templateFromText("# made by hand\n0\r\n-1.5\n\n-0.5e0\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.value, (std::vector<double>{0.0, -1.5, -0.5}));
  EXPECT_NE(readTemplateFile("/nonexistent/t.txt").error.find("cannot read"), std::string::npos);
  // The only onset needs samples 995 to 1004 of 1000. With no complete event left there is nothing
  // to average.
  EXPECT_FALSE(templateFromEvents(x, std::vector<std::size_t>{995}, 10, 3).ok());
}

TEST(EventCriterion, FlatDataGiveZeroCriterionAndNoEvents) {
  const std::vector<double> templ = biexp(0.5, 3.0, 5.0, 0.1, EventPolarity::Negative);
  // Entirely flat, and flat stretches between noise (windows inside them are flat).
  std::vector<double> partly(3000, 12.5);
  const std::vector<double> noise = gaussianNoise(3000, 1.0, 4);
  // Noise in the middle third only, so the partly flat data have windows that are flat, noisy and
  // mixed.
  for (std::size_t i = 1000; i < 2000; ++i) partly[i] += noise[i];
  for (const std::vector<double>& x : {std::vector<double>(3000, 12.5), partly}) {
    for (const EventMethod method :
         {EventMethod::ClementsBekkers, EventMethod::Correlation, EventMethod::Deconvolution}) {
      const Result<std::vector<double>> c = eventCriterion(x, templ, method, 0.1);
      ASSERT_TRUE(c.ok()) << c.error;
      // In a flat window the correlation is zero over zero by its formula. The code has to settle
      // that case itself, or NaN would reach the threshold comparison.
      for (const double v : c.value) ASSERT_TRUE(std::isfinite(v)) << eventMethodName(method);
      // The first two criteria look at one window at a time, and windows 10 and 2500 are flat, so
      // they must give exactly 0, without rounding residue. Deconvolution works on the spectrum of
      // the whole data, where noise elsewhere can reach a flat part, so it is only required to be
      // finite.
      if (method != EventMethod::Deconvolution) {
        EXPECT_EQ(c.value[10], 0.0) << eventMethodName(method);
        EXPECT_EQ(c.value[2500], 0.0) << eventMethodName(method);
      }
    }
  }
  EventDetectionRequest request;
  request.templ = templ;
  // Flat data are valid input: the detection succeeds and finds nothing.
  const Result<EventDetection> r = detectEvents(std::vector<double>(3000, 12.5), 0.1, 0, 3000, request);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.value.events.empty());
}

// The deconvolution criterion written out with numpy and scipy as the
// method is defined here: the data less their mean and the template, both
// zero-padded to the smallest length ≥ n with no prime factor above 7; the
// data's spectrum divided by the template's and multiplied by the Gaussian
// band-pass at bins below the low-pass's 1e-12 point where the template
// carries more than 1e-20 of its largest power; the inverse transform; a
// Gaussian fitted to its histogram of 200 bins over the median ± 5 robust
// SDs (quartiles from 65536 bins over the whole range); then (y − mean) / SD.
constexpr const char* kDeconvolutionScript = R"PY(
import sys, numpy as np
from scipy.optimize import least_squares
x = np.fromfile(sys.argv[1]); t = np.fromfile(sys.argv[2])
dt, lowpass, highpass = (float(v) for v in sys.argv[3:6])
n = len(x)
def smooth(k):
    while True:
        r = k
        for f in (2, 3, 5, 7):
            while r % f == 0:
                r //= f
        if r == 1:
            return k
        k += 1
N = smooth(n)
rate = 1000.0 / dt
lp = min(lowpass, rate / 4)
low_a = np.log(2.0) / (2 * lp * lp)
high_a = -np.log(1 - np.sqrt(0.5)) / (highpass * highpass) if highpass > 0 else 0.0
kept = min(N // 2 + 1, int(np.sqrt(-np.log(1e-12) / low_a) * N / rate) + 2)
xp = np.zeros(N); xp[:n] = x - x.mean()
tp = np.zeros(N); tp[:len(t)] = t
X = np.fft.rfft(xp); T = np.fft.rfft(tp)
f = np.arange(N // 2 + 1) * rate / N
gain = np.exp(-low_a * f * f) * ((1 - np.exp(-high_a * f * f)) if high_a > 0 else 1.0)
power = np.abs(T) ** 2
use = np.zeros(N // 2 + 1, bool); use[:kept] = True
use &= power > 1e-20 * power[:kept].max()
Y = np.zeros_like(X); Y[use] = X[use] * gain[use] / T[use]
y = np.fft.irfft(Y, N)[:n]
lo, hi = y.min(), y.max()
width = (hi - lo) / 65536
fine = np.bincount(np.minimum(65535, ((y - lo) / width).astype(np.int64)), minlength=65536)
cum = np.cumsum(fine)
def quantile(q):
    return lo + (np.argmax(cum >= q * n) + 0.5) * width
median = quantile(0.5)
robust = max((quantile(0.75) - quantile(0.25)) / 1.349, width)
start = median - 5 * robust; bw = 10 * robust / 200
b = (y - start) / bw
inside = (b >= 0) & (b < 200)
counts = np.bincount(b[inside].astype(np.int64), minlength=200).astype(float)
centres = start + (np.arange(200) + 0.5) * bw
fit = least_squares(lambda p: p[0] * np.exp(-(centres - p[1]) ** 2 / (2 * p[2] ** 2)) - counts,
                    [counts.max(), median, robust], xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=10000)
mu, sd = fit.x[1], abs(fit.x[2])
print(" ".join(repr(float(v)) for v in (y - mu) / sd))
)PY";

TEST(EventCriterionNumpyOracle, DeconvolutionAgreesToOnePartInAMillion) {
  if (const std::string missing = test::pythonModulesMissing("numpy, scipy"); !missing.empty())
    GTEST_SKIP() << missing;
  struct Case {
    const char* name;
    std::size_t n;
    double dtMs;
    DeconvolutionFilter filter;
  };
  // An even padded length (the half-length transform), 3^9 samples (an odd
  // length, transformed whole), a low-pass above a quarter of the rate
  // without high-pass, which keeps every bin up to the Nyquist frequency,
  // and fewer kept bins than template samples (the template's spectrum from
  // one transform of the whole length; an odd number of rows in the
  // half-length one).
  const Case cases[] = {{"even length", 30001, 0.05, {}},
                        {"odd length", 19683, 0.05, {}},
                        {"every bin", 12000, 0.1, {4000.0, 0.0}},
                        {"few kept bins", 1500, 0.05, {}}};
  for (const Case& c : cases) {
    test::ScratchDir dir;
    std::vector<double> x = gaussianNoise(c.n, 1.0, 5);
    // An offset that the method has to remove with the mean; the script subtracts it as well.
    for (double& v : x) v += 10.0;
    const std::vector<double> t = biexp(0.5, 2.0, 10.0, c.dtMs, EventPolarity::Negative);
    // Copies of the template every 700 samples from 150 on, as long as a whole one fits. The
    // shortest case gets two, at 150 and 850.
    for (std::size_t at = 150; at + t.size() < x.size(); at += 700)
      for (std::size_t k = 0; k < t.size(); ++k) x[at + k] += 6.0 * t[k];
    test::writeDoubles(dir / "x.f64", x);
    test::writeDoubles(dir / "t.f64", t);
    std::ofstream(dir / "oracle.py") << kDeconvolutionScript;
    char args[96];
    // 17 significant digits carry a double through text unchanged, so both sides compute with the
    // same values. A number takes at most 24 characters, so three with their spaces fit in the
    // buffer.
    std::snprintf(args, sizeof args, " %.17g %.17g %.17g", c.dtMs, c.filter.lowpassHz, c.filter.highpassHz);
    const test::CommandRun run = test::runCommand(std::string(test::kPython) + " " + (dir / "oracle.py").string() +
                                                  " " + (dir / "x.f64").string() + " " +
                                                  (dir / "t.f64").string() + args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.output;
    const std::vector<std::vector<double>> lines = test::numberLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const Result<std::vector<double>> ours = eventCriterion(x, t, EventMethod::Deconvolution, c.dtMs, c.filter);
    ASSERT_TRUE(ours.ok()) << c.name << ": " << ours.error;
    // Deconvolution gives one value per data sample, n of them, not n - m + 1 like the two window
    // criteria.
    ASSERT_EQ(ours.value.size(), lines[0].size()) << c.name;
    // In standard deviations of the noise: relative to that scale, or to
    // the value where it is larger.
    double worst = 0.0;
    for (std::size_t i = 0; i < lines[0].size(); ++i)
      worst = std::max(worst, std::abs(ours.value[i] - lines[0][i]) / std::max(1.0, std::abs(lines[0][i])));
    EXPECT_LT(worst, 1e-6) << c.name;
    // Printed when the test passes too, to show how much room is left below the limit.
    std::printf("deconvolution against numpy, %s: worst difference %.3g\n", c.name, worst);
  }
}

// Progress runs from 0 to 1 through the criterion and the measures; false
// from it stops the detection, which then says so.
TEST(DetectEvents, ReportsProgressAndStopsWhenTold) {
  const std::vector<double> t = biexp(0.5, 3.0, 15.0, 0.1, EventPolarity::Negative);
  // Two minutes at 10 kHz, long enough for progress to be reported several times within the
  // criterion.
  std::vector<double> x = gaussianNoise(1'200'000, 1.0, 9);
  // 600 events 200 ms apart. The count below asks only for more than 100, since the progress is
  // the subject here, not the accuracy.
  for (std::size_t at = 100; at + t.size() < x.size(); at += 2000)
    for (std::size_t k = 0; k < t.size(); ++k) x[at + k] += 8.0 * t[k];
  for (const EventMethod method :
       {EventMethod::ClementsBekkers, EventMethod::Correlation, EventMethod::Deconvolution}) {
    EventDetectionRequest request;
    request.method = method;
    request.templ = t;
    // A correlation stays at or below 1, so 5.0 would find nothing with it.
    request.threshold = method == EventMethod::Correlation ? 0.6 : 5.0;
    std::vector<double> told;
    request.progress = [&told](double f) {
      told.push_back(f);
      return true;
    };
    const Result<EventDetection> done = detectEvents(x, 0.1, 0, x.size(), request);
    ASSERT_TRUE(done.ok()) << done.error;
    EXPECT_GT(done.value.events.size(), 100u) << eventMethodName(method);
    // More than three reports also keep told.size() - 2 below from wrapping around, as the type is
    // unsigned.
    ASSERT_GT(told.size(), 3u) << eventMethodName(method);
    // Progress may repeat a value but not go back.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << eventMethodName(method);
    EXPECT_GE(told.front(), 0.0);
    EXPECT_DOUBLE_EQ(told.back(), 1.0) << eventMethodName(method);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](double f) { return f > 0.0 && f < 0.7; }))
        << eventMethodName(method) << ": the criterion tells its progress too";

    // Stops once at the very first report and once at the last but one, late in the work. The
    // second relies on a repeated run making the same number of reports.
    for (const std::size_t stopAt : {std::size_t{0}, told.size() - 2}) {
      std::size_t calls = 0;
      // Answers true stopAt times and then false. With stopAt = 0 the first call already stops,
      // and calls ends at 1; any further call after the false would raise the count beyond stopAt
      // + 1.
      request.progress = [&calls, stopAt](double) { return calls++ < stopAt; };
      const Result<EventDetection> stopped = detectEvents(x, 0.1, 0, x.size(), request);
      EXPECT_FALSE(stopped.ok()) << eventMethodName(method) << " " << stopAt;
      // A fixed text, by which a caller can tell a stop on request from a real failure.
      EXPECT_EQ(stopped.error, kDetectionCancelled);
      EXPECT_EQ(calls, stopAt + 1) << eventMethodName(method) << ": stops at the first false";
    }
  }
}

// The cumulative distributions as text: accepted events only, ascending,
// fraction k / n, intervals that are not numbers left out.
TEST(EventDistributions, AcceptedValuesAscendingWithTheirCumulativeFractions) {
  std::vector<DetectedEvent> events(4);
  const double amplitudes[] = {-1.5, -3.0, -100.0, -2.0};
  const std::size_t onsets[] = {100, 300, 350, 900};
  for (std::size_t k = 0; k < 4; ++k) {
    events[k].onset = onsets[k];
    events[k].amplitude = amplitudes[k];
  }
  events[2].accepted = false;
  updateIntervals(events, 0.1);  // intervals 20 and 60 ms; the first has none
  // Three accepted amplitudes step by 1/3 and two intervals by 1/2: each measure has its own n,
  // and its last fraction is 1. Amplitudes are sorted with their sign, so -3 comes first.
  EXPECT_EQ(eventDistributionText(events),
            "measure\tvalue\tcumulative_fraction\n"
            "amplitude\t-3\t0.333333\n"
            "amplitude\t-2\t0.666667\n"
            "amplitude\t-1.5\t1\n"
            "interval_ms\t20\t0.5\n"
            "interval_ms\t60\t1\n");
  // Without events the header line still comes out, so the text keeps its columns.
  EXPECT_EQ(eventDistributionText({}), "measure\tvalue\tcumulative_fraction\n");
}

}  // namespace
}  // namespace vantrel
