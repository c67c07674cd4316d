/*
 * Turns the chosen sweeps of the active channel into measurements, and shows them as a table and a
 * plot. measure() is the centre: it reads the boxes and replaces the shared results (rows, unit,
 * commandLevel), from which replot(), copyTable() and saveTable() work without looking at the
 * recording again. Changing the plotted quantity therefore only redraws, while changing the x axis
 * measures again, because the command levels are read there. saveAverage() goes straight to the
 * recording and needs no measurement first. reset() empties the results and fits the time boxes to
 * the recording; it runs once at installation and again from the afterOpen hook.
 */
#include "panels/analysis/sweep_measure.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/abf_protocol.h"
#include "formats/abf_writer.h"
#include "formats/tvk_writer.h"
#include "panels/files/open_commands.h"
#include "panels/files/save_commands.h"
#include "ui/graph.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr int kPlotColour = 0x0000C0;

// Negative times cannot be entered. The range has to be set, since Qt's default stops at 99.99 and
// would cut longer times short. Values are rounded to three decimals, so a limit of 12.34567 ms is
// held as 12.346.
QDoubleSpinBox* timeBox(QWidget* parent, const char* name) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(0.0, 1e9);
  box->setDecimals(3);
  box->setSuffix(QStringLiteral(" ms"));
  return box;
}

// NaN stands for a quantity without a value and gives an empty cell. Other values keep six
// significant digits: -65.123456 becomes "-65.1235". The exponent form of %g keeps even the
// largest double well inside the 32 characters.
std::string cellText(double v) {
  if (std::isnan(v)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

SweepMeasurePanel::SweepMeasurePanel(Gui& gui, QWidget* parent) : QWidget(parent), gui_(gui) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* box = new QGroupBox(tr("Measure every sweep of the active channel"), this);
  auto* form = new QFormLayout;
  sweeps = new QLineEdit(QStringLiteral("all"), box);
  sweeps->setObjectName(QStringLiteral("measureSweeps"));
  sweeps->setToolTip(tr("\"all\", a list such as 1,3,5 or a range such as 2-6, numbered from 1"));
  form->addRow(tr("Sweeps"), sweeps);
  // The row layout has no parent here; the form takes it over when the row is added.
  auto pair = [box](QDoubleSpinBox* a, QDoubleSpinBox* b) {
    auto* row = new QHBoxLayout;
    row->addWidget(a);
    row->addWidget(b);
    return row;
  };
  baselineFrom = timeBox(box, "baselineFrom");
  baselineTo = timeBox(box, "baselineTo");
  windowFrom = timeBox(box, "windowFrom");
  windowTo = timeBox(box, "windowTo");
  form->addRow(tr("Baseline from, to"), pair(baselineFrom, baselineTo));
  form->addRow(tr("Window from, to"), pair(windowFrom, windowTo));
  peakKind = new QComboBox(box);
  // The order must follow PeakKind, because measure() casts the index straight to it.
  peakKind->addItems({tr("largest deviation from the baseline"), tr("maximum"), tr("minimum")});
  form->addRow(tr("Peak"), peakKind);
  auto* buttons = new QHBoxLayout;
  auto* measureButton = new QPushButton(tr("Measure"), box);
  measureButton->setObjectName(QStringLiteral("measureSweepsButton"));
  auto* copyButton = new QPushButton(tr("Copy table"), box);
  auto* saveButton = new QPushButton(tr("Save table..."), box);
  saveButton->setObjectName(QStringLiteral("saveSweepTable"));
  buttons->addWidget(measureButton);
  buttons->addWidget(copyButton);
  buttons->addWidget(saveButton);
  form->addRow(buttons);
  auto* averageRow = new QHBoxLayout;
  subtractBaseline = new QComboBox(box);
  // saveAverage() tests for index 1, so "baseline subtracted" has to stay second; the same holds
  // for ABF in the format list below.
  subtractBaseline->addItems({tr("as recorded"), tr("baseline subtracted")});
  averageFormat = new QComboBox(box);
  averageFormat->setObjectName(QStringLiteral("averageFormat"));
  averageFormat->addItems({tr("Tavik (.tvk)"), tr("ABF (.abf)")});
  openAverage = new QCheckBox(tr("open it"), box);
  openAverage->setObjectName(QStringLiteral("openAverage"));
  openAverage->setToolTip(tr("Open the saved average as the recording, to show and analyse it"));
  auto* averageButton = new QPushButton(tr("Save average..."), box);
  averageButton->setObjectName(QStringLiteral("saveSweepAverage"));
  averageRow->addWidget(subtractBaseline);
  averageRow->addWidget(averageFormat);
  averageRow->addWidget(openAverage);
  averageRow->addWidget(averageButton);
  form->addRow(tr("Average of the sweeps"), averageRow);
  box->setLayout(form);
  column->addWidget(box);

  table = new QTableWidget(this);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->setMinimumHeight(120);
  column->addWidget(table, 1);

  auto* plotRow = new QHBoxLayout;
  plotQuantity = new QComboBox(this);
  // The entries follow kSweepQuantities, so replot() can use the combo index as an index into that
  // array. No unit is known before a measurement, hence the empty one and the removal of the
  // brackets it leaves.
  for (const SweepQuantity q : kSweepQuantities)
    plotQuantity->addItem(QString::fromStdString(sweepQuantityTitle(q, "")).remove(QStringLiteral(" ()")));
  // Relies on the enum value of amplitude being its position in kSweepQuantities.
  plotQuantity->setCurrentIndex(static_cast<int>(SweepQuantity::amplitude));
  plotAgainst = new QComboBox(this);
  // Entry 0 stays for the life of the panel and means "no command output"; reset() removes only
  // the entries after it.
  plotAgainst->addItem(tr("sweep number"));
  plotRow->addWidget(plotQuantity);
  plotRow->addWidget(new QLabel(tr("against"), this));
  plotRow->addWidget(plotAgainst, 1);
  column->addLayout(plotRow);
  plot = new ui::Graph(this);
  plot->setMinimumHeight(140);
  plot->setXAutoscale();
  plot->setYAutoscale();
  column->addWidget(plot, 1);

  // Connected last, so that filling the combo boxes above, which changes their current index, does
  // not call replot() or measure() on a half-built panel.
  connect(measureButton, &QPushButton::clicked, this, [this] { measure(); });
  connect(copyButton, &QPushButton::clicked, this, [this] { copyTable(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { saveTable(); });
  connect(averageButton, &QPushButton::clicked, this, [this] { saveAverage(); });
  connect(plotQuantity, &QComboBox::currentIndexChanged, this, [this] { replot(); });
  // The new axis may need command levels that were not read before, so a redraw is not enough.
  // Without rows there is nothing to bring up to date, which also keeps reset() from starting a
  // measurement.
  connect(plotAgainst, &QComboBox::currentIndexChanged, this, [this] {
    if (!rows.empty()) measure();
  });
}

void SweepMeasurePanel::reset() {
  // The rows must go before the entries of plotAgainst: removing the selected entry changes the
  // index, and the connected handler would measure again if rows were still there.
  rows.clear();
  commandLevel.clear();
  table->clear();
  // QTableWidget::clear() drops the cells and headings but keeps the dimensions, so both counts
  // are set to 0 as well.
  table->setRowCount(0);
  table->setColumnCount(0);
  plot->deleteAllPlots();
  while (plotAgainst->count() > 1) plotAgainst->removeItem(1);
  const Recording& rec = gui_.app.rec;
  // Without a recording the time boxes keep their old values and only the sweep number is offered
  // as x axis.
  if (gui_.app.FileOpen == 0 || rec.Ch_size <= 0) return;
  // Windows that fit every sweep: the first tenth of the shortest sweep for
  // the baseline, the rest for the measurement.
  std::int64_t shortest = rec.Ch_size;
  // Starting from Ch_size makes the whole channel the length when there are no sweeps.
  for (const Sweep& s : rec.sweeps()) shortest = std::min(shortest, s.length);
  // Samples times Dt gives ms. A shortest sweep of 20000 samples at 0.05 ms is 1000 ms long, so
  // the baseline becomes 0 to 100 ms and the window 100 to 1000 ms.
  const double length = static_cast<double>(shortest) * rec.Dt;
  baselineFrom->setValue(0.0);
  baselineTo->setValue(length / 10.0);
  windowFrom->setValue(length / 10.0);
  windowTo->setValue(length);
  // The analog outputs whose command waveforms the file describes and which
  // step through epochs (one that only holds has the same level in every sweep).
  std::error_code ec;
  const std::filesystem::path file = gui_.app.files.Filename;
  // The error_code form of exists() reports a failed lookup as false instead of throwing.
  if (!file.empty() && std::filesystem::exists(file, ec)) {
    // Only what the protocol says: no output's levels are rebuilt here.
    const Result<OutputProtocols> protocols = readOutputProtocols(file);
    // A file whose protocol cannot be read is no error here: the list just keeps its first entry.
    if (protocols.ok()) {
      // The output's number travels as item data, since it need not match the position in the
      // list: if outputs 0 and 2 follow epochs, entries 1 and 2 carry 0 and 2.
      for (const OutputProtocol& o : protocols.value.outputs)
        if (followsEpochs(o))
          plotAgainst->addItem(tr("command level of output %1 (%2)")
                                   .arg(o.dac)
                                   .arg(QString::fromStdString(o.unit)),
                               o.dac);
    }
  }
}

// The text counts from 1 and the result from 0, so "2-4" gives 1, 2, 3. An empty result tells the
// caller to stop without a message of its own, as the parser's error is already on the status
// line.
std::vector<int> SweepMeasurePanel::chosen() {
  const Recording& rec = gui_.app.rec;
  const Result<std::vector<int>> selected =
      parseSweepSelection(sweeps->text().trimmed().toStdString(), static_cast<int>(rec.sweeps().size()), 1);
  if (!selected.ok()) {
    showStatus(gui_, "Not measured: " + selected.error + ".");
    return {};
  }
  return selected.value;
}

bool SweepMeasurePanel::measure() {
  const Recording& rec = gui_.app.rec;
  // Each early return in this method comes before rows is replaced, so a failed attempt leaves the
  // last table and plot standing.
  if (gui_.app.FileOpen == 0 || rec.Ch_size <= 0 || rec.NumChannels <= 0) {
    showStatus(gui_, "No recording is open: there are no sweeps to measure.");
    return false;
  }
  const std::vector<int> selected = chosen();
  if (selected.empty()) return false;
  // The control may hold a number the recording does not have. NumChannels is above 0 here, so the
  // clamp limits are in order.
  const int c = std::clamp(gui_.panels.HMain->activeChannel->value(), 0, rec.NumChannels - 1);
  const std::vector<Sweep> all = rec.sweeps();
  std::vector<Sweep> picked;
  for (const int k : selected) picked.push_back(all[static_cast<std::size_t>(k)]);
  PeakOptions options;
  options.kind = static_cast<PeakKind>(peakKind->currentIndex());
  const SweepTimes baseline{baselineFrom->value(), baselineTo->value()};
  const SweepTimes window{windowFrom->value(), windowTo->value()};
  Result<std::vector<SweepMeasurement>> measured =
      measureSweeps(rec.Ch_in_mV.view(static_cast<std::size_t>(c)), picked, rec.Dt, baseline, window, options);
  if (!measured.ok()) {
    showStatus(gui_, "Not measured: " + measured.error + ".");
    return false;
  }
  // Results come in the order of picked, but the table and the command levels need the index
  // within the recording. For "3,5" the two rows get 2 and 4, shown as 3 and 5.
  for (std::size_t k = 0; k < selected.size(); ++k) measured.value[k].sweep = selected[k];
  rows = std::move(measured.value);
  unit = rec.shownUnit(c);

  // Left empty, this makes replot() use the sweep number. That is also the fallback when the
  // chosen output cannot be read from the file.
  commandLevel.clear();
  if (plotAgainst->currentIndex() > 0) {
    const int dac = plotAgainst->currentData().toInt();
    const Result<CommandWaveforms> waves = readCommandWaveforms(gui_.app.files.Filename, rec, dac);
    const CommandOutput* output = waves.ok() ? waves.value.output(dac) : nullptr;
    if (output != nullptr) {
      // The levels are taken over the measurement window, so they belong to the same stretch of
      // time as the measured values.
      const std::vector<double> levels = commandLevels(output->sweeps, rec.Dt, window);
      // One entry is added per row, even where the file describes fewer sweeps, because replot()
      // uses the same index for both. NaN marks the gaps and is skipped there.
      for (const SweepMeasurement& m : rows)
        commandLevel.push_back(static_cast<std::size_t>(m.sweep) < levels.size()
                                   ? levels[static_cast<std::size_t>(m.sweep)]
                                   : std::nan(""));
    }
  }

  table->clear();
  table->setColumnCount(1 + static_cast<int>(std::size(kSweepQuantities)));
  QStringList titles{tr("Sweep")};
  for (const SweepQuantity q : kSweepQuantities) titles << QString::fromStdString(sweepQuantityTitle(q, unit));
  // Set anew after each measurement, because clear() removed the headings and the unit may have
  // changed with the channel.
  table->setHorizontalHeaderLabels(titles);
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const SweepMeasurement& m = rows[static_cast<std::size_t>(r)];
    table->setItem(r, 0, new QTableWidgetItem(QString::number(m.sweep + 1)));
    int col = 1;
    // Same order as the headings, with column 0 taken by the sweep number. The table takes
    // ownership of the items.
    for (const SweepQuantity q : kSweepQuantities)
      table->setItem(r, col++, new QTableWidgetItem(QString::fromStdString(cellText(sweepQuantity(m, q)))));
  }
  table->resizeColumnsToContents();
  // Needs rows and commandLevel from the same measurement, so it comes after both are filled.
  replot();
  showStatus(gui_, "Measured " + std::to_string(rows.size()) + (rows.size() == 1 ? " sweep" : " sweeps") +
                       " of channel " + std::to_string(c));
  return true;
}

void SweepMeasurePanel::replot() {
  plot->deleteAllPlots();
  if (rows.empty()) return;
  // A combo box without a selection reports -1; the clamp turns that into the first quantity.
  const SweepQuantity q = kSweepQuantities[std::clamp(plotQuantity->currentIndex(), 0,
                                                      static_cast<int>(std::size(kSweepQuantities)) - 1)];
  std::vector<double> x, y;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double xv = commandLevel.empty() ? rows[k].sweep + 1.0 : commandLevel[k];
    const double yv = sweepQuantity(rows[k], q);
    // Skipping the pair as a whole keeps x and y equally long. NaN must not reach the sort below,
    // whose comparison needs a proper order.
    if (!std::isfinite(xv) || !std::isfinite(yv)) continue;
    x.push_back(xv);
    y.push_back(yv);
  }
  if (x.empty()) return;
  // Points joined in x order, so an I-V curve reads from left to right.
  std::vector<std::size_t> order(x.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorts indices rather than values, so that each y stays with its x: levels 20, -40, 0 give the
  // order 1, 2, 0. Being stable, it keeps sweeps of equal level in measured order.
  std::stable_sort(order.begin(), order.end(), [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  std::vector<double> xs, ys;
  for (const std::size_t k : order) {
    xs.push_back(x[k]);
    ys.push_back(y[k]);
  }
  plot->plotXY(xs, ys, kPlotColour);
  for (std::size_t k = 0; k < xs.size(); ++k) plot->plotPoint(xs[k], ys[k], kPlotColour, ui::PointStyle::Dot);
}

// Works from rows and unit, not from the cells or the boxes, so it gives the last measurement even
// if the settings have been changed since.
void SweepMeasurePanel::copyTable() {
  if (rows.empty()) {
    showStatus(gui_, "Nothing to copy: measure the sweeps first.");
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(sweepTableText(rows, unit)));
  showStatus(gui_, "Copied the table of " + std::to_string(rows.size()) + " sweeps");
}

void SweepMeasurePanel::saveTable() {
  if (rows.empty()) {
    showStatus(gui_, "Nothing to save: measure the sweeps first.");
    return;
  }
  saveTextAs(gui_, "Save the sweep table", "*.txt", sweepTableText(rows, unit),
             "the table of " + std::to_string(rows.size()) + " sweeps");
}

// Takes the sweeps and the baseline as the boxes stand now, whatever was measured last.
void SweepMeasurePanel::saveAverage() {
  const Recording& rec = gui_.app.rec;
  if (gui_.app.FileOpen == 0 || rec.Ch_size <= 0) {
    showStatus(gui_, "No recording is open: there are no sweeps to average.");
    return;
  }
  const std::vector<int> selected = chosen();
  if (selected.empty()) return;
  // Stays empty for "as recorded", which tells averageSweeps() to subtract nothing.
  std::optional<SweepTimes> subtract;
  if (subtractBaseline->currentIndex() == 1) subtract = SweepTimes{baselineFrom->value(), baselineTo->value()};
  // Averaged before a path is asked for, so the user does not choose a file for an average that
  // cannot be made.
  const Result<Recording> average = averageSweeps(rec, selected, subtract);
  if (!average.ok()) {
    showStatus(gui_, "No average: " + average.error + ".");
    return;
  }
  const bool abf = averageFormat->currentIndex() == 1;
  const std::optional<std::filesystem::path> path =
      askSavePath(gui_, "Save the average of the sweeps", abf ? "*.abf" : "*.tvk");
  if (!path) return;
  // The combo box decides the format, not the extension of the chosen path.
  const Status written = abf ? save_abf_all(average.value, average.value.texts, *path)
                             : write_tvk_file_all(average.value, average.value.texts, *path);
  if (!written.ok()) {
    gui_.dialogs.messagePopup("Error!", written.error);
    showStatus(gui_, "Not saved: " + written.error);
    return;
  }
  const std::string saved =
      "Saved the average of " + std::to_string(selected.size()) + " sweeps in " + path->string();
  // Shown before the opening, so the save is reported even when the user declines to drop unsaved
  // changes. That question is asked only if the box is ticked.
  showStatus(gui_, saved);
  // Opened like any file, so that it is shown and analysed as a recording;
  // unsaved changes of the open one are asked about first.
  if (openAverage->isChecked() && mayDropChanges(gui_) && open_recording(gui_, *path) == 1)
    showStatus(gui_, saved + ", now the open recording");
}

void installSweepMeasurements(Gui& gui) {
  ToolPanel* panel = gui.panels.HSweeps;
  auto* measure = new SweepMeasurePanel(gui, panel);
  panel->body->addWidget(measure, 2);
  panel->resize(640, 760);
  // The hook keeps a plain pointer, so the panel has to live as long as the hook can be called.
  gui.afterOpen.push_back([measure] { measure->reset(); });
  // Covers a recording that is already open at installation, for which the hook has not run.
  measure->reset();
}

}  // namespace vantrel
