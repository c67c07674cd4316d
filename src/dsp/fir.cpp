#include "dsp/fir.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

#include "core/large_buffer.h"
#include "dsp/fftw_support.h"

namespace vantrel {

std::string cutOffError(double fs, double fLow, double fHigh, bool band) {
  char text[160];
  const double nyquist = fs / 2.0;
  auto inside = [nyquist](double f) { return std::isfinite(f) && f > 0.0 && f < nyquist; };
  if (!inside(fLow) || (band && !inside(fHigh))) {
    std::snprintf(text, sizeof text,
                  "Cut-off frequencies must lie between 0 and %g Hz (half the sampling rate).", nyquist);
    return text;
  }
  if (band && !(fLow < fHigh)) {
    std::snprintf(text, sizeof text, "The lower band edge (%g Hz) must be below the upper one (%g Hz).", fLow,
                  fHigh);
    return text;
  }
  return {};
}

namespace {

constexpr double kPi = std::numbers::pi;

// sin(pi x) / (pi x), 1 at 0.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double a = kPi * x;
  return std::sin(a) / a;
}

// Ideal response with pass bands given as [left, right] pairs in units of
// the Nyquist frequency; the sum of band-limited sincs centred on alpha.
std::vector<double> idealResponse(int taps, std::initializer_list<std::pair<double, double>> bands) {
  std::vector<double> h(static_cast<std::size_t>(taps), 0.0);
  const double alpha = 0.5 * (taps - 1);
  for (int k = 0; k < taps; ++k) {
    const double m = k - alpha;
    double v = 0.0;
    for (const auto& [left, right] : bands) v += right * sinc(right * m) - left * sinc(left * m);
    h[static_cast<std::size_t>(k)] = v;
  }
  return h;
}

// Windows h and scales it to unit gain at `scaleAt` (units of Nyquist).
// Returns false when nothing is left to scale (a gain of zero).
bool finishDesign(std::vector<double>& h, int windowType, double scaleAt) {
  const std::vector<double> w = firWindow(windowType, static_cast<int>(h.size()));
  const double alpha = 0.5 * (static_cast<double>(h.size()) - 1.0);
  // A window that is zero to rounding (Blackman of 2 taps) leaves nothing.
  if (*std::max_element(w.begin(), w.end()) < 1e-9) return false;
  double gain = 0.0;
  double size = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    h[k] *= w[k];
    gain += h[k] * std::cos(kPi * (static_cast<double>(k) - alpha) * scaleAt);
    size += std::abs(h[k]);
  }
  if (!(std::abs(gain) > 1e-9 * size)) return false;
  for (double& v : h) v /= gain;
  return true;
}

// Where each response is scaled to unit gain, in units of Nyquist.
double scaleFrequency(FirResponse kind, double lowNorm, double highNorm, int taps) {
  switch (kind) {
    case FirResponse::LowPass:
    case FirResponse::BandStop:
      return 0.0;
    case FirResponse::BandPass:
      return 0.5 * (lowNorm + highNorm);
    case FirResponse::HighPass:
      return taps % 2 == 1 ? 1.0 : 0.5 * (lowNorm + 1.0);
  }
  return 0.0;
}

// Why the parameters cannot make a filter, or empty.
std::string parameterError(FirResponse kind, double fs, double fLow, double fHigh, int taps, int windowType) {
  char text[160];
  if (!std::isfinite(fs) || fs <= 0.0) {
    std::snprintf(text, sizeof text, "The sampling rate %g Hz cannot be filtered.", fs);
    return text;
  }
  if (taps < 1 || taps > kMaxFirTaps) {
    std::snprintf(text, sizeof text, "The number of filter taps must be between 1 and %d, not %d.",
                  kMaxFirTaps, taps);
    return text;
  }
  if (windowType < 0 || windowType >= kFirWindowCount) {
    std::snprintf(text, sizeof text, "Unknown filter window %d.", windowType);
    return text;
  }
  const bool band = kind == FirResponse::BandPass || kind == FirResponse::BandStop;
  return cutOffError(fs, fLow, fHigh, band);
}

}  // namespace

FirDesign designFir(FirResponse kind, double fs, double fLow, double fHigh, int taps, int windowType) {
  FirDesign d;
  d.error = parameterError(kind, fs, fLow, fHigh, taps, windowType);
  if (!d.error.empty()) return d;
  const double nyquist = fs / 2.0;
  const double lo = fLow / nyquist;
  const double hi = fHigh / nyquist;
  switch (kind) {
    case FirResponse::LowPass:
      d.h = idealResponse(taps, {{0.0, lo}});
      break;
    case FirResponse::HighPass:
      d.h = idealResponse(taps, {{lo, 1.0}});
      break;
    case FirResponse::BandPass:
      d.h = idealResponse(taps, {{lo, hi}});
      break;
    case FirResponse::BandStop:
      d.h = idealResponse(taps, {{0.0, lo}, {hi, 1.0}});
      break;
  }
  if (!finishDesign(d.h, windowType, scaleFrequency(kind, lo, hi, taps))) {
    d.h.clear();
    d.error = "The filter has no gain left in its pass band with this window and number of taps.";
  }
  return d;
}

namespace {

// ---- Convolution -----------------------------------------------------------

// Kernels up to this length run in direct form; longer ones through the FFT.
constexpr std::size_t kDirectMaxTaps = 12;
// Output block of the direct form, sized to stay in the first-level cache.
constexpr std::size_t kDirectBlock = 2048;

void convolveDirect(std::span<const double> x, std::span<const double> h, std::vector<double>& y) {
  const std::size_t n = x.size();
  const std::size_t m = h.size();
  const std::size_t total = y.size();
  for (std::size_t b0 = 0; b0 < total; b0 += kDirectBlock) {
    const std::size_t b1 = std::min(total, b0 + kDirectBlock);
    double* out = y.data();
    for (std::size_t j = 0; j < m; ++j) {
      // Outputs k in [b0, b1) that see h[j]: j <= k < j + n.
      const std::size_t k0 = std::max(b0, j);
      const std::size_t k1 = std::min(b1, j + n);
      if (k0 >= k1) continue;
      const double hj = h[j];
      const double* in = x.data() + (k0 - j);
      double* o = out + k0;
      const std::size_t len = k1 - k0;
      for (std::size_t i = 0; i < len; ++i) o[i] += hj * in[i];
    }
  }
}

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

std::size_t nextPowerOfTwo(std::size_t v) {
  std::size_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Overlap-add: blocks of L input samples, each convolved through an FFT of
// size N >= L + m - 1 and added into the output at its offset.
void convolveFft(std::span<const double> x, std::span<const double> h, std::vector<double>& y) {
  const std::size_t n = x.size();
  const std::size_t m = h.size();
  const std::size_t full = n + m - 1;
  std::size_t fftSize = std::max<std::size_t>(4096, nextPowerOfTwo(8 * m));
  fftSize = std::min(fftSize, nextPowerOfTwo(full));
  const std::size_t block = fftSize - m + 1;
  const std::size_t bins = fftSize / 2 + 1;

  FftwBuffer<double> time(static_cast<double*>(fftw_malloc(sizeof(double) * fftSize)));
  FftwBuffer<fftw_complex> kernel(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
  FftwBuffer<fftw_complex> spectrum(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
  if (!time || !kernel || !spectrum) throw std::bad_alloc();

  fftw_plan forward;
  fftw_plan backward;
  {
    std::lock_guard lock(fftwPlannerMutex());
    const int size = static_cast<int>(fftSize);
    forward = fftw_plan_dft_r2c_1d(size, time.get(), spectrum.get(), FFTW_ESTIMATE);
    backward = fftw_plan_dft_c2r_1d(size, spectrum.get(), time.get(), FFTW_ESTIMATE);
  }

  // Kernel spectrum, with the 1/N of the unnormalised inverse folded in.
  std::fill(time.get(), time.get() + fftSize, 0.0);
  const double scale = 1.0 / static_cast<double>(fftSize);
  for (std::size_t j = 0; j < m; ++j) time[j] = h[j] * scale;
  fftw_execute_dft_r2c(forward, time.get(), kernel.get());

  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = std::min(block, n - start);
    std::memcpy(time.get(), x.data() + start, len * sizeof(double));
    std::fill(time.get() + len, time.get() + fftSize, 0.0);
    fftw_execute_dft_r2c(forward, time.get(), spectrum.get());
    for (std::size_t b = 0; b < bins; ++b) {
      const double re = spectrum[b][0] * kernel[b][0] - spectrum[b][1] * kernel[b][1];
      const double im = spectrum[b][0] * kernel[b][1] + spectrum[b][1] * kernel[b][0];
      spectrum[b][0] = re;
      spectrum[b][1] = im;
    }
    fftw_execute_dft_c2r(backward, spectrum.get(), time.get());
    const std::size_t produced = std::min(len + m - 1, full - start);
    double* out = y.data() + start;
    for (std::size_t i = 0; i < produced; ++i) out[i] += time[i];
  }

  std::lock_guard lock(fftwPlannerMutex());
  fftw_destroy_plan(forward);
  fftw_destroy_plan(backward);
}

}  // namespace

std::vector<double> firWindow(int windowType, int taps) {
  if (taps < 1 || windowType < 0 || windowType >= kFirWindowCount) return {};
  std::vector<double> w(static_cast<std::size_t>(taps), 1.0);
  if (taps == 1) return w;
  const double last = taps - 1;
  for (int k = 0; k < taps; ++k) {
    const double c = 2.0 * kPi * k / last;
    double v = 1.0;
    switch (static_cast<FirWindow>(windowType)) {
      case FirWindow::Rectangular:
        v = 1.0;
        break;
      case FirWindow::Triangular: {
        const double denom = taps % 2 == 1 ? taps + 1.0 : static_cast<double>(taps);
        v = 1.0 - std::abs(2.0 * k - last) / denom;
        break;
      }
      case FirWindow::Hanning:
        v = 0.5 - 0.5 * std::cos(c);
        break;
      case FirWindow::Hamming:
        v = 0.54 - 0.46 * std::cos(c);
        break;
      case FirWindow::Blackman:
        v = 0.42 - 0.5 * std::cos(c) + 0.08 * std::cos(2.0 * c);
        break;
    }
    w[static_cast<std::size_t>(k)] = v;
  }
  return w;
}

std::string firDesignError(FirResponse kind, double fs, double fLow, double fHigh, int taps, int windowType) {
  return designFir(kind, fs, fLow, fHigh, taps, windowType).error;
}

std::vector<double> Wind_LPF(double fs, double fc, int taps, int windowType) {
  return designFir(FirResponse::LowPass, fs, fc, 0.0, taps, windowType).h;
}

std::vector<double> Wind_HPF(double fs, double fc, int taps, int windowType) {
  return designFir(FirResponse::HighPass, fs, fc, 0.0, taps, windowType).h;
}

std::vector<double> Wind_BPF(double fs, double fLow, double fHigh, int taps, int windowType) {
  return designFir(FirResponse::BandPass, fs, fLow, fHigh, taps, windowType).h;
}

std::vector<double> Wind_BSF(double fs, double fLow, double fHigh, int taps, int windowType) {
  return designFir(FirResponse::BandStop, fs, fLow, fHigh, taps, windowType).h;
}

std::vector<double> Convolve(std::span<const double> x, std::span<const double> h) {
  if (x.empty() || h.empty()) return {};
  // Convolution commutes: treat the shorter input as the kernel.
  if (h.size() > x.size()) std::swap(x, h);
  std::vector<double> y = largeZeroedVector(x.size() + h.size() - 1);
  if (h.size() <= kDirectMaxTaps) {
    convolveDirect(x, h, y);
  } else {
    convolveFft(x, h, y);
  }
  return y;
}

std::vector<double> ConvolveRange(std::span<const double> x, std::span<const double> h, std::size_t first,
                                  std::size_t count) {
  if (x.empty() || h.empty()) return std::vector<double>(count, 0.0);
  const std::size_t full = x.size() + h.size() - 1;
  if (first >= full || count == 0) return std::vector<double>(count, 0.0);
  const std::size_t end = first + std::min(count, full - first);
  // Each output sums at most min(|x|, |h|) products; the whole convolution
  // by FFT costs a few dozen operations per output of its full length. The
  // dearer way is cut to the range in place.
  const std::size_t terms = std::min(x.size(), h.size());
  if ((end - first) * terms > 32 * full) {
    std::vector<double> all = Convolve(x, h);
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
    all.resize(count, 0.0);
    return all;
  }
  std::vector<double> y(count, 0.0);
  for (std::size_t k = first; k < end; ++k) {
    // y[k] = sum of h[j] x[k - j] over 0 <= j < |h| and 0 <= k - j < |x|.
    const std::size_t j0 = k >= x.size() ? k - x.size() + 1 : 0;
    const std::size_t j1 = std::min(k, h.size() - 1);
    double sum = 0.0;
    for (std::size_t j = j0; j <= j1; ++j) sum += h[j] * x[k - j];
    y[k - first] = sum;
  }
  return y;
}

}  // namespace vantrel
