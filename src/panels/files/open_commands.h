// Opening a recording: from the open dialog, or the next or previous file of
// the same extension in the open recording's directory. The new recording
// replaces the open one only when it was read completely.
#pragma once

#include <filesystem>

namespace vantrel {

class Gui;

inline constexpr const char* kOpenDialogTitle = "Open Data File";
inline constexpr const char* kOpenDialogPattern = "*.dat;*.tvk;*.abf;*.atf;*.edf";

// direction 0: ask with the open dialog; > 0: the next file; < 0: the
// previous one. Returns 1 when a file was obtained and dispatched (also when
// its extension is unknown, which is reported), 0 when none was chosen or
// found or reading it failed. After a failure the open recording, its names
// and its traces stay as they were.
int open_the_file(Gui& gui, int direction);
// The second half of open_the_file: reads the file at path and makes it the
// open recording when the read succeeds. The same return values.
int open_recording(Gui& gui, const std::filesystem::path& path);

// The neighbour of the open recording with the same extension, in the sorted
// listing of its directory. Positive with the full path when there is one;
// 0 otherwise, and then that direction's button is disabled.
int Opennextfile(Gui& gui, std::filesystem::path& path);
int Openprevfile(Gui& gui, std::filesystem::path& path);

// The main window's commands: the open menu item and the two browse buttons.
void OpenTvk(Gui& gui);
void OpenNext(Gui& gui);
void OpenPrev(Gui& gui);

// The last step of every open: enables the checkboxes of the recording's
// channels and dims the rest, shows the whole recording in the time boxes,
// then runs the onInitialize hooks.
int Initialize(Gui& gui);

}  // namespace vantrel
