#include "analysis/sweeps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/spikes.h"
#include "formats/abf_reader.h"

namespace vantrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string ms(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", t);
  return text;
}

std::string sweepName(std::size_t k) { return "sweep " + std::to_string(k); }

double meanOver(std::span<const double> x, SweepSpan s) {
  double sum = 0.0;
  for (std::int64_t i = s.first; i < s.last; ++i) sum += x[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(s.last - s.first);
}

// Where the signed deviation y crosses `level` between samples i and i + 1
// (y(i) < level <= y(i + 1) or the reverse), in samples.
double crossing(double yi, double yNext, std::int64_t i, double level) {
  return static_cast<double>(i) + (level - yi) / (yNext - yi);
}

}  // namespace

Result<SweepSpan> sweepSpan(const SweepTimes& times, std::int64_t length, double dtMs, const std::string& what,
                            const std::string& sweepName) {
  using R = Result<SweepSpan>;
  const std::string named = what + " " + ms(times.fromMs) + " to " + ms(times.toMs) + " ms";
  if (!std::isfinite(times.fromMs) || !std::isfinite(times.toMs)) return R::failure(named + " is not a time");
  if (times.toMs < times.fromMs) return R::failure(named + " is reversed");
  const SweepSpan s{sampleOfTime(times.fromMs, dtMs), sampleOfTime(times.toMs, dtMs)};
  if (s.last - s.first < 1) {
    return R::failure(named + " is shorter than one sample (" + ms(dtMs) + " ms)");
  }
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

  // One pass over the window: extremes, sum and the peak sample.
  const double* v = x.data();
  double lo = v[window.first], hi = lo, sum = 0.0;
  std::int64_t loAt = window.first, hiAt = window.first, devAt = window.first;
  double largest = -1.0;
  for (std::int64_t i = window.first; i < window.last; ++i) {
    const double xi = v[i];
    sum += xi;
    if (xi < lo) {
      lo = xi;
      loAt = i;
    }
    if (xi > hi) {
      hi = xi;
      hiAt = i;
    }
    const double dev = std::abs(xi - b);
    if (dev > largest) {
      largest = dev;
      devAt = i;
    }
  }
  const auto count = static_cast<double>(window.last - window.first);
  m.min = lo;
  m.max = hi;
  m.mean = sum / count;
  m.area = (sum - b * count) * dtMs;

  const std::int64_t p = options.kind == PeakKind::maximum   ? hiAt
                         : options.kind == PeakKind::minimum ? loAt
                                                             : devAt;
  m.peakMs = static_cast<double>(p) * dtMs;
  if (options.halfSpan > 0) {
    const SweepSpan around{std::max(window.first, p - options.halfSpan),
                           std::min(window.last, p + options.halfSpan + 1)};
    m.peak = meanOver(x, around);
  } else {
    m.peak = v[p];
  }

  // Signed deviation: positive towards the peak.
  const double d = m.peak - b;
  m.riseMs = m.halfWidthMs = kNaN;
  if (!(d != 0.0) || !std::isfinite(d)) return m;
  const double sign = d > 0.0 ? 1.0 : -1.0;
  const double size = std::abs(d);
  const auto y = [&](std::int64_t i) { return sign * (v[i] - b); };

  // Walking back from the peak to the last sample below `level`.
  const auto before = [&](std::int64_t from, double level) -> double {
    for (std::int64_t i = from - 1; i >= window.first; --i) {
      if (y(i) < level) return crossing(y(i), y(i + 1), i, level);
    }
    return kNaN;
  };
  const double t90 = before(p, 0.9 * size);
  if (std::isfinite(t90)) {
    const double t10 = before(static_cast<std::int64_t>(std::floor(t90)) + 1, 0.1 * size);
    m.riseMs = (t90 - t10) * dtMs;
  }
  const double half = 0.5 * size;
  const double left = before(p, half);
  double right = kNaN;
  for (std::int64_t i = p + 1; i < window.last; ++i) {
    if (y(i) < half) {
      right = crossing(y(i - 1), y(i), i - 1, half);
      break;
    }
  }
  m.halfWidthMs = (right - left) * dtMs;
  return m;
}

Result<std::vector<SweepMeasurement>> measureSweeps(std::span<const double> x, std::span<const Sweep> sweeps,
                                                    double dtMs, const SweepTimes& baseline,
                                                    const SweepTimes& window, const PeakOptions& options) {
  using R = Result<std::vector<SweepMeasurement>>;
  if (!(dtMs > 0.0)) return R::failure("the sampling interval is not positive");
  if (sweeps.empty()) return R::failure("the recording has no sweeps");
  std::vector<std::pair<SweepSpan, SweepSpan>> spans;
  spans.reserve(sweeps.size());
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    const Sweep& s = sweeps[k];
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
    const std::span<const double> samples = x.subspan(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.length));
    SweepMeasurement m = measureSweep(samples, dtMs, spans[k].first, spans[k].second, options);
    m.sweep = static_cast<int>(k);
    out.value.push_back(m);
  }
  return out;
}

Result<std::vector<int>> parseSweepSelection(const std::string& text, int count) {
  using R = Result<std::vector<int>>;
  R out;
  if (text == "all") {
    for (int k = 0; k < count; ++k) out.value.push_back(k);
    return out;
  }
  const auto number = [&](const std::string& part, int& value) {
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return false;
    value = std::stoi(part);
    return true;
  };
  std::vector<bool> taken(static_cast<std::size_t>(std::max(count, 0)), false);
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    int first = 0, last = 0;
    const bool ok = dash == std::string::npos ? number(item, first) && number(item, last)
                                              : number(item.substr(0, dash), first) &&
                                                    number(item.substr(dash + 1), last);
    if (!ok || last < first) {
      return R::failure("the sweep selection '" + text + "' is not \"all\", a list (0,2,5) or a range (3-7)");
    }
    if (last >= count) {
      return R::failure("the sweep selection names sweep " + std::to_string(last) + " but the recording has " +
                        std::to_string(count) + " sweeps (0 to " + std::to_string(count - 1) + ")");
    }
    for (int k = first; k <= last; ++k) {
      if (!taken[static_cast<std::size_t>(k)]) out.value.push_back(k);
      taken[static_cast<std::size_t>(k)] = true;
    }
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
  avg.Voltsperbit = rec.Voltsperbit > 0.0 ? rec.Voltsperbit : kTwelveBitVoltsPerCount;
  avg.Specifications[3] = channels;
  avg.Specifications[5] = static_cast<std::int32_t>(length * channels);
  for (std::size_t i = 8; i <= 13; ++i) avg.Specifications[i] = rec.Specifications[i];
  avg.Flags[0] = 1;  // the units block carries each channel's scale
  avg.texts = rec.texts;
  avg.texts.comment = "Average of " + std::to_string(selected.size()) + " sweeps" +
                      (subtractBaseline ? ", each less its baseline" : "") +
                      (rec.texts.filename.empty() ? std::string() : " of " + rec.texts.filename);
  avg.texts.samplingRateKHz = 1.0 / rec.Dt;
  const auto n = static_cast<std::size_t>(length);
  const double weight = 1.0 / static_cast<double>(selected.size());
  try {
    avg.Data.resize(n * static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      const auto ci = static_cast<std::size_t>(c);
      avg.Units[ci] = rec.Units[ci];
      avg.unitLabel[ci] = rec.unitLabel[ci];
      std::vector<double>& out = avg.Ch_in_mV[ci];
      out.assign(n, 0.0);
      const std::vector<double>& x = rec.Ch_in_mV[ci];
      for (std::size_t s = 0; s < selected.size(); ++s) {
        const Sweep& sweep = sweeps[static_cast<std::size_t>(selected[s])];
        const double* v = x.data() + sweep.start;
        const double b = subtractBaseline ? meanOver({v, static_cast<std::size_t>(sweep.length)}, baselines[s]) : 0.0;
        for (std::size_t j = 0; j < n; ++j) out[j] += v[j] - b;
      }
      double largest = 0.0;
      for (double& value : out) {
        value *= weight;
        if (std::isfinite(value)) largest = std::max(largest, std::abs(value));
      }
      // Counts on the scale float ABF channels use: the Tavik units block
      // stores it exactly, so the saved values read back within one count.
      const double step = floatCountStep(largest);
      avg.Scale_factor[ci] = avg.Voltsperbit / step;
      for (std::size_t j = 0; j < n; ++j) {
        const double counts = std::round(out[j] / step);
        avg.Data[j * static_cast<std::size_t>(channels) + ci] =
            std::isnan(counts) ? std::int16_t{0} : static_cast<std::int16_t>(std::clamp(counts, -32767.0, 32767.0));
      }
    }
  } catch (const std::bad_alloc&) {
    return R::failure("there is not enough memory for the average");
  }
  return out;
}

}  // namespace vantrel
