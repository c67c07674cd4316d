// The peak panel (HPeak) and the peak-waveform panel (HPWaveform) with their
// commands: channel selectors and cursor boxes, the cursor locks, the
// detection with its markers, means plot and result table, saving the
// table, cutting and averaging peak waveforms and saving the averages.
// PeakTool holds the controls and the plot handles; the tables live in
// AppState (peaks, peakWaveform).
#pragma once

#include <QObject>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "panels/analysis/spikes_panel.h"
#include "ui/commit_spin_box.h"

class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vantrel {

class CommitSpinBox;
class Gui;

inline constexpr int kPeakMinimumColour = 0xFF00FF;    // magenta: a segment's minimum
inline constexpr int kPeakMaximumColour = 0x008080;    // teal: a segment's maximum
inline constexpr int kThresholdMaximumColour = 0x00FF00;  // green: a crossing ending a max segment
inline constexpr int kPredictedCrossingColour = 0x000080;  // navy: the predicted closing crossing
inline constexpr int kPeakMeansColour = 0x000000;

inline constexpr const char* kNeedAtleastOneCursor = "You need atleast one cursor.";
inline constexpr const char* kNeedAtleastTwoCursors = "You need atleast two cursors.";
inline constexpr const char* kFilterNotAvailable = "Filtering is not available.";

// The controls of the peak panel, laid out in its body.
class PeakControls : public QWidget {
 public:
  explicit PeakControls(QWidget* parent = nullptr);

  CommitSpinBox* activeChannel = nullptr;
  CommitSpinBox* thresholdChannel = nullptr;
  QFrame* colourIndicator = nullptr;  // the active channel's colour
  // Cursor values show rounded and are used exactly.
  ExactDoubleSpinBox* thresholdTime = nullptr;   // ms: start of the stretch (cursor 1)
  ExactDoubleSpinBox* thresholdValue = nullptr;  // the level (cursor 1)
  ExactDoubleSpinBox* endTime = nullptr;         // ms (cursor 2)
  QDoubleSpinBox* cursor2Value = nullptr;    // shown only
  QCheckBox* endAtCursor2 = nullptr;
  QDoubleSpinBox* delay = nullptr;     // ms
  QDoubleSpinBox* deadTime = nullptr;  // ms
  QCheckBox* polarity = nullptr;       // on: segments ending upward report maxima
  QCheckBox* showMeans = nullptr;
  QCheckBox* lockTime = nullptr;
  QCheckBox* lockValue = nullptr;
  QDoubleSpinBox* baseline = nullptr;  // shown only
  QPlainTextEdit* results = nullptr;   // the result table
  QLineEdit* suffix = nullptr;         // file-name suffix, at most 23 characters

  QPushButton* detect = nullptr;  // findMinMax
  QPushButton* filter = nullptr;  // FilterPeakActiveChannel
  // The result command: saves the table (Save_Peaks); dimmed until a
  // detection has produced results.
  QPushButton* save = nullptr;
  QPushButton* cut = nullptr;
  QCheckBox* cutDirection = nullptr;  // on: cycles start at downward crossings
};

// The controls of the peak-waveform panel.
class PeakWaveformControls : public QWidget {
 public:
  explicit PeakWaveformControls(QWidget* parent = nullptr);

  ui::Graph* graph = nullptr;
  QSpinBox* cycleCount = nullptr;
  QDoubleSpinBox* length = nullptr;  // ms
  QPushButton* extract = nullptr;
  QPushButton* save = nullptr;
};

class PeakTool : public QObject {
  Q_OBJECT
 public:
  PeakTool(Gui& gui, QObject* parent);

  Gui& gui;
  PeakControls* peak = nullptr;              // body of HPeak
  PeakWaveformControls* waveform = nullptr;  // body of HPWaveform

  GraphMark PlotMean;
  std::vector<GraphMark> PeakMarkerHandles;           // one-channel detection
  std::vector<GraphMark> PeakMarkerHandlesActive;     // two-channel: on the active channel's graph
  std::vector<GraphMark> PeakMarkerHandlesThreshold;  // two-channel: on the threshold channel's graph
  GraphMark predictedMark;                            // the navy marker of the last cut
  // What the waveform graph shows, which it references: kept until its
  // plots are deleted.
  std::array<std::vector<double>, 2> shownTraces;

  // Filters a channel with the filter panel's settings; set by the main
  // window. While it is empty the filter command is dimmed.
  std::function<void(int channel)> filterChannel;
};

// Builds the two panels' controls, connects them, makes the Tools menu's
// peak item open the panel and hooks the cursor locks into the readouts and
// Initialize and the re-initialisation into clearParameters. Once per Gui.
PeakTool& installPeakTools(Gui& gui);
PeakTool* peakTool(Gui& gui);
// Sets the hook behind the filter command and enables the command.
void setPeakFilter(PeakTool& tool, std::function<void(int channel)> filter);

// Peak panel.
void OpenPeakPanel(PeakTool& tool);
void ClosePeakPanel(PeakTool& tool);
void SetPeakChan(PeakTool& tool);
void setpeakactivechan(PeakTool& tool, int channel);
void setpeakthresholdchan(PeakTool& tool, int channel);
// Refreshes the cursor boxes from the channel's graph (cursor 1 the earlier
// one); returns its number of cursors, 0 when the channel is not shown.
int setcursorvalues(PeakTool& tool, int channel);
void intializepeakdetect(PeakTool& tool);
void LockCursorTV(PeakTool& tool);
void lockcursorTV(PeakTool& tool, int channel);
void findMinMax(PeakTool& tool);
void minmaxPeak(PeakTool& tool);
void FilterPeakActiveChannel(PeakTool& tool);
// Writes the result box's table beside the recording (through a temporary
// file) and shows where in the box.
void Save_Peaks(PeakTool& tool);

// Peak waveforms.
void CutWaveforms(PeakTool& tool);
void cutPeakWaveform(PeakTool& tool);
void ExtractPeakWaveform(PeakTool& tool);
void plotPeakWaveform(PeakTool& tool, int activeChannel, int thresholdChannel, int count);
void SavePeakWaveform(PeakTool& tool);
void QuitPeakWaveform(PeakTool& tool);

}  // namespace vantrel
