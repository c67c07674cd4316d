// The main window's save and export commands: the recording, its ticked
// channels or the visible time window as a Tavik file (or appended to a
// matching one), the recording as an ABF file, and four text exports beside
// the recording. Each reads the main panel's controls, asks for the file,
// runs a writer and tells the user when it failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/recording.h"

namespace vantrel {

class Gui;
class MainPanel;

inline constexpr const char* kTvkSaveTitle = "Select tvk filename";
inline constexpr const char* kTvkSavePattern = "*.tvk";
inline constexpr const char* kNoFileSelected = "No File selected.";
inline constexpr const char* kCannotCreateNewFile = "You cannot create new file.";
inline constexpr const char* kUnsavedTitle = "Unsaved changes";

// The texts the writers take from the main panel: the comment box and the
// name boxes of the recording's channels (a name shown without its header's
// padding is written with it, as read).
PanelTexts panelTexts(const MainPanel& main, const Recording& rec);

// Tavik: every channel and sample; the ticked channels (Check) over the time
// boxes' window; that window of all channels appended to an existing file.
void SaveTVKCHECKED(Gui& gui);
void SaveTVKCHECKEDRange(Gui& gui);
// SaveTVKCHECKED; true when the file was written. A whole save (Tavik or
// ABF) clears the recording's unsaved-changes mark.
bool saveTvkAll(Gui& gui);

// Before the open recording is dropped (open, next, previous, quit, closing
// the window): with changed samples, asks "Save changes to <file>?" with
// Save, Discard and Cancel. True when the recording may go: saved, or
// discarded; false on Cancel or when the save was cancelled or failed.
bool mayDropChanges(Gui& gui);
void AppendRange(Gui& gui);

// Asks for the file a save writes (dialog `title`, pattern like "*.txt"), or
// nothing when the user cancelled. A name with another extension gets the
// pattern's added, so a save never replaces a file of another kind.
std::optional<std::filesystem::path> askSavePath(Gui& gui, const char* title, const char* pattern);
// Asks for a file and writes `text` into it; the status line says where
// "Saved <what> in <path>", or why not (also in a message box).
void saveTextAs(Gui& gui, const char* title, const char* pattern, const std::string& text, const std::string& what);

// ABF: every channel and sample.
void save_abf_all(Gui& gui);

// ATF text and EDF+: every channel and sample, with the names and comment of
// the main panel. The EDF+ file also holds the recording's annotations and
// the detected results of every annotation source, as annotations.
inline constexpr const char* kAtfSaveTitle = "Select atf filename";
inline constexpr const char* kAtfSavePattern = "*.atf";
inline constexpr const char* kEdfSaveTitle = "Select edf filename";
inline constexpr const char* kEdfSavePattern = "*.edf";
void save_atf_all(Gui& gui);
void save_edf_all(Gui& gui);

// Text beside the recording (its name with ".asc"): every channel; the
// channels whose checkbox is ticked; those over the time boxes' window; the
// active channel's values alone.
void SaveASCII(Gui& gui);
void SaveASCIICHECKED(Gui& gui);
void SaveASCIICHECKEDRange(Gui& gui);
void SaveChannel(Gui& gui);

// The clamp parameter text of the open dynamic-clamp recording, written
// beside it with the extension ".prm"; the outcome is shown in a message box.
void SaveParam(Gui& gui);

}  // namespace vantrel
