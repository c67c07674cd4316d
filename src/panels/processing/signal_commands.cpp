/*
 * Carries the signal menu commands and the cursor readouts from the widgets to the sample arrays
 * and back. Derivative and Antiderivative look up the SignalTool, pass the recording and the
 * tool's bookkeeping to the computing overloads, and finish in redrawChannel. The area and extreme
 * functions only read samples, and share the checks of spanBetweenCursors. installSignalProcessing
 * has to run first: until then signalTool finds nothing, and the two commands that change samples
 * return without effect.
 */
#include "panels/processing/signal_commands.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenuBar>
#include <QSpinBox>
#include <functional>
#include <optional>

#include "dsp/filter.h"
#include "panels/analysis/spikes_panel.h"
#include "panels/display/channel_layout.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "panels/processing/filter_panel.h"
#include "panels/processing/fourier_panel.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";

// Redraws one channel on its graph over the whole recording; nothing when
// the channel has no graph. Everything read from the old values follows the
// new ones: the range kept for the channel, cursors that snap to the data,
// and for the active channel the y-range boxes, the offset slider and the
// cursor readouts.
void redrawChannel(Gui& gui, int channel) {
  ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, channel));
  if (graph == nullptr) return;
  DisplayState& d = gui.display;
  const auto c = static_cast<std::size_t>(channel);
  graph->deleteAllPlots();
  const ui::LineStyle style = d.LineThickness[c] != kThinLine ? ui::LineStyle::Thick : ui::LineStyle::Thin;
  graph->plotWaveform(gui.app.rec.samples(channel), 0.0, gui.app.rec.Dt, d.Colors[c], style, nullptr);
  // Read after plotWaveform, so this is the range the graph took for the new values. The offset is
  // its middle: a range of -2 to 6 gives -2 + 8 / 2 = 2.
  const ui::AxisRange y = graph->yRange();
  d.Maxv[c] = y.max;
  d.Minv[c] = y.min;
  d.Offset[c] = y.min + (y.max - y.min) / 2.0;
  // The y-range boxes, the slider and the readouts belong to the active channel, so a redraw of
  // another channel must end here and leave them alone.
  if (gui.panels.HMain->activeChannel->value() != channel) return;
  setAttributesAccordingToChannel(gui, channel);
  channelValuesChanged(gui, channel);
}

// The span between the two cursors of the channel's graph, after the checks
// both computations share; nothing (and maybe a message) when they fail.
std::optional<CursorSpan> spanBetweenCursors(Gui& gui, int channel) {
  if (gui.display.Plotted == 0) return std::nullopt;
  if (gui.timeWindow.ZoomIn == 1) {
    gui.dialogs.messagePopup(kErrorTitle, kZoomIsOnMessage);
    return std::nullopt;
  }
  ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, channel));
  // Both the shared cursor count and the graph's own count must reach two before cursor 2 is read
  // below. A missing graph passes over the second test, so too few cursors still give the message,
  // while a missing graph alone ends silently.
  if (gui.cursors.NumOfCursors < 2 || (graph != nullptr && graph->cursorCount() < 2)) {
    gui.dialogs.messagePopup(kErrorTitle, kNeedTwoCursorsForArea);
    return std::nullopt;
  }
  // A channel without a graph has no cursors to measure between.
  if (graph == nullptr) return std::nullopt;
  const QPointF p1 = graph->cursorPosition(1);
  const QPointF p2 = graph->cursorPosition(2);
  const Recording& rec = gui.app.rec;
  return cursorSpan(p1.x(), p1.y(), p2.x(), p2.y(), rec.Dt, rec.samples(channel).size());
}

// Fills both area readouts on the way and returns the whole result, so that CalculateArea and
// AreaCurve share one computation and one set of checks.
std::optional<AreaResult> areaOf(Gui& gui, int channel) {
  const std::optional<CursorSpan> span = spanBetweenCursors(gui, channel);
  if (!span) return std::nullopt;
  const AreaResult a = channelAreaBetween(gui.app.rec.samples(channel), *span, gui.app.rec.Dt);
  MainPanel& main = *gui.panels.HMain;
  setBoxQuietly(main.areaReadout, a.area);
  setBoxQuietly(main.areaAboveReadout, a.areaAbove);
  return a;
}

}  // namespace

SignalTool::SignalTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// The tool is found as a child of HMain, which it gets as its parent on installation, so no
// separate pointer has to be kept in step with its lifetime.
SignalTool* signalTool(Gui& gui) {
  return gui.panels.HMain != nullptr ? gui.panels.HMain->findChild<SignalTool*>() : nullptr;
}

SignalTool& installSignalProcessing(Gui& gui) {
  // A second pass would add another menu, push another reset and wrap clear_data once more.
  if (SignalTool* existing = signalTool(gui)) return *existing;
  MainPanel& main = *gui.panels.HMain;
  auto* tool = new SignalTool(gui, &main);
  installFilterTool(gui);
  installFourierTool(gui);

  QMenu* menu = new QMenu(QObject::tr("&Signal"), &main);
  // Goes before the third entry of the menu bar. With fewer entries value(2) is null, and
  // insertMenu then appends the menu at the end.
  main.menuBar()->insertMenu(main.menuBar()->actions().value(2), menu);
  tool->derivativeAction = menu->addAction(QObject::tr("Derivative"));
  tool->antiderivativeAction = menu->addAction(QObject::tr("Antiderivative"));
  menu->addSeparator();
  tool->areaAction = menu->addAction(QObject::tr("Area between cursors"));
  Gui* g = &gui;
  // With the tool as context object the connections end when it is destroyed. The lambdas hold a
  // plain pointer, so the Gui must outlive the tool.
  QObject::connect(tool->derivativeAction, &QAction::triggered, tool, [g] { Derivative(*g); });
  QObject::connect(tool->antiderivativeAction, &QAction::triggered, tool, [g] { Antiderivative(*g); });
  QObject::connect(tool->areaAction, &QAction::triggered, tool, [g] { AreaCurve(*g); });

  // This assignment replaces whatever function the hook held before, unlike clear_data below,
  // which is chained.
  gui.cursors.areaAndExtremes = [g](int channel) {
    CalculateArea(*g, channel);
    CalculateMaxMinMinusBaseline(*g, channel);
  };
  SignalTool* t = tool;
  gui.onClearParameters.push_back([t] {
    // The flags go first: clearPlainOrgData spares channels still marked as derivatives, and after
    // opening a file none may be spared.
    t->derivative.clearFlags();
    t->derivative.clearPlainOrgData();
  });
  // clear_data also runs when the user picks another active channel: the
  // kept first values of a channel that still holds a derivative survive it.
  std::function<void()> previous = gui.channelLayout.clear_data;
  // The earlier function is captured by value, because the member it came from is overwritten
  // here. It may be empty, and calling an empty std::function throws, hence the test.
  gui.channelLayout.clear_data = [previous, t] {
    if (previous) previous();
    t->derivative.clearPlainOrgData();
  };
  return *tool;
}

void Derivative(Gui& gui) {
  SignalTool* tool = signalTool(gui);
  if (tool == nullptr || gui.display.Plotted == 0) return;
  const int channel = gui.panels.HMain->activeChannel->value();
  if (channel < 0 || channel >= gui.app.rec.NumChannels) return;
  // The arguments select the overload that works on the recording, so this is no recursion. On an
  // error the function leaves before the redraw, and the graph, range and readouts stay as they
  // were.
  if (const Status done = Derivative(gui.app.rec, tool->derivative, channel); !done.ok()) {
    gui.dialogs.messagePopup(kErrorTitle, done.error);
    return;
  }
  redrawChannel(gui, channel);
  showStatus(gui, "Derivative of " + gui.panels.HMain->channelName(channel));
}

void Antiderivative(Gui& gui) {
  SignalTool* tool = signalTool(gui);
  if (tool == nullptr) return;
  const int channel = gui.panels.HMain->activeChannel->value();
  if (!Antiderivative(gui.app.rec, tool->derivative, channel)) {
    gui.panels.HError2->setMessage(kNotDerivatedMessage);
    gui.panels.HError2->display();
    return;
  }
  redrawChannel(gui, channel);
  showStatus(gui, gui.panels.HMain->channelName(channel) + " restored from its derivative");
}

// A result of 0.0 can be a true zero area or a failed check. Code that must tell them apart uses
// areaOf, as AreaCurve does.
double CalculateArea(Gui& gui, int channel) {
  const std::optional<AreaResult> a = areaOf(gui, channel);
  return a ? a->area : 0.0;
}

void CalculateMaxMinMinusBaseline(Gui& gui, int channel) {
  const std::optional<CursorSpan> span = spanBetweenCursors(gui, channel);
  if (!span) return;
  const Extremes e = channelExtremesBetween(gui.app.rec.samples(channel), *span);
  MainPanel& main = *gui.panels.HMain;
  setBoxQuietly(main.maximumReadout, e.maximum);
  setBoxQuietly(main.minimumReadout, e.minimum);
}

void AreaCurve(Gui& gui) {
  const int channel = gui.panels.HMain->activeChannel->value();
  const std::optional<AreaResult> a = areaOf(gui, channel);
  if (!a) return;
  // Units is indexed only within kMaxChannels; outside that range the message gets an empty unit
  // text.
  const std::string unit =
      channel >= 0 && channel < kMaxChannels ? gui.app.rec.Units[static_cast<std::size_t>(channel)] : "";
  gui.dialogs.messagePopup(kAreaTitle, areaMessage(*a, unit));
}

}  // namespace vantrel
