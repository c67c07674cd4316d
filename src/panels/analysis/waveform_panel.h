// The waveform panel (HWaveform) and its commands: the window between the
// active channel's two cursors (from the main window's menu), its zero
// crossings, the unitary waveform and its ".wfm" file. The three step
// commands enable one another in turn.
#pragma once

#include <QObject>
#include <QWidget>

#include "panels/analysis/spikes_panel.h"

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace vantrel {

class Gui;

inline constexpr int kZeroCrossingColour = 0x00FFFF;
inline constexpr int kUnitaryWaveformColour = 0x000000;
inline constexpr int kZeroLineColour = 0xFFFFFF;
inline constexpr const char* kWaveformSaveTitle = "Select Waveform Filename";

class WaveformControls : public QWidget {
 public:
  explicit WaveformControls(QWidget* parent = nullptr);

  ui::Graph* graph = nullptr;  // the window (x in ms from cursor 1), then the unitary waveform
  QDoubleSpinBox* minimumInterval = nullptr;  // ms
  QDoubleSpinBox* period = nullptr;           // ms, shown only
  QSpinBox* cycleCount = nullptr;
  QPushButton* zeroCrossings = nullptr;
  QPushButton* unitaryAverage = nullptr;
  QPushButton* save = nullptr;
};

class WaveformTool : public QObject {
  Q_OBJECT
 public:
  WaveformTool(Gui& gui, QObject* parent);

  Gui& gui;
  WaveformControls* controls = nullptr;
  GraphMark crossingMarks;
};

// Builds the panel's controls, connects them and the main window's menu
// item; opening a recording dims the average and save commands. Once per Gui.
WaveformTool& installWaveformTools(Gui& gui);
WaveformTool* waveformTool(Gui& gui);

void ExtractWaveform(WaveformTool& tool);
void FindZeroCrossings(WaveformTool& tool);
void ExtractUnitaryWaveform(WaveformTool& tool);
// Asks for a file (starting in the program's start directory) and writes the
// record through a temporary file, saying where it wrote.
void SaveWaveform(WaveformTool& tool);
void QuitWaveform(WaveformTool& tool);

}  // namespace vantrel
