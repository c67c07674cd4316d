// The model half of showing a freshly read recording on the main panel: its
// texts, the channel checkboxes and the active channel.
#pragma once

#include "core/main_panel_view.h"
#include "core/recording.h"

namespace vantrel {

// Writes the recording's comment, channel names, sampling rate, file name,
// date and time into the view, shows the checkboxes of channels
// 0..NumChannels-1 and hides the others. The active channel stays when the
// recording has it, else becomes 0; returns the active channel set.
int showRecordingTexts(const Recording& rec, MainPanelView& view, int activeChannel);

}  // namespace vantrel
