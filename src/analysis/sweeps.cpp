/*
 * Turns the sweeps of a recording into per-sweep measurements, a text table of them, command
 * levels or one averaged recording. sweepSpan converts a window in ms to sample indices and is the
 * gate for it: the loops that measure and average index samples by its result without checking
 * again. Both measureSweeps overloads share measureEach, which checks the windows on the whole set
 * of sweeps before measureSweep reduces any samples; they differ in how a sweep's samples are
 * fetched. averageSweeps likewise checks its selection first, then sums channel by channel, and
 * last derives raw counts from the finished values.
 */
#include "analysis/sweeps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/sample_time.h"
#include "formats/abf_reader.h"
#include "formats/value_recording.h"

namespace vantrel {

namespace {

// Marks a measurement that does not exist; it passes through later arithmetic, and sweepTableText
// leaves its cell empty.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// For messages: 0.1 gives "0.1" and 250.0 gives "250". %g keeps six significant digits, so the
// text is not meant for reading a value back.
std::string ms(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", t);
  return text;
}

// Messages number sweeps from 0, whereas sweepTableText shows the same sweeps from 1.
std::string sweepName(std::size_t k) { return "sweep " + std::to_string(k); }

// Two doubles per vector operation, four vectors in flight: the passes over
// a sweep run at the speed of memory.
using Doubles2 = double __attribute__((vector_size(16)));
// Samples taken per round, four vectors of two doubles; the offsets 2, 4 and 6 in the loops below
// depend on it.
constexpr std::size_t kLanes = 8;

// Copied with memcpy because v is aligned for a double, not necessarily for the 16 bytes a
// Doubles2 wants; dereferencing a cast pointer could fault.
Doubles2 loadPair(const double* v) {
  Doubles2 out;
  std::memcpy(&out, v, sizeof out);
  return out;
}

// Adds eight samples a round into four partial sums and the rest one by one: with n = 11 the first
// eight go through the vectors and v[8] to v[10] through the tail. This changes the order of
// addition, so the last bits can differ from a plain left-to-right loop.
double sumOf(const double* v, std::size_t n) {
  Doubles2 s0 = {}, s1 = {}, s2 = {}, s3 = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    s0 += loadPair(v + i);
    s1 += loadPair(v + i + 2);
    s2 += loadPair(v + i + 4);
    s3 += loadPair(v + i + 6);
  }
  const Doubles2 t = (s0 + s1) + (s2 + s3);
  double sum = t[0] + t[1];
  for (; i < n; ++i) sum += v[i];
  return sum;
}

// The span must hold at least one sample, as its length is the divisor; sweepSpan refuses shorter
// ones, and the span around a peak holds at least the peak itself.
double meanOver(std::span<const double> x, SweepSpan s) {
  return sumOf(x.data() + s.first, static_cast<std::size_t>(s.last - s.first)) /
         static_cast<double>(s.last - s.first);
}

// Smallest, largest and sum of v[0, n), with the first index of each
// extreme. Blocks of samples are reduced with vector operations; only the
// block where an extreme was first reached is searched for its index.
struct WindowStats {
  double lo = 0.0, hi = 0.0, sum = 0.0;
  std::size_t loAt = 0, hiAt = 0;
};

// Needs n >= 1, since v[0] seeds both extremes.
WindowStats windowStats(const double* v, std::size_t n) {
  constexpr std::size_t kBlock = 512;
  WindowStats w;
  w.lo = w.hi = v[0];
  // Start of the block that first reached each extreme; block 0 stands until a later block
  // strictly beats it.
  std::size_t loBlock = 0, hiBlock = 0;
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t end = std::min(n, b + kBlock);
    // v[b] seeds the extremes but not the sum, so it is still added once, by whichever loop below
    // reaches it.
    double lo = v[b], hi = v[b], sum = 0.0;
    std::size_t i = b;
    // A last block of fewer than eight samples skips the vectors, whose loads would read past its
    // end. For n = 1003 the second block has 491 samples: 61 rounds of eight, then three in the
    // tail loop.
    if (end - b >= kLanes) {
      // Four independent chains of two lanes each, written out so that they
      // stay in registers.
      Doubles2 mn0 = loadPair(v + b), mn1 = loadPair(v + b + 2), mn2 = loadPair(v + b + 4),
               mn3 = loadPair(v + b + 6);
      Doubles2 mx0 = mn0, mx1 = mn1, mx2 = mn2, mx3 = mn3;
      Doubles2 s0 = {}, s1 = {}, s2 = {}, s3 = {};
      for (; i + kLanes <= end; i += kLanes) {
        const Doubles2 x0 = loadPair(v + i), x1 = loadPair(v + i + 2), x2 = loadPair(v + i + 4),
                       x3 = loadPair(v + i + 6);
        // Comparison and choice work lane by lane, so each vector keeps two independent running
        // extremes.
        mn0 = x0 < mn0 ? x0 : mn0;
        mn1 = x1 < mn1 ? x1 : mn1;
        mn2 = x2 < mn2 ? x2 : mn2;
        mn3 = x3 < mn3 ? x3 : mn3;
        mx0 = x0 > mx0 ? x0 : mx0;
        mx1 = x1 > mx1 ? x1 : mx1;
        mx2 = x2 > mx2 ? x2 : mx2;
        mx3 = x3 > mx3 ? x3 : mx3;
        s0 += x0;
        s1 += x1;
        s2 += x2;
        s3 += x3;
      }
      for (const Doubles2& m : {mn0, mn1, mn2, mn3}) lo = std::min({lo, m[0], m[1]});
      for (const Doubles2& m : {mx0, mx1, mx2, mx3}) hi = std::max({hi, m[0], m[1]});
      const Doubles2 t = (s0 + s1) + (s2 + s3);
      sum = t[0] + t[1];
    }
    for (; i < end; ++i) {
      lo = std::min(lo, v[i]);
      hi = std::max(hi, v[i]);
      sum += v[i];
    }
    w.sum += sum;
    // Strictly less, so a later block with an equal minimum does not take over and the first index
    // wins.
    if (lo < w.lo) {
      w.lo = lo;
      loBlock = b;
    }
    if (hi > w.hi) {
      w.hi = hi;
      hiBlock = b;
    }
  }
  // A finite minimum is a copy of one of the samples, so an exact comparison finds it, starting at
  // the block that set it. An earlier block with an equal value would have been recorded instead.
  w.loAt = static_cast<std::size_t>(std::find(v + loBlock, v + n, w.lo) - v);
  w.hiAt = static_cast<std::size_t>(std::find(v + hiBlock, v + n, w.hi) - v);
  return w;
}

// out[j] += v[j] - b for j < n.
void addLess(double* out, const double* v, std::size_t n, double b) {
  // The base is subtracted before the addition, as in the tail loop, so a sample is rounded the
  // same way whichever loop handles it.
  const Doubles2 base = {b, b};
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    const Doubles2 s0 = loadPair(out + j) + (loadPair(v + j) - base);
    const Doubles2 s1 = loadPair(out + j + 2) + (loadPair(v + j + 2) - base);
    const Doubles2 s2 = loadPair(out + j + 4) + (loadPair(v + j + 4) - base);
    const Doubles2 s3 = loadPair(out + j + 6) + (loadPair(v + j + 6) - base);
    std::memcpy(out + j, &s0, sizeof s0);
    std::memcpy(out + j + 2, &s1, sizeof s1);
    std::memcpy(out + j + 4, &s2, sizeof s2);
    std::memcpy(out + j + 6, &s3, sizeof s3);
  }
  for (; j < n; ++j) out[j] += v[j] - b;
}

// Where the signed deviation y crosses `level` between samples i and i + 1
// (y(i) < level <= y(i + 1) or the reverse), in samples.
double crossing(double yi, double yNext, std::int64_t i, double level) {
  // With y = 2 at sample 3, y = 6 at sample 4 and level 3 this gives 3 + 1/4 = 3.25. The two
  // values lie on different sides of the level, so the divisor is not zero.
  return static_cast<double>(i) + (level - yi) / (yNext - yi);
}

}  // namespace

Result<SweepSpan> sweepSpan(const SweepTimes& times, std::int64_t length, double dtMs, const std::string& what,
                            const std::string& sweepName) {
  using R = Result<SweepSpan>;
  // Built before the checks because each refusal starts with it, e.g. "the baseline window 20 to
  // 10 ms is reversed".
  const std::string named = what + " " + ms(times.fromMs) + " to " + ms(times.toMs) + " ms";
  // Has to come first: the comparison for a reversed window is false for NaN and would let it
  // through to the conversion.
  if (!std::isfinite(times.fromMs) || !std::isfinite(times.toMs)) return R::failure(named + " is not a time");
  if (times.toMs < times.fromMs) return R::failure(named + " is reversed");
  const SweepSpan s{sampleOfTime(times.fromMs, dtMs), sampleOfTime(times.toMs, dtMs)};
  // Counted in samples, after conversion: two different times that land on the same sample leave
  // nothing to average. Equal times end here too, since they do not count as reversed.
  if (s.last - s.first < 1) {
    return R::failure(named + " is shorter than one sample (" + ms(dtMs) + " ms)");
  }
  // A last equal to length is allowed, being one past the final sample. The start is tested as a
  // time, so the refusal does not depend on which sample a slightly negative time converts to.
  if (times.fromMs < 0.0 || s.last > length) {
    return R::failure(named + " lies outside " + sweepName + " (0 to " + ms(static_cast<double>(length) * dtMs) +
                      " ms)");
  }
  return R{s, {}};
}

SweepMeasurement measureSweep(std::span<const double> x, double dtMs, SweepSpan baselineSpan, SweepSpan window,
                              const PeakOptions& options) {
  SweepMeasurement m;
  const double b = meanOver(x, baselineSpan);
  m.baseline = b;

  // One pass over the window: extremes and sum. The sample of largest
  // absolute deviation from the baseline is the smallest or the largest,
  // whichever lies further from it (the earlier one on a tie).
  const double* v = x.data();
  const WindowStats w = windowStats(v + window.first, static_cast<std::size_t>(window.last - window.first));
  const double lo = w.lo, hi = w.hi, sum = w.sum;
  // windowStats counts from the window's start; from here on indices count from the sweep's start,
  // as peakMs needs.
  const std::int64_t loAt = window.first + static_cast<std::int64_t>(w.loAt);
  const std::int64_t hiAt = window.first + static_cast<std::int64_t>(w.hiAt);
  const double above = hi - b, below = b - lo;
  // With b = -60, lo = -80 and hi = -50, above is 10 and below is 20, so the minimum is the peak.
  const std::int64_t devAt = above > below ? hiAt : below > above ? loAt : std::min(loAt, hiAt);
  const auto count = static_cast<double>(window.last - window.first);
  m.min = lo;
  m.max = hi;
  m.mean = sum / count;
  // Equals the sum of (x - b) * dtMs without a second pass: a sum of 50 over 10 samples with b = 2
  // at 0.1 ms gives (50 - 20) * 0.1 = 3.
  m.area = (sum - b * count) * dtMs;

  const std::int64_t p = options.kind == PeakKind::maximum   ? hiAt
                         : options.kind == PeakKind::minimum ? loAt
                                                             : devAt;
  // Stays the time of the single sample p even when the peak value below is averaged over its
  // neighbours.
  m.peakMs = static_cast<double>(p) * dtMs;
  if (options.halfSpan > 0) {
    // Clipped to the window: for the window [100, 200), p = 101 and halfSpan = 3 it is [100, 105),
    // five samples instead of seven.
    const SweepSpan around{std::max(window.first, p - options.halfSpan),
                           std::min(window.last, p + options.halfSpan + 1)};
    m.peak = meanOver(x, around);
  } else {
    m.peak = v[p];
  }

  // Signed deviation: positive towards the peak.
  const double d = m.peak - b;
  m.riseMs = m.halfWidthMs = kNaN;
  // Fractions of a zero or non-finite deviation give no usable levels, so rise and half-width stay
  // NaN while the rest of m is already filled in.
  if (!(d != 0.0) || !std::isfinite(d)) return m;
  // Flipping a downward peak lets the same searches serve both directions: with b = -60 and a peak
  // of -80, size is 20 and a sample of -78 has y = 18, the 90 % level.
  const double sign = d > 0.0 ? 1.0 : -1.0;
  const double size = std::abs(d);
  const auto y = [&](std::int64_t i) { return sign * (v[i] - b); };

  // Walking back from the peak to the last sample below `level`.
  const auto before = [&](std::int64_t from, double level) -> double {
    // The first sample below the level ends the search, so if the trace dips under it more than
    // once, the dip nearest the peak counts.
    for (std::int64_t i = from - 1; i >= window.first; --i) {
      if (y(i) < level) return crossing(y(i), y(i + 1), i, level);
    }
    return kNaN;
  };
  const double t90 = before(p, 0.9 * size);
  if (std::isfinite(t90)) {
    // floor(t90) is usually the sample just below the 90 % level, and the + 1 makes the search
    // start on it. A step from 0 to full size between samples 4 and 5 gives t90 = 4.9, t10 = 4.1
    // and a rise of 0.8 samples; starting one lower would miss that pair.
    const double t10 = before(static_cast<std::int64_t>(std::floor(t90)) + 1, 0.1 * size);
    m.riseMs = (t90 - t10) * dtMs;
  }
  const double half = 0.5 * size;
  const double left = before(p, half);
  double right = kNaN;
  // Going forwards, the crossing lies between i - 1 and i: falling from y = 6 at sample 7 to y = 2
  // at sample 8 with half = 5 gives 7.25.
  for (std::int64_t i = p + 1; i < window.last; ++i) {
    if (y(i) < half) {
      right = crossing(y(i - 1), y(i), i - 1, half);
      break;
    }
  }
  // NaN when either side is missing, as NaN carries through the subtraction: a trace still above
  // half at the window's end has no half-width.
  m.halfWidthMs = (right - left) * dtMs;
  return m;
}

namespace {

// measureSweeps over x, which gives the samples of a sweep as
// x.sweep(start, length).
template <typename Source>
Result<std::vector<SweepMeasurement>> measureEach(Source& x, std::span<const Sweep> sweeps, double dtMs,
                                                  const SweepTimes& baseline, const SweepTimes& window,
                                                  const PeakOptions& options) {
  using R = Result<std::vector<SweepMeasurement>>;
  // A negated comparison, so that NaN is refused along with zero and negative intervals.
  if (!(dtMs > 0.0)) return R::failure("the sampling interval is not positive");
  if (sweeps.empty()) return R::failure("the recording has no sweeps");
  // One pair per sweep, baseline first, so the second loop need not convert the times again.
  std::vector<std::pair<SweepSpan, SweepSpan>> spans;
  spans.reserve(sweeps.size());
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    const Sweep& s = sweeps[k];
    // The spans count from a sweep's start, so they stay within the channel only if the sweep
    // itself does.
    if (s.start < 0 || s.length <= 0 || s.end() > static_cast<std::int64_t>(x.size())) {
      return R::failure(sweepName(k) + " lies outside the channel's samples");
    }
    const Result<SweepSpan> b = sweepSpan(baseline, s.length, dtMs, "the baseline window", sweepName(k));
    if (!b.ok()) return R::failure(b.error);
    const Result<SweepSpan> w = sweepSpan(window, s.length, dtMs, "the measurement window", sweepName(k));
    if (!w.ok()) return R::failure(w.error);
    spans.emplace_back(b.value, w.value);
  }
  R out;
  out.value.reserve(sweeps.size());
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    const Sweep& s = sweeps[k];
    // With CopiedSweeps this view lasts until the next call of sweep(), which refills the buffer.
    // measureSweep returns plain numbers, so nothing holds on to it.
    const std::span<const double> samples = x.sweep(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.length));
    SweepMeasurement m = measureSweep(samples, dtMs, spans[k].first, spans[k].second, options);
    m.sweep = static_cast<int>(k);
    out.value.push_back(m);
  }
  return out;
}

// Gives views into samples already held as doubles, without copying; those samples must outlive
// it.
struct HeldSweeps {
  std::span<const double> x;
  std::size_t size() const { return x.size(); }
  std::span<const double> sweep(std::size_t start, std::size_t length) const { return x.subspan(start, length); }
};

// One sweep at a time copied from the channel (counts converted as read).
struct CopiedSweeps {
  // A reference, so the channel must outlive this object.
  const ChannelSamples& x;
  std::vector<double> buffer;
  std::size_t size() const { return x.size(); }
  std::span<const double> sweep(std::size_t start, std::size_t length) {
    // One buffer serves the sweeps in turn; growing it for a longer sweep may move it, which also
    // ends earlier views.
    buffer.resize(length);
    x.copyTo(start, start + length, buffer.data());
    return buffer;
  }
};

}  // namespace

Result<std::vector<SweepMeasurement>> measureSweeps(std::span<const double> x, std::span<const Sweep> sweeps,
                                                    double dtMs, const SweepTimes& baseline,
                                                    const SweepTimes& window, const PeakOptions& options) {
  HeldSweeps held{x};
  return measureEach(held, sweeps, dtMs, baseline, window, options);
}

Result<std::vector<SweepMeasurement>> measureSweeps(const ChannelSamples& x, std::span<const Sweep> sweeps,
                                                    double dtMs, const SweepTimes& baseline,
                                                    const SweepTimes& window, const PeakOptions& options) {
  CopiedSweeps copied{x, {}};
  return measureEach(copied, sweeps, dtMs, baseline, window, options);
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a quantity is added; sweepQuantityTitle and kSweepQuantities need the same addition.
double sweepQuantity(const SweepMeasurement& m, SweepQuantity q) {
  switch (q) {
    case SweepQuantity::baseline: return m.baseline;
    case SweepQuantity::peak: return m.peak;
    case SweepQuantity::amplitude: return m.peak - m.baseline;
    case SweepQuantity::peakTime: return m.peakMs;
    case SweepQuantity::min: return m.min;
    case SweepQuantity::max: return m.max;
    case SweepQuantity::mean: return m.mean;
    case SweepQuantity::area: return m.area;
    case SweepQuantity::rise: return m.riseMs;
    case SweepQuantity::halfWidth: return m.halfWidthMs;
  }
  // Reached by a value outside the enumeration; the table shows it as an empty cell.
  return std::numeric_limits<double>::quiet_NaN();
}

std::string sweepQuantityTitle(SweepQuantity q, const std::string& unit) {
  switch (q) {
    case SweepQuantity::baseline: return "Baseline (" + unit + ")";
    case SweepQuantity::peak: return "Peak (" + unit + ")";
    case SweepQuantity::amplitude: return "Amplitude (" + unit + ")";
    case SweepQuantity::peakTime: return "Peak time (ms)";
    case SweepQuantity::min: return "Min (" + unit + ")";
    case SweepQuantity::max: return "Max (" + unit + ")";
    case SweepQuantity::mean: return "Mean (" + unit + ")";
    case SweepQuantity::area: return "Area (" + unit + " ms)";
    case SweepQuantity::rise: return "Rise 10-90 % (ms)";
    case SweepQuantity::halfWidth: return "Half-width (ms)";
  }
  return {};
}

std::string sweepTableText(std::span<const SweepMeasurement> rows, const std::string& unit) {
  std::string out = "Sweep";
  // Header and rows walk the same array, which keeps titles and values in matching columns.
  for (const SweepQuantity q : kSweepQuantities) out += "\t" + sweepQuantityTitle(q, unit);
  out += '\n';
  for (const SweepMeasurement& m : rows) {
    out += std::to_string(m.sweep + 1);
    for (const SweepQuantity q : kSweepQuantities) {
      out += '\t';
      const double v = sweepQuantity(m, q);
      // The tab is already written, so skipping the number leaves an empty cell and later columns
      // stay in place.
      if (std::isnan(v)) continue;
      char text[32];
      std::snprintf(text, sizeof text, "%.10g", v);
      out += text;
    }
    out += '\n';
  }
  return out;
}

std::vector<double> commandLevels(const std::vector<std::vector<double>>& commandSweeps, double dtMs,
                                  const SweepTimes& window) {
  std::vector<double> levels;
  for (const std::vector<double>& sweep : commandSweeps) {
    // Checked against each sweep's own length, as lengths may differ. A refusal becomes NaN at
    // that position rather than a gap, so level k still belongs to sweep k.
    const Result<SweepSpan> span =
        sweepSpan(window, static_cast<std::int64_t>(sweep.size()), dtMs, "the window", "a sweep");
    double sum = 0.0;
    if (span.ok()) {
      for (std::int64_t j = span.value.first; j < span.value.last; ++j) sum += sweep[static_cast<std::size_t>(j)];
    }
    levels.push_back(span.ok() ? sum / static_cast<double>(span.value.last - span.value.first)
                               : std::numeric_limits<double>::quiet_NaN());
  }
  return levels;
}

Result<std::vector<int>> parseSweepSelection(const std::string& text, int count, int firstNumber) {
  using R = Result<std::vector<int>>;
  R out;
  // A count of zero or less gives an empty but successful selection here; averageSweeps refuses an
  // empty one itself.
  if (text == "all") {
    for (int k = 0; k < count; ++k) out.value.push_back(k);
    return out;
  }
  // Accepts digits alone, so signs, spaces and an empty part are refused. Nine digits at most keep
  // std::stoi within a 32-bit int, as 999999999 < 2147483647.
  const auto number = [&](const std::string& part, int& value) {
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return false;
    value = std::stoi(part);
    return true;
  };
  // Marks sweeps already in the result; the max keeps a negative count from becoming a huge size.
  std::vector<bool> taken(static_cast<std::size_t>(std::max(count, 0)), false);
  std::size_t at = 0;
  // Uses <= so that the empty item after a trailing comma, as in "1,", is still read and refused;
  // empty text is refused the same way.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    int first = 0, last = 0;
    // A single number is read into both ends, making a range of one. The split is at the first
    // dash, so "1-2-3" leaves "2-3" as its second part, which is not a number.
    const bool ok = dash == std::string::npos ? number(item, first) && number(item, last)
                                              : number(item.substr(0, dash), first) &&
                                                    number(item.substr(dash + 1), last);
    if (!ok || last < first) {
      return R::failure("the sweep selection '" + text + "' is not \"all\", a list (" +
                        std::to_string(firstNumber) + "," + std::to_string(firstNumber + 2) + "," +
                        std::to_string(firstNumber + 5) + ") or a range (" + std::to_string(firstNumber + 3) + "-" +
                        std::to_string(firstNumber + 7) + ")");
    }
    // Compared in the text's own numbering, so the message names the number as typed: with count
    // 10 and firstNumber 1, "8-11" fails because 11 - 1 >= 10, and sweep 11 is named.
    if (first < firstNumber || last - firstNumber >= count) {
      const int named = first < firstNumber ? first : last;
      return R::failure("the sweep selection names sweep " + std::to_string(named) + " but the recording has " +
                        std::to_string(count) + " sweeps (" + std::to_string(firstNumber) + " to " +
                        std::to_string(count - 1 + firstNumber) + ")");
    }
    first -= firstNumber;
    last -= firstNumber;
    for (int k = first; k <= last; ++k) {
      // With firstNumber 1, "3,1-4" gives 2, 0, 1, 3: the order typed, with the repeated index 2
      // dropped.
      if (!taken[static_cast<std::size_t>(k)]) out.value.push_back(k);
      taken[static_cast<std::size_t>(k)] = true;
    }
    // After the last item comma equals the text's size, so this steps past it and ends the loop.
    at = comma + 1;
  }
  return out;
}

Result<Recording> averageSweeps(const Recording& rec, std::span<const int> selected,
                                const std::optional<SweepTimes>& subtractBaseline) {
  using R = Result<Recording>;
  const std::vector<Sweep> sweeps = rec.sweeps();
  if (selected.empty()) return R::failure("no sweeps are selected");
  if (!(rec.Dt > 0.0)) return R::failure("the sampling interval is not positive");
  std::int64_t length = std::numeric_limits<std::int64_t>::max();
  std::vector<SweepSpan> baselines;
  // Runs to the end before any samples are read. A sweep listed twice is kept twice and so weighs
  // double in the average.
  for (int k : selected) {
    if (k < 0 || static_cast<std::size_t>(k) >= sweeps.size()) {
      return R::failure("there is no sweep " + std::to_string(k) + " (the recording has " +
                        std::to_string(sweeps.size()) + ")");
    }
    const Sweep& s = sweeps[static_cast<std::size_t>(k)];
    length = std::min(length, s.length);
    if (subtractBaseline) {
      const Result<SweepSpan> b = sweepSpan(*subtractBaseline, s.length, rec.Dt, "the baseline window",
                                            sweepName(static_cast<std::size_t>(k)));
      if (!b.ok()) return R::failure(b.error);
      // Parallel to `selected`, not to `sweeps`: entry s belongs to selected[s].
      baselines.push_back(b.value);
    }
  }

  R out;
  Recording& avg = out.value;
  const int channels = rec.NumChannels;
  avg.NumChannels = rec.NumChannels;
  avg.Dt = rec.Dt;
  avg.Ch_size = static_cast<std::int32_t>(length);
  avg.Max_t_in_data = static_cast<double>(length) * rec.Dt;
  for (std::size_t i = 8; i <= 13; ++i) avg.Specifications[i] = rec.Specifications[i];
  avg.Flags[0] = 1;  // the units block carries each channel's scale
  avg.texts = rec.texts;
  avg.texts.comment = "Average of " + std::to_string(selected.size()) + " sweeps" +
                      (subtractBaseline ? ", each less its baseline" : "") +
                      (rec.texts.filename.empty() ? std::string() : " of " + rec.texts.filename);
  // Dt is in ms, so its reciprocal is in kHz: 0.1 ms gives 10.
  avg.texts.samplingRateKHz = 1.0 / rec.Dt;
  const auto n = static_cast<std::size_t>(length);
  const double weight = 1.0 / static_cast<double>(selected.size());
  try {
    for (int c = 0; c < channels; ++c) {
      const auto ci = static_cast<std::size_t>(c);
      avg.Units[ci] = rec.Units[ci];
      avg.unitLabel[ci] = rec.unitLabel[ci];
      // Hides the outer `out`: inside this loop the name means the channel's running sum, built in
      // place in avg.
      std::vector<double>& out = avg.Ch_in_mV[ci];
      out.assign(n, 0.0);
      // One sweep at a time is read from the channel.
      const ChannelSamples x = rec.Ch_in_mV.view(ci);
      std::vector<double> held;
      for (std::size_t s = 0; s < selected.size(); ++s) {
        const Sweep& sweep = sweeps[static_cast<std::size_t>(selected[s])];
        // The whole sweep is read although n samples are added, because its baseline window was
        // checked against its own length and may lie beyond n.
        held.resize(static_cast<std::size_t>(sweep.length));
        x.copyTo(static_cast<std::size_t>(sweep.start), static_cast<std::size_t>(sweep.end()), held.data());
        const double* v = held.data();
        const double b = subtractBaseline ? meanOver({v, static_cast<std::size_t>(sweep.length)}, baselines[s]) : 0.0;
        // n is the shortest selected length, so v holds at least n samples for each sweep.
        addLess(out.data(), v, n, b);
      }
      for (double& value : out) value *= weight;
    }
  } catch (const std::bad_alloc&) {
    return R::failure("there is not enough memory for the average");
  }
  // Counts on the scale of a 16-bit converter, which every writer describes
  // exactly, so that the saved values read back within one count.
  if (const Status counted = countsFromValues(avg); !counted.ok()) return R::failure(counted.error);
  return out;
}

}  // namespace vantrel
