// The spikes panel (HSpikes) and its commands: spike extraction with its
// markers, the three burst ranges with their cycle marks and statistics
// lines, saving and clearing the results. SpikeTool holds the spike, burst
// and trigger results for the GUI together with the controls of the spikes
// and trigger panels.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

#include "analysis/spike_analysis.h"
#include "ui/graph.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class Gui;
class TriggerControls;

inline constexpr const char* kZoomIsOnMessage = "Zoom in is ON. Please shut off zoom in and try again.";
inline constexpr const char* kNeedOneCursor =
    "You need to have atleast one cursor. Please select number of cursors from cursor menu.";
inline constexpr const char* kNeedTwoCursors =
    "You need to have atleast two cursors. Please select number of cursors from cursor menu.";

// Colours of the marks on the trace graphs.
inline constexpr int kSpikeMarkerColour = 0xFF00FF;
inline constexpr std::array<int, 3> kCycleMarkColours = {0xFF0000, 0x000000,
                                                         0x00FF00};  // before, between, after

// The controls of the spikes panel, laid out in its body.
class SpikesControls : public QWidget {
 public:
  explicit SpikesControls(QWidget* parent = nullptr);

  QDoubleSpinBox* deadTime = nullptr;       // ms
  QDoubleSpinBox* burstInterval = nullptr;  // ms
  // Read-only: the threshold the next extraction takes, with its cursor;
  // empty without a cursor on the active channel's graph.
  QLineEdit* thresholdInUse = nullptr;
  QDoubleSpinBox* windowBefore = nullptr;      // ms
  QDoubleSpinBox* windowAfter = nullptr;       // ms
  QComboBox* triggerSource = nullptr;          // 0 spikes, 1 bursts before, 2 between, 3 after
  std::array<QPlainTextEdit*, 3> rangeText{};  // before, between, after: the statistics lines

  QPushButton* extract = nullptr;
  std::array<QPushButton*, 3> extractRange{};  // before, between, after
  QPushButton* trigger = nullptr;
  QPushButton* saveData = nullptr;
  QPushButton* clear = nullptr;

  // The five result commands: dimmed until a spike extraction succeeds.
  std::array<QPushButton*, 5> resultCommands() const;
};

// A mark drawn on a trace graph. It dies with its graph when the graphs are
// rebuilt, so the graph is held weakly and a stale handle never deletes a
// plot of a newer graph.
struct GraphMark {
  QPointer<ui::Graph> graph;
  ui::PlotHandle handle = 0;
  int slot = 0;  // display slot of the graph when the mark was drawn

  // Deletes the plot when its graph still exists; the handle becomes 0.
  void remove();
};

class SpikeTool : public QObject {
  Q_OBJECT
 public:
  SpikeTool(Gui& gui, QObject* parent);

  Gui& gui;
  SpikeAnalysis state;
  SpikesControls* spikes = nullptr;    // body of HSpikes
  TriggerControls* trigger = nullptr;  // body of HTrigger

  GraphMark Plot;                         // the spike markers (slot: SpikeIndex)
  std::array<GraphMark, 3> rangeMarks{};  // PlotPre, PlotDur, PlotPost (slot: BurstPlotIndex)
  // The samples of the overlay on the trigger graph, which references them:
  // kept until the graph's plots are deleted.
  std::vector<double> overlaySamples;
};

// Builds the controls of the spikes and trigger panels into HSpikes and
// HTrigger (whose own close buttons hide them), connects them, and hooks
// clear_data into opening and into the choice of another active channel.
// Once per Gui; later calls return the same tool, which belongs to the
// spikes panel.
SpikeTool& installSpikeTools(Gui& gui);
// The tool installed for gui, or null.
SpikeTool* spikeTool(Gui& gui);

// Commands of the spikes panel.
void Extract_spikes(SpikeTool& tool);
// Fills the threshold field from the active cursor of the active channel's
// graph; run whenever the cursors or the active channel change.
void showThresholdInUse(SpikeTool& tool);
void Extract_data_before(SpikeTool& tool);
void Extract_data_between(SpikeTool& tool);
void Extract_data_after(SpikeTool& tool);

// Writes the burst and spike result file beside the recording, numbered so
// that no earlier result is replaced.
void save_data(SpikeTool& tool);
// Asks for a Tavik file and writes the averages of the last trigger into it,
// with their listing "test2.txt" beside it.
void SaveSpikeAverage(SpikeTool& tool);

// Removes the marks, zeroes the tables, empties the statistics lines, takes
// the cursor readings out of the main panel's comment box (the recording's
// comment stays) and dims the result commands.
void Clear_spikes(SpikeTool& tool);
// Zeroes every count, statistic and flag, then Clear_spikes. The trigger
// averages stay.
void clear_data(SpikeTool& tool);

}  // namespace vantrel
