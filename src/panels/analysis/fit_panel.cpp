/*
 * Fits a chosen model curve to the samples between two cursors on the active channel, and repeats
 * that fit over the same stretch of chosen sweeps. installFitTools builds the controls and
 * connects them; a button press then reads the cursors into a CursorWindow, the controls into a
 * CurveFitRequest, and hands both to the fitting routines. The results land in the FitTool, which
 * holds the last single fit, its drawn curve and the sweep fits that the copy and save commands
 * read later. The parameter table must have been laid out by FitFunctionChanged for the current
 * model before a request is read, since its rows are matched to parameters by position. Opening or
 * clearing a recording runs a callback that drops all of these results.
 */
#include "panels/analysis/fit_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "analysis/sweeps.h"
#include "panels/display/plot_commands.h"
#include "panels/files/save_commands.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kNotShown = "The active channel is not shown. Switch it on and try again.";
constexpr const char* kNeedTwoCursors = "Place two cursors on the active channel's graph to mark the window.";

// The order here is the order in the combo box, so the first entry is the one selected at start.
// The label is for display; the choice is identified by the name from fitFunctionName, stored as
// item data.
const std::pair<FitFunction, const char*> kFunctionLabels[] = {
    {FitFunction::Exp1, "Exponential, one term"},
    {FitFunction::Exp2, "Exponential, two terms"},
    {FitFunction::Exp3, "Exponential, three terms"},
    {FitFunction::Alpha, "Alpha function"},
    {FitFunction::Boltzmann, "Boltzmann"},
    {FitFunction::Gaussian, "Gaussian"},
    {FitFunction::Line, "Straight line"},
};

FitModel chosenModel(const FitControls& c) {
  // Reads back the name that the FitControls constructor stored with the item. A name that
  // fitFunctionByName does not know falls back to the one-term exponential. The delay flag is the
  // box's raw state, even while the box is disabled.
  const std::optional<FitFunction> f = fitFunctionByName(c.function->currentData().toString().toStdString());
  return {f.value_or(FitFunction::Exp1), c.delay->isChecked()};
}

// The samples of the active channel between the two cursors of its graph:
// samples j with from <= j·Dt <= to, times counted from the earlier cursor.
struct CursorWindow {
  // Empty on success. When it holds a message, the caller must stop, as the fields below may be
  // unset.
  std::string error;
  int channel = 0;
  ui::Graph* graph = nullptr;
  ChannelSamples source;  // read in ranges: only the window is copied
  std::vector<double> held;  // the window and the baseline stretch before it
  // Measured before the window; empty when there are no samples there, which matters only if the
  // baseline offset is chosen.
  std::optional<double> baseline;
  // Index in the whole recording of the window's first sample, used to place the curve in time and
  // to find the sweep of the first cursor.
  std::size_t first = 0;
  // A view, not a copy. Moving the struct keeps it valid because a moved vector keeps its buffer,
  // but copying the struct would leave the copy's view pointing at the original's buffer.
  std::span<const double> samples;  // in held
  Sampling sampling;
  double fromMs = 0.0, toMs = 0.0;
};

// Checks in order that a recording is open, the channel's graph is shown, two cursors exist and
// samples lie between them. Each step relies on the one before, and the first failure returns with
// its message in error, so callers report a single cause.
CursorWindow cursorWindow(FitTool& tool) {
  Gui& gui = tool.gui;
  CursorWindow w;
  const Recording& rec = gui.app.rec;
  w.channel = gui.panels.HMain->activeChannel->value();
  if (gui.app.FileOpen == 0 || rec.Ch_size <= 0 || w.channel >= rec.NumChannels) {
    w.error = "Open a recording first.";
    return w;
  }
  w.graph = shownGraph(gui, getGraphIndex(gui.display, w.channel));
  if (w.graph == nullptr) {
    w.error = kNotShown;
    return w;
  }
  if (w.graph->cursorCount() < 2) {
    w.error = kNeedTwoCursors;
    return w;
  }
  // Cursors are numbered from 1 and may stand in either order, so the smaller time becomes the
  // start.
  w.fromMs = std::min(w.graph->cursorPosition(1).x(), w.graph->cursorPosition(2).x());
  w.toMs = std::max(w.graph->cursorPosition(1).x(), w.graph->cursorPosition(2).x());
  w.source = rec.Ch_in_mV.view(static_cast<std::size_t>(w.channel));
  // With Dt 0.5 ms and cursors at 10.2 and 11.6 ms, samples 21 to 23 (10.5, 11.0 and 11.5 ms)
  // qualify and first is 21. Cursors at 10.1 and 10.4 ms enclose no sample, which gives the error
  // below.
  const std::optional<ChannelFitWindow> window = fitWindow(w.source, rec.Dt, w.fromMs, w.toMs, w.held);
  if (!window) {
    w.error = "The cursors hold no samples of the recording between them.";
    return w;
  }
  w.first = window->window.first;
  w.samples = window->window.samples;
  w.sampling = window->window.sampling;
  w.baseline = window->baseline;
  return w;
}

// The request, with the baseline measured before the window when asked for.
std::string requestFor(FitTool& tool, const CursorWindow& w, CurveFitRequest& request) {
  request = fitRequest(*tool.controls);
  // An empty return means the request is ready. Free and fixed offsets pass unchanged; for the
  // baseline mode the number from the spin box is replaced by the measured one.
  if (request.offsetMode != OffsetMode::Baseline) return {};
  if (!w.baseline) return "There are no samples before the window to measure the baseline.";
  request.offsetValue = *w.baseline;
  return {};
}

// Reports a failure both in the status line and in a dialog. It returns nothing, so callers can
// write "return refuse(...)" to report and leave in one statement.
void refuse(FitTool& tool, const std::string& message) {
  showStatus(tool.gui, "Fit not done: " + message);
  tool.gui.dialogs.messagePopup(kFitErrorTitle, message);
}

QTableWidgetItem* readOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Clears just the editable flag, so the cell can still be selected and copied from.
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// Creates and lays out the widgets without connecting them; installFitTools does that afterwards,
// so signals sent while the boxes are being filled reach no handler of the tool.
FitControls::FitControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout;
  function = new QComboBox(this);
  for (const auto& [f, label] : kFunctionLabels)
    function->addItem(tr(label), QString::fromUtf8(fitFunctionName(f)));
  form->addRow(tr("Function"), function);
  auto* offsetRow = new QHBoxLayout;
  offsetMode = new QComboBox(this);
  // The positions carry meaning: fitRequest maps index 1 to the fixed value and 2 to the baseline,
  // and the spin box is enabled at index 1. Reordering these entries means changing both places.
  offsetMode->addItems({tr("Free"), tr("Fixed to the value"), tr("Fixed to the baseline")});
  offsetValue = new QDoubleSpinBox(this);
  offsetValue->setDecimals(6);
  // A spin box accepts 0 to 99.99 by default, which would shut out negative offsets.
  offsetValue->setRange(-1e9, 1e9);
  offsetValue->setEnabled(false);
  offsetRow->addWidget(offsetMode);
  offsetRow->addWidget(offsetValue);
  form->addRow(tr("Offset"), offsetRow);
  delay = new QCheckBox(tr("Flat until a delay t0"), this);
  form->addRow(QString(), delay);
  column->addLayout(form);

  // Starts without rows; FitFunctionChanged adds one for each parameter of the model.
  parameters = new QTableWidget(0, kFitColumns, this);
  parameters->setHorizontalHeaderLabels(
      {tr("Parameter"), tr("Start"), tr("Fix"), tr("Value"), tr("± Error")});
  parameters->horizontalHeader()->setStretchLastSection(true);
  parameters->verticalHeader()->setVisible(false);
  parameters->setMinimumHeight(200);
  column->addWidget(parameters, 1);

  auto* buttons = new QHBoxLayout;
  guess = new QPushButton(tr("Guess start"), this);
  fit = new QPushButton(tr("Fit"), this);
  copyToComment = new QPushButton(tr("Copy to comment"), this);
  // Stays disabled until FitCurve has stored a fit, and is disabled again when the recording's
  // results are cleared.
  copyToComment->setEnabled(false);
  for (QPushButton* b : {guess, fit, copyToComment}) buttons->addWidget(b);
  buttons->addStretch(1);
  column->addLayout(buttons);

  results = new QPlainTextEdit(this);
  results->setReadOnly(true);
  results->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  results->setMinimumHeight(150);
  column->addWidget(results, 1);

  auto* perSweep = new QGroupBox(tr("Every sweep, over the cursors' window in each"), this);
  auto* sweepColumn = new QVBoxLayout(perSweep);
  auto* sweepRow = new QHBoxLayout;
  sweeps = new QLineEdit(QStringLiteral("all"), perSweep);
  sweeps->setToolTip(tr("\"all\", a list such as 1,3,5 or a range such as 2-6, numbered from 1"));
  fitSweeps = new QPushButton(tr("Fit every sweep"), perSweep);
  copySweepTable = new QPushButton(tr("Copy table"), perSweep);
  saveSweepTable = new QPushButton(tr("Save table..."), perSweep);
  sweepRow->addWidget(new QLabel(tr("Sweeps"), perSweep));
  sweepRow->addWidget(sweeps, 1);
  for (QPushButton* b : {fitSweeps, copySweepTable, saveSweepTable}) sweepRow->addWidget(b);
  sweepColumn->addLayout(sweepRow);
  sweepTable = new QTableWidget(perSweep);
  sweepTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sweepTable->verticalHeader()->setVisible(false);
  sweepTable->setMinimumHeight(120);
  sweepColumn->addWidget(sweepTable, 1);
  column->addWidget(perSweep, 1);
}

FitTool::FitTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// Searches the widget tree of every top-level window, since the tool is a child of its panel.
// Tools are told apart by the address of their Gui, and the result is null when none belongs to
// this one.
FitTool* fitTool(Gui& gui) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (FitTool* tool : top->findChildren<FitTool*>()) {
      if (&tool->gui == &gui) return tool;
    }
  }
  return nullptr;
}

FitTool& installFitTools(Gui& gui, ToolPanel& panel) {
  // A second call on the same panel returns the first tool. Without this the controls would be
  // built twice and the clearing callback registered twice.
  if (FitTool* existing = panel.findChild<FitTool*>()) return *existing;
  auto* tool = new FitTool(gui, &panel);
  tool->controls = new FitControls(&panel);
  panel.body->addWidget(tool->controls);
  panel.resize(600, 860);
  FitTool& t = *tool;
  FitControls& c = *t.controls;
  // The function and the delay box both change the list of parameters, so either one rebuilds the
  // table.
  QObject::connect(c.function, &QComboBox::currentIndexChanged, &t, [&t] { FitFunctionChanged(t); });
  QObject::connect(c.delay, &QCheckBox::toggled, &t, [&t] { FitFunctionChanged(t); });
  QObject::connect(c.offsetMode, &QComboBox::currentIndexChanged, &t,
                   [&t](int mode) { t.controls->offsetValue->setEnabled(mode == 1); });
  QObject::connect(c.guess, &QPushButton::clicked, &t, [&t] { GuessFitStart(t); });
  QObject::connect(c.fit, &QPushButton::clicked, &t, [&t] { FitCurve(t); });
  QObject::connect(c.copyToComment, &QPushButton::clicked, &t, [&t] { CopyFitToComment(t); });
  QObject::connect(c.fitSweeps, &QPushButton::clicked, &t, [&t] { FitSweeps(t); });
  QObject::connect(c.copySweepTable, &QPushButton::clicked, &t, [&t] { CopySweepFits(t); });
  QObject::connect(c.saveSweepTable, &QPushButton::clicked, &t, [&t] { SaveSweepFits(t); });
  QObject::connect(gui.panels.HMain->showFitAction, &QAction::triggered, &panel,
                   [&panel] { panel.display(); });
  // Results belong to the recording they were measured on, so they go together: curve, report,
  // sweep table and, through FitFunctionChanged, the typed start values. The callback holds a
  // reference to the tool, which must therefore exist whenever the callback runs.
  gui.onClearParameters.push_back([&t] {
    ClearFitCurve(t);
    t.last = CurveFit{};
    t.controls->results->clear();
    t.controls->copyToComment->setEnabled(false);
    t.sweepFits.clear();
    t.controls->sweepTable->setRowCount(0);
    t.controls->sweepTable->setColumnCount(0);
    FitFunctionChanged(t);
  });
  // The selection made while the combo box was filled came before the connections, so the first
  // table layout is requested here.
  FitFunctionChanged(t);
  return t;
}

// Turns the controls into a request without touching the recording. In baseline mode offsetValue
// still holds the spin box number, and the caller must replace it with a measured baseline before
// fitting.
CurveFitRequest fitRequest(const FitControls& c) {
  CurveFitRequest r;
  r.model = chosenModel(c);
  r.offsetMode = c.offsetMode->currentIndex() == 1   ? OffsetMode::Fixed
                 : c.offsetMode->currentIndex() == 2 ? OffsetMode::Baseline
                                                     : OffsetMode::Free;
  r.offsetValue = c.offsetValue->value();
  const int rows = c.parameters->rowCount();
  r.start.assign(static_cast<std::size_t>(rows), std::nullopt);
  r.fixed.assign(static_cast<std::size_t>(rows), false);
  for (int row = 0; row < rows; ++row) {
    const auto j = static_cast<std::size_t>(row);
    if (const QTableWidgetItem* start = c.parameters->item(row, kFitStart)) {
      bool ok = false;
      const double v = start->text().trimmed().toDouble(&ok);
      if (ok && std::isfinite(v)) r.start[j] = v;
    }
    if (const QTableWidgetItem* fixed = c.parameters->item(row, kFitFixed)) {
      r.fixed[j] = fixed->checkState() == Qt::Checked;
    }
  }
  return r;
}

// Lays out the parameter table afresh for the chosen model. Setting new items deletes the old
// ones, so typed start values, fix marks and earlier results are lost even for parameters that
// both models share.
void FitFunctionChanged(FitTool& tool) {
  FitControls& c = *tool.controls;
  const FitModel model = chosenModel(c);
  c.delay->setEnabled(takesDelay(model.function));
  c.offsetMode->setEnabled(hasOffset(model.function));
  // The delay counts here only if the function takes one, so a tick left in the disabled box adds
  // no row.
  const std::vector<std::string> names =
      parameterNames({model.function, model.delay && takesDelay(model.function)});
  c.parameters->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    c.parameters->setItem(row, kFitName,
                          readOnlyItem(QString::fromStdString(names[static_cast<std::size_t>(row)])));
    // The one column whose text can be edited; the fix column takes a tick and the others are
    // read-only.
    c.parameters->setItem(row, kFitStart, new QTableWidgetItem(QString()));
    auto* fixed = new QTableWidgetItem;
    fixed->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    fixed->setCheckState(Qt::Unchecked);
    fixed->setToolTip(QObject::tr("Hold at the start value"));
    c.parameters->setItem(row, kFitFixed, fixed);
    c.parameters->setItem(row, kFitValue, readOnlyItem(QString()));
    c.parameters->setItem(row, kFitError, readOnlyItem(QString()));
  }
}

// Fills the start column from the window's samples without fitting. Start values already typed do
// not influence the guess and are overwritten; the fix marks stay as they are.
void GuessFitStart(FitTool& tool) {
  const CursorWindow w = cursorWindow(tool);
  if (!w.error.empty()) return refuse(tool, w.error);
  CurveFitRequest request;
  if (const std::string problem = requestFor(tool, w, request); !problem.empty())
    return refuse(tool, problem);
  bool finite = std::all_of(w.samples.begin(), w.samples.end(), [](double v) { return std::isfinite(v); });
  if (!finite) return refuse(tool, "The window holds samples that are not finite numbers.");
  // With a free offset the guess has to find the offset itself, so none is passed. Otherwise it
  // gets the fixed or baseline value that the fit will use.
  const std::optional<double> offset =
      request.offsetMode == OffsetMode::Free ? std::nullopt : std::optional<double>(request.offsetValue);
  const std::vector<double> start = startGuess(request.model, w.sampling, w.samples, offset);
  QTableWidget& table = *tool.controls->parameters;
  // Bounded by both counts, so a difference in length between table and guess never reaches past
  // either.
  for (int row = 0; row < table.rowCount() && row < static_cast<int>(start.size()); ++row) {
    table.item(row, kFitStart)->setText(QString::fromStdString(fitNumber(start[static_cast<std::size_t>(row)])));
  }
  showStatus(tool.gui, "Start values guessed from " + std::to_string(w.samples.size()) +
                           " samples of channel " + std::to_string(w.channel));
}

void ClearFitCurve(FitTool& tool) {
  // The plot may already be gone from the graph, so the handle is checked first. Deleting it has
  // to come before tool.curve is cleared, as the graph draws straight from those samples.
  if (tool.curveGraph && tool.curveGraph->hasPlot(tool.curvePlot))
    tool.curveGraph->deletePlot(tool.curvePlot);
  tool.curveGraph = nullptr;
  tool.curvePlot = 0;
  tool.curve.clear();
}

void FitCurve(FitTool& tool) {
  Gui& gui = tool.gui;
  const CursorWindow w = cursorWindow(tool);
  if (!w.error.empty()) return refuse(tool, w.error);
  CurveFitRequest request;
  if (const std::string problem = requestFor(tool, w, request); !problem.empty())
    return refuse(tool, problem);
  // The fit runs into a local and is checked before anything is replaced, so a refused fit leaves
  // the previous curve, table and report in place.
  CurveFit fit = fitCurve(w.samples, w.sampling, request);
  if (!fit.ok()) return refuse(tool, "Channel " + std::to_string(w.channel) + ": " + fit.error);

  // The curve at the window's samples, over the trace (the graph references
  // the samples, so the old plot goes before they are replaced).
  ClearFitCurve(tool);
  // Kept in the tool, not in a local, because the graph goes on reading these samples after this
  // function returns.
  tool.curve = fittedCurve(fit, w.sampling);
  tool.curveGraph = w.graph;
  // The curve starts at the time of the window's first sample, not at the cursor: with first 21
  // and Dt 0.5 ms it starts at 10.5 ms, even if the cursor stands at 10.2.
  tool.curvePlot = w.graph->plotWaveform(tool.curve, static_cast<double>(w.first) * gui.app.rec.Dt,
                                         gui.app.rec.Dt, kFitCurveColour, ui::LineStyle::Thick);

  FitControls& c = *tool.controls;
  // Parameter j goes to row j, which relies on the table having been laid out for the same model.
  for (std::size_t j = 0; j < fit.names.size(); ++j) {
    const int row = static_cast<int>(j);
    c.parameters->item(row, kFitValue)->setText(QString::fromStdString(fitNumber(fit.fit.parameters[j])));
    c.parameters->item(row, kFitError)->setText(QString::fromStdString(fitNumber(fit.fit.errors[j])));
  }
  c.results->setPlainText(QString::fromStdString(fitReport(fit)));

  // The fit is moved from here on, so the table and report are filled above and the status below
  // reads tool.last.
  tool.last = std::move(fit);
  tool.lastChannel = w.channel;
  tool.fromMs = w.fromMs;
  tool.toMs = w.toMs;
  c.copyToComment->setEnabled(true);
  const CurveFit& f = tool.last;
  std::string status = std::string("Fitted ") + fitFunctionName(f.model.function) + " to channel " +
                       std::to_string(w.channel) + " from " + fitNumber(w.fromMs) + " to " + fitNumber(w.toMs) +
                       " ms";
  // A fit that did not converge is still drawn and stored; the status line gives its warning in
  // place of R².
  status += f.fit.converged
                ? ": R² " + fitNumber(f.fit.r2) + " after " + std::to_string(f.fit.iterations) + " iterations"
                : ": did not converge (" + f.warning + ")";
  showStatus(gui, status);
}

std::string fitSummary(const FitTool& tool) {
  return fitSummaryLine(tool.last, tool.lastChannel, tool.fromMs, tool.toMs);
}

void CopyFitToComment(FitTool& tool) {
  // The button is disabled when there is no fit, but the function can also be called directly. An
  // empty list of names marks the cleared state, in which there is nothing to summarise.
  if (!tool.last.ok() || tool.last.names.empty()) return;
  tool.gui.panels.HMain->appendReading(fitSummary(tool));
  showStatus(tool.gui, "Fit copied to the comment");
}

// Fits the same stretch, measured from the start of the sweep, in each chosen sweep. It is all or
// nothing: the first sweep that fails ends the run with its number in the message, and the earlier
// sweep fits and their table remain.
void FitSweeps(FitTool& tool) {
  Gui& gui = tool.gui;
  const CursorWindow w = cursorWindow(tool);
  if (!w.error.empty()) return refuse(tool, w.error);
  const Recording& rec = gui.app.rec;
  const std::vector<Sweep> all = rec.sweeps();
  // The user counts sweeps from 1, while the values returned are indices from 0: "2-4" gives 1, 2
  // and 3. Messages add the 1 back.
  const Result<std::vector<int>> chosen =
      parseSweepSelection(tool.controls->sweeps->text().trimmed().toStdString(), static_cast<int>(all.size()), 1);
  if (!chosen.ok()) {
    // The added full stop keeps the message from being empty, so its first character can be
    // changed. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    std::string message = chosen.error + ".";
    message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    return refuse(tool, message);
  }
  // The window's place in the sweep of the first cursor.
  const auto home = std::find_if(all.begin(), all.end(), [&w](const Sweep& s) {
    // The end is exclusive, so a sample on the border of two adjoining sweeps belongs to the later
    // one.
    return static_cast<std::int64_t>(w.first) >= s.start && static_cast<std::int64_t>(w.first) < s.end();
  });
  if (home == all.end()) return refuse(tool, "The first cursor lies in no sweep.");
  // Example: if the sweep starts at sample 2000 and Dt is 0.5 ms, the offset is 1000 ms, and
  // cursors at 1020 and 1080 ms become 20 to 80 ms in every chosen sweep.
  const double offsetMs = static_cast<double>(home->start) * rec.Dt;
  const double fromMs = w.fromMs - offsetMs, toMs = w.toMs - offsetMs;

  std::vector<SweepFit> fits;
  for (const int k : chosen.value) {
    const Sweep& s = all[static_cast<std::size_t>(k)];
    const std::string name = "Sweep " + std::to_string(k + 1) + ": ";
    // The slice counts its samples from the sweep's start, which is why the relative times apply,
    // and it keeps the window and its baseline within this sweep.
    const ChannelSamples x =
        w.source.slice(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.length));
    // Declared anew for each sweep and alive until the fit is done, since the window's samples are
    // a view into it.
    std::vector<double> held;
    const std::optional<ChannelFitWindow> window = fitWindow(x, rec.Dt, fromMs, toMs, held);
    if (!window) return refuse(tool, name + "the window holds none of its samples.");
    // Read again on each pass because the baseline mode writes this sweep's own baseline into the
    // request.
    CurveFitRequest request = fitRequest(*tool.controls);
    if (request.offsetMode == OffsetMode::Baseline) {
      if (!window->baseline)
        return refuse(tool, name + "there are no samples before the window to measure the baseline.");
      request.offsetValue = *window->baseline;
    }
    CurveFit fit = fitCurve(window->window.samples, window->window.sampling, request);
    if (!fit.ok()) return refuse(tool, name + fit.error);
    fits.push_back({k, std::move(fit)});
  }

  tool.sweepFits = std::move(fits);
  QTableWidget& table = *tool.controls->sweepTable;
  const std::string text = fitTableText(tool.sweepFits);
  // The table is built from the same text that copying and saving use, so all three agree. Its
  // first line holds the headings, and skipping empty parts drops the piece after a final line
  // break.
  const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  table.clear();
  // The columns must exist before the labels are set, because labels beyond the column count are
  // ignored.
  table.setColumnCount(static_cast<int>(lines.front().split(QLatin1Char('\t')).size()));
  table.setHorizontalHeaderLabels(lines.front().split(QLatin1Char('\t')));
  table.setRowCount(static_cast<int>(lines.size()) - 1);
  for (int r = 1; r < lines.size(); ++r) {
    const QStringList cells = lines[r].split(QLatin1Char('\t'));
    for (int col = 0; col < cells.size(); ++col) table.setItem(r - 1, col, readOnlyItem(cells[col]));
  }
  table.resizeColumnsToContents();
  // Sweeps whose fit did not converge stay in the table; the status line tells how many did.
  const auto converged = std::count_if(tool.sweepFits.begin(), tool.sweepFits.end(),
                                       [](const SweepFit& f) { return f.fit.fit.converged; });
  showStatus(gui, std::string("Fitted ") + fitFunctionName(tool.sweepFits.front().fit.model.function) + " to " +
                      std::to_string(tool.sweepFits.size()) + " sweeps of channel " + std::to_string(w.channel) +
                      " from " + fitNumber(fromMs) + " to " + fitNumber(toMs) + " ms of each sweep; " +
                      std::to_string(converged) + " converged");
}

void CopySweepFits(FitTool& tool) {
  // Having no fits is not treated as an error, so it is told in the status line without the dialog
  // that refuse opens.
  if (tool.sweepFits.empty()) return showStatus(tool.gui, "Nothing to copy: fit the sweeps first.");
  QApplication::clipboard()->setText(QString::fromStdString(fitTableText(tool.sweepFits)));
  showStatus(tool.gui, "Copied the fits of " + std::to_string(tool.sweepFits.size()) + " sweeps");
}

void SaveSweepFits(FitTool& tool) {
  Gui& gui = tool.gui;
  // Checked before saveTextAs, so the user is not asked for a file when there is nothing to write.
  if (tool.sweepFits.empty()) return showStatus(gui, "Nothing to save: fit the sweeps first.");
  saveTextAs(gui, "Save the fits of the sweeps", "*.txt", fitTableText(tool.sweepFits),
             "the fits of " + std::to_string(tool.sweepFits.size()) + " sweeps");
}

}  // namespace vantrel
