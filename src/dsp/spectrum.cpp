/*
 * Cuts a requested time range to a power-of-two run of samples and computes the power of its inner
 * frequency bins. fourierRange turns times into a start sample and length P for powerSpectrum,
 * which runs the real FFT through one shared plan and squares the bins; largestBin then finds the
 * peak. The plan and its buffers are rebuilt when the length changes, and a transform's result
 * lives in them until the next one.
 */
#include "dsp/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "core/large_buffer.h"
#include "core/sample_time.h"
#include "dsp/fftw_support.h"

namespace vantrel {

namespace {

// The plan of the last transform length with its buffers, kept so that
// repeated spectra of one length plan only once.
class KeptPlan {
 public:
  ~KeptPlan() { release(); }

  // Runs the transform of `in` (size n); the result stays in output().
  const fftw_complex* transform(const double* in, std::size_t n) {
    std::lock_guard lock(mutex_);
    if (n != size_) {
      release();
      input_ = static_cast<double*>(fftw_malloc(sizeof(double) * n));
      output_ = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
      if (input_ == nullptr || output_ == nullptr) {
        release();
        throw std::bad_alloc();
      }
      std::lock_guard planner(fftwPlannerMutex());
      // FFTW_PRESERVE_INPUT is what allows the const_cast below, where the caller's own samples
      // are read instead of input_. release() takes the planner lock itself, so both its calls
      // come before this lock.
      plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), input_, output_, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
      size_ = n;
    }
    // Samples aligned as the plan's input are transformed where they lie
    // (the plan leaves its input unchanged); others are copied first.
    if (fftw_alignment_of(const_cast<double*>(in)) == fftw_alignment_of(input_)) {
      fftw_execute_dft_r2c(plan_, const_cast<double*>(in), output_);
    } else {
      std::memcpy(input_, in, n * sizeof(double));
      fftw_execute(plan_);
    }
    return output_;
  }

 private:
  void release() {
    if (plan_ != nullptr) {
      std::lock_guard planner(fftwPlannerMutex());
      fftw_destroy_plan(plan_);
    }
    fftw_free(input_);
    fftw_free(output_);
    plan_ = nullptr;
    input_ = nullptr;
    output_ = nullptr;
    size_ = 0;
  }

  std::mutex mutex_;
  std::size_t size_ = 0;
  fftw_plan plan_ = nullptr;
  double* input_ = nullptr;
  fftw_complex* output_ = nullptr;
};

KeptPlan& keptPlan() {
  static KeptPlan plan;
  return plan;
}

}  // namespace

FourierRange fourierRange(double t0, double t1, double Dt, std::size_t samples) {
  FourierRange r;
  if (!(t0 < t1)) {
    r.error = kFourierRangeError;
    return r;
  }
  if (t0 < 0.0) {
    t0 = 0.0;
    r.startMoved = true;
  }
  r.startMs = r.endMs = t0;
  if (!(Dt > 0.0) || samples == 0) return r;
  // Never past the end: at most the samples from the start to the end.
  const auto start = static_cast<double>(sampleOfTime(t0, Dt));
  const double available = std::max(0.0, static_cast<double>(samples) - start);
  double n = (t1 - t0) / Dt;
  if (n > static_cast<double>(samples)) n = static_cast<double>(samples);
  if (n > available) n = available;
  // p ends at the first power of two above n, so half of it is the largest that fits: n = 1000
  // stops at 1024 and gives 512. For n below 1, or negative when the whole range lay before 0, p
  // stays 1 and P is 0.
  std::size_t p = 1;
  while (static_cast<double>(p) <= n) p <<= 1;
  r.P = p / 2;
  r.start = r.P > 0 ? static_cast<std::size_t>(start) : 0;
  r.startMs = t0;
  r.endMs = t0 + static_cast<double>(r.P) * Dt;
  return r;
}

std::optional<std::size_t> largestBin(const PowerSpectrum& s) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < s.power.size(); ++i) {
    // isfinite comes first so that a NaN never becomes the best, against which each later
    // comparison would be false.
    if (std::isfinite(s.power[i]) && (!best || s.power[i] > s.power[*best])) best = i;
  }
  return best;
}

PowerSpectrum powerSpectrum(std::span<const double> x, std::size_t start, std::size_t P, double Dt) {
  PowerSpectrum s;
  powerSpectrum(x, start, P, Dt, s);
  return s;
}

void powerSpectrum(std::span<const double> x, std::size_t start, std::size_t P, double Dt,
                   PowerSpectrum& out) {
  // start is compared before the subtraction, which would wrap for a start beyond the end; P below
  // 2 would likewise wrap the bin count.
  if (P < 4 || start > x.size() || x.size() - start < P) {
    out.frequencyHz.clear();
    out.power.clear();
    return;
  }
  const fftw_complex* X = keptPlan().transform(x.data() + start, P);
  const std::size_t bins = P / 2 - 1;
  if (out.power.capacity() < bins) {
    out.frequencyHz = largeZeroedVector(bins);
    out.power = largeZeroedVector(bins);
  }
  out.frequencyHz.resize(bins);
  out.power.resize(bins);
  for (std::size_t i = 1; i <= bins; ++i) {
    out.power[i - 1] = X[i][0] * X[i][0] + X[i][1] * X[i][1];
    // Dt is in ms, hence the 1000 for Hz: P = 1024 at 0.05 ms gives 19.53 Hz for bin 1 and about
    // 9980 Hz for bin 511.
    out.frequencyHz[i - 1] = 1000.0 * static_cast<double>(i) / static_cast<double>(P) / Dt;
  }
}

}  // namespace vantrel
