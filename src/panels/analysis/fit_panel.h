// The curve-fit panel: fits a function to the active channel between the two
// cursors of its graph, draws the fitted curve over the trace, lists the
// parameters with their standard errors, SSE and R², and copies a summary
// into the main panel's comment box. FitTool holds the controls, the drawn
// curve and the last fit; the fitting itself is analysis/fit_models.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "analysis/fit_models.h"
#include "ui/graph.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vantrel {

class Gui;
class ToolPanel;

inline constexpr int kFitCurveColour = 0xFF0000;  // red over the trace
inline constexpr const char* kFitErrorTitle = "Error!";

// Columns of the parameter table.
enum FitColumn { kFitName = 0, kFitStart, kFitFixed, kFitValue, kFitError, kFitColumns };

class FitControls : public QWidget {
 public:
  explicit FitControls(QWidget* parent = nullptr);

  QComboBox* function = nullptr;    // item data: the function's name ("exp1" ...)
  QComboBox* offsetMode = nullptr;  // free, fixed to the value, fixed to the baseline
  QDoubleSpinBox* offsetValue = nullptr;
  QCheckBox* delay = nullptr;
  // One row per parameter: name, start (empty: guessed from the data; the
  // user may type any), fixed, fitted value, standard error.
  QTableWidget* parameters = nullptr;
  QPushButton* guess = nullptr;  // fills the start column from the data
  QPushButton* fit = nullptr;
  QPushButton* copyToComment = nullptr;  // dimmed until a fit has succeeded
  QPlainTextEdit* results = nullptr;
  // Every chosen sweep over the cursors' window, taken from the start of the
  // sweep the first cursor lies in: one row per sweep.
  QLineEdit* sweeps = nullptr;  // "all", "1,3", "2-5" (numbered from 1)
  QPushButton* fitSweeps = nullptr;
  QTableWidget* sweepTable = nullptr;
  QPushButton* copySweepTable = nullptr;
  QPushButton* saveSweepTable = nullptr;
};

class FitTool : public QObject {
  Q_OBJECT
 public:
  FitTool(Gui& gui, QObject* parent);

  Gui& gui;
  FitControls* controls = nullptr;
  CurveFit last;  // the last successful fit
  int lastChannel = -1;
  double fromMs = 0.0, toMs = 0.0;  // its window
  // The drawn curve (referenced by the graph, so kept here) and its plot.
  std::vector<double> curve;
  QPointer<ui::Graph> curveGraph;
  ui::PlotHandle curvePlot = 0;
  std::vector<SweepFit> sweepFits;  // what the sweep table shows
};

// Builds the panel's controls inside `panel`, connects them and the menu
// item that opens it, and clears the fit when a recording is opened. Once per Gui.
FitTool& installFitTools(Gui& gui, ToolPanel& panel);
FitTool* fitTool(Gui& gui);

// The request the controls describe (start values typed in the table, fixed
// flags, offset mode and value; the baseline is measured by FitCurve). A
// fixed parameter without a typed start is held at its guess from the data.
CurveFitRequest fitRequest(const FitControls& controls);
// Rebuilds the table's rows for the chosen function and delay.
void FitFunctionChanged(FitTool& tool);
// Fills the start column with the guesses from the data between the cursors.
void GuessFitStart(FitTool& tool);
// Fits the active channel between the two cursors of its graph and shows
// the result: the curve over the trace, the table and the result box, the
// status line.
void FitCurve(FitTool& tool);
// Fits every chosen sweep of the active channel over the cursors' window
// placed in each sweep as it lies in the sweep of the first cursor; fills
// the sweep table. Nothing changes when any sweep cannot be fitted.
void FitSweeps(FitTool& tool);
// The sweep table as text to the clipboard, or into a file the user chooses.
void CopySweepFits(FitTool& tool);
void SaveSweepFits(FitTool& tool);
// Appends a one-line summary of the last fit to the comment box.
void CopyFitToComment(FitTool& tool);
// Removes the drawn curve.
void ClearFitCurve(FitTool& tool);
// The one-line summary CopyFitToComment writes.
std::string fitSummary(const FitTool& tool);

}  // namespace vantrel
