/*
 * Turns a stretch of a recording into one averaged cycle, in steps that pass their results on
 * through WaveformState. extractWaveform fills Wftmp and sets windowHeld, findZeroCrossings
 * derives CrossOvers and NumOfWaveforms from that window, and extractUnitaryWaveform averages the
 * cycles between crossings into Wf and releases the window. The steps have to run in this order,
 * and a second average needs a new cut and a new search.
 */
#include "analysis/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "analysis/spikes.h"

namespace vantrel {

namespace {

constexpr int kFieldWidth = 10;

// The value in at most `width` characters, right-aligned: the most
// significant digits that fit.
std::string fixedWidthField(double v, int width) {
  char text[64];
  // The format pads to width, so n equals width when the number fits and exceeds it when not. With
  // width 10, -1234.56789 takes 11 characters at 9 digits and is returned at 8 digits as
  // -1234.5679.
  for (int digits = width - 1; digits >= 1; --digits) {
    const int n = std::snprintf(text, sizeof text, "%*.*g", width, digits, v);
    if (n <= width) return text;
  }
  std::snprintf(text, sizeof text, "%*.0e", width, v);
  return text;
}

// Samples are read one by one at the cut's times: a channel of counts is
// converted only there.
template <typename Samples>
Status extractFrom(WaveformState& state, const Samples& x, double dtMs, double cursorA, double cursorB) {
  if (x.empty() || !(dtMs > 0.0)) return Status::failure(kWaveformDataError);
  const double endMs = static_cast<double>(x.size()) * dtMs;
  const double x1 = std::clamp(std::min(cursorA, cursorB), 0.0, endMs);
  const double x2 = std::clamp(std::max(cursorA, cursorB), 0.0, endMs);
  // Cursors at 10 and 12.75 ms with a step of 0.5 ms give trunc(5.5) = 5 values, 0.55 ms apart.
  const auto length = static_cast<int>(std::trunc((x2 - x1) / dtMs));
  const auto last = static_cast<std::int64_t>(x.size()) - 1;
  auto sampleAt = [&](int m) {
    const std::int64_t i = sampleOfTime(x1 + m * (x2 - x1) / length, dtMs);
    return x[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last))];
  };
  double lo = kWaveformExtremeStart, hi = -kWaveformExtremeStart, sum = 0.0;
  for (int m = 0; m < length; ++m) {
    const double v = sampleAt(m);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  // Without samples lo stays at 5000 and hi at -5000, so this one test refuses the empty and the
  // flat window and guards the divisions below. It comes before the first write to state.
  if (lo >= hi) return Status::failure(kWaveformDataError);
  const double mean = sum / length;
  state.Wftmp.resize(static_cast<std::size_t>(length));
  for (int m = 0; m < length; ++m) state.Wftmp[static_cast<std::size_t>(m)] = (sampleAt(m) - mean) / (hi - lo);
  state.windowHeld = true;
  state.Wf_length = length;
  state.MinvWave = lo;
  state.MaxvWave = hi;
  // These are times in the previous window. findZeroCrossings leaves them alone when it finds
  // fewer than two, so they have to go here.
  state.CrossOvers.clear();
  state.NumOfWaveforms = 0;
  return Status::success();
}

}  // namespace

Status extractWaveform(WaveformState& state, std::span<const double> x, double dtMs, double cursorA,
                       double cursorB) {
  return extractFrom(state, x, dtMs, cursorA, cursorB);
}

Status extractWaveform(WaveformState& state, const ChannelSamples& x, double dtMs, double cursorA,
                       double cursorB) {
  return extractFrom(state, x, dtMs, cursorA, cursorB);
}

int findZeroCrossings(WaveformState& state, double minIntervalMs, double dtMs) {
  if (!state.windowHeld) return 0;
  std::vector<double> crossings;
  const std::vector<double>& w = state.Wftmp;
  for (std::size_t j = 1; j < w.size(); ++j) {
    if (!(std::ceil(w[j]) > 0.0 && std::ceil(w[j - 1]) <= 0.0)) continue;
    const double t = static_cast<double>(j) * dtMs;
    // With a minimum of 5 ms, candidates at 2, 6 and 8 ms give 2 and 8: 6 is dropped, and 8 is
    // compared with 2. Times count from the window's start.
    if (crossings.empty() || t - crossings.back() > minIntervalMs) crossings.push_back(t);
  }
  const int n = static_cast<int>(crossings.size());
  if (n <= 1) return n;
  double total = 0.0;
  for (int k = 1; k < n; ++k) total += crossings[static_cast<std::size_t>(k)] - crossings[static_cast<std::size_t>(k - 1)];
  state.CrossOvers = std::move(crossings);
  state.NumOfWaveforms = n - 1;
  state.Wf[kUnitaryPoints] = total / (n - 1);
  return n;
}

UnitaryResult extractUnitaryWaveform(WaveformState& state, int requestedCycles, double dtMs) {
  UnitaryResult result;
  // n crossings bound n - 1 cycles. The cast to int lets an empty list give -1 instead of wrapping
  // around.
  const int found = std::min(state.NumOfWaveforms, static_cast<int>(state.CrossOvers.size()) - 1);
  if (!state.windowHeld || found < 1 || !(dtMs > 0.0)) return result;
  int cycles = requestedCycles;
  result.boxValue = requestedCycles;
  if (cycles < 1) cycles = result.boxValue = 1;
  if (cycles > found) {
    result.boxValue = found;
    cycles = found;
  }
  state.NumOfWaveforms = cycles;

  // Entry 1000, the average period stored by findZeroCrossings, lies past this range and is kept.
  std::fill(state.Wf.begin(), state.Wf.begin() + kUnitaryPoints, 0.0);
  const auto size = static_cast<std::int64_t>(state.Wftmp.size());
  for (int j = 1; j <= cycles; ++j) {
    const double from = state.CrossOvers[static_cast<std::size_t>(j - 1)];
    const double to = state.CrossOvers[static_cast<std::size_t>(j)];
    const std::int64_t length = sampleOfTime(to - from, dtMs);
    const std::int64_t start = sampleOfTime(from, dtMs);
    // Every position read must lie inside the window being averaged.
    if (length < 1 || start < 0 || start + (length * (kUnitaryPoints - 1)) / kUnitaryPoints >= size) {
      result.error = kWaveformDataError;
      break;
    }
    for (int i = 0; i < kUnitaryPoints; ++i) {
      // A cycle of 50 samples is read 20 points per sample, i = 999 taking offset 49; one of 2500
      // samples advances 2 or 3 samples per point.
      state.Wf[static_cast<std::size_t>(i)] += state.Wftmp[static_cast<std::size_t>(start + (i * length) / kUnitaryPoints)];
    }
  }
  for (int i = 0; i < kUnitaryPoints; ++i) state.Wf[static_cast<std::size_t>(i)] /= cycles;
  // Set before renormalising, so that these zeros count towards the extremes: the minimum is then
  // at most 0 and the maximum at least 0.
  state.Wf[0] = 0.0;
  state.Wf[kUnitaryPoints - 1] = 0.0;
  renormalizeUnitaryWaveform(state);
  state.Wftmp.clear();
  state.Wftmp.shrink_to_fit();
  state.windowHeld = false;
  result.done = true;
  return result;
}

void renormalizeUnitaryWaveform(WaveformState& state) {
  double hi = -2.0, lo = 2.0, phase = 1.0;
  bool phaseFound = false;
  for (int i = 0; i < kUnitaryPoints; ++i) {
    const double v = state.Wf[static_cast<std::size_t>(i)];
    hi = std::max(hi, v);
    lo = std::min(lo, v);
    // extractUnitaryWaveform sets point 0 to 0, which would match at once without the skipped
    // start. A first match at point 480 gives a phase of 0.48.
    if (!phaseFound && i > 100 && v <= 0.0) {
      phase = i / 1000.0;
      phaseFound = true;
    }
  }
  // A flat waveform is divided by 1 instead of 0.
  const double range = hi > lo ? hi - lo : 1.0;
  for (int i = 0; i < kUnitaryPoints; ++i) state.Wf[static_cast<std::size_t>(i)] /= range;
  state.Wf[1001] = hi / range;
  state.Wf[1002] = lo / range;
  state.Wf[1003] = phase;
  state.Wf[1004] = state.MaxvWave - state.MinvWave;
  state.Wf[1005] = state.MinvWave;
}

std::string formatWaveformRecord(const WaveformState& state) {
  std::string text;
  for (double v : state.Wf) text += fixedWidthField(v, kFieldWidth) + "\n";
  return text;
}

}  // namespace vantrel
