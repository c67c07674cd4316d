#include "analysis/events.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <numeric>
#include <ranges>

#include "analysis/event_templates.h"
#include "analysis/fit_models.h"
#include "analysis/results.h"
#include "core/large_buffer.h"
#include "dsp/fftw_support.h"
#include "formats/abf_reader.h"
#include "formats/value_recording.h"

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
// Progress is told after every 64 blocks; false from it stops the work and
// leaves the result empty.
std::vector<double> templateMatchCriterion(std::span<const double> x, std::span<const double> templ,
                                           EventMethod method, const DetectionProgress& progress) {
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
  std::size_t blocks = 0;
  for (std::size_t start = 0; start < positions; start += step) {
    if (progress && ++blocks % 64 == 0 &&
        !progress(static_cast<double>(start) / static_cast<double>(positions)))
      return {};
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

// a · b without the checks for infinite parts that std::complex's product
// makes (the values here are finite): the same result, faster.
inline std::complex<double> times(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// exp(−2πi·r/N) for any r in [0, N), as the product of an entry of a table
// of the low bits of r and one of the high bits: two tables of about √N
// entries instead of N sines, each value within a few roundings.
class UnitRoots {
 public:
  explicit UnitRoots(std::size_t N) : N_(N) {
    while ((std::size_t{1} << (2 * shift_)) < N) ++shift_;
    low_.resize(std::size_t{1} << shift_);
    high_.resize((N >> shift_) + 1);
    for (std::size_t r = 0; r < low_.size(); ++r) low_[r] = root(r);
    for (std::size_t h = 0; h < high_.size(); ++h) high_[h] = root(h << shift_);
  }
  std::complex<double> operator()(std::size_t r) const {
    return times(low_[r & (low_.size() - 1)], high_[r >> shift_]);
  }

 private:
  std::complex<double> root(std::size_t r) const {
    const double angle = -2.0 * std::numbers::pi * (static_cast<double>(r) / static_cast<double>(N_));
    return {std::cos(angle), std::sin(angle)};
  }
  std::size_t N_;
  unsigned shift_ = 0;
  std::vector<std::complex<double>> low_, high_;
};

// A complex FFTW plan over buffers of its own, freed together.
class ComplexPlan {
 public:
  // howMany transforms of length q, one after the other in each buffer.
  ComplexPlan(std::size_t q, std::size_t howMany) : size_(q * howMany) {
    in_ = fftw_alloc_complex(size_);
    out_ = fftw_alloc_complex(size_);
    if (in_ == nullptr || out_ == nullptr) {
      fftw_free(in_);
      fftw_free(out_);
      throw std::bad_alloc();
    }
    std::fill(input(), input() + size_, std::complex<double>(0.0));
    const int length = static_cast<int>(q);
    std::lock_guard lock(fftwPlannerMutex());
    plan_ = fftw_plan_many_dft(1, &length, static_cast<int>(howMany), in_, nullptr, 1, length, out_, nullptr,
                               1, length, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  ~ComplexPlan() {
    {
      std::lock_guard lock(fftwPlannerMutex());
      fftw_destroy_plan(plan_);
    }
    fftw_free(in_);
    fftw_free(out_);
  }
  ComplexPlan(const ComplexPlan&) = delete;
  ComplexPlan& operator=(const ComplexPlan&) = delete;

  std::complex<double>* input() { return reinterpret_cast<std::complex<double>*>(in_); }
  const std::complex<double>* output() const { return reinterpret_cast<const std::complex<double>*>(out_); }
  void execute() { fftw_execute(plan_); }

 private:
  std::size_t size_;
  fftw_complex* in_ = nullptr;
  fftw_complex* out_ = nullptr;
  fftw_plan plan_ = nullptr;
};

// Bins 0 .. kept − 1 of the spectrum of the template zero-padded to N,
// without transforming N mostly-zero samples: with N = P · Q and Q ≥ m, bin
// a + P·b is bin b of the Q-point transform of t[j] · exp(−2πi·j·a/N).
// Q is a divisor of N between 4m and 28m (N has no prime factor above 7),
// which balances the P·m twiddles against the P transforms.
std::vector<std::complex<double>> paddedTemplateSpectrum(std::span<const double> templ, std::size_t N,
                                                         std::size_t kept, const UnitRoots& roots) {
  const std::size_t m = templ.size();
  std::size_t q = std::min(N, 4 * m);
  while (N % q != 0) ++q;
  const std::size_t p = N / q;
  const std::size_t batch = std::clamp<std::size_t>(65536 / q, 1, p);
  ComplexPlan fft(q, batch);
  // Every bin is written below; huge pages spare the faults of small ones.
  std::vector<std::complex<double>> spectrum;
  allocateForFill(spectrum, kept);
  for (std::size_t a0 = 0; a0 < p; a0 += batch) {
    const std::size_t rows = std::min(batch, p - a0);
    for (std::size_t g = 0; g < rows; ++g) {
      std::complex<double>* row = fft.input() + g * q;
      const std::size_t a = a0 + g;
      std::size_t r = 0;  // j · a mod N
      for (std::size_t j = 0; j < m; ++j) {
        row[j] = templ[j] * roots(r);
        r += a;
        if (r >= N) r -= N;
      }
    }
    fft.execute();
    for (std::size_t g = 0; g < rows; ++g) {
      const std::complex<double>* row = fft.output() + g * q;
      std::size_t b = 0;
      for (std::size_t k = a0 + g; k < kept; k += p) spectrum[k] = row[b++];
    }
  }
  return spectrum;
}

// floor(d / width) as the division rounds it, mostly by a multiplication:
// the two can differ only where the quotient lies within rounding of an
// integer, and there the division decides.
// For 0 ≤ d < 2^62 · width: the same as a truncated binQuotient, with one
// conversion.
// The fraction is tested as |fraction − ½| < ½ − 1e-6 (one comparison);
// the signed conversions are the cheap ones.
inline std::size_t binIndex(double d, double width, double inverse) {
  const double q = d * inverse;
  const auto i = static_cast<std::int64_t>(q);
  if (std::abs(q - static_cast<double>(i) - 0.5) < 0.5 - 1e-6) return static_cast<std::size_t>(i);
  return static_cast<std::size_t>(d / width);
}

inline double binQuotient(double d, double width, double inverse) {
  const double q = d * inverse;
  if (std::abs(q) < 1e9) {
    const double fraction = std::abs(q - static_cast<double>(static_cast<std::int64_t>(q)));
    if (fraction > 1e-6 && fraction < 1.0 - 1e-6) return q;
  }
  return d / width;
}

// The mean and standard deviation of the noise of y: a Gaussian fitted to
// the all-points histogram around its bulk (the median ± 5 robust SDs,
// from quartiles); the robust estimates where the fit fails.
struct NoiseGaussian {
  double mean = 0.0;
  double sd = 0.0;
};

struct Extremes {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
};

Extremes extremes(std::span<const double> y) {
  // Four running extremes at a time: the passes do not wait on each other.
  std::array<double, 4> low{y[0], y[0], y[0], y[0]}, high = low;
  std::size_t i = 0;
  for (; i + 4 <= y.size(); i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      low[k] = y[i + k] < low[k] ? y[i + k] : low[k];
      high[k] = y[i + k] > high[k] ? y[i + k] : high[k];
    }
  }
  for (; i < y.size(); ++i) {
    low[0] = std::min(low[0], y[i]);
    high[0] = std::max(high[0], y[i]);
  }
  return {std::min({low[0], low[1], low[2], low[3]}), std::max({high[0], high[1], high[2], high[3]})};
}

// The Gaussian of y, whose extremes are `range`.
NoiseGaussian histogramGaussian(std::span<const double> y, Extremes range) {
  const double lo = range.low, hi = range.high;
  if (!(hi > lo)) return {lo, 0.0};
  // Quartiles from a fine histogram: one pass, no copy of the samples.
  constexpr std::size_t kFine = 1 << 16;
  std::vector<std::size_t> fine(kFine, 0);
  const double width = (hi - lo) / static_cast<double>(kFine);
  const double inverseWidth = 1.0 / width;
  for (const double v : y) fine[std::min(kFine - 1, binIndex(v - lo, width, inverseWidth))]++;
  auto quantile = [&](double q) {
    const double target = q * static_cast<double>(y.size());
    double seen = 0.0;
    for (std::size_t b = 0; b < kFine; ++b) {
      seen += static_cast<double>(fine[b]);
      if (seen >= target) return lo + (static_cast<double>(b) + 0.5) * width;
    }
    return hi;
  };
  const double median = quantile(0.5);
  const double robustSd = std::max((quantile(0.75) - quantile(0.25)) / 1.349, width);

  constexpr std::size_t kBins = 200;
  const double from = median - 5.0 * robustSd;
  const double binWidth = 10.0 * robustSd / static_cast<double>(kBins);
  const double inverseBinWidth = 1.0 / binWidth;
  // Four interleaved tallies: the bulk falls in a few bins, and counting
  // every sample into one would wait on the previous count of the same bin.
  std::array<std::array<std::size_t, kBins + 1>, 4> tallies{};
  // Bin kBins holds the samples outside; near a bin edge the division decides.
  auto exactBin = [&](double d) {
    const double b = binQuotient(d, binWidth, inverseBinWidth);
    return b >= 0.0 && b < static_cast<double>(kBins) ? static_cast<std::size_t>(b) : kBins;
  };
  for (std::size_t at = 0; at < y.size(); ++at) {
    const double d = y[at] - from;
    const double q = d * inverseBinWidth;
    std::size_t bin = kBins;  // far outside (beyond rounding): no division needed to tell
    if (q >= 0.0 && q < static_cast<double>(kBins)) {
      const auto i = static_cast<std::int64_t>(q);
      bin =
          std::abs(q - static_cast<double>(i) - 0.5) < 0.5 - 1e-6 ? static_cast<std::size_t>(i) : exactBin(d);
    } else if (q > -1.0 && q < static_cast<double>(kBins) + 1.0) {
      bin = exactBin(d);
    }
    tallies[at & 3][bin]++;
  }
  std::vector<double> counts(kBins, 0.0);
  for (std::size_t k = 0; k < kBins; ++k)
    counts[k] = static_cast<double>(tallies[0][k] + tallies[1][k] + tallies[2][k] + tallies[3][k]);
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

// The deconvolution filter at bins 0 .. kept − 1 of a transform of length N:
// gain / (N · T) = gain · conj(T) / (N |T|²), T the padded template's
// spectrum. Bins where the template carries (next to) nothing are dropped,
// not divided.
struct DeconvolutionResponse {
  std::size_t N = 0;
  std::size_t kept = 0;  // bins above are zero
  std::vector<std::complex<double>> response;
};

DeconvolutionResponse deconvolutionResponse(std::span<const double> templ, std::size_t N, double dtMs,
                                            const DeconvolutionFilter& filter, const UnitRoots& roots) {
  const double rateHz = 1000.0 / dtMs;
  const double lowpass = std::min(filter.lowpassHz, 0.25 * rateHz);
  const double lowA = std::log(2.0) / (2.0 * lowpass * lowpass);
  const double highA = filter.highpassHz > 0.0
                           ? -std::log(1.0 - std::sqrt(0.5)) / (filter.highpassHz * filter.highpassHz)
                           : 0.0;
  // Above the frequency where the low-pass gain drops below 1e-12 the bins
  // are set to zero without dividing: only the bins below it are kept.
  const double topHz = std::sqrt(-std::log(1e-12) / lowA);
  DeconvolutionResponse r;
  r.N = N;
  r.kept = std::min(N / 2 + 1, static_cast<std::size_t>(topHz * static_cast<double>(N) / rateHz) + 2);
  r.response = paddedTemplateSpectrum(templ, N, r.kept, roots);
  double largest = 0.0;
  for (const std::complex<double>& t : r.response) largest = std::max(largest, std::norm(t));
  for (std::size_t k = 0; k < r.kept; ++k) {
    const std::complex<double> t = r.response[k];
    const double power = std::norm(t);
    const double f = static_cast<double>(k) * rateHz / static_cast<double>(N);
    // 1 − exp(−40) rounds to 1: the high-pass is 1 there without an
    // exponential that underflows slowly.
    const double highPass = highA > 0.0 && highA * f * f < 40.0 ? 1.0 - std::exp(-highA * f * f) : 1.0;
    const double gain = std::exp(-lowA * f * f) * highPass;
    r.response[k] = power > 1e-20 * largest ? std::conj(t) * (gain / (power * static_cast<double>(N))) : 0.0;
  }
  return r;
}

// A complex transform of length M = rows · cols done as transforms of about
// √M points (columns, twiddles, rows), so that planning it costs next to
// nothing: a plan of the whole length would compute M twiddle factors each
// time. The data are rows × cols, row-major. Forward: the column step, then
// each row's transform leaves bin k1 + rows·k2 at place k2 of that row's
// transform. Backward: each row's inverse transform, then the column step
// back to the samples, unnormalised (M times the inverse). Rows are
// transformed one at a time, each into (and back from) a row of scratch, so
// that a caller can work on a row while it is in cache.
class FourStepTransform {
 public:
  // roots are those of 2M: exp(−2πi·s/M) is roots(2s).
  FourStepTransform(std::complex<double>* data, std::size_t M, const UnitRoots& roots)
      : data_(data), roots_(roots) {
    rows_ = rowCount(M);
    cols_ = M / rows_;
    block_ = std::min<std::size_t>(32, cols_);
    buffer_ = fftw_alloc_complex(block_ * rows_);
    scratch_ = fftw_alloc_complex(2 * cols_);
    if (buffer_ == nullptr || scratch_ == nullptr) {
      fftw_free(buffer_);
      fftw_free(scratch_);
      throw std::bad_alloc();
    }
    const int rows = static_cast<int>(rows_), cols = static_cast<int>(cols_);
    const int block = static_cast<int>(block_);
    auto* d = reinterpret_cast<fftw_complex*>(data);
    std::lock_guard lock(fftwPlannerMutex());
    columnsForward_ = fftw_plan_many_dft(1, &rows, block, buffer_, nullptr, 1, rows, buffer_, nullptr, 1, rows,
                                         FFTW_FORWARD, FFTW_ESTIMATE);
    columnsBackward_ = fftw_plan_many_dft(1, &rows, block, buffer_, nullptr, 1, rows, buffer_, nullptr, 1,
                                          rows, FFTW_BACKWARD, FFTW_ESTIMATE);
    // Out of place: faster than in place by a sixth.
    rowForward_ = fftw_plan_dft_1d(cols, d, scratch_, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    rowBackward_ = fftw_plan_dft_1d(cols, scratch_, d, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  ~FourStepTransform() {
    {
      std::lock_guard lock(fftwPlannerMutex());
      for (const fftw_plan p : {columnsForward_, columnsBackward_, rowForward_, rowBackward_})
        fftw_destroy_plan(p);
    }
    fftw_free(buffer_);
    fftw_free(scratch_);
  }
  FourStepTransform(const FourStepTransform&) = delete;
  FourStepTransform& operator=(const FourStepTransform&) = delete;

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }

  void columnsForward() { columns(columnsForward_, false, 0, nullptr); }
  // The extremes of the first `count` reals of the result (each complex
  // value's real part, then its imaginary part) are taken on the way, while
  // the values are in cache.
  Extremes columnsBackward(std::size_t count) {
    Extremes range;
    columns(columnsBackward_, true, count, &range);
    return range;
  }
  // Two rows of scratch (which = 0, 1) for the rows' transforms.
  std::complex<double>* scratch(std::size_t which) {
    return reinterpret_cast<std::complex<double>*>(scratch_ + which * cols_);
  }
  // Row r's transform into a row of scratch, and the inverse of one back
  // into row r (its values before are lost). Every row and scratch row lies
  // a multiple of 16 bytes from the planned ones, as executing a plan on
  // other arrays requires.
  void rowForward(std::size_t r, std::complex<double>* to) {
    fftw_execute_dft(rowForward_, reinterpret_cast<fftw_complex*>(data_ + r * cols_),
                     reinterpret_cast<fftw_complex*>(to));
  }
  void rowBackward(std::complex<double>* from, std::size_t r) {
    fftw_execute_dft(rowBackward_, reinterpret_cast<fftw_complex*>(from),
                     reinterpret_cast<fftw_complex*>(data_ + r * cols_));
  }

 private:
  // The number of rows: the divisor of M nearest below √M, or, when M has
  // two factors of 2, the nearest one that leaves both sides even (down to
  // √M / 4). FFTW's radix-2 and -4 steps are its fastest: columns of 5^5 =
  // 3125 points, against 2500 of 2^2·5^4, took half as long again.
  static std::size_t rowCount(std::size_t M) {
    std::size_t nearest = 1;
    for (std::size_t d = 1; d * d <= M; ++d)
      if (M % d == 0) nearest = d;
    if (M % 4 != 0) return nearest;
    for (std::size_t d = nearest; d > 0 && 16 * d * d >= M; --d)
      if (M % d == 0 && d % 2 == 0 && (M / d) % 2 == 0) return d;
    return nearest;
  }

  // The column transforms, a block of columns at a time copied out to be
  // contiguous, with the twiddle exp(∓2πi·c·r/M) of column c and row r
  // applied after the forward transform or before the backward one. With
  // `range`, the extremes of the first `count` reals written back.
  void columns(fftw_plan plan, bool backward, std::size_t count, Extremes* range) {
    auto* buffer = reinterpret_cast<std::complex<double>*>(buffer_);
    // Two running extremes (real and imaginary parts) in each direction.
    double lowRe = range ? range->low : 0.0, lowIm = lowRe;
    double highRe = range ? range->high : 0.0, highIm = highRe;
    for (std::size_t c0 = 0; c0 < cols_; c0 += block_) {
      const std::size_t nb = std::min(block_, cols_ - c0);
      for (std::size_t r = 0; r < rows_; ++r) {
        const std::complex<double>* row = data_ + r * cols_ + c0;
        if (r + kRowsAhead < rows_) prefetch(row + kRowsAhead * cols_, nb);
        for (std::size_t b = 0; b < nb; ++b)
          buffer[b * rows_ + r] = backward ? times(row[b], std::conj(roots_(2 * (c0 + b) * r))) : row[b];
      }
      fftw_execute(plan);
      for (std::size_t r = 0; r < rows_; ++r) {
        std::complex<double>* row = data_ + r * cols_ + c0;
        if (r + kRowsAhead < rows_) prefetch(row + kRowsAhead * cols_, nb);
        if (!backward) {
          for (std::size_t b = 0; b < nb; ++b)
            row[b] = times(buffer[b * rows_ + r], roots_(2 * (c0 + b) * r));
          continue;
        }
        for (std::size_t b = 0; b < nb; ++b) row[b] = buffer[b * rows_ + r];
        if (range == nullptr) continue;
        // Reals 2·e and 2·e + 1 of complex value e; those from `count` on
        // are padding.
        const std::size_t first = 2 * (r * cols_ + c0);
        const std::size_t whole = count > first ? std::min(nb, (count - first) / 2) : 0;
        for (std::size_t b = 0; b < whole; ++b) {
          const double re = row[b].real(), im = row[b].imag();
          lowRe = re < lowRe ? re : lowRe;
          highRe = re > highRe ? re : highRe;
          lowIm = im < lowIm ? im : lowIm;
          highIm = im > highIm ? im : highIm;
        }
        if (whole < nb && first + 2 * whole < count) {
          lowRe = std::min(lowRe, row[whole].real());
          highRe = std::max(highRe, row[whole].real());
        }
      }
    }
    if (range != nullptr) *range = {std::min(lowRe, lowIm), std::max(highRe, highIm)};
  }

  // The hardware foresees a row's values but not the jump to the next row:
  // the block's values this many rows ahead are asked for early.
  static constexpr std::size_t kRowsAhead = 16;
  static void prefetch(const std::complex<double>* values, std::size_t count) {
    const char* bytes = reinterpret_cast<const char*>(values);
    for (std::size_t offset = 0; offset < count * sizeof(*values); offset += 64)
      __builtin_prefetch(bytes + offset);
  }

  std::complex<double>* data_;
  const UnitRoots& roots_;
  std::size_t rows_ = 1, cols_ = 1, block_ = 1;
  fftw_complex* buffer_ = nullptr;
  fftw_complex* scratch_ = nullptr;
  fftw_plan columnsForward_ = nullptr, columnsBackward_ = nullptr;
  fftw_plan rowForward_ = nullptr, rowBackward_ = nullptr;
};

// The deconvolved trace of an even length N held in `buffer` (N + 2
// doubles, the data in the first N), filtered in place: the samples as N / 2
// complex pairs are transformed, split into the real signal's bins,
// multiplied by the response, merged back into pairs and transformed back.
// The values are N times the filtered signal, as an unnormalised inverse
// gives. Returns the extremes of the first `count` values of the result.
Extremes deconvolveEvenLength(std::vector<double>& buffer, const DeconvolutionResponse& r,
                              const UnitRoots& roots, std::size_t count) {
  const std::size_t N = r.N;
  const std::size_t M = N / 2;
  auto* z = reinterpret_cast<std::complex<double>*>(buffer.data());
  FourStepTransform fft(z, M, roots);
  fft.columnsForward();
  const std::complex<double> i(0.0, 1.0);
  auto response = [&](std::size_t k) { return k < r.kept ? r.response[k] : std::complex<double>(0.0); };
  // Bins k and l = M − k of the real signal from Z[k] and Z[l] (held in
  // zk and zl, which may be one value), filtered, and the pairs' new values
  // there; w = exp(−2πi·k/N), so exp(−2πi·l/N) = −conj(w).
  auto pair = [&](std::size_t k, std::complex<double>& zk, std::size_t l, std::complex<double>& zl) {
    if (k >= r.kept && l >= r.kept) {
      zk = zl = 0.0;
      return;
    }
    const std::complex<double> w = roots(k);
    const std::complex<double> ek = 0.5 * (zk + std::conj(zl)), ok = -0.5 * i * (zk - std::conj(zl));
    const std::complex<double> xk = response(k) * (ek + w * ok);
    const std::complex<double> xl = response(l) * (std::conj(ek) - std::conj(w) * std::conj(ok));
    zk = (xk + std::conj(xl)) + i * std::conj(w) * (xk - std::conj(xl));
    zl = (xl + std::conj(xk)) - i * w * (xl - std::conj(xk));
  };
  // Bin k1 + rows·k2 lies at place k2 of row k1's transform; its partner
  // M − k at place cols − 1 − k2 of row rows − k1's (row 0: place cols − k2
  // of its own). Each row and its partner are transformed, filtered and
  // transformed back together.
  const std::size_t rows = fft.rows(), cols = fft.cols();
  std::complex<double>* const a = fft.scratch(0);
  std::complex<double>* const b = fft.scratch(1);
  fft.rowForward(0, a);
  {
    // Bins 0 and M come from Z[0] alone.
    const double e0 = a[0].real(), o0 = a[0].imag();
    const std::complex<double> x0 = response(0) * (e0 + o0);
    const std::complex<double> xm = response(M) * (e0 - o0);
    a[0] = (x0 + std::conj(xm)) + i * (x0 - std::conj(xm));
  }
  for (std::size_t k2 = 1; 2 * k2 <= cols; ++k2) pair(rows * k2, a[k2], M - rows * k2, a[cols - k2]);
  fft.rowBackward(a, 0);
  for (std::size_t k1 = 1; 2 * k1 <= rows; ++k1) {
    const std::size_t partner = rows - k1;
    fft.rowForward(k1, a);
    if (partner == k1) {  // the middle row pairs with itself
      for (std::size_t k2 = 0; 2 * k2 + 1 <= cols; ++k2) {
        const std::size_t k = k1 + rows * k2;
        pair(k, a[k2], M - k, a[cols - 1 - k2]);
      }
      fft.rowBackward(a, k1);
      continue;
    }
    fft.rowForward(partner, b);
    auto pairAt = [&](std::size_t k2) {
      const std::size_t k = k1 + rows * k2;
      pair(k, a[k2], M - k, b[cols - 1 - k2]);
    };
    // Places below `kept` hold bins k < kept; from `high` on, M − k < kept;
    // between them both bins of each pair are dropped.
    const std::size_t kept = k1 < r.kept ? std::min(cols, (r.kept - k1 + rows - 1) / rows) : 0;
    const std::size_t high =
        std::max(kept, M - r.kept + 1 > k1 ? std::min(cols, (M - r.kept + 1 - k1 + rows - 1) / rows) : 0);
    for (std::size_t k2 = 0; k2 < kept; ++k2) pairAt(k2);
    std::fill(a + kept, a + high, std::complex<double>(0.0));
    std::fill(b + (cols - high), b + (cols - kept), std::complex<double>(0.0));
    for (std::size_t k2 = high; k2 < cols; ++k2) pairAt(k2);
    fft.rowBackward(a, k1);
    fft.rowBackward(b, partner);
  }
  return fft.columnsBackward(count);
}

// The whole recording is one circular stretch of length N (the smallest
// length ≥ n with no prime factor above 7), its mean removed and zeros after
// the data.
// Progress is told between the stages; false from it stops the work and
// leaves the result empty.
std::vector<double> deconvolutionCriterion(std::span<const double> x, double sum, std::span<const double> templ,
                                           double dtMs, const DeconvolutionFilter& filter,
                                           const DetectionProgress& progress) {
  const std::size_t n = x.size();
  const std::size_t N = fastLength(n);
  const double mean = sum / static_cast<double>(n);
  const UnitRoots roots(N);
  const DeconvolutionResponse response = deconvolutionResponse(templ, N, dtMs, filter, roots);
  if (progress && !progress(0.15)) return {};

  // One array holds the transform and then the criterion: the only one of
  // the data's length allocated.
  // Written once: the samples less their mean, then zeros to the length.
  std::vector<double> out;
  out.reserve(2 * (N / 2 + 1));
  adviseHugePages(out.data(), out.capacity() * sizeof(double));
  const auto centred = x | std::views::transform([mean](double v) { return v - mean; });
  out.insert(out.end(), centred.begin(), centred.end());
  out.resize(2 * (N / 2 + 1), 0.0);
  Extremes range;
  if (N % 2 == 0) {
    range = deconvolveEvenLength(out, response, roots, n);
  } else {
    RealTransform fft(N);
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(N), fft.real());
    fft.forward();
    std::complex<double>* s = fft.spectrum();
    for (std::size_t k = 0; k < response.kept; ++k) s[k] *= response.response[k];
    std::fill(s + response.kept, s + fft.bins(), std::complex<double>(0.0));
    fft.backward();
    std::copy(fft.real(), fft.real() + N, out.begin());
    range = extremes({out.data(), n});
  }
  if (progress && !progress(0.8)) return {};
  const NoiseGaussian noise = histogramGaussian({out.data(), n}, range);
  if (!(noise.sd > 0.0)) {
    out.assign(n, 0.0);
    return out;
  }
  // Two values per division instruction, each rounded as alone.
  using Doubles2 = double __attribute__((vector_size(16)));
  const Doubles2 mean2 = {noise.mean, noise.mean}, sd2 = {noise.sd, noise.sd};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Doubles2 v;
    std::memcpy(&v, out.data() + i, sizeof v);
    v = (v - mean2) / sd2;
    std::memcpy(out.data() + i, &v, sizeof v);
  }
  for (; i < n; ++i) out[i] = (out[i] - noise.mean) / noise.sd;
  out.resize(n);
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
                                           EventMethod method, double dtMs, const DeconvolutionFilter& filter,
                                           const DetectionProgress& progress) {
  using R = Result<std::vector<double>>;
  if (const std::string problem = templateProblem(templ, x.size()); !problem.empty())
    return R::failure(problem);
  if (!(std::isfinite(dtMs) && dtMs > 0.0)) return R::failure("the sampling interval must be above 0 ms");
  // A sum that is a number has only numbers in it (unless it overflowed):
  // one pass that the deconvolution reuses for the mean.
  const double sum = std::accumulate(x.begin(), x.end(), 0.0);
  if (!std::isfinite(sum) && !std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }))
    return R::failure("the data hold values that are not numbers");
  if (method == EventMethod::Deconvolution &&
      !(std::isfinite(filter.lowpassHz) && filter.lowpassHz > 0.0 && std::isfinite(filter.highpassHz) &&
        filter.highpassHz >= 0.0 && filter.highpassHz < filter.lowpassHz)) {
    return R::failure("the deconvolution band-pass needs 0 <= high-pass < low-pass");
  }
  R r;
  r.value = method == EventMethod::Deconvolution ? deconvolutionCriterion(x, sum, templ, dtMs, filter, progress)
                                                 : templateMatchCriterion(x, templ, method, progress);
  if (r.value.empty() || (progress && !progress(1.0))) return R::failure(kDetectionCancelled);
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
  // The criterion is told as the first 70 % of the work, the measures as the rest.
  DetectionProgress criterionProgress;
  if (request.progress) criterionProgress = [&request](double f) { return request.progress(0.7 * f); };
  Result<std::vector<double>> criterion = eventCriterion(x.subspan(first, count), request.templ, request.method,
                                                         dtMs, request.filter, criterionProgress);
  if (!criterion.ok()) return R::failure(criterion.error);
  R r;
  r.value.criterion = std::move(criterion.value);
  const auto minDistance = static_cast<std::size_t>(std::ceil(minDistanceMs / dtMs - 1e-9));
  const std::vector<std::size_t> found = criterionEvents(r.value.criterion, request.threshold, minDistance);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (request.progress && k % 64 == 0 &&
        !request.progress(0.7 + 0.3 * static_cast<double>(k) / static_cast<double>(found.size())))
      return R::failure(kDetectionCancelled);
    r.value.events.push_back(measureEvent(x, dtMs, first + found[k], request.templ, r.value.criterion[found[k]]));
  }
  if (request.progress) request.progress(1.0);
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
  // Counts on the scale of a 16-bit converter, which every writer describes
  // exactly, so that the saved values read back within one count.
  if (const Status counted = countsFromValues(avg); !counted.ok()) return R::failure(counted.error);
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

std::string eventDistributionText(std::span<const DetectedEvent> events) {
  std::string text = "measure\tvalue\tcumulative_fraction\n";
  const std::pair<const char*, double DetectedEvent::*> measures[] = {{"amplitude", &DetectedEvent::amplitude},
                                                                      {"interval_ms", &DetectedEvent::intervalMs}};
  for (const auto& [name, measure] : measures) {
    const std::vector<double> sorted = sortedMeasure(events, measure);
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      text += std::string(name) + '\t' + number(sorted[k]) + '\t' +
              number(static_cast<double>(k + 1) / static_cast<double>(sorted.size())) + '\n';
    }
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
