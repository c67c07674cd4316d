// State of navigating the traces: the time window's scroll bar and zoom mode,
// the cursors and their readout bookkeeping, and the active-channel box's
// memory. Plain data held by the Gui; the commands live in time_window.h,
// cursors.h and channel_layout.h.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/window_math.h"
#include "ui/graph.h"

namespace vantrel {

struct TimeWindowState {
  // The visible window's exact times, ms. The time boxes show them rounded
  // to their decimals; the ranged commands use these, so a window that ends
  // at 333.3333 ms still holds its last sample.
  double windowStartMs = 0.0;
  double windowEndMs = 0.0;

  // The scroll bar under the graphs (null until a recording is open).
  QPointer<ui::Graph> HScrollBar;

  // Zoom mode: 1 from the zoom button until the rectangle is complete or the
  // button is pressed again.
  short ZoomIn = 0;
  // In zoom mode: 1 while the next click gives the first corner.
  int FirstTime = 1;
  double firstCornerX = 0.0;
  double firstCornerY = 0.0;
  QPointer<ui::Graph> firstCornerGraph;  // null once its graph is rebuilt
  // A completed rectangle is shown for kZoomRectangleMs before the zoom
  // applies; clicks meanwhile are ignored. The generation tells a pending
  // zoom that zoom mode was left in between.
  bool zoomPending = false;
  std::uint64_t zoomGeneration = 0;
  QPointer<ui::Graph> pendingGraph;
  ui::PlotHandle pendingRectangle = 0;
  ZoomRectangle pendingZoom;
  TimeWindow pendingXBefore;  // the graph's view when the rectangle was completed
  YRange pendingYBefore;
  bool pendingYWasAutoscaled = false;

  // The view before the last zoom (one level), -1 when none.
  double MintB4Zoomin = -1.0;
  double MaxtB4Zoomin = -1.0;
  double MinvB4Zoomin = -1.0;
  double MaxvB4Zoomin = -1.0;
  int LastActiveChan = -1;  // whose graph the last zoom changed
};

inline constexpr int kZoomRectangleMs = 200;

struct CursorState {
  int NumOfCursors = 0;         // cursors every shown graph gets at the next set-up
  int Cursor_locked = 0;        // lock cursors to data
  int SynchronizedCursors = 0;  // cursors of the same number share their time
  // Times of cursors 1 and 2 of the active graph at the previous readout; a
  // cursor is snapped only when its time has changed since.
  double lastCursor1Time = 0.0;
  double lastCursor2Time = 0.0;

  // Where the readouts meet later tools; empty until those tools install
  // themselves. Applied before the cursors are read: the peak panel's cursor
  // locks.
  std::function<void()> applyPeakCursorLocks;
  // With two cursors on the active channel's graph: the area and extreme
  // readouts of that channel.
  std::function<void(int channel)> areaAndExtremes;
  // With one cursor: the peak panel's threshold time and value follow it.
  std::function<void(double time, double value)> peakPanelFollows;
  // Run after the active graph's cursors were read, moved or dragged, or the
  // active graph changed (the spikes panel's threshold field follows).
  std::vector<std::function<void()>> onCursorsChanged;
};

struct ChannelLayoutState {
  // The active-channel box's value after the last commit it handled: the
  // direction in which a switched-off channel is skipped.
  int lastChosenChannel = 0;
  // Clears the spike and burst results when the user picks another channel.
  std::function<void()> clear_data;
};

}  // namespace vantrel
