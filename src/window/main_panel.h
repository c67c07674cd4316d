// The main window (HMain): menu bar, file information, channel checkboxes and
// name boxes, the active-channel, time and y-range boxes, the browse, zoom
// and quit buttons, and the plotting area (HPlot). Only widgets live here;
// the commands are connected by startUp (startup_commands.h).
#pragma once

#include <QMainWindow>
#include <array>

#include "core/main_panel_view.h"
#include "core/recording.h"
#include "display/commit_spin_box.h"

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
  void setChannelCheckboxVisible(int channel, bool visible) override;

  // The name in a channel's name box; empty when the box does not exist.
  std::string channelName(int channel) const;

  // Menu.
  QAction* openAction = nullptr;
  QAction* printAction = nullptr;  // prints the main window
  QAction* quitAction = nullptr;
  // Saving and exporting (save_commands.h).
  QAction* saveTvkAction = nullptr;
  QAction* saveTvkRangeAction = nullptr;
  QAction* appendRangeAction = nullptr;
  QAction* saveAbfAction = nullptr;
  QAction* saveAsciiAction = nullptr;
  QAction* saveAsciiCheckedAction = nullptr;
  QAction* saveAsciiCheckedRangeAction = nullptr;
  QAction* saveChannelAction = nullptr;
  QAction* showFilterAction = nullptr;
  QAction* showFourierAction = nullptr;
  QAction* showSpikesAction = nullptr;
  QAction* showTriggerAction = nullptr;
  QAction* showPeakAction = nullptr;
  QAction* showPeakWaveformAction = nullptr;
  QAction* showWaveformAction = nullptr;
  QAction* showPrintAction = nullptr;
  // The time window and file browsing from the keyboard.
  QAction* narrowerAction = nullptr;
  QAction* widerAction = nullptr;
  QAction* wholeRecordingAction = nullptr;
  QAction* zoomOutAction = nullptr;
  QAction* nextFileAction = nullptr;
  QAction* previousFileAction = nullptr;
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
};

}  // namespace vantrel
