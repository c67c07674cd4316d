/*
 * Connects the print controls and the page display to the page drawing code, and runs continuous
 * printing of the files in a folder. ShowDisplay captures the settings, y ranges and comment in
 * the tool's PrintState and lays out a first page; PrintFile prints the open recording from its
 * start. PrintAll starts a worker that only asks for steps: each one is queued to the GUI thread,
 * where runStep opens and prints, and its result goes back through a StepReply. Recording, widgets
 * and print state are therefore touched on the GUI thread, while the stop flag is shared by both
 * sides.
 */
#include "panels/print/print_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>

#include "formats/file_browse.h"
#include "panels/display/plot_commands.h"
#include "panels/files/open_commands.h"
#include "panels/print/page_panel.h"
#include "ui/graph.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";
constexpr int kPrintResolution = 600;

bool printerInstalled() { return !QPrinterInfo::availablePrinters().isEmpty(); }

// The page's source: the open recording as the main window shows it.
PageSource sourceFrom(const Gui& gui) {
  PageSource source;
  // A pointer, not a copy: the source describes whatever recording is open, so PrintIt builds a
  // new one for every run instead of keeping it.
  source.rec = &gui.app.rec;
  source.Chans = gui.display.Chans;
  source.NumOfWindows = shownGraphs(gui);
  source.Colors = gui.display.Colors;
  // Names are taken for every possible channel, because they are looked up by channel number and
  // not by display slot.
  for (int c = 0; c < kMaxChannels; ++c) {
    source.names[static_cast<std::size_t>(c)] = gui.panels.HMain->channelName(c);
  }
  source.fileName = gui.panels.HMain->fileName->text().toStdString();
  return source;
}

// The y range of every display slot of the main window, as its graphs show
// them now, and which of them the user fixed by hand.
void captureYRanges(PrintTool& tool) {
  const int shown = shownGraphs(tool.gui);
  for (int s = 0; s < shown; ++s) {
    const ui::Graph* graph = shownGraph(tool.gui, s);
    const ui::AxisRange y = graph->yRange();
    const auto slot = static_cast<std::size_t>(s);
    tool.state.MinV[slot] = y.min;
    tool.state.MaxV[slot] = y.max;
    // Autoscale being off is taken as the sign of a range set by hand; rangesOfNewRecording later
    // leaves such slots alone.
    tool.state.fixedByHand[slot] = !graph->yAutoscale();
  }
  // Slots from this number on count as having no captured range when a page is laid out.
  tool.state.capturedSlots = shown;
}

// A recording opened during continuous printing: each slot takes the range
// the main window shows for it, so that its channels are drawn at their own
// scale; a range the user fixed by hand stays for the whole run.
void rangesOfNewRecording(PrintTool& tool) {
  const int shown = shownGraphs(tool.gui);
  for (int s = 0; s < shown; ++s) {
    const auto slot = static_cast<std::size_t>(s);
    // With two captured slots, the first fixed by hand, and a new recording showing three, slot 0
    // keeps its range while slots 1 and 2 take the new ones.
    if (s < tool.state.capturedSlots && tool.state.fixedByHand[slot]) continue;
    const ui::AxisRange y = shownGraph(tool.gui, s)->yRange();
    tool.state.MinV[slot] = y.min;
    tool.state.MaxV[slot] = y.max;
    tool.state.fixedByHand[slot] = false;
  }
  // The number never shrinks: after a recording with fewer graphs, the ranges of the higher slots
  // are still there for a later one that shows them, including those fixed by hand.
  tool.state.capturedSlots = std::max(tool.state.capturedSlots, shown);
}

// A line in the display panel's log and on the status line: what continuous
// printing would otherwise have shown in a dialog.
void logLine(PrintTool& tool, const std::string& text) {
  tool.display->log->appendPlainText(QString::fromStdString(text));
  showStatus(tool.gui, text);
}

// The file after `file` with the same extension in its folder, if any.
std::optional<std::filesystem::path> fileAfter(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // The listing is asked for the extension without its dot; a file without an extension passes an
  // empty text.
  if (!extension.empty()) extension.erase(0, 1);  // ".abf" -> "abf"
  const std::optional<std::string> after =
      nextInListing(listSameExtension(file.parent_path(), extension), file.filename().string());
  if (!after) return std::nullopt;
  return file.parent_path() / *after;
}

void setStatus(PrintTool& tool, const std::string& text) {
  tool.display->status->setText(QString::fromStdString(text));
}

// A PDF file chosen in the file dialog when no printer is installed; empty
// when cancelled.
std::filesystem::path askPdfFile(PrintTool& tool, const std::string& title) {
  ui::FileSelectRequest request;
  request.startDirectory = tool.gui.app.files.Dir;
  request.defaultPattern = "*.pdf";
  request.title = title;
  request.mode = ui::FileSelectMode::Save;
  const ui::FileSelectResult chosen = tool.gui.dialogs.fileSelectPopup(request);
  // A status of 0 or below counts as no choice, which callers recognise by the empty path.
  if (chosen.status <= 0) return {};
  return chosen.path;
}

// Prints a widget on one page: with the print dialog to a printer, or into a
// PDF file chosen in the file dialog when no printer is installed.
void printWithDialog(PrintTool& tool, QWidget& widget, bool landscape, const std::string& what) {
  Gui& gui = tool.gui;
  if (!printerInstalled()) {
    const std::filesystem::path path = askPdfFile(tool, "No printer: print " + what + " to a PDF file");
    if (path.empty()) return;
    const Status printed = printWidgetToPdf(widget, path, landscape);
    if (!printed.ok()) {
      gui.dialogs.messagePopup(kErrorTitle, printed.error);
      return;
    }
    // Only PDF output is remembered here; it is the path workerFinished names as last written.
    tool.lastWritten = path;
    gui.dialogs.messagePopup("SAVED", "Printed " + what + " to " + path.string() + ".");
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(kPrintResolution);
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  // The dialog works on this printer object, so what the user picks there applies to the drawing
  // below. The resolution and orientation set before are its starting values.
  QPrintDialog dialog(&printer, &widget);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!printWidget(widget, printer)) gui.dialogs.messagePopup(kErrorTitle, "Could not print " + what + ".");
}

}  // namespace

PrintControls::PrintControls(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  strips = new QSpinBox(this);
  strips->setRange(1, 100);
  strips->setValue(4);
  fit = new QCheckBox(tr("Whole recording on one page"), this);
  stripSeconds = new QDoubleSpinBox(this);
  stripSeconds->setDecimals(4);
  stripSeconds->setRange(0.0, 1e9);
  stripSeconds->setValue(1.0);
  stripSeconds->setSuffix(QStringLiteral(" s"));
  timeUnit = new QComboBox(this);
  // The position in this list is the time unit's code: settings() passes the index on and
  // timeAxisFor interprets it, so the entries cannot be reordered on their own.
  timeUnit->addItems({tr("Milliseconds"), tr("Seconds"), tr("Minutes"), tr("Hours"), tr("Time of day")});
  graphOption = new QCheckBox(tr("Grid lines"), this);
  output = new QComboBox(this);
  // PrintIt and installPrintTools use index 1 for PDF files, so this order is fixed too.
  output->addItems({tr("Printer"), tr("PDF files in a folder")});
  pdfFolder = new QLineEdit(this);
  pdfFolder->setPlaceholderText(tr("the recording's folder"));
  display = new QPushButton(tr("Display"), this);
  form->addRow(tr("Strips per page"), strips);
  form->addRow(QString(), fit);
  form->addRow(tr("Strip length"), stripSeconds);
  form->addRow(tr("Time unit"), timeUnit);
  form->addRow(QString(), graphOption);
  form->addRow(tr("Print to"), output);
  form->addRow(tr("PDF folder"), pdfFolder);
  form->addRow(QString(), display);
}

// Takes a snapshot of the controls. Strip length is passed even when the whole recording is to fit
// on one page, with the fit flag beside it.
PageSettings PrintControls::settings() const {
  PageSettings s;
  s.strips = strips->value();
  s.fit = fit->isChecked();
  s.stripSeconds = stripSeconds->value();
  s.timeUnit = timeUnit->currentIndex();
  s.graphOption = graphOption->isChecked();
  return s;
}

DisplayControls::DisplayControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // Created without a parent because setWidget hands the page to the scroll area, which then owns
  // it.
  page = new PageView;
  scroll->setWidget(page);
  scroll->setAlignment(Qt::AlignHCenter);
  column->addWidget(scroll, 1);
  auto* commands = new QHBoxLayout;
  printPage = new QPushButton(tr("Print page"), this);
  printFile = new QPushButton(tr("Print file"), this);
  printAll = new QPushButton(tr("Print all"), this);
  stopPrint = new QPushButton(tr("Stop"), this);
  ok = new QPushButton(tr("Ok"), this);
  for (QPushButton* b : {printPage, printFile, printAll, stopPrint, ok}) commands->addWidget(b);
  commands->addStretch(1);
  column->addLayout(commands);
  status = new QLabel(this);
  status->setWordWrap(true);
  column->addWidget(status);
  log = new QPlainTextEdit(this);
  log->setReadOnly(true);
  // Beyond 1000 lines the oldest ones are dropped, so a long unattended run cannot grow the log
  // without limit.
  log->setMaximumBlockCount(1000);
  log->setFixedHeight(log->fontMetrics().lineSpacing() * 5 + 10);
  log->setPlaceholderText(tr("Messages of the files continuous printing opens"));
  column->addWidget(log);
}

PrintTool::PrintTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

// The worker's callbacks hold a pointer to this object, so it is stopped here while the members
// are still alive.
PrintTool::~PrintTool() { worker.stop(); }

PrintTool* printTool(Gui& gui) {
  // The tool is found as a child of the print panel, so no separate pointer to it is kept; the
  // result is null before installPrintTools has run.
  return gui.panels.HPrint != nullptr ? gui.panels.HPrint->findChild<PrintTool*>() : nullptr;
}

PrintTool& installPrintTools(Gui& gui) {
  // A second call returns the existing tool and connects nothing twice. On the first call the
  // print, display and main panels must already exist, since all three are dereferenced.
  if (PrintTool* existing = printTool(gui)) return *existing;
  ToolPanel& printPanel = *gui.panels.HPrint;
  ToolPanel& displayPanel = *gui.panels.HDisplay;
  auto* tool = new PrintTool(gui, &printPanel);
  tool->settings = new PrintControls(&printPanel);
  printPanel.body->addWidget(tool->settings);
  printPanel.resize(380, 330);
  tool->display = new DisplayControls(&displayPanel);
  displayPanel.body->addWidget(tool->display);
  displayPanel.resize(kPageSize.width() + 60, 900);
  if (!printerInstalled()) {
    // Only preselects PDF output; PrintIt checks for a printer again, so choosing "Printer"
    // without one still gives a PDF file.
    tool->settings->output->setCurrentIndex(1);
    tool->settings->output->setToolTip(QObject::tr("No printer is installed: pages go to PDF files."));
  }

  PrintTool& t = *tool;
  auto on = [&t](QPushButton* button, void (*command)(PrintTool&)) {
    // Removes every earlier connection of the button's clicked signal, so that a panel's own close
    // action, for example, does not run beside the command given here.
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QPushButton::clicked, &t, [&t, command] { command(t); });
  };
  PrintControls& s = *t.settings;
  QObject::connect(s.fit, &QCheckBox::toggled, &t, [&t] { FitScreen(t); });
  on(s.display, ShowDisplay);
  on(printPanel.close, OkPrint);
  DisplayControls& d = *t.display;
  on(d.printPage, PrintPage);
  on(d.printFile, PrintFile);
  on(d.printAll, PrintAll);
  on(d.stopPrint, StopPrint);
  on(d.ok, PrintOk);
  on(displayPanel.close, ClosePrint);
  // Edits of the comment go straight into the print state, from which the next layout fills the
  // box again; without this a new page would bring back the old text.
  QObject::connect(d.page->comment, &QPlainTextEdit::textChanged, &t, [&t] { SetComments(t); });

  MainPanel& main = *gui.panels.HMain;
  QObject::connect(main.showPrintAction, &QAction::triggered, &t, [&t] { ShowPrint(t); });
  QObject::connect(main.printAction, &QAction::triggered, &t, [&t] { Print(t); });
  // The page graphs reference the samples of the recording about to go.
  gui.onClearParameters.push_back([&t] { t.display->page->forgetSamples(); });
  return t;
}

void Print(PrintTool& tool) { printWithDialog(tool, *tool.gui.panels.HMain, true, "the main window"); }

void PrintDefaultSettings(PrintTool&) {
  // The page is printed in portrait at 600 dpi; every print path sets both
  // on its own printer, so nothing is kept between prints.
}

void ShowPrint(PrintTool& tool) {
  PrintDefaultSettings(tool);
  const MainPanel& main = *tool.gui.panels.HMain;
  // The time boxes are in milliseconds and the strip length in seconds: a window from 500 to 2500
  // gives 2.0. The box keeps four decimals, so 1234.56 ms becomes 1.2346 s.
  tool.settings->stripSeconds->setValue((main.timeEnd->value() - main.timeStart->value()) / 1000.0);
  tool.gui.panels.HPrint->display();
}

void FitScreen(PrintTool& tool) { tool.settings->stripSeconds->setEnabled(!tool.settings->fit->isChecked()); }

void ShowDisplay(PrintTool& tool) {
  Gui& gui = tool.gui;
  if (gui.app.FileOpen != 1) return;
  PrintState& state = tool.state;
  // Display starts again at the first sample and withdraws an earlier stop request.
  state.LastIndex = 0;
  tool.stop.clear();
  const PageSettings settings = tool.settings->settings();
  state.TimeUnit = settings.timeUnit;
  const Recording& rec = gui.app.rec;
  const TimeAxis axis = timeAxisFor(state.TimeUnit, rec.Dt, rec.Specifications);
  // The layout reads its time axis from the state, so these two values must be set before
  // FormatandCreate is called.
  state.Xinitial = axis.Xinitial;
  state.Xincrement = axis.Xincrement;
  tool.display->page->timeUnit->setText(QString::fromStdString(axis.unitText));
  captureYRanges(tool);
  // The comment is cut to kMaxPrintComment bytes of its UTF-8 text, as in SetComments. Taking it
  // from the main panel here replaces an edit made on an earlier page.
  state.PrintComment = gui.panels.HMain->comment->toPlainText().toStdString().substr(0, kMaxPrintComment);
  // FormatandCreate would refuse the same settings without a word, so they are checked here to
  // give the user the reason and to keep the display panel closed.
  const std::string problem = pageSettingsProblem(settings, rec.Dt, rec.Ch_size, shownGraphs(gui));
  if (!problem.empty()) {
    gui.dialogs.messagePopup(kErrorTitle, problem);
    return;
  }
  FormatandCreate(tool);
  gui.panels.HDisplay->display();
}

void OkPrint(PrintTool& tool) { tool.gui.panels.HPrint->hide(); }
// Only hides the panel: continuous printing goes on behind it, whereas ClosePrint stops it first.
void PrintOk(PrintTool& tool) { tool.gui.panels.HDisplay->hide(); }

void SetComments(PrintTool& tool) {
  tool.state.PrintComment = tool.display->page->comment->toPlainText().toStdString().substr(0, kMaxPrintComment);
}

void FormatandCreate(PrintTool& tool) {
  QPlainTextEdit* comment = tool.display->page->comment;
  // Without the blocker, filling the box would run SetComments in the middle of the layout.
  const QSignalBlocker quiet(comment);  // filling the box is not the user's edit
  FormatandCreate(*tool.display->page, sourceFrom(tool.gui), tool.settings->settings(), tool.state);
}

void PrintPage(PrintTool& tool) { printWithDialog(tool, *tool.display->page, false, "the print page"); }

std::filesystem::path pdfPathFor(const PrintTool& tool) {
  const FileNames& files = tool.gui.app.files;
  const std::string folder = tool.settings->pdfFolder->text().trimmed().toStdString();
  // With the folder box blank, files.Dir "/data" and the base name "cell3" give "/data/cell3.pdf".
  // Spaces around a typed folder are dropped, so a box of blanks counts as empty.
  const std::filesystem::path dir = folder.empty() ? files.Dir : std::filesystem::path(folder);
  const std::string base = files.Filename_base.empty() ? std::string("recording") : files.Filename_base;
  return dir / (base + ".pdf");
}

// Prints the open recording from sample 0 and returns an empty text on success or the reason for
// failure. It shows no dialog itself: PrintFile puts the text into a message box, runStep into the
// log.
std::string PrintIt(PrintTool& tool) {
  Gui& gui = tool.gui;
  if (gui.app.FileOpen != 1) return "No recording is open.";
  PageView& page = *tool.display->page;
  const PageSource source = sourceFrom(gui);
  const PageSettings settings = tool.settings->settings();
  // Each page of the run fills the comment box through the page's own FormatandCreate, which does
  // not block the signal, so it is blocked here for the whole run.
  const QSignalBlocker quiet(page.comment);
  PrintRunResult result;
  std::filesystem::path written;
  if (tool.settings->output->currentIndex() == 1 || !printerInstalled()) {
    written = pdfPathFor(tool);
    result = printRunToPdf(page, source, settings, tool.state, tool.stop, written);
  } else {
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(kPrintResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QString::fromStdString(gui.app.files.Filename_san_path));
    result = PrintIt(page, source, settings, tool.state, tool.stop, printer);
  }
  if (!result.error.empty()) return result.error;
  const std::string pages = std::to_string(result.pages) + (result.pages == 1 ? " page" : " pages");
  // An empty path means the printer branch was taken, as pdfPathFor always supplies a file name.
  if (written.empty()) {
    setStatus(tool, "Printed " + pages + " of " + gui.app.files.Filename_san_path + " on the printer.");
  } else {
    tool.lastWritten = written;
    setStatus(tool, "Printed " + pages + " to " + written.string() + ".");
  }
  return {};
}

void PrintFile(PrintTool& tool) {
  // Both kinds of run share the print state, the page and the stop flag, and clearing the flag
  // below could cancel a stop meant for the worker.
  if (tool.worker.running()) {
    tool.gui.dialogs.messagePopup(kErrorTitle, "Continuous printing is running. Stop it first.");
    return;
  }
  tool.stop.clear();
  const std::string error = PrintIt(tool);
  if (!error.empty()) tool.gui.dialogs.messagePopup(kErrorTitle, error);
}

// Carries out one request of the worker on the GUI thread. OpenNextAndPrint first moves to the
// next usable file, and any other step prints the recording already open. NotReady and NoNewFile
// leave the run alive from this side, while Failed also raises the stop flag.
StepResult PrintTool::runStep(Step step) {
  if (stop.stopped()) return StepResult::Stopped;
  if (step == Step::OpenNextAndPrint) {
    // Opening the next file would drop changes nobody is there to save.
    if (gui.app.rec.samplesChanged) {
      logLine(*this, "Continuous printing stopped: " + gui.app.files.Filename_san_path + " has unsaved changes.");
      stop.request();
      return StepResult::Failed;
    }
    std::filesystem::path next;
    // The search starts from the open recording each time, so a file that was not ready is found
    // again by a later request without being remembered.
    if (Opennextfile(gui, next) <= 0) return StepResult::NoNewFile;
    // Files that could not be opened are left out; the run goes on with the
    // next one. What opening reports goes to the log, never to a dialog.
    for (;;) {
      // With a01 open, a02 already skipped and a03 complete, the loop passes over a02 and opens
      // a03. If that fails, a03 joins the skipped files and a04 is tried in the same step. The set
      // lasts until PrintAll clears it.
      if (!skipped.contains(next)) {
        if (!readiness.ready(next)) {
          setStatus(*this, "Waiting for " + next.filename().string() + " to be complete.");
          return StepResult::NotReady;
        }
        // While this handler is set, messages from opening go to the log; a dialog would hold up
        // an unattended run until someone answered it.
        gui.unattended = [this](const std::string& title, const std::string& text) {
          logLine(*this, title + ": " + text);
        };
        // The file name is compared as well, so the step goes on only when the recording now open
        // is the one asked for.
        const bool opened = open_recording(gui, next) == 1 && gui.app.files.Filename == next;
        // Reset right after opening, because later messages, such as those of PrintFile, belong in
        // dialogs again.
        gui.unattended = nullptr;
        if (opened) break;
        skipped.insert(next);
        logLine(*this, "Skipped " + next.filename().string() + ": it could not be opened.");
      }
      const std::optional<std::filesystem::path> after = fileAfter(next);
      if (!after) return StepResult::NoNewFile;
      next = *after;
    }
    // Opening can take a while, so a stop that arrived meanwhile is honoured before anything is
    // printed.
    if (stop.stopped()) return StepResult::Stopped;
    // Has to follow the opening, since it reads the ranges the main window's graphs show for the
    // new recording.
    rangesOfNewRecording(*this);
  }
  const std::string error = PrintIt(*this);
  if (error.empty()) return StepResult::Printed;
  // A failed print ends the whole run, unlike a file that cannot be opened, which is merely
  // skipped.
  stop.request();
  logLine(*this, "Continuous printing stopped: " + error);
  return StepResult::Failed;
}

// Runs on the GUI thread through the queued call set up in PrintAll. It joins the worker first and
// then gives back the two buttons disabled at the start.
void PrintTool::workerFinished(int printed) {
  worker.join();
  continuousPrinted = printed;
  display->printAll->setEnabled(true);
  display->printFile->setEnabled(true);
  setStatus(*this, "Continuous printing ended after " + std::to_string(printed) +
                       (printed == 1 ? " recording." : " recordings.") +
                       (lastWritten.empty() ? std::string() : " Last written: " + lastWritten.string()));
}

void PrintAll(PrintTool& tool) {
  Gui& gui = tool.gui;
  if (tool.worker.running()) return;
  if (gui.app.FileOpen != 1) {
    gui.dialogs.messagePopup(kErrorTitle, "Open a recording before printing.");
    return;
  }
  const int button =
      gui.dialogs.genericMessagePopup(kWaitChoiceTitle, kWaitChoiceText, kWaitForever, kWaitTwentyMinutes, kDoNotWait);
  tool.continuousPrinted = 0;
  // Files skipped in an earlier run get another chance in this one.
  tool.skipped.clear();
  tool.display->log->clear();
  PrintTool* t = &tool;
  // Each run has its own number, captured by its requests. One still queued from run 1 after run 2
  // has started finds the numbers different and is answered Stopped without printing.
  const int run = ++tool.run;
  // The worker asks; the request runs here on the GUI thread, queued, while
  // the worker waits for its answer or a stop.
  AskGui ask = [t, run](Step step) {
    // Shared between the worker and the queued call: the worker may stop waiting on a stop before
    // the call has run, and the reply must still exist when it is answered.
    auto reply = std::make_shared<StepReply>(t->stop);
    QMetaObject::invokeMethod(
        t,
        [t, run, step, reply] {
          reply->answer(run == t->run ? t->runStep(step) : StepResult::Stopped);
        },
        Qt::QueuedConnection);
    return reply->await();
  };
  // Queued as well, so that workerFinished, which joins the worker, runs on the GUI thread and not
  // in the thread it waits for.
  auto finished = [t](int printed) {
    QMetaObject::invokeMethod(t, [t, printed] { t->workerFinished(printed); }, Qt::QueuedConnection);
  };
  // When the worker does not start, the buttons stay enabled, since no workerFinished would come
  // to enable them again.
  if (!tool.worker.start(tool.stop, waitModeForButton(button), tool.timing, ask, finished)) return;
  tool.display->printAll->setEnabled(false);
  tool.display->printFile->setEnabled(false);
  setStatus(tool, "Continuous printing: following " + gui.app.files.Dir.string() + ".");
}

void StopPrint(PrintTool& tool) {
  // The flag ends the page loop of PrintIt and makes later steps return Stopped; it is raised
  // before the worker itself is told to stop.
  tool.stop.request();
  tool.worker.stop();
}

void ClosePrint(PrintTool& tool) {
  // Stopping comes before hiding, so that no continuous run goes on after the panel was closed.
  StopPrint(tool);
  tool.gui.panels.HDisplay->hide();
}

}  // namespace vantrel
