// Area and extremes of a channel between two cursors, relative to the
// height of the earlier cursor.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "core/channel_values.h"

namespace vantrel {

// The samples between two cursors: i0 <= i < i1, and the baseline (the
// earlier cursor's height; cursor 2's when cursor 1 is not strictly
// earlier). Indices are trunc(time / Dt), clamped to [0, n].
struct CursorSpan {
  std::size_t i0 = 0;
  std::size_t i1 = 0;
  double baseline = 0.0;
};

CursorSpan cursorSpan(double x1, double y1, double x2, double y2, double Dt, std::size_t n);

struct AreaResult {
  double area = 0.0;       // sum of (x - baseline) * Dt over the span
  double areaAbove = 0.0;  // the same over the samples above the baseline
};

struct Extremes {
  double maximum = 0.0;  // largest x - baseline
  double minimum = 0.0;  // smallest x - baseline
};

AreaResult areaBetween(std::span<const double> x, const CursorSpan& span, double Dt);
// The same over a channel's view: only the samples of the span are read.
AreaResult channelAreaBetween(const ChannelSamples& x, const CursorSpan& span, double Dt);

// Starts from the sample at i0 (the last sample when i0 is past the end), so
// an empty span gives that one sample's deviation; no samples give zeros.
Extremes extremesBetween(std::span<const double> x, const CursorSpan& span);
Extremes channelExtremesBetween(const ChannelSamples& x, const CursorSpan& span);

inline constexpr const char* kAreaTitle = "Area!!!";
inline constexpr const char* kNeedTwoCursorsForArea = "You need atleast two cursors.";

// The text of the area message: "Area under the curve is %f %s-msec.\nArea
// above the black horizontal cursor is %f %s-msec" with the channel's unit.
std::string areaMessage(const AreaResult& area, const std::string& unit);

}  // namespace vantrel
