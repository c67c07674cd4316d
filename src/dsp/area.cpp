/*
 * Turns two cursor positions into a half-open run of sample indices and a baseline, then sums or
 * scans the samples of that run relative to the baseline. cursorSpan comes first, and its result
 * feeds the area and extremes functions, whose plain-array and channel-view forms share one
 * template each. areaMessage puts the sums into words.
 */
#include "dsp/area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrel {

namespace {

// trunc(t / Dt) clamped to [0, n]; not-a-number counts as 0.
std::size_t sampleIndex(double t, double Dt, std::size_t n) {
  const double i = std::trunc(t / Dt);
  // The negated test also catches NaN, and it must precede the cast, since converting NaN or a
  // negative double to size_t is undefined. With Dt = 0.5 and n = 100, t = 2.3 gives trunc(4.6) =
  // 4.
  if (!(i > 0.0)) return 0;
  return i >= static_cast<double>(n) ? n : static_cast<std::size_t>(i);
}

}  // namespace

CursorSpan cursorSpan(double x1, double y1, double x2, double y2, double Dt, std::size_t n) {
  CursorSpan s;
  // Cursors at the same time take the else branch: i0 equals i1, so the span is empty.
  if (x2 > x1) {
    s.i0 = sampleIndex(x1, Dt, n);
    s.i1 = sampleIndex(x2, Dt, n);
    s.baseline = y1;
  } else {
    s.i0 = sampleIndex(x2, Dt, n);
    s.i1 = sampleIndex(x1, Dt, n);
    s.baseline = y2;
  }
  return s;
}

namespace {

// Over values held or a channel's view alike: both index and size the same.
template <typename Samples>
AreaResult areaOver(const Samples& x, const CursorSpan& span, double Dt) {
  AreaResult r;
  const std::size_t end = std::min(span.i1, x.size());
  for (std::size_t i = span.i0; i < end; ++i) {
    const double u = x[i] - span.baseline;
    r.area += u * Dt;
    if (u > 0.0) r.areaAbove += u * Dt;
  }
  return r;
}

template <typename Samples>
Extremes extremesOver(const Samples& x, const CursorSpan& span) {
  Extremes e;
  if (x.empty()) return e;
  // Seeded from a sample rather than 0, so a span wholly above the baseline keeps a positive
  // minimum.
  e.maximum = e.minimum = x[std::min(span.i0, x.size() - 1)] - span.baseline;
  const std::size_t end = std::min(span.i1, x.size());
  for (std::size_t i = span.i0; i < end; ++i) {
    const double u = x[i] - span.baseline;
    e.minimum = std::min(e.minimum, u);
    e.maximum = std::max(e.maximum, u);
  }
  return e;
}

}  // namespace

AreaResult areaBetween(std::span<const double> x, const CursorSpan& span, double Dt) {
  return areaOver(x, span, Dt);
}

AreaResult channelAreaBetween(const ChannelSamples& x, const CursorSpan& span, double Dt) {
  return areaOver(x, span, Dt);
}

Extremes extremesBetween(std::span<const double> x, const CursorSpan& span) { return extremesOver(x, span); }

Extremes channelExtremesBetween(const ChannelSamples& x, const CursorSpan& span) {
  return extremesOver(x, span);
}

std::string areaMessage(const AreaResult& area, const std::string& unit) {
  constexpr const char* kFormat =
      "Area under the curve is %f %s-msec.\nArea above the black horizontal cursor is %f %s-msec";
  // This call only measures the text; the second one writes it.
  const int size = std::snprintf(nullptr, 0, kFormat, area.area, unit.c_str(), area.areaAbove, unit.c_str());
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, kFormat, area.area, unit.c_str(), area.areaAbove, unit.c_str());
  return text;
}

}  // namespace vantrel
