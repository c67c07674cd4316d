// Windowed-sinc FIR designs (low-, high-, band-pass and band-stop) and the
// full linear convolution used to apply them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/channel_values.h"

namespace vantrel {

// Window kinds of the windowed-sinc designs, under the numeric codes stored in
// recording files and offered by the filter panel. All windows are the
// symmetric forms of length `taps` (w[0] == w[taps - 1]).
enum class FirWindow : int {
  Rectangular = 0,
  Triangular = 1,  // 1 - |2k - (N-1)| / (N+1) for odd N, / N for even N: no zero end taps
  Hanning = 2,     // 0.5 - 0.5 cos(2 pi k / (N-1)): zero end taps
  Hamming = 3,     // 0.54 - 0.46 cos(2 pi k / (N-1))
  Blackman = 4,    // 0.42 - 0.5 cos(2 pi k / (N-1)) + 0.08 cos(4 pi k / (N-1))
};
inline constexpr int kFirWindowCount = 5;

// Longest design accepted; tap counts come from recording files, so an
// absurd count must not become an absurd allocation.
inline constexpr int kMaxFirTaps = 1 << 20;

enum class FirResponse { LowPass, HighPass, BandPass, BandStop };

// The window of `taps` points for a window code; empty for an unknown code or taps < 1.
std::vector<double> firWindow(int windowType, int taps);

// Why the design cannot be made, or an empty string when it can. fs in hertz;
// cut-offs in hertz, strictly between 0 and fs / 2 (and fLow < fHigh for the
// band kinds; fHigh is ignored for low- and high-pass); 1 <= taps <= kMaxFirTaps;
// a known window code; and a window that leaves a non-zero gain to normalise
// (a Hanning or Blackman window of 2 taps is all zeros).
std::string firDesignError(FirResponse kind, double fs, double fLow, double fHigh, int taps, int windowType);

// The coefficients of a design (as the Wind_ functions below make them) and,
// when firDesignError() reports a problem, that problem with no coefficients:
// one design where both are needed.
struct FirDesign {
  std::vector<double> h;
  std::string error;
};
FirDesign designFir(FirResponse kind, double fs, double fLow, double fHigh, int taps, int windowType);

// Why cut-offs cannot make a filter at sampling rate fs: outside (0, fs/2),
// or band edges not in order; empty when they can. Shared by every design.
std::string cutOffError(double fs, double fLow, double fHigh, bool band);

// Designs of `taps` coefficients: the ideal (sinc) response with its -6 dB
// edges at the cut-offs, centred on (taps - 1) / 2, times the window, then
// scaled to unit gain in the pass band: at DC for low-pass and band-stop, at
// the middle of the band for band-pass, at fs / 2 for high-pass. A symmetric
// filter with an even tap count has zero gain at fs / 2, so an even-length
// high-pass is scaled at the middle of its pass band, (fc + fs / 2) / 2.
// Each returns an empty vector when firDesignError() reports a problem.
std::vector<double> Wind_LPF(double fs, double fc, int taps, int windowType);
std::vector<double> Wind_HPF(double fs, double fc, int taps, int windowType);
std::vector<double> Wind_BPF(double fs, double fLow, double fHigh, int taps, int windowType);
std::vector<double> Wind_BSF(double fs, double fLow, double fHigh, int taps, int windowType);

// Full linear convolution: y[k] = sum_j h[j] x[k - j], x.size() + h.size() - 1
// values; empty when either input is empty. Short kernels run in direct form,
// long ones by FFT overlap-add; both agree to rounding (relative to
// sum |h| * max |x|).
std::vector<double> Convolve(std::span<const double> x, std::span<const double> h);

// The first x.size() values of Convolve(x, h) into out (x.size() values),
// reading x block by block and holding only a block of it: the direct form
// carries the last h.size() - 1 inputs across blocks, the FFT form adds each
// block's tail into the next (overlap-add with the same blocks as Convolve).
// Equal to Convolve's values to the last bit. When x is shorter than h (the
// two swap roles) x is read whole, as it is short. False, out untouched,
// when out is of another size.
bool convolveHead(const ChannelSamples& x, std::span<const double> h, std::span<double> out);

// Values first .. first + count - 1 of that convolution (0 past its end).
// A few outputs are summed directly rather than through the whole
// convolution, which matters when a kernel is much longer than x.
std::vector<double> ConvolveRange(std::span<const double> x, std::span<const double> h, std::size_t first,
                                  std::size_t count);

}  // namespace vantrel
