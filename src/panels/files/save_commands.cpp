/*
 * Carries out the save and export commands on the open recording. A typical command checks that
 * there is a recording, asks for a path, hands the recording and the panel's texts to a format
 * writer, and reports either the failure or a status line. The text exports skip the dialog and go
 * through exportAscii. Complete saves as TVK or ABF also clear the mark for unsaved changes, which
 * mayDropChanges consults before another file is opened.
 */
#include "panels/files/save_commands.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <optional>

#include "analysis/results.h"
#include "core/panel_texts.h"
#include "formats/abf_writer.h"
#include "formats/ascii_export.h"
#include "formats/atf_writer.h"
#include "formats/dclamp.h"
#include "formats/edf_writer.h"
#include "formats/status_texts.h"
#include "formats/tvk_writer.h"
#include "panels/display/time_window.h"
#include "panels/files/open_commands.h"
#include "window/gui.h"
#include "window/main_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";

// Without a recording every command does nothing.
bool haveRecording(const Gui& gui) { return gui.app.rec.Max_t_in_data > 0.0; }

// Returns true on failure, so a caller can report and leave in one condition.
bool reportFailure(Gui& gui, const Status& status) {
  if (!status.ok()) gui.dialogs.messagePopup(kErrorTitle, status.error);
  return !status.ok();
}

// Starts in the open recording's directory. Load mode serves AppendRange, which needs a file that
// is already there; the saves use Save mode.
ui::FileSelectResult askForFile(Gui& gui, const char* title, const char* pattern, ui::FileSelectMode mode) {
  ui::FileSelectRequest request;
  request.startDirectory = gui.app.files.Dir;
  request.defaultPattern = pattern;
  request.title = title;
  request.mode = mode;
  return gui.dialogs.fileSelectPopup(request);
}

// The samples of the visible time window (the time boxes), held within the recording.
SampleRange visibleWindow(const Gui& gui) {
  const TimeWindow w = currentWindow(gui);
  return sampleRangeForWindow(gui.app.rec, w.t0, w.t1);
}

// The checkboxes themselves, which the text exports read.
PerChannel<int> tickedBoxes(const MainPanel& main) {
  PerChannel<int> ticked{};
  for (std::size_t i = 0; i < ticked.size(); ++i) ticked[i] = main.CHECK[i]->isChecked() ? 1 : 0;
  return ticked;
}

// Writes the text file beside the recording; "Saved ASCII file ..." is shown
// only once the file is complete, and a failure is reported instead.
template <typename Write>
void exportAscii(Gui& gui, Write write) {
  // The writer is called with the recording and the path and returns a Status. It runs before this
  // function returns, so the callers' lambdas may capture their locals by reference.
  if (!haveRecording(gui)) return;
  const std::filesystem::path path = asciiPathFor(gui.app.files.Filename);
  if (reportFailure(gui, write(gui.app.rec, path))) return;
  showStatus(gui, "Saved " + shownPath(gui.app.files.Dir, path));
  gui.dialogs.messagePopup(kSavedAsciiTitle, savedAsciiMessage(path));
}

// The status line after a save: where it wrote, and how much.
void reportSaved(Gui& gui, const std::filesystem::path& path, int channels, std::int64_t samplesPerChannel) {
  showStatus(gui, savedText(shownPath(gui.app.files.Dir, path), channels, samplesPerChannel));
}

}  // namespace

// Gives no path when the dialog is cancelled; callers then leave without a message.
std::optional<std::filesystem::path> askSavePath(Gui& gui, const char* title, const char* pattern) {
  const ui::FileSelectResult chosen = askForFile(gui, title, pattern, ui::FileSelectMode::Save);
  if (chosen.status <= 0 || chosen.path.empty()) return std::nullopt;
  // Relies on the pattern being one star followed by the extension. With "*.tvk", "run1" becomes
  // "run1.tvk" and "run1.txt" becomes "run1.txt.tvk", while "run1.tvk" stays as it is.
  const std::string extension = std::string(pattern).substr(1);  // "*.tvk" -> ".tvk"
  std::filesystem::path path = chosen.path;
  if (path.extension() != extension) path += extension;
  return path;
}

void saveTextAs(Gui& gui, const char* title, const char* pattern, const std::string& text, const std::string& what) {
  const std::optional<std::filesystem::path> path = askSavePath(gui, title, pattern);
  if (!path) return;
  const Status written = writeTextFile(*path, text);
  // The failure appears in a message box and also in the status line, which would otherwise keep
  // showing an earlier result.
  if (reportFailure(gui, written)) {
    showStatus(gui, "Not saved: " + written.error);
    return;
  }
  showStatus(gui, "Saved " + what + " in " + path->string());
}

PanelTexts panelTexts(const MainPanel& main, const Recording& rec) {
  PanelTexts texts;
  texts.comment = main.comment->toPlainText().toStdString();
  // Bounded by the channel count and by the fixed number of name boxes; entries beyond that stay
  // empty.
  for (int i = 0; i < rec.NumChannels && i < kMaxChannels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    texts.names[c] = savedName(main.channelName(i), rec.texts.names[c]);
  }
  return texts;
}

// True only when the file was written. No recording, a cancelled dialog and a failed write all
// give false, and mayDropChanges depends on that.
bool saveTvkAll(Gui& gui) {
  if (!haveRecording(gui)) return false;
  const auto path = askSavePath(gui, kTvkSaveTitle, kTvkSavePattern);
  if (!path) return false;
  const Recording& rec = gui.app.rec;
  if (reportFailure(gui, write_tvk_file_all(rec, panelTexts(*gui.panels.HMain, rec), *path)))
    return false;
  // Reached only after a successful write, so a failed save still counts as unsaved.
  setRecordingChanged(gui, false);
  reportSaved(gui, *path, rec.NumChannels, rec.Ch_size);
  return true;
}

void SaveTVKCHECKED(Gui& gui) { saveTvkAll(gui); }

// True means the caller may replace the recording. Unchanged samples need no question.
bool mayDropChanges(Gui& gui) {
  if (!gui.app.rec.samplesChanged) return true;
  const std::string name = gui.app.files.Filename_san_path;
  switch (gui.dialogs.genericMessagePopup(kUnsavedTitle, "Save changes to " + name + "?", "Save", "Discard",
                                          "Cancel")) {
    case 1:
      // If the save is cancelled or fails, the answer is false and the changed recording stays
      // open.
      return saveTvkAll(gui);
    case 2:
      return true;
    // Cancel, and any other answer than the first two buttons, keeps the recording.
    default:
      return false;
  }
}

void SaveTVKCHECKEDRange(Gui& gui) {
  if (!haveRecording(gui)) return;
  // The range is fixed before the dialog opens, so it is the window as it stood when the command
  // was given.
  const SampleRange range = visibleWindow(gui);
  const auto path = askSavePath(gui, kTvkSaveTitle, kTvkSavePattern);
  if (!path) return;
  const Recording& rec = gui.app.rec;
  // Takes the ticks from the model in gui.app.Check, whereas the text exports read the boxes.
  const std::vector<int> channels = tickedChannels(rec, gui.app.Check);
  if (reportFailure(gui, write_tvk_file_range(rec, panelTexts(*gui.panels.HMain, rec), *path,
                                              channels, range)))
    return;
  // The mark for unsaved changes stays, since the file holds only a window of the chosen channels.
  reportSaved(gui, *path, static_cast<int>(channels.size()), range.size());
}

void AppendRange(Gui& gui) {
  if (!haveRecording(gui)) return;
  const ui::FileSelectResult chosen =
      askForFile(gui, kTvkSaveTitle, kTvkSavePattern, ui::FileSelectMode::Load);
  // Unlike the saves, a cancelled choice is reported here.
  if (chosen.status <= 0 || chosen.path.empty()) {
    gui.dialogs.messagePopup(kErrorTitle, kNoFileSelected);
    return;
  }
  if (chosen.status == 2) {
    gui.dialogs.messagePopup(kErrorTitle, kCannotCreateNewFile);
    return;
  }
  const SampleRange range = visibleWindow(gui);
  // This is the overload that takes a recording and a path, not a call of this function itself.
  if (reportFailure(gui, AppendRange(gui.app.rec, chosen.path, range))) return;
  // The text is composed before the possible reopening below, which replaces gui.app.rec and with
  // it the channel count used here.
  const std::string appended =
      appendedText(shownPath(gui.app.files.Dir, chosen.path), gui.app.rec.NumChannels, range.size());
  // Appended to the open file itself: the open recording (a view on the file
  // as it was) is read again to show the new samples.
  std::error_code ec;
  // Compares the files themselves rather than the spelling of their paths, so another path to the
  // same file is recognised. With ec passed, a failed comparison does not throw but gives false,
  // and nothing is reopened.
  if (std::filesystem::equivalent(chosen.path, gui.app.files.Filename, ec)) open_recording(gui, chosen.path);
  // Shown last, because open_recording writes its own status line.
  showStatus(gui, appended);
}

void save_abf_all(Gui& gui) {
  if (!haveRecording(gui)) return;
  const auto path = askSavePath(gui, kAbfSaveTitle, kAbfSavePattern);
  if (!path) return;
  const Recording& rec = gui.app.rec;
  // Calls the writer's overload; the extra arguments tell it apart from this command.
  if (reportFailure(gui, save_abf_all(rec, panelTexts(*gui.panels.HMain, rec), *path))) return;
  setRecordingChanged(gui, false);
  reportSaved(gui, *path, rec.NumChannels, rec.Ch_size);
}

namespace {

// The main panel's texts with the recording's file name, for the writers
// that name the source.
PanelTexts exportTexts(const Gui& gui) {
  PanelTexts texts = panelTexts(*gui.panels.HMain, gui.app.rec);
  texts.filename = gui.app.files.Filename_san_path;
  return texts;
}

}  // namespace

void save_atf_all(Gui& gui) {
  if (!haveRecording(gui)) return;
  const auto path = askSavePath(gui, kAtfSaveTitle, kAtfSavePattern);
  if (!path) return;
  const Recording& rec = gui.app.rec;
  // The half-built range from 0 to Ch_size covers every sample. The mark for unsaved changes is
  // left as it is, so opening another file still asks.
  if (reportFailure(gui, writeAtfFile(rec, exportTexts(gui), allChannels(rec), {0, rec.Ch_size}, *path)))
    return;
  reportSaved(gui, *path, rec.NumChannels, rec.Ch_size);
}

void save_edf_all(Gui& gui) {
  if (!haveRecording(gui)) return;
  const auto path = askSavePath(gui, kEdfSaveTitle, kEdfSavePattern);
  if (!path) return;
  const Recording& rec = gui.app.rec;
  // A copy, so annotations collected from the sources go into the file without being added to the
  // recording; each save gathers them afresh.
  std::vector<Annotation> annotations = rec.annotations;
  for (const auto& source : gui.annotationSources) {
    const std::vector<Annotation> found = source();
    annotations.insert(annotations.end(), found.begin(), found.end());
  }
  if (reportFailure(
          gui, writeEdfFile(rec, exportTexts(gui), allChannels(rec), {0, rec.Ch_size}, annotations, *path)))
    return;
  // With three annotations the line ends in ", 3 annotations"; with none nothing is added.
  showStatus(gui,
             savedText(shownPath(gui.app.files.Dir, *path), rec.NumChannels, rec.Ch_size) +
                 (annotations.empty() ? "" : ", " + std::to_string(annotations.size()) + " annotations"));
}

void SaveASCII(Gui& gui) { exportAscii(gui, writeAsciiAll); }

void SaveASCIICHECKED(Gui& gui) {
  const PerChannel<int> ticked = tickedBoxes(*gui.panels.HMain);
  exportAscii(gui, [&](const Recording& rec, const std::filesystem::path& path) {
    return writeAsciiChecked(rec, ticked, path);
  });
}

void SaveASCIICHECKEDRange(Gui& gui) {
  const PerChannel<int> ticked = tickedBoxes(*gui.panels.HMain);
  // The times go to the writer in milliseconds, not as a sample range as in the TVK range save.
  const TimeWindow w = currentWindow(gui);
  const double startMs = w.t0;
  const double endMs = w.t1;
  exportAscii(gui, [&](const Recording& rec, const std::filesystem::path& path) {
    return writeAsciiCheckedRange(rec, ticked, startMs, endMs, path);
  });
}

void SaveChannel(Gui& gui) {
  const int active = gui.panels.HMain->activeChannel->value();
  exportAscii(gui, [&](const Recording& rec, const std::filesystem::path& path) {
    return writeAsciiChannel(rec, active, path);
  });
}

void SaveParam(Gui& gui) {
  // The outcome comes back as a ready message with its own title; an empty text means there is
  // nothing to show.
  const ParamFileMessage shown = SaveDClampParams(gui.app.rec, gui.app.files.Filename);
  if (!shown.text.empty()) gui.dialogs.messagePopup(shown.title, shown.text);
}

}  // namespace vantrel
