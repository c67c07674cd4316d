#include "panels/display/cursors.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <algorithm>
#include <limits>

#include "core/window_math.h"
#include "panels/display/channel_layout.h"
#include "panels/display/plot_commands.h"
#include "panels/display/time_window.h"
#include "window/gui.h"
#include "window/main_panel.h"

namespace vantrel {

namespace {

ui::CursorAppearance normalCursor(int colour) {
  ui::CursorAppearance look;
  look.colour = colour;
  look.style = ui::CursorStyle::CrossHair;
  look.marker = ui::PointStyle::EmptySquare;
  // Cursors stay where they are dropped; lock-to-data puts them on the trace.
  look.mode = ui::CursorMode::FreeForm;
  return look;
}

// The active channel's graph, or null when it is not shown.
ui::Graph* activeGraph(const Gui& gui) {
  return shownGraph(gui, getGraphIndex(gui.display, gui.panels.HMain->activeChannel->value()));
}

// With lock-to-data on and zoom mode off, a cursor that moved since the last
// readout goes onto the trace: its value becomes the sample at its time.
QPointF lockedToData(const Gui& gui, int channel, ui::Graph& graph, int cursor, double lastTime) {
  QPointF p = graph.cursorPosition(cursor);
  if (gui.cursors.Cursor_locked != 1 || gui.timeWindow.ZoomIn == 1 || p.x() == lastTime) return p;
  const Recording& rec = gui.app.rec;
  const ChannelSamples samples = rec.samples(channel);  // one sample read, no channel converted
  const std::size_t count = samples.size();
  if (count == 0) return p;
  p.setY(samples[sampleIndexAt(p.x(), rec.Dt, count)]);
  graph.setCursorPosition(cursor, p.x(), p.y());
  return p;
}

// Where the readouts' times start: a sweep's start while one sweep is shown.
double readoutOrigin(const Gui& gui) {
  const TimeWindow w = currentWindow(gui);
  return sweepOriginMs(gui.app, w.t0, w.t1);
}

// Fills the time, dt and dY readouts from cursor 1 (and cursor 2 when there
// are two), times from `origin`, as the spikes panel and the other readers of
// cursors see them.
void fillReadouts(MainPanel& main, int n, QPointF p1, QPointF p2, double origin) {
  setBoxQuietly(main.deltaT, n == 2 ? p2.x() - p1.x() : p1.x() - origin);
  setBoxQuietly(main.deltaY, n == 2 ? p2.y() - p1.y() : p1.y());
  setBoxQuietly(main.cursorTime, p1.x() - origin);
}

void cursorsChanged(Gui& gui) {
  for (const auto& hook : gui.cursors.onCursorsChanged) hook();
}

}  // namespace

void blankAreaReadouts(MainPanel& main) {
  for (QDoubleSpinBox* box : {main.areaReadout, main.areaAboveReadout, main.maximumReadout, main.minimumReadout}) {
    setBoxQuietly(box, box->minimum());
  }
}

void channelValuesChanged(Gui& gui, int channel) {
  if (gui.panels.HMain->activeChannel->value() != channel) return;
  gui.cursors.lastCursor1Time = gui.cursors.lastCursor2Time = std::numeric_limits<double>::quiet_NaN();
  Get_cursor_Values(gui);
}

void blankCursorReadouts(MainPanel& main) {
  for (QDoubleSpinBox* box : {static_cast<QDoubleSpinBox*>(main.cursorTime), main.deltaT, main.deltaY}) {
    setBoxQuietly(box, box->minimum());
  }
  blankAreaReadouts(main);
}

void showCursorReadouts(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  ui::Graph* graph = activeGraph(gui);
  const int n = graph != nullptr ? graph->cursorCount() : 0;
  if (n == 0) {
    blankCursorReadouts(main);
  } else {
    fillReadouts(main, n, graph->cursorPosition(1), graph->cursorPosition(2), readoutOrigin(gui));
    // A second cursor just placed: the area and extremes belong to it at once,
    // not only after its first move. With one cursor there are none.
    if (n != 2) blankAreaReadouts(main);
    if (n == 2 && gui.timeWindow.ZoomIn != 1 && gui.cursors.areaAndExtremes)
      gui.cursors.areaAndExtremes(main.activeChannel->value());
  }
  cursorsChanged(gui);
}

int GraphClickCallback(Gui& gui, ui::Graph& graph, ui::GraphEvent event, const ui::GraphEventArgs& args) {
  const auto slot = static_cast<int>(args.callbackData);
  switch (event) {
    case ui::GraphEvent::LeftClick:
      if (shownGraph(gui, slot) == &graph) {
        setAttributesAccordingToChannel(gui, gui.display.Chans[static_cast<std::size_t>(slot)]);
      }
      return 0;
    case ui::GraphEvent::RightClick:
      SetNumberOfCursors(gui);
      return 0;
    case ui::GraphEvent::Commit:
      if (gui.timeWindow.ZoomIn == 1 && !zoomClick(gui, graph)) return 0;
      Get_cursor_Values(gui);
      return 0;
    case ui::GraphEvent::ValueChanged:
      // While a cursor is dragged, whatever shows the cursors follows it.
      if (gui.timeWindow.ZoomIn != 1) cursorsChanged(gui);
      return 0;
    default:
      return 0;
  }
}

void SetNumberOfCursors(Gui& gui) {
  if (gui.timeWindow.ZoomIn == 1) return;
  ui::Graph* graph = activeGraph(gui);
  if (graph == nullptr) return;
  gui.cursors.NumOfCursors = nextCursorCount(graph->cursorCount());
  SetCursors(gui);
}

void SetCursors(Gui& gui) {
  const int n = gui.cursors.NumOfCursors;
  const int count = n == 1 || n == 2 ? n : 0;
  for (int i = 0; i < gui.display.NumOfWindows; ++i) {
    ui::Graph* graph = shownGraph(gui, i);
    if (graph == nullptr) continue;
    graph->setCursorAppearance(1, normalCursor(kCursor1Colour));
    graph->setCursorAppearance(2, normalCursor(kCursor2Colour));
    graph->setCursorCount(count);
  }
  MainPanel& main = *gui.panels.HMain;
  for (QWidget* readout :
       {main.areaReadout, main.areaAboveReadout, main.maximumReadout, main.minimumReadout}) {
    readout->setEnabled(n == 2);
  }
  showCursorReadouts(gui);
}

void Get_cursor_Values(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  CursorState& cs = gui.cursors;
  const int channel = main.activeChannel->value();
  ui::Graph* graph = activeGraph(gui);
  // Without a cursor to read, the readouts show nothing rather than the
  // numbers of another graph or recording.
  if (graph == nullptr) {
    blankCursorReadouts(main);
    cursorsChanged(gui);
    return;
  }
  if (cs.applyPeakCursorLocks) cs.applyPeakCursorLocks();
  const int n = graph->cursorCount();
  if (n == 0) {
    blankCursorReadouts(main);
    cursorsChanged(gui);
    return;
  }

  const QPointF p1 = lockedToData(gui, channel, *graph, 1, cs.lastCursor1Time);
  if (n == 2) {
    const QPointF p2 = lockedToData(gui, channel, *graph, 2, cs.lastCursor2Time);
    fillReadouts(main, n, p1, p2, readoutOrigin(gui));
    cs.lastCursor2Time = p2.x();
    if (cs.areaAndExtremes) cs.areaAndExtremes(channel);
  } else {
    fillReadouts(main, n, p1, p1, readoutOrigin(gui));
    blankAreaReadouts(main);
    if (cs.peakPanelFollows) cs.peakPanelFollows(p1.x(), p1.y());
  }
  cs.lastCursor1Time = p1.x();
  cursorsChanged(gui);

  if (cs.SynchronizedCursors != 1) return;
  const int active = graph->activeCursor();
  const double time = graph->cursorPosition(active).x();
  for (int i = 0; i < gui.display.NumOfWindows; ++i) {
    ui::Graph* other = shownGraph(gui, i);
    if (other == nullptr || other == graph || other->cursorCount() < active) continue;
    other->setCursorPosition(active, time, other->cursorPosition(active).y());
  }
}

void adjustWindow(Gui& gui) {
  ui::Graph* graph = activeGraph(gui);
  if (graph == nullptr || graph->cursorCount() == 0) return;
  // The box shows sweep time while one sweep is shown.
  const double t = gui.panels.HMain->cursorTime->value() + readoutOrigin(gui);
  graph->setCursorPosition(1, t, graph->cursorPosition(1).y());
  if (gui.cursors.SynchronizedCursors == 1) {
    for (int i = 0; i < gui.display.NumOfWindows; ++i) {
      ui::Graph* other = shownGraph(gui, i);
      if (other == nullptr || other == graph || other->cursorCount() == 0) continue;
      other->setCursorPosition(1, t, other->cursorPosition(1).y());
    }
  }
  Get_cursor_Values(gui);
}

void LockCursorsToData(Gui& gui) {
  gui.cursors.Cursor_locked = gui.panels.HMain->lockCursorsAction->isChecked() ? 1 : 0;
}

void SynchronizedCursor(Gui& gui) {
  gui.cursors.SynchronizedCursors = gui.panels.HMain->synchronizedCursorsAction->isChecked() ? 1 : 0;
}

void installCursors(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  Gui* g = &gui;
  gui.graphCallback = [g](ui::Graph& graph, ui::GraphEvent event, const ui::GraphEventArgs& args) {
    return GraphClickCallback(*g, graph, event, args);
  };
  QObject::connect(main.cursorTime, &CommitDoubleSpinBox::committed, &main, [g] { adjustWindow(*g); });
  // Qt flips a check item's mark before it reports the choice.
  QObject::connect(main.lockCursorsAction, &QAction::triggered, &main, [g] { LockCursorsToData(*g); });
  QObject::connect(main.synchronizedCursorsAction, &QAction::triggered, &main,
                   [g] { SynchronizedCursor(*g); });
  for (QDoubleSpinBox* box : {static_cast<QDoubleSpinBox*>(main.cursorTime), main.deltaT, main.deltaY,
                              main.areaReadout, main.areaAboveReadout, main.maximumReadout, main.minimumReadout}) {
    box->setSpecialValueText(QStringLiteral(" "));  // shown at the minimum: a blank readout
  }
  SetCursors(gui);  // the readouts start dimmed and blank

  gui.onClearParameters.push_back([g] {
    g->cursors.Cursor_locked = 0;
    g->cursors.SynchronizedCursors = 0;
    g->panels.HMain->lockCursorsAction->setChecked(false);
    g->panels.HMain->synchronizedCursorsAction->setChecked(false);
  });
  gui.onInitialize.push_back([g] { Get_cursor_Values(*g); });
}

}  // namespace vantrel
