// The main window's signal commands: derivative and antiderivative of the
// active channel, and the area and extreme readouts between two cursors
// (refreshed on every cursor change) with the area message. Also installs
// every tool of signal processing.
#pragma once

#include <QObject>

#include "dsp/area.h"
#include "dsp/derivative.h"

class QAction;

namespace vantrel {

class Gui;

// Holds the derivative bookkeeping and the menu items of the commands.
class SignalTool : public QObject {
  Q_OBJECT
 public:
  SignalTool(Gui& gui, QObject* parent);

  Gui& gui;
  DerivativeState derivative;
  QAction* derivativeAction = nullptr;
  QAction* antiderivativeAction = nullptr;
  QAction* areaAction = nullptr;
};

// Installs the filter and Fourier panels, the "Signal" menu, the area and
// extreme hook of the cursors and the resets of opening a file (every
// channel plain) and of clear_data (kept first values of plain channels
// zeroed). After installSpikeTools, whose clear_data it extends.
SignalTool& installSignalProcessing(Gui& gui);
SignalTool* signalTool(Gui& gui);

// Replace the active channel's values by their derivative (nothing while
// no graphs exist) or give them back; the antiderivative of a plain channel
// shows the HError2 panel. Only the channel's graph is redrawn; Data is not
// touched.
void Derivative(Gui& gui);
void Antiderivative(Gui& gui);

// Fill the area and area-above readouts, and the maximum and minimum
// readouts, for `channel` between the two cursors of its graph. Zoom mode
// or fewer than two cursors: an "Error!!!" message and the readouts keep
// their values. CalculateArea returns the signed area (0.0 when it cannot).
double CalculateArea(Gui& gui, int channel);
void CalculateMaxMinMinusBaseline(Gui& gui, int channel);
// CalculateArea on the active channel, then the "Area!!!" message.
void AreaCurve(Gui& gui);

}  // namespace vantrel
