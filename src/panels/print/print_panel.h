// Printing from the GUI: the print-settings panel (HPrint), the print page
// panel (HDisplay) and their commands, printing the main window, and
// continuous printing, whose worker thread only waits and asks while this
// GUI thread opens and prints each recording.
#pragma once

#include <QObject>
#include <QWidget>
#include <filesystem>
#include <set>
#include <string>

#include "print/continuous_print.h"
#include "print/page_layout.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vantrel {

class Gui;
class PageView;
struct PageSource;

// The controls of the print-settings panel, laid out in its body.
class PrintControls : public QWidget {
 public:
  explicit PrintControls(QWidget* parent = nullptr);

  QSpinBox* strips = nullptr;
  QCheckBox* fit = nullptr;                 // FitScreen
  QDoubleSpinBox* stripSeconds = nullptr;   // s; dimmed while fitting
  QComboBox* timeUnit = nullptr;            // codes 0 to 4
  QCheckBox* graphOption = nullptr;         // grid lines on the page graphs
  QComboBox* output = nullptr;              // 0 the system printer, 1 PDF files in a folder
  QLineEdit* pdfFolder = nullptr;           // empty: the recording's own folder
  QPushButton* display = nullptr;           // ShowDisplay

  PageSettings settings() const;
};

// The commands and the status line around the page on HDisplay.
class DisplayControls : public QWidget {
 public:
  explicit DisplayControls(QWidget* parent = nullptr);

  PageView* page = nullptr;
  QPushButton* printPage = nullptr;
  QPushButton* printFile = nullptr;
  QPushButton* printAll = nullptr;
  QPushButton* stopPrint = nullptr;
  QPushButton* ok = nullptr;  // PrintOk
  QLabel* status = nullptr;   // where the last print went, and continuous printing's state
  // What files opened by continuous printing reported, which no dialog may
  // wait on, and the files it skipped.
  QPlainTextEdit* log = nullptr;
};

class PrintTool : public QObject {
  Q_OBJECT
 public:
  PrintTool(Gui& gui, QObject* parent);
  ~PrintTool() override;

  Gui& gui;
  PrintState state;
  StopFlag stop;
  PrintWorker worker;
  ContinuousPrintTiming timing;  // tests shorten the waits
  FileReadiness readiness;
  PrintControls* settings = nullptr;  // body of HPrint
  DisplayControls* display = nullptr;  // body of HDisplay
  std::filesystem::path lastWritten;  // the last PDF a print run wrote
  int continuousPrinted = 0;          // recordings printed by the last continuous run
  int run = 0;  // numbers continuous runs: a request left queued by an ended run is dropped
  std::set<std::filesystem::path> skipped;  // files of this run that could not be opened

  // Runs one request of the continuous-printing worker; GUI thread only.
  StepResult runStep(Step step);
  // Called (queued) when the worker has ended.
  void workerFinished(int printed);
};

// Builds the two print panels and connects their commands; the main window's
// print items and the opening of another recording are hooked here. Once per
// Gui; later calls return the same tool.
PrintTool& installPrintTools(Gui& gui);
PrintTool* printTool(Gui& gui);

// Prints the main window in landscape at 600 dpi after the print dialog;
// without any printer into a PDF file chosen in the file dialog.
void Print(PrintTool& tool);
// Shows the print settings; the strip length becomes the visible window's.
void ShowPrint(PrintTool& tool);
void PrintDefaultSettings(PrintTool& tool);
void FitScreen(PrintTool& tool);
void ShowDisplay(PrintTool& tool);
void OkPrint(PrintTool& tool);
void PrintOk(PrintTool& tool);
void SetComments(PrintTool& tool);
// Lays out the page at LastIndex from the main window's recording.
void FormatandCreate(PrintTool& tool);
void PrintPage(PrintTool& tool);
void PrintFile(PrintTool& tool);
// A print run of the open recording without dialogs, to the printer or the
// PDF folder chosen on the settings panel. Empty on success, else the error.
std::string PrintIt(PrintTool& tool);
void PrintAll(PrintTool& tool);
void StopPrint(PrintTool& tool);
void ClosePrint(PrintTool& tool);

// Where a print run of the open recording into PDF goes: the chosen folder,
// or the recording's own, with the recording's base name and ".pdf".
std::filesystem::path pdfPathFor(const PrintTool& tool);

}  // namespace vantrel
