#include "analysis/events.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

#include "analysis/event_templates.h"
#include "analysis/fit_models.h"
#include "analysis/results.h"
#include "core/large_buffer.h"
#include "dsp/fftw_support.h"
#include "formats/abf_reader.h"

namespace vantrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A centred window sum of squares at or below this fraction of the raw one
// (or of the block's mean square times the window length) is rounding
// noise: the window is flat.
constexpr double kFlatFraction = 1e-10;
// The residual of a scaled-fit window never drops below this fraction of
// the window's variance (a noiseless exact match stays finite).
constexpr double kResidualFloor = 1e-12;

// One FFTW buffer transformed in place (n reals, or n / 2 + 1 complex bins
// over the same memory) and its forward/backward plans, freed together.
class RealTransform {
 public:
  explicit RealTransform(std::size_t n) : n_(n) {
    const std::size_t doubles = 2 * (n / 2 + 1);
    real_ = static_cast<double*>(fftw_malloc(sizeof(double) * doubles));
    if (real_ == nullptr) throw std::bad_alloc();
    adviseHugePages(real_, sizeof(double) * doubles);
    spectrum_ = reinterpret_cast<fftw_complex*>(real_);
    std::lock_guard lock(fftwPlannerMutex());
    forward_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), real_, spectrum_, FFTW_ESTIMATE);
    backward_ = fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum_, real_, FFTW_ESTIMATE);
  }
  ~RealTransform() {
    {
      std::lock_guard lock(fftwPlannerMutex());
      fftw_destroy_plan(forward_);
      fftw_destroy_plan(backward_);
    }
    fftw_free(real_);
  }
  RealTransform(const RealTransform&) = delete;
  RealTransform& operator=(const RealTransform&) = delete;

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }
  double* real() { return real_; }
  std::complex<double>* spectrum() { return reinterpret_cast<std::complex<double>*>(spectrum_); }
  void forward() { fftw_execute(forward_); }
  // Unnormalised: the result is n times the inverse transform.
  void backward() { fftw_execute(backward_); }

 private:
  std::size_t n_;
  double* real_ = nullptr;
  fftw_complex* spectrum_ = nullptr;
  fftw_plan forward_ = nullptr;
  fftw_plan backward_ = nullptr;
};

std::size_t nextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The smallest length ≥ n whose only prime factors are 2, 3, 5 and 7: FFTW
// is fast there.
std::size_t fastLength(std::size_t n) {
  for (std::size_t k = std::max<std::size_t>(n, 1);; ++k) {
    std::size_t r = k;
    for (const std::size_t f : {2, 3, 5, 7})
      while (r % f == 0) r /= f;
    if (r == 1) return k;
  }
}

// Scaled fit and correlation, by overlap-save: blocks of L samples are
// correlated with the centred template through FFTs of length L (each block
// gives L − m + 1 positions), and the window sums of the data come from
// running sums restarted in each block, taken from the block's first sample
// so that a large offset costs no precision.
std::vector<double> templateMatchCriterion(std::span<const double> x, std::span<const double> templ,
                                           EventMethod method) {
  const std::size_t n = x.size();
  const std::size_t m = templ.size();
  const std::size_t positions = n - m + 1;
  const double md = static_cast<double>(m);

  const double templateMean = std::accumulate(templ.begin(), templ.end(), 0.0) / md;
  std::vector<double> centred(m);
  double stt = 0.0;  // centred template's sum of squares
  for (std::size_t k = 0; k < m; ++k) {
    centred[k] = templ[k] - templateMean;
    stt += centred[k] * centred[k];
  }

  const std::size_t L = std::min(nextPowerOfTwo(std::max<std::size_t>(16 * m, 8192)), nextPowerOfTwo(n));
  const std::size_t step = L - m + 1;
  RealTransform fft(L);
  // conj(FFT(template)) / L: the product's inverse is the correlation.
  std::vector<std::complex<double>> templateSpectrum(fft.bins());
  std::fill(fft.real(), fft.real() + L, 0.0);
  std::copy(centred.begin(), centred.end(), fft.real());
  fft.forward();
  for (std::size_t k = 0; k < fft.bins(); ++k)
    templateSpectrum[k] = std::conj(fft.spectrum()[k]) / static_cast<double>(L);

  std::vector<double> out;
  allocateForFill(out, positions);
  std::vector<double> block(L);
  for (std::size_t start = 0; start < positions; start += step) {
    const std::size_t have = std::min(L, n - start);
    const std::size_t outCount = std::min(step, positions - start);
    const double ref = x[start];
    for (std::size_t k = 0; k < have; ++k) block[k] = x[start + k] - ref;
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(have), block.end(), 0.0);
    std::copy(block.begin(), block.end(), fft.real());
    fft.forward();
    std::complex<double>* s = fft.spectrum();
    for (std::size_t k = 0; k < fft.bins(); ++k) s[k] *= templateSpectrum[k];
    fft.backward();
    const double* std_c = fft.real();  // Σ centred template · data at each position

    // Rounding left in the running sums is bounded by the block's scale:
    // centred sums below this are a flat window.
    double blockSquares = 0.0;
    for (std::size_t k = 0; k < have; ++k) blockSquares += block[k] * block[k];
    const double flatBelow = kFlatFraction * blockSquares * md / static_cast<double>(have);

    double sd = 0.0, sdd = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      sd += block[k];
      sdd += block[k] * block[k];
    }
    for (std::size_t j = 0; j < outCount; ++j) {
      if (j > 0) {
        const double gone = block[j - 1], come = block[j + m - 1];
        sd += come - gone;
        sdd += come * come - gone * gone;
      }
      const double sddCentred = sdd - sd * sd / md;
      double c = 0.0;
      if (sddCentred > kFlatFraction * sdd && sddCentred > flatBelow) {
        if (method == EventMethod::Correlation) {
          c = std::clamp(std_c[j] / std::sqrt(stt * sddCentred), -1.0, 1.0);
        } else {
          const double scale = std_c[j] / stt;
          const double sse = std::max(sddCentred - scale * std_c[j], kResidualFloor * sddCentred);
          c = scale / std::sqrt(sse / (md - 1.0));
        }
      }
      out[start + j] = c;
    }
  }
  return out;
}

// The mean and standard deviation of the noise of y: a Gaussian fitted to
// the all-points histogram around its bulk (the median ± 5 robust SDs,
// from quartiles); the robust estimates where the fit fails.
struct NoiseGaussian {
  double mean = 0.0;
  double sd = 0.0;
};

NoiseGaussian histogramGaussian(std::span<const double> y) {
  const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
  if (!(*hi > *lo)) return {*lo, 0.0};
  // Quartiles from a fine histogram: one pass, no copy of the samples.
  constexpr std::size_t kFine = 1 << 16;
  std::vector<std::size_t> fine(kFine, 0);
  const double width = (*hi - *lo) / static_cast<double>(kFine);
  for (const double v : y) fine[std::min(kFine - 1, static_cast<std::size_t>((v - *lo) / width))]++;
  auto quantile = [&](double q) {
    const double target = q * static_cast<double>(y.size());
    double seen = 0.0;
    for (std::size_t b = 0; b < kFine; ++b) {
      seen += static_cast<double>(fine[b]);
      if (seen >= target) return *lo + (static_cast<double>(b) + 0.5) * width;
    }
    return *hi;
  };
  const double median = quantile(0.5);
  const double robustSd = std::max((quantile(0.75) - quantile(0.25)) / 1.349, width);

  constexpr std::size_t kBins = 200;
  const double from = median - 5.0 * robustSd;
  const double binWidth = 10.0 * robustSd / static_cast<double>(kBins);
  std::vector<double> counts(kBins, 0.0);
  for (const double v : y) {
    const double b = (v - from) / binWidth;
    if (b >= 0.0 && b < static_cast<double>(kBins)) counts[static_cast<std::size_t>(b)] += 1.0;
  }
  CurveFitRequest request;
  request.model = {FitFunction::Gaussian, false};
  request.offsetMode = OffsetMode::Fixed;
  request.offsetValue = 0.0;
  const Sampling sampling{kBins, from + 0.5 * binWidth, binWidth};
  const CurveFit fit = fitCurve(counts, sampling, request);
  if (fit.ok() && fit.fit.converged) {
    const double mu = fit.fit.parameters[1];
    const double sigma = std::abs(fit.fit.parameters[2]);
    if (std::isfinite(mu) && std::isfinite(sigma) && sigma > 0.0) return {mu, sigma};
  }
  return {median, robustSd};
}

std::vector<double> deconvolutionCriterion(std::span<const double> x, std::span<const double> templ,
                                           double dtMs, const DeconvolutionFilter& filter) {
  const std::size_t n = x.size();
  const std::size_t N = fastLength(n);
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(n);
  const double rateHz = 1000.0 / dtMs;
  const double lowpass = std::min(filter.lowpassHz, 0.25 * rateHz);
  const double lowA = std::log(2.0) / (2.0 * lowpass * lowpass);
  const double highA = filter.highpassHz > 0.0
                           ? -std::log(1.0 - std::sqrt(0.5)) / (filter.highpassHz * filter.highpassHz)
                           : 0.0;
  // Above the frequency where the low-pass gain drops below 1e-12 the bins
  // are set to zero without dividing: only the bins below it are kept.
  const double topHz = std::sqrt(-std::log(1e-12) / lowA);
  const std::size_t kept =
      std::min(N / 2 + 1, static_cast<std::size_t>(topHz * static_cast<double>(N) / rateHz) + 2);

  RealTransform fft(N);
  std::fill(fft.real(), fft.real() + N, 0.0);
  std::copy(templ.begin(), templ.end(), fft.real());
  fft.forward();
  // The filter of each kept bin: gain / (N · T) = gain · conj(T) / (N |T|²).
  // Bins where the template carries (next to) nothing are dropped, not divided.
  double largest = 0.0;
  for (std::size_t k = 0; k < kept; ++k) largest = std::max(largest, std::norm(fft.spectrum()[k]));
  std::vector<std::complex<double>> response(kept);
  for (std::size_t k = 0; k < kept; ++k) {
    const std::complex<double> t = fft.spectrum()[k];
    const double power = std::norm(t);
    const double f = static_cast<double>(k) * rateHz / static_cast<double>(N);
    const double gain = std::exp(-lowA * f * f) * (highA > 0.0 ? 1.0 - std::exp(-highA * f * f) : 1.0);
    response[k] = power > 1e-20 * largest ? std::conj(t) * (gain / (power * static_cast<double>(N))) : 0.0;
  }

  for (std::size_t i = 0; i < n; ++i) fft.real()[i] = x[i] - mean;
  std::fill(fft.real() + n, fft.real() + N, 0.0);
  fft.forward();
  std::complex<double>* s = fft.spectrum();
  for (std::size_t k = 0; k < kept; ++k) s[k] *= response[k];
  std::fill(s + kept, s + fft.bins(), std::complex<double>(0.0));
  fft.backward();
  const NoiseGaussian noise = histogramGaussian({fft.real(), n});
  std::vector<double> out;
  allocateForFill(out, n);
  if (!(noise.sd > 0.0)) {
    std::fill(out.begin(), out.end(), 0.0);
    return out;
  }
  const double* d = fft.real();
  for (std::size_t i = 0; i < n; ++i) out[i] = (d[i] - noise.mean) / noise.sd;
  return out;
}

// Linear interpolation of the time between samples i and i + 1 where the
// value crosses `level`.
double crossingTime(std::span<const double> x, std::size_t i, double level, double dtMs) {
  const double a = x[i], b = x[i + 1];
  const double frac = b != a ? std::clamp((level - a) / (b - a), 0.0, 1.0) : 0.0;
  return (static_cast<double>(i) + frac) * dtMs;
}

}  // namespace

const char* eventMethodName(EventMethod method) {
  switch (method) {
    case EventMethod::ClementsBekkers:
      return "clements-bekkers";
    case EventMethod::Correlation:
      return "correlation";
    case EventMethod::Deconvolution:
      return "deconvolution";
  }
  return "";
}

std::optional<EventMethod> eventMethodByName(std::string_view name) {
  for (const EventMethod m :
       {EventMethod::ClementsBekkers, EventMethod::Correlation, EventMethod::Deconvolution})
    if (name == eventMethodName(m)) return m;
  return std::nullopt;
}

Result<std::vector<double>> eventCriterion(std::span<const double> x, std::span<const double> templ,
                                           EventMethod method, double dtMs,
                                           const DeconvolutionFilter& filter) {
  using R = Result<std::vector<double>>;
  if (const std::string problem = templateProblem(templ, x.size()); !problem.empty())
    return R::failure(problem);
  if (!(std::isfinite(dtMs) && dtMs > 0.0)) return R::failure("the sampling interval must be above 0 ms");
  if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }))
    return R::failure("the data hold values that are not numbers");
  if (method == EventMethod::Deconvolution &&
      !(std::isfinite(filter.lowpassHz) && filter.lowpassHz > 0.0 && std::isfinite(filter.highpassHz) &&
        filter.highpassHz >= 0.0 && filter.highpassHz < filter.lowpassHz)) {
    return R::failure("the deconvolution band-pass needs 0 <= high-pass < low-pass");
  }
  R r;
  r.value = method == EventMethod::Deconvolution ? deconvolutionCriterion(x, templ, dtMs, filter)
                                                 : templateMatchCriterion(x, templ, method);
  return r;
}

DetectedEvent measureEvent(std::span<const double> x, double dtMs, std::size_t onset,
                           std::span<const double> templ, double criterion) {
  DetectedEvent e;
  const std::size_t n = x.size();
  onset = std::min(onset, n - 1);
  const std::size_t m = templ.size();
  const std::size_t rise = std::max<std::size_t>(templatePeakIndex(templ), 1);
  const double sign = templateSign(templ);
  e.onset = onset;
  e.onsetMs = static_cast<double>(onset) * dtMs;
  e.criterion = criterion;

  const std::size_t baseCount = baselineSamples(templ);
  const std::size_t baseFrom = onset >= baseCount ? onset - baseCount : 0;
  if (onset > baseFrom) {
    double s = 0.0;
    for (std::size_t i = baseFrom; i < onset; ++i) s += x[i];
    e.baseline = s / static_cast<double>(onset - baseFrom);
  } else {
    e.baseline = x[onset];
  }

  const std::size_t peakEnd = std::min(n, onset + 2 * rise + 1);
  std::size_t peak = onset;
  for (std::size_t i = onset; i < peakEnd; ++i)
    if (sign * x[i] > sign * x[peak]) peak = i;
  e.peak = peak;
  e.peakMs = static_cast<double>(peak) * dtMs;
  e.amplitude = x[peak] - e.baseline;

  // Level crossings walked outward from the peak: the last sample before
  // the peak (and the first after it) beyond which the event stays above
  // the level.
  const double a = e.amplitude;
  auto above = [&](std::size_t i, double fraction) {
    return sign * (x[i] - e.baseline) >= sign * fraction * a;
  };
  auto before = [&](double fraction) -> double {
    for (std::size_t i = peak; i > baseFrom; --i)
      if (!above(i - 1, fraction)) return crossingTime(x, i - 1, e.baseline + fraction * a, dtMs);
    return kNaN;
  };
  const std::size_t tailEnd = std::min(n, onset + 2 * m);
  auto after = [&](double fraction) -> double {
    for (std::size_t i = peak; i + 1 < tailEnd; ++i)
      if (!above(i + 1, fraction)) return crossingTime(x, i, e.baseline + fraction * a, dtMs);
    return kNaN;
  };
  if (sign * a > 0.0) {
    e.riseMs = before(0.9) - before(0.1);
    e.halfWidthMs = after(0.5) - before(0.5);
  } else {
    e.riseMs = e.halfWidthMs = kNaN;
  }

  const std::size_t end = std::min(n, onset + m);
  double area = 0.0;
  for (std::size_t i = onset; i < end; ++i) area += x[i] - e.baseline;
  e.area = area * dtMs;

  e.decayMs = kNaN;
  if (end > peak + 4 && sign * a > 0.0) {
    CurveFitRequest request;
    request.model = {FitFunction::Exp1, false};
    request.offsetMode = OffsetMode::Fixed;
    request.offsetValue = e.baseline;
    const std::span<const double> tail = x.subspan(peak, end - peak);
    const CurveFit fit = fitCurve(tail, {tail.size(), 0.0, dtMs}, request);
    if (fit.ok() && fit.fit.converged && fit.fit.parameters[1] > 0.0) e.decayMs = fit.fit.parameters[1];
  }
  e.intervalMs = kNaN;
  return e;
}

std::vector<std::size_t> criterionEvents(std::span<const double> criterion, double threshold,
                                         std::size_t minDistance) {
  std::vector<std::size_t> found;
  const std::size_t n = criterion.size();
  for (std::size_t i = 0; i < n;) {
    if (!(criterion[i] >= threshold)) {
      ++i;
      continue;
    }
    std::size_t best = i;
    for (; i < n && criterion[i] >= threshold; ++i)
      if (criterion[i] > criterion[best]) best = i;
    if (!found.empty() && best - found.back() < minDistance) {
      if (criterion[best] > criterion[found.back()]) found.back() = best;
    } else {
      found.push_back(best);
    }
  }
  return found;
}

double defaultMinDistanceMs(std::span<const double> templ, double dtMs) {
  if (templ.empty()) return 0.0;
  const std::size_t peak = templatePeakIndex(templ);
  std::size_t i = peak;
  while (i + 1 < templ.size() && std::abs(templ[i]) > 0.2 * std::abs(templ[peak])) ++i;
  return static_cast<double>(i) * dtMs;
}

Result<EventDetection> detectEvents(std::span<const double> x, double dtMs, std::size_t first,
                                    std::size_t count, const EventDetectionRequest& request) {
  using R = Result<EventDetection>;
  if (!std::isfinite(request.threshold)) return R::failure("the threshold must be a number");
  const double minDistanceMs = request.minDistanceMs.value_or(defaultMinDistanceMs(request.templ, dtMs));
  if (!(std::isfinite(minDistanceMs) && minDistanceMs >= 0.0))
    return R::failure("the minimum distance must be 0 ms or more");
  if (first > x.size() || count > x.size() - first) return R::failure("the stretch lies outside the data");
  if (count == 0) return R::failure("the stretch holds no samples");
  Result<std::vector<double>> criterion =
      eventCriterion(x.subspan(first, count), request.templ, request.method, dtMs, request.filter);
  if (!criterion.ok()) return R::failure(criterion.error);
  R r;
  r.value.criterion = std::move(criterion.value);
  const auto minDistance = static_cast<std::size_t>(std::ceil(minDistanceMs / dtMs - 1e-9));
  for (const std::size_t p : criterionEvents(r.value.criterion, request.threshold, minDistance))
    r.value.events.push_back(measureEvent(x, dtMs, first + p, request.templ, r.value.criterion[p]));
  updateIntervals(r.value.events, dtMs);
  return r;
}

void updateIntervals(std::vector<DetectedEvent>& events, double dtMs) {
  std::stable_sort(events.begin(), events.end(),
                   [](const DetectedEvent& a, const DetectedEvent& b) { return a.onset < b.onset; });
  const DetectedEvent* previous = nullptr;
  for (DetectedEvent& e : events) {
    e.intervalMs = kNaN;
    if (!e.accepted) continue;
    if (previous != nullptr && previous->sweep == e.sweep)
      e.intervalMs = static_cast<double>(e.onset - previous->onset) * dtMs;
    previous = &e;
  }
}

MeasureSummary summarise(std::span<const double> values) {
  std::vector<double> v;
  for (const double x : values)
    if (std::isfinite(x)) v.push_back(x);
  MeasureSummary s;
  s.n = v.size();
  s.mean = s.median = s.sd = kNaN;
  if (v.empty()) return s;
  const double nd = static_cast<double>(v.size());
  s.mean = std::accumulate(v.begin(), v.end(), 0.0) / nd;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  s.median = v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
  if (v.size() > 1) {
    double ss = 0.0;
    for (const double x : v) ss += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(ss / (nd - 1.0));
  }
  return s;
}

std::vector<double> sortedMeasure(std::span<const DetectedEvent> events, double DetectedEvent::*measure) {
  std::vector<double> v;
  for (const DetectedEvent& e : events)
    if (e.accepted && std::isfinite(e.*measure)) v.push_back(e.*measure);
  std::sort(v.begin(), v.end());
  return v;
}

EventStatistics eventStatistics(std::span<const DetectedEvent> events, double analysedMs) {
  EventStatistics s;
  s.analysedMs = analysedMs;
  std::vector<double> amplitude, rise, decay, interval;
  for (const DetectedEvent& e : events) {
    if (!e.accepted) continue;
    ++s.count;
    amplitude.push_back(e.amplitude);
    rise.push_back(e.riseMs);
    decay.push_back(e.decayMs);
    interval.push_back(e.intervalMs);
  }
  s.frequencyHz = analysedMs > 0.0 ? static_cast<double>(s.count) / (analysedMs / 1000.0) : kNaN;
  s.amplitude = summarise(amplitude);
  s.rise = summarise(rise);
  s.decay = summarise(decay);
  s.interval = summarise(interval);
  return s;
}

EventAverage averageEvents(std::span<const double> x, std::span<const DetectedEvent> events,
                           EventAlignment align, std::size_t before, std::size_t after) {
  EventAverage avg;
  avg.before = before;
  std::vector<double> sum(before + after, 0.0);
  for (const DetectedEvent& e : events) {
    if (!e.accepted) continue;
    const std::size_t at = align == EventAlignment::Onset ? e.onset : e.peak;
    if (at < before || at >= x.size() || x.size() - at < after) continue;
    for (std::size_t i = 0; i < before + after; ++i) sum[i] += x[at - before + i];
    ++avg.count;
  }
  if (avg.count == 0) return avg;
  for (double& v : sum) v /= static_cast<double>(avg.count);
  avg.values = std::move(sum);
  return avg;
}

Result<Recording> eventAverageRecording(const Recording& rec, int channel, const EventAverage& average) {
  using R = Result<Recording>;
  if (average.values.empty() || average.count == 0)
    return R::failure("there is no average of events to save");
  if (channel < 0 || channel >= rec.NumChannels) return R::failure("there is no such channel");
  const auto ci = static_cast<std::size_t>(channel);
  const std::size_t n = average.values.size();
  R out;
  Recording& avg = out.value;
  avg.NumChannels = 1;
  avg.Dt = rec.Dt;
  avg.Ch_size = static_cast<std::int32_t>(n);
  avg.Max_t_in_data = static_cast<double>(n) * rec.Dt;
  avg.Voltsperbit = rec.Voltsperbit > 0.0 ? rec.Voltsperbit : kTwelveBitVoltsPerCount;
  avg.Specifications[3] = 1;
  avg.Specifications[5] = static_cast<std::int32_t>(n);
  for (std::size_t i = 8; i <= 13; ++i) avg.Specifications[i] = rec.Specifications[i];
  avg.Flags[0] = 1;  // the units block carries the channel's scale
  avg.texts = rec.texts;
  avg.texts.comment = "Average of " + std::to_string(average.count) + " events of channel " +
                      std::to_string(channel) +
                      (rec.texts.filename.empty() ? std::string() : " of " + rec.texts.filename);
  avg.texts.samplingRateKHz = 1.0 / rec.Dt;
  avg.Units[0] = rec.Units[ci];
  avg.unitLabel[0] = rec.unitLabel[ci];
  avg.Ch_in_mV[0] = average.values;
  double largest = 0.0;
  for (const double v : average.values)
    if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
  // Counts on the scale float channels use: the Tavik units block stores it
  // exactly, so the saved values read back within one count.
  const double step = floatCountStep(largest);
  avg.Scale_factor[0] = avg.Voltsperbit / step;
  avg.Data.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double counts = std::round(average.values[j] / step);
    avg.Data[j] = std::isnan(counts) ? std::int16_t{0}
                                     : static_cast<std::int16_t>(std::clamp(counts, -32767.0, 32767.0));
  }
  return out;
}

Result<std::filesystem::path> saveEventFiles(const std::filesystem::path& tablePath,
                                             std::span<const DetectedEvent> events,
                                             const EventStatistics& stats) {
  using R = Result<std::filesystem::path>;
  const std::filesystem::path summaryPath =
      tablePath.parent_path() / (tablePath.stem().string() + "_summary.tsv");
  if (const Status s = writeTextFile(tablePath, eventTableText(events)); !s.ok()) return R::failure(s.error);
  if (const Status s = writeTextFile(summaryPath, eventSummaryText(stats)); !s.ok())
    return R::failure(s.error);
  R r;
  r.value = summaryPath;
  return r;
}

namespace {

std::string number(double v) {
  if (std::isnan(v)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

std::string eventTableText(std::span<const DetectedEvent> events) {
  std::string text =
      "onset_ms\tpeak_ms\tbaseline\tamplitude\trise_ms\thalf_width_ms\tarea\tinterval_ms\tcriterion\tdecay_"
      "ms\n";
  for (const DetectedEvent& e : events) {
    if (!e.accepted) continue;
    for (const double v : {e.onsetMs, e.peakMs, e.baseline, e.amplitude, e.riseMs, e.halfWidthMs, e.area,
                           e.intervalMs, e.criterion}) {
      text += number(v);
      text += '\t';
    }
    text += number(e.decayMs);
    text += '\n';
  }
  return text;
}

std::string eventSummaryText(const EventStatistics& s) {
  std::string text = "count\t" + std::to_string(s.count) + "\n";
  text += "analysed_ms\t" + number(s.analysedMs) + "\n";
  text += "frequency_hz\t" + number(s.frequencyHz) + "\n";
  const std::pair<const char*, const MeasureSummary*> rows[] = {{"amplitude", &s.amplitude},
                                                                {"rise_ms", &s.rise},
                                                                {"decay_ms", &s.decay},
                                                                {"interval_ms", &s.interval}};
  for (const auto& [name, m] : rows) {
    text += std::string(name) + "_mean\t" + number(m->mean) + "\n";
    text += std::string(name) + "_median\t" + number(m->median) + "\n";
    text += std::string(name) + "_sd\t" + number(m->sd) + "\n";
  }
  return text;
}

}  // namespace vantrel
