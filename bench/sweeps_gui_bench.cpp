// The sweep view, offscreen, on a recording of 100 sweeps of 20 000 samples
// (one channel): the time from "next sweep" to the main window's graphs
// repainted, from turning the overlay on to its graph repainted, and one
// repaint of the overlay of 100 sweeps with the current one moved; against a
// plain repaint of the main window's graphs in the same run (the baseline).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/start_up.h"
#include "core/app_state.h"
#include "gui_bench_main.h"
#include "panels/display/plot_commands.h"
#include "panels/display/sweep_view.h"
#include "panels/files/open_commands.h"
#include "ui/scripted_dialogs.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"
#include "window/tool_panel.h"

namespace {

using namespace vantrel;

// At 0.05 ms per sample a sweep of 20 000 samples lasts 1000 ms, so the 100 sweeps make 2 000 000
// samples, or 100 s.
constexpr double kDtMs = 0.05;
constexpr std::int64_t kSweeps = 100;
constexpr std::int64_t kPerSweep = 20'000;

// The benchmarks share this one instance, so widget state set by one of them carries over to the
// next. Members are destroyed in reverse order: gui goes before the dialogs and app it was started
// with.
struct Program {
  AppState app;
  ui::ScriptedDialogs dialogs;
  std::unique_ptr<Gui> gui;
  SweepOverlay* overlay = nullptr;

  Program() {
    Recording& rec = app.rec;
    rec.NumChannels = 1;
    rec.Ch_size = static_cast<std::int32_t>(kSweeps * kPerSweep);
    rec.Dt = kDtMs;
    rec.Max_t_in_data = static_cast<double>(rec.Ch_size) * kDtMs;
    rec.Specifications[5] = rec.Ch_size;
    std::vector<double>& v = rec.Ch_in_mV[0];
    v.resize(static_cast<std::size_t>(rec.Ch_size));
    for (std::int64_t k = 0; k < kSweeps; ++k) {
      rec.sweepTable.push_back({k * kPerSweep, kPerSweep});
      for (std::int64_t j = 0; j < kPerSweep; ++j) {
        // The current starts 100 ms into the sweep: j = 2000 gives t = 0, and j = 2600 gives t =
        // 30, where the decay has fallen to 1/e. The amplitude runs from -100 at k = 0 through 0
        // at k = 50 to 98 at k = 99.
        const double t = static_cast<double>(j) * kDtMs - 100.0;
        v[static_cast<std::size_t>(k * kPerSweep + j)] =
            (t < 0 ? 0.0 : (-100.0 + 2.0 * static_cast<double>(k)) * std::exp(-t / 30.0)) + 0.3 * std::sin(j * 0.7);
      }
    }
    gui = startUp(app, dialogs);
    gui->panels.HMain->resize(1800, 1300);
    gui->panels.HPlot->resize(1600, 900);
    app.FileOpen = 1;
    set_channel_labels(*gui, 1);
    PlotData(*gui, 0.0, rec.Max_t_in_data);
    Initialize(*gui);
    for (const auto& hook : gui->afterOpen) hook();
    gui->panels.HMain->showSweepsAction->trigger();
    gui->panels.HSweeps->resize(900, 600);
    // Borrowed pointer: the overlay sits in the widget tree below HSweeps, so it must not be
    // deleted here.
    overlay = gui->panels.HSweeps->findChild<SweepOverlay*>();
    // Handles the events queued by the showing and resizing above, so that the first timed
    // iteration doesn't pay for them.
    QApplication::processEvents();
  }
};

// Built on first use, because widgets need a running QApplication, and released by the callback in
// main instead of at static destruction.
std::unique_ptr<Program> program;
Program& shared() {
  if (!program) program = std::make_unique<Program>();
  return *program;
}

double secondsOf(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RepaintMainGraphs(benchmark::State& state) {
  Program& p = shared();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // repaint() paints before it returns, whereas update() would only queue the work and leave it
    // outside the measured time.
    p.gui->panels.HPlot->repaint();
    state.SetIterationTime(secondsOf(start));
  }
}

void BM_NextSweepToRepaint(benchmark::State& state) {
  Program& p = shared();
  int k = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    showSweep(*p.gui, k);
    p.gui->panels.HPlot->repaint();
    // The condition lets the same body serve both registrations, before and after the overlay is
    // turned on.
    if (p.overlay->channel >= 0) p.overlay->graph->repaint();
    state.SetIterationTime(secondsOf(start));
    k = (k + 1) % static_cast<int>(kSweeps);
  }
}

void BM_OverlayOnToRepaint(benchmark::State& state) {
  Program& p = shared();
  for (auto _ : state) {
    // Switching off happens before the clock starts. It is needed because setChecked(true) on a
    // box already checked signals no change, which would leave only the repaint to time.
    p.overlay->toggle->setChecked(false);
    const auto start = std::chrono::steady_clock::now();
    p.overlay->toggle->setChecked(true);
    p.overlay->graph->repaint();
    state.SetIterationTime(secondsOf(start));
  }
}

void BM_OverlayRepaint(benchmark::State& state) {
  Program& p = shared();
  // The box stays checked afterwards, which the benchmark registered last builds on.
  p.overlay->toggle->setChecked(true);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.overlay->graph->repaint();
    state.SetIterationTime(secondsOf(start));
  }
}

// Benchmarks run in the order registered, so the first two come before any that checks the overlay
// box. Manual time makes the library report the values given to SetIterationTime.
BENCHMARK(BM_RepaintMainGraphs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextSweepToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayOnToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);
// Next sweep with the overlay on: the main graphs and the overlay repainted.
BENCHMARK(BM_NextSweepToRepaint)->Name("BM_NextSweepWithOverlayToRepaint")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runGuiBenchmarks(argc, argv, [] { program.reset(); });
}
