/*
 * Shows the recording around a set of events on the trigger graph, either as overlaid windows or
 * as averages. Trigger() clears the graph and calls trigger(), which picks the events and hands
 * them to trigger_processing(); that stores the averages in tool.state.trigger and draws the
 * overlay. Average_all() later draws the stored averages without computing them again. The graph
 * only references the overlay samples and the averages, so its plots have to be deleted before
 * either buffer changes. Cursor readings go first into two boxes and from there into the main
 * panel's comment, and the panel can be printed on paper or to a PDF file.
 */
#include "panels/analysis/trigger_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "panels/analysis/spikes_panel.h"
#include "ui/graph.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";

QDoubleSpinBox* readingBox(QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(6);
  // The default range of 0 to 99.99 would clamp readings: a cursor 12.5 ms before the event, at x
  // = -12.5, would be held as 0.
  box->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
  // While a number is being typed, no value change is signalled until the entry is finished.
  box->setKeyboardTracking(false);
  box->setMinimumWidth(130);
  return box;
}

// The message on the second error panel, which is then shown.
void showSecondError(Gui& gui, const std::string& text) {
  gui.panels.HError2->setMessage(text);
  gui.panels.HError2->display();
}

// The channels whose checkbox on the main panel is ticked now.
PerChannel<int> tickedNow(const Gui& gui) {
  PerChannel<int> ticked{};
  for (std::size_t c = 0; c < ticked.size(); ++c) ticked[c] = gui.panels.HMain->CHECK[c]->isChecked() ? 1 : 0;
  return ticked;
}

// Empties the trigger graph and releases the overlay it referenced.
void clearTriggerGraph(SpikeTool& tool) {
  // The plots go first, since they point into the samples released next. clear() alone would keep
  // the capacity, so shrink_to_fit() asks for the memory to be given back.
  tool.trigger->graph->deleteAllPlots();
  tool.overlaySamples.clear();
  tool.overlaySamples.shrink_to_fit();
}

// The event instant: a magenta line at x = 0 over the graph's y range.
void drawEventLine(ui::Graph& graph) {
  // The range is read at the moment of the call, so callers plot their traces first.
  const ui::AxisRange y = graph.yRange();
  graph.plotLine(0.0, y.min, 0.0, y.max, kEventLineColour);
}

// The whole panel on one page, scaled to fit and keeping its proportions.
// False when the printer (or its output file) could not be opened.
bool renderOnPage(QWidget& panel, QPrinter& printer) {
  // Applies the style before a size is read, which matters for a panel that has not been shown
  // yet.
  panel.ensurePolished();
  // An empty size would lead to a division by zero in the scale below, so the size hint takes its
  // place.
  const QSize size = panel.size().isEmpty() ? panel.sizeHint() : panel.size();
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  // The smaller ratio makes both sides fit. A panel of 600 by 400 on a page of 4800 by 6400 gives
  // 8 and 16, so it is drawn at 8, as 4800 by 3200.
  const double scale = std::min(static_cast<double>(page.width()) / size.width(),
                                static_cast<double>(page.height()) / size.height());
  painter.scale(scale, scale);
  // DrawChildren without DrawWindowBackground leaves the panel's own background off the page.
  panel.render(&painter, QPoint(), QRegion(QRect(QPoint(), size)), QWidget::DrawChildren);
  return painter.end();
}

}  // namespace

TriggerControls::TriggerControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  graph = new ui::Graph(this);
  graph->setMinimumSize(420, 260);
  graph->setLabel(tr("Time from the event (ms)").toStdString());
  // SetTriggerCursorVals() reads cursor 1 and does nothing on a graph without cursors.
  graph->setCursorCount(1);
  column->addWidget(graph, 1);

  auto* cursor = new QHBoxLayout;
  cursorX = readingBox(this);
  cursorY = readingBox(this);
  readCursor = new QPushButton(tr("Read cursor"), this);
  writeCursor = new QPushButton(tr("Write to comment"), this);
  auto* form = new QFormLayout;
  form->addRow(tr("Cursor x"), cursorX);
  form->addRow(tr("Cursor y"), cursorY);
  cursor->addLayout(form);
  cursor->addWidget(readCursor);
  cursor->addWidget(writeCursor);
  cursor->addStretch(1);
  column->addLayout(cursor);

  auto* commands = new QHBoxLayout;
  averageAll = new QPushButton(tr("Average"), this);
  reset = new QPushButton(tr("Reset"), this);
  saveAverages = new QPushButton(tr("Save averages"), this);
  print = new QPushButton(tr("Print"), this);
  for (QPushButton* button : {averageAll, reset, saveAverages, print}) commands->addWidget(button);
  commands->addStretch(1);
  column->addLayout(commands);
}

// Clearing here as well as in trigger_processing() means the graph is empty even when trigger()
// finds nothing to run.
void Trigger(SpikeTool& tool) {
  clearTriggerGraph(tool);
  trigger(tool);
}

void trigger(SpikeTool& tool) {
  const TriggerEvents picked = triggerEvents(tool.state, tool.spikes->triggerSource->currentIndex());
  // There are three outcomes: an error is shown, run starts the processing, and neither ends the
  // command silently.
  if (!picked.error.empty()) {
    showSecondError(tool.gui, picked.error);
    return;
  }
  if (picked.run) trigger_processing(tool, picked.events);
}

void trigger_processing(SpikeTool& tool, std::span<const double> events) {
  Gui& gui = tool.gui;
  ui::Graph& graph = *tool.trigger->graph;
  // The plots reference the averages and the overlay about to be replaced.
  clearTriggerGraph(tool);
  const Recording& rec = gui.app.rec;
  // Read once, so that the averages and the overlay cover the same channels.
  const PerChannel<int> ticked = tickedNow(gui);
  const Status done = runTrigger(tool.state, rec, ticked, events, tool.spikes->windowBefore->value(),
                                 tool.spikes->windowAfter->value());
  if (!done.ok()) {
    // Having no events goes to the second error panel, other failures to a message box. In both
    // cases the graph stays empty and the trigger panel is not brought up.
    if (done.error == kNoEventsMessage) {
      showSecondError(gui, done.error);
    } else {
      gui.dialogs.messagePopup(kErrorTitle, done.error);
    }
    return;
  }

  const TriggerAverages& averages = tool.state.trigger;
  // Taken from the finished run in samples, not from the window boxes, so the overlay matches the
  // averages: pre = 100 of 301 points leaves 201 from the event on.
  const TriggerWindow window{averages.pre, averages.Num_pts_in_window - averages.pre};
  TriggerOverlay overlay = triggerOverlay(rec, ticked, events, window);
  // The graph references the overlay's buffer, which the tool keeps.
  tool.overlaySamples = std::move(overlay.samples);
  // Holds back redrawing while the traces are added; there can be many, one set per event.
  graph.setRefreshEnabled(false);
  for (const OverlayTrace& trace : overlay.traces) {
    // An offset of 600 and a length of 300 select samples 600 to 899 of the shared buffer. Each
    // trace brings its own start time.
    graph.plotWaveform(std::span<const double>(tool.overlaySamples).subspan(trace.offset, trace.length),
                       trace.firstMs, rec.Dt, gui.display.Colors[static_cast<std::size_t>(trace.channel)],
                       ui::LineStyle::Thin);
  }
  drawEventLine(graph);
  graph.setRefreshEnabled(true);
  gui.panels.HTrigger->display();
}

void Average_all(SpikeTool& tool) {
  Gui& gui = tool.gui;
  ui::Graph& graph = *tool.trigger->graph;
  clearTriggerGraph(tool);
  const TriggerAverages& a = tool.state.trigger;
  const Recording& rec = gui.app.rec;
  const PerChannel<int> ticked = tickedNow(gui);
  // Index i of an average is (i - pre) samples from the event, whatever the
  // window boxes hold now.
  const double firstX = -static_cast<double>(a.pre) * rec.Dt;
  graph.setRefreshEnabled(false);
  for (int c = 0; c < std::min<int>(rec.NumChannels, kMaxChannels); ++c) {
    const auto ch = static_cast<std::size_t>(c);
    const std::vector<double>& average = a.Spike_average[ch];
    // The ticks are those of now, the averages those of the last run. A channel is drawn only if
    // its average has exactly the stored window length, which passes over channels without one.
    if (ticked[ch] != 1 || a.Num_pts_in_window <= 0 ||
        average.size() != static_cast<std::size_t>(a.Num_pts_in_window)) {
      continue;
    }
    graph.plotWaveform(average, firstX, rec.Dt, gui.display.Colors[ch], ui::LineStyle::Thin);
  }
  drawEventLine(graph);
  graph.setRefreshEnabled(true);
}

void SetTriggerCursorVals(SpikeTool& tool) {
  TriggerControls& tc = *tool.trigger;
  if (tc.graph->cursorCount() < 1) return;
  // Cursors are counted from 1.
  const QPointF at = tc.graph->cursorPosition(1);
  tc.cursorX->setValue(at.x());
  tc.cursorY->setValue(at.y());
}

void WriteCursorVals(SpikeTool& tool) {
  char line[128];
  std::snprintf(line, sizeof line, "%f, %f", tool.trigger->cursorX->value(), tool.trigger->cursorY->value());
  tool.gui.panels.HMain->appendReading(line);
}

// The averages in tool.state are kept, so Average_all() can draw them again afterwards.
void Reset(SpikeTool& tool) {
  clearTriggerGraph(tool);
  tool.gui.panels.HMain->clearReadings();
}

// Asks nothing and shows no message, leaving the path and the error report to the caller, as
// print() does.
Status printTriggerPanelToPdf(SpikeTool& tool, const std::filesystem::path& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path.string()));
  if (!renderOnPage(*tool.gui.panels.HTrigger, printer)) {
    return Status::failure("Could not print the trigger panel to " + path.string() + ".");
  }
  return Status::success();
}

void print(SpikeTool& tool) {
  Gui& gui = tool.gui;
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    ui::FileSelectRequest request;
    request.startDirectory = gui.app.files.Dir;
    request.defaultPattern = "*.pdf";
    request.title = "No printer: print the trigger panel to a PDF file";
    request.mode = ui::FileSelectMode::Save;
    const ui::FileSelectResult chosen = gui.dialogs.fileSelectPopup(request);
    // A cancelled file dialog ends the command without a message.
    if (chosen.status <= 0 || chosen.path.empty()) return;
    const Status printed = printTriggerPanelToPdf(tool, chosen.path);
    if (!printed.ok()) gui.dialogs.messagePopup(kErrorTitle, printed.error);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  // The dialog writes the user's choices into this printer, which is then used for the page.
  QPrintDialog dialog(&printer, gui.panels.HTrigger);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!renderOnPage(*gui.panels.HTrigger, printer))
    gui.dialogs.messagePopup(kErrorTitle, "Could not print the trigger panel.");
}

}  // namespace vantrel
