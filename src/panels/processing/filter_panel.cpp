/*
 * Runs a filter or a normalisation over one channel and either writes the result into the
 * recording or draws it as a preview. Both commands fill a new ValueBuffer from the channel's
 * samples and hand it to showResult, which picks replacement or preview from the Replace box;
 * reportResult then writes the status line. The state lives in one FilterTool, found as a child of
 * HFilter, so filtering, normalising and clearing do nothing before installFilterTool has run. A
 * preview's plot refers to samples held in the tool, so the plot must go before that buffer
 * changes.
 */
#include "panels/processing/filter_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "formats/count_scale.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

constexpr const char* kFilterErrorTitle = "Error!";
constexpr const char* kPreviewNeedsGraph =
    "The channel is not shown, so its preview cannot be drawn. Switch the channel on or choose Replace.";

QDoubleSpinBox* hertzBox(QWidget* parent, double value) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(2);
  // Any value can be typed; the filter command refuses impossible ones.
  box->setRange(-1e9, 1e9);
  // Set after the range: a Qt spin box clips a value to its current range, and the default maximum
  // of 99.99 would turn 1000 Hz into 99.99 Hz.
  box->setValue(value);
  box->setSuffix(QStringLiteral(" Hz"));
  return box;
}

// Zero and negative orders or tap counts can be entered too; doFilter passes them to
// filterSettingsError before it filters.
QSpinBox* countBox(QWidget* parent, int value) {
  auto* box = new QSpinBox(parent);
  box->setRange(-1000000, 1 << 24);
  box->setValue(value);
  return box;
}

bool recordingOpen(const Gui& gui) { return gui.app.FileOpen == 1 && gui.app.rec.NumChannels > 0; }

// Removes the preview from the graph it was drawn on (if that graph still
// exists) and forgets it.
void removePreview(FilterTool& tool) {
  // previewGraph is a QPointer and turns null when its graph is destroyed, so a handle may outlive
  // its graph and both are tested. The samples are released last because the plot reads them.
  if (tool.LPhandle != -1 && tool.previewGraph != nullptr) tool.previewGraph->deletePlot(tool.LPhandle);
  tool.LPhandle = -1;
  tool.previewGraph = nullptr;
  tool.previewSamples = ValueBuffer{};
}

// Steps 8 to 10 of filtering: the result replaces the channel or is drawn
// as the preview; the graph keeps its time window and y range.
// Replaces the channel or previews it, as the Replace box says; false when
// a preview has no graph to go on.
bool showResult(FilterTool& tool, int channel, ValueBuffer y) {
  Gui& gui = tool.gui;
  Recording& rec = gui.app.rec;
  // Writing the counts back may move them into a copy of their own (a large
  // mapped file): the envelopes of the other channels still counts stay valid.
  const std::shared_ptr<void> countsBefore = rec.Data.owner();
  // countsBefore keeps the old counts alive through the replacement, so the weak reference can
  // still be locked and compared. Only envelopes that belonged to those counts are moved to the
  // new owner; envelopes of something else stay marked as they were.
  auto keepEnvelopes = [&gui, &rec, countsBefore] {
    if (countsBefore && gui.display.countPyramidsOf.lock() == countsBefore)
      gui.display.countPyramidsOf = rec.Data.owner();
  };
  const auto c = static_cast<std::size_t>(channel);
  const int slot = getGraphIndex(gui.display, channel);
  ui::Graph* graph = shownGraph(gui, slot);
  const bool replace = tool.controls->replace->isChecked();
  // Without a graph a replacement needs no drawing, while a preview is refused and leaves the
  // recording unchanged.
  if (graph == nullptr) {
    if (replace) {
      if (const std::string error = replaceChannel(rec, channel, std::move(y), countMapping(rec, channel));
          !error.empty()) {
        gui.dialogs.messagePopup(kFilterErrorTitle, error);
        return false;
      }
      keepEnvelopes();
      setRecordingChanged(gui, true);
    } else {
      gui.dialogs.messagePopup(kFilterErrorTitle, kPreviewNeedsGraph);
      return false;
    }
    return true;
  }
  tool.FilterGraphIndex = slot;
  // Taken before plots are deleted or added, to be put back once the new trace is drawn.
  const ui::AxisRange yRange = graph->yRange();

  if (replace) {
    if (const std::string error = replaceChannel(rec, channel, std::move(y), countMapping(rec, channel));
        !error.empty()) {
      gui.dialogs.messagePopup(kFilterErrorTitle, error);
      return false;
    }
    keepEnvelopes();
    setRecordingChanged(gui, true);
    graph->deleteAllPlots();
    if (graph == tool.previewGraph) {  // the preview went with the other plots
      // The handle no longer names a plot, so it is dropped here; otherwise a later removePreview
      // would try to delete it again. A preview on another graph is left alone.
      tool.LPhandle = -1;
      tool.previewGraph = nullptr;
      tool.controls->clear->setEnabled(false);
    }
    const ui::LineStyle style =
        gui.display.LineThickness[c] != kThinLine ? ui::LineStyle::Thick : ui::LineStyle::Thin;
    // Drawn from the recording, not from y, which was moved into replaceChannel.
    graph->plotWaveform(rec.samples(channel), 0.0, rec.Dt, gui.display.Colors[c], style, nullptr);
  } else {
    removePreview(tool);
    // The old plot is gone by now, so its buffer can be overwritten. The new samples must be in
    // the tool before plotting, since the plot keeps using this span after showResult returns.
    tool.previewSamples = std::move(y);
    tool.LPhandle =
        graph->plotWaveform(tool.previewSamples.span(), 0.0, rec.Dt, kPreviewColour, ui::LineStyle::Thin);
    tool.previewGraph = graph;
    tool.controls->clear->setEnabled(true);
  }
  MainPanel& main = *gui.panels.HMain;
  // The time window comes from the main window's start and end boxes, the y range from the graph
  // itself.
  graph->setXRange(main.timeStart->value(), main.timeEnd->value());
  graph->setYRange(yRange.min, yRange.max);
  // A preview leaves the channel's values as they were, so only a replacement is announced.
  if (replace) channelValuesChanged(gui, channel);
  return true;
}

// "Filtered Vm: channel replaced" or "...: preview in magenta".
void reportResult(FilterTool& tool, const std::string& what, int channel) {
  // An unnamed channel is reported by its number, as in "Filtered channel 3: channel replaced".
  const std::string name = tool.gui.panels.HMain->channelName(channel);
  showStatus(tool.gui,
             what + " " + (name.empty() ? "channel " + std::to_string(channel) : name) +
                 (tool.controls->replace->isChecked() ? ": channel replaced" : ": preview in magenta"));
}

// With 4 channels, 0 to 3 pass. The kMaxChannels limit matters because showResult uses the number
// as an index into the display's colours and line thicknesses.
bool validChannel(const Gui& gui, int channel) {
  return recordingOpen(gui) && channel >= 0 && channel < gui.app.rec.NumChannels && channel < kMaxChannels;
}

}  // namespace

FilterControls::FilterControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout;
  type = new QComboBox(this);
  // The position of an item is its code: settings() casts the index straight to FilterType, and
  // does the same for the design. Reordering the items here would change which filter runs.
  type->addItems({tr("None"), tr("Low-pass"), tr("High-pass"), tr("Band-pass")});
  type->setCurrentIndex(1);
  design = new QComboBox(this);
  design->addItems({tr("Butterworth"), tr("Windowed FIR")});
  lowpassHz = hertzBox(this, 1000.0);
  highpassHz = hertzBox(this, 100.0);
  order = countBox(this, 4);
  window = new QComboBox(this);
  window->addItems({tr("Rectangular"), tr("Triangular"), tr("Hanning"), tr("Hamming"), tr("Blackman")});
  window->setCurrentIndex(3);
  taps = countBox(this, 55);
  replace = new QCheckBox(tr("Replace the channel (off: preview only)"), this);
  replace->setChecked(true);
  form->addRow(tr("Filter type"), type);
  form->addRow(tr("Design"), design);
  form->addRow(tr("Low-pass cut-off"), lowpassHz);
  form->addRow(tr("High-pass cut-off"), highpassHz);
  form->addRow(tr("Order"), order);
  form->addRow(tr("Window"), window);
  form->addRow(tr("Taps"), taps);
  form->addRow(replace);
  column->addLayout(form);

  auto* buttons = new QHBoxLayout;
  filter = new QPushButton(tr("Filter"), this);
  normalize = new QPushButton(tr("Normalise"), this);
  clear = new QPushButton(tr("Clear preview"), this);
  buttons->addWidget(filter);
  buttons->addWidget(normalize);
  buttons->addWidget(clear);
  buttons->addStretch(1);
  column->addLayout(buttons);
  // Filter and Normalise wait for the afterOpen hook, Clear for a preview.
  filter->setEnabled(false);
  normalize->setEnabled(false);
  clear->setEnabled(false);
}

FilterSettings FilterControls::settings() const {
  FilterSettings s;
  s.type = static_cast<FilterType>(type->currentIndex());
  s.design = static_cast<FilterDesign>(design->currentIndex());
  s.lowpassHz = lowpassHz->value();
  s.highpassHz = highpassHz->value();
  s.order = order->value();
  s.window = window->currentIndex();
  s.taps = taps->value();
  return s;
}

FilterTool::FilterTool(Gui& g, QObject* parent) : QObject(parent), gui(g) {}

FilterTool* filterTool(Gui& gui) {
  // The search goes by type among the panel's children, so the tool must keep HFilter as its
  // parent to be found.
  return gui.panels.HFilter != nullptr ? gui.panels.HFilter->findChild<FilterTool*>() : nullptr;
}

FilterTool& installFilterTool(Gui& gui) {
  if (FilterTool* existing = filterTool(gui)) return *existing;
  ToolPanel& panel = *gui.panels.HFilter;
  auto* tool = new FilterTool(gui, &panel);
  tool->controls = new FilterControls(&panel);
  panel.body->addWidget(tool->controls);
  panel.resize(420, 360);

  FilterControls& c = *tool->controls;
  Gui* g = &gui;
  // The activated signal comes from a choice by the user, not from setCurrentIndex in code, so
  // code that changes the design must call Filtertype itself.
  QObject::connect(c.design, &QComboBox::activated, tool, [g] { Filtertype(*g); });
  QObject::connect(c.filter, &QPushButton::clicked, tool, [g] { Filter(*g); });
  QObject::connect(c.normalize, &QPushButton::clicked, tool, [g] { Normalize_data(*g); });
  QObject::connect(c.clear, &QPushButton::clicked, tool, [g] { Clear(*g); });
  // Sets the starting state of the boxes. It looks the tool up through the panel, so it has to
  // follow the creation of both tool and controls.
  Filtertype(gui);

  FilterTool* t = tool;
  // Drops the preview along with the recording's other parameters, so no trace of the old
  // recording stays on a graph.
  gui.onClearParameters.push_back([t] {
    removePreview(*t);
    t->controls->clear->setEnabled(false);
  });
  gui.afterOpen.push_back([t] {
    t->controls->filter->setEnabled(true);
    t->controls->normalize->setEnabled(true);
  });
  return *tool;
}

void Show_filter(Gui& gui) { gui.panels.HFilter->display(); }
void Close_filter(Gui& gui) { gui.panels.HFilter->hide(); }

void Filtertype(Gui& gui) {
  FilterTool* tool = filterTool(gui);
  if (tool == nullptr) return;
  FilterControls& c = *tool->controls;
  // Order applies to Butterworth alone, window and taps to the FIR design. Disabled boxes keep
  // their values, and settings() still reads them.
  const bool butterworth = c.design->currentIndex() == static_cast<int>(FilterDesign::Butterworth);
  c.order->setEnabled(butterworth);
  c.window->setEnabled(!butterworth);
  c.taps->setEnabled(!butterworth);
}

void doFilter(Gui& gui, int channel) {
  FilterTool* tool = filterTool(gui);
  if (tool == nullptr) return;
  const FilterSettings s = tool->controls->settings();
  if (s.type == FilterType::None || !validChannel(gui, channel)) return;
  const Recording& rec = gui.app.rec;
  // The channel is read block by block and the result, when long, kept in a
  // file-backed buffer: a channel of a recording larger than memory filters.
  const ChannelSamples x = rec.samples(channel);
  // Each step runs only while error is empty, so the first failure is the one shown. Checking the
  // settings first avoids allocating a channel-sized buffer for a filter that cannot run.
  std::string error = filterSettingsError(s, rec.Dt);
  ValueBuffer y;
  if (error.empty()) y = ValueBuffer::zeros(x.size(), error);
  if (error.empty()) error = filterChannelInto(x, rec.Dt, s, y.span());
  if (!error.empty()) {
    gui.dialogs.messagePopup(kFilterErrorTitle, error);
    return;
  }
  if (showResult(*tool, channel, std::move(y))) reportResult(*tool, "Filtered", channel);
}

void Normalize_channel(Gui& gui, int channel) {
  FilterTool* tool = filterTool(gui);
  if (tool == nullptr || !validChannel(gui, channel)) return;
  // Two passes over the channel block by block; a long result in a file-backed buffer.
  const ChannelSamples x = gui.app.rec.samples(channel);
  std::string error;
  // Only the allocation can fail here, and it is checked before y is written. The filter settings
  // play no part.
  ValueBuffer y = ValueBuffer::zeros(x.size(), error);
  if (!error.empty()) {
    gui.dialogs.messagePopup(kFilterErrorTitle, error);
    return;
  }
  normalizedInto(x, y.span());
  if (showResult(*tool, channel, std::move(y))) reportResult(*tool, "Normalised", channel);
}

void Filter(Gui& gui) { doFilter(gui, gui.panels.HMain->activeChannel->value()); }

void Normalize_data(Gui& gui) { Normalize_channel(gui, gui.panels.HMain->activeChannel->value()); }

void Clear(Gui& gui) {
  FilterTool* tool = filterTool(gui);
  // With no preview there is nothing to remove, and the status line keeps its text.
  if (tool == nullptr || tool->LPhandle == -1) return;
  removePreview(*tool);
  tool->FilterGraphIndex = 0;
  tool->controls->clear->setEnabled(false);
  showStatus(gui, "Filter preview cleared");
}

}  // namespace vantrel
