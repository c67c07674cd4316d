#include "panels/files/open_commands.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <optional>

#include "core/panel_texts.h"
#include "formats/abf_reader.h"
#include "formats/file_browse.h"
#include "formats/recording_io.h"
#include "formats/status_texts.h"
#include "panels/display/plot_commands.h"
#include "panels/display/time_window.h"
#include "panels/files/save_commands.h"
#include "ui/first_paint.h"
#include "window/gui.h"
#include "window/main_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";
constexpr const char* kWarningTitle = "Warning";

// A message of opening: a message box, or the unattended sink while one is set.
void tell(Gui& gui, const std::string& title, const std::string& text) {
  if (gui.unattended) {
    gui.unattended(title, text);
  } else {
    gui.dialogs.messagePopup(title, text);
  }
}

// Reads the file into a fresh recording. ABF files show the reader's own
// messages, each under its own title (a version warning also on success);
// the other readers report one error.
std::optional<Recording> readForOpen(Gui& gui, const std::filesystem::path& path,
                                     const std::string& extension) {
  if (extension == "abf") {
    AbfOpenResult read = OpenAbfFile(path);
    for (const UserMessage& m : read.messages) tell(gui, m.title, m.text);
    if (read.status != 0) return std::nullopt;
    return std::move(read.rec);
  }
  Result<Recording> read = readRecording(path);
  if (!read.ok()) {
    tell(gui, kErrorTitle, read.error);
    return std::nullopt;
  }
  return std::move(read.value);
}

// Shows a freshly read recording: name boxes, texts, traces over the whole
// recording, then Initialize.
void showNewRecording(Gui& gui) {
  const Recording& rec = gui.app.rec;
  MainPanel& main = *gui.panels.HMain;
  // Read before the name boxes narrow the active box's range to the new channels.
  const int previousActive = main.activeChannel->value();
  set_channel_labels(gui, rec.NumChannels);
  showRecordingTexts(rec, main, previousActive);
  // A reset active channel ticked channel 0's box; the model follows the boxes.
  for (std::size_t i = 0; i < gui.app.Check.size(); ++i)
    gui.app.Check[i] = main.CHECK[i]->isChecked() ? 1 : 0;
  PlotData(gui, 0.0, rec.Max_t_in_data);
  Initialize(gui);
}

// Shows how far the background conversion has come; once every channel is
// converted the values are taken over and the workers end.
void showConversionProgress(Gui& gui, QTimer& timer) {
  MainPanel& main = *gui.panels.HMain;
  const Recording& rec = gui.app.rec;
  const auto [done, total] = rec.Ch_in_mV.progress();
  if (total > 0 && done < total) {
    main.conversionInfo->setText(
        QStringLiteral("Converting samples: %1 of %2 channels").arg(done).arg(total));
    main.conversionInfo->show();
    return;
  }
  // A recording that converts on demand (too large for the background) stays counts.
  if (total > 0) rec.Ch_in_mV.finishConversion();
  main.conversionInfo->hide();
  timer.stop();
}

// The values of a newly opened recording are converted once its traces are on
// screen (or after a second, for a window that is never painted), with
// progress in the status bar. Commands that need a channel before then wait
// for that channel only.
void convertAfterFirstPlot(Gui& gui) {
  if (gui.app.rec.Ch_in_mV.progress().second == 0) return;
  MainPanel& main = *gui.panels.HMain;
  auto start = [&gui] { gui.app.rec.Ch_in_mV.startConversion(); };
  if (ui::Graph* first = gui.display.Graphs[0]; first != nullptr) ui::afterFirstPaint(first, start);
  QTimer::singleShot(1000, &main, start);
  auto* timer = main.findChild<QTimer*>(QStringLiteral("conversionProgress"));
  if (timer == nullptr) {
    timer = new QTimer(&main);
    timer->setObjectName(QStringLiteral("conversionProgress"));
    QObject::connect(timer, &QTimer::timeout, &main, [&gui, timer] { showConversionProgress(gui, *timer); });
  }
  timer->start(100);
  showConversionProgress(gui, *timer);
}

// The file beside the open one that `pick` chooses among those of the same
// extension; without one, its button is disabled and 0 returned.
template <typename Pick>
int openNeighbour(Gui& gui, std::filesystem::path& path, QPushButton* MainPanel::*button, Pick pick) {
  const FileNames& files = gui.app.files;
  const auto neighbour = files.Filename.empty()
                             ? std::nullopt
                             : pick(listSameExtension(files.Dir, files.Extension), files.Filename_san_path);
  if (!neighbour) {
    (gui.panels.HMain->*button)->setEnabled(false);
    return 0;
  }
  path = files.Dir / *neighbour;
  return 1;
}

}  // namespace

int Opennextfile(Gui& gui, std::filesystem::path& path) {
  return openNeighbour(gui, path, &MainPanel::nextFile, nextInListing);
}

int Openprevfile(Gui& gui, std::filesystem::path& path) {
  return openNeighbour(gui, path, &MainPanel::previousFile, previousInListing);
}

int open_the_file(Gui& gui, int direction) {
  std::filesystem::path path;
  if (direction > 0) {
    if (Opennextfile(gui, path) <= 0) return 0;
  } else if (direction < 0) {
    if (Openprevfile(gui, path) <= 0) return 0;
  } else {
    ui::FileSelectRequest request;
    request.startDirectory = gui.app.files.Dir;
    request.defaultPattern = kOpenDialogPattern;
    request.title = kOpenDialogTitle;
    request.mode = ui::FileSelectMode::Load;
    const ui::FileSelectResult chosen = gui.dialogs.fileSelectPopup(request);
    if (chosen.status <= 0 || chosen.path.empty()) return 0;
    path = chosen.path;
  }
  if (!mayDropChanges(gui)) return 0;
  return open_recording(gui, path);
}

int open_recording(Gui& gui, const std::filesystem::path& path) {
  MainPanel& main = *gui.panels.HMain;
  main.nextFile->setEnabled(true);
  main.previousFile->setEnabled(true);

  FileNames names;
  names.set(path);
  if (!isRecordingExtension(names.Extension)) {
    tell(gui, kErrorTitle, unknownExtensionMessage(names.Extension));
    return 1;
  }

  // The file is read into a fresh recording first. Only a complete read
  // replaces the open recording, so a failed read leaves the recording, its
  // file names and its traces on screen consistent with each other.
  std::optional<Recording> read = readForOpen(gui, path, names.Extension);
  if (!read) return 0;

  // The graphs reference the samples about to be released: drop their plots
  // before the swap.
  for (ui::Graph* graph : gui.display.Graphs) {
    if (graph != nullptr) graph->deleteAllPlots();
  }
  gui.display.countPyramids = {};
  for (const auto& hook : gui.onClearParameters) hook();
  gui.display.Offset.fill(0.0);
  gui.app.rec = std::move(*read);
  gui.app.files = names;
  gui.app.FileOpen = 1;
  showNewRecording(gui);
  for (const auto& hook : gui.afterOpen) hook();
  const Recording& rec = gui.app.rec;
  const std::string& name = gui.app.files.Filename_san_path;
  main.setRecordingInfo(QString::fromStdString(name),
                        QString::fromStdString(recordingSummary(name, rec.Max_t_in_data, rec.NumChannels)));
  showStatus(gui, openedText(name, rec.Max_t_in_data, rec.NumChannels));
  convertAfterFirstPlot(gui);
  // What the reader skipped or found short, once the recording is on screen.
  for (const std::string& warning : gui.app.rec.readWarnings) tell(gui, kWarningTitle, warning);
  return 1;
}

void OpenTvk(Gui& gui) { open_the_file(gui, 0); }
void OpenNext(Gui& gui) { open_the_file(gui, 1); }
void OpenPrev(Gui& gui) { open_the_file(gui, -1); }

int Initialize(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  const Recording& rec = gui.app.rec;
  for (int i = 0; i < kMaxChannels; ++i)
    main.CHECK[static_cast<std::size_t>(i)]->setEnabled(i < rec.NumChannels);
  showWindowTimes(gui, 0.0, rec.Max_t_in_data);
  for (const auto& hook : gui.onInitialize) hook();
  return 0;
}

}  // namespace vantrel
