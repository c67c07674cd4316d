/*
 * Connects the peak-detection and peak-waveform panels to the analysis code and draws what it
 * finds. Selectors and cursor readouts fill a request, detectPeaks writes its findings into
 * gui.app.peaks, and those become table lines, markers and, on request, segment means. Cutting
 * works on that same state plus the two cursors, and fills the waveform state that extraction
 * plots and saving writes. Two lock flags decide whether the threshold time and value follow the
 * cursor or hold it in place. Buttons are enabled step by step: a detection enables saving peaks,
 * a cut enables extraction, an extraction enables saving waveforms.
 */
#include "panels/analysis/peaks_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/peak_waveform.h"
#include "analysis/peaks.h"
#include "analysis/results.h"
#include "panels/display/plot_commands.h"
#include "ui/colour_box.h"
#include "ui/commit_spin_box.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kError = "Error!";
constexpr const char* kErrorZoom = "Error!!!";
// Shown when the threshold channel has no graph, a case that setcursorvalues reports with the same
// 0 as a graph without cursors.
constexpr const char* kThresholdNotShown =
    "The threshold channel is not shown. Switch it on or choose a shown channel and try again.";

// The box type is a parameter because a QDoubleSpinBox rounds what it holds to its decimals, four
// here. Times and levels that go back to a cursor or into a detection use ExactDoubleSpinBox and
// are read with exactValue. With keyboard tracking off, a half-typed number does not emit
// valueChanged.
template <class Box = QDoubleSpinBox>
Box* numberBox(QWidget* parent, const QString& suffix = {}, bool readOnly = false) {
  auto* box = new Box(parent);
  box->setDecimals(4);
  box->setRange(-1e9, 1e9);
  box->setSuffix(suffix);
  box->setKeyboardTracking(false);
  box->setReadOnly(readOnly);
  if (readOnly) box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  return box;
}

// The range is the program's channel limit, not the recording's channel count, so a number beyond
// the open recording can be entered; SetPeakChan brings it down.
CommitSpinBox* channelBox(QWidget* parent) {
  auto* box = new CommitSpinBox(parent);
  box->setRange(0, kMaxChannels - 1);
  box->setMinimumWidth(64);
  return box;
}

bool zoomModeOn(const Gui& gui) { return gui.timeWindow.ZoomIn == 1; }

// Goes from channel to display slot to graph. The result can be null, so callers test it or rely
// on an earlier cursor count above zero.
ui::Graph* graphOfChannel(const Gui& gui, int channel) {
  return shownGraph(gui, getGraphIndex(gui.display, channel));
}

// A channel number outside the colour table gives 0, which is black, instead of an index past its
// end.
int colourOf(const Gui& gui, int channel) {
  return channel >= 0 && channel < kMaxChannels ? gui.display.Colors[static_cast<std::size_t>(channel)] : 0;
}

// A selector's text and frame in the channel's colour.
void colourSelector(QWidget* box, int rgb) {
  box->setStyleSheet(QStringLiteral("QSpinBox { color: %1; border: 2px solid %1; }").arg(colourName(rgb)));
}

// Signals are blocked because the selectors' committed signal is connected to SetPeakChan, which
// itself sets both selectors through this function.
void setSelectorQuietly(CommitSpinBox* box, int channel) {
  const QSignalBlocker quiet(box);
  box->setValue(channel);
}

// An empty box gives no lines at all; splitting an empty string would give one empty line.
std::vector<std::string> boxLines(const QPlainTextEdit& box) {
  const QString text = box.toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

// One black cursor that stays where it is put, so that a locked time or
// value is not moved onto the trace.
void singleBlackCursor(ui::Graph& graph) {
  graph.setCursorCount(1);
  ui::CursorAppearance look = graph.cursorAppearance(1);
  look.colour = 0x000000;
  look.mode = ui::CursorMode::FreeForm;
  graph.setCursorAppearance(1, look);
}

// Drops the handles without touching a graph, unlike removeMarks, which takes each marker off its
// graph first.
void forgetMarks(std::vector<GraphMark>& marks) { marks.clear(); }

void removeMarks(std::vector<GraphMark>& marks) {
  for (GraphMark& m : marks) m.remove();
  marks.clear();
}

// Without a graph the returned mark is empty. Callers can still store it, so a marker list keeps
// one entry per crossing and its indices stay in step with the peak arrays.
GraphMark markAt(ui::Graph* graph, int slot, double x, double y, int colour) {
  GraphMark mark;
  if (graph == nullptr) return mark;
  mark.handle = graph->plotPoint(x, y, colour, ui::PointStyle::Circle);
  mark.graph = graph;
  mark.slot = slot;
  return mark;
}

// The markers and the table of a finished detection (calculate1chanValues and
// calculate2chanValues): markers go only on graphs that exist.
void showPeakResults(PeakTool& tool, const PeakRequest& request, const PeakStretch& stretch) {
  Gui& gui = tool.gui;
  PeakState& state = gui.app.peaks;
  const Recording& rec = gui.app.rec;
  const bool two = request.thresholdChannel != request.activeChannel;
  if (state.Firstpeakdetecttime == 1) {
    // After a re-initialisation the old markers are forgotten, not deleted.
    forgetMarks(tool.PeakMarkerHandles);
    forgetMarks(tool.PeakMarkerHandlesActive);
    forgetMarks(tool.PeakMarkerHandlesThreshold);
    state.Firstpeakdetecttime = 0;
  }
  removeMarks(tool.PeakMarkerHandles);
  removeMarks(tool.PeakMarkerHandlesActive);
  removeMarks(tool.PeakMarkerHandlesThreshold);

  // Turns the check box into a sign: unchecked gives 1 - 0 = 1, checked gives 1 - 2 = -1. An entry
  // whose Threshtype equals this sign is reported as a minimum, otherwise as a maximum. So
  // Threshtype 1 means a minimum when unchecked and a maximum when checked.
  const int polarity = 1 - 2 * (tool.peak->polarity->isChecked() ? 1 : 0);
  const std::vector<std::string> lines =
      peakTableLines(state, rec, request, stretch, polarity, gui.app.files.Filename_base);
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  tool.peak->results->setPlainText(text.join(QLatin1Char('\n')));

  const int activeSlot = getGraphIndex(gui.display, request.activeChannel);
  const int thresholdSlot = getGraphIndex(gui.display, request.thresholdChannel);
  ui::Graph* activeGraph = shownGraph(gui, activeSlot);
  ui::Graph* thresholdGraph = shownGraph(gui, thresholdSlot);
  std::vector<GraphMark>& onActive = two ? tool.PeakMarkerHandlesActive : tool.PeakMarkerHandles;
  for (int k = 0; k < state.NumThresholds; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const bool minimum = state.Threshtype[i] == polarity;
    onActive.push_back(markAt(activeGraph, activeSlot, minimum ? state.MinTime[i] : state.MaxTime[i],
                              minimum ? state.MinVal[i] : state.MaxVal[i],
                              minimum ? kPeakMinimumColour : kPeakMaximumColour));
    if (two) {
      // The crossing marker sits at the requested level, not at a sample's value, and its time is
      // the sample index times the sampling interval: index 2500 at 0.1 ms gives 250 ms.
      tool.PeakMarkerHandlesThreshold.push_back(
          markAt(thresholdGraph, thresholdSlot, state.Threshidx[i] * rec.Dt, request.level,
                 minimum ? kPeakMinimumColour : kThresholdMaximumColour));
    }
  }
  tool.peak->save->setEnabled(true);
}

}  // namespace

// --- controls -------------------------------------------------------------------

PeakControls::PeakControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  auto* channels = new QGroupBox(tr("Channels"), this);
  auto* channelRow = new QHBoxLayout(channels);
  activeChannel = channelBox(channels);
  thresholdChannel = channelBox(channels);
  colourIndicator = new QFrame(channels);
  colourIndicator->setFixedSize(22, 22);
  colourIndicator->setFrameShape(QFrame::Box);
  channelRow->addWidget(new QLabel(tr("Active"), channels));
  channelRow->addWidget(activeChannel);
  channelRow->addWidget(colourIndicator);
  channelRow->addSpacing(12);
  channelRow->addWidget(new QLabel(tr("Threshold"), channels));
  channelRow->addWidget(thresholdChannel);
  channelRow->addStretch(1);
  column->addWidget(channels);

  auto* cursors = new QGroupBox(tr("Stretch and threshold"), this);
  auto* grid = new QGridLayout(cursors);
  // These three hold cursor positions at full precision. The value at cursor 2 is for display and
  // is not used in a request, so an ordinary read-only box is enough for it.
  thresholdTime = numberBox<ExactDoubleSpinBox>(cursors, QStringLiteral(" ms"));
  thresholdValue = numberBox<ExactDoubleSpinBox>(cursors);
  endTime = numberBox<ExactDoubleSpinBox>(cursors, QStringLiteral(" ms"));
  cursor2Value = numberBox(cursors, {}, true);
  lockTime = new QCheckBox(tr("Lock"), cursors);
  lockValue = new QCheckBox(tr("Lock"), cursors);
  endAtCursor2 = new QCheckBox(tr("End at cursor 2"), cursors);
  grid->addWidget(new QLabel(tr("Threshold time"), cursors), 0, 0);
  grid->addWidget(thresholdTime, 0, 1);
  grid->addWidget(lockTime, 0, 2);
  grid->addWidget(new QLabel(tr("Threshold value"), cursors), 1, 0);
  grid->addWidget(thresholdValue, 1, 1);
  grid->addWidget(lockValue, 1, 2);
  grid->addWidget(new QLabel(tr("End time"), cursors), 2, 0);
  grid->addWidget(endTime, 2, 1);
  grid->addWidget(endAtCursor2, 2, 2);
  grid->addWidget(new QLabel(tr("Cursor 2 value"), cursors), 3, 0);
  grid->addWidget(cursor2Value, 3, 1);
  column->addWidget(cursors);

  auto* settings = new QGroupBox(tr("Detection"), this);
  auto* form = new QFormLayout(settings);
  delay = numberBox(settings, QStringLiteral(" ms"));
  deadTime = numberBox(settings, QStringLiteral(" ms"));
  deadTime->setValue(1.0);
  polarity = new QCheckBox(tr("Inverted polarity (upward-ending segments report maxima)"), settings);
  showMeans = new QCheckBox(tr("Show segment means"), settings);
  baseline = numberBox(settings, {}, true);
  form->addRow(tr("Delay"), delay);
  form->addRow(tr("Dead time"), deadTime);
  form->addRow(polarity);
  form->addRow(showMeans);
  form->addRow(tr("Baseline"), baseline);
  column->addWidget(settings);

  results = new QPlainTextEdit(this);
  results->setReadOnly(true);
  results->setLineWrapMode(QPlainTextEdit::NoWrap);
  results->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  results->setMinimumHeight(160);
  column->addWidget(results, 1);

  auto* commands = new QHBoxLayout;
  detect = new QPushButton(tr("Detect"), this);
  filter = new QPushButton(tr("Filter"), this);
  suffix = new QLineEdit(this);
  suffix->setMaxLength(kPeakSuffixLength);
  suffix->setPlaceholderText(tr("file-name suffix"));
  save = new QPushButton(tr("Save"), this);
  commands->addWidget(detect);
  commands->addWidget(filter);
  commands->addStretch(1);
  commands->addWidget(suffix);
  commands->addWidget(save);
  column->addLayout(commands);

  auto* cutting = new QHBoxLayout;
  cut = new QPushButton(tr("Cut waveforms"), this);
  cutDirection = new QCheckBox(tr("Cycles start at downward crossings"), this);
  cutting->addWidget(cut);
  cutting->addWidget(cutDirection);
  cutting->addStretch(1);
  column->addLayout(cutting);

  // Filtering stays off until setPeakFilter supplies a function. Saving stays off until
  // showPeakResults has filled the table, and intializepeakdetect turns it off again.
  filter->setEnabled(false);
  filter->setToolTip(QString::fromUtf8(kFilterNotAvailable));
  save->setEnabled(false);
}

// Both buttons start disabled: a successful cut enables extraction and an extraction enables
// saving. intializepeakdetect disables both again.
PeakWaveformControls::PeakWaveformControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  graph = new ui::Graph(this);
  graph->setMinimumSize(420, 260);
  column->addWidget(graph, 1);
  auto* row = new QHBoxLayout;
  cycleCount = new QSpinBox(this);
  cycleCount->setRange(0, 1000000);
  length = numberBox(this, QStringLiteral(" ms"), true);
  extract = new QPushButton(tr("Extract"), this);
  save = new QPushButton(tr("Save"), this);
  row->addWidget(new QLabel(tr("Cycles"), this));
  row->addWidget(cycleCount);
  row->addWidget(new QLabel(tr("Length"), this));
  row->addWidget(length);
  row->addStretch(1);
  row->addWidget(extract);
  row->addWidget(save);
  column->addLayout(row);
  extract->setEnabled(false);
  save->setEnabled(false);
}

PeakTool::PeakTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// --- installation -------------------------------------------------------------

PeakTool* peakTool(Gui& gui) {
  return gui.panels.HPeak != nullptr ? gui.panels.HPeak->findChild<PeakTool*>() : nullptr;
}

// A second call returns the tool already installed, so signals and hooks are not connected twice.
// Both panels must exist beforehand, as they are dereferenced without a test. The hooks added to
// Gui capture the tool by reference, so it must outlive their use.
PeakTool& installPeakTools(Gui& gui) {
  if (PeakTool* existing = peakTool(gui)) return *existing;
  ToolPanel& peakPanel = *gui.panels.HPeak;
  ToolPanel& waveformPanel = *gui.panels.HPWaveform;
  auto* tool = new PeakTool(gui, &peakPanel);
  tool->peak = new PeakControls(&peakPanel);
  peakPanel.body->addWidget(tool->peak);
  peakPanel.resize(620, 760);
  tool->waveform = new PeakWaveformControls(&waveformPanel);
  waveformPanel.body->addWidget(tool->waveform);
  waveformPanel.resize(640, 420);

  PeakTool& t = *tool;
  PeakControls& p = *t.peak;
  // Passing the tool as context object ends the connection when the tool is destroyed. The command
  // is captured by value because it is a parameter of this short-lived helper.
  auto on = [&t](QPushButton* button, void (*command)(PeakTool&)) {
    QObject::connect(button, &QPushButton::clicked, &t, [&t, command] { command(t); });
  };
  on(p.detect, findMinMax);
  on(p.filter, FilterPeakActiveChannel);
  on(p.save, Save_Peaks);
  on(p.cut, CutWaveforms);
  on(t.waveform->extract, ExtractPeakWaveform);
  on(t.waveform->save, SavePeakWaveform);
  for (CommitSpinBox* selector : {p.activeChannel, p.thresholdChannel})
    QObject::connect(selector, &CommitSpinBox::committed, &t, [&t] { SetPeakChan(t); });
  // clicked is emitted for the user's clicks and not for setChecked, so code that changes a box
  // must call LockCursorTV itself to make the lock take effect.
  for (QCheckBox* lock : {p.lockTime, p.lockValue})
    QObject::connect(lock, &QCheckBox::clicked, &t, [&t] { LockCursorTV(t); });
  QObject::connect(gui.panels.HMain->showPeakAction, &QAction::triggered, &t, [&t] { OpenPeakPanel(t); });

  gui.onClearParameters.push_back([&t] { intializepeakdetect(t); });
  // The peaks of the last detection, as marked on the active channel, go
  // into an EDF+ export as annotations.
  gui.annotationSources.push_back([&t] {
    const PeakState& s = t.gui.app.peaks;
    const int polarity = 1 - 2 * (t.peak->polarity->isChecked() ? 1 : 0);
    std::vector<Annotation> out;
    // A negative count would become a huge number when cast to size_t, hence the lower limit of 0.
    // The size test below ends the loop if the arrays are shorter than the count.
    for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(0, s.NumThresholds)); ++i) {
      if (i >= s.Threshtype.size() || i >= s.MinTime.size() || i >= s.MaxTime.size()) break;
      const bool minimum = s.Threshtype[i] == polarity;
      out.push_back({minimum ? s.MinTime[i] : s.MaxTime[i], 0.0, minimum ? "Peak minimum" : "Peak maximum"});
    }
    return out;
  });
  // While a lock is on, the threshold channel's graph gets a single cursor
  // before the readouts of Initialize re-apply the locks.
  gui.onInitialize.insert(gui.onInitialize.begin(), [&t] {
    const PeakState& s = t.gui.app.peaks;
    if (s.LockPeakCursorT != 1 && s.LockPeakCursorV != 1) return;
    if (ui::Graph* graph = graphOfChannel(t.gui, t.peak->thresholdChannel->value()))
      singleBlackCursor(*graph);
  });
  gui.cursors.applyPeakCursorLocks = [&t] {
    const PeakState& s = t.gui.app.peaks;
    if (s.LockPeakCursorT == 1 || s.LockPeakCursorV == 1) lockcursorTV(t, t.peak->thresholdChannel->value());
  };
  // Time and value follow the cursor independently: a locked one keeps its number while the other
  // goes on tracking.
  gui.cursors.peakPanelFollows = [&t](double time, double value) {
    const PeakState& s = t.gui.app.peaks;
    if (s.LockPeakCursorT != 1) t.peak->thresholdTime->setExactQuietly(time);
    if (s.LockPeakCursorV != 1) t.peak->thresholdValue->setExactQuietly(value);
  };
  return t;
}

// An empty function switches the command off again and restores the explanatory tooltip.
// Availability is read from the stored member, because the parameter has been moved from by then.
void setPeakFilter(PeakTool& tool, std::function<void(int channel)> filter) {
  tool.filterChannel = std::move(filter);
  const bool available = static_cast<bool>(tool.filterChannel);
  tool.peak->filter->setEnabled(available);
  tool.peak->filter->setToolTip(available ? QString() : QString::fromUtf8(kFilterNotAvailable));
}

// --- peak panel -----------------------------------------------------------------

void OpenPeakPanel(PeakTool& tool) {
  Gui& gui = tool.gui;
  if (zoomModeOn(gui)) {
    gui.dialogs.messagePopup(kErrorZoom, kZoomIsOnMessage);
    return;
  }
  gui.panels.HPeak->display();
  const int c = gui.panels.HMain->activeChannel->value();
  setpeakthresholdchan(tool, c);
  setpeakactivechan(tool, c);
  intializepeakdetect(tool);
}

void ClosePeakPanel(PeakTool& tool) { tool.gui.panels.HPeak->hide(); }

// Limits both selectors to the recording's channels: with 4 channels the last index is 3, so an
// entered 7 becomes 3. Without channels the limit is 0 instead of -1. Setting the threshold
// channel also refreshes the cursor readouts.
void SetPeakChan(PeakTool& tool) {
  const int last = std::max(tool.gui.app.rec.NumChannels - 1, 0);
  setpeakactivechan(tool, std::min(tool.peak->activeChannel->value(), last));
  setpeakthresholdchan(tool, std::min(tool.peak->thresholdChannel->value(), last));
}

void setpeakactivechan(PeakTool& tool, int channel) {
  PeakControls& p = *tool.peak;
  setSelectorQuietly(p.activeChannel, channel);
  const int rgb = colourOf(tool.gui, channel);
  colourSelector(p.activeChannel, rgb);
  p.colourIndicator->setStyleSheet(QStringLiteral("QFrame { background: %1; }").arg(colourName(rgb)));
}

void setpeakthresholdchan(PeakTool& tool, int channel) {
  setcursorvalues(tool, channel);
  setSelectorQuietly(tool.peak->thresholdChannel, channel);
  colourSelector(tool.peak->thresholdChannel, colourOf(tool.gui, channel));
}

// Copies the cursors of a channel's graph into the boxes and returns how many cursors there are,
// or 0 when the channel has no shown graph. Callers use the count to check that enough cursors
// exist. Locked quantities are left alone, and with a single cursor the end time and second value
// keep what they had.
int setcursorvalues(PeakTool& tool, int channel) {
  ui::Graph* graph = graphOfChannel(tool.gui, channel);
  if (graph == nullptr) return 0;
  const int n = graph->cursorCount();
  if (n == 0) return 0;
  const PeakState& s = tool.gui.app.peaks;
  PeakControls& p = *tool.peak;
  QPointF first = graph->cursorPosition(1);
  if (n == 2) {
    QPointF second = graph->cursorPosition(2);
    // Only the local copies change places, so the cursors on the graph stay put. Cursors at 80 and
    // 30 ms give a threshold time of 30 and an end time of 80, and the threshold value is the one
    // belonging to 30 ms.
    if (first.x() > second.x()) std::swap(first, second);
    if (s.LockPeakCursorT != 1) p.endTime->setExactQuietly(second.x());
    if (s.LockPeakCursorV != 1) setBoxQuietly(p.cursor2Value, second.y());
  }
  if (s.LockPeakCursorT != 1) p.thresholdTime->setExactQuietly(first.x());
  if (s.LockPeakCursorV != 1) p.thresholdValue->setExactQuietly(first.y());
  return n;
}

// Resets the detection and everything that depended on it. Unlocked boxes are zeroed first and
// then refilled from the cursors, so they show 0 when the threshold channel has no graph or
// cursor. Locked boxes keep their numbers, and the cursor is put back on them at the end.
void intializepeakdetect(PeakTool& tool) {
  PeakState& s = tool.gui.app.peaks;
  PeakControls& p = *tool.peak;
  s.initialize();
  setBoxQuietly(p.baseline, 0.0);
  if (s.LockPeakCursorT != 1) p.thresholdTime->setExactQuietly(0.0);
  if (s.LockPeakCursorV != 1) p.thresholdValue->setExactQuietly(0.0);
  p.save->setEnabled(false);
  tool.waveform->extract->setEnabled(false);
  tool.waveform->save->setEnabled(false);
  p.results->clear();
  const int h = p.thresholdChannel->value();
  setcursorvalues(tool, h);
  if (s.LockPeakCursorT == 1 || s.LockPeakCursorV == 1) lockcursorTV(tool, h);
}

// The flags must be copied into PeakState before lockcursorTV runs, since it compares them with
// the previous ones to notice a lock being switched on.
void LockCursorTV(PeakTool& tool) {
  PeakState& s = tool.gui.app.peaks;
  s.LockPeakCursorT = tool.peak->lockTime->isChecked() ? 1 : 0;
  s.LockPeakCursorV = tool.peak->lockValue->isChecked() ? 1 : 0;
  lockcursorTV(tool, tool.peak->thresholdChannel->value());
}

// Moves cursor 1 to the locked coordinates and leaves an unlocked coordinate where the cursor is:
// with the time locked at 12.5 ms, a cursor at (40, -3) goes to (12.5, -3). With both locks off it
// is set to its own position.
void lockcursorTV(PeakTool& tool, int channel) {
  PeakState& s = tool.gui.app.peaks;
  if (ui::Graph* graph = graphOfChannel(tool.gui, channel)) {
    const double lockedTime = tool.peak->thresholdTime->exactValue();
    const double lockedValue = tool.peak->thresholdValue->exactValue();
    // True for a change from off to on in either lock. Just then the graph is reduced to one
    // free-form cursor; later calls merely reposition it.
    const bool switchedOn =
        (s.LockPeakCursorT == 1 && s.previousLockT != 1) || (s.LockPeakCursorV == 1 && s.previousLockV != 1);
    if (switchedOn) singleBlackCursor(*graph);
    if (graph->cursorCount() >= 1) {
      const QPointF at = graph->cursorPosition(1);
      graph->setCursorPosition(1, s.LockPeakCursorT == 1 ? lockedTime : at.x(),
                               s.LockPeakCursorV == 1 ? lockedValue : at.y());
    }
  }
  // Updated even when the channel has no graph, so the change counts as handled. The hook in
  // onInitialize sets up the single cursor for a graph that appears while a lock is on.
  s.previousLockT = s.LockPeakCursorT;
  s.previousLockV = s.LockPeakCursorV;
}

void findMinMax(PeakTool& tool) {
  if (tool.gui.app.FileOpen != 0) minmaxPeak(tool);
}

// Runs one detection from the panel's settings. The result box is cleared first, so a refused or
// failed run leaves it empty. The cursor readouts are refreshed before the request is filled,
// because start time and level are taken from those boxes; a locked box supplies its locked number
// instead.
void minmaxPeak(PeakTool& tool) {
  Gui& gui = tool.gui;
  PeakControls& p = *tool.peak;
  p.results->clear();
  PeakRequest request;
  request.activeChannel = p.activeChannel->value();
  request.thresholdChannel = p.thresholdChannel->value();
  const int n = setcursorvalues(tool, request.thresholdChannel);
  // Tested before the cursor count: a missing graph also gives n = 0 and would otherwise be
  // reported as a missing cursor.
  if (graphOfChannel(gui, request.thresholdChannel) == nullptr) {
    gui.dialogs.messagePopup(kError, kThresholdNotShown);
    return;
  }
  if (n < 1) {
    gui.dialogs.messagePopup(kError, kNeedAtleastOneCursor);
    return;
  }
  request.delayMs = p.delay->value();
  request.startMs = p.thresholdTime->exactValue();
  request.level = p.thresholdValue->exactValue();
  request.deadTimeMs = p.deadTime->value();
  // The stretch normally ends at the main panel's end time. Cursor 2 replaces it when the box is
  // checked and two cursors exist; with a single cursor the check box has no effect.
  request.endMs = gui.panels.HMain->timeEnd->value();
  if (p.endAtCursor2->isChecked() && n == 2) request.endMs = p.endTime->exactValue();

  PeakState& state = gui.app.peaks;
  const Result<PeakStretch> run = detectPeaks(state, gui.app.rec, request);
  if (!run.ok()) {
    gui.dialogs.messagePopup(kError, run.error);
    return;
  }
  state.Peak_index = getGraphIndex(gui.display, request.activeChannel);
  // The baseline shown is a single sample: the active channel's value at the first index of the
  // stretch, not an average.
  setBoxQuietly(p.baseline, gui.app.rec.samples(request.activeChannel)[static_cast<std::size_t>(run.value.start)]);
  // Removed whether or not means are wanted this time, so unchecking the box makes the earlier
  // ones disappear at the next detection.
  tool.PlotMean.remove();
  showPeakResults(tool, request, run.value);
  // The number reported is one less than the stored entries, so 5 entries read as 4 crossings; the
  // lower limit keeps 0 entries from reading as -1.
  showStatus(gui, std::to_string(std::max(0, state.NumThresholds - 1)) + " threshold crossings on " +
                      gui.panels.HMain->channelName(request.thresholdChannel) + " at " +
                      QString::number(request.level).toStdString() + "; extremes of " +
                      gui.panels.HMain->channelName(request.activeChannel));
  if (p.showMeans->isChecked()) {
    if (ui::Graph* graph = shownGraph(gui, state.Peak_index)) {
      tool.PlotMean.handle = graph->plotXY(state.MeanTime, state.MeanVal, kPeakMeansColour,
                                           ui::XYStyle::Markers, ui::PointStyle::Circle);
      tool.PlotMean.graph = graph;
      tool.PlotMean.slot = state.Peak_index;
    }
  }
}

void FilterPeakActiveChannel(PeakTool& tool) {
  if (tool.filterChannel) tool.filterChannel(tool.peak->activeChannel->value());
}

// Saves the text read back from the result box instead of formatting the peaks again, so the file
// gets the lines on display. The name is built from the recording's directory, its base name and
// the suffix, and an unusable name is reported before anything is written.
void Save_Peaks(PeakTool& tool) {
  Gui& gui = tool.gui;
  const Result<std::filesystem::path> name =
      peakFileName(gui.app.files.Dir, gui.app.files.Filename_base, tool.peak->suffix->text().toStdString());
  if (!name.ok()) {
    gui.dialogs.messagePopup(kError, name.error);
    return;
  }
  const Result<PeakSave> saved =
      savePeakLines(name.value, boxLines(*tool.peak->results), gui.app.peaks.NumThresholds);
  if (!saved.ok()) {
    gui.dialogs.messagePopup(kError, saved.error);
    return;
  }
  if (saved.value.complete) {
    tool.peak->results->setPlainText(QStringLiteral("Wrote file:\n") +
                                     QString::fromStdString(name.value.string()));
  }
  showStatus(gui, "Peaks written to " + name.value.string());
}

// --- peak waveforms ---------------------------------------------------------------

void CutWaveforms(PeakTool& tool) { cutPeakWaveform(tool); }

// Cuts the stretch between the cursors into cycles and shows it. The analysis function of the same
// name does the cutting and is told apart by its arguments. The crossings come from the peak
// state, so an earlier detection supplies them.
void cutPeakWaveform(PeakTool& tool) {
  Gui& gui = tool.gui;
  if (zoomModeOn(gui)) {
    gui.dialogs.messagePopup(kError, kZoomIsOnMessage);
    return;
  }
  PeakControls& p = *tool.peak;
  const int a = p.activeChannel->value();
  const int h = p.thresholdChannel->value();
  if (setcursorvalues(tool, h) < 2) {
    gui.dialogs.messagePopup(kError, kNeedAtleastTwoCursors);
    return;
  }
  const int direction = p.cutDirection->isChecked() ? -1 : 1;
  const double level = p.thresholdValue->exactValue();
  // Cannot be null here: setcursorvalues returned at least 2, which it does only for a channel
  // with a shown graph.
  ui::Graph* thresholdGraph = graphOfChannel(gui, h);
  const double x1 = thresholdGraph->cursorPosition(1).x();
  const double x2 = thresholdGraph->cursorPosition(2).x();
  const Recording& rec = gui.app.rec;
  PeakState& peaks = gui.app.peaks;
  PeakWaveformState& wf = gui.app.peakWaveform;
  const PeakCut cut =
      cutPeakWaveform(peaks, wf, rec, a, h, x1, x2, gui.panels.HMain->timeEnd->value(), direction);
  // Handled before the error test, so the predicted crossing is marked even when the cut is then
  // refused, which lets the user see where it was expected. A new mark replaces the previous one.
  if (cut.closingEntry >= 0) {
    tool.predictedMark.remove();
    tool.predictedMark = markAt(thresholdGraph, getGraphIndex(gui.display, h),
                                peaks.Threshidx[static_cast<std::size_t>(cut.closingEntry)] * rec.Dt, level,
                                kPredictedCrossingColour);
  }
  if (!cut.error.empty()) {
    gui.dialogs.messagePopup(kError, cut.error);
    // Other errors leave the button as it was, so an earlier cut can still be extracted.
    if (cut.tooClose) tool.waveform->extract->setEnabled(false);
    return;
  }
  gui.panels.HPWaveform->display();
  PeakWaveformControls& w = *tool.waveform;
  w.extract->setEnabled(true);
  setBoxQuietly(w.length, cut.length * rec.Dt);
  {
    const QSignalBlocker quiet(w.cycleCount);
    w.cycleCount->setValue(cut.cycles);
  }
  // The copied stretch of each channel, from the first cycle's crossing on.
  w.graph->deleteAllPlots();
  // cut.first is an entry number in Threshidx, not a sample index; the lookup turns it into the
  // sample where copying starts.
  const auto from = static_cast<std::size_t>(peaks.Threshidx[static_cast<std::size_t>(cut.first)]);
  const std::array<int, 2> channels = {a, h};
  for (std::size_t k = 0; k < (a != h ? 2u : 1u); ++k) {
    const ChannelSamples x = rec.Ch_in_mV.view(static_cast<std::size_t>(channels[k]));
    // Keeps the copy inside the channel. With 10000 samples, a start at 9500 and a length of 800
    // end at 10000 and copy 500. A start at 10200 also gives an end of 10000, and the smaller of
    // the two is then used as start, so the unsigned difference is 0 instead of wrapping round.
    const std::size_t to = std::min(x.size(), from + static_cast<std::size_t>(cut.length));
    tool.shownTraces[k].resize(to - std::min(from, to));
    x.copyTo(std::min(from, to), to, tool.shownTraces[k].data());
    w.graph->plotWaveform(tool.shownTraces[k], 0.0, rec.Dt, colourOf(gui, channels[k]));
  }
}

// Nothing is averaged here: the averages are already in the waveform state, and an empty first one
// or a cycle count of 0 makes the command do nothing.
void ExtractPeakWaveform(PeakTool& tool) {
  // The averages belong to the channels of the cut, whatever the selectors
  // show now.
  const PeakWaveformState& wf = tool.gui.app.peakWaveform;
  const int count = tool.waveform->cycleCount->value();
  if (count <= 0 || wf.WfAvg1.empty()) return;
  plotPeakWaveform(tool, wf.activeChannel, wf.thresholdChannel, count);
  tool.waveform->save->setEnabled(true);
}

void plotPeakWaveform(PeakTool& tool, int activeChannel, int thresholdChannel, int) {
  Gui& gui = tool.gui;
  const PeakWaveformState& wf = gui.app.peakWaveform;
  ui::Graph& graph = *tool.waveform->graph;
  graph.deleteAllPlots();
  tool.shownTraces[0] = wf.WfAvg1;
  // When one channel served both roles the second buffer is emptied, which drops a trace left from
  // an earlier two-channel plot and skips the second plot below.
  tool.shownTraces[1] = activeChannel != thresholdChannel ? wf.WfAvg2 : std::vector<double>{};
  graph.plotWaveform(tool.shownTraces[0], 0.0, gui.app.rec.Dt, colourOf(gui, activeChannel));
  if (!tool.shownTraces[1].empty())
    graph.plotWaveform(tool.shownTraces[1], 0.0, gui.app.rec.Dt, colourOf(gui, thresholdChannel));
}

void SavePeakWaveform(PeakTool& tool) {
  Gui& gui = tool.gui;
  const PeakWaveformState& wf = gui.app.peakWaveform;
  if (wf.WfAvg1.empty()) return;
  ui::FileSelectRequest request;
  request.startDirectory = gui.app.files.Dir;
  request.defaultPattern = "*.txt";
  request.title = "Select filename";
  request.mode = ui::FileSelectMode::Save;
  const ui::FileSelectResult chosen = gui.dialogs.fileSelectPopup(request);
  // Leaves without a message when the dialog reports no selection or an empty path.
  if (chosen.status <= 0 || chosen.path.empty()) return;
  std::filesystem::path path = chosen.path;
  // The ending is appended, not substituted: "run1" becomes "run1.txt" and "run1.dat" becomes
  // "run1.dat.txt".
  if (path.extension() != ".txt") path += ".txt";  // the dialog restricts the extension
  const Status written = writeTextFile(path, formatPeakWaveform(wf, gui.app.rec.Dt));
  if (!written.ok()) {
    gui.dialogs.messagePopup(kError, written.error);
    return;
  }
  gui.dialogs.messagePopup("SAVED", "Saved the peak waveforms in file " + path.string() + ".");
}

void QuitPeakWaveform(PeakTool& tool) { tool.gui.panels.HPWaveform->hide(); }

}  // namespace vantrel
