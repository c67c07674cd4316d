// Measuring every sweep of the active channel in the sweep panel: the sweeps
// chosen ("all", "1,3", "2-5", numbered from 1 as the panel shows them), a
// baseline and a measurement window in ms from each sweep's start, the table
// of measurements (copy, save as tab-separated text), a plot of one quantity
// against the sweep number or the command level (an I-V curve), and the
// average of the chosen sweeps saved as a recording (Tavik or ABF) and
// opened when asked for.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "analysis/sweeps.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vantrel {

class Gui;
namespace ui {
class Graph;
}

class SweepMeasurePanel : public QWidget {
  Q_OBJECT
 public:
  SweepMeasurePanel(Gui& gui, QWidget* parent);

  // Measures the chosen sweeps of the active channel, fills the table and the
  // plot; false (with the reason on the status line) when it cannot.
  bool measure();
  // The table as tab-separated text to the clipboard.
  void copyTable();
  // The table into a text file the user chooses.
  void saveTable();
  // The average of the chosen sweeps of every channel into a Tavik or ABF
  // file the user chooses, then opened as the recording when asked for.
  void saveAverage();
  // Clears the table and sets windows that fit the open recording's sweeps.
  void reset();

  QLineEdit* sweeps = nullptr;
  QDoubleSpinBox *baselineFrom = nullptr, *baselineTo = nullptr, *windowFrom = nullptr, *windowTo = nullptr;
  QComboBox* peakKind = nullptr;
  QComboBox* plotQuantity = nullptr;  // one of kSweepQuantities
  QComboBox* plotAgainst = nullptr;   // sweep number, or an analog output's level
  QComboBox* subtractBaseline = nullptr;  // for the average: no, or the baseline window
  QComboBox* averageFormat = nullptr;     // Tavik or ABF
  QCheckBox* openAverage = nullptr;       // open the saved average
  QTableWidget* table = nullptr;
  ui::Graph* plot = nullptr;

  std::vector<SweepMeasurement> rows;  // what the table shows
  std::string unit;                   // of the measured channel
  std::vector<double> commandLevel;   // per measured row, when plotted against a command

 private:
  void replot();
  // The chosen sweeps (from 0), or none with the reason on the status line.
  std::vector<int> chosen();

  Gui& gui_;
};

// Adds the measurement part to the sweep panel.
void installSweepMeasurements(Gui& gui);

}  // namespace vantrel
