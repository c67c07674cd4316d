/*
 * Handles the channel controls of the main window, turning each commit into a change of the
 * recording or of the per-channel display arrays, then refreshing graphs and controls. Handlers
 * take the channel from the active-channel box or from a graph's slot, and slots reach channels
 * through `Chans` and `getGraphIndex`. Changes to samples, colours or channel order end in a
 * replot, while y-range changes go straight to the graph. `setAttributesAccordingToChannel` is the
 * common last step that brings the controls back in line with the stored state.
 * `installChannelLayout` makes the connections and must run once the main panel exists.
 */
#include "panels/display/channel_layout.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/window_math.h"
#include "dsp/filter.h"
#include "formats/channel_order.h"
#include "formats/status_texts.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "panels/display/time_window.h"
#include "ui/colour_box.h"
#include "ui/offset_slider.h"
#include "window/gui.h"
#include "window/main_panel.h"

namespace vantrel {

namespace {

constexpr const char* kErrorTitle = "Error!!!";
constexpr const char* kZeroDivisions = "Number divisions can't be zero.";
constexpr std::size_t kMaxNameChars = 99;   // a name moved between channels
constexpr std::size_t kMaxLabelChars = 49;  // a graph's label

// Tests against the recording's own channel count, so sample operations are refused beyond it.
// Handlers that touch only the display arrays test against `kMaxChannels` instead.
bool validChannel(const Gui& gui, int channel) { return channel >= 0 && channel < gui.app.rec.NumChannels; }

int activeChannel(const Gui& gui) { return gui.panels.HMain->activeChannel->value(); }

// Gives a graph a fixed y range and shows it in the y boxes.
void setGraphYRange(Gui& gui, ui::Graph& graph, YRange r) {
  graph.setYRange(r.lo, r.hi);
  showYRange(gui, r.lo, r.hi);
}

YRange yRangeOf(const ui::Graph& graph) {
  const ui::AxisRange y = graph.yRange();
  return {y.min, y.max};
}

// Plus and minus: the clicked graph's channel becomes active, then its range
// changes around the same centre.
void changeGraphHeight(Gui& gui, int slot, YRange (*change)(YRange)) {
  ui::Graph* graph = shownGraph(gui, slot);
  if (graph == nullptr) return;
  // Activation fills the y boxes with the range as it stands; the next line then replaces both the
  // graph's range and the boxes with the changed one.
  setAttributesAccordingToChannel(gui, gui.display.Chans[static_cast<std::size_t>(slot)]);
  setGraphYRange(gui, *graph, change(yRangeOf(*graph)));
}

}  // namespace

void setAttributesAccordingToChannel(Gui& gui, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  MainPanel& main = *gui.panels.HMain;
  const DisplayState& d = gui.display;
  const auto c = static_cast<std::size_t>(channel);
  const QString colour = colourName(d.Colors[c]);
  main.activeChannel->setStyleSheet(
      QStringLiteral("QSpinBox { border: 2px solid %1; background: %1; color: white; }").arg(colour));
  {
    // Each blocker lasts to the end of its braces, so filling a control here is not taken for a
    // choice by the user.
    const QSignalBlocker quiet(main.thickLine);
    main.thickLine->setChecked(d.LineThickness[c] != kThinLine);
  }
  main.setActiveChannel(channel);
  // The unit as read, without its padding ("dY ( V)" would read oddly).
  main.deltaYLabel->setText(
      QStringLiteral("dY (%1)").arg(QString::fromStdString(trimmedText(gui.app.rec.shownUnit(channel)))));
  {
    // A `valueChangedTo` let through here would run `VerticalScroll` and re-centre the graph
    // merely because its channel was chosen.
    const QSignalBlocker quiet(main.offsetSlider);
    main.offsetSlider->setFillColour(d.Colors[c]);
    main.offsetSlider->setRange(d.Minv[c], d.Maxv[c]);
    main.offsetSlider->setDefaultValue(d.Offset[c]);
    main.offsetSlider->setValue(d.Offset[c]);
  }
  {
    // A `colourChosen` let through here would run `SetChColor`, which replots and calls this
    // function again.
    const QSignalBlocker quiet(main.channelColour);
    main.channelColour->setValue(d.Colors[c]);
  }
  // A channel without a graph has no range to read, so the y boxes keep what they showed.
  if (const ui::Graph* graph = shownGraph(gui, getGraphIndex(d, channel))) {
    const ui::AxisRange y = graph->yRange();
    showYRange(gui, y.min, y.max);
  }
  // The readouts now belong to this channel's graph: its cursors, or none.
  showCursorReadouts(gui);
}

void OnOff_Channel(Gui& gui, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const auto c = static_cast<std::size_t>(channel);
  gui.app.Check[c] = gui.panels.HMain->CHECK[c]->isChecked() ? 1 : 0;
  replotCurrentWindow(gui, true);
}

void Set_Channel(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  ChannelLayoutState& layout = gui.channelLayout;
  int v = main.activeChannel->value();
  // With 2 chosen last, a commit of 3 searches upwards and a commit of 1 downwards; committing the
  // same number again counts as downwards.
  const int direction = v > layout.lastChosenChannel ? 1 : -1;
  v = skipSwitchedOffChannels(v, direction, gui.app.Check, gui.app.rec.NumChannels);
  layout.lastChosenChannel = v;
  main.setActiveChannel(v);
  if (layout.clear_data) layout.clear_data();
  setAttributesAccordingToChannel(gui, v);
}

// Serves both the colour box and the thick-line checkbox, so it stores both settings whichever of
// them changed.
void SetChColor(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  const int channel = activeChannel(gui);
  if (channel < 0 || channel >= kMaxChannels) return;
  const auto c = static_cast<std::size_t>(channel);
  const int colour = main.channelColour->value();
  main.CHECK[c]->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(colourName(colour)));
  gui.display.Colors[c] = colour;
  gui.display.LineThickness[c] = main.thickLine->isChecked() ? kThickLine : kThinLine;
  replotCurrentWindow(gui);
  // After the replot, so that the y boxes take their range from the graph as it now stands; the
  // active-channel box and the slider pick up the new colour here too.
  setAttributesAccordingToChannel(gui, channel);
}

void PlusClick(Gui& gui, int slot) { changeGraphHeight(gui, slot, plusRange); }
void MinusClick(Gui& gui, int slot) { changeGraphHeight(gui, slot, minusRange); }

void VerticalScroll(Gui& gui) {
  const int channel = activeChannel(gui);
  if (channel < 0 || channel >= kMaxChannels) return;
  const double v = gui.panels.HMain->offsetSlider->value();
  // Stored even when the channel has no graph, so the slider returns to this value when the
  // channel is next made active.
  gui.display.Offset[static_cast<std::size_t>(channel)] = v;
  const int slot = getGraphIndex(gui.display, channel);
  if (slot >= 0) SetOffset(gui, v, slot);
}

// The span is kept: a graph showing -1 to 1, centred on 3, shows 2 to 4.
void SetOffset(Gui& gui, double centre, int slot) {
  ui::Graph* graph = shownGraph(gui, slot);
  if (graph == nullptr) return;
  setGraphYRange(gui, *graph, recentredRange(yRangeOf(*graph), centre));
}

void SetYaxis(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  const double hi = main.yMaximum->value();
  const YRange r = typedYRange(main.yMinimum->value(), hi);
  // `typedYRange` may return another maximum than the typed one; the box then shows the value
  // really applied.
  if (r.hi != hi) setBoxQuietly(main.yMaximum, r.hi);
  if (ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, activeChannel(gui)))) {
    graph->setYRange(r.lo, r.hi);
  }
}

void SetYDivNum(Gui& gui) {
  const int n = gui.panels.HMain->yDivisions->value();
  if (n == 0) {
    gui.dialogs.messagePopup(kErrorTitle, kZeroDivisions);
    return;
  }
  // The divisions apply to every shown graph, not just the active channel's.
  for (int i = 0; i < gui.display.NumOfWindows; ++i) {
    if (ui::Graph* graph = shownGraph(gui, i)) graph->setYDivisions(n);
  }
}

void ScaleCh(Gui& gui) {
  QDoubleSpinBox* box = gui.panels.HMain->scaleFactor;
  ScaleChannel(gui, box->value());
  // Factors act on the samples as they are now, so 2 committed twice gives four times the values.
  // The box returns to 1 even when nothing was scaled.
  setBoxQuietly(box, 1.0);
}

void ScaleChannel(Gui& gui, double f) {
  if (f == 0.0) return;
  const int channel = activeChannel(gui);
  if (!validChannel(gui, channel)) return;
  if (const Status scaled = scaleChannel(gui.app.rec, channel, f); !scaled.ok()) {
    showStatus(gui, "Channel not scaled: " + scaled.error);
    return;
  }
  replotCurrentWindow(gui);
}

void MoveCh(Gui& gui, bool up) {
  if (up) {
    MoveChannelUp(gui);
  } else {
    MoveChannelDown(gui);
  }
}

void MoveChannelUp(Gui& gui) {
  const int c = activeChannel(gui);
  if (c > 0) ReplaceChannels(gui, c, c - 1);
}

void MoveChannelDown(Gui& gui) {
  const int c = activeChannel(gui);
  // The last channel stays put: with 4 channels, 3 < 3 is false and nothing moves.
  if (c < gui.app.rec.NumChannels - 1) ReplaceChannels(gui, c, c + 1);
}

void ReplaceChannels(Gui& gui, int channel, int other) {
  if (!validChannel(gui, channel) || !validChannel(gui, other) || channel == other) return;
  MainPanel& main = *gui.panels.HMain;
  // The whole channel moves: samples, raw counts, calibration, unit and
  // filter settings in the model, its colour, line and offset on screen.
  DisplayState& d = gui.display;
  // Taken before the swap, which may give the counts a new owner; holding it also keeps the old
  // owner alive, so the comparisons below can't match a reused address.
  const std::shared_ptr<void> countsBefore = gui.app.rec.Data.owner();
  // A refused swap returns before any display state has changed, so model and screen still agree.
  if (Status moved = swapChannels(gui.app.rec, channel, other); !moved.ok()) {
    gui.dialogs.messagePopup(kErrorTitle, moved.error);
    return;
  }
  const auto a = static_cast<std::size_t>(channel);
  const auto b = static_cast<std::size_t>(other);
  // Channels still counts move unconverted: their envelopes go with them
  // when the counts moved into a copy of their own for the swap (the
  // envelopes read the samples in the original's order). Counts swapped in
  // place would leave them reading each other's samples: built again.
  std::swap(d.countPyramids[a], d.countPyramids[b]);
  const Recording& rec = gui.app.rec;
  // `lock()` gives null once the envelopes' owner is gone; testing `countsBefore` first keeps two
  // nulls from passing as a match.
  if (countsBefore && d.countPyramidsOf.lock() == countsBefore) {
    if (rec.Data.owner() != countsBefore) {
      d.countPyramidsOf = rec.Data.owner();
    } else if (rec.Ch_in_mV.deferred(a) || rec.Ch_in_mV.deferred(b)) {
      // Drops the envelopes of all channels, not just these two, along with the record of whose
      // counts they read.
      d.countPyramids = {};
      d.countPyramidsOf.reset();
    }
  }
  std::swap(d.Colors[a], d.Colors[b]);
  std::swap(d.LineThickness[a], d.LineThickness[b]);
  std::swap(d.Offset[a], d.Offset[b]);
  std::swap(d.Minv[a], d.Minv[b]);
  std::swap(d.Maxv[a], d.Maxv[b]);
  for (const std::size_t c : {a, b})
    main.CHECK[c]->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(colourName(d.Colors[c])));
  replotCurrentWindow(gui);

  // Both names are read before either is written, or the first write would lose one of them.
  const std::string name = main.channelName(channel).substr(0, kMaxNameChars);
  const std::string otherName = main.channelName(other).substr(0, kMaxNameChars);
  main.setChannelName(channel, otherName);
  main.setChannelName(other, name);
  // The names change only after the replot, so the two graphs' labels are set directly. A
  // 60-character name stays whole in the panel but is cut to 49 on its graph.
  if (ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, channel))) {
    graph->setLabel(otherName.substr(0, kMaxLabelChars));
  }
  if (ui::Graph* graph = shownGraph(gui, getGraphIndex(gui.display, other))) {
    graph->setLabel(name.substr(0, kMaxLabelChars));
  }
  // The moved channel now sits at `other`: moving channel 2 up swaps it with 1 and leaves 1
  // active.
  setAttributesAccordingToChannel(gui, other);
}

// Call once, since a second call would connect every handler twice. The lambdas keep a plain
// pointer to `gui`, which must outlive them; the connections themselves end with the main panel,
// their context object.
void installChannelLayout(Gui& gui) {
  MainPanel& main = *gui.panels.HMain;
  Gui* g = &gui;
  for (int i = 0; i < kMaxChannels; ++i) {
    QObject::connect(main.CHECK[static_cast<std::size_t>(i)], &QCheckBox::clicked, &main,
                     [g, i] { OnOff_Channel(*g, i); });
  }
  QObject::connect(main.activeChannel, &CommitSpinBox::committed, &main, [g] { Set_Channel(*g); });
  QObject::connect(main.channelColour, &ColourBox::colourChosen, &main, [g] { SetChColor(*g); });
  QObject::connect(main.thickLine, &QCheckBox::clicked, &main, [g] { SetChColor(*g); });
  QObject::connect(main.offsetSlider, &OffsetSlider::valueChangedTo, &main, [g] { VerticalScroll(*g); });
  QObject::connect(main.yMinimum, &CommitDoubleSpinBox::committed, &main, [g] { SetYaxis(*g); });
  QObject::connect(main.yMaximum, &CommitDoubleSpinBox::committed, &main, [g] { SetYaxis(*g); });
  QObject::connect(main.yDivisions, &CommitSpinBox::committed, &main, [g] { SetYDivNum(*g); });
  QObject::connect(main.scaleFactor, &CommitDoubleSpinBox::committed, &main, [g] { ScaleCh(*g); });
  QObject::connect(main.moveUp, &QPushButton::clicked, &main, [g] { MoveCh(*g, true); });
  QObject::connect(main.moveDown, &QPushButton::clicked, &main, [g] { MoveCh(*g, false); });
  gui.plusClick = [g](int slot) { PlusClick(*g, slot); };
  gui.minusClick = [g](int slot) { MinusClick(*g, slot); };
}

}  // namespace vantrel
