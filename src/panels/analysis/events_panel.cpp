/*
 * Finds events in one channel by comparing it with a template, then lets the user step through,
 * accept, reject, add, average and save them. One EventsTool holds the state, and
 * installEventTools ties it to the buttons, the review keys and the callbacks of the Gui. A
 * detection is checked on the GUI thread, runs on a worker thread with its own copy of the
 * samples, and is posted back to finishDetection, which replaces the events and redraws. Plots
 * refer to vectors kept in the tool, so they have to be deleted before those vectors change.
 */
#include "panels/analysis/events_panel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/fit_models.h"
#include "analysis/sweeps.h"
#include "core/sample_time.h"
#include "formats/tvk_writer.h"
#include "panels/display/plot_commands.h"
#include "panels/display/time_window.h"
#include "panels/files/save_commands.h"
#include "ui/event_loop.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kNotShown = "The active channel is not shown. Switch it on and try again.";
constexpr const char* kNeedTwoCursors =
    "Place two cursors on the active channel's graph to mark the stretch.";
constexpr const char* kNoEvents = "Detect events first.";

// The label is for display; the combo box stores eventMethodName as item data and the detection
// looks the method up by that, so a label can be reworded freely.
const std::pair<EventMethod, const char*> kMethodLabels[] = {
    {EventMethod::ClementsBekkers, "Template fit (scale / standard error)"},
    {EventMethod::Correlation, "Correlation coefficient"},
    {EventMethod::Deconvolution, "Deconvolution (SD of noise)"},
};

// Tells a refusal twice, in the status line with the command's name and in a popup without it. It
// returns void so that the void commands can write "return refuse(...)" in one step.
void refuse(EventsTool& tool, const std::string& what, const std::string& message) {
  showStatus(tool.gui, what + " not done: " + message);
  tool.gui.dialogs.messagePopup(kEventsErrorTitle, message);
}

// An event added outside the analysed stretches has a NaN criterion, for example, and shows the
// dash in its table cell.
std::string number(double v) {
  if (!std::isfinite(v)) return "–";
  return fitNumber(v);
}

// The caller hands the new item to QTableWidget::setItem, which takes ownership of it. Cells are
// editable by default, so the flag is cleared on each item.
QTableWidgetItem* readOnlyItem(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// The active channel and its graph, or why a command cannot use them.
struct ActiveChannel {
  // Empty when channel and graph may be used; otherwise the text to pass to refuse.
  std::string error;
  int channel = 0;
  ui::Graph* graph = nullptr;
};

ActiveChannel activeChannel(EventsTool& tool) {
  Gui& gui = tool.gui;
  ActiveChannel a;
  const Recording& rec = gui.app.rec;
  a.channel = gui.panels.HMain->activeChannel->value();
  // The channel number is checked against NumChannels here because callers go on to index Ch_in_mV
  // with it.
  if (gui.app.FileOpen == 0 || rec.Ch_size <= 0 || a.channel >= rec.NumChannels) {
    a.error = "Open a recording first.";
    return a;
  }
  a.graph = shownGraph(gui, getGraphIndex(gui.display, a.channel));
  if (a.graph == nullptr) a.error = kNotShown;
  return a;
}

// The samples of the channel the events were detected on, which need not be the active one now. It
// needs tool.channel >= 0: the value -1 after forget would turn into a huge index.
const std::vector<double>& channelValues(EventsTool& tool) {
  return tool.gui.app.rec.Ch_in_mV[static_cast<std::size_t>(tool.channel)];
}

// The handles belong to markerGraph and mean nothing to another graph, so the list and the graph
// pointer are reset together.
void clearMarkers(EventsTool& tool) {
  if (tool.markerGraph) {
    for (const ui::PlotHandle h : tool.markers) tool.markerGraph->deletePlot(h);
  }
  tool.markers.clear();
  tool.markerGraph = nullptr;
}

// Accepted events in red, rejected ones in grey, at their peaks; the event
// under review also gets a square at its onset.
void drawMarkers(EventsTool& tool) {
  // Clearing comes before the early returns, so that no old markers stay behind when the events
  // are gone or the channel is not shown.
  clearMarkers(tool);
  if (tool.channel < 0 || tool.events.empty()) return;
  ui::Graph* graph = shownGraph(tool.gui, getGraphIndex(tool.gui.display, tool.channel));
  if (graph == nullptr) return;
  const std::vector<double>& x = channelValues(tool);
  // Two passes, because each plot has a single colour: one plot for the accepted events and one
  // for the rejected ones, with an empty group skipped.
  for (const bool accepted : {true, false}) {
    std::vector<double> t, y;
    for (const DetectedEvent& e : tool.events) {
      if (e.accepted != accepted) continue;
      t.push_back(e.peakMs);
      y.push_back(x[e.peak]);
    }
    if (t.empty()) continue;
    tool.markers.push_back(graph->plotXY(t, y, accepted ? kEventMarkerColour : kRejectedMarkerColour,
                                         ui::XYStyle::Markers, ui::PointStyle::Circle));
  }
  // current is -1 when there is no event under review, and then no square is drawn.
  if (tool.current >= 0 && tool.current < static_cast<int>(tool.events.size())) {
    const DetectedEvent& e = tool.events[static_cast<std::size_t>(tool.current)];
    tool.markers.push_back(
        graph->plotPoint(e.onsetMs, x[e.onset], kEventMarkerColour, ui::PointStyle::Square));
  }
  tool.markerGraph = graph;
}

// Row k shows tool.events[k]. The click handler and selectRow rely on this, so the table must not
// be sorted on its own.
void fillTable(EventsTool& tool) {
  QTableWidget& table = *tool.controls->table;
  table.setRowCount(static_cast<int>(tool.events.size()));
  for (std::size_t k = 0; k < tool.events.size(); ++k) {
    const DetectedEvent& e = tool.events[k];
    const int row = static_cast<int>(k);
    // The order follows the column headings. kEventAccepted serves both as the index of the last
    // column and as the number of numeric columns before it, so a new measure needs an entry here,
    // a heading and a changed constant together.
    const double values[] = {e.onsetMs,     e.peakMs,  e.amplitude,  e.riseMs,
                             e.halfWidthMs, e.decayMs, e.intervalMs, e.criterion};
    for (int col = 0; col < kEventAccepted; ++col) table.setItem(row, col, readOnlyItem(number(values[col])));
    table.setItem(row, kEventAccepted, readOnlyItem(e.accepted ? "yes" : "no"));
  }
  if (tool.current >= 0) table.selectRow(tool.current);
}

// The time actually analysed, not the length of the recording: 20000 samples at a Dt of 0.1 ms
// give 2000 ms. With sweeps, count is the sum of their lengths, and the gaps between them do not
// enter the statistics.
double analysedMs(const EventsTool& tool) { return static_cast<double>(tool.count) * tool.gui.app.rec.Dt; }

void showStatistics(EventsTool& tool) {
  const EventStatistics s = eventStatistics(tool.events, analysedMs(tool));
  tool.controls->statistics->setPlainText(QString::fromStdString(eventSummaryText(s)));
}

// Table, markers, statistics and graph after the events changed.
void refresh(EventsTool& tool) {
  fillTable(tool);
  drawMarkers(tool);
  showStatistics(tool);
  ShowEventView(tool);
}

// Reports the refusal itself, so callers simply return on false. On true, tool.channel is a valid
// channel and there is at least one event, which channelValues and the indexing by current depend
// on.
bool haveEvents(EventsTool& tool, const std::string& what) {
  if (tool.channel >= 0 && tool.channel < tool.gui.app.rec.NumChannels && !tool.events.empty()) return true;
  refuse(tool, what, kNoEvents);
  return false;
}

// Drops what was derived from the recording; the Gui calls it through onClearParameters. The
// raised generation marks a detection begun earlier as out of date. A template read from a file is
// kept, while one averaged from this recording's events is emptied.
void forget(EventsTool& tool) {
  ++tool.recordingGeneration;
  if (detectionRunning(tool)) CancelEventDetection(tool);
  // The plots are removed here, before the events, criteria and average they may refer to are
  // emptied below.
  clearMarkers(tool);
  tool.controls->graph->deleteAllPlots();
  tool.channel = -1;
  tool.events.clear();
  tool.stretches.clear();
  tool.current = -1;
  tool.average = EventAverage{};
  tool.averageTemplate.clear();
  tool.controls->table->setRowCount(0);
  tool.controls->statistics->clear();
}

// The dialogs for templates, averages and tables start in the folder of the open recording; a
// recording without a file name gives an empty path.
std::filesystem::path recordingDirectory(const Gui& gui) {
  return gui.app.rec.texts.filename.empty() ? std::filesystem::path()
                                            : std::filesystem::path(gui.app.rec.texts.filename).parent_path();
}

}  // namespace

// Only builds the widgets and their layout; the signals are connected in installEventTools. Each
// control is created as a direct child of this widget, and setDetecting depends on that when it
// picks what to disable, so controls moved into a nested container would stay enabled during a
// detection.
EventsControls::EventsControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout;
  templateKind = new QComboBox(this);
  // chosenTemplate reads this box by index, so the order must agree with kTemplateFile and
  // kTemplateAverage; the first entry falls to its default branch.
  templateKind->addItems({tr("Biexponential"), tr("From file"), tr("Average of accepted events")});
  form->addRow(tr("Template"), templateKind);
  auto* shape = new QHBoxLayout;
  auto spin = [this](double value, double low, double high, int decimals) {
    auto* s = new QDoubleSpinBox(this);
    // Decimals and range come before the value, because QDoubleSpinBox rounds and clamps a value
    // to the settings in force when it is set.
    s->setDecimals(decimals);
    s->setRange(low, high);
    s->setValue(value);
    return s;
  };
  riseMs = spin(0.5, 0.0, 1e5, 3);
  decayMs = spin(3.0, 0.0, 1e5, 3);
  lengthMs = spin(15.0, 0.0, 1e6, 3);
  polarity = new QComboBox(this);
  // Index 0 is read as negative in chosenTemplate and anything else as positive.
  polarity->addItems({tr("Negative"), tr("Positive")});
  for (auto [label, w] :
       {std::pair<const char*, QWidget*>{"rise", riseMs}, {"decay", decayMs}, {"length", lengthMs}}) {
    shape->addWidget(new QLabel(tr(label), this));
    shape->addWidget(w);
  }
  shape->addWidget(new QLabel(tr("ms"), this));
  shape->addWidget(polarity);
  form->addRow(tr("Biexponential"), shape);
  auto* templateRow = new QHBoxLayout;
  loadTemplate = new QPushButton(tr("Template file..."), this);
  showTemplate = new QPushButton(tr("Show template"), this);
  templateInfo = new QLabel(this);
  templateRow->addWidget(loadTemplate);
  templateRow->addWidget(showTemplate);
  templateRow->addWidget(templateInfo, 1);
  form->addRow(QString(), templateRow);
  method = new QComboBox(this);
  for (const auto& [m, label] : kMethodLabels)
    method->addItem(tr(label), QString::fromUtf8(eventMethodName(m)));
  form->addRow(tr("Method"), method);
  auto* detection = new QHBoxLayout;
  threshold = spin(4.0, -1e9, 1e9, 3);
  minDistanceMs = spin(0.0, 0.0, 1e6, 3);
  // A spin box shows this text at its minimum, here 0. The detection then leaves minDistanceMs in
  // the request at its default.
  minDistanceMs->setSpecialValueText(tr("auto"));
  stretch = new QComboBox(this);
  // The position is compared as a plain number elsewhere: 1 means between the cursors and 2 means
  // sweeps. Reordering these entries would change what gets analysed.
  stretch->addItems({tr("Whole channel"), tr("Between cursors"), tr("Sweeps")});
  sweeps = new QLineEdit(QStringLiteral("all"), this);
  sweeps->setToolTip(tr("The sweeps to analyse, each on its own: all, 1,3 or 2-5"));
  sweeps->setEnabled(false);
  detection->addWidget(new QLabel(tr("threshold"), this));
  detection->addWidget(threshold);
  detection->addWidget(new QLabel(tr("min. distance ms"), this));
  detection->addWidget(minDistanceMs);
  detection->addWidget(stretch);
  detection->addWidget(sweeps);
  form->addRow(tr("Detection"), detection);
  column->addLayout(form);
  detect = new QPushButton(tr("Detect"), this);
  progress = new QProgressBar(this);
  // The scale is per mille, the unit in which the worker reports its progress.
  progress->setRange(0, 1000);
  progress->setVisible(false);
  auto* detectRow = new QHBoxLayout;
  detectRow->addWidget(detect);
  detectRow->addWidget(progress, 1);
  column->addLayout(detectRow);

  table = new QTableWidget(0, kEventColumns, this);
  table->setHorizontalHeaderLabels({tr("Onset ms"), tr("Peak ms"), tr("Amplitude"), tr("Rise ms"),
                                    tr("Half-width ms"), tr("Decay ms"), tr("Interval ms"), tr("Criterion"),
                                    tr("Accepted")});
  table->verticalHeader()->setVisible(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setMinimumHeight(160);
  column->addWidget(table, 2);

  auto* review = new QHBoxLayout;
  previous = new QPushButton(tr("Previous (P)"), this);
  next = new QPushButton(tr("Next (N)"), this);
  accept = new QPushButton(tr("Accept (A)"), this);
  reject = new QPushButton(tr("Reject (R)"), this);
  addAtCursor = new QPushButton(tr("Add at cursor (I)"), this);
  for (QPushButton* b : {previous, next, accept, reject, addAtCursor}) review->addWidget(b);
  column->addLayout(review);

  auto* lower = new QHBoxLayout;
  auto* graphColumn = new QVBoxLayout;
  view = new QComboBox(this);
  // ShowEventView selects by index, so the order must agree with kViewCriterion, kViewAverage and
  // kViewAmplitudes; the intervals are what remains after those three.
  view->addItems({tr("Criterion and threshold"), tr("Average of accepted events"),
                  tr("Amplitudes (cumulative)"), tr("Intervals (cumulative)")});
  graph = new ui::Graph(this);
  graph->setMinimumHeight(160);
  exportDistributions = new QPushButton(tr("Export distributions..."), this);
  exportDistributions->setToolTip(tr("The cumulative distributions of amplitude and interval as tab-separated text"));
  auto* viewRow = new QHBoxLayout;
  viewRow->addWidget(view, 1);
  viewRow->addWidget(exportDistributions);
  graphColumn->addLayout(viewRow);
  graphColumn->addWidget(graph, 1);
  lower->addLayout(graphColumn, 2);
  statistics = new QPlainTextEdit(this);
  statistics->setReadOnly(true);
  statistics->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  lower->addWidget(statistics, 1);
  column->addLayout(lower, 2);

  auto* results = new QHBoxLayout;
  align = new QComboBox(this);
  // AverageAcceptedEvents takes index 1 as the peak and anything else as the onset.
  align->addItems({tr("Align at onset"), tr("Align at peak")});
  average = new QPushButton(tr("Average"), this);
  saveAverage = new QPushButton(tr("Save average..."), this);
  useAverage = new QPushButton(tr("Use average as template"), this);
  saveTable = new QPushButton(tr("Save table..."), this);
  results->addWidget(align);
  for (QPushButton* b : {average, saveAverage, useAverage, saveTable}) results->addWidget(b);
  column->addLayout(results);
}

EventsTool::EventsTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// The flag is set before the join so that the worker stops at its next progress report and the
// wait stays short. The join is needed even after a cancelled detection, when job is already null,
// because destroying a joinable std::thread ends the program.
EventsTool::~EventsTool() {
  if (job) job->cancelled = true;
  // A result the worker posts meanwhile is dropped with this object.
  if (worker.joinable()) worker.join();
}

// Finds the tool by searching the children of the top-level widgets for the one that serves this
// Gui; null when none has been installed.
EventsTool* eventsTool(Gui& gui) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (EventsTool* tool : top->findChildren<EventsTool*>()) {
      if (&tool->gui == &gui) return tool;
    }
  }
  return nullptr;
}

// A second call for the same panel returns the existing tool, so that nothing is connected twice.
// The panel owns the tool and its controls. The callbacks pushed into gui hold a plain reference
// to the tool, so it has to live for as long as the Gui may call them.
EventsTool& installEventTools(Gui& gui, ToolPanel& panel) {
  if (EventsTool* existing = panel.findChild<EventsTool*>()) return *existing;
  auto* tool = new EventsTool(gui, &panel);
  tool->controls = new EventsControls(&panel);
  panel.body->addWidget(tool->controls);
  panel.resize(760, 820);
  EventsTool& t = *tool;
  EventsControls& c = *t.controls;
  // Accepted events go into an EDF+ export as annotations at their onsets.
  gui.annotationSources.push_back([&t] {
    std::vector<Annotation> out;
    for (const DetectedEvent& e : t.events) {
      if (e.accepted) out.push_back({e.onsetMs, 0.0, "Event"});
    }
    return out;
  });
  QObject::connect(c.loadTemplate, &QPushButton::clicked, &t, [&t] { LoadEventTemplate(t); });
  QObject::connect(c.showTemplate, &QPushButton::clicked, &t, [&t] { ShowEventTemplate(t); });
  // One button starts and cancels; setDetecting switches its text to match.
  QObject::connect(c.detect, &QPushButton::clicked, &t, [&t] {
    if (detectionRunning(t)) {
      CancelEventDetection(t);
    } else {
      DetectSpontaneousEvents(t);
    }
  });
  QObject::connect(c.previous, &QPushButton::clicked, &t, [&t] { StepEvent(t, -1); });
  QObject::connect(c.next, &QPushButton::clicked, &t, [&t] { StepEvent(t, 1); });
  QObject::connect(c.accept, &QPushButton::clicked, &t, [&t] { SetEventAccepted(t, true); });
  QObject::connect(c.reject, &QPushButton::clicked, &t, [&t] { SetEventAccepted(t, false); });
  QObject::connect(c.addAtCursor, &QPushButton::clicked, &t, [&t] { AddEventAtCursor(t); });
  QObject::connect(c.average, &QPushButton::clicked, &t, [&t] { AverageAcceptedEvents(t); });
  QObject::connect(c.saveAverage, &QPushButton::clicked, &t, [&t] { SaveEventAverage(t); });
  QObject::connect(c.useAverage, &QPushButton::clicked, &t, [&t] { UseAverageAsTemplate(t); });
  QObject::connect(c.saveTable, &QPushButton::clicked, &t, [&t] { SaveEventTable(t); });
  QObject::connect(c.exportDistributions, &QPushButton::clicked, &t, [&t] { ExportEventDistributions(t); });
  QObject::connect(c.view, &QComboBox::currentIndexChanged, &t, [&t] { ShowEventView(t); });
  QObject::connect(c.stretch, &QComboBox::currentIndexChanged, &t,
                   [&t](int index) { t.controls->sweeps->setEnabled(index == 2); });
  QObject::connect(c.table, &QTableWidget::cellClicked, &t, [&t](int row, int) {
    // Setting current one below the row and stepping by one lands on the row itself: row 5 becomes
    // 4, then 5, and row 0 becomes -1, then 0. Going through StepEvent gives a click the same
    // zoom, markers and status text as the keys.
    t.current = row - 1;
    StepEvent(t, 1);
  });
  // Review keys anywhere in the panel.
  const std::pair<const char*, std::function<void()>> keys[] = {
      {"N", [&t] { StepEvent(t, 1); }},           {"P", [&t] { StepEvent(t, -1); }},
      {"A", [&t] { SetEventAccepted(t, true); }}, {"R", [&t] { SetEventAccepted(t, false); }},
      {"I", [&t] { AddEventAtCursor(t); }},
  };
  for (const auto& [key, run] : keys) {
    auto* action = new QAction(&panel);
    action->setShortcut(QKeySequence(QString::fromLatin1(key)));
    // The single-letter keys act while the focus is in the panel or one of its children, so typing
    // the same letters in another window does not step or reject events. The action has to be
    // added to the panel for this context to apply.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    panel.addAction(action);
    QObject::connect(action, &QAction::triggered, &t, run);
  }
  QObject::connect(gui.panels.HMain->showEventsAction, &QAction::triggered, &panel,
                   [&panel] { panel.display(); });
  gui.onClearParameters.push_back([&t] { forget(t); });
  return t;
}

// Returns a copy of the template selected now. A template from a file is used value by value at
// the recording's sampling, so its duration follows Dt: 150 values last 15 ms at 0.1 ms and 3 ms
// at 0.02 ms. The biexponential one is given in ms and built for the current Dt.
Result<std::vector<double>> chosenTemplate(EventsTool& tool) {
  using R = Result<std::vector<double>>;
  const EventsControls& c = *tool.controls;
  switch (c.templateKind->currentIndex()) {
    case kTemplateFile:
      if (tool.fileTemplate.empty()) return R::failure("Choose a template file first.");
      return R{tool.fileTemplate, {}};
    case kTemplateAverage:
      if (tool.averageTemplate.empty())
        return R::failure("Take the average of accepted events as the template first.");
      return R{tool.averageTemplate, {}};
    default:
      return biexponentialTemplate(
          c.riseMs->value(), c.decayMs->value(), c.lengthMs->value(), tool.gui.app.rec.Dt,
          c.polarity->currentIndex() == 0 ? EventPolarity::Negative : EventPolarity::Positive);
  }
}

void LoadEventTemplate(EventsTool& tool) {
  ui::FileSelectRequest request;
  request.startDirectory = recordingDirectory(tool.gui);
  request.defaultPattern = "*.txt;*.*";
  request.title = "Template file: one value per line";
  const ui::FileSelectResult chosen = tool.gui.dialogs.fileSelectPopup(request);
  // Status 0 is treated as nothing chosen, and the command ends without a message.
  if (chosen.status == 0) return;
  Result<std::vector<double>> read = readTemplateFile(chosen.path);
  // The stored template is replaced only after a successful read, so a refused file leaves the
  // earlier one in use.
  if (!read.ok()) return refuse(tool, "Template", read.error);
  tool.fileTemplate = std::move(read.value);
  tool.fileTemplateName = chosen.path.filename().string();
  // Switches the template box as well, so that the next detection uses the file just read.
  tool.controls->templateKind->setCurrentIndex(kTemplateFile);
  tool.controls->templateInfo->setText(QString::fromStdString(tool.fileTemplateName));
  showStatus(tool.gui, "Template of " + std::to_string(tool.fileTemplate.size()) + " samples read from " +
                           chosen.path.string());
}

// Draws the chosen template over the active channel's trace, starting at cursor 1 or, without a
// cursor, at the left end of the current window. It needs no detected events.
void ShowEventTemplate(EventsTool& tool) {
  const ActiveChannel a = activeChannel(tool);
  if (!a.error.empty()) return refuse(tool, "Template", a.error);
  const Result<std::vector<double>> t = chosenTemplate(tool);
  if (!t.ok()) return refuse(tool, "Template", t.error);
  const Recording& rec = tool.gui.app.rec;
  const ChannelSamples x = rec.Ch_in_mV.view(static_cast<std::size_t>(a.channel));
  const double startMs =
      a.graph->cursorCount() > 0 ? a.graph->cursorPosition(1).x() : currentWindow(tool.gui).t0;
  // A cursor may stand outside the recording; the clamp keeps the index within the samples, since
  // x[at] is read below.
  const auto at = static_cast<std::size_t>(
      std::clamp<std::int64_t>(sampleOfTime(startMs, rec.Dt), 0, static_cast<std::int64_t>(x.size()) - 1));
  double largest = 0.0;
  for (const double v : t.value) largest = std::max(largest, std::abs(v));
  const ui::AxisRange y = a.graph->yRange();
  // Makes the template's largest value a quarter of the visible height: for an axis from -100 to
  // 100 and a largest value of 1 the scale is 50.
  const double scale = 0.25 * (y.max - y.min) / largest;
  clearMarkers(tool);  // an earlier template plot references the samples replaced here
  tool.shownTemplate.resize(t.value.size());
  // Adding the sample at the start puts a template value of 0 at the level of the signal there.
  for (std::size_t i = 0; i < t.value.size(); ++i) tool.shownTemplate[i] = x[at] + scale * t.value[i];
  drawMarkers(tool);
  // drawMarkers may have put the event markers on another channel's graph. The tool can track the
  // plots of one graph at a time, so those markers give way to the template.
  if (tool.markerGraph != a.graph) clearMarkers(tool);
  tool.markerGraph = a.graph;
  // The handle joins the marker list, so the next clearMarkers also removes the template.
  tool.markers.push_back(a.graph->plotWaveform(tool.shownTemplate, static_cast<double>(at) * rec.Dt, rec.Dt,
                                               kEventTemplateColour, ui::LineStyle::Thick));
  showStatus(tool.gui, "Template of " + std::to_string(t.value.size()) + " samples shown at " +
                           fitNumber(static_cast<double>(at) * rec.Dt) + " ms on channel " +
                           std::to_string(a.channel));
}

namespace {

// What the worker found: the events and criteria of every stretch, or why
// it stopped.
struct DetectionOutcome {
  // When this is set, the other members hold at most the stretches done before the failure, and
  // finishDetection does not use them.
  std::string error;
  std::vector<EventsTool::Stretch> criteria;
  std::vector<DetectedEvent> found;
  // Samples analysed in total, summed over the stretches; analysedMs turns it into time.
  std::size_t count = 0;
};

// What the result is applied to and how it is told.
struct DetectionContext {
  int channel = 0;
  // The tool's recordingGeneration when the detection began, compared again when its result
  // arrives.
  int generation = 0;
  bool bySweep = false;
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  // One entry per stretch, in the same order. The numbers count from 0, and messages add 1;
  // without sweeps the single entry is 0.
  std::vector<int> sweepNumbers;
  EventDetectionRequest request;
};

// On the worker thread: every stretch of its own copy of the samples.
DetectionOutcome detectOnWorker(const std::vector<double>& x, double dtMs, const DetectionContext& context,
                                EventsTool::DetectionJob& job) {
  DetectionOutcome out;
  const std::size_t pieces = context.stretches.size();
  for (std::size_t k = 0; k < pieces; ++k) {
    EventDetectionRequest request = context.request;
    // Called during the detection of one stretch with the fraction done. Returning false asks it
    // to stop, which is how the cancelled flag set on the GUI thread reaches the running work.
    request.progress = [&job, k, pieces](double f) {
      // Each stretch counts equally, whatever its length: halfway through the second of four, k is
      // 1 and f is 0.5, which gives 375.
      job.permille = static_cast<int>(1000.0 * (static_cast<double>(k) + f) / static_cast<double>(pieces));
      return !job.cancelled.load();
    };
    const auto [first, length] = context.stretches[k];
    Result<EventDetection> d = detectEvents(x, dtMs, first, length, request);
    if (!d.ok()) {
      const std::string where =
          context.bySweep ? ", sweep " + std::to_string(context.sweepNumbers[k] + 1) : std::string();
      // The first stretch that fails ends the whole run, and the message names its sweep. A
      // cancelled run may end here too, but finishDetection discards its outcome because the job
      // no longer matches.
      out.error = "Channel " + std::to_string(context.channel) + where + ": " + d.error;
      return out;
    }
    // The events index the whole channel rather than the stretch, since drawMarkers applies onset
    // and peak to the full sample vector. That allows the lists of several stretches to be joined
    // without shifting them.
    for (DetectedEvent& e : d.value.events) {
      e.sweep = context.sweepNumbers[k];
      out.found.push_back(e);
    }
    // The criterion is stored with the stretch's first sample, so that ShowEventView can place it
    // in time and AddEventAtCursor can look up a value.
    out.criteria.push_back({first, std::move(d.value.criterion)});
    out.count += length;
  }
  updateIntervals(out.found, dtMs);
  return out;
}

// Switches the controls between idle and detecting. The Detect button stays enabled throughout
// because it is also the way to cancel.
void setDetecting(EventsTool& tool, bool detecting) {
  EventsControls& c = *tool.controls;
  // findChildren also returns the inner parts of combo boxes and tables; the parent test limits
  // the change to the controls themselves, whose inner parts follow them.
  for (QWidget* w : c.findChildren<QWidget*>()) {
    if (w != c.detect && w != c.progress && w->parentWidget() == &c) w->setEnabled(!detecting);
  }
  // Has to come after the loop, which has just enabled the sweeps field regardless of the chosen
  // stretch.
  c.sweeps->setEnabled(!detecting && c.stretch->currentIndex() == 2);
  c.detect->setText(detecting ? QObject::tr("Cancel") : QObject::tr("Detect"));
  c.progress->setValue(0);
  c.progress->setVisible(detecting);
  if (!detecting) {
    tool.progressTimer.reset();
    return;
  }
  // Widgets may be touched on the GUI thread only, so the worker just stores a number and this
  // timer reads it every 100 ms.
  tool.progressTimer = ui::startTimer(100, [&tool] {
    if (!tool.job) return;
    const int permille = tool.job->permille.load();
    tool.controls->progress->setValue(permille);
    showStatus(tool.gui, "Detecting events: " + std::to_string(permille / 10) + " %");
  });
}

// On the GUI thread, when the worker is done.
void finishDetection(EventsTool& tool, const std::shared_ptr<EventsTool::DetectionJob>& job,
                     DetectionOutcome& outcome, DetectionContext& context) {
  if (job != tool.job) return;  // cancelled, or the recording was replaced
  // Reset before anything else, so that detectionRunning is false again on every way out,
  // including the refusals below.
  tool.job.reset();
  setDetecting(tool, false);
  Gui& gui = tool.gui;
  const Recording& rec = gui.app.rec;
  if (context.generation != tool.recordingGeneration || context.channel >= rec.NumChannels)
    return showStatus(gui, "Detection discarded: the recording changed while it ran.");
  // A failed detection returns before any results are touched, so the events and graphs of the
  // previous one stay in place.
  if (!outcome.error.empty()) return refuse(tool, "Detection", outcome.error);

  // The graphs reference the old criteria and average: drop them first.
  clearMarkers(tool);
  tool.controls->graph->deleteAllPlots();
  tool.channel = context.channel;
  tool.stretches = std::move(outcome.criteria);
  tool.bySweep = context.bySweep;
  tool.count = outcome.count;
  // Threshold and template are kept as they were used, because the controls may change afterwards.
  // The threshold line, the zoom, the averages and added events all go by these copies.
  tool.threshold = context.request.threshold;
  tool.templ = std::move(context.request.templ);
  tool.events = std::move(outcome.found);
  tool.current = tool.events.empty() ? -1 : 0;
  tool.average = EventAverage{};
  // If this changes the index, its signal calls ShowEventView at once, so the new criteria and
  // events must already be in place. refresh draws the view again, which covers the case where the
  // index was already the same.
  tool.controls->view->setCurrentIndex(kViewCriterion);
  refresh(tool);
  const auto& stretches = context.stretches;
  // Without sweeps there is exactly one stretch, so stretches[0] exists. A stretch of 5000 samples
  // from sample 1000 at 0.1 ms reads "from 100 to 600 ms".
  const std::string where =
      context.bySweep
          ? " in " + std::to_string(stretches.size()) + (stretches.size() == 1 ? " sweep" : " sweeps")
          : " from " + fitNumber(static_cast<double>(stretches[0].first) * rec.Dt) + " to " +
                fitNumber(static_cast<double>(stretches[0].first + stretches[0].second) * rec.Dt) + " ms";
  showStatus(gui, "Found " + std::to_string(tool.events.size()) + " events on channel " +
                      std::to_string(context.channel) + where + " (" + eventMethodName(context.request.method) +
                      ", threshold " + fitNumber(context.request.threshold) + ")");
}

}  // namespace

// True from the start of a detection until its result is taken or it is cancelled. After a cancel
// it is false although the worker thread may still be on its way to stopping.
bool detectionRunning(const EventsTool& tool) { return tool.job != nullptr; }

// Does not wait for the thread. The flag makes the worker stop at its next report, and dropping
// the job makes finishDetection ignore whatever it still posts. The thread is joined before the
// next detection or in the destructor.
void CancelEventDetection(EventsTool& tool) {
  if (!tool.job) return;
  tool.job->cancelled = true;
  tool.job.reset();
  setDetecting(tool, false);
  showStatus(tool.gui, "Detection cancelled");
}

// Collects the stretches, the template and the settings on the GUI thread and refuses whatever can
// be judged there, then starts the worker. The earlier events stay usable data until the new
// result is applied.
void DetectSpontaneousEvents(EventsTool& tool) {
  Gui& gui = tool.gui;
  if (detectionRunning(tool))
    return showStatus(gui, "Detection not done: a detection is running; cancel it or wait for it.");
  const ActiveChannel a = activeChannel(tool);
  if (!a.error.empty()) return refuse(tool, "Detection", a.error);
  const Recording& rec = gui.app.rec;
  const std::vector<double>& x = rec.Ch_in_mV[static_cast<std::size_t>(a.channel)];
  DetectionContext context;
  context.channel = a.channel;
  context.generation = tool.recordingGeneration;
  // The stretches analysed, each on its own: [first, first + count).
  context.stretches = {{0, x.size()}};
  if (tool.controls->stretch->currentIndex() == 1) {
    if (a.graph->cursorCount() < 2) return refuse(tool, "Detection", kNeedTwoCursors);
    // The two cursors may stand in either order.
    const double from = std::min(a.graph->cursorPosition(1).x(), a.graph->cursorPosition(2).x());
    const double to = std::max(a.graph->cursorPosition(1).x(), a.graph->cursorPosition(2).x());
    const std::optional<FitWindow> w = fitWindow(x, rec.Dt, from, to);
    if (!w) return refuse(tool, "Detection", "The cursors hold no samples of the recording between them.");
    context.stretches = {{w->first, w->samples.size()}};
  }
  context.sweepNumbers = {0};  // the sweep of each stretch
  context.bySweep = tool.controls->stretch->currentIndex() == 2;
  if (context.bySweep) {
    const std::vector<Sweep> all = rec.sweeps();
    const Result<std::vector<int>> chosen = parseSweepSelection(
        tool.controls->sweeps->text().trimmed().toStdString(), static_cast<int>(all.size()), 1);
    if (!chosen.ok()) return refuse(tool, "Detection", "Sweeps: " + chosen.error + ".");
    context.stretches.clear();
    context.sweepNumbers = chosen.value;
    // Sorting makes the stretches, and so the joined events, run in sweep order whatever order was
    // typed.
    std::sort(context.sweepNumbers.begin(), context.sweepNumbers.end());
    for (const int k : context.sweepNumbers) {
      const Sweep& sweep = all[static_cast<std::size_t>(k)];
      context.stretches.emplace_back(static_cast<std::size_t>(sweep.start), static_cast<std::size_t>(sweep.length));
    }
    // From here on there is at least one stretch, which the worker's progress fraction and the
    // final message count on.
    if (context.stretches.empty()) return refuse(tool, "Detection", "No sweep is chosen.");
  }
  Result<std::vector<double>> t = chosenTemplate(tool);
  if (!t.ok()) return refuse(tool, "Detection", t.error);
  EventDetectionRequest& request = context.request;
  // The item data holds the method's name; a name that is not recognised falls back to the
  // template fit.
  request.method = eventMethodByName(tool.controls->method->currentData().toString().toStdString())
                       .value_or(EventMethod::ClementsBekkers);
  request.templ = std::move(t.value);
  request.threshold = tool.controls->threshold->value();
  if (tool.controls->minDistanceMs->value() > 0.0)
    request.minDistanceMs = tool.controls->minDistanceMs->value();
  // What the template alone refuses is told now rather than from the worker.
  for (std::size_t k = 0; k < context.stretches.size(); ++k) {
    const std::string problem = templateProblem(request.templ, context.stretches[k].second);
    if (problem.empty()) continue;
    const std::string where =
        context.bySweep ? ", sweep " + std::to_string(context.sweepNumbers[k] + 1) : std::string();
    return refuse(tool, "Detection", "Channel " + std::to_string(a.channel) + where + ": " + problem);
  }

  // The worker gets its own copy of the samples: the recording may be
  // closed or replaced while it runs.
  if (tool.worker.joinable()) tool.worker.join();  // a cancelled one, stopping at its next report
  auto job = std::make_shared<EventsTool::DetectionJob>();
  // Set before the timer and the thread start: the timer reads its progress from tool.job, and
  // finishDetection accepts a result only if its job is still this one.
  tool.job = job;
  setDetecting(tool, true);
  showStatus(gui, "Detecting events: 0 %");
  // samples and dtMs are captured by value, so the worker does not read the recording. context is
  // moved into the shared pointer and must not be used in this function afterwards.
  tool.worker = std::thread([&tool, job, samples = std::vector<double>(x), dtMs = rec.Dt,
                             context = std::make_shared<DetectionContext>(std::move(context))] {
    auto outcome = std::make_shared<DetectionOutcome>(detectOnWorker(samples, dtMs, *context, *job));
    // Runs finishDetection from the event loop of the tool's thread instead of the worker's. The
    // shared pointers keep the outcome and context alive until then, after the worker itself has
    // ended.
    QMetaObject::invokeMethod(
        &tool, [&tool, job, outcome, context] { finishDetection(tool, job, *outcome, *context); },
        Qt::QueuedConnection);
  });
}

// Moves the review by step and stays at the first or last event instead of wrapping round.
void StepEvent(EventsTool& tool, int step) {
  if (!haveEvents(tool, "Review")) return;
  const int n = static_cast<int>(tool.events.size());
  tool.current = std::clamp(tool.current + step, 0, n - 1);
  const DetectedEvent& e = tool.events[static_cast<std::size_t>(tool.current)];
  // Zoomed on the event: a template length before its onset to two after.
  const double span = static_cast<double>(tool.templ.size()) * tool.gui.app.rec.Dt;
  // A template of 150 samples at 0.1 ms spans 15 ms, so an onset at 100 ms shows 85 to 130 ms.
  // Both ends are cut to the recording.
  const double t0 = std::max(0.0, e.onsetMs - span);
  const double t1 = std::min(tool.gui.app.rec.Max_t_in_data, e.onsetMs + 2.0 * span);
  if (t1 > t0) {
    SetX(tool.gui, t0, t1);
    SetScroll(tool.gui, t0, t1);
  }
  tool.controls->table->selectRow(tool.current);
  // Stepping changes only which event is current, so the table's contents, the statistics and the
  // lower graph are left alone.
  drawMarkers(tool);
  showStatus(tool.gui, "Event " + std::to_string(tool.current + 1) + " of " + std::to_string(n) + " at " +
                           fitNumber(e.onsetMs) + " ms: amplitude " + number(e.amplitude) +
                           (e.accepted ? "" : " (rejected)"));
}

// Marks the current event and stays on it. Rejected events remain in the list, so the choice can
// be reversed.
void SetEventAccepted(EventsTool& tool, bool accepted) {
  if (!haveEvents(tool, accepted ? "Accept" : "Reject")) return;
  if (tool.current < 0) tool.current = 0;
  DetectedEvent& e = tool.events[static_cast<std::size_t>(tool.current)];
  e.accepted = accepted;
  const double onsetMs = e.onsetMs;
  // Comes after the flag is changed and before refresh, so that the table, the statistics and the
  // interval view are built from the updated intervals.
  updateIntervals(tool.events, tool.gui.app.rec.Dt);
  refresh(tool);
  const EventStatistics s = eventStatistics(tool.events, analysedMs(tool));
  std::string text = accepted ? "Accepted" : "Rejected";
  text += " the event at " + fitNumber(onsetMs) + " ms: ";
  text += std::to_string(s.count) + " of " + std::to_string(tool.events.size()) + " events accepted";
  showStatus(tool.gui, text);
}

void AddEventAtCursor(EventsTool& tool) {
  const ActiveChannel a = activeChannel(tool);
  if (!a.error.empty()) return refuse(tool, "Adding an event", a.error);
  // haveEvents is not used here because a detection that found nothing still allows events to be
  // added by hand. What is needed is its channel and its template, which measureEvent takes.
  if (tool.channel != a.channel || tool.templ.empty())
    return refuse(tool, "Adding an event", "Detect events on the active channel first.");
  if (a.graph->cursorCount() < 1)
    return refuse(tool, "Adding an event", "Place cursor 1 at the event's onset.");
  const Recording& rec = tool.gui.app.rec;
  const std::vector<double>& x = channelValues(tool);
  const std::int64_t sample = sampleOfTime(a.graph->cursorPosition(1).x(), rec.Dt);
  if (sample < 0 || sample >= static_cast<std::int64_t>(x.size()))
    return refuse(tool, "Adding an event", "Cursor 1 lies outside the recording.");
  const auto onset = static_cast<std::size_t>(sample);
  // The onset identifies an event when it is looked up again below, so two events must not share
  // one.
  for (const DetectedEvent& e : tool.events) {
    if (e.onset == onset) return refuse(tool, "Adding an event", "There is an event at cursor 1 already.");
  }
  // Its criterion from the stretch that holds it (none outside), and, when
  // sweeps were analysed, the sweep it lies in.
  double criterion = std::nan("");
  for (const EventsTool::Stretch& piece : tool.stretches) {
    // The first comparison keeps the unsigned subtraction from wrapping. A stretch starting at
    // sample 1000 with 500 values covers 1000 to 1499, and an onset at 1200 reads its value 200.
    if (onset >= piece.first && onset - piece.first < piece.criterion.size())
      criterion = piece.criterion[onset - piece.first];
  }
  int sweep = 0;
  if (tool.bySweep) {
    const std::vector<Sweep> sweeps = rec.sweeps();
    // Searches every sweep of the recording, including those that were not analysed; the start
    // belongs to a sweep and its end does not. An onset in none of them keeps 0.
    for (std::size_t k = 0; k < sweeps.size(); ++k)
      if (static_cast<std::int64_t>(onset) >= sweeps[k].start &&
          static_cast<std::int64_t>(onset) < sweeps[k].end())
        sweep = static_cast<int>(k);
  }
  DetectedEvent added = measureEvent(x, rec.Dt, onset, tool.templ, criterion);
  added.sweep = sweep;
  tool.events.push_back(added);
  updateIntervals(tool.events, rec.Dt);
  // Looked up by onset instead of being taken as the last element, because updateIntervals has had
  // the whole vector in between and its order is not relied on.
  const auto at = std::find_if(tool.events.begin(), tool.events.end(),
                               [onset](const DetectedEvent& e) { return e.onset == onset; });
  tool.current = static_cast<int>(at - tool.events.begin());
  refresh(tool);
  showStatus(tool.gui, "Added an event at " + fitNumber(at->onsetMs) + " ms: amplitude " +
                           number(at->amplitude) + "; " + std::to_string(tool.events.size()) + " events");
}

void AverageAcceptedEvents(EventsTool& tool) {
  if (!haveEvents(tool, "Average")) return;
  const EventAlignment align =
      tool.controls->align->currentIndex() == 1 ? EventAlignment::Peak : EventAlignment::Onset;
  // The samples before the alignment point come from the template the events were found with, and
  // so does the length of the average.
  const std::size_t before = baselineSamples(tool.templ);
  tool.controls->graph->deleteAllPlots();  // it may show the old average
  tool.average = averageEvents(channelValues(tool), tool.events, align, before, tool.templ.size());
  // The earlier average has been replaced by this empty one, so saving is refused until an average
  // succeeds.
  if (tool.average.count == 0)
    return refuse(tool, "Average", "No accepted event has a whole template length of samples around it.");
  tool.controls->view->setCurrentIndex(kViewAverage);
  // Needed in addition to setting the index, which sends no signal when the average was already
  // the chosen view; the graph was emptied above.
  ShowEventView(tool);
  showStatus(tool.gui, "Averaged " + std::to_string(tool.average.count) + " accepted events aligned at " +
                           (align == EventAlignment::Peak ? "the peak" : "the onset"));
}

void SaveEventAverage(EventsTool& tool) {
  // The count is 0 again after each new detection and after the recording is cleared. Past this
  // test tool.channel is valid, since forget resets it together with the average.
  if (tool.average.count == 0)
    return refuse(tool, "Saving the average", "Average the accepted events first.");
  ui::FileSelectRequest request;
  request.startDirectory = recordingDirectory(tool.gui);
  request.defaultPattern = "*.tvk";
  request.title = "Save the average of the events";
  request.mode = ui::FileSelectMode::Save;
  const ui::FileSelectResult chosen = tool.gui.dialogs.fileSelectPopup(request);
  if (chosen.status == 0) return;
  const Result<Recording> avg = eventAverageRecording(tool.gui.app.rec, tool.channel, tool.average);
  if (!avg.ok()) return refuse(tool, "Saving the average", avg.error);
  // The average is written as a complete recording with its own texts, not those of the open one.
  const Status written = write_tvk_file_all(avg.value, avg.value.texts, chosen.path);
  if (!written.ok()) return refuse(tool, "Saving the average", written.error);
  showStatus(tool.gui, "Saved the average of " + std::to_string(tool.average.count) + " events to " +
                           chosen.path.string());
}

// Builds a new template from the accepted events, with the length and baseline of the template
// they were found with.
void UseAverageAsTemplate(EventsTool& tool) {
  if (!haveEvents(tool, "Template from the average")) return;
  std::vector<std::size_t> onsets;
  for (const DetectedEvent& e : tool.events)
    if (e.accepted) onsets.push_back(e.onset);
  Result<std::vector<double>> t =
      templateFromEvents(channelValues(tool), onsets, tool.templ.size(), baselineSamples(tool.templ));
  if (!t.ok()) return refuse(tool, "Template from the average", t.error);
  // This takes effect at the next detection. tool.templ stays the template of the present events,
  // so reviewing and averaging them goes on unchanged.
  tool.averageTemplate = std::move(t.value);
  tool.controls->templateKind->setCurrentIndex(kTemplateAverage);
  tool.controls->templateInfo->setText(QObject::tr("average of %1 events").arg(onsets.size()));
  showStatus(tool.gui, "The average of " + std::to_string(onsets.size()) +
                           " accepted events is the template for the next detection");
}

void SaveEventTable(EventsTool& tool) {
  if (!haveEvents(tool, "Saving the table")) return;
  ui::FileSelectRequest request;
  request.startDirectory = recordingDirectory(tool.gui);
  request.defaultPattern = "*.tsv";
  request.title = "Save the events table";
  request.mode = ui::FileSelectMode::Save;
  const ui::FileSelectResult chosen = tool.gui.dialogs.fileSelectPopup(request);
  if (chosen.status == 0) return;
  // The statistics are computed afresh with the analysed time. All events are handed to the
  // writer, rejected ones included, while the message gives the count of accepted ones.
  const EventStatistics stats = eventStatistics(tool.events, analysedMs(tool));
  const Result<std::filesystem::path> saved = saveEventFiles(chosen.path, tool.events, stats);
  if (!saved.ok()) return refuse(tool, "Saving the table", saved.error);
  showStatus(tool.gui, "Saved " + std::to_string(stats.count) + " events to " + chosen.path.string() +
                           " and the summary to " + saved.value.string());
}

void ExportEventDistributions(EventsTool& tool) {
  if (!haveEvents(tool, "Exporting the distributions")) return;
  // The text is made from the events and not from the plotted vectors, so it does not depend on
  // which view is shown.
  saveTextAs(tool.gui, "Export the cumulative distributions", "*.tsv", eventDistributionText(tool.events),
             "the cumulative distributions of amplitude and interval");
}

void ShowEventView(EventsTool& tool) {
  ui::Graph& graph = *tool.controls->graph;
  // Comes first because the cumulative views refill the vectors that an earlier plot may still
  // refer to. It also leaves an empty graph for the early returns below.
  graph.deleteAllPlots();
  graph.setXAutoscale();
  graph.setYAutoscale();
  if (tool.channel < 0) return;
  const double dt = tool.gui.app.rec.Dt;
  switch (tool.controls->view->currentIndex()) {
    case kViewCriterion: {
      // Reversed infinities stand for "nothing plotted yet": if no stretch has a criterion, from <
      // to stays false and no threshold line is drawn.
      double from = INFINITY, to = -INFINITY;
      for (const EventsTool::Stretch& piece : tool.stretches) {
        if (piece.criterion.empty()) continue;
        const double x0 = static_cast<double>(piece.first) * dt;
        graph.plotWaveform(piece.criterion, x0, dt, 0x0000FF);
        from = std::min(from, x0);
        to = std::max(to, x0 + static_cast<double>(piece.criterion.size()) * dt);
      }
      // One line spans all stretches: pieces at 0 to 500 ms and 1000 to 1500 ms give a line from 0
      // to 1500 ms, across the gap.
      if (from < to) graph.plotLine(from, tool.threshold, to, tool.threshold, kEventMarkerColour);
      graph.setLabel("criterion");
      return;
    }
    case kViewAverage:
      if (tool.average.count == 0) return;
      // The time axis has 0 at the alignment point: with 20 samples before it at 0.1 ms the trace
      // starts at -2 ms.
      graph.plotWaveform(tool.average.values, -static_cast<double>(tool.average.before) * dt, dt, 0x000000,
                         ui::LineStyle::Thick);
      graph.setLabel("average of " + std::to_string(tool.average.count) + " events (ms from alignment)");
      return;
    default: {
      const bool amplitudes = tool.controls->view->currentIndex() == kViewAmplitudes;
      // The chosen member is gathered in ascending order and kept in the tool, because the plot
      // refers to the vector after this function returns.
      tool.distributionX =
          sortedMeasure(tool.events, amplitudes ? &DetectedEvent::amplitude : &DetectedEvent::intervalMs);
      tool.distributionY.resize(tool.distributionX.size());
      // Each value is paired with the fraction of values up to and including it: four values give
      // 0.25, 0.5, 0.75 and 1.
      for (std::size_t k = 0; k < tool.distributionY.size(); ++k)
        tool.distributionY[k] = static_cast<double>(k + 1) / static_cast<double>(tool.distributionY.size());
      if (tool.distributionX.empty()) return;
      graph.plotXY(tool.distributionX, tool.distributionY, 0x000000, ui::XYStyle::Lines);
      graph.setLabel(amplitudes ? "cumulative fraction of amplitudes"
                                : "cumulative fraction of intervals (ms)");
      return;
    }
  }
}

}  // namespace vantrel
