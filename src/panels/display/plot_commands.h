// Trace plotting: building one graph per switched-on channel (PlotData), the
// channel-name boxes (set_channel_labels) and the channel-to-graph mapping
// (getGraphIndex).
#pragma once

#include "window/display_state.h"

class QDoubleSpinBox;

namespace vantrel {

class Gui;

// Colour of the markers of the annotations read with a recording.
inline constexpr int kAnnotationMarkerColour = 0xFF8000;

// The display slot of a channel, or -1 when it has no graph.
int getGraphIndex(const DisplayState& display, int channel);

// Graphs on screen: NumOfWindows while plotted, else 0.
int shownGraphs(const Gui& gui);
// The graph in a display slot, or null when nothing is plotted there.
ui::Graph* shownGraph(const Gui& gui, int slot);

// Sets a box without emitting: a value set by code is not a user's commit.
void setBoxQuietly(QDoubleSpinBox* box, double value);
// Shows a y range in the main window's minimum and maximum boxes.
void showYRange(Gui& gui, double lo, double hi);

// Height of each of n graphs on a plot panel of the given height: the bottom
// 3 % stays free for the scroll bar. trunc((H - 0.03 H) / n); 0 when n is 0.
int graphHeight(int panelHeight, int n);
// The least plot-panel height at which each of n graphs is 60 pixels high.
int minimumPanelHeight(int n);

// Makes exactly n channel-name boxes exist (new ones coloured by channel,
// existing ones keep their text), resets every line style to thin and sets
// the range of the active-channel box to 0..n-1.
void set_channel_labels(Gui& gui, short n);

// Throws all graphs away and plots every switched-on channel of the open
// recording in a graph of its own, the time axis showing [xmin, xmax] ms.
// Reads each autoscaled y range back into Minv, Maxv and Offset, and makes
// the top graph's channel the active one.
void PlotData(Gui& gui, double xmin, double xmax);

// Re-places the existing graphs and their buttons for the plot panel's
// current size, keeping plots, ranges and cursors.
void layoutGraphs(Gui& gui);

}  // namespace vantrel
