// Fourier power spectrum of a time range of one channel: the range rule
// (largest power of two of samples, clamped to the recording) and the real
// FFT through FFTW with its plan kept per length.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

inline constexpr const char* kFourierRangeError = "From time cannot be greater than or equal to to time.";

// The samples a spectrum analyses.
struct FourierRange {
  std::string error;        // kFourierRangeError when from >= to; else empty
  std::size_t start = 0;    // first sample
  std::size_t P = 0;        // transform length: a power of two, or 0 when none fits
  double startMs = 0.0;     // the start actually used: t0, or 0 when t0 was before 0
  double endMs = 0.0;       // startMs + P * Dt, for the end-time box
  bool startMoved = false;  // t0 was before 0
};

// From t0 to t1 ms on a channel of `samples` values at Dt ms: P is the
// largest power of two not above (t1 - t0) / Dt, that count first cut to the
// channel length; the start sample is sampleOfTime(t0, Dt), the rule every
// ranged command uses (53.3 ms at 0.05 ms is sample 1066). Clamped to the
// recording: a start before 0 becomes 0 (startMoved), and the count is also
// cut to the samples from the start to the end, so the P samples never run
// past the last one.
FourierRange fourierRange(double t0, double t1, double Dt, std::size_t samples);

struct PowerSpectrum {
  std::vector<double> frequencyHz;  // 1000 i / P / Dt for bins i = 1 ... P/2 - 1
  std::vector<double> power;        // Re X[i]^2 + Im X[i]^2 of the unnormalised DFT
};

// The index of the largest power (the first of equal ones); none for an
// empty spectrum or one without a finite power.
std::optional<std::size_t> largestBin(const PowerSpectrum& s);

// The spectrum of x[start .. start + P - 1] (P a power of two; the range
// must lie inside x). No window, the mean is kept; bin 0 and bin P/2 are left
// out, so fewer than four samples give no points.
PowerSpectrum powerSpectrum(std::span<const double> x, std::size_t start, std::size_t P, double Dt);
// The same into `out`, reusing its arrays' memory (repeated spectra of one
// length then allocate nothing).
void powerSpectrum(std::span<const double> x, std::size_t start, std::size_t P, double Dt,
                   PowerSpectrum& out);

}  // namespace vantrel
