/*
 * Filters, normalizes and scales channels, and puts results back into a recording. A filter run
 * validates its settings, then either runs Butterworth sections or convolves with FIR
 * coefficients, in both cases treating the first sample as the resting level. The span forms
 * return new vectors, while the Into forms fill the caller's buffer and read a channel view block
 * by block where they can. replaceChannel installs finished values and updates the interleaved
 * counts with them; scaleChannel changes the channel's values alone.
 */
#include "dsp/filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/large_buffer.h"
#include "core/value_buffer.h"
#include "dsp/butterworth.h"
#include "dsp/fir.h"

namespace vantrel {

namespace {

// The whole channel's values: in place when it holds them, else converted
// into `storage`.
std::span<const double> wholeValues(const ChannelSamples& x, std::vector<double>& storage) {
  // A view without counts already holds doubles and is returned as it is. Otherwise the result
  // points into storage, which must outlive it.
  if (x.counts == nullptr) return {x.values, x.size()};
  allocateForFill(storage, x.size());
  x.copyTo(0, x.size(), storage.data());
  return storage;
}

BwResponse bwResponse(FilterType t) {
  switch (t) {
    case FilterType::HighPass:
      return BwResponse::HighPass;
    case FilterType::BandPass:
      return BwResponse::BandPass;
    default:
      return BwResponse::LowPass;
  }
}

FirResponse firResponse(FilterType t) {
  switch (t) {
    case FilterType::HighPass:
      return FirResponse::HighPass;
    case FilterType::BandPass:
      return FirResponse::BandPass;
    default:
      return FirResponse::LowPass;
  }
}

// The cut-off pair of a design: (cut-off, unused) or (lower edge, upper edge).
std::pair<double, double> cutOffs(const FilterSettings& s) {
  switch (s.type) {
    case FilterType::HighPass:
      return {s.highpassHz, 0.0};
    case FilterType::BandPass:
      return {s.highpassHz, s.lowpassHz};
    default:
      return {s.lowpassHz, 0.0};
  }
}

}  // namespace

// An empty string means the settings can be used. Type 0 passes before the interval is looked at,
// so it is accepted for any Dt.
std::string filterSettingsError(const FilterSettings& s, double Dt) {
  const int type = static_cast<int>(s.type);
  if (type == 0) return {};
  if (type < 0 || type > 3) return "Unknown filter type " + std::to_string(type) + ".";
  if (!(Dt > 0.0) || !std::isfinite(Dt)) return "The recording has no valid sampling interval.";
  // Dt is in milliseconds: 0.5 gives 2000 Hz.
  const double fs = 1000.0 / Dt;
  const auto [f1, f2] = cutOffs(s);
  switch (s.design) {
    case FilterDesign::Butterworth:
      return butterworthError(bwResponse(s.type), fs, f1, f2, s.order);
    case FilterDesign::WindowedFir:
      return firDesignError(firResponse(s.type), fs, f1, f2, s.taps, s.window);
  }
  // Reached only when the design is neither of the two cases above, such as a number cast to the
  // enum.
  return "Unknown filter design " + std::to_string(static_cast<int>(s.design)) + ".";
}

Result<std::vector<double>> filterChannel(std::span<const double> x, double Dt, const FilterSettings& s) {
  if (std::string problem = filterSettingsError(s, Dt); !problem.empty()) {
    return Result<std::vector<double>>::failure(std::move(problem));
  }
  Result<std::vector<double>> r;
  if (s.type == FilterType::None || x.empty()) {
    r.value.assign(x.begin(), x.end());
    return r;
  }
  const double fs = 1000.0 / Dt;
  // Taking the first sample as the offset starts the filter from rest. A channel resting at -70
  // would otherwise look like a jump from 0 to -70 and begin with a transient.
  const double m = x[0];
  const auto [f1, f2] = cutOffs(s);
  if (s.design == FilterDesign::Butterworth) {
    const std::vector<Biquad> sections = butterworthSections(bwResponse(s.type), fs, f1, f2, s.order);
    r.value = largeZeroedVector(x.size());
    runSections(sections, x, r.value, m);
    return r;
  }
  const std::vector<double> h = designFir(firResponse(s.type), fs, f1, f2, s.taps, s.window).h;
  // The convolution is linear, so the offset need not be taken off every
  // sample first (a second full-length array): conv(h, x - m)[i] + m =
  // conv(h, x)[i] + m (1 - (h[0] + ... + h[min(i, k - 1)])).
  r.value = Convolve(x, h);
  // One output per input, at the same index; the convolution's tail is dropped.
  r.value.resize(x.size());
  double partial = 0.0;
  for (std::size_t j = 0; j < h.size(); ++j) {
    partial += h[j];
    // With h = 0.25, 0.5, 0.25 and a constant input of 8, the convolution starts 2, 6, 8 and the
    // corrections are 6, 2, 0, so the output is 8 from the first sample on.
    if (j < r.value.size()) r.value[j] += m * (1.0 - partial);
  }
  // From here on all coefficients take part, so the correction is constant: nothing when they sum
  // to 1, the whole of m when they sum to 0.
  const double rest = m * (1.0 - partial);
  for (std::size_t i = h.size(); i < r.value.size(); ++i) r.value[i] += rest;
  return r;
}

std::string filterChannelInto(const ChannelSamples& x, double Dt, const FilterSettings& s,
                              std::span<double> out) {
  // Settings and size are checked before anything is written, so an error leaves out untouched. An
  // empty string reports success.
  if (std::string problem = filterSettingsError(s, Dt); !problem.empty()) return problem;
  if (out.size() != x.size()) return "The filtered channel has no room for its values.";
  if (x.empty()) return {};
  if (s.type == FilterType::None) {
    x.copyTo(0, x.size(), out.data());
    return {};
  }
  if (s.design == FilterDesign::Butterworth) {
    const auto [f1, f2] = cutOffs(s);
    const std::vector<Biquad> sections =
        butterworthSections(bwResponse(s.type), 1000.0 / Dt, f1, f2, s.order);
    // One runner serves all blocks because it carries the section states between them; a new one
    // per block would restart the filter at every block boundary.
    SectionRunner runner(sections, x[0]);
    x.forEachBlock(0, x.size(), [&](std::span<const double> block, std::size_t first) {
      runner.run(block, out.subspan(first, block.size()));
    });
    return {};
  }
  // The convolution streams over x; the offset correction is filterChannel's.
  const auto [f1, f2] = cutOffs(s);
  const std::vector<double> h = designFir(firResponse(s.type), 1000.0 / Dt, f1, f2, s.taps, s.window).h;
  const double m = x[0];
  convolveHead(x, h, out);
  double partial = 0.0;
  for (std::size_t j = 0; j < h.size(); ++j) {
    partial += h[j];
    if (j < out.size()) out[j] += m * (1.0 - partial);
  }
  const double rest = m * (1.0 - partial);
  for (std::size_t i = h.size(); i < out.size(); ++i) out[i] += rest;
  return {};
}

namespace {

// normalized() into out (x.size() values).
void normalizeHeld(std::span<const double> x, std::span<double> out) {
  // Zeros go in first, so the early return below already leaves the right result.
  std::fill(out.begin(), out.end(), 0.0);
  // A constant channel gives zeros exactly: its mean, summed in floating
  // point, may differ from the constant by a rounding error, and that error
  // over an equally tiny deviation would make every value -1 or 1.
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  // The empty test must come first: for an empty input lo and hi are end iterators and cannot be
  // dereferenced.
  if (x.empty() || *lo == *hi) return;
  const auto n = static_cast<double>(x.size());
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mean = sum / n;
  double squares = 0.0;
  for (double v : x) squares += (v - mean) * (v - mean);
  // The deviation divides by n, not n - 1: values 1 and 3 have mean 2 and deviation 1, and become
  // -1 and 1.
  double sd = std::sqrt(squares / n);
  // Values can differ and still give 0 here, since deviations near 1e-200 underflow when squared.
  // Dividing by 1 then avoids a division by zero.
  if (!(sd > 0.0)) sd = 1.0;
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = (x[i] - mean) / sd;
}

}  // namespace

std::vector<double> normalized(std::span<const double> x) {
  std::vector<double> y(x.size(), 0.0);
  normalizeHeld(x, y);
  return y;
}

bool normalizedInto(const ChannelSamples& x, std::span<double> out) {
  if (out.size() != x.size()) return false;
  const CountConversion& k = x.conversion;
  // Only the two extreme counts are tried, which settles the matter for those between as long as
  // the conversion is monotonic.
  const bool finite = std::isfinite(k(std::numeric_limits<std::int16_t>::min())) &&
                      std::isfinite(k(std::numeric_limits<std::int16_t>::max()));
  if (x.counts == nullptr || !finite) {
    // Values held (which may hold NaN, where the extremes depend on how they
    // are searched) or a conversion that makes non-finite values: the whole
    // channel as normalized() takes it (values held are read in place).
    std::vector<double> whole;
    normalizeHeld(wholeValues(x, whole), out);
    return true;
  }
  std::fill(out.begin(), out.end(), 0.0);
  if (x.empty()) return true;
  // Finite values: the first pass finds the extremes and the sum in order.
  double lo = x[0], hi = x[0], sum = 0.0;
  // The sum is built in the same sample order as in normalizeHeld. Rounding depends on that order,
  // so changing it could make the two paths differ in the last bits.
  x.forEachBlock(0, x.size(), [&](std::span<const double> block, std::size_t) {
    for (double v : block) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
    }
  });
  if (lo == hi) return true;
  const double mean = sum / static_cast<double>(x.size());
  double squares = 0.0;
  x.forEachBlock(0, x.size(), [&](std::span<const double> block, std::size_t) {
    for (double v : block) squares += (v - mean) * (v - mean);
  });
  double sd = std::sqrt(squares / static_cast<double>(x.size()));
  if (!(sd > 0.0)) sd = 1.0;
  // A third pass is needed because mean and deviation are known only after the whole channel has
  // been read twice; in exchange no full-length copy is held.
  x.forEachBlock(0, x.size(), [&](std::span<const double> block, std::size_t first) {
    for (std::size_t i = 0; i < block.size(); ++i) out[first + i] = (block[i] - mean) / sd;
  });
  return true;
}

std::int16_t rawCount(double value, CountMapping mapping) {
  const double exact = (value - mapping.offset) / mapping.valuePerCount;
  const double nearest = std::nearbyint(exact);
  // A quotient within rounding error of a whole number is taken as that number: 0.3 / 0.1 comes
  // out just below 3 and would truncate to 2. Other quotients are cut toward zero, so 0.25 / 0.1 =
  // 2.5 gives 2.
  const double raw =
      std::abs(exact - nearest) <= 1e-9 * std::max(1.0, std::abs(exact)) ? nearest : std::trunc(exact);
  constexpr double lo = std::numeric_limits<std::int16_t>::min();
  constexpr double hi = std::numeric_limits<std::int16_t>::max();
  // NaN passes through clamp unchanged and its conversion to an integer is undefined, so it is
  // handled first. Out-of-range values saturate: 40000 becomes 32767.
  if (std::isnan(raw)) return 0;
  return static_cast<std::int16_t>(std::clamp(raw, lo, hi));
}

// The span points into the recording's own vector and is valid only as long as that storage. An
// out-of-range channel gives an empty span.
std::span<const double> channelSamples(const Recording& rec, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return {};
  const std::vector<double>& v = rec.Ch_in_mV[static_cast<std::size_t>(channel)];
  return {v.data(), std::min(v.size(), static_cast<std::size_t>(std::max(0, rec.Ch_size)))};
}

namespace {

// Writes values[0 .. n) of channel c into the raw interleaved counts.
void writeCounts(Recording& rec, int channel, const double* values, std::size_t n, CountMapping mapping) {
  // Channels from NumChannels up to kMaxChannels have no place in the interleaved counts, so for
  // them only the values change.
  if (channel >= rec.NumChannels) return;
  rec.ownCountsForWriting();
  const auto stride = static_cast<std::size_t>(std::max<int>(1, rec.NumChannels));
  for (std::size_t i = 0; i < n; ++i) {
    // With 4 channels, sample 3 of channel 2 lies at 2 + 3 * 4 = 14.
    const std::size_t k = static_cast<std::size_t>(channel) + i * stride;
    if (k >= rec.Data.size()) break;
    rec.Data[k] = rawCount(values[i], mapping);
  }
}

// Channel c becomes `whole` (as many values as it holds), of which the first
// n are also written as counts.
void replaceWhole(Recording& rec, int channel, ValueBuffer whole, std::size_t n, CountMapping mapping) {
  // The counts are written first because the next line moves the buffer away.
  writeCounts(rec, channel, whole.data(), n, mapping);
  rec.Ch_in_mV.replace(static_cast<std::size_t>(channel), std::move(whole));
}

// A negative Ch_size counts as 0; cast directly to size_t it would become a huge number.
std::size_t heldSamples(const Recording& rec, const ChannelSamples& x) {
  return std::min(x.size(), static_cast<std::size_t>(std::max(0, rec.Ch_size)));
}

}  // namespace

std::string replaceChannel(Recording& rec, int channel, std::span<const double> y, CountMapping mapping) {
  if (channel < 0 || channel >= kMaxChannels) return {};
  const ChannelSamples x = rec.Ch_in_mV.view(static_cast<std::size_t>(channel));
  std::string error;
  ValueBuffer whole = ValueBuffer::zeros(x.size(), error);
  // Returning here leaves the recording unchanged, as nothing has been written to it yet.
  if (whole.size() != x.size()) return error;
  const std::size_t n = std::min(heldSamples(rec, x), y.size());
  std::copy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n), whole.data());
  // When y is shorter than the channel, the remaining samples keep their old values, and their
  // counts are not rewritten.
  x.copyTo(n, x.size(), whole.data() + n);
  replaceWhole(rec, channel, std::move(whole), n, mapping);
  return {};
}

std::string replaceChannel(Recording& rec, int channel, ValueBuffer y, CountMapping mapping) {
  if (channel < 0 || channel >= kMaxChannels) return {};
  const ChannelSamples x = rec.Ch_in_mV.view(static_cast<std::size_t>(channel));
  // The buffer can be adopted only when it has the channel's exact size; any other length goes
  // through the copying overload, which takes what fits.
  if (y.size() != x.size()) return replaceChannel(rec, channel, std::span<const double>(y.span()), mapping);
  // Values past Ch_size are not the recording's samples: they stay.
  const std::size_t n = heldSamples(rec, x);
  // This copy must precede the replacement, while x still views the old channel.
  x.copyTo(n, x.size(), y.data() + n);
  replaceWhole(rec, channel, std::move(y), n, mapping);
  return {};
}

Status scaleChannel(Recording& rec, int channel, double f) {
  if (channel < 0 || channel >= kMaxChannels) return Status::success();
  const auto c = static_cast<std::size_t>(channel);
  const ChannelSamples x = rec.Ch_in_mV.view(c);
  const std::size_t n = heldSamples(rec, x);
  // Values already held as doubles, here or in the ready case below, are scaled in place without a
  // new buffer.
  if (const std::span<double> held = rec.Ch_in_mV.replaced(c); !held.empty()) {
    for (std::size_t i = 0; i < n; ++i) held[i] *= f;
    return Status::success();
  }
  if (rec.Ch_in_mV.ready(c)) {
    std::vector<double>& values = rec.Ch_in_mV[c];
    for (std::size_t i = 0; i < n; ++i) values[i] *= f;
    return Status::success();
  }
  // Otherwise the view is scaled block by block into a new buffer, which then replaces the
  // channel. If it cannot be allocated, the channel stays as it was.
  std::string error;
  ValueBuffer scaled = ValueBuffer::zeros(x.size(), error);
  if (scaled.size() != x.size()) return Status::failure(error);
  x.forEachBlock(0, n, [&](std::span<const double> block, std::size_t first) {
    for (std::size_t i = 0; i < block.size(); ++i) scaled[first + i] = block[i] * f;
  });
  x.copyTo(n, x.size(), scaled.data() + n);
  rec.Ch_in_mV.replace(c, std::move(scaled));
  return Status::success();
}

}  // namespace vantrel
