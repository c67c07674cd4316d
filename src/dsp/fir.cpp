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

// One FFT convolver of a kernel h of m taps for an input of n samples:
// blocks of `block` inputs, each convolved through an FFT of fftSize points.
class FftBlocks {
 public:
  FftBlocks(std::span<const double> h, std::size_t n) : m_(h.size()) {
    const std::size_t full = n + m_ - 1;
    fftSize_ = std::max<std::size_t>(4096, nextPowerOfTwo(8 * m_));
    fftSize_ = std::min(fftSize_, nextPowerOfTwo(full));
    block_ = fftSize_ - m_ + 1;
    bins_ = fftSize_ / 2 + 1;
    time_.reset(static_cast<double*>(fftw_malloc(sizeof(double) * fftSize_)));
    kernel_.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins_)));
    spectrum_.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins_)));
    if (!time_ || !kernel_ || !spectrum_) throw std::bad_alloc();
    {
      std::lock_guard lock(fftwPlannerMutex());
      const int size = static_cast<int>(fftSize_);
      forward_ = fftw_plan_dft_r2c_1d(size, time_.get(), spectrum_.get(), FFTW_ESTIMATE);
      backward_ = fftw_plan_dft_c2r_1d(size, spectrum_.get(), time_.get(), FFTW_ESTIMATE);
    }
    // Kernel spectrum, with the 1/N of the unnormalised inverse folded in.
    std::fill(time_.get(), time_.get() + fftSize_, 0.0);
    const double scale = 1.0 / static_cast<double>(fftSize_);
    for (std::size_t j = 0; j < m_; ++j) time_[j] = h[j] * scale;
    fftw_execute_dft_r2c(forward_, time_.get(), kernel_.get());
  }
  ~FftBlocks() {
    std::lock_guard lock(fftwPlannerMutex());
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(backward_);
  }
  FftBlocks(const FftBlocks&) = delete;
  FftBlocks& operator=(const FftBlocks&) = delete;

  std::size_t block() const { return block_; }
  // Where the next block's inputs go (len <= block() of them; run() pads).
  double* input() { return time_.get(); }
  // Convolves the len inputs written to input(); the len + m - 1 outputs
  // are then at input().
  void run(std::size_t len) {
    std::fill(time_.get() + len, time_.get() + fftSize_, 0.0);
    fftw_execute_dft_r2c(forward_, time_.get(), spectrum_.get());
    for (std::size_t b = 0; b < bins_; ++b) {
      const double re = spectrum_[b][0] * kernel_[b][0] - spectrum_[b][1] * kernel_[b][1];
      const double im = spectrum_[b][0] * kernel_[b][1] + spectrum_[b][1] * kernel_[b][0];
      spectrum_[b][0] = re;
      spectrum_[b][1] = im;
    }
    fftw_execute_dft_c2r(backward_, spectrum_.get(), time_.get());
  }

 private:
  std::size_t m_;
  std::size_t fftSize_ = 0, block_ = 0, bins_ = 0;
  FftwBuffer<double> time_;
  FftwBuffer<fftw_complex> kernel_;
  FftwBuffer<fftw_complex> spectrum_;
  fftw_plan forward_ = nullptr;
  fftw_plan backward_ = nullptr;
};

// Overlap-add: blocks of L input samples, each convolved through an FFT of
// size N >= L + m - 1 and added into the output at its offset.
void convolveFft(std::span<const double> x, std::span<const double> h, std::vector<double>& y) {
  const std::size_t n = x.size();
  const std::size_t m = h.size();
  const std::size_t full = n + m - 1;
  FftBlocks fft(h, n);
  const std::size_t block = fft.block();
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = std::min(block, n - start);
    std::memcpy(fft.input(), x.data() + start, len * sizeof(double));
    fft.run(len);
    const double* time = fft.input();
    const std::size_t produced = std::min(len + m - 1, full - start);
    double* out = y.data() + start;
    for (std::size_t i = 0; i < produced; ++i) out[i] += time[i];
  }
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

bool convolveHead(const ChannelSamples& x, std::span<const double> h, std::span<double> out) {
  const std::size_t n = x.size();
  const std::size_t m = h.size();
  if (out.size() != n) return false;
  if (n == 0) return true;
  if (m == 0) {
    std::fill(out.begin(), out.end(), 0.0);
    return true;
  }
  if (n < m) {
    std::vector<double> whole(n);
    x.copyTo(0, n, whole.data());
    const std::vector<double> y = Convolve(whole, h);
    std::copy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
    return true;
  }
  if (m <= kDirectMaxTaps) {
    // Each output sums h[j] x[k - j] over j in ascending order from 0.0, as
    // the direct form of Convolve adds into its zeroed output. `window`
    // holds the m - 1 inputs before the block, then the block.
    std::vector<double> window;
    x.forEachBlock(0, n, [&](std::span<const double> block, std::size_t first) {
      const std::size_t history = std::min(first, m - 1);
      if (first == 0) {
        window.assign(block.begin(), block.end());
      } else {
        window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(history));
        window.insert(window.end(), block.begin(), block.end());
      }
      for (std::size_t i = 0; i < block.size(); ++i) {
        const std::size_t k = first + i;  // output index
        const std::size_t w = history + i;  // x[k] in window
        const std::size_t terms = std::min(m, k + 1);
        double sum = 0.0;
        for (std::size_t j = 0; j < terms; ++j) sum += h[j] * window[w - j];
        out[k] = sum;
      }
    });
    return true;
  }
  // Overlap-add over the blocks Convolve uses; each block's last m - 1
  // outputs wait in `carry` for the next block's contribution, added in the
  // same order as Convolve adds them into its zeroed output.
  FftBlocks fft(h, n);
  const std::size_t block = fft.block();
  std::vector<double> carry(m - 1, 0.0), next(m - 1, 0.0);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = std::min(block, n - start);
    x.copyTo(start, start + len, fft.input());
    fft.run(len);
    const double* time = fft.input();
    for (std::size_t i = 0; i < len; ++i) {
      const double before = i < m - 1 ? carry[i] : 0.0;
      out[start + i] = before + time[i];
    }
    // Outputs start + len .. start + len + m - 2 of this block; only a full
    // block is followed by another.
    if (len == block) {
      for (std::size_t i = 0; i < m - 1; ++i) next[i] = 0.0 + time[len + i];
      std::swap(carry, next);
    }
  }
  return true;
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
