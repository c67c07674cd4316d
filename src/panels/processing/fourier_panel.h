// The Fourier panel (HFourier): the power spectrum of a time range of the
// active channel as red markers, and the fixed range of its frequency axis.
#pragma once

#include <QObject>
#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace vantrel {

class Gui;

namespace ui {
class Graph;
}

inline constexpr int kSpectrumColour = 0xFF0000;

class FourierControls : public QWidget {
  Q_OBJECT
 public:
  explicit FourierControls(QWidget* parent = nullptr);

  QDoubleSpinBox* startMs = nullptr;
  QDoubleSpinBox* endMs = nullptr;        // rewritten with the range analysed
  QDoubleSpinBox* axisMinimum = nullptr;  // Hz
  QDoubleSpinBox* axisMaximum = nullptr;  // Hz
  ui::Graph* spectrum = nullptr;
  QLabel* largestBin = nullptr;  // frequency and power of the largest bin shown
  QPushButton* compute = nullptr;
  QPushButton* setAxis = nullptr;
};

// Builds the Fourier panel's controls into HFourier and connects them. Once
// per Gui; later calls return the same controls.
FourierControls& installFourierTool(Gui& gui);
FourierControls* fourierControls(Gui& gui);

void ShowFourier(Gui& gui);
void CancelFourier(Gui& gui);
void OkFourier(Gui& gui);

// Computes the spectrum of the active channel from the start to the end
// time and plots it; see fourierRange for the range rule. The end box shows
// the range analysed (the start box too when the start was before 0).
// Start not below end: the "Error!" message, nothing changed. No recording
// open: nothing happens.
void DoFourier(Gui& gui);
// Fixes the frequency axis to the two axis boxes when minimum < maximum.
void SetFourierGraph(Gui& gui);

}  // namespace vantrel
