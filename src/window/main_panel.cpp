/*
 * Builds the main window's widgets and gives other code simple calls to fill them in. The
 * constructor lays out one column: file information, the graphs with their offset slider, and a
 * ControlArea of wrapping groups, under a menu bar and above a status bar. Apart from the action
 * that shows the controls, it connects no command, and the widgets are left as public pointers to
 * be wired up elsewhere. Two bits of state outlive a call: the title's file name and changed flag,
 * which showTitle() turns into text, and the list of readings, which has to stay in step with the
 * comment box so that clearReadings() can take them out again.
 */
#include "window/main_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "core/panel_texts.h"
#include "ui/colour_box.h"
#include "ui/flow_layout.h"
#include "ui/offset_slider.h"
#include "window/plot_panel.h"

namespace vantrel {

namespace {

// Minimum width in pixels for the boxes of the cursor group and the scale factor; it replaces the
// wider 110 that numberBox() sets.
constexpr int kReadoutWidth = 96;
// The controls strip keeps at least this height when the window is short;
// the rest of it scrolls.
constexpr int kMinControlsHeight = 96;

// The width is fixed so that spare room in the information row goes to the comment box instead of
// these fields.
QLineEdit* readOnlyField(QWidget* parent, int width) {
  auto* field = new QLineEdit(parent);
  field->setReadOnly(true);
  field->setFixedWidth(width);
  return field;
}

// Shared base for the editable boxes and, through readout(), for the display-only ones. The parent
// widget owns the returned box.
CommitDoubleSpinBox* numberBox(QWidget* parent, int decimals) {
  auto* box = new CommitDoubleSpinBox(parent);
  box->setDecimals(decimals);
  // A QDoubleSpinBox starts with the range 0 to 99.99 and clamps what it is given, so the range is
  // opened to all finite doubles. The lower bound is -max() because numeric_limits<double>::min()
  // is the smallest positive normal value, not the most negative one.
  box->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
  box->setKeyboardTracking(false);  // commit on Enter or focus loss, not per keystroke
  box->setMinimumWidth(110);
  return box;
}

// A magnifier with a plus or a minus: the zoom buttons carry no text except
// "ON" while zoom mode is on.
QIcon magnifierIcon(bool plus) {
  QPixmap pixmap(20, 20);
  // A new QPixmap holds undefined pixels, so it is cleared before drawing; transparency lets the
  // button's own background show through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  // The lens spans 2 to 13 on both axes, so its centre is (7.5, 7.5). Both strokes of the sign run
  // from 5 to 10 through that point, and the handle starts at the lower right rim.
  p.drawEllipse(QRectF(2, 2, 11, 11));
  p.drawLine(QPointF(12, 12), QPointF(18, 18));
  p.setPen(QPen(Qt::black, 1.5));
  p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
  if (plus) p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
  return QIcon(pixmap);
}

// An integer box that commits on Enter or focus loss.
CommitSpinBox* countBox(QWidget* parent, int maximum) {
  auto* box = new CommitSpinBox(parent);
  // Values outside 0 to maximum are clamped, including those set by code, so a caller has to raise
  // the maximum before setting a larger value.
  box->setRange(0, maximum);
  box->setKeyboardTracking(false);
  return box;
}

// A titled box holding two labelled number boxes, one above the other; its
// layout is a QFormLayout that callers may add rows to.
QGroupBox* numberPairBox(QWidget* parent, const QString& title, const QString& firstLabel,
                         CommitDoubleSpinBox*& first, const QString& secondLabel,
                         CommitDoubleSpinBox*& second) {
  // The two number boxes are handed back through the reference parameters, while the returned
  // group box is their parent and deletes them with itself.
  auto* box = new QGroupBox(title, parent);
  auto* form = new QFormLayout(box);
  first = numberBox(box, 3);
  second = numberBox(box, 3);
  form->addRow(firstLabel, first);
  form->addRow(secondLabel, second);
  return box;
}

// A numeric readout: shows a value, takes no input.
QDoubleSpinBox* readout(QWidget* parent, int decimals) {
  // Starts from numberBox() for its unlimited range, so that a large or negative result is shown
  // as it is and not clamped.
  QDoubleSpinBox* box = numberBox(parent, decimals);
  // Read-only stops typing and stepping by the user; setValue() from code still works, which is
  // how a readout gets its number.
  box->setReadOnly(true);
  box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  box->setFocusPolicy(Qt::NoFocus);
  return box;
}

}  // namespace

// Asks for the height its groups need at its width, so that the window gives
// the controls that much when it can and scrolls them when it cannot.
ControlArea::ControlArea(QWidget* parent) : QScrollArea(parent) {
  // The content widget follows the viewport's width, which makes the flow layout wrap its groups
  // again. Without this the content would keep its own size and the groups would not rewrap when
  // the window is resized.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // Width is handled by wrapping, so only vertical scrolling is offered.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With a Maximum policy the size hint is the upper limit: the strip may shrink towards its
  // minimum, but spare height goes to the graphs.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Asks the content's layout how tall it is once wrapped at the current width. Both size hints and
// the resize handler depend on this, so they agree on one height.
int ControlArea::neededHeight() const {
  const QWidget* content = widget();
  // Layout code can ask for hints before setWidget() has been called; the strip then needs no
  // height.
  if (content == nullptr || content->layout() == nullptr) return 0;
  // The viewport's width is used, not the strip's own, because a visible vertical scroll bar takes
  // some of it. The lower bound of 1 keeps a zero width, possible before the first layout pass,
  // away from the layout.
  return content->layout()->totalHeightForWidth(std::max(1, viewport()->width()));
}

// The width is the least the content can manage, so the strip does not force the window wider; the
// height is what wrapping at the present width requires.
QSize ControlArea::sizeHint() const {
  const QWidget* content = widget();
  const int width = content != nullptr ? content->minimumSizeHint().width() : 0;
  return {width, neededHeight()};
}

QSize ControlArea::minimumSizeHint() const {
  const QWidget* content = widget();
  const int width = content != nullptr ? content->minimumSizeHint().width() : 0;
  // A strip whose groups need 300 pixels may be squeezed to 96 and scrolls; one that needs only 60
  // reports 60, so no empty space is reserved.
  return {width, std::min(kMinControlsHeight, neededHeight())};
}

// Width decides the wrapped height, so each resize has to work out the height limit again.
void ControlArea::resizeEvent(QResizeEvent* event) {
  // The base class goes first: it resizes the content and updates the scroll bars, which can
  // change the viewport width that neededHeight() measures.
  QScrollArea::resizeEvent(event);
  setMaximumHeight(std::max(neededHeight(), 1));
  // Tells the enclosing layout that the size hints have changed; it would otherwise go on using
  // the height computed for the old width.
  updateGeometry();
}

// Creates every widget with a Qt parent that deletes it, so the pointer members own nothing and
// stay valid as long as the window keeps those children. The name boxes in CtrlID are the
// exception to the building done here: their entries stay null.
MainPanel::MainPanel(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Vantrel"));

  QMenu* file = menuBar()->addMenu(tr("&File"));
  openAction = file->addAction(tr("&Open..."));
  openAction->setShortcut(QKeySequence::Open);
  file->addSeparator();
  saveTvkAction = file->addAction(tr("Save as Tavik file..."));
  saveTvkRangeAction = file->addAction(tr("Save ticked channels of the window as Tavik file..."));
  appendRangeAction = file->addAction(tr("Append the window to a Tavik file..."));
  saveAbfAction = file->addAction(tr("Export as ABF file..."));
  saveAtfAction = file->addAction(tr("Export as ATF text file..."));
  saveEdfAction = file->addAction(tr("Export as EDF+ file..."));
  QMenu* ascii = file->addMenu(tr("Export as text"));
  saveAsciiAction = ascii->addAction(tr("All channels"));
  saveAsciiCheckedAction = ascii->addAction(tr("Ticked channels"));
  saveAsciiCheckedRangeAction = ascii->addAction(tr("Ticked channels of the window"));
  saveChannelAction = ascii->addAction(tr("Active channel"));
  saveParamAction = file->addAction(tr("Save dynamic-clamp parameters"));
  file->addSeparator();
  printAction = file->addAction(tr("&Print..."));
  printAction->setShortcut(QKeySequence::Print);
  file->addSeparator();
  quitAction = file->addAction(tr("&Quit"));
  QMenu* tools = menuBar()->addMenu(tr("&Tools"));
  showFilterAction = tools->addAction(tr("Filter..."));
  showFourierAction = tools->addAction(tr("Fourier spectrum..."));
  showSpikesAction = tools->addAction(tr("Spikes and bursts..."));
  showTriggerAction = tools->addAction(tr("Triggered average..."));
  showPeakAction = tools->addAction(tr("Peaks..."));
  showPeakWaveformAction = tools->addAction(tr("Peak waveforms..."));
  showWaveformAction = tools->addAction(tr("Extract waveform between cursors"));
  showFitAction = tools->addAction(tr("Curve fit..."));
  showEventsAction = tools->addAction(tr("Spontaneous events..."));
  tools->addSeparator();
  showPrintAction = tools->addAction(tr("Print settings..."));
  QMenu* view = menuBar()->addMenu(tr("&View"));
  narrowerAction = view->addAction(tr("Narrower"));
  // Plus is the shifted form of the equals key on many keyboards, so both are accepted and the
  // shortcut works without Shift.
  narrowerAction->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  widerAction = view->addAction(tr("Wider"));
  widerAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  wholeRecordingAction = view->addAction(tr("Whole recording"));
  wholeRecordingAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  zoomOutAction = view->addAction(tr("Zoom out"));
  zoomOutAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  view->addSeparator();
  nextFileAction = view->addAction(tr("Next file"));
  nextFileAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  previousFileAction = view->addAction(tr("Previous file"));
  previousFileAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  view->addSeparator();
  nextSweepAction = view->addAction(tr("Next sweep"));
  nextSweepAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_PageDown));
  previousSweepAction = view->addAction(tr("Previous sweep"));
  previousSweepAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_PageUp));
  showSweepsAction = view->addAction(tr("Sweeps..."));
  QMenu* cursorMenu = menuBar()->addMenu(tr("&Cursors"));
  lockCursorsAction = cursorMenu->addAction(tr("Lock cursors to data"));
  lockCursorsAction->setCheckable(true);
  synchronizedCursorsAction = cursorMenu->addAction(tr("Synchronized cursors"));
  synchronizedCursorsAction->setCheckable(true);

  showControlsAction = view->addAction(tr("Show controls"));
  showControlsAction->setCheckable(true);
  // Checked before the connection to the strip is made further down, so this sends it nothing; the
  // tick simply matches a strip that starts out shown.
  showControlsAction->setChecked(true);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(6, 4, 6, 4);

  // File information.
  auto* info = new QHBoxLayout;
  fileName = readOnlyField(central, 220);
  date = readOnlyField(central, 90);
  time = readOnlyField(central, 70);
  samplingRate = readOnlyField(central, 70);
  info->addWidget(new QLabel(tr("File"), central));
  info->addWidget(fileName);
  info->addWidget(new QLabel(tr("Date"), central));
  info->addWidget(date);
  info->addWidget(new QLabel(tr("Time"), central));
  info->addWidget(time);
  info->addWidget(new QLabel(tr("Rate (kHz)"), central));
  info->addWidget(samplingRate);
  comment = new QPlainTextEdit(central);
  comment->setFixedHeight(44);
  comment->setMinimumWidth(120);
  // The only stretch in this row: the comment box takes whatever width the fixed fields leave.
  info->addWidget(comment, 1);
  column->addLayout(info);

  // The graphs, with the active channel's vertical offset beside them. They
  // take every pixel the controls leave.
  auto* plotRow = new QHBoxLayout;
  plotPanel = new PlotPanel(central);
  plotRow->addWidget(plotPanel, 1);
  offsetSlider = new OffsetSlider(central);
  offsetSlider->setToolTip(tr("Vertical offset of the active channel"));
  offsetSlider->setEnabled(false);
  plotRow->addWidget(offsetSlider);
  // A stretch of 1 here, against none for the information row and the strip, gives the graphs the
  // column's spare height.
  column->addLayout(plotRow, 1);

  // Controls under the graphs: groups that wrap onto further rows in a
  // narrow window, in a strip that scrolls when the window is too short.
  controlArea = new ControlArea(central);
  auto* groups = new QWidget(controlArea);
  auto* flow = new ui::FlowLayout(groups);
  flow->setContentsMargins(0, 0, 0, 0);

  auto* cursorBox = new QGroupBox(tr("Cursors"), groups);
  auto* cursorGrid = new QGridLayout(cursorBox);
  cursorTime = numberBox(cursorBox, 3);
  deltaT = readout(cursorBox, 3);
  deltaY = readout(cursorBox, 6);
  deltaYLabel = new QLabel(tr("dY (V)"), cursorBox);
  // Reserves room for a long unit text, so that changing the label from "dY (V)" to another unit
  // up to this length does not shift the boxes beside it.
  deltaYLabel->setMinimumWidth(deltaYLabel->fontMetrics().horizontalAdvance(QStringLiteral("dY (mV/ms)")));
  areaReadout = readout(cursorBox, 6);
  areaAboveReadout = readout(cursorBox, 6);
  maximumReadout = readout(cursorBox, 6);
  minimumReadout = readout(cursorBox, 6);
  // The cast gives the braced list a single element type; cursorTime is a CommitDoubleSpinBox*
  // while the others are QDoubleSpinBox*, and the list's type could not be deduced from the mix.
  for (QDoubleSpinBox* box : {static_cast<QDoubleSpinBox*>(cursorTime), deltaT, deltaY, areaReadout,
                              areaAboveReadout, maximumReadout, minimumReadout}) {
    box->setMinimumWidth(kReadoutWidth);
  }
  cursorGrid->addWidget(new QLabel(tr("Time (ms)"), cursorBox), 0, 0);
  cursorGrid->addWidget(cursorTime, 0, 1);
  cursorGrid->addWidget(new QLabel(tr("dt (ms)"), cursorBox), 0, 2);
  cursorGrid->addWidget(deltaT, 0, 3);
  cursorGrid->addWidget(deltaYLabel, 0, 4);
  cursorGrid->addWidget(deltaY, 0, 5);
  cursorGrid->addWidget(new QLabel(tr("Area"), cursorBox), 1, 0);
  cursorGrid->addWidget(areaReadout, 1, 1);
  cursorGrid->addWidget(new QLabel(tr("Area above"), cursorBox), 1, 2);
  cursorGrid->addWidget(areaAboveReadout, 1, 3);
  cursorGrid->addWidget(new QLabel(tr("Max"), cursorBox), 1, 4);
  cursorGrid->addWidget(maximumReadout, 1, 5);
  cursorGrid->addWidget(new QLabel(tr("Min"), cursorBox), 1, 6);
  cursorGrid->addWidget(minimumReadout, 1, 7);
  flow->addWidget(cursorBox);

  auto* timeBox = new QGroupBox(tr("Time window (ms)"), groups);
  auto* timeGrid = new QGridLayout(timeBox);
  timeStart = numberBox(timeBox, 3);
  timeEnd = numberBox(timeBox, 3);
  narrower = new QPushButton(tr("Narrower"), timeBox);
  wider = new QPushButton(tr("Wider"), timeBox);
  wholeRecording = new QPushButton(tr("Whole"), timeBox);
  replot = new QPushButton(tr("Replot"), timeBox);
  timeGrid->addWidget(new QLabel(tr("Start"), timeBox), 0, 0);
  timeGrid->addWidget(timeStart, 0, 1);
  timeGrid->addWidget(narrower, 0, 2);
  timeGrid->addWidget(wider, 0, 3);
  timeGrid->addWidget(new QLabel(tr("End"), timeBox), 1, 0);
  timeGrid->addWidget(timeEnd, 1, 1);
  timeGrid->addWidget(wholeRecording, 1, 2);
  timeGrid->addWidget(replot, 1, 3);
  flow->addWidget(timeBox);

  auto* browse = new QGroupBox(tr("File"), groups);
  auto* browseGrid = new QGridLayout(browse);
  previousFile = new QPushButton(tr("< Previous"), browse);
  nextFile = new QPushButton(tr("Next >"), browse);
  zoomIn = new QPushButton(browse);
  zoomIn->setIcon(magnifierIcon(true));
  zoomOut = new QPushButton(browse);
  zoomOut->setIcon(magnifierIcon(false));
  browseGrid->addWidget(previousFile, 0, 0);
  browseGrid->addWidget(nextFile, 0, 1);
  browseGrid->addWidget(zoomIn, 1, 0);
  browseGrid->addWidget(zoomOut, 1, 1);
  flow->addWidget(browse);

  auto* channelBox = new QGroupBox(tr("Channel"), groups);
  auto* channelForm = new QFormLayout(channelBox);
  // With a maximum of 0 the box can hold only channel 0 until other code raises the limit.
  activeChannel = countBox(channelBox, 0);
  channelForm->addRow(tr("Active"), activeChannel);
  yDivisions = countBox(channelBox, 65535);
  yDivisions->setValue(4);
  channelForm->addRow(tr("Y divisions"), yDivisions);
  flow->addWidget(channelBox);

  flow->addWidget(numberPairBox(groups, tr("Y range"), tr("Minimum"), yMinimum, tr("Maximum"), yMaximum));

  auto* displayBox = new QGroupBox(tr("Active channel"), groups);
  auto* displayGrid = new QGridLayout(displayBox);
  channelColour = new ColourBox(displayBox);
  thickLine = new QCheckBox(tr("Thick line"), displayBox);
  scaleFactor = numberBox(displayBox, 4);
  // A fresh number box stands at 0; a factor of 1 leaves samples as they are.
  scaleFactor->setValue(1.0);
  scaleFactor->setButtonSymbols(QAbstractSpinBox::NoButtons);
  scaleFactor->setMinimumWidth(kReadoutWidth);
  moveUp = new QPushButton(tr("Move up"), displayBox);
  moveDown = new QPushButton(tr("Move down"), displayBox);
  displayGrid->addWidget(new QLabel(tr("Colour"), displayBox), 0, 0);
  displayGrid->addWidget(channelColour, 0, 1);
  displayGrid->addWidget(thickLine, 0, 2);
  displayGrid->addWidget(new QLabel(tr("Scale by"), displayBox), 1, 0);
  displayGrid->addWidget(scaleFactor, 1, 1);
  displayGrid->addWidget(moveUp, 0, 3);
  displayGrid->addWidget(moveDown, 1, 3);
  flow->addWidget(displayBox);

  auto* channels = new QGroupBox(tr("Channels"), groups);
  auto* checkGrid = new QGridLayout(channels);
  // Fills every entry of CHECK, which is why tickChannel() and setChannelCheckboxVisible() test
  // only the index and not the pointer.
  for (int i = 0; i < kMaxChannels; ++i) {
    auto* box = new QCheckBox(QString::number(i), channels);
    box->setChecked(true);
    CHECK[static_cast<std::size_t>(i)] = box;
    // Six boxes to a row: channel 7 goes to row 7 / 6 = 1, column 7 % 6 = 1.
    checkGrid->addWidget(box, i / 6, i % 6);
  }
  flow->addWidget(channels);

  // Channel-name boxes: four rows, three columns, filled column by column.
  auto* names = new QGroupBox(tr("Channel names"), groups);
  // The grid is kept as a member because it stays empty here; name boxes are placed in it later.
  channelNameGrid = new QGridLayout(names);
  channelNameGrid->setHorizontalSpacing(14);
  channelNameGrid->setVerticalSpacing(4);
  // Minimum sizes keep space for the name boxes while none exist: four rows of 22 make at least 88
  // pixels of height, and three columns of 66 at least 198 of width.
  for (int row = 0; row < 4; ++row) channelNameGrid->setRowMinimumHeight(row, 22);
  for (int col = 0; col < 3; ++col) channelNameGrid->setColumnMinimumWidth(col, 66);
  flow->addWidget(names);

  quit = new QPushButton(tr("Quit"), groups);
  flow->addWidget(quit);

  // The scroll area takes ownership of the content here. Its layout is already in place, so
  // neededHeight() can measure it from the start.
  controlArea->setWidget(groups);
  column->addWidget(controlArea);
  // A hidden widget takes no space in the column, so switching the controls off gives their height
  // to the graphs.
  connect(showControlsAction, &QAction::toggled, controlArea, &QWidget::setVisible);

  // The status bar: what is open on the right, what the last command did on
  // the left.
  conversionInfo = new QLabel(statusBar());
  conversionInfo->setContentsMargins(0, 0, 16, 0);
  // Hidden explicitly before being added, because the status bar shows a widget it is given unless
  // that widget was hidden on purpose.
  conversionInfo->hide();
  // Permanent widgets sit at the right and are not covered by the temporary messages that
  // showStatus() displays.
  statusBar()->addPermanentWidget(conversionInfo);
  recordingInfo = new QLabel(statusBar());
  statusBar()->addPermanentWidget(recordingInfo);

  // Done before the size is chosen, so that minimumSizeHint() below takes the finished contents
  // into account.
  setCentralWidget(central);
  // 1400 x 900 where the screen has room; a laptop screen gets the window
  // within its available area instead of one that runs past its edges.
  QSize size(1400, 900);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The order matters: the size is first cut to the screen and then raised to the minimum, so
    // the minimum wins on a very small screen. With 1366 x 728 available the window becomes 1366 x
    // 728, if its contents need no more; with 1920 x 1040 it stays 1400 x 900.
    size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSizeHint());
  }
  resize(size);
}

// No timeout is passed, so the message is not removed after a delay.
void MainPanel::showStatus(const QString& text) { statusBar()->showMessage(text); }

// Returns the temporary message only, not the permanent labels; it is empty when no message is
// showing.
QString MainPanel::statusText() const { return statusBar()->currentMessage(); }

// The parameter hides the member of the same name: this sets the window title's file name, while
// the field in the information row is filled by setFileName().
void MainPanel::setRecordingInfo(const QString& fileName, const QString& summary) {
  recordingInfo->setText(summary);
  titleFile_ = fileName;
  changed_ = false;
  showTitle();
}

void MainPanel::closeEvent(QCloseEvent* event) {
  // An empty mayClose counts as consent, so the window closes normally when nothing has been
  // installed to ask.
  if (mayClose && !mayClose()) {
    // Ignoring the event is what keeps the window open; returning without it could let the close
    // go ahead.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainPanel::setRecordingChanged(bool changed) {
  changed_ = changed;
  showTitle();
}

void MainPanel::showTitle() {
  // "demo.tvk* — Vantrel" while the recording has unsaved changes.
  const QString star = changed_ ? QStringLiteral("*") : QString();
  // The star follows the name directly, or the program name when there is no file: an unnamed
  // recording with changes gives "Vantrel*".
  setWindowTitle(titleFile_.isEmpty() ? QStringLiteral("Vantrel") + star
                                      : titleFile_ + star + QStringLiteral(" \u2014 Vantrel"));
}

void MainPanel::setComment(const std::string& text) {
  comment->setPlainText(QString::fromStdString(text));
  // The new text replaces any readings along with the old comment. Keeping them listed would make
  // a later clearReadings() look for lines that were not appended to this text.
  readings_.clear();
}

// Each line goes both to the box and, in the same order, to readings_, since the box alone cannot
// tell a reading from what the user typed.
void MainPanel::appendReading(const std::string& line) {
  comment->appendPlainText(QString::fromStdString(line));
  readings_.push_back(line);
}

void MainPanel::clearReadings() {
  // With nothing to remove the box is left alone; setPlainText() would reset the text cursor and
  // the undo history for no change.
  if (readings_.empty()) return;
  // Works on the box's current text, not on a saved copy, so edits made since the readings were
  // added are carried over.
  comment->setPlainText(
      QString::fromStdString(withoutReadings(comment->toPlainText().toStdString(), readings_)));
  // Forgotten once removed, so a second call does nothing.
  readings_.clear();
}

// An index out of range or a channel without a name box is ignored, so callers may loop over
// channels without checking which boxes exist.
void MainPanel::setChannelName(int channel, const std::string& name) {
  if (channel < 0 || channel >= kMaxChannels) return;
  QLineEdit* box = CtrlID[static_cast<std::size_t>(channel)];
  if (box != nullptr) box->setText(QString::fromStdString(name));
}

// An empty result has three possible causes: a bad index, no box, or a box with no text.
std::string MainPanel::channelName(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return {};
  const QLineEdit* box = CtrlID[static_cast<std::size_t>(channel)];
  return box != nullptr ? box->text().toStdString() : std::string();
}

// Up to eight significant digits without trailing zeros: 20.0 shows as "20" and 33.3333333333 as
// "33.333333".
void MainPanel::setSamplingRateKHz(double kHz) { samplingRate->setText(QString::number(kHz, 'g', 8)); }
void MainPanel::setFileName(const std::string& text) { fileName->setText(QString::fromStdString(text)); }
void MainPanel::setDate(const std::string& text) { date->setText(QString::fromStdString(text)); }
void MainPanel::setTime(const std::string& text) { time->setText(QString::fromStdString(text)); }

void MainPanel::setActiveChannel(int channel) {
  const QSignalBlocker quiet(activeChannel);  // a value set by code is not a user's commit
  // The box clamps to its range, so a channel above the current maximum ends up as that maximum.
  activeChannel->setValue(channel);
}

// Only ever ticks; a box that is already ticked stays so. Signals are held back until the blocker
// goes out of scope, so handlers of the checkbox do not run.
void MainPanel::tickChannel(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const QSignalBlocker quiet(CHECK[static_cast<std::size_t>(channel)]);
  CHECK[static_cast<std::size_t>(channel)]->setChecked(true);
}

// Channels the recording does not have are dimmed, as Initialize does.
void MainPanel::setChannelCheckboxVisible(int channel, bool visible) {
  if (channel < 0 || channel >= kMaxChannels) return;
  // Only the enabled state changes: the box keeps its place in the grid and its tick, so a dimmed
  // channel can still read as checked.
  CHECK[static_cast<std::size_t>(channel)]->setEnabled(visible);
}

}  // namespace vantrel
