// The trace display's state: which channel each graph shows, the graphs and
// their plus/minus buttons, and the per-channel colours, line styles and y
// ranges. Plain data; the widgets it points to belong to the plot panel.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/recording.h"

class QPushButton;

namespace vantrel {

namespace ui {
class Graph;
class MinMaxPyramid;
}

// Trace colours (0xRRGGBB) at start-up: blue, red, dark green, grey, dark
// blue, dark red, dark green, black, blue, red, dark green.
inline constexpr PerChannel<int> kInitialColors = {0x0000FF, 0xFF0000, 0x008000, 0xA0A0A0, 0x000080, 0x800000,
                                                   0x008000, 0x000000, 0x0000FF, 0xFF0000, 0x008000};

// LineThickness values.
inline constexpr int kThinLine = 0;
inline constexpr int kThickLine = 5;

struct DisplayState {
  // Display slot (0 = top graph) -> channel; slots past NumOfWindows hold 0.
  PerChannel<int> Chans{};
  int NumOfWindows = 0;
  // Per slot; null past the last graph.
  std::array<ui::Graph*, kMaxChannels> Graphs{};
  std::array<QPushButton*, kMaxChannels> Plus{};
  std::array<QPushButton*, kMaxChannels> Minus{};
  int Plotted = 0;       // 1 while graphs and their buttons exist
  int lastBuildCount = 0;  // graphs the last PlotData made

  // Per channel. Colors persist across opens: a new recording shows its
  // channels in the colours the user chose last.
  PerChannel<int> Colors = kInitialColors;
  PerChannel<int> LineThickness{};
  PerChannel<double> Minv{};    // y range the channel's graph took when last plotted
  PerChannel<double> Maxv{};
  PerChannel<double> Offset{};  // middle of that range

  short channelLabelCount = 0;  // channel-name boxes that exist

  // An analog output's command waveform, its sweeps joined end to end like
  // the channels, shown in a graph of its own under them while not empty.
  std::vector<double> commandValues;
  std::string commandLabel;             // e.g. "Command 0 (mV)"
  ui::Graph* commandGraph = nullptr;    // exists while Plotted and commandValues is not empty

  // Envelopes built from the raw counts of channels whose values are still
  // being converted, for the counts owned by `countPyramidsOf`.
  PerChannel<std::shared_ptr<const ui::MinMaxPyramid>> countPyramids{};
  std::weak_ptr<void> countPyramidsOf;
};

}  // namespace vantrel
