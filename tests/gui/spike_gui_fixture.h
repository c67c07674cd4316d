// The started program with the spike tools, a recording with a known spike
// train, and cursors placed on the trace graphs.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui_support.h"
#include "panels/analysis/spikes_panel.h"
#include "panels/analysis/trigger_panel.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "window/tool_panel.h"

namespace vantrel::test {

// Spike train of the burst worked example: bursts [100, 120] ms with three
// spikes, [400, 405] with two and [900] alone, in a recording of 1000 ms at
// 10 kHz (Dt 0.1 ms). Burst interval 50 ms.
inline const std::vector<double> kExampleSpikesMs = {100, 110, 120, 400, 405, 900};
inline constexpr int kRateHz = 10000;
inline constexpr int kSamples = 10000;
inline constexpr std::int16_t kSpikeCounts = 2000;  // 4.88 V at 0.00244141 V per count

// Channel 0: a 0.3 ms pulse of kSpikeCounts at each spike time on a zero
// baseline; channel 1: a sawtooth of period 1000 samples (values for the
// averages); any further channel: a constant.
inline void writeSpikeRecording(const std::filesystem::path& path, const std::vector<double>& spikesMs,
                                int channels = 2) {
  std::set<int> high;
  for (double t : spikesMs) {
    const int first = static_cast<int>(std::lround(t * kRateHz / 1000.0));
    for (int j = first; j < first + 3; ++j) high.insert(j);
  }
  writeTvk(path, channels, kSamples, kRateHz, [&high](int c, int j) -> std::int16_t {
    if (c == 0) return high.count(j) != 0 ? kSpikeCounts : 0;
    if (c == 1) return static_cast<std::int16_t>(j % 1000 - 500);
    return 100;
  });
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SpikeGuiTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    tool = &installSpikeTools(*gui);
  }

  SpikesControls& spikes() { return *tool->spikes; }
  TriggerControls& triggerPanel() { return *tool->trigger; }

  // Opens the example recording (or another spike train) as rec0012.tvk.
  void openExample(const std::vector<double>& spikesMs = kExampleSpikesMs, int channels = 2) {
    writeSpikeRecording(dir / "rec0012.tvk", spikesMs, channels);
    ASSERT_EQ(openByDialog(dir / "rec0012.tvk"), 1);
    ASSERT_EQ(app.rec.Ch_size, kSamples);
  }

  ui::Graph& graphOf(int channel) {
    const int slot = getGraphIndex(gui->display, channel);
    EXPECT_GE(slot, 0);
    return *gui->display.Graphs[static_cast<std::size_t>(std::max(slot, 0))];
  }

  // Every shown graph gets as many cursors as positions are given; those of
  // the given channel's graph go to the positions (ms, channel units), the
  // last one given becoming the active cursor.
  void placeCursors(int channel, const std::vector<QPointF>& at) {
    gui->cursors.NumOfCursors = static_cast<int>(at.size());
    SetCursors(*gui);
    ui::Graph& graph = graphOf(channel);
    for (std::size_t k = 0; k < at.size(); ++k) {
      graph.setCursorPosition(static_cast<int>(k) + 1, at[k].x(), at[k].y());
      graph.setActiveCursor(static_cast<int>(k) + 1);
    }
  }

  // Extraction with a cursor at the given threshold on channel 0.
  void extractAt(double threshold, double deadMs = 1.0, double burstMs = 50.0) {
    spikes().deadTime->setValue(deadMs);
    spikes().burstInterval->setValue(burstMs);
    placeCursors(0, {QPointF(500.0, threshold)});
    Extract_spikes(*tool);
  }

  int countPixels(QWidget& widget, QRgb colour) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return n;
  }

  SpikeTool* tool = nullptr;
};

}  // namespace vantrel::test
