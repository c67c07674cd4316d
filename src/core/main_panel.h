// The main window (HMain): menu bar, file information, channel checkboxes and
// name boxes, the active-channel, time and y-range boxes, the browse, zoom
// and quit buttons, and the plotting area (HPlot). Only widgets live here;
// the commands are connected by startUp (startup_commands.h).
#pragma once

#include <QMainWindow>
#include <array>

#include "core/main_panel_view.h"
#include "core/recording.h"

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vantrel {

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
  QAction* quitAction = nullptr;
  QAction* showFilterAction = nullptr;
  QAction* showFourierAction = nullptr;
  QAction* showSpikesAction = nullptr;
  QAction* showTriggerAction = nullptr;
  QAction* showPeakAction = nullptr;
  QAction* showPeakWaveformAction = nullptr;
  QAction* showWaveformAction = nullptr;
  QAction* showPrintAction = nullptr;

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

  QSpinBox* activeChannel = nullptr;
  QDoubleSpinBox* timeStart = nullptr;  // ms
  QDoubleSpinBox* timeEnd = nullptr;    // ms
  QDoubleSpinBox* yMinimum = nullptr;
  QDoubleSpinBox* yMaximum = nullptr;
  QSpinBox* yDivisions = nullptr;

  QPushButton* nextFile = nullptr;
  QPushButton* previousFile = nullptr;
  QPushButton* zoomIn = nullptr;
  QPushButton* zoomOut = nullptr;
  QPushButton* quit = nullptr;

  PlotPanel* plotPanel = nullptr;  // HPlot
};

}  // namespace vantrel
