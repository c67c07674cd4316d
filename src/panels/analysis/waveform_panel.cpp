/*
 * Cuts the stretch between two cursors out of the active channel, marks its zero crossings,
 * averages its cycles into one unitary waveform and saves the record. The steps share
 * gui.app.waveform and build on each other in that order: ExtractWaveform(), FindZeroCrossings(),
 * ExtractUnitaryWaveform(), SaveWaveform(). The buttons lead through this order, as a finished
 * step enables the next one. The graph references the held window instead of copying it, so plots
 * are deleted before the window is replaced or released.
 */
#include "panels/analysis/waveform_panel.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/results.h"
#include "analysis/waveform.h"
#include "panels/display/plot_commands.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";
constexpr const char* kNoGraph =
    "The active channel is not shown. Switch it on or choose a shown channel and try again.";
constexpr const char* kNeedTwoCursorsHere = "You need atleast two cursors.";
// A light plot area, on which the white zero line, the cyan crossings and the
// black unitary waveform all show.
constexpr int kWaveformPlotArea = 0xC8C8C8;

}  // namespace

WaveformControls::WaveformControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  graph = new ui::Graph(this);
  graph->setMinimumSize(480, 280);
  graph->setPlotAreaColour(kWaveformPlotArea);
  column->addWidget(graph, 1);
  auto* form = new QFormLayout;
  minimumInterval = new QDoubleSpinBox(this);
  minimumInterval->setDecimals(4);
  minimumInterval->setRange(0.0, 1e9);
  minimumInterval->setSuffix(QStringLiteral(" ms"));
  minimumInterval->setKeyboardTracking(false);
  period = new QDoubleSpinBox(this);
  period->setDecimals(4);
  // Filled by FindZeroCrossings() and read-only for the user; the wide range keeps setValue() from
  // clamping the result.
  period->setRange(-1e12, 1e12);
  period->setSuffix(QStringLiteral(" ms"));
  period->setReadOnly(true);
  period->setButtonSymbols(QAbstractSpinBox::NoButtons);
  cycleCount = new QSpinBox(this);
  // Zero and negative counts can be entered; extractUnitaryWaveform() answers with the value the
  // box is to hold.
  cycleCount->setRange(-1000000, 1000000);
  cycleCount->setValue(1);
  form->addRow(tr("Minimum interval"), minimumInterval);
  form->addRow(tr("Average period"), period);
  form->addRow(tr("Cycles to average"), cycleCount);
  column->addLayout(form);
  auto* row = new QHBoxLayout;
  zeroCrossings = new QPushButton(tr("Zero crossings"), this);
  unitaryAverage = new QPushButton(tr("Unitary average"), this);
  save = new QPushButton(tr("Save"), this);
  row->addWidget(zeroCrossings);
  row->addWidget(unitaryAverage);
  row->addWidget(save);
  row->addStretch(1);
  column->addLayout(row);
  // No window is held yet, so there is nothing for these commands to work on.
  for (QPushButton* b : {zeroCrossings, unitaryAverage, save}) b->setEnabled(false);
}

WaveformTool::WaveformTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// Null when there is no waveform panel or the tool is not installed on it. The lookup works
// because the tool is made a child of that panel.
WaveformTool* waveformTool(Gui& gui) {
  return gui.panels.HWaveform != nullptr ? gui.panels.HWaveform->findChild<WaveformTool*>() : nullptr;
}

WaveformTool& installWaveformTools(Gui& gui) {
  // A second call returns the first tool, so buttons and hooks are not connected twice.
  if (WaveformTool* existing = waveformTool(gui)) return *existing;
  ToolPanel& panel = *gui.panels.HWaveform;
  auto* tool = new WaveformTool(gui, &panel);
  tool->controls = new WaveformControls(&panel);
  panel.body->addWidget(tool->controls);
  panel.resize(640, 480);
  WaveformTool& t = *tool;
  WaveformControls& c = *t.controls;
  // The command is captured by value, as the parameter is gone by the time of a click. Using the
  // tool as context ends the connection when it is destroyed.
  auto on = [&t](QPushButton* button, void (*command)(WaveformTool&)) {
    QObject::connect(button, &QPushButton::clicked, &t, [&t, command] { command(t); });
  };
  on(c.zeroCrossings, FindZeroCrossings);
  on(c.unitaryAverage, ExtractUnitaryWaveform);
  on(c.save, SaveWaveform);
  QObject::connect(gui.panels.HMain->showWaveformAction, &QAction::triggered, &t,
                   [&t] { ExtractWaveform(t); });
  // An average or crossings from the previous recording should not be carried on into the new one,
  // so both later steps are locked again.
  gui.afterOpen.push_back([&t] {
    t.controls->unitaryAverage->setEnabled(false);
    t.controls->save->setEnabled(false);
  });
  return t;
}

void ExtractWaveform(WaveformTool& tool) {
  Gui& gui = tool.gui;
  if (gui.timeWindow.ZoomIn == 1) {
    gui.dialogs.messagePopup(kErrorTitle, kZoomIsOnMessage);
    return;
  }
  const int c = gui.panels.HMain->activeChannel->value();
  // Null when the channel's graph is not shown, in which case there are no cursors to read.
  ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, c));
  if (graph == nullptr) {
    gui.dialogs.messagePopup(kErrorTitle, kNoGraph);
    return;
  }
  if (graph->cursorCount() < 2) {
    gui.dialogs.messagePopup(kErrorTitle, kNeedTwoCursorsHere);
    return;
  }
  const double x1 = graph->cursorPosition(1).x();
  const double x2 = graph->cursorPosition(2).x();
  const Recording& rec = gui.app.rec;
  // Ends silently without data, and keeps c within the recording before it is used as a channel
  // index.
  if (rec.Max_t_in_data <= 0.000001 || c >= rec.NumChannels) return;
  gui.panels.HWaveform->display();

  // The new window replaces the held one only when it is usable; the graph
  // references the held window, so its plots go first.
  WaveformState& state = gui.app.waveform;
  WaveformState next;
  // The record Wf is carried over, because the rest of the state starts afresh and the whole is
  // moved over the old one below.
  next.Wf = state.Wf;
  const Status cut = extractWaveform(next, rec.Ch_in_mV.view(static_cast<std::size_t>(c)), rec.Dt, x1, x2);
  if (!cut.ok()) {
    gui.dialogs.messagePopup(kErrorTitle, cut.error);
    return;
  }
  WaveformControls& w = *tool.controls;
  // Has to precede the move, which replaces the samples these plots refer to.
  w.graph->deleteAllPlots();
  state = std::move(next);
  w.graph->plotWaveform(state.Wftmp, 0.0, rec.Dt, gui.display.Colors[static_cast<std::size_t>(c)]);
  // The zero line spans the window: 500 samples at 0.1 ms end at 50 ms.
  w.graph->plotLine(0.0, 0.0, state.Wf_length * rec.Dt, 0.0, kZeroLineColour);
  w.zeroCrossings->setEnabled(true);
  // The crossings of the previous window are gone with it.
  w.unitaryAverage->setEnabled(false);
}

void FindZeroCrossings(WaveformTool& tool) {
  Gui& gui = tool.gui;
  WaveformControls& w = *tool.controls;
  WaveformState& state = gui.app.waveform;
  // A period needs two crossings. With fewer, the button stays enabled, so the minimum interval
  // can be changed and the search repeated.
  if (findZeroCrossings(state, w.minimumInterval->value(), gui.app.rec.Dt) <= 1) return;
  tool.crossingMarks.remove();
  // One zero per crossing puts the circles on the zero line.
  const std::vector<double> zeros(state.CrossOvers.size(), 0.0);
  tool.crossingMarks.handle = w.graph->plotXY(state.CrossOvers, zeros, kZeroCrossingColour,
                                              ui::XYStyle::Markers, ui::PointStyle::Circle);
  tool.crossingMarks.graph = w.graph;
  // The average period is kept in Wf directly behind the kUnitaryPoints samples of the unitary
  // waveform.
  setBoxQuietly(w.period, state.Wf[kUnitaryPoints]);
  w.unitaryAverage->setEnabled(true);
  // The search is finished for this window; cutting a new one enables the button again.
  w.zeroCrossings->setEnabled(false);
}

void ExtractUnitaryWaveform(WaveformTool& tool) {
  Gui& gui = tool.gui;
  WaveformControls& w = *tool.controls;
  WaveformState& state = gui.app.waveform;
  // Needs a window that has not been released yet and at least one whole waveform counted in it.
  if (!state.windowHeld || state.NumOfWaveforms < 1) return;
  // Averaging releases the window the graph shows.
  w.graph->deleteAllPlots();
  const UnitaryResult r = extractUnitaryWaveform(state, w.cycleCount->value(), gui.app.rec.Dt);
  {
    // Putting the value back would otherwise signal a change as if the user had made it. The block
    // ends with the braces.
    const QSignalBlocker quiet(w.cycleCount);
    w.cycleCount->setValue(r.boxValue);
  }
  // An error does not end the command: the waveform in Wf is drawn all the same.
  if (!r.error.empty()) gui.dialogs.messagePopup(kErrorTitle, r.error);
  // A step of 1.0 makes x the point number from 0 to kUnitaryPoints - 1, not a time.
  w.graph->plotWaveform(std::span<const double>(state.Wf.data(), kUnitaryPoints), 0.0, 1.0,
                        kUnitaryWaveformColour);
  w.graph->plotLine(0.0, 0.0, kUnitaryPoints, 0.0, kZeroLineColour);
  w.save->setEnabled(true);
  // The window is released by now, so another average needs a new cut and a new search.
  w.unitaryAverage->setEnabled(false);
}

void SaveWaveform(WaveformTool& tool) {
  Gui& gui = tool.gui;
  ui::FileSelectRequest request;
  request.startDirectory = defaultStartDirectory();
  request.defaultPattern = "*.wfm";
  request.title = kWaveformSaveTitle;
  request.mode = ui::FileSelectMode::Save;
  const ui::FileSelectResult chosen = gui.dialogs.fileSelectPopup(request);
  // Cancelling the dialog writes nothing and gives no message.
  if (chosen.status <= 0 || chosen.path.empty()) return;
  const Status written = writeTextFile(chosen.path, formatWaveformRecord(gui.app.waveform));
  if (!written.ok()) {
    gui.dialogs.messagePopup(kErrorTitle, written.error);
    return;
  }
  gui.dialogs.messagePopup("SAVED", "Saved the waveform record in file " + chosen.path.string() + ".");
  showStatus(gui, "Waveform written to " + chosen.path.string());
}

// Only hides the panel; the held window, the record and the plots remain for the next time it is
// shown.
void QuitWaveform(WaveformTool& tool) { tool.gui.panels.HWaveform->hide(); }

}  // namespace vantrel
