// Cursors on the trace graphs and their readouts: the graphs' event handler
// (left click picks the channel, right click cycles the cursors, a released
// cursor refreshes the readouts), lock-to-data snapping, synchronised
// cursors, the cursor-time box and the two menu check items.
#pragma once

#include "ui/graph.h"

namespace vantrel {

class Gui;
class MainPanel;

inline constexpr int kCursor1Colour = 0x000000;
inline constexpr int kCursor2Colour = 0xFF0000;

// The callback of every trace graph; the slot number is its callback data.
int GraphClickCallback(Gui& gui, ui::Graph& graph, ui::GraphEvent event, const ui::GraphEventArgs& args);

// Right click: the active graph's cursor count steps 0 -> 1 -> 2 -> 0 and
// every shown graph follows. Nothing in zoom mode.
void SetNumberOfCursors(Gui& gui);
// Gives every shown graph NumOfCursors cursors (existing ones keep their
// places) and enables the area and extreme readouts only with two.
void SetCursors(Gui& gui);
// Reads the active channel's cursors, snaps them to the samples when locked,
// fills the readouts and moves synchronised cursors of the other graphs.
void Get_cursor_Values(Gui& gui);
// Fills the time, dt and dY readouts from the active graph's cursors as they
// stand (nothing snapped or synchronised), blank without a cursor to read;
// then tells the onCursorsChanged hooks. Run whenever the active graph or
// its cursors change.
void showCursorReadouts(Gui& gui);
// The time, dt and dY readouts show nothing, nor the area and extreme
// readouts; a blank readout holds its box's minimum, which shows as a blank
// special value. The second form blanks only the area and extremes.
void blankCursorReadouts(MainPanel& main);
void blankAreaReadouts(MainPanel& main);
// After a command changed a channel's values (derivative, a filter or
// normalising with Replace): when it is the active channel, the cursors
// locked to the data go onto the new values and every readout is read again.
void channelValuesChanged(Gui& gui, int channel);
// Commit on the cursor-time box: cursor 1 moves to the typed time.
void adjustWindow(Gui& gui);
// The two check items of the menu: their flags follow their check marks.
void LockCursorsToData(Gui& gui);
void SynchronizedCursor(Gui& gui);

// Installs the graph handler, the cursor-time box, the check items and the
// resets of opening a file and of Initialize.
void installCursors(Gui& gui);

}  // namespace vantrel
