/*
 * Computes the time windows, scroll-bar settings, y ranges, sample indexes and channel steps that
 * the display commands ask for. Each function works on its arguments alone and returns a new
 * value, so no order of calls is needed. scrollSettingFor and windowFromScroll form a round trip
 * through whole milliseconds, which drops fractions: a window from 250.7 to 450.9 comes back as
 * 250 to 450. Tests written as !(x > 0.0) turn away NaN together with zero and negative values.
 */
#include "core/window_math.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vantrel {

TimeWindow clampTypedWindow(TimeWindow typed, double maxT) {
  TimeWindow w = typed;
  if (w.t0 < 0.0) w.t0 = 0.0;
  if (w.t1 > maxT) w.t1 = maxT;
  if (w.t0 >= w.t1) w.t1 = w.t0 + 1.0;
  return w;
}

// A quarter of the width goes from each side: 100 to 300 becomes 150 to 250.
TimeWindow narrowedWindow(TimeWindow w) {
  const double q = w.width() / 4.0;
  return {w.t0 + q, w.t1 - q};
}

TimeWindow widenedWindow(TimeWindow w, double maxT) {
  const double h = w.width() / 2.0;
  TimeWindow out{w.t0 - h, w.t1 + h};
  if (out.t1 > maxT) out.t1 = maxT;
  if (out.t0 < 0.0) out.t0 = 0.0;
  return out;
}

int scrollUnits(double ms) {
  if (!(ms > 0.0)) return 0;  // negative, zero and NaN
  // Converting a double beyond the range of int is undefined, so the limit is tested before the
  // cast.
  if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(ms);
}

int scrollBarMaximum(double maxT) { return std::max(1, scrollUnits(maxT)); }

ScrollSetting scrollSettingFor(TimeWindow w, double maxT) {
  ScrollSetting s;
  const double d = w.width();
  s.visible = maxT > d;
  if (s.visible) {
    s.viewSize = scrollUnits(d);
    s.value = scrollUnits(w.t0);
  }
  return s;
}

// With value 900, viewSize 200 and maxT 1000 the end is cut from 1100 to 1000 and the start moves
// back to 800.
TimeWindow windowFromScroll(unsigned value, unsigned viewSize, double currentWidth, double maxT) {
  double width = viewSize > 0 ? static_cast<double>(viewSize) : currentWidth;
  if (!(width > 0.0)) width = maxT > 0.0 ? std::min(1.0, maxT) : 1.0;
  TimeWindow w{static_cast<double>(value), static_cast<double>(value) + width};
  if (maxT > 0.0 && w.t1 > maxT) {
    w.t1 = maxT;
    w.t0 = std::max(0.0, maxT - width);
  }
  return w;
}

// For a window of 100 to 200, pivot 125 and one step, the width becomes 80; the pivot lies a
// quarter of the way in, so the result is 105 to 185.
TimeWindow wheelZoomedWindow(TimeWindow w, double pivot, double steps, double minWidth, double maxT) {
  const double width = w.width();
  if (!(maxT > 0.0) || !(width > 0.0) || !std::isfinite(steps)) return w;
  // The lower bound is capped at maxT because std::clamp requires that it not exceed the upper
  // one.
  const double newWidth =
      std::clamp(width * std::pow(kWheelZoomFactor, steps), std::min(minWidth, maxT), maxT);
  // The pointer's time keeps its place in the window.
  const double fraction = std::clamp((pivot - w.t0) / width, 0.0, 1.0);
  const double anchor = w.t0 + fraction * width;
  TimeWindow out{anchor - fraction * newWidth, anchor - fraction * newWidth + newWidth};
  // Past an edge the window is shifted whole, not cut; newWidth is at most maxT, so it fits.
  if (out.t0 < 0.0) out = {0.0, newWidth};
  if (out.t1 > maxT) out = {maxT - newWidth, maxT};
  return out;
}

TimeWindow wheelScrolledWindow(TimeWindow w, double steps, double maxT) {
  const double width = w.width();
  if (!(width > 0.0) || !std::isfinite(steps) || width >= maxT) return w;
  const double t0 = std::clamp(w.t0 + steps * width / 10.0, 0.0, maxT - width);
  return {t0, t0 + width};
}

// In floating point 0.3 / 0.1 falls just below 3 and would truncate to 2; the small addition lifts
// it to 3.
std::size_t sampleIndexAt(double t, double dt, std::size_t count) {
  if (count == 0 || !(dt > 0.0)) return 0;
  double q = t / dt;
  if (!(q > 0.0)) return 0;  // before the first sample, and NaN
  // Forgive the rounding error of a time computed as k * dt.
  q += std::max(q, 1.0) * 1e-12;
  // Comparing as doubles first also keeps a huge or infinite quotient away from the cast.
  if (q >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::size_t>(q);
}

ZoomRectangle zoomRectangle(double x1, double y1, double x2, double y2) {
  ZoomRectangle r;
  r.left = std::min(x1, x2);
  r.right = std::max(x1, x2);
  r.bottom = std::min(y1, y2);
  r.top = std::max(y1, y2);
  r.valid = r.top > r.bottom && r.right > r.left;
  return r;
}

YRange plusRange(YRange r) {
  const double d = (r.hi - r.lo) / 4.0;
  return {r.lo + d, r.hi - d};
}

YRange minusRange(YRange r) {
  const double d = (r.hi - r.lo) / 2.0;
  return {r.lo - d, r.hi + d};
}

YRange recentredRange(YRange r, double centre) {
  const double h = (r.hi - r.lo) / 2.0;
  return {centre - h, centre + h};
}

YRange typedYRange(double lo, double hi) {
  if (lo >= hi) hi = lo + 1.0;
  return {lo, hi};
}

int nextCursorCount(int current) {
  switch (current) {
    case 0:
      return 1;
    case 1:
      return 2;
    default:
      return 0;
  }
}

// With 4 channels of which only 1 is on, starting at 2 and going up visits 3 and 0 and lands on 1.
// The step limit ends the search when every channel is off.
int skipSwitchedOffChannels(int v, int direction, const PerChannel<int>& check, int numChannels) {
  const int n = std::clamp(numChannels, 0, kMaxChannels);
  if (n == 0) return std::clamp(v, 0, kMaxChannels - 1);
  v = std::clamp(v, 0, n - 1);
  direction = direction >= 0 ? 1 : -1;
  for (int steps = 0; check[static_cast<std::size_t>(v)] == 0 && steps < kMaxChannels; ++steps) {
    v += direction;
    if (v == n) v = 0;
    if (v < 0) v = n - 1;
  }
  return v;
}

}  // namespace vantrel
