// The visible time window shared by all graphs: the time boxes, the scroll
// bar under the graphs, narrowing and widening, the whole recording, zoom
// mode with its two-corner rectangle, one level of zoom out, mouse-wheel zoom
// and scroll, and the keyboard shortcuts of the main window.
#pragma once

#include "core/window_math.h"
#include "window/navigation_state.h"

namespace vantrel {

class Gui;
class ScrollBar;

// The visible window: its exact times, except that a box whose shown value
// the user has changed gives the value typed.
TimeWindow currentWindow(const Gui& gui);
// Makes [t0, t1] the visible window's exact times and shows them, rounded,
// in the time boxes (no commit is signalled). Graphs are left alone.
void showWindowTimes(Gui& gui, double t0, double t1);

// Makes [t0, t1] the visible window: both time boxes and every graph's fixed
// x range. Leaves the scroll bar alone; callers follow with SetScroll.
void SetX(Gui& gui, double t0, double t1);
// Brings the scroll bar in step with [t0, t1]: shown with the window's width
// and start in whole ms while the window is shorter than the recording,
// hidden otherwise.
void SetScroll(Gui& gui, double t0, double t1);
// Creates the scroll bar under the graphs for a newly opened recording
// (hidden, range 0 to the recording's length in ms), replacing any earlier
// one, and enables the offset slider.
void SetScrollBar(Gui& gui);
// Re-places the scroll bar for the plot panel's current size.
void layoutScrollBar(Gui& gui);
// The scroll bar's client: the graphs follow the bar only once its value
// has settled (button released, or a key). Never refuses a move.
int xScrollCallback(Gui& gui, ScrollBar& bar, int event, unsigned value, unsigned* valuePtr);

// Commit on the time-start or time-end box.
void SetGraphScales(Gui& gui);
// Half as wide (forward) or twice as wide (backward) around the centre.
void forward(Gui& gui);
void backward(Gui& gui);
// Every graph autoscales its y axis and shows the whole recording.
void Fit(Gui& gui);
// Rebuilds the graphs over the whole recording: marks and fixed ranges go.
void ClearAll(Gui& gui);

// The zoom button: turns zoom mode on (one red free-form cursor per graph),
// or off when it is on.
void Zoom_In(Gui& gui);
// Leaves zoom mode: normal cursors back, label and pointer restored. A
// rectangle still on show is withdrawn without zooming.
void UnZoom(Gui& gui);
// Back to the view before the last zoom (one level; repeatable).
void Zoom_Out(Gui& gui);
// The zoom step of a graph's commit while zoom mode is on. Returns false
// when the click is dropped (or the rectangle is on show and the zoom comes
// later), so the cursor readouts are not refreshed for it.
bool zoomClick(Gui& gui, ui::Graph& graph);

// Mouse wheel over a graph: zooms the time window around `pivot` (ms), or
// with Shift scrolls it. steps is the wheel turn in notches, positive away
// from the user.
void wheelZoom(Gui& gui, double pivot, double steps);
void wheelScroll(Gui& gui, double steps);

// PlotData over the window in the time boxes; with restoreCursors the new
// graphs get NumOfCursors cursors, and in zoom mode their zoom cursors again.
void replotCurrentWindow(Gui& gui, bool restoreCursors = false);

// Connects the time boxes, the window and zoom buttons, the keyboard
// shortcuts and the mouse wheel, and registers the resets of opening a file
// and the scroll bar's creation after it.
void installTimeWindow(Gui& gui);

}  // namespace vantrel
