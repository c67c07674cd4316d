// Browsing the sweeps of an episodic recording in the joined view: sweep k
// of n shown alone in the time window, the next and previous sweep (panel
// buttons, View menu keys Alt+PageDown and Alt+PageUp), and back to the whole
// recording. Cursors and readouts stay in the joined recording's time.
#pragma once

#include <string>

namespace vantrel {

class Gui;

// The panel's line for the open recording: "Sweep 3 of 13 (500 ms)", or
// "13 sweeps: whole recording" while none is shown alone.
std::string sweepViewText(const Gui& gui);

// Shows sweep k (from 0, held within the recording's sweeps) alone in the
// time window of every graph.
void showSweep(Gui& gui, int k);
// The sweep after or before the one shown; from the whole recording, the
// first or the last.
void nextSweep(Gui& gui);
void previousSweep(Gui& gui);
// Every sample again, as after opening.
void showAllSweeps(Gui& gui);

// Fills the sweep panel (line, previous, next, whole recording), connects the
// View menu's sweep items and resets the browser when a recording is opened.
void installSweepView(Gui& gui);

}  // namespace vantrel
