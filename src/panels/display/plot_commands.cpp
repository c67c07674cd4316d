#include "panels/display/plot_commands.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "panels/display/channel_layout.h"
#include "ui/colour_box.h"
#include "ui/envelope_cache.h"
#include "ui/graph.h"
#include "ui/minmax_pyramid.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace vantrel {

namespace {

// The envelopes of channels still converting, built once per recording in one
// pass over the raw counts, or for a long recording as read, taken from the
// envelope cache (and stored there after a pass); dropped once every channel
// has its values.
void prepareCountPyramids(DisplayState& d, const Recording& rec, const std::filesystem::path& file) {
  const std::shared_ptr<void>& counts = rec.Data.owner();
  const bool same = counts && !d.countPyramidsOf.expired() && !d.countPyramidsOf.owner_before(counts) &&
                    !counts.owner_before(d.countPyramidsOf);
  if (same) return;
  d.countPyramids = {};
  d.countPyramidsOf.reset();
  if (!counts || rec.NumChannels <= 0) return;
  std::vector<CountConversion> conversions;
  for (int c = 0; c < rec.NumChannels; ++c) {
    const std::optional<ChannelSamples> deferred = rec.Ch_in_mV.deferred(static_cast<std::size_t>(c));
    if (!deferred) return;  // some channel already converted: nothing to gain
    conversions.push_back(deferred->conversion);
  }
  const std::size_t frames = rec.Ch_in_mV.deferred(0)->size();
  const std::int16_t* first = rec.Ch_in_mV.deferred(0)->counts;
  const bool cached = !file.empty() && !rec.samplesChanged &&
                      frames * static_cast<std::size_t>(rec.NumChannels) * sizeof(std::int16_t) >=
                          ui::kCachedEnvelopeBytes;
  std::vector<std::shared_ptr<const ui::MinMaxPyramid>> built;
  if (cached) built = ui::loadCachedEnvelopes(file, first, frames, rec.NumChannels, conversions);
  if (built.empty()) {
    const CountFile* countFile = first == rec.Data.data() ? rec.Data.unchangedFile() : nullptr;
    built = ui::MinMaxPyramid::fromCounts(first, frames, rec.NumChannels, conversions, countFile);
    if (cached) ui::storeCachedEnvelopesLater(file, built, conversions);
  }
  for (std::size_t c = 0; c < built.size(); ++c) d.countPyramids[c] = built[c];
  d.countPyramidsOf = counts;
}

constexpr int kCommandColour = 0x606060;
constexpr int kGraphLeft = 7;     // graphs stand 7 pixels in from both sides
constexpr int kButtonInset = 21;  // plus and minus buttons: W - 21 from the left
constexpr int kButtonSize = 14;
constexpr int kLabelInset = 60;  // label at W - 60 on the panel ...
constexpr int kLabelDrop = 22;   // ... 22 pixels below the graph's top
constexpr int kNameBoxWidth = 66;
constexpr int kNameBoxHeight = 22;
constexpr int kMaxLabelChars = 49;
constexpr int kMinGraphHeight = 60;  // the least height a graph keeps
constexpr int kLabelGap = 2;         // between a label and the plus button
constexpr int kLabelGrowLeft = 100;  // how far a long label may move left

QPushButton* makeSideButton(QWidget* panel, const QString& text) {
  auto* button = new QPushButton(text, panel);
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; font-weight: bold; }"));
  return button;
}

// Discards a widget of the previous build. It may be the sender of the event
// being handled, so it is deleted from the event loop, hidden and unlinked now.
void discard(QWidget* widget) {
  if (widget == nullptr) return;
  widget->hide();
  widget->deleteLater();
}

}  // namespace

int getGraphIndex(const DisplayState& display, int channel) {
  for (int i = 0; i < display.NumOfWindows && i < kMaxChannels; ++i) {
    if (display.Chans[static_cast<std::size_t>(i)] == channel) return i;
  }
  return -1;
}

int shownGraphs(const Gui& gui) { return gui.display.Plotted == 1 ? gui.display.NumOfWindows : 0; }

ui::Graph* shownGraph(const Gui& gui, int slot) {
  if (slot < 0 || slot >= shownGraphs(gui)) return nullptr;
  return gui.display.Graphs[static_cast<std::size_t>(slot)];
}

void setBoxQuietly(QDoubleSpinBox* box, double value) {
  const QSignalBlocker quiet(box);
  box->setValue(value);
}

void showYRange(Gui& gui, double lo, double hi) {
  setBoxQuietly(gui.panels.HMain->yMinimum, lo);
  setBoxQuietly(gui.panels.HMain->yMaximum, hi);
}

int minimumPanelHeight(int n) {
  if (n <= 0) return 0;
  // The smallest height whose 97 % split n ways truncates to kMinGraphHeight.
  int h = static_cast<int>(std::ceil(kMinGraphHeight * n / 0.97));
  while (graphHeight(h, n) < kMinGraphHeight) ++h;
  return h;
}

int graphHeight(int panelHeight, int n) {
  if (n <= 0) return 0;
  return static_cast<int>((panelHeight - 0.03 * panelHeight) / n);
}

void set_channel_labels(Gui& gui, short n) {
  MainPanel& main = *gui.panels.HMain;
  DisplayState& d = gui.display;
  n = static_cast<short>(std::clamp<int>(n, 0, kMaxChannels));
  d.LineThickness.fill(kThinLine);
  main.activeChannel->setMaximum(std::max(0, n - 1));

  for (int i = d.channelLabelCount; i < n; ++i) {
    auto* box = new QLineEdit(main.channelNameGrid->parentWidget());
    box->setFixedSize(kNameBoxWidth, kNameBoxHeight);
    const QString colour = colourName(d.Colors[static_cast<std::size_t>(i)]);
    box->setStyleSheet(QStringLiteral("QLineEdit { color: %1; border: 1px solid %1; }").arg(colour));
    main.channelNameGrid->addWidget(box, i % 4, i / 4);
    main.CtrlID[static_cast<std::size_t>(i)] = box;
  }
  for (int i = d.channelLabelCount - 1; i >= n; --i) {
    QLineEdit*& box = main.CtrlID[static_cast<std::size_t>(i)];
    main.channelNameGrid->removeWidget(box);
    delete box;
    box = nullptr;
  }
  d.channelLabelCount = n;
}

namespace {

// A graph's label near its top right corner, left of the plus button.
void placeLabel(ui::Graph& graph, int width, int h) {
  ui::LabelPlacement label;
  label.custom = true;
  label.topLeft = QPoint(width - kLabelInset - kGraphLeft, kLabelDrop);
  label.background = 0xFFFFFF;
  // A long name moves left up to kLabelGrowLeft pixels, then is cut short
  // before the plus button where the two would meet, else at the graph's
  // edge; the full name is then the label's tooltip.
  label.growLeft = kLabelGrowLeft;
  const int labelBottom = kLabelDrop + graph.labelMetrics().height();
  const int plusTop = h / 4;
  if (plusTop < labelBottom && plusTop + kButtonSize > kLabelDrop) {
    label.maxWidth = kLabelInset - kButtonInset - kLabelGap;
  }
  graph.setLabelPlacement(label);
}

}  // namespace

void layoutGraphs(Gui& gui) {
  DisplayState& d = gui.display;
  if (d.Plotted == 0 || d.NumOfWindows == 0) return;
  const QWidget& panel = *gui.panels.HPlot;
  const int width = panel.width();
  const int h = graphHeight(panel.height(), d.NumOfWindows + (d.commandGraph != nullptr ? 1 : 0));
  if (d.commandGraph != nullptr) {
    d.commandGraph->setGeometry(kGraphLeft, d.NumOfWindows * h, std::max(1, width - 2 * kGraphLeft), std::max(1, h));
    placeLabel(*d.commandGraph, width, h);
  }
  for (int i = 0; i < d.NumOfWindows; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    ui::Graph* graph = d.Graphs[slot];
    if (graph == nullptr) continue;
    graph->setGeometry(kGraphLeft, i * h, std::max(1, width - 2 * kGraphLeft), std::max(1, h));
    placeLabel(*graph, width, h);
    if (d.Plus[slot] != nullptr) d.Plus[slot]->move(width - kButtonInset, i * h + h / 4);
    if (d.Minus[slot] != nullptr) d.Minus[slot]->move(width - kButtonInset, i * h + h / 2);
  }
}

namespace {

// The annotations read with the recording, as crosses on the trace at their
// onsets (those within the samples held).
void markAnnotations(ui::Graph& graph, const Recording& rec, std::size_t ch, std::size_t shown) {
  std::vector<double> x, y;
  const std::optional<ChannelSamples> counts = rec.Ch_in_mV.deferred(ch);
  for (const Annotation& a : rec.annotations) {
    const double index = std::round(a.onsetMs / rec.Dt);
    if (!(index >= 0.0) || index >= static_cast<double>(shown)) continue;
    const auto j = static_cast<std::size_t>(index);
    x.push_back(a.onsetMs);
    y.push_back(counts ? (*counts)[j] : rec.Ch_in_mV.view(ch)[j]);
  }
  if (!x.empty()) graph.plotXY(x, y, kAnnotationMarkerColour, ui::XYStyle::Markers, ui::PointStyle::Cross);
}

}  // namespace

void PlotData(Gui& gui, double xmin, double xmax) {
  MainPanel& main = *gui.panels.HMain;
  PlotPanel& panel = *gui.panels.HPlot;
  DisplayState& d = gui.display;
  const Recording& rec = gui.app.rec;

  panel.hide();
  const int yDivisions = main.yDivisions->value();

  d.Chans.fill(0);
  d.NumOfWindows = 0;
  for (int c = 0; c < rec.NumChannels && c < kMaxChannels; ++c) {
    if (main.CHECK[static_cast<std::size_t>(c)]->isChecked())
      d.Chans[static_cast<std::size_t>(d.NumOfWindows++)] = c;
  }

  if (d.Plotted == 1) {
    for (int i = 0; i < d.lastBuildCount; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (d.Graphs[slot] != nullptr) d.Graphs[slot]->deleteAllPlots();  // drop references to the samples now
      discard(d.Graphs[slot]);
      discard(d.Plus[slot]);
      discard(d.Minus[slot]);
      d.Graphs[slot] = nullptr;
      d.Plus[slot] = d.Minus[slot] = nullptr;
    }
    if (d.commandGraph != nullptr) d.commandGraph->deleteAllPlots();
    discard(d.commandGraph);
    d.commandGraph = nullptr;
    d.Plotted = 0;
  }
  d.lastBuildCount = d.NumOfWindows;
  prepareCountPyramids(d, rec, gui.app.files.Filename);
  // Each graph keeps at least kMinGraphHeight pixels: the window's layout
  // leaves the panel that much, taking it from the controls strip first.
  const bool command = !d.commandValues.empty();
  panel.setGraphsMinimumHeight(minimumPanelHeight(d.NumOfWindows + (command ? 1 : 0)));
  if (d.NumOfWindows == 0) return;

  for (int i = 0; i < d.NumOfWindows; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    auto* graph = new ui::Graph(&panel);
    graph->setCallback(
        [&gui](ui::Graph& g, ui::GraphEvent event, const ui::GraphEventArgs& args) {
          return gui.graphCallback ? gui.graphCallback(g, event, args) : 0;
        },
        i);
    graph->setLabelVisible(true);
    graph->setGridVisible(false, false);
    graph->setBackgroundColour(0xFFFFFF);
    graph->setPlotAreaColour(0xFFFFFF);
    graph->setXTickLabelsVisible(i == d.NumOfWindows - 1 && !command);
    graph->setXDivisions(10);
    graph->setYDivisions(yDivisions);
    graph->setYTickPrecision(2);
    d.Graphs[slot] = graph;

    d.Plus[slot] = makeSideButton(&panel, QStringLiteral("+"));
    d.Minus[slot] = makeSideButton(&panel, QStringLiteral("-"));
    QObject::connect(d.Plus[slot], &QPushButton::clicked, &panel, [&gui, i] {
      if (gui.plusClick) gui.plusClick(i);
    });
    QObject::connect(d.Minus[slot], &QPushButton::clicked, &panel, [&gui, i] {
      if (gui.minusClick) gui.minusClick(i);
    });
  }
  if (command) {
    // The command trace: no cursors, the time axis's labels at the bottom.
    auto* graph = new ui::Graph(&panel);
    graph->setLabelVisible(true);
    graph->setGridVisible(false, false);
    graph->setBackgroundColour(0xFFFFFF);
    graph->setPlotAreaColour(0xFFFFFF);
    graph->setXDivisions(10);
    graph->setYDivisions(yDivisions);
    graph->setYTickPrecision(2);
    graph->plotWaveform(std::span<const double>(d.commandValues), 0.0, rec.Dt, kCommandColour);
    // A step protocol's levels would lie on the frame: a tenth of room around them.
    const ui::AxisRange y = graph->yRange();
    const double room = y.max > y.min ? (y.max - y.min) / 10.0 : std::max(1.0, std::abs(y.max) / 10.0);
    graph->setYRange(y.min - room, y.max + room);
    graph->setXRange(xmin, xmax);
    graph->setXLabelOrigin(sweepOriginMs(gui.app, xmin, xmax));
    graph->setLabel(d.commandLabel);
    d.commandGraph = graph;
  }
  d.Plotted = 1;
  layoutGraphs(gui);

  for (int i = 0; i < d.NumOfWindows; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    const int c = d.Chans[slot];
    const auto ch = static_cast<std::size_t>(c);
    ui::Graph& graph = *d.Graphs[slot];
    const ui::LineStyle style = d.LineThickness[ch] != kThinLine ? ui::LineStyle::Thick : ui::LineStyle::Thin;
    // Never more samples than the channel holds, whatever the header says.
    const auto shown = static_cast<std::size_t>(std::max(0, rec.Ch_size));
    if (const std::optional<ChannelSamples> counts = rec.Ch_in_mV.deferred(ch)) {
      // Still converting: drawn from the raw counts, with the same values.
      graph.plotWaveform(counts->first(shown), 0.0, rec.Dt, d.Colors[ch], style, d.countPyramids[ch]);
    } else {
      // Values held, also a replaced channel in its file-backed buffer: in place.
      graph.plotWaveform(rec.Ch_in_mV.view(ch).first(shown), 0.0, rec.Dt, d.Colors[ch], style, nullptr);
    }
    graph.setXRange(xmin, xmax);
    graph.setXLabelOrigin(sweepOriginMs(gui.app, xmin, xmax));
    graph.setLabel(main.channelName(c).substr(0, kMaxLabelChars));
    const ui::AxisRange y = graph.yRange();
    markAnnotations(graph, rec, ch, shown);
    d.Maxv[ch] = y.max;
    d.Minv[ch] = y.min;
    d.Offset[ch] = y.min + (y.max - y.min) / 2.0;
  }
  for (int i = 0; i < d.NumOfWindows; ++i) {
    d.Graphs[static_cast<std::size_t>(i)]->show();
    d.Plus[static_cast<std::size_t>(i)]->show();
    d.Minus[static_cast<std::size_t>(i)]->show();
  }
  if (d.commandGraph != nullptr) d.commandGraph->show();

  // The top graph's channel becomes the active one.
  setAttributesAccordingToChannel(gui, d.Chans[0]);
  panel.show();
}

}  // namespace vantrel
