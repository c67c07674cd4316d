// The main window's save and export commands: the recording, its ticked
// channels or the visible time window as a Tavik file (or appended to a
// matching one), the recording as an ABF file, and four text exports beside
// the recording. Each reads the main panel's controls, asks for the file,
// runs a writer and tells the user when it failed.
#pragma once

#include "core/recording.h"

namespace vantrel {

class Gui;
class MainPanel;

inline constexpr const char* kTvkSaveTitle = "Select tvk filename";
inline constexpr const char* kTvkSavePattern = "*.tvk";
inline constexpr const char* kNoFileSelected = "No File selected.";
inline constexpr const char* kCannotCreateNewFile = "You cannot create new file.";

// The texts the writers take from the main panel: the comment box and the
// name boxes of channels 0..channels-1.
PanelTexts panelTexts(const MainPanel& main, int channels);

// Tavik: every channel and sample; the ticked channels (Check) over the time
// boxes' window; that window of all channels appended to an existing file.
void SaveTVKCHECKED(Gui& gui);
void SaveTVKCHECKEDRange(Gui& gui);
void AppendRange(Gui& gui);

// ABF: every channel and sample.
void save_abf_all(Gui& gui);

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
