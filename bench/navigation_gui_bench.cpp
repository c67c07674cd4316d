// Navigation speed, offscreen: the time from a scroll-bar release, or from
// one mouse-wheel step over a graph, to the 8 graphs repainted (about
// 1750 x 970 pixels), each showing a quarter of its recording. A recording of
// 8 channels x 20 million samples against a short one of 8 x 2000 samples
// measured in the same run; the ratio should be near 1.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/start_up.h"
#include "bench_support.h"
#include "core/app_state.h"
#include "gui_bench_main.h"
#include "panels/display/plot_commands.h"
#include "panels/files/open_commands.h"
#include "panels/display/time_window.h"
#include "ui/graph.h"
#include "ui/scripted_dialogs.h"
#include "ui/scrollbar.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace {

using namespace vantrel;

constexpr int kChannels = 8;
constexpr double kDtMs = 0.1;  // 10 kHz

// One program with an 8-channel recording shown as the open command shows it.
struct Program {
  AppState app;
  ui::ScriptedDialogs dialogs;
  std::unique_ptr<Gui> gui;

  explicit Program(std::int32_t samples) {
    Recording& rec = app.rec;
    rec.NumChannels = kChannels;
    rec.Ch_size = samples;
    rec.Dt = kDtMs;
    rec.Max_t_in_data = samples * kDtMs;
    rec.Specifications[5] = kChannels * samples;
    for (int c = 0; c < kChannels; ++c) {
      std::vector<double>& v = rec.Ch_in_mV[static_cast<std::size_t>(c)];
      v.resize(static_cast<std::size_t>(samples));
      for (std::int32_t j = 0; j < samples; ++j) {
        v[static_cast<std::size_t>(j)] =
            10.0 * std::sin(j * kDtMs * 0.02 * (c + 1)) + (j % 997 == 0 ? 60.0 : 0.0) + 0.01 * (j % 101);
      }
    }
    gui = startUp(app, dialogs);
    gui->panels.HMain->resize(1800, 1300);
    gui->panels.HPlot->resize(1600, 900);
    app.FileOpen = 1;
    set_channel_labels(*gui, kChannels);
    PlotData(*gui, 0.0, rec.Max_t_in_data);
    Initialize(*gui);
    for (const auto& hook : gui->afterOpen) hook();
    QApplication::processEvents();
    // A quarter of the recording from its middle: the scroll bar is shown.
    showWindow(rec.Max_t_in_data / 4);
  }

  void showWindow(double widthMs) {
    const double mid = app.rec.Max_t_in_data / 2;
    SetX(*gui, mid, mid + widthMs);
    SetScroll(*gui, mid, mid + widthMs);
  }

  void repaint() { gui->panels.HPlot->repaint(); }

  // Press and release the scroll bar's increment button; returns the seconds
  // from the release to the repainted graphs.
  double scrollRelease() {
    ui::Graph& bar = *gui->timeWindow.HScrollBar;
    const QPoint button(bar.width() - 8, bar.height() / 2);
    const QPointF global(bar.mapToGlobal(button));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(button), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(button), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&bar, &press);
    const auto start = std::chrono::steady_clock::now();
    QApplication::sendEvent(&bar, &release);
    repaint();
    const double seconds = bench::secondsSince(start);
    // Back to the start before the window reaches the end.
    if (GetScrollBarPtr(&bar)->value() > app.rec.Max_t_in_data * 0.7) {
      QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
      QApplication::sendEvent(&bar, &home);
    }
    return seconds;
  }

  // One wheel notch over the top graph, in or out; seconds to repainted graphs.
  double wheelStep(bool in) {
    ui::Graph& g = *gui->display.Graphs[0];
    const QPoint at(g.width() / 2, g.height() / 2);
    QWheelEvent wheel(QPointF(at), QPointF(g.mapToGlobal(at)), QPoint(), QPoint(0, in ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const auto start = std::chrono::steady_clock::now();
    QApplication::sendEvent(&g, &wheel);
    repaint();
    return bench::secondsSince(start);
  }
};

// Made on first use and destroyed before the QApplication.
std::unique_ptr<Program> big, small;

Program& bigProgram() {
  if (!big) big = std::make_unique<Program>(20'000'000);
  return *big;
}
Program& smallProgram() {
  if (!small) small = std::make_unique<Program>(2000);
  return *small;
}

template <typename F>
double bestOf(int n, F f) {
  double best = 1e30;
  for (int i = 0; i < n; ++i) best = std::min(best, f(i));
  return best;
}

void BM_ScrollReleaseToRepaint(benchmark::State& state) {
  Program& p = state.range(0) != 0 ? bigProgram() : smallProgram();
  for (auto _ : state) state.SetIterationTime(p.scrollRelease());
}

void BM_WheelStepToRepaint(benchmark::State& state) {
  Program& p = state.range(0) != 0 ? bigProgram() : smallProgram();
  bool in = true;
  for (auto _ : state) {
    state.SetIterationTime(p.wheelStep(in));
    in = !in;
  }
}

// The two recordings measured back to back, so that the noise of the machine
// affects both alike: the best of 20 of each.
void BM_RatioLongToShort(benchmark::State& state) {
  Program& b = bigProgram();
  Program& s = smallProgram();
  double scrollBig = 0, scrollSmall = 0, wheelBig = 0, wheelSmall = 0, scrollBigNarrow = 0;
  for (auto _ : state) {
    scrollBig = bestOf(20, [&](int) { return b.scrollRelease(); });
    scrollSmall = bestOf(20, [&](int) { return s.scrollRelease(); });
    wheelBig = bestOf(20, [&](int i) { return b.wheelStep(i % 2 == 0); });
    wheelSmall = bestOf(20, [&](int i) { return s.wheelStep(i % 2 == 0); });
    // The long recording showing as many samples as the short one does.
    b.showWindow(s.app.rec.Max_t_in_data / 4);
    scrollBigNarrow = bestOf(20, [&](int) { return b.scrollRelease(); });
    b.showWindow(b.app.rec.Max_t_in_data / 4);
  }
  state.counters["scroll_20M_ms"] = scrollBig * 1e3;
  state.counters["scroll_2k_ms"] = scrollSmall * 1e3;
  state.counters["scroll_ratio"] = scrollBig / scrollSmall;
  state.counters["wheel_20M_ms"] = wheelBig * 1e3;
  state.counters["wheel_2k_ms"] = wheelSmall * 1e3;
  state.counters["wheel_ratio"] = wheelBig / wheelSmall;
  state.counters["scroll_20M_50ms_window_ms"] = scrollBigNarrow * 1e3;
  state.counters["scroll_50ms_window_ratio"] = scrollBigNarrow / scrollSmall;
}

BENCHMARK(BM_ScrollReleaseToRepaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelStepToRepaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioLongToShort)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runGuiBenchmarks(argc, argv, [] {
    big.reset();
    small.reset();
  });
}
