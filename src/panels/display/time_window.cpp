/*
 * Keeps one time window in step across the graphs, the two time boxes and the scroll bar. Buttons,
 * shortcuts, wheel turns and committed boxes work out a new window, which goes to the boxes and
 * graphs and then through SetScroll to the bar; a move of the bar itself goes through SetX alone.
 * Zoom mode gathers two corners in zoomClick, shows the rectangle, and a timer then runs
 * applyPendingZoom. That pending state lives in gui.timeWindow and is withdrawn before the graphs
 * are rebuilt, so cancelPendingZoom comes ahead of PlotData. installTimeWindow makes the
 * connections and needs the panels to exist.
 */
#include "panels/display/time_window.h"

#include <QAction>
#include <QChildEvent>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "panels/display/channel_layout.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "ui/event_loop.h"
#include "ui/offset_slider.h"
#include "ui/scrollbar.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace vantrel {

namespace {

constexpr int kZoomCursorColour = 0xFF0000;
constexpr int kZoomRectangleColour = 0x000000;
// The narrowest window the mouse wheel zooms to, in samples.
constexpr double kWheelMinSamples = 4.0;

// Compares addresses only and does not look inside the graph, so it can be asked about a pointer
// whose graph may be gone. Gives -1 when no shown slot holds it.
int slotOf(const Gui& gui, const ui::Graph* graph) {
  for (int i = 0; i < shownGraphs(gui); ++i) {
    if (gui.display.Graphs[static_cast<std::size_t>(i)] == graph) return i;
  }
  return -1;
}

void setGraphsXRange(const Gui& gui, double t0, double t1) {
  // Worked out once from the window, so the graphs label their time axes from the same origin.
  const double origin = sweepOriginMs(gui.app, t0, t1);
  for (int i = 0; i < shownGraphs(gui); ++i) {
    if (ui::Graph* graph = shownGraph(gui, i)) {
      graph->setXRange(t0, t1);
      graph->setXLabelOrigin(origin);
    }
  }
  // The command graph is not reached by the loop over the shown slots, so it has to be moved along
  // separately.
  if (ui::Graph* command = gui.display.commandGraph; command != nullptr && gui.display.Plotted == 1) {
    command->setXRange(t0, t1);
    command->setXLabelOrigin(origin);
  }
}

// Every graph gets exactly one red free-form cursor of its own look.
void giveZoomCursors(Gui& gui) {
  ui::CursorAppearance look;
  look.colour = kZoomCursorColour;
  look.style = ui::CursorStyle::CrossHair;
  look.marker = ui::PointStyle::Circle;
  look.mode = ui::CursorMode::FreeForm;
  for (int i = 0; i < shownGraphs(gui); ++i) {
    ui::Graph* graph = shownGraph(gui, i);
    if (graph == nullptr) continue;
    // The zoom cursor is cursor 1, the one zoomClick reads its corners from.
    graph->setCursorAppearance(1, look);
    graph->setCursorCount(1);
    graph->setActiveCursor(1);
  }
}

// Withdraws a rectangle still on show: its graph keeps the view it had.
void cancelPendingZoom(Gui& gui) {
  TimeWindowState& tw = gui.timeWindow;
  if (!tw.zoomPending) return;
  tw.zoomPending = false;
  // The timer of the withdrawn rectangle still fires; the new number makes applyPendingZoom ignore
  // it.
  ++tw.zoomGeneration;
  if (ui::Graph* graph = tw.pendingGraph) {
    graph->deletePlot(tw.pendingRectangle);
    // zoomClick fixed the y range for the time the rectangle was on show, so an axis that was
    // autoscaling has to be switched back.
    if (tw.pendingYWasAutoscaled) graph->setYAutoscale();
  }
  tw.pendingGraph = nullptr;
}

// The second half of a zoom, once the rectangle has been on show.
void applyPendingZoom(Gui& gui, std::uint64_t generation) {
  TimeWindowState& tw = gui.timeWindow;
  // Only the timer belonging to the rectangle now on show may go on. If rectangle 5 was withdrawn
  // (count 6) and another drawn (count 7), the timer carrying 5 stops here and the one carrying 7
  // applies the zoom.
  if (!tw.zoomPending || tw.zoomGeneration != generation) return;
  // Cleared before UnZoom is called below: UnZoom runs cancelPendingZoom, which would otherwise
  // treat the rectangle as withdrawn and bring back the y autoscale over the zoomed range.
  tw.zoomPending = false;
  ui::Graph* graph = tw.pendingGraph;
  // The slot is looked up before the graph is used, as the pointer may have outlived its graph.
  const int slot = slotOf(gui, graph);
  if (graph == nullptr || slot < 0) {
    // The graphs were rebuilt meanwhile: nothing to zoom.
    UnZoom(gui);
    return;
  }
  const ZoomRectangle& r = tw.pendingZoom;
  // The view to go back to is stored only when the zoom really happens, so a withdrawn rectangle
  // leaves the target of Zoom_Out as it was.
  tw.MinvB4Zoomin = tw.pendingYBefore.lo;
  tw.MaxvB4Zoomin = tw.pendingYBefore.hi;
  tw.MintB4Zoomin = tw.pendingXBefore.t0;
  tw.MaxtB4Zoomin = tw.pendingXBefore.t1;
  // The channel is remembered rather than the graph or its slot; Zoom_Out looks the graph up again
  // from it.
  tw.LastActiveChan = gui.display.Chans[static_cast<std::size_t>(slot)];

  // The value range applies to the clicked graph alone, while the time range goes to every shown
  // graph through SetX.
  graph->setYRange(r.bottom, r.top);
  SetX(gui, r.left, r.right);
  tw.FirstTime = 1;
  SetScroll(gui, r.left, r.right);
  showYRange(gui, r.bottom, r.top);
  graph->deletePlot(tw.pendingRectangle);
  tw.pendingGraph = nullptr;
  UnZoom(gui);
  Get_cursor_Values(gui);
}

void storeFirstCorner(TimeWindowState& tw, ui::Graph& graph, QPointF corner) {
  tw.firstCornerX = corner.x();
  tw.firstCornerY = corner.y();
  tw.firstCornerGraph = &graph;
}

// Wheel turns over the plot panel: over a trace graph they zoom around the
// pointer's time, with Shift (or a sideways wheel, or over the scroll bar)
// they scroll. The navigator watches the panel and every widget put on it,
// so a turn is caught on the graph itself.
class WheelNavigator final : public QObject {
 public:
  // Being a child of the panel, the navigator is destroyed with it. Widgets already on the panel
  // are watched from here, later ones through ChildAdded in eventFilter.
  WheelNavigator(Gui& gui, QWidget* panel) : QObject(panel), gui_(gui) {
    panel->installEventFilter(this);
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->installEventFilter(this);
  }

  // Returning true ends the event here; false lets it go on to the watched widget as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Graphs and scroll bars are made anew while the program runs, so each widget added to the
    // panel gets the filter too.
    if (event->type() == QEvent::ChildAdded && watched == gui_.panels.HPlot) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) child->installEventFilter(this);
      return false;
    }
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint delta = wheel->angleDelta();
    // Qt reports 120 units for a usual wheel notch, and finer devices send less. A delta of (0,
    // 120) is one notch of zoom, (0, 30) a quarter, and (120, 0) one notch of scrolling; (0, 0)
    // counts as sideways but leaves at the zero check below.
    const bool sideways = delta.y() == 0;
    const double notches = (sideways ? delta.x() : delta.y()) / 120.0;
    if (notches == 0.0 || shownGraphs(gui_) == 0) return false;
    // The event may come from the panel or from any widget on it, so the position is taken on the
    // screen and mapped into each candidate.
    const QPoint global = wheel->globalPosition().toPoint();
    const ui::Graph* bar = gui_.timeWindow.HScrollBar;
    const bool overBar =
        bar != nullptr && bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(global));
    if (sideways || overBar || (wheel->modifiers() & Qt::ShiftModifier)) {
      // Turning the wheel towards the user moves on in time.
      wheelScroll(gui_, -notches);
      wheel->accept();
      return true;
    }
    for (int i = 0; i < shownGraphs(gui_); ++i) {
      ui::Graph* graph = shownGraph(gui_, i);
      if (graph == nullptr) continue;
      const QPoint local = graph->mapFromGlobal(global);
      if (!graph->rect().contains(local)) continue;
      // The pivot is the time under the pointer, from the graph's own pixel-to-value conversion.
      wheelZoom(gui_, graph->toValue(QPointF(local)).x(), notches);
      wheel->accept();
      return true;
    }
    return false;
  }

 private:
  Gui& gui_;
};

}  // namespace

namespace {

// The exact time behind a time box, or the box's own value once the user
// has typed something other than the rounded exact time.
double exactUnlessTyped(const QDoubleSpinBox& box, double exact) {
  // Rounds the exact time as the box does and compares. With 2 decimals an exact 12.3456 shows as
  // 12.35: while the box holds 12.35 the result is 12.3456, and once 12.40 is typed it is 12.40.
  // The small tolerance, relative for values above 1, absorbs floating-point error.
  const double scale = std::pow(10.0, box.decimals());
  const double shown = std::round(exact * scale) / scale;
  return std::abs(box.value() - shown) <= 1e-9 * std::max(1.0, std::abs(shown)) ? exact : box.value();
}

}  // namespace

TimeWindow currentWindow(const Gui& gui) {
  const MainPanel& main = *gui.panels.HMain;
  const TimeWindowState& tw = gui.timeWindow;
  // Each box is judged on its own, so typing a new end keeps the exact start.
  return {exactUnlessTyped(*main.timeStart, tw.windowStartMs), exactUnlessTyped(*main.timeEnd, tw.windowEndMs)};
}

void showWindowTimes(Gui& gui, double t0, double t1) {
  // The exact times and the boxes have to change together: a box set without its exact time would
  // look to currentWindow like a typed value.
  gui.timeWindow.windowStartMs = t0;
  gui.timeWindow.windowEndMs = t1;
  setBoxQuietly(gui.panels.HMain->timeStart, t0);
  setBoxQuietly(gui.panels.HMain->timeEnd, t1);
}

void SetX(Gui& gui, double t0, double t1) {
  showWindowTimes(gui, t0, t1);
  setGraphsXRange(gui, t0, t1);
}

void SetScroll(Gui& gui, double t0, double t1) {
  ui::Graph* bar = gui.timeWindow.HScrollBar;
  if (bar == nullptr) return;
  const ScrollSetting s = scrollSettingFor({t0, t1}, gui.app.rec.Max_t_in_data);
  // A hidden bar keeps its old size and value; both are set again when a shorter window brings it
  // back.
  if (!s.visible) {
    bar->hide();
    return;
  }
  bar->show();
  ScrollBar_SetAttribute(bar, ScrollBarViewSize, s.viewSize);
  ScrollBar_SetAttribute(bar, ScrollBarValue, s.value);
}

void layoutScrollBar(Gui& gui) {
  ui::Graph* bar = gui.timeWindow.HScrollBar;
  if (bar == nullptr) return;
  const PlotPanel& panel = *gui.panels.HPlot;
  const int h = panel.height();
  const int w = panel.width();
  // The bar sits 3 percent of the height above the panel's lower edge and is 3 percent narrower
  // than the panel: for 1000 by 600 pixels, at y 582 and 970 wide.
  bar->move(panel.x(), static_cast<int>(h - 0.03 * h));
  ScrollBar_SetAttribute(bar, ScrollBarWidth, static_cast<int>(w - 0.03 * w));
}

void SetScrollBar(Gui& gui) {
  TimeWindowState& tw = gui.timeWindow;
  PlotPanel& panel = *gui.panels.HPlot;
  if (ui::Graph* old = tw.HScrollBar) {
    // Exactly one bar exists: the one of the open recording.
    old->hide();
    // Deletion waits for the event loop, so a bar whose own event is still being handled is not
    // destroyed under it. Hiding it first takes it off the screen at once.
    old->deleteLater();
    tw.HScrollBar = nullptr;
  }
  const int h = panel.height();
  ui::Graph* bar = ScrollBar_Create(&panel, static_cast<int>(h - 0.03 * h), panel.x(), false,
                                    [&gui](ScrollBar& b, int event, unsigned value, unsigned* valuePtr) {
                                      return xScrollCallback(gui, b, event, value, valuePtr);
                                    });
  // Without a bar the pointer stays null, which SetScroll, layoutScrollBar and the wheel navigator
  // each check for.
  if (bar != nullptr) {
    tw.HScrollBar = bar;
    layoutScrollBar(gui);
    ScrollBar_SetAttribute(bar, ScrollBarMinimum, 0);
    ScrollBar_SetAttribute(bar, ScrollBarMaximum, scrollBarMaximum(gui.app.rec.Max_t_in_data));
    ScrollBar_SetAttribute(bar, ScrollBarViewSize, 10);
    bar->hide();
  }
  gui.panels.HMain->offsetSlider->setEnabled(true);
}

int xScrollCallback(Gui& gui, ScrollBar& bar, int event, unsigned value, unsigned* valuePtr) {
  if (event != ScrollValueSettled) return 0;
  // The width comes from the current window, not from the bar, whose whole units would round it.
  // SetScroll is not called, since the bar has already moved; a correction goes back through
  // valuePtr.
  const TimeWindow w =
      windowFromScroll(value, bar.viewSize(), currentWindow(gui).width(), gui.app.rec.Max_t_in_data);
  SetX(gui, w.t0, w.t1);
  // Moved back from past the end: the thumb shows where the window starts.
  const auto start = static_cast<unsigned>(scrollUnits(w.t0));
  // If the thumb was left at 900 but the window came back starting at 800, 800 is written back;
  // with equal values the bar is left alone.
  if (valuePtr != nullptr && start != value) *valuePtr = start;
  return 0;
}

void SetGraphScales(Gui& gui) {
  const TimeWindow typed = currentWindow(gui);
  // A window typed beyond the limits is corrected first, and the corrected times then replace the
  // typed ones in the boxes.
  const TimeWindow w = clampTypedWindow(typed, gui.app.rec.Max_t_in_data);
  showWindowTimes(gui, w.t0, w.t1);
  setGraphsXRange(gui, w.t0, w.t1);
  SetScroll(gui, w.t0, w.t1);
}

void forward(Gui& gui) {
  ui::Graph* top = shownGraph(gui, 0);
  if (top == nullptr) return;
  // The axis holds the window unrounded, and the shown graphs share one x range, so the top one
  // stands for them all.
  const ui::AxisRange x = top->xRange();
  const TimeWindow w = narrowedWindow({x.min, x.max});
  SetX(gui, w.t0, w.t1);
  SetScroll(gui, w.t0, w.t1);
}

void backward(Gui& gui) {
  ui::Graph* top = shownGraph(gui, 0);
  if (top == nullptr) return;
  const ui::AxisRange x = top->xRange();
  const TimeWindow w = widenedWindow({x.min, x.max}, gui.app.rec.Max_t_in_data);
  SetX(gui, w.t0, w.t1);
  SetScroll(gui, w.t0, w.t1);
}

void Fit(Gui& gui) {
  // With no graph on show the boxes and the scroll bar keep their window as well.
  if (shownGraphs(gui) == 0) return;
  for (int i = 0; i < shownGraphs(gui); ++i) {
    if (ui::Graph* graph = shownGraph(gui, i)) graph->setYAutoscale();
  }
  const double end = gui.app.rec.Max_t_in_data;
  SetX(gui, 0.0, end);
  SetScroll(gui, 0.0, end);
}

void ClearAll(Gui& gui) {
  const double end = gui.app.rec.Max_t_in_data;
  // The pending state points at a graph that PlotData is about to replace, so the rectangle goes
  // while that graph is still there.
  cancelPendingZoom(gui);
  PlotData(gui, 0.0, end);
  // Zoom mode outlasts the rebuild, and the new graphs need its cursors before they can be clicked
  // for a corner.
  if (gui.timeWindow.ZoomIn == 1) giveZoomCursors(gui);
  SetX(gui, 0.0, end);
  SetScroll(gui, 0.0, end);
}

void replotCurrentWindow(Gui& gui, bool restoreCursors) {
  const TimeWindow w = currentWindow(gui);
  cancelPendingZoom(gui);
  PlotData(gui, w.t0, w.t1);
  if (restoreCursors) SetCursors(gui);
  // Comes after SetCursors, so in zoom mode the single zoom cursor wins over the normal ones.
  if (gui.timeWindow.ZoomIn == 1) giveZoomCursors(gui);
}

void Zoom_In(Gui& gui) {
  if (gui.display.Plotted == 0) return;
  TimeWindowState& tw = gui.timeWindow;
  if (tw.ZoomIn == 1) {
    UnZoom(gui);
    return;
  }
  // The next click counts as a first corner, whatever an earlier, abandoned zoom left behind.
  tw.FirstTime = 1;
  tw.firstCornerGraph = nullptr;
  tw.ZoomIn = 1;
  gui.panels.HMain->zoomIn->setText(QStringLiteral("ON"));
  ui::setMousePointer(ui::MousePointer::Zoom);
  giveZoomCursors(gui);
}

void UnZoom(Gui& gui) {
  cancelPendingZoom(gui);
  SetCursors(gui);
  gui.timeWindow.ZoomIn = 0;
  gui.panels.HMain->zoomIn->setText(QString());
  ui::setMousePointer(ui::MousePointer::Default);
}

bool zoomClick(Gui& gui, ui::Graph& graph) {
  TimeWindowState& tw = gui.timeWindow;
  // While a rectangle waits for its timer, further clicks change nothing.
  if (tw.zoomPending) return false;
  const QPointF corner = graph.cursorPosition(1);
  if (tw.FirstTime == 1) {
    storeFirstCorner(tw, graph, corner);
    tw.FirstTime = 0;
    return true;
  }
  // Both corners have to lie on one graph. A click on another graph becomes the new first corner
  // there; FirstTime stays 0, so the next click on that graph completes the rectangle.
  if (tw.firstCornerGraph != &graph) {
    storeFirstCorner(tw, graph, corner);
    return true;
  }
  const ZoomRectangle r = zoomRectangle(corner.x(), corner.y(), tw.firstCornerX, tw.firstCornerY);
  // A rectangle that cannot be used leaves the first corner in place, and the user may simply
  // click another second corner.
  if (!r.valid) return false;

  // The view before the zoom is taken now, before the rectangle is drawn, and
  // the y axis is held still while the rectangle is on show.
  const ui::AxisRange x = graph.xRange();
  const ui::AxisRange y = graph.yRange();
  tw.pendingXBefore = {x.min, x.max};
  tw.pendingYBefore = {y.min, y.max};
  tw.pendingYWasAutoscaled = graph.yAutoscale();
  graph.setYRange(y.min, y.max);
  tw.pendingRectangle =
      graph.plotRectangle(r.left, r.bottom, r.right, r.top, kZoomRectangleColour, ui::kTransparent);
  tw.pendingGraph = &graph;
  tw.pendingZoom = r;
  tw.zoomPending = true;
  const std::uint64_t generation = ++tw.zoomGeneration;
  // The main panel is the timer's context object, so Qt drops the call if the panel is destroyed
  // first. The generation is captured by value, to be compared with the count at that later time.
  QTimer::singleShot(kZoomRectangleMs, gui.panels.HMain,
                     [&gui, generation] { applyPendingZoom(gui, generation); });
  return false;
}

void Zoom_Out(Gui& gui) {
  if (shownGraphs(gui) == 0) return;
  const TimeWindowState& tw = gui.timeWindow;
  // -1 marks that no zoom has been made since the recording was opened. It is assigned and never
  // computed, so the exact comparison holds.
  if (tw.MintB4Zoomin == -1.0) return;
  const int slot = getGraphIndex(gui.display, tw.LastActiveChan);
  // When the zoomed channel has no graph now, its value range is skipped and only the time window
  // goes back.
  if (ui::Graph* graph = shownGraph(gui, slot)) {
    graph->setYRange(tw.MinvB4Zoomin, tw.MaxvB4Zoomin);
    // The y range fields are updated only if the zoomed channel is also the active one.
    if (gui.panels.HMain->activeChannel->value() == tw.LastActiveChan) {
      showYRange(gui, tw.MinvB4Zoomin, tw.MaxvB4Zoomin);
    }
  }
  SetX(gui, tw.MintB4Zoomin, tw.MaxtB4Zoomin);
  SetScroll(gui, tw.MintB4Zoomin, tw.MaxtB4Zoomin);
}

// The window as the graphs show it, to full precision (the boxes round).
static TimeWindow shownWindow(const Gui& gui) {
  // Needs a graph in slot 0; both wheel functions check that graphs are shown before they call it.
  const ui::AxisRange x = shownGraph(gui, 0)->xRange();
  return {x.min, x.max};
}

void wheelZoom(Gui& gui, double pivot, double steps) {
  if (shownGraphs(gui) == 0) return;
  // The smallest width depends on the sample interval: at 0.1 ms per sample, four samples make 0.4
  // ms.
  const Recording& rec = gui.app.rec;
  const TimeWindow w =
      wheelZoomedWindow(shownWindow(gui), pivot, steps, kWheelMinSamples * rec.Dt, rec.Max_t_in_data);
  SetX(gui, w.t0, w.t1);
  SetScroll(gui, w.t0, w.t1);
}

void wheelScroll(Gui& gui, double steps) {
  if (shownGraphs(gui) == 0) return;
  const TimeWindow w = wheelScrolledWindow(shownWindow(gui), steps, gui.app.rec.Max_t_in_data);
  SetX(gui, w.t0, w.t1);
  SetScroll(gui, w.t0, w.t1);
}

void installTimeWindow(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  // The handlers outlive this function, so they copy this pointer; gui has to live as long as the
  // panels.
  Gui* g = &gui;
  QObject::connect(main.timeStart, &CommitDoubleSpinBox::committed, &main, [g] { SetGraphScales(*g); });
  QObject::connect(main.timeEnd, &CommitDoubleSpinBox::committed, &main, [g] { SetGraphScales(*g); });
  QObject::connect(main.narrower, &QPushButton::clicked, &main, [g] { forward(*g); });
  QObject::connect(main.wider, &QPushButton::clicked, &main, [g] { backward(*g); });
  QObject::connect(main.wholeRecording, &QPushButton::clicked, &main, [g] { Fit(*g); });
  QObject::connect(main.replot, &QPushButton::clicked, &main, [g] { ClearAll(*g); });
  QObject::connect(main.zoomIn, &QPushButton::clicked, &main, [g] { Zoom_In(*g); });
  QObject::connect(main.zoomOut, &QPushButton::clicked, &main, [g] { Zoom_Out(*g); });

  QObject::connect(main.narrowerAction, &QAction::triggered, &main, [g] { forward(*g); });
  QObject::connect(main.widerAction, &QAction::triggered, &main, [g] { backward(*g); });
  QObject::connect(main.wholeRecordingAction, &QAction::triggered, &main, [g] { Fit(*g); });
  QObject::connect(main.zoomOutAction, &QAction::triggered, &main, [g] { Zoom_Out(*g); });

  new WheelNavigator(gui, gui.panels.HPlot);  // owned by the panel
  // The handler set earlier is kept and runs first, so the bar is placed after the rest of the
  // panel has been laid out.
  auto relayout = gui.panels.HPlot->onResize;
  gui.panels.HPlot->onResize = [g, relayout](int width, int height) {
    if (relayout) relayout(width, height);
    layoutScrollBar(*g);
  };

  // open_recording runs this before the new recording is swapped in. It ends zoom mode and forgets
  // the stored view, so Zoom_Out cannot bring back a window of the previous recording.
  gui.onClearParameters.push_back([g] {
    TimeWindowState& tw = g->timeWindow;
    cancelPendingZoom(*g);
    tw.ZoomIn = 0;
    tw.FirstTime = 1;
    tw.firstCornerGraph = nullptr;
    g->panels.HMain->zoomIn->setText(QString());
    ui::setMousePointer(ui::MousePointer::Default);
    tw.LastActiveChan = -1;
    tw.MintB4Zoomin = tw.MaxtB4Zoomin = tw.MinvB4Zoomin = tw.MaxvB4Zoomin = -1.0;
  });
  // Runs once the new recording is in place and plotted, so the bar's maximum comes from the new
  // length.
  gui.afterOpen.push_back([g] { SetScrollBar(*g); });
}

}  // namespace vantrel
