/*
 * Runs the spikes and trigger panels: it builds their controls, connects the buttons to commands
 * and draws results on the trace graphs. An extraction takes the active cursor's height as the
 * threshold, fills the analysis state held by SpikeTool, marks the spikes and enables the result
 * commands. The range commands, the result file and the EDF+ annotations then read that same
 * state, so extraction has to come first. A new extraction drops the range marks and lines, since
 * they belong to the earlier spikes. Hooks registered in Gui clear the results with the parameters
 * and keep the threshold field in step with the cursors.
 */
#include "panels/analysis/spikes_panel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analysis/results.h"
#include "formats/status_texts.h"
#include "panels/analysis/trigger_panel.h"
#include "panels/display/plot_commands.h"
#include "panels/files/save_commands.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";
constexpr const char* kSavedTitle = "SAVED";
constexpr const char* kNoGraphMessage =
    "The active channel is not shown. Switch it on or choose a shown channel and try again.";

QDoubleSpinBox* msBox(QWidget* parent, double value) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(4);
  // Negative values can be typed; the commands refuse them with a message.
  box->setRange(-1e9, 1e9);
  // Set after the range: a QDoubleSpinBox starts with 0 to 99.99 and clamps whatever is set
  // outside its current range.
  box->setValue(value);
  box->setSuffix(QStringLiteral(" ms"));
  // While a number is being typed no value change is signalled; it comes once, on Enter, on
  // leaving the box or on a step.
  box->setKeyboardTracking(false);
  return box;
}

// A box for one long statistics line: without wrapping the line scrolls sideways instead of
// growing past the fixed height.
QPlainTextEdit* lineBox(QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setReadOnly(true);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->setFixedHeight(44);
  box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return box;
}

bool zoomModeOn(const Gui& gui) { return gui.timeWindow.ZoomIn == 1; }

// The graph of the active channel and its slot; null with a message when the
// channel is not shown.
ui::Graph* activeGraph(SpikeTool& tool, int& slot) {
  Gui& gui = tool.gui;
  // A negative slot means the channel has no graph; it is tested before the cast, which would turn
  // it into a huge index. The slot is written even when null is returned, so callers test the
  // graph and not the slot.
  slot = getGraphIndex(gui.display, gui.panels.HMain->activeChannel->value());
  ui::Graph* graph = slot >= 0 ? gui.display.Graphs[static_cast<std::size_t>(slot)] : nullptr;
  if (graph == nullptr) gui.dialogs.messagePopup(kErrorTitle, kNoGraphMessage);
  return graph;
}

// The range lines and their cycle marks describe the bursts of the spikes
// they were extracted from; they go when those spikes are replaced.
void clearRangeResults(SpikeTool& tool) {
  for (GraphMark& mark : tool.rangeMarks) mark.remove();
  for (QPlainTextEdit* box : tool.spikes->rangeText) box->clear();
}

// The name and trimmed unit of a channel, for status lines.
std::string channelLabel(const Gui& gui, int channel) { return gui.panels.HMain->channelName(channel); }
// The reference points into the recording, so it must not be kept past a change of the recording;
// channel must be a valid index of Units.
const std::string& channelUnit(const Gui& gui, int channel) {
  return gui.app.rec.Units[static_cast<std::size_t>(channel)];
}

void setResultCommandsEnabled(SpikeTool& tool, bool on) {
  for (QPushButton* button : tool.spikes->resultCommands()) button->setEnabled(on);
}

// Replaces the spike markers: magenta circles at threshold height on the
// graph of the given slot.
void markSpikes(SpikeTool& tool, ui::Graph& graph, int slot) {
  // The old plot goes first: overwriting its handle would leave it on the graph with nothing able
  // to delete it.
  tool.Plot.remove();
  const SpikeAnalysis& s = tool.state;
  // One height per spike, since the plot pairs x and y by index; all are equal, so the circles
  // form a row at the threshold.
  const std::vector<double> heights(s.Spike_times.size(), s.Threshold);
  tool.Plot.handle =
      graph.plotXY(s.Spike_times, heights, kSpikeMarkerColour, ui::XYStyle::Markers, ui::PointStyle::Circle);
  tool.Plot.graph = &graph;
  tool.Plot.slot = slot;
}

// Shared body of the three range commands. It computes one range's burst statistics from the
// spikes already in the state, redraws that range's mark and line, and prepares the trigger
// panel's input. The other two ranges keep their marks and text.
void extractRangeCommand(SpikeTool& tool, BurstRange range) {
  Gui& gui = tool.gui;
  int slot = -1;
  ui::Graph* graph = activeGraph(tool, slot);
  if (graph == nullptr) return;
  // Both cursor positions are read below whatever the range, so even the stretch before cursor 1
  // needs two cursors.
  if (graph->cursorCount() < 2) {
    gui.dialogs.messagePopup(kErrorTitle, kNeedTwoCursors);
    return;
  }
  const double x1 = graph->cursorPosition(1).x();
  const double x2 = graph->cursorPosition(2).x();
  const BurstRangeResult result = extractRange(tool.state, range, x1, x2, gui.app.rec.Max_t_in_data);
  // The enum value is also the index into marks, colours, text boxes and combo items, so its order
  // must stay before, between, after.
  const auto r = static_cast<std::size_t>(range);
  // When the computation stopped early the previous mark and line of this range stay as they were;
  // the status line reports the stop.
  if (!result.stoppedEarly) {
    GraphMark& mark = tool.rangeMarks[r];
    mark.remove();
    // With no cycles the old mark is gone and none is drawn, but the statistics line is still
    // written.
    if (result.stats.count > 0) {
      const std::vector<double> x(result.markX.begin(), result.markX.end());
      mark.handle = graph->plotXY(x, result.markY, kCycleMarkColours[r], ui::XYStyle::Lines);
      mark.graph = graph;
      mark.slot = slot;
    }
    const std::string line = burstStatisticsLine(gui.panels.HMain->time->text().toStdString(), result.stats);
    tool.spikes->rangeText[r]->setPlainText(QString::fromStdString(line));
  }
  showStatus(gui, burstRangeText(range, result.stats.count, result.stoppedEarly));
  // Preset the trigger on this range: from the burst start over one mean period.
  SpikesControls& c = *tool.spikes;
  // Item 0 of the combo box is the spikes, so ranges are shifted by one: the range between the
  // cursors has index 1 and selects item 2.
  c.triggerSource->setCurrentIndex(static_cast<int>(r) + 1);
  c.windowAfter->setValue(tool.state.range(range).meanPeriod);
  c.windowBefore->setValue(0.0);
}

}  // namespace

// --- controls -----------------------------------------------------------------

SpikesControls::SpikesControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  auto* detection = new QGroupBox(tr("Spikes and bursts"), this);
  auto* detectionForm = new QFormLayout(detection);
  deadTime = msBox(detection, 1.0);
  burstInterval = msBox(detection, 50.0);
  detectionForm->addRow(tr("Dead time"), deadTime);
  detectionForm->addRow(tr("Burst interval"), burstInterval);
  thresholdInUse = new QLineEdit(detection);
  thresholdInUse->setReadOnly(true);
  thresholdInUse->setFocusPolicy(Qt::NoFocus);
  thresholdInUse->setPlaceholderText(tr("no cursor on the active channel"));
  thresholdInUse->setToolTip(tr("The value of the cursor moved last on the active channel's graph"));
  detectionForm->addRow(tr("Threshold"), thresholdInUse);
  extract = new QPushButton(tr("Extract spikes"), detection);
  detectionForm->addRow(extract);
  column->addWidget(detection);

  auto* ranges = new QGroupBox(tr("Burst statistics"), this);
  auto* grid = new QGridLayout(ranges);
  grid->addWidget(new QLabel(tr("time, period, sd, burst, sd, interburst, sd, spikes, sd, cycles"), ranges),
                  0, 1);
  const QString names[3] = {tr("Before cursor 1"), tr("Between cursors"), tr("After cursor 2")};
  for (std::size_t r = 0; r < 3; ++r) {
    const int row = static_cast<int>(r) + 1;
    extractRange[r] = new QPushButton(names[r], ranges);
    rangeText[r] = lineBox(ranges);
    grid->addWidget(extractRange[r], row, 0);
    grid->addWidget(rangeText[r], row, 1);
  }
  grid->setColumnStretch(1, 1);
  column->addWidget(ranges);

  auto* averaging = new QGroupBox(tr("Triggered average"), this);
  auto* averagingForm = new QFormLayout(averaging);
  triggerSource = new QComboBox(averaging);
  triggerSource->addItems({tr("Spikes"), tr("Bursts before cursor 1"), tr("Bursts between cursors"),
                           tr("Bursts after cursor 2")});
  windowBefore = msBox(averaging, 2.0);
  windowAfter = msBox(averaging, 8.0);
  averagingForm->addRow(tr("Trigger on"), triggerSource);
  averagingForm->addRow(tr("Window before"), windowBefore);
  averagingForm->addRow(tr("Window after"), windowAfter);
  trigger = new QPushButton(tr("Trigger"), averaging);
  averagingForm->addRow(trigger);
  column->addWidget(averaging);

  auto* files = new QHBoxLayout;
  saveData = new QPushButton(tr("Save results"), this);
  clear = new QPushButton(tr("Clear"), this);
  files->addWidget(saveData);
  files->addWidget(clear);
  files->addStretch(1);
  column->addLayout(files);

  // Has to come last: resultCommands() reads all five button pointers, which are null until the
  // groups above are built.
  for (QPushButton* button : resultCommands()) button->setEnabled(false);
}

// Extraction and clearing are left out, so both stay usable when there are no results.
std::array<QPushButton*, 5> SpikesControls::resultCommands() const {
  return {extractRange[0], extractRange[1], extractRange[2], trigger, saveData};
}

// The weak pointer turns null when the graph is destroyed, and its plots went with it, so only the
// handle is reset then. A second call does nothing, which lets callers remove a mark without
// asking whether it was drawn.
void GraphMark::remove() {
  if (handle != 0 && graph != nullptr) graph->deletePlot(handle);
  handle = 0;
}

SpikeTool::SpikeTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// --- installation -------------------------------------------------------------

SpikeTool* spikeTool(Gui& gui) {
  // The tool is found as a QObject child of the spikes panel, so no separate pointer has to be
  // kept; null before installation or without the panel.
  return gui.panels.HSpikes != nullptr ? gui.panels.HSpikes->findChild<SpikeTool*>() : nullptr;
}

// Both tool panels must exist by now. The spikes panel owns the tool through its parent link, and
// the hooks stored in gui capture the tool by reference, so they may run only while that panel
// lives.
SpikeTool& installSpikeTools(Gui& gui) {
  if (SpikeTool* existing = spikeTool(gui)) return *existing;
  ToolPanel& spikesPanel = *gui.panels.HSpikes;
  ToolPanel& triggerPanel = *gui.panels.HTrigger;
  auto* tool = new SpikeTool(gui, &spikesPanel);
  tool->spikes = new SpikesControls(&spikesPanel);
  spikesPanel.body->addWidget(tool->spikes);
  spikesPanel.resize(940, 480);  // room for a whole statistics line
  tool->trigger = new TriggerControls(&triggerPanel);
  triggerPanel.body->addWidget(tool->trigger);
  triggerPanel.resize(720, 520);

  SpikeTool& t = *tool;
  SpikesControls& s = *t.spikes;
  // The function-pointer type also picks the overload: SaveSpikeAverage has a second form taking a
  // recording, and only the one taking a SpikeTool fits here. With the tool as context object, Qt
  // drops the connections when it is destroyed.
  auto on = [&t](QPushButton* button, void (*command)(SpikeTool&)) {
    QObject::connect(button, &QPushButton::clicked, &t, [&t, command] { command(t); });
  };
  on(s.extract, Extract_spikes);
  on(s.extractRange[0], Extract_data_before);
  on(s.extractRange[1], Extract_data_between);
  on(s.extractRange[2], Extract_data_after);
  on(s.trigger, Trigger);
  on(s.saveData, save_data);
  on(s.clear, Clear_spikes);
  TriggerControls& tc = *t.trigger;
  on(tc.averageAll, Average_all);
  on(tc.readCursor, SetTriggerCursorVals);
  on(tc.writeCursor, WriteCursorVals);
  on(tc.reset, Reset);
  on(tc.saveAverages, SaveSpikeAverage);
  on(tc.print, print);

  gui.onClearParameters.push_back([&t] { clear_data(t); });
  // The spikes of the last extraction go into an EDF+ export as annotations.
  gui.annotationSources.push_back([&t] {
    // Built anew at each call, so an export gets the spikes held at that moment, and an empty list
    // after clearing.
    std::vector<Annotation> out;
    for (double ms : t.state.Spike_times) out.push_back({ms, 0.0, "Spike"});
    return out;
  });
  gui.cursors.onCursorsChanged.push_back([&t] { showThresholdInUse(t); });
  // Fills the field once now, since the hook above runs only at the next cursor change.
  showThresholdInUse(t);
  // A single slot, unlike the lists above: assigning it replaces whatever was set before.
  gui.channelLayout.clear_data = [&t] { clear_data(t); };
  return t;
}

// --- commands -------------------------------------------------------------------

void Extract_spikes(SpikeTool& tool) {
  Gui& gui = tool.gui;
  if (zoomModeOn(gui)) {
    gui.dialogs.messagePopup(kErrorTitle, kZoomIsOnMessage);
    return;
  }
  const double deadMs = tool.spikes->deadTime->value();
  const double burstMs = tool.spikes->burstInterval->value();
  int slot = -1;
  ui::Graph* graph = activeGraph(tool, slot);
  if (graph == nullptr) return;
  if (graph->cursorCount() == 0) {
    gui.dialogs.messagePopup(kErrorTitle, kNeedOneCursor);
    return;
  }
  // The threshold is the height of the active cursor; its time plays no part.
  const double threshold = graph->cursorPosition(graph->activeCursor()).y();

  const Recording& rec = gui.app.rec;
  // The channel is taken from the slot's entry, so the samples searched are those of the graph
  // that gets the markers.
  const int channel = gui.display.Chans[static_cast<std::size_t>(slot)];
  const SpikeExtraction e = extractSpikes(tool.state, rec.Ch_in_mV.view(static_cast<std::size_t>(channel)),
                                          rec.Dt, rec.Max_t_in_data, threshold, deadMs, burstMs);
  // A refused extraction returns before any drawing, so markers, statistics lines and button
  // states stay as they were.
  if (!e.error.empty()) {
    gui.dialogs.messagePopup(kErrorTitle, e.error);
    return;
  }
  const int cursor = graph->activeCursor();
  if (!e.found) {
    showStatus(gui, spikesFoundText(0, channelLabel(gui, channel), channel, threshold,
                                    channelUnit(gui, channel), cursor));
    gui.panels.HError->display();
    return;
  }
  // Reads spike times and threshold from the state, so it must follow extractSpikes.
  markSpikes(tool, *graph, slot);
  clearRangeResults(tool);
  showStatus(gui, spikesFoundText(tool.state.Num_spikes, channelLabel(gui, channel), channel, threshold,
                                  channelUnit(gui, channel), cursor));
  // Reaching the burst limit is a warning and not a failure: the markers stay and the result
  // commands are still enabled.
  if (e.burstLimit) gui.dialogs.messagePopup("Warning!", kBurstLimitMessage);
  setResultCommandsEnabled(tool, true);
}

void showThresholdInUse(SpikeTool& tool) {
  Gui& gui = tool.gui;
  QLineEdit* field = tool.spikes->thresholdInUse;
  const int channel = gui.panels.HMain->activeChannel->value();
  const ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, channel));
  // The same conditions under which Extract_spikes refuses to run: no graph, no cursor or zoom
  // mode on. An empty field therefore means that no threshold can be taken now.
  if (graph == nullptr || graph->cursorCount() == 0 || gui.timeWindow.ZoomIn == 1) {
    field->clear();
    return;
  }
  const int cursor = graph->activeCursor();
  const double value = graph->cursorPosition(cursor).y();
  field->setText(QString::fromStdString(thresholdText(value, channelUnit(gui, channel), cursor)));
}

void Extract_data_before(SpikeTool& tool) { extractRangeCommand(tool, BurstRange::Before); }
void Extract_data_between(SpikeTool& tool) { extractRangeCommand(tool, BurstRange::Between); }
void Extract_data_after(SpikeTool& tool) { extractRangeCommand(tool, BurstRange::After); }

void save_data(SpikeTool& tool) {
  Gui& gui = tool.gui;
  // The file-name field may hold a name read from a legacy file's contents:
  // the kernel reduces it to a plain name and writes beside the recording.
  const Result<std::filesystem::path> saved = saveSpikeResults(
      gui.app.files.Dir, gui.panels.HMain->fileName->text().toStdString(), formatSpikeResults(tool.state));
  if (!saved.ok()) {
    gui.dialogs.messagePopup(kErrorTitle, saved.error);
    return;
  }
  showStatus(gui, resultsWrittenText(shownPath(gui.app.files.Dir, saved.value)));
}

void SaveSpikeAverage(SpikeTool& tool) {
  Gui& gui = tool.gui;
  ui::FileSelectRequest request;
  request.startDirectory = gui.app.files.Dir;
  request.defaultPattern = kAverageSavePattern;
  request.title = kAverageSaveTitle;
  request.mode = ui::FileSelectMode::Save;
  const ui::FileSelectResult chosen = gui.dialogs.fileSelectPopup(request);
  // A cancelled dialog ends the command silently, with nothing written.
  if (chosen.status <= 0 || chosen.path.empty()) return;
  // As the other saves: a name without ".tvk" gets it, so that the file can
  // be opened again; a bare name lands in the dialog's directory, and the
  // listing always goes beside the averages, never into the working directory.
  std::filesystem::path path = chosen.path.is_absolute() ? chosen.path : gui.app.files.Dir / chosen.path;
  // The ending is appended, not exchanged: "run" becomes "run.tvk" and "run.dat" becomes
  // "run.dat.tvk". The comparison is case-sensitive, so "run.TVK" becomes "run.TVK.tvk".
  if (path.extension() != ".tvk") path += ".tvk";
  // Uses the final path's directory. The listing's name is fixed, so two saves into one directory
  // share the same listing path.
  const std::filesystem::path listing = path.parent_path() / kAverageListingName;
  const Recording& rec = gui.app.rec;
  const PanelTexts texts = panelTexts(*gui.panels.HMain, rec);
  // Calls the overload that does the writing; averages and listing share one status, so success is
  // reported for both together.
  const Status saved = SaveSpikeAverage(rec, texts, tool.state.trigger, path, listing);
  if (!saved.ok()) {
    gui.dialogs.messagePopup(kErrorTitle, saved.error);
    return;
  }
  gui.dialogs.messagePopup(kSavedTitle, "Saved the averages in " + path.string() + " and their listing in " +
                                            listing.string() + ".");
  showStatus(gui, "Averages saved to " + shownPath(gui.app.files.Dir, path) + " and " +
                      shownPath(gui.app.files.Dir, listing));
}

// Marks, tables, lines and buttons are reset together: an enabled command would otherwise work on
// emptied tables. Works without earlier results too, since removing an undrawn mark does nothing.
void Clear_spikes(SpikeTool& tool) {
  tool.Plot.remove();
  tool.state.Clear_spikes();
  clearRangeResults(tool);
  setResultCommandsEnabled(tool, false);
  tool.gui.panels.HMain->clearReadings();
}

// Resets the state first, then lets Clear_spikes take care of everything visible; this is what the
// hooks in gui call.
void clear_data(SpikeTool& tool) {
  tool.state.clear_data();
  Clear_spikes(tool);
}

}  // namespace vantrel
