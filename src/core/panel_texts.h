// The model half of showing a freshly read recording on the main panel: its
// texts, the channel checkboxes and the active channel.
#pragma once

#include "core/main_panel_view.h"
#include "core/recording.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Writes the recording's comment, channel names, sampling rate, file name,
// date and time into the view, shows the checkboxes of channels
// 0..NumChannels-1 and hides the others. The active channel stays when the
// recording has it, else becomes 0 and channel 0 is ticked, so that the new
// recording shows at least that trace; returns the active channel set.
int showRecordingTexts(const Recording& rec, MainPanelView& view, int activeChannel);

// A channel name as shown: without the blanks a fixed-width header field
// pads it with ("Sine40    " from an ABF header shows as "Sine40").
std::string shownName(std::string_view name);
// The name a save writes: the recording's own bytes while the name box
// still shows them as read, else what the user typed.
std::string savedName(const std::string& boxText, const std::string& recordedName);

// The comment box's text without the readings the analyses appended to it:
// for each reading, latest first, its last whole line is removed. The
// recording's own comment and whatever the user typed stay.
std::string withoutReadings(const std::string& comment, const std::vector<std::string>& readings);

}  // namespace vantrel
