// The arithmetic of the visible time window, the scroll bar under the graphs,
// zoom rectangles, y ranges, cursor snapping and active-channel stepping:
// small pure functions, so the commands stay thin and the rules are tested
// without widgets. Times are in milliseconds.
#pragma once

#include <cstddef>

#include "core/recording.h"

namespace vantrel {

struct TimeWindow {
  double t0 = 0.0;
  double t1 = 0.0;
  double width() const { return t1 - t0; }
};

struct YRange {
  double lo = 0.0;
  double hi = 0.0;
};

// The window typed into the time boxes: a start below 0 becomes 0, an end
// beyond the recording becomes its end, and an end not after the start
// becomes start + 1 (the last rule wins, so [300, 200] shows [300, 301]).
TimeWindow clampTypedWindow(TimeWindow typed, double maxT);

// Half as wide around the same centre.
TimeWindow narrowedWindow(TimeWindow w);
// Twice as wide around the same centre, each end clamped to the recording on
// its own (near an end the window grows only on the other side).
TimeWindow widenedWindow(TimeWindow w, double maxT);

// Whole milliseconds for the scroll bar, truncated toward zero and kept
// within what the bar's integer attributes hold.
int scrollUnits(double ms);

// The bar's maximum: the recording's length in whole milliseconds, but at
// least 1, so that a recording shorter than 1 ms keeps a range above its
// minimum of 0.
int scrollBarMaximum(double maxT);

// What the scroll bar shows for a window: visible only while the window is
// shorter than the recording, with the window's width and start in whole ms.
struct ScrollSetting {
  bool visible = false;
  int viewSize = 0;
  int value = 0;
};
ScrollSetting scrollSettingFor(TimeWindow w, double maxT);

// The window a settled scroll-bar value selects: [value, value + viewSize].
// Kept inside the recording: past its end the window is moved back so that
// it ends there, keeping its width. A view size of 0 (a window narrower than
// 1 ms) keeps the current window's width.
TimeWindow windowFromScroll(unsigned value, unsigned viewSize, double currentWidth, double maxT);

// Mouse-wheel zoom around a time that stays under the pointer: each wheel
// notch (steps = 1) narrows the window to kWheelZoomFactor of its width,
// negative steps widen it. Never narrower than minWidth, never wider than the
// recording, always inside it.
inline constexpr double kWheelZoomFactor = 0.8;
TimeWindow wheelZoomedWindow(TimeWindow w, double pivot, double steps, double minWidth, double maxT);
// Shift+wheel: each notch moves the window by a tenth of its width, later in
// time for positive steps, keeping its width and staying inside the recording.
TimeWindow wheelScrolledWindow(TimeWindow w, double steps, double maxT);

// The sample shown at time t: trunc(t / dt), clamped to the samples that
// exist. A time that is a whole multiple of dt up to rounding error (0.3 ms
// at 0.1 ms) lands on that sample. count must be at least 1.
std::size_t sampleIndexAt(double t, double dt, std::size_t count);

// The rectangle of two zoom corners. valid is false when the corners do not
// span a height, or do not span a time.
struct ZoomRectangle {
  bool valid = false;
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
};
ZoomRectangle zoomRectangle(double x1, double y1, double x2, double y2);

// Plus: half as tall around the same centre. Minus: twice as tall.
YRange plusRange(YRange r);
YRange minusRange(YRange r);
// The same span around a new centre.
YRange recentredRange(YRange r, double centre);
// The range typed into the y boxes: hi not above lo becomes lo + 1.
YRange typedYRange(double lo, double hi);

// Right clicks cycle the cursor count 0 -> 1 -> 2 -> 0.
int nextCursorCount(int current);

// The channel the active-channel box lands on: from v, channels switched off
// are skipped in the given direction (+1 or -1), wrapping at both ends, for
// at most 11 steps.
int skipSwitchedOffChannels(int v, int direction, const PerChannel<int>& check, int numChannels);

}  // namespace vantrel
