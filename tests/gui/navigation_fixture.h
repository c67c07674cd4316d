// Shared pieces of the navigation tests: a recording held in memory and
// shown as the open command shows a file, and real mouse and key input on
// graphs, boxes and the scroll bar.
#pragma once

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <functional>

#include "gui_support.h"
#include "panels/display/plot_commands.h"
#include "panels/files/open_commands.h"
#include "ui/graph.h"
#include "ui/scrollbar.h"

namespace vantrel::test {

// Value of channel c at sample j.
using ValueFn = std::function<double(int channel, int sample)>;

class NavigationTest : public GuiTest {
 protected:
  // Shows an in-memory recording exactly as the open command shows a file
  // it has read: the resets of a new recording, the name boxes, the traces
  // over the whole recording, Initialize, then the scroll bar.
  void show(int channels, int samples, double dtMs, const ValueFn& value, const std::string& unit = "mV") {
    Recording rec;
    rec.NumChannels = static_cast<std::int16_t>(channels);
    rec.Ch_size = samples;
    rec.Dt = dtMs;
    rec.Max_t_in_data = samples * dtMs;
    rec.Specifications.fill(-1);
    rec.Specifications[5] = channels * samples;
    rec.Data.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(samples), 0);
    for (int c = 0; c < channels; ++c) {
      auto& v = rec.Ch_in_mV[static_cast<std::size_t>(c)];
      v.resize(static_cast<std::size_t>(samples));
      for (int j = 0; j < samples; ++j) v[static_cast<std::size_t>(j)] = value(c, j);
      rec.Units[static_cast<std::size_t>(c)] = unit;
      for (int j = 0; j < samples; ++j) {
        rec.Data[static_cast<std::size_t>(j) * static_cast<std::size_t>(channels) +
                 static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c * 100 + j % 100);
      }
    }
    for (const auto& hook : gui->onClearParameters) hook();
    gui->display.Offset.fill(0.0);
    app.rec = std::move(rec);
    app.FileOpen = 1;
    set_channel_labels(*gui, static_cast<short>(channels));
    for (int c = 0; c < channels; ++c) main().setChannelName(c, "ch" + std::to_string(c));
    PlotData(*gui, 0.0, app.rec.Max_t_in_data);
    Initialize(*gui);
    for (const auto& hook : gui->afterOpen) hook();
    QApplication::processEvents();
  }

  ui::Graph& graph(int slot) {
    ui::Graph* g = gui->display.Graphs[static_cast<std::size_t>(slot)];
    EXPECT_NE(g, nullptr) << "no graph in slot " << slot;
    return *g;
  }
  ui::AxisRange xRange(int slot) { return graph(slot).xRange(); }
  ui::AxisRange yRange(int slot) { return graph(slot).yRange(); }

  QPoint pixelOf(ui::Graph& g, double t, double v) { return g.toPixel(QPointF(t, v)).toPoint(); }
  void leftClick(ui::Graph& g, double t, double v) {
    QTest::mouseClick(&g, Qt::LeftButton, {}, pixelOf(g, t, v));
  }
  void rightClick(ui::Graph& g) { QTest::mouseClick(&g, Qt::RightButton, {}, g.rect().center()); }

  // Types a number into a box and presses Enter, as a user commits it.
  void type(QAbstractSpinBox* box, double value) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value, 'g', 12));
    QTest::keyClick(box, Qt::Key_Return);
  }

  ui::Graph* barGraph() { return gui->timeWindow.HScrollBar; }
  ScrollBar& bar() {
    ScrollBar* b = GetScrollBarPtr(barGraph());
    EXPECT_NE(b, nullptr);
    return *b;
  }

  double timeStart() { return main().timeStart->value(); }
  double timeEnd() { return main().timeEnd->value(); }

  // Every shown graph, and both time boxes (to their 3 decimals), show [t0, t1].
  ::testing::AssertionResult showsWindow(double t0, double t1) {
    if (gui->display.NumOfWindows == 0) return ::testing::AssertionFailure() << "no graphs";
    for (int slot = 0; slot < gui->display.NumOfWindows; ++slot) {
      const ui::AxisRange x = xRange(slot);
      if (x.min != t0 || x.max != t1) {
        return ::testing::AssertionFailure()
               << "graph " << slot << " shows [" << x.min << ", " << x.max << "]";
      }
    }
    if (std::abs(timeStart() - t0) > 5e-4 || std::abs(timeEnd() - t1) > 5e-4) {
      return ::testing::AssertionFailure() << "time boxes show [" << timeStart() << ", " << timeEnd() << "]";
    }
    return ::testing::AssertionSuccess();
  }
};

}  // namespace vantrel::test
