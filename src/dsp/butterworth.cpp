#include "dsp/butterworth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>

#include "core/large_buffer.h"
#include "dsp/fir.h"

namespace vantrel {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The bilinear transform with the sampling rate normalised to 2 (scipy's
// convention once the cut-offs are pre-warped): z = (4 + s) / (4 - s).
constexpr double kBilinear = 4.0;

Complex bilinear(Complex s) { return (kBilinear + s) / (kBilinear - s); }

// Pre-warped analog frequency of a cut-off f (Hz) for the normalised
// bilinear transform: 4 tan(pi f / fs).
double prewarp(double f, double fs) { return kBilinear * std::tan(kPi * f / fs); }

// Analog poles of the band or cut-off transform of the order-N prototype
// (poles -exp(j pi m / 2N), m = -N+1, -N+3, ..., N-1).
std::vector<Complex> analogPoles(BwResponse kind, int order, double w1, double w2) {
  std::vector<Complex> poles;
  for (int m = -order + 1; m < order; m += 2) {
    const Complex p = -std::exp(Complex(0.0, kPi * m / (2.0 * order)));
    switch (kind) {
      case BwResponse::LowPass:
        poles.push_back(w1 * p);
        break;
      case BwResponse::HighPass:
        poles.push_back(w1 / p);
        break;
      case BwResponse::BandPass: {
        const double centre = std::sqrt(w1 * w2);
        const Complex half = p * (w2 - w1) / 2.0;
        const Complex root = std::sqrt(half * half - centre * centre);
        poles.push_back(half + root);
        poles.push_back(half - root);
        break;
      }
    }
  }
  return poles;
}

// Monic section from one real pole or a pair of poles; zeros and gain are
// added by the caller.
Biquad denominator(Complex p1, std::optional<Complex> p2) {
  Biquad s;
  if (!p2) {
    s.a1 = -p1.real();
    return s;
  }
  s.a1 = -(p1 + *p2).real();
  s.a2 = (p1 * *p2).real();
  return s;
}

// |H(e^{jw})| of a section.
double magnitudeAt(const Biquad& s, double w) {
  const Complex z1 = std::exp(Complex(0.0, -w));
  const Complex z2 = z1 * z1;
  return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
}

// Runs S sections per sample so that the sections of consecutive samples
// overlap in the processor; states stay in registers.
// `state` holds s1 then s2 of each section (2 S values), carried from one
// block of samples to the next.
template <int S>
void runFixed(const Biquad* sec, const double* in, double* out, std::size_t n, double inOffset,
              double outOffset, double* state) {
  std::array<Biquad, S> c;
  std::copy(sec, sec + S, c.begin());
  std::array<double, S> s1, s2;
  std::copy(state, state + S, s1.begin());
  std::copy(state + S, state + 2 * S, s2.begin());
  for (std::size_t i = 0; i < n; ++i) {
    double v = in[i] - inOffset;
    for (int k = 0; k < S; ++k) {
      const double y = c[k].b0 * v + s1[k];
      s1[k] = c[k].b1 * v - c[k].a1 * y + s2[k];
      s2[k] = c[k].b2 * v - c[k].a2 * y;
      v = y;
    }
    out[i] = v + outOffset;
  }
  std::copy(s1.begin(), s1.end(), state);
  std::copy(s2.begin(), s2.end(), state + S);
}

constexpr int kGroup = 8;  // sections run together in one pass

void runGroup(const Biquad* sec, int count, const double* in, double* out, std::size_t n, double inOffset,
              double outOffset, double* state) {
  switch (count) {
    case 1:
      return runFixed<1>(sec, in, out, n, inOffset, outOffset, state);
    case 2:
      return runFixed<2>(sec, in, out, n, inOffset, outOffset, state);
    case 3:
      return runFixed<3>(sec, in, out, n, inOffset, outOffset, state);
    case 4:
      return runFixed<4>(sec, in, out, n, inOffset, outOffset, state);
    case 5:
      return runFixed<5>(sec, in, out, n, inOffset, outOffset, state);
    case 6:
      return runFixed<6>(sec, in, out, n, inOffset, outOffset, state);
    case 7:
      return runFixed<7>(sec, in, out, n, inOffset, outOffset, state);
    default:
      return runFixed<kGroup>(sec, in, out, n, inOffset, outOffset, state);
  }
}

// The fast path for the common cascades: every section has the numerator
// b0 (1, c1, c2) with one of the Butterworth patterns below, so the gains can
// be gathered into one factor applied to the input (floating point is scale
// free, so this changes only rounding), and each section runs in direct form
// I: y = v + c1 v1 + c2 v2 - a2 y2 - a1 y1. Only the last multiply-add
// depends on the previous output, which halves the recursion's latency
// compared with the transposed form, and the fixed numerators save work.
enum class Numerator { LowPass, HighPass, BandPass };  // (1, 2, 1), (1, -2, 1), (1, 0, -1)

template <Numerator N>
inline double numerator(double v, double v1, double v2) {
  if constexpr (N == Numerator::LowPass) return (v + v2) + 2.0 * v1;
  if constexpr (N == Numerator::HighPass) return (v + v2) - 2.0 * v1;
  return v - v2;
}

// `state` holds y1 and y2 of each section, then x1 and x2 (2 S + 2 values),
// carried from one block of samples to the next.
template <int S, Numerator N>
void runDirectForm(const Biquad* sec, const double* in, double* out, std::size_t n, double gain,
                   double offset, double* state) {
  std::array<double, S> a1, a2;
  for (int k = 0; k < S; ++k) {
    a1[k] = sec[k].a1;
    a2[k] = sec[k].a2;
  }
  // y1[k], y2[k]: the last two outputs of section k; x1, x2: of the input.
  std::array<double, S> y1, y2;
  std::copy(state, state + S, y1.begin());
  std::copy(state + S, state + 2 * S, y2.begin());
  double x1 = state[2 * S], x2 = state[2 * S + 1];
  for (std::size_t i = 0; i < n; ++i) {
    double v = (in[i] - offset) * gain;
    double v1 = x1, v2 = x2;
    x2 = x1;
    x1 = v;
    for (int k = 0; k < S; ++k) {
      const double y = (numerator<N>(v, v1, v2) - a2[k] * y2[k]) - a1[k] * y1[k];
      v1 = y1[k];
      v2 = y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      v = y;
    }
    out[i] = v + offset;
  }
  std::copy(y1.begin(), y1.end(), state);
  std::copy(y2.begin(), y2.end(), state + S);
  state[2 * S] = x1;
  state[2 * S + 1] = x2;
}

template <Numerator N>
bool runDirectFormCount(const Biquad* sec, int count, const double* in, double* out, std::size_t n,
                        double gain, double offset, double* state) {
  switch (count) {
    case 1:
      runDirectForm<1, N>(sec, in, out, n, gain, offset, state);
      return true;
    case 2:
      runDirectForm<2, N>(sec, in, out, n, gain, offset, state);
      return true;
    case 3:
      runDirectForm<3, N>(sec, in, out, n, gain, offset, state);
      return true;
    case 4:
      runDirectForm<4, N>(sec, in, out, n, gain, offset, state);
      return true;
    case 5:
      runDirectForm<5, N>(sec, in, out, n, gain, offset, state);
      return true;
    case 6:
      runDirectForm<6, N>(sec, in, out, n, gain, offset, state);
      return true;
    default:
      return false;
  }
}

// The numerator pattern and the gathered gain of a cascade that fits the
// fast path; nothing when it does not.
std::optional<std::pair<Numerator, double>> fastPath(std::span<const Biquad> sections) {
  if (sections.empty() || sections.size() > 6) return std::nullopt;
  const Biquad& s0 = sections[0];
  const double c1 = s0.b1 / s0.b0, c2 = s0.b2 / s0.b0;
  Numerator kind;
  if (c1 == 2.0 && c2 == 1.0) {
    kind = Numerator::LowPass;
  } else if (c1 == -2.0 && c2 == 1.0) {
    kind = Numerator::HighPass;
  } else if (c1 == 0.0 && c2 == -1.0) {
    kind = Numerator::BandPass;
  } else {
    return std::nullopt;
  }
  double gain = 1.0;
  for (const Biquad& s : sections) {
    if (!(s.b0 != 0.0) || s.b1 != c1 * s.b0 || s.b2 != c2 * s.b0) return std::nullopt;
    gain *= s.b0;
  }
  // A gain near the ends of the double range is left to the sections.
  if (!(std::abs(gain) > 1e-150 && std::abs(gain) < 1e150)) return std::nullopt;
  return std::make_pair(kind, gain);
}

std::vector<double> filtered(std::span<const double> x, const std::vector<Biquad>& sections) {
  if (sections.empty()) return {};
  std::vector<double> y = largeZeroedVector(x.size());
  runSections(sections, x, y);
  return y;
}

}  // namespace

std::string butterworthError(BwResponse kind, double fs, double fLow, double fHigh, int order) {
  char text[160];
  if (!std::isfinite(fs) || fs <= 0.0) {
    std::snprintf(text, sizeof text, "The sampling rate %g Hz cannot be filtered.", fs);
    return text;
  }
  if (order < 1 || order > kMaxButterworthOrder) {
    std::snprintf(text, sizeof text, "The filter order must be between 1 and %d, not %d.",
                  kMaxButterworthOrder, order);
    return text;
  }
  return cutOffError(fs, fLow, fHigh, kind == BwResponse::BandPass);
}

std::vector<Biquad> butterworthSections(BwResponse kind, double fs, double fLow, double fHigh, int order) {
  if (!butterworthError(kind, fs, fLow, fHigh, order).empty()) return {};
  const double w1 = prewarp(fLow, fs);
  const double w2 = kind == BwResponse::BandPass ? prewarp(fHigh, fs) : 0.0;

  // Digital poles: complex ones (upper half plane, each with its conjugate)
  // and real ones, paired two by two.
  std::vector<Complex> upper, real;
  for (const Complex& s : analogPoles(kind, order, w1, w2)) {
    const Complex z = bilinear(s);
    if (std::abs(z.imag()) <= 1e-12 * std::abs(z)) {
      real.push_back(z.real());
    } else if (z.imag() > 0.0) {
      upper.push_back(z);
    }
  }
  std::sort(real.begin(), real.end(), [](Complex a, Complex b) { return a.real() < b.real(); });

  // Where each section is scaled to unit gain, in radians per sample. The
  // band centre is the digital image of the analog centre frequency.
  double reference = 0.0;
  if (kind == BwResponse::HighPass) reference = kPi;
  if (kind == BwResponse::BandPass) reference = 2.0 * std::atan(std::sqrt(w1 * w2) / kBilinear);

  std::vector<Biquad> sections;
  auto add = [&](Biquad s, bool secondOrder) {
    // Zeros: at z = -1 (low-pass), z = +1 (high-pass), one of each (band-pass).
    if (!secondOrder) {
      s.b0 = 1.0;
      s.b1 = kind == BwResponse::HighPass ? -1.0 : 1.0;
    } else if (kind == BwResponse::LowPass) {
      s.b0 = 1.0, s.b1 = 2.0, s.b2 = 1.0;
    } else if (kind == BwResponse::HighPass) {
      s.b0 = 1.0, s.b1 = -2.0, s.b2 = 1.0;
    } else {
      s.b0 = 1.0, s.b1 = 0.0, s.b2 = -1.0;
    }
    const double g = 1.0 / magnitudeAt(s, reference);
    s.b0 *= g, s.b1 *= g, s.b2 *= g;
    sections.push_back(s);
  };
  for (const Complex& p : upper) add(denominator(p, std::conj(p)), true);
  for (std::size_t i = 0; i + 1 < real.size(); i += 2) add(denominator(real[i], real[i + 1]), true);
  if (real.size() % 2 == 1) add(denominator(real.back(), std::nullopt), false);
  return sections;
}

SectionRunner::SectionRunner(std::span<const Biquad> sections, double offset)
    : sections_(sections.begin(), sections.end()), offset_(offset) {
  if (const auto fast = fastPath(sections)) {
    fast_ = true;
    numerator_ = static_cast<int>(fast->first);
    gain_ = fast->second;
    state_.assign(2 * sections.size() + 2, 0.0);
  } else {
    state_.assign(2 * sections.size(), 0.0);
  }
}

void SectionRunner::run(std::span<const double> in, std::span<double> out) {
  const std::size_t n = std::min(in.size(), out.size());
  if (sections_.empty()) {
    if (out.data() != in.data())
      std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
    return;
  }
  const auto count = static_cast<int>(sections_.size());
  if (fast_) {
    switch (static_cast<Numerator>(numerator_)) {
      case Numerator::LowPass:
        runDirectFormCount<Numerator::LowPass>(sections_.data(), count, in.data(), out.data(), n, gain_,
                                               offset_, state_.data());
        return;
      case Numerator::HighPass:
        runDirectFormCount<Numerator::HighPass>(sections_.data(), count, in.data(), out.data(), n, gain_,
                                                offset_, state_.data());
        return;
      case Numerator::BandPass:
        runDirectFormCount<Numerator::BandPass>(sections_.data(), count, in.data(), out.data(), n, gain_,
                                                offset_, state_.data());
        return;
    }
  }
  // Groups after the first run over the previous group's output; the offset
  // is taken off before the first group and added back after the last.
  const double* source = in.data();
  for (int first = 0; first < count; first += kGroup) {
    const int size = std::min(kGroup, count - first);
    const double inOffset = first == 0 ? offset_ : 0.0;
    const double outOffset = first + size == count ? offset_ : 0.0;
    runGroup(sections_.data() + first, size, source, out.data(), n, inOffset, outOffset,
             state_.data() + 2 * first);
    source = out.data();
  }
}

void runSections(std::span<const Biquad> sections, std::span<const double> in, std::span<double> out,
                 double offset) {
  SectionRunner(sections, offset).run(in, out);
}

std::vector<double> Bw_LPF(std::span<const double> x, double fs, double fc, int order) {
  return filtered(x, butterworthSections(BwResponse::LowPass, fs, fc, 0.0, order));
}

std::vector<double> Bw_HPF(std::span<const double> x, double fs, double fc, int order) {
  return filtered(x, butterworthSections(BwResponse::HighPass, fs, fc, 0.0, order));
}

std::vector<double> Bw_BPF(std::span<const double> x, double fs, double fLow, double fHigh, int order) {
  return filtered(x, butterworthSections(BwResponse::BandPass, fs, fLow, fHigh, order));
}

}  // namespace vantrel
