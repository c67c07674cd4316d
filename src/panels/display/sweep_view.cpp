/*
 * Steps through the sweeps of a recording, overlays them in a panel and puts a command waveform
 * under the channels. The sweep index in gui.app.sweepView.current, -1 for the whole recording, is
 * the state shared by the text line, the navigation and the overlay's red trace. The next and
 * previous steps end in showSweep, which stores the index before it moves the time window and
 * cursors and refreshes the panel. A command trace travels through gui.display: showCommandTrace
 * fills the values and asks for a replot. installSweepView builds the widgets the helpers look up
 * and ties everything to buttons, menu actions and the opening hooks.
 */
#include "panels/display/sweep_view.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "formats/abf_protocol.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "panels/display/time_window.h"
#include "ui/commit_spin_box.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

// Six significant digits without trailing zeros: 500.0 gives "500", 1234567 gives "1.23457e+06".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

constexpr int kOverlayGrey = 0xA0A0A0;
constexpr int kOverlayRed = 0xFF0000;

// The overlay is found by its type among the panel's children, so the result is null until
// installSweepView has added it.
SweepOverlay* overlayOf(Gui& gui) {
  return gui.panels.HSweeps == nullptr ? nullptr : gui.panels.HSweeps->findChild<SweepOverlay*>();
}

// Run after each change of the current sweep, so that the text line and the overlay's red trace
// follow it together.
void refreshLine(Gui& gui) {
  if (gui.panels.HSweeps == nullptr) return;
  if (auto* line = gui.panels.HSweeps->findChild<QLabel*>(QStringLiteral("sweepLine")))
    line->setText(QString::fromStdString(sweepViewText(gui)));
  if (SweepOverlay* overlay = overlayOf(gui); overlay != nullptr && overlay->channel >= 0)
    overlay->highlight(gui.app.sweepView.current);
}

// Turns the overlay on for the active channel, or off.
void overlaySweeps(Gui& gui, bool on) {
  SweepOverlay* overlay = overlayOf(gui);
  if (overlay == nullptr) return;
  const Recording& rec = gui.app.rec;
  if (!on) {
    overlay->clear();
    return;
  }
  // The check box stays on here, and the afterOpen hook reads it again, so the next recording
  // opened gets its overlay without another click.
  if (gui.app.FileOpen == 0 || rec.Ch_size <= 0 || rec.NumChannels <= 0) {
    overlay->clear();
    showStatus(gui, "No recording is open: there are no sweeps to overlay.");
    return;
  }
  // The box may hold a channel this recording does not have: 5 with four channels gives channel 3.
  const int c = std::clamp(gui.panels.HMain->activeChannel->value(), 0, rec.NumChannels - 1);
  overlay->show(rec, c, gui.app.sweepView.current);
  showStatus(gui, std::to_string(rec.sweeps().size()) + " sweeps of channel " + std::to_string(c) +
                      " overlaid from each sweep's start");
}

QComboBox* commandChoiceOf(Gui& gui) {
  return gui.panels.HSweeps == nullptr ? nullptr
                                       : gui.panels.HSweeps->findChild<QComboBox*>(QStringLiteral("commandTrace"));
}

// The outputs the open file describes, for the command-trace choice.
void fillCommandChoice(Gui& gui) {
  QComboBox* choice = commandChoiceOf(gui);
  if (choice == nullptr) return;
  // Clearing and filling the list changes the current index, which would otherwise run
  // showCommandTrace in the middle of the fill.
  const QSignalBlocker quiet(choice);
  choice->clear();
  // Added ahead of the early returns, so the list has this entry even without a file; its data,
  // -1, is what showCommandTrace takes as no trace.
  choice->addItem(QObject::tr("none"), -1);
  std::error_code ec;
  const std::filesystem::path& file = gui.app.files.Filename;
  if (gui.app.FileOpen == 0 || file.empty() || !std::filesystem::exists(file, ec)) return;
  const Result<OutputProtocols> protocols = readOutputProtocols(file);
  if (!protocols.ok()) return;
  for (const OutputProtocol& o : protocols.value.outputs)
    choice->addItem(QObject::tr("output %1 %2(%3)")
                        .arg(o.dac)
                        .arg(o.name.empty() ? QString() : QString::fromStdString(o.name) + QStringLiteral(" "))
                        .arg(QString::fromStdString(o.unit)),
                    o.dac);
}

}  // namespace

// Empties the old trace, reads the new one if an output is asked for, then replots in either case,
// so that a failed or switched-off trace also loses its graph. PlotData builds a command graph
// just when commandValues is not empty.
void showCommandTrace(Gui& gui, int dac) {
  DisplayState& d = gui.display;
  // The graph plots the values about to change: its plots go first.
  if (d.commandGraph != nullptr) d.commandGraph->deleteAllPlots();
  d.commandValues.clear();
  d.commandLabel.clear();
  if (dac >= 0 && gui.app.FileOpen == 1) {
    const Recording& rec = gui.app.rec;
    try {
      const Result<CommandWaveforms> waves = readCommandWaveforms(gui.app.files.Filename, rec, dac);
      const CommandOutput* output = waves.ok() ? waves.value.output(dac) : nullptr;
      if (output == nullptr) {
        // The most specific reason wins: the read error, else the first warning, else a general
        // sentence.
        const std::string why = !waves.ok()                  ? waves.error
                                : waves.value.warnings.empty() ? "the file describes no analog output " + std::to_string(dac)
                                                               : waves.value.warnings.front();
        showStatus(gui, "No command trace: " + why);
      } else {
        // As long as the channels, joined like them.
        d.commandValues.reserve(static_cast<std::size_t>(std::max(0, rec.Ch_size)));
        for (const std::vector<double>& sweep : output->sweeps)
          d.commandValues.insert(d.commandValues.end(), sweep.begin(), sweep.end());
        // Makes the trace exactly Ch_size values long. With 900 joined values and 1000 samples the
        // last value is repeated 100 times; a longer trace is cut, and an output without values
        // becomes zeros.
        d.commandValues.resize(static_cast<std::size_t>(std::max(0, rec.Ch_size)),
                               d.commandValues.empty() ? 0.0 : d.commandValues.back());
        d.commandLabel = "Command " + std::to_string(dac) + " (" + output->unit + ")";
      }
    } catch (const std::bad_alloc&) {
      // A partly joined trace is dropped, so that it is neither plotted nor announced as shown
      // below.
      d.commandValues = {};
      showStatus(gui, "No command trace: there is not enough memory for its " + std::to_string(rec.Ch_size) +
                          " values.");
    }
  }
  if (shownGraphs(gui) > 0) replotCurrentWindow(gui, true);
  if (!d.commandValues.empty())
    showStatus(gui, d.commandLabel + " shown under the channels");
}

SweepOverlay::SweepOverlay(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  toggle = new QCheckBox(tr("Overlay all sweeps"), this);
  graph = new ui::Graph(this);
  graph->setMinimumHeight(160);
  graph->setXAutoscale();
  graph->setYAutoscale();
  column->addWidget(toggle);
  column->addWidget(graph, 1);
}

// The plots point into samples_, so they go before the samples do. The highlight's handle goes
// with them, and highlighted_ must say so or the next highlight would delete a plot that no longer
// exists.
void SweepOverlay::clear() {
  graph->deleteAllPlots();
  highlighted_ = false;
  samples_.clear();
  samples_.shrink_to_fit();
  sweeps_.clear();
  channel = -1;
}

// This overload hides QWidget::show(), so showing the widget itself through a SweepOverlay pointer
// needs the qualified name.
void SweepOverlay::show(const Recording& rec, int c, int current) {
  clear();
  sweeps_ = rec.sweeps();
  dtMs_ = rec.Dt;
  // The copy is made from the channel's view: a channel still counts is not
  // converted whole beside it.
  const ChannelSamples x = rec.samples(c);
  // Sized once before plotting: the plots below hold spans into this buffer, and a later resize
  // could move it under them.
  samples_.resize(x.size());
  x.copyTo(0, x.size(), samples_.data());
  for (const Sweep& s : sweeps_) {
    // Stops at the first sweep that runs past the samples held: with 1000 samples and sweeps of
    // 300, the three up to 900 are drawn and the one ending at 1200 is not.
    if (s.end() > static_cast<std::int64_t>(samples_.size())) break;
    graph->plotWaveform(std::span<const double>(samples_).subspan(static_cast<std::size_t>(s.start),
                                                                  static_cast<std::size_t>(s.length)),
                        0.0, dtMs_, kOverlayGrey);
  }
  channel = c;
  highlight(current);
}

// Removes the previous red trace first, so at most one exists; an index outside the sweeps, such
// as -1 for the whole recording, leaves none.
void SweepOverlay::highlight(int k) {
  if (highlighted_) graph->deletePlot(highlight_);
  highlighted_ = false;
  if (k < 0 || static_cast<std::size_t>(k) >= sweeps_.size()) return;
  const Sweep& s = sweeps_[static_cast<std::size_t>(k)];
  // The same limit as in show, so a sweep that has no grey trace for lack of samples gets no red
  // one.
  if (s.end() > static_cast<std::int64_t>(samples_.size())) return;
  // On top of the grey sweeps, which stay in the graph's cached picture.
  highlight_ = graph->plotWaveformOnTop(
      std::span<const double>(samples_).subspan(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.length)),
      0.0, dtMs_, kOverlayRed, ui::LineStyle::Thick);
  highlighted_ = true;
}

// The stored index counts from 0 and the text from 1, so index 2 reads "Sweep 3". An index outside
// the sweeps reads as the whole recording.
std::string sweepViewText(const Gui& gui) {
  const Recording& rec = gui.app.rec;
  if (gui.app.FileOpen == 0 || rec.Ch_size <= 0) return "No recording is open.";
  const std::vector<Sweep> sweeps = rec.sweeps();
  const int n = static_cast<int>(sweeps.size());
  const int k = gui.app.sweepView.current;
  if (k < 0 || k >= n) return std::to_string(n) + (n == 1 ? " sweep" : " sweeps") + ": whole recording";
  return "Sweep " + std::to_string(k + 1) + " of " + std::to_string(n) + " (" +
         number(static_cast<double>(sweeps[static_cast<std::size_t>(k)].length) * rec.Dt) + " ms)";
}

void showSweep(Gui& gui, int k) {
  if (shownGraphs(gui) == 0) {
    showStatus(gui, "No recording is shown: there are no sweeps to show.");
    return;
  }
  const Recording& rec = gui.app.rec;
  const std::vector<Sweep> sweeps = rec.sweeps();
  k = std::clamp(k, 0, static_cast<int>(sweeps.size()) - 1);
  const Sweep& s = sweeps[static_cast<std::size_t>(k)];
  const double t0 = static_cast<double>(s.start) * rec.Dt;
  // The end is one past the last sample, so the window spans the sweep's full length times Dt and
  // ends where an adjoining sweep starts.
  const double t1 = static_cast<double>(s.end()) * rec.Dt;
  // From one sweep to another the cursors keep their time in the sweep.
  const int before = gui.app.sweepView.current;
  // Example with sweeps of 500 ms: going from index 1 to 3 gives 1500 - 500 = 1000, so a cursor at
  // 620 ms moves to 1620 ms, still 120 ms into its sweep. Coming from the whole recording, the
  // shift is 0 and the cursors stay.
  const double shift = before >= 0 && before < static_cast<int>(sweeps.size())
                           ? t0 - static_cast<double>(sweeps[static_cast<std::size_t>(before)].start) * rec.Dt
                           : 0.0;
  // Stored after the old index has given the shift, and before refreshLine and sweepViewText read
  // it.
  gui.app.sweepView.current = k;
  SetX(gui, t0, t1);
  SetScroll(gui, t0, t1);
  for (int i = 0; i < shownGraphs(gui) && shift != 0.0; ++i) {
    ui::Graph* graph = shownGraph(gui, i);
    for (int c = 1; graph != nullptr && c <= graph->cursorCount(); ++c) {
      const QPointF p = graph->cursorPosition(c);
      graph->setCursorPosition(c, p.x() + shift, p.y());
    }
  }
  // Must follow the cursor moves, or the readouts would be taken at the old positions.
  Get_cursor_Values(gui);
  refreshLine(gui);
  showStatus(gui, sweepViewText(gui) + ": " + number(t0) + " to " + number(t1) + " ms of the recording");
}

void nextSweep(Gui& gui) {
  const int n = static_cast<int>(gui.app.rec.sweeps().size());
  const int k = gui.app.sweepView.current;
  // The test for k >= 0 matters when there are no sweeps: k = -1 then equals n - 1, and the step
  // must go on to showSweep, not report sweep 0 as the last.
  if (k >= n - 1 && k >= 0) {
    showStatus(gui, "Sweep " + std::to_string(k + 1) + " is the last sweep.");
    return;
  }
  showSweep(gui, k < 0 ? 0 : k + 1);
}

void previousSweep(Gui& gui) {
  const int n = static_cast<int>(gui.app.rec.sweeps().size());
  const int k = gui.app.sweepView.current;
  if (k == 0) {
    showStatus(gui, "Sweep 1 is the first sweep.");
    return;
  }
  // From the whole recording the step back lands on the last sweep: index 12 of 13.
  showSweep(gui, k < 0 ? n - 1 : k - 1);
}

void showAllSweeps(Gui& gui) {
  // Reset first, since refreshLine takes both the text and the removal of the red trace from it;
  // this happens even when no graph is shown.
  gui.app.sweepView.current = -1;
  refreshLine(gui);
  if (shownGraphs(gui) == 0) return;
  Fit(gui);
  showCursorReadouts(gui);  // back in the recording's time
  showStatus(gui, sweepViewText(gui));
}

// Needs HSweeps and HMain to exist. The handlers and hooks keep a plain pointer to gui, so it must
// outlive them.
void installSweepView(Gui& gui) {
  ToolPanel* panel = gui.panels.HSweeps;
  auto* line = new QLabel(panel);
  // refreshLine finds the label by this name, as commandChoiceOf finds the box below by
  // "commandTrace"; a changed name must change in both places.
  line->setObjectName(QStringLiteral("sweepLine"));
  panel->body->addWidget(line);
  auto* row = new QHBoxLayout;
  auto* previous = new QPushButton(QObject::tr("Previous"), panel);
  previous->setObjectName(QStringLiteral("previousSweep"));
  auto* next = new QPushButton(QObject::tr("Next"), panel);
  next->setObjectName(QStringLiteral("nextSweep"));
  auto* all = new QPushButton(QObject::tr("Whole recording"), panel);
  all->setObjectName(QStringLiteral("allSweeps"));
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(all);
  panel->body->addLayout(row);
  auto* commandRow = new QHBoxLayout;
  auto* commandChoice = new QComboBox(panel);
  commandChoice->setObjectName(QStringLiteral("commandTrace"));
  commandChoice->setToolTip(QObject::tr("An analog output's command waveform, shown under the recorded channels"));
  commandRow->addWidget(new QLabel(QObject::tr("Command trace"), panel));
  commandRow->addWidget(commandChoice, 1);
  panel->body->addLayout(commandRow);
  auto* overlay = new SweepOverlay(panel);
  panel->body->addWidget(overlay, 1);
  panel->resize(520, 360);
  Gui* g = &gui;
  QObject::connect(previous, &QPushButton::clicked, panel, [g] { previousSweep(*g); });
  QObject::connect(next, &QPushButton::clicked, panel, [g] { nextSweep(*g); });
  QObject::connect(all, &QPushButton::clicked, panel, [g] { showAllSweeps(*g); });
  QObject::connect(overlay->toggle, &QCheckBox::toggled, panel, [g](bool on) { overlaySweeps(*g, on); });
  QObject::connect(commandChoice, &QComboBox::currentIndexChanged, panel,
                   [g, commandChoice] { showCommandTrace(*g, commandChoice->currentData().toInt()); });
  MainPanel& main = *gui.panels.HMain;
  QObject::connect(main.nextSweepAction, &QAction::triggered, &main, [g] { nextSweep(*g); });
  QObject::connect(main.previousSweepAction, &QAction::triggered, &main, [g] { previousSweep(*g); });
  QObject::connect(main.showSweepsAction, &QAction::triggered, panel, [g, panel] {
    refreshLine(*g);
    panel->display();
  });
  // The overlay shows the active channel: it follows a change of channel.
  QObject::connect(main.activeChannel, &QSpinBox::valueChanged, overlay, [g, overlay] {
    // An overlay that is off has channel -1 and is left alone, and one already showing the chosen
    // channel is not copied and plotted again.
    if (overlay->channel >= 0 && overlay->channel != g->panels.HMain->activeChannel->value())
      overlaySweeps(*g, true);
  });
  // The command trace belongs to the file it came from: dropped before the
  // next recording is shown.
  gui.onClearParameters.push_back([g] {
    DisplayState& d = g->display;
    // The graph's plots refer to commandValues, so they are deleted before the values. The empty
    // graph itself stays until PlotData discards it.
    if (d.commandGraph != nullptr) d.commandGraph->deleteAllPlots();
    d.commandValues = {};
    d.commandLabel.clear();
  });
  // A new recording: the browser starts from the whole recording, and an
  // overlay that is on shows the new sweeps.
  gui.afterOpen.push_back([g, overlay] {
    // Reset before the calls below, which read it: an old index would highlight a sweep of the new
    // recording.
    g->app.sweepView.current = -1;
    // Puts the choice back to "none" without emitting, which matches the trace already cleared by
    // the onClearParameters hook.
    fillCommandChoice(*g);
    overlaySweeps(*g, overlay->toggle->isChecked());
    refreshLine(*g);
  });
  fillCommandChoice(gui);
  refreshLine(gui);
}

}  // namespace vantrel
