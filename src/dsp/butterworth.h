// Butterworth low-, high- and band-pass filters: designs by the bilinear
// transform as cascaded second-order sections, and their forward run.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vantrel {

// One second-order section, normalised so that a0 = 1:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// A first-order section has b2 = a2 = 0.
struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0;
  double a1 = 0.0, a2 = 0.0;
};

enum class BwResponse { LowPass, HighPass, BandPass };

// Highest order a design accepts.
inline constexpr int kMaxButterworthOrder = 50;

// Why the design cannot be made, or an empty string. fs in hertz; cut-offs
// in hertz strictly between 0 and fs / 2; for the band-pass fLow < fHigh
// (fHigh is ignored otherwise); 1 <= order <= kMaxButterworthOrder.
std::string butterworthError(BwResponse kind, double fs, double fLow, double fHigh, int order);

// The sections of a digital Butterworth filter, as scipy.signal.butter(order,
// Wn, btype, fs=fs, output='sos') makes it: the analog prototype's poles on
// the unit circle, the cut-offs pre-warped (2 fs tan(pi f / fs)) so that the
// digital filter has its -3 dB points exactly at them, the low-pass to
// low-, high- or band-pass transform, then the bilinear transform.
// Order convention: a low- or high-pass of order N has N poles; a band-pass
// of order N has 2N poles (N from each edge), as scipy's
// butter(N, [lo, hi], 'bandpass'). The gain is 1 at DC for a low-pass, at
// fs / 2 for a high-pass and at the band's centre (the geometric mean of the
// pre-warped edges) for a band-pass; each section carries its own share of
// it, so intermediate values stay at the signal's scale.
// Empty when butterworthError reports a problem.
std::vector<Biquad> butterworthSections(BwResponse kind, double fs, double fLow, double fHigh, int order);

// Runs the cascade once forward from zero state (direct form II transposed)
// over `in`, writing `out` (same size; may be the same array as in).
// `offset` is subtracted from every input and added back to every output,
// so a signal that starts at the offset starts the filter from rest.
void runSections(std::span<const Biquad> sections, std::span<const double> in, std::span<double> out,
                 double offset = 0.0);

// A cascade run block after block: each section's state is carried from one
// block to the next, so the blocks' outputs joined are those of one run over
// the joined inputs, to the last bit (runSections is one block).
class SectionRunner {
 public:
  SectionRunner(std::span<const Biquad> sections, double offset = 0.0);
  // The next block: out (at least in's size; may be the same array as in).
  void run(std::span<const double> in, std::span<double> out);

 private:
  std::vector<Biquad> sections_;
  double offset_;
  bool fast_ = false;  // the direct-form path of the common cascades
  int numerator_ = 0;
  double gain_ = 1.0;
  std::vector<double> state_;
};

// The filters: n outputs for n inputs, from zero state, no offset handling.
// Empty when the design is impossible (see butterworthError).
std::vector<double> Bw_LPF(std::span<const double> x, double fs, double fc, int order);
std::vector<double> Bw_HPF(std::span<const double> x, double fs, double fc, int order);
std::vector<double> Bw_BPF(std::span<const double> x, double fs, double fLow, double fHigh, int order);

}  // namespace vantrel
