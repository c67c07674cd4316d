// The main window (HMain): menu bar, file information, channel checkboxes and
// name boxes, the active-channel, time and y-range boxes, the browse, zoom
// and quit buttons, and the plotting area (HPlot). Only widgets live here;
// the commands are connected by startUp (app/start_up.h).
#pragma once

#include <QMainWindow>
#include <QScrollArea>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/main_panel_view.h"
#include "core/recording.h"
#include "ui/commit_spin_box.h"

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vantrel {

class ColourBox;
class OffsetSlider;
class PlotPanel;

// The strip of control groups under the graphs: as tall as its wrapped
// groups need at its width, scrolling when the window leaves it less.
class ControlArea : public QScrollArea {
 public:
  explicit ControlArea(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int neededHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class MainPanel : public QMainWindow, public MainPanelView {
  Q_OBJECT
 public:
  explicit MainPanel(QWidget* parent = nullptr);

  // MainPanelView
  void setComment(const std::string& text) override;
  void setChannelName(int channel, const std::string& name) override;
  void setSamplingRateKHz(double kHz) override;
  void setFileName(const std::string& text) override;
  void setDate(const std::string& text) override;
  void setTime(const std::string& text) override;
  void setActiveChannel(int channel) override;
  void tickChannel(int channel) override;
  void setChannelCheckboxVisible(int channel, bool visible) override;

  // The name in a channel's name box; empty when the box does not exist.
  std::string channelName(int channel) const;

  // A reading an analysis adds to the comment box as a line of its own, and
  // taking the readings added since the last open out again: the recording's
  // comment and what the user typed stay.
  void appendReading(const std::string& line);
  void clearReadings();
  // The status bar: a line on what the last command did (it stays until the
  // next one), and the open recording's summary with the window title
  // "<file> — Vantrel" (just "Vantrel" for an empty name).
  void showStatus(const QString& text);
  QString statusText() const;
  // The file's name in the title and the summary beside the browse buttons;
  // a new recording has no unsaved changes.
  void setRecordingInfo(const QString& fileName, const QString& summary);
  // A "*" after the file's name in the title while it has unsaved changes.
  void setRecordingChanged(bool changed);
  // Asked when the user closes the window: false keeps it open.
  std::function<bool()> mayClose;
  QLabel* recordingInfo = nullptr;
  // Progress of the background conversion of a newly opened recording; hidden
  // when nothing converts.
  QLabel* conversionInfo = nullptr;

  // Menu.
  QAction* openAction = nullptr;
  QAction* printAction = nullptr;  // prints the main window
  QAction* quitAction = nullptr;
  // Saving and exporting (save_commands.h).
  QAction* saveTvkAction = nullptr;
  QAction* saveTvkRangeAction = nullptr;
  QAction* appendRangeAction = nullptr;
  QAction* saveAbfAction = nullptr;
  QAction* saveAtfAction = nullptr;
  QAction* saveEdfAction = nullptr;
  QAction* saveAsciiAction = nullptr;
  QAction* saveAsciiCheckedAction = nullptr;
  QAction* saveAsciiCheckedRangeAction = nullptr;
  QAction* saveChannelAction = nullptr;
  QAction* saveParamAction = nullptr;  // SaveParam
  QAction* showFilterAction = nullptr;
  QAction* showFourierAction = nullptr;
  QAction* showSpikesAction = nullptr;
  QAction* showTriggerAction = nullptr;
  QAction* showPeakAction = nullptr;
  QAction* showPeakWaveformAction = nullptr;
  QAction* showWaveformAction = nullptr;
  QAction* showFitAction = nullptr;  // the curve-fit panel
  QAction* showEventsAction = nullptr;  // the spontaneous-event panel
  QAction* showPrintAction = nullptr;
  // The time window and file browsing from the keyboard.
  QAction* narrowerAction = nullptr;
  QAction* widerAction = nullptr;
  QAction* wholeRecordingAction = nullptr;
  QAction* zoomOutAction = nullptr;
  QAction* nextFileAction = nullptr;
  QAction* previousFileAction = nullptr;
  // The sweeps of an episodic recording: one at a time, and their panel.
  QAction* nextSweepAction = nullptr;
  QAction* previousSweepAction = nullptr;
  QAction* showSweepsAction = nullptr;
  // Shows or hides the strip of controls under the graphs.
  QAction* showControlsAction = nullptr;
  // Check items: lock cursors to data, synchronised cursors.
  QAction* lockCursorsAction = nullptr;
  QAction* synchronizedCursorsAction = nullptr;

  // File information.
  QLineEdit* fileName = nullptr;
  QLineEdit* date = nullptr;
  QLineEdit* time = nullptr;
  QLineEdit* samplingRate = nullptr;  // kilohertz
  QPlainTextEdit* comment = nullptr;

  // Per channel: the checkboxes (always 11) and the name boxes, created and
  // discarded at run time by set_channel_labels (null where none exists).
  std::array<QCheckBox*, kMaxChannels> CHECK{};
  std::array<QLineEdit*, kMaxChannels> CtrlID{};
  QGridLayout* channelNameGrid = nullptr;

  CommitSpinBox* activeChannel = nullptr;
  CommitDoubleSpinBox* timeStart = nullptr;  // ms
  CommitDoubleSpinBox* timeEnd = nullptr;    // ms
  CommitDoubleSpinBox* yMinimum = nullptr;
  CommitDoubleSpinBox* yMaximum = nullptr;
  CommitSpinBox* yDivisions = nullptr;

  // The active channel's look and samples: colour, line thickness,
  // vertical offset (disabled until a recording is open), scaling, order.
  ColourBox* channelColour = nullptr;
  QCheckBox* thickLine = nullptr;
  OffsetSlider* offsetSlider = nullptr;
  CommitDoubleSpinBox* scaleFactor = nullptr;
  QPushButton* moveUp = nullptr;
  QPushButton* moveDown = nullptr;

  // Time window: narrower, wider, the whole recording, replot.
  QPushButton* narrower = nullptr;
  QPushButton* wider = nullptr;
  QPushButton* wholeRecording = nullptr;
  QPushButton* replot = nullptr;

  // Cursor readouts: cursor 1's time (editable), dt and dY, and the area
  // and extreme readouts between two cursors.
  CommitDoubleSpinBox* cursorTime = nullptr;  // ms
  QDoubleSpinBox* deltaT = nullptr;           // ms
  QDoubleSpinBox* deltaY = nullptr;
  QLabel* deltaYLabel = nullptr;  // "dY (unit)"
  QDoubleSpinBox* areaReadout = nullptr;
  QDoubleSpinBox* areaAboveReadout = nullptr;
  QDoubleSpinBox* maximumReadout = nullptr;
  QDoubleSpinBox* minimumReadout = nullptr;

  QPushButton* nextFile = nullptr;
  QPushButton* previousFile = nullptr;
  QPushButton* zoomIn = nullptr;
  QPushButton* zoomOut = nullptr;
  QPushButton* quit = nullptr;

  PlotPanel* plotPanel = nullptr;  // HPlot
  ControlArea* controlArea = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showTitle();

  std::vector<std::string> readings_;  // appended by appendReading since the last setComment
  QString titleFile_;
  bool changed_ = false;
};

}  // namespace vantrel
