// The main window's channel controls: the active channel and what the panel
// shows of it, switching channels on and off, colour and line thickness, the
// y range (plus and minus buttons, offset slider, y boxes, y divisions),
// scaling a channel's samples and moving a channel up or down.
#pragma once

namespace vantrel {

class Gui;

// Shows a channel as the active one: the active-channel box (its value and
// colour), the thick-line checkbox, the dY label, the offset slider, the
// colour box and, when the channel has a graph, the y boxes.
void setAttributesAccordingToChannel(Gui& gui, int channel);

// Commit on a channel checkbox: the channel is shown or hidden, the graphs
// are rebuilt over the current window and get their cursors back.
void OnOff_Channel(Gui& gui, int channel);
// Commit on the active-channel box: switched-off channels are skipped in the
// direction of the change, wrapping around at both ends.
void Set_Channel(Gui& gui);
// Commit on the colour box or the thick-line checkbox.
void SetChColor(Gui& gui);
// A graph's plus (half as tall) and minus (twice as tall) buttons.
void PlusClick(Gui& gui, int slot);
void MinusClick(Gui& gui, int slot);
// The offset slider moved: the active channel's graph is re-centred on it.
void VerticalScroll(Gui& gui);
// Re-centres the y range of the graph in a display slot, keeping its span.
void SetOffset(Gui& gui, double centre, int slot);
// Commit on the y-minimum or y-maximum box.
void SetYaxis(Gui& gui);
// Commit on the y-divisions box; 0 is refused with a message.
void SetYDivNum(Gui& gui);
// Commit on the scale-factor box: scales the active channel, then shows 1.
void ScaleCh(Gui& gui);
// Multiplies every sample of the active channel by f (0 does nothing). The
// raw samples are not touched, so a saved file holds the unscaled recording.
void ScaleChannel(Gui& gui, double f);
// Commit on the move-up (up = true) or move-down button.
void MoveCh(Gui& gui, bool up);
void MoveChannelUp(Gui& gui);
void MoveChannelDown(Gui& gui);
// Exchanges two channels whole (samples, raw counts, calibration, unit,
// name, filter settings, colour, line, offset and y range) and keeps the
// moved one active at its new place. A clamp recording's computed channels
// stay last: such a move is refused with a message.
void ReplaceChannels(Gui& gui, int channel, int other);

// Connects the channel controls and the graphs' plus and minus buttons.
void installChannelLayout(Gui& gui);

}  // namespace vantrel
