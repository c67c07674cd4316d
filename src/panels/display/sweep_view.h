// Browsing the sweeps of an episodic recording in the joined view: sweep k
// of n shown alone in the time window, the next and previous sweep (panel
// buttons, View menu keys Alt+PageDown and Alt+PageUp), and back to the whole
// recording. Cursors and readouts stay in the joined recording's time.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "core/recording.h"
#include "ui/graph.h"

class QCheckBox;

namespace vantrel {

class Gui;

// The sweep panel's overlay: every sweep of the active channel on one time
// axis from the sweep's start (ms), grey, with the browser's current sweep
// drawn over them in red. It plots its own copy of the channel's samples, so
// that a filter or a new recording never leaves it pointing at freed values.
class SweepOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit SweepOverlay(QWidget* parent = nullptr);

  // Plots every sweep of channel c of rec (turned on) or nothing (off).
  void show(const Recording& rec, int c, int current);
  // Draws sweep k over the others (none for k < 0).
  void highlight(int k);
  void clear();

  QCheckBox* toggle = nullptr;  // "Overlay all sweeps"
  ui::Graph* graph = nullptr;
  int channel = -1;  // the channel overlaid, -1 while off

 private:
  std::vector<double> samples_;
  std::vector<Sweep> sweeps_;
  double dtMs_ = 0.0;
  ui::PlotHandle highlight_{};
  bool highlighted_ = false;
};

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

// Shows analog output dac's command waveform (its sweeps joined like the
// channels) in a graph under the recorded channels, or none for dac < 0; a
// file without that output leaves none, with the reason on the status line.
void showCommandTrace(Gui& gui, int dac);

// Fills the sweep panel (line, previous, next, whole recording, the command
// trace's output), connects the
// View menu's sweep items and resets the browser when a recording is opened.
void installSweepView(Gui& gui);

}  // namespace vantrel
