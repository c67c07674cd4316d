// The spontaneous-event panel: a template (biexponential, from a file or the
// average of accepted events), a detection method with its threshold and
// minimum distance over the active channel (whole, between its cursors or
// each chosen sweep on its own), markers on the trace, the events table, review
// (step with keys, zoom on each event, accept, reject, add one at the
// cursor), the statistics, the criterion with its threshold line or the
// cumulative distributions in the panel's graph, the average of the accepted
// events and the saved table and summary. The detection itself is
// analysis/events.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/event_templates.h"
#include "analysis/events.h"
#include "ui/graph.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QPushButton;
class QTableWidget;

namespace vantrel {

class Gui;
class ToolPanel;

inline constexpr int kEventMarkerColour = 0xFF0000;     // accepted events: red
inline constexpr int kRejectedMarkerColour = 0x909090;  // rejected: grey
inline constexpr int kEventTemplateColour = 0x00A000;   // the template shown over the data
inline constexpr const char* kEventsErrorTitle = "Error!";

// Columns of the events table.
enum EventColumn {
  kEventOnset = 0,
  kEventPeak,
  kEventAmplitude,
  kEventRise,
  kEventHalfWidth,
  kEventDecay,
  kEventInterval,
  kEventCriterion,
  kEventAccepted,
  kEventColumns
};

// What the panel's graph shows.
enum EventView { kViewCriterion = 0, kViewAverage, kViewAmplitudes, kViewIntervals };

// Where the template comes from.
enum EventTemplateKind { kTemplateBiexponential = 0, kTemplateFile, kTemplateAverage };

class EventsControls : public QWidget {
 public:
  explicit EventsControls(QWidget* parent = nullptr);

  QComboBox* templateKind = nullptr;
  QDoubleSpinBox* riseMs = nullptr;
  QDoubleSpinBox* decayMs = nullptr;
  QDoubleSpinBox* lengthMs = nullptr;
  QComboBox* polarity = nullptr;  // negative, positive (biexponential only)
  QPushButton* loadTemplate = nullptr;
  QPushButton* showTemplate = nullptr;
  QLabel* templateInfo = nullptr;
  QComboBox* method = nullptr;  // item data: the method's name
  QDoubleSpinBox* threshold = nullptr;
  QDoubleSpinBox* minDistanceMs = nullptr;  // its minimum shows "auto": the template's own
  QComboBox* stretch = nullptr;             // whole channel, between the cursors, chosen sweeps
  QLineEdit* sweeps = nullptr;              // "all", "1,3", "2-5" (numbered from 1)
  QPushButton* detect = nullptr;  // "Cancel" while a detection runs
  QProgressBar* progress = nullptr;  // shown while a detection runs

  QTableWidget* table = nullptr;
  QPushButton* previous = nullptr;
  QPushButton* next = nullptr;
  QPushButton* accept = nullptr;
  QPushButton* reject = nullptr;
  QPushButton* addAtCursor = nullptr;

  QComboBox* view = nullptr;
  ui::Graph* graph = nullptr;
  QPushButton* exportDistributions = nullptr;  // beside the graph
  QPlainTextEdit* statistics = nullptr;
  QComboBox* align = nullptr;  // onset, peak
  QPushButton* average = nullptr;
  QPushButton* saveAverage = nullptr;
  QPushButton* useAverage = nullptr;
  QPushButton* saveTable = nullptr;
};

class EventsTool : public QObject {
  Q_OBJECT
 public:
  EventsTool(Gui& gui, QObject* parent);
  // Stops a running detection and waits for its thread.
  ~EventsTool() override;

  Gui& gui;
  EventsControls* controls = nullptr;
  std::vector<double> fileTemplate;  // the last template file read
  std::string fileTemplateName;
  std::vector<double> averageTemplate;  // the last average taken as template
  std::vector<double> templ;            // the template of the last detection

  // The last detection: the channel, the stretches analysed (one, or each
  // chosen sweep) with their criteria, the samples analysed in all, and the events
  // (reviewed in place).
  struct Stretch {
    std::size_t first = 0;
    std::vector<double> criterion;  // position 0 at `first`
  };
  int channel = -1;
  std::vector<Stretch> stretches;
  bool bySweep = false;  // the stretches were chosen sweeps
  std::size_t count = 0;
  double threshold = 0.0;
  std::vector<DetectedEvent> events;
  int current = -1;  // the event under review
  EventAverage average;
  std::vector<double> distributionX, distributionY;  // the cumulative distribution shown
  std::vector<double> shownTemplate;                 // the template drawn over the data

  // The detection running on the worker thread. The worker owns a copy of
  // the samples and touches nothing else of the program: it tells its
  // progress through `permille` and delivers its result as a queued call,
  // which is dropped unless `job` is still the one that started it and the
  // recording is still the one it was started on (`recordingGeneration`
  // counts the recordings opened).
  struct DetectionJob {
    std::atomic<bool> cancelled{false};
    std::atomic<int> permille{0};
  };
  std::shared_ptr<DetectionJob> job;  // none: no detection running
  std::thread worker;                  // the last one started; joined before the next
  std::unique_ptr<QTimer> progressTimer;
  int recordingGeneration = 0;

  // Markers and the template drawn on the channel's graph.
  QPointer<ui::Graph> markerGraph;
  std::vector<ui::PlotHandle> markers;
};

// Builds the panel's controls inside `panel`, connects them, the menu item
// and the review keys (N next, P previous, A accept, R reject, I insert at
// cursor 1), and forgets the events when a recording is opened. Once per Gui.
EventsTool& installEventTools(Gui& gui, ToolPanel& panel);
EventsTool* eventsTool(Gui& gui);

// The template the controls describe, or why there is none.
Result<std::vector<double>> chosenTemplate(EventsTool& tool);
// Reads a template file chosen in a file dialog.
void LoadEventTemplate(EventsTool& tool);
// Draws the template over the active channel at cursor 1 (or at the
// visible window's start), scaled to a quarter of the graph's height.
void ShowEventTemplate(EventsTool& tool);
// Detects events on the active channel on a worker thread, the controls
// disabled and the progress shown meanwhile, then shows them: markers,
// table, statistics, the panel's graph, the status line. Refused while a
// detection runs.
void DetectSpontaneousEvents(EventsTool& tool);
// Stops the running detection; its result is discarded.
void CancelEventDetection(EventsTool& tool);
bool detectionRunning(const EventsTool& tool);
// Moves the review to the next (+1) or previous (−1) event and zooms the
// graphs on it.
void StepEvent(EventsTool& tool, int step);
// Accepts or rejects the event under review; the table, markers and
// statistics follow.
void SetEventAccepted(EventsTool& tool, bool accepted);
// Adds an event with its onset at cursor 1 of the active channel's graph.
void AddEventAtCursor(EventsTool& tool);
// Averages the accepted events (aligned as chosen) and shows the average.
void AverageAcceptedEvents(EventsTool& tool);
// Saves the average as a recording chosen in a file dialog.
void SaveEventAverage(EventsTool& tool);
// Takes the accepted events' average from their onsets as the template.
void UseAverageAsTemplate(EventsTool& tool);
// Saves the table and the summary (chosen file and "<stem>_summary.tsv").
void SaveEventTable(EventsTool& tool);
// Saves the cumulative distributions of amplitude and interval as
// tab-separated text in a file chosen in a dialog.
void ExportEventDistributions(EventsTool& tool);
// Redraws the panel's graph for the chosen view.
void ShowEventView(EventsTool& tool);

}  // namespace vantrel
