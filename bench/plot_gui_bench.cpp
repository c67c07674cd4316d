// Trace display speed, offscreen: PlotData of 8 channels x 20 million samples
// (min/max pyramids included) against one streaming pass over the samples,
// and a full repaint of the 8 graphs at 1600 x 900 showing the whole
// recording and a 100 ms window. Reports ratios to baselines measured in the
// same run, and the plots' own memory relative to the samples'.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>

#include "app/start_up.h"
#include "bench_support.h"
#include "core/app_state.h"
#include "gui_bench_main.h"
#include "panels/display/plot_commands.h"
#include "ui/graph.h"
#include "ui/scripted_dialogs.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace {

using namespace vantrel;

constexpr int kChannels = 8;
constexpr std::int32_t kSamples = 20'000'000;
constexpr double kDtMs = 0.1;  // 10 kHz

// One program with an 8-channel recording, built once for every benchmark.
struct Setup {
  AppState app;
  ui::ScriptedDialogs dialogs;
  std::unique_ptr<Gui> gui;
  QImage frame{1600, 900, QImage::Format_ARGB32_Premultiplied};
  double streamingPassSeconds = 0.0;

  Setup() {
    Recording& rec = app.rec;
    rec.NumChannels = kChannels;
    rec.Ch_size = kSamples;
    rec.Dt = kDtMs;
    rec.Max_t_in_data = kSamples * kDtMs;
    rec.Specifications[5] = kChannels * kSamples;
    for (int c = 0; c < kChannels; ++c) {
      std::vector<double>& v = rec.Ch_in_mV[static_cast<std::size_t>(c)];
      v.resize(kSamples);
      // Spikes on a slow wave, different per channel.
      for (std::int32_t j = 0; j < kSamples; ++j) {
        const double t = j * kDtMs;
        v[static_cast<std::size_t>(j)] = 10.0 * std::sin(t * 0.002 * (c + 1)) + (j % 997 == 0 ? 60.0 : 0.0) +
                                         0.5 * static_cast<double>((std::int64_t{j} * 7919) % 101) / 101.0;
      }
    }
    gui = startUp(app, dialogs);
    gui->panels.HMain->resize(1800, 1300);
    gui->panels.HPlot->resize(1600, 900);
    set_channel_labels(*gui, kChannels);
    PlotData(*gui, 0.0, rec.Max_t_in_data);
    streamingPassSeconds = bestOf(3, [this] { benchmark::DoNotOptimize(streamingPass()); });
  }

  // The baseline: one pass reading every sample of every channel.
  double streamingPass() const {
    double sum = 0.0;
    for (int c = 0; c < kChannels; ++c) {
      const std::vector<double>& v = app.rec.Ch_in_mV[static_cast<std::size_t>(c)];
      sum = std::accumulate(v.begin(), v.end(), sum);
    }
    return sum;
  }

  template <typename F>
  static double bestOf(int n, F f) {
    double best = 1e30;
    for (int i = 0; i < n; ++i) {
      const auto start = std::chrono::steady_clock::now();
      f();
      best = std::min(best, bench::secondsSince(start));
    }
    return best;
  }

  // Every graph shows [t0, t1]; the panel with its 8 graphs is painted anew.
  void repaint(double t0, double t1) {
    for (int i = 0; i < gui->display.NumOfWindows; ++i)
      gui->display.Graphs[static_cast<std::size_t>(i)]->setXRange(t0, t1);
    gui->panels.HPlot->render(&frame);
  }

  std::size_t plotMemory() const {
    std::size_t bytes = 0;
    for (int i = 0; i < gui->display.NumOfWindows; ++i) {
      bytes += gui->display.Graphs[static_cast<std::size_t>(i)]->plotMemoryBytes();
    }
    return bytes;
  }
};

// Made on first use and destroyed before the QApplication.
std::unique_ptr<Setup> shared;

Setup& setup() {
  if (!shared) shared = std::make_unique<Setup>();
  return *shared;
}

void BM_StreamingPass(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(s.streamingPass());
  state.SetBytesProcessed(state.iterations() * kChannels * std::int64_t{kSamples} * 8);
}

void BM_PlotData(benchmark::State& state) {
  Setup& s = setup();
  double total = 0.0;
  for (auto _ : state) {
    total += Setup::bestOf(1, [&] { PlotData(*s.gui, 0.0, s.app.rec.Max_t_in_data); });
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["x_streaming_pass"] =
      total / static_cast<double>(state.iterations()) / s.streamingPassSeconds;
  state.counters["plot_memory_per_sample_memory"] =
      static_cast<double>(s.plotMemory()) / (double(kChannels) * kSamples * sizeof(double));
}

void BM_RepaintWholeRecording(benchmark::State& state) {
  Setup& s = setup();
  const double end = s.app.rec.Max_t_in_data;
  bool flip = false;
  for (auto _ : state) {
    // Alternating ends by a sample keeps each repaint a full one.
    s.repaint(0.0, flip ? end : end - kDtMs);
    flip = !flip;
  }
}

void BM_Repaint100msWindow(benchmark::State& state) {
  Setup& s = setup();
  double t0 = 1'000'000.0;
  for (auto _ : state) {
    s.repaint(t0, t0 + 100.0);
    t0 += 0.1;
  }
}

// Ratio of the two repaints measured back to back here, so that the noise
// of the machine affects both alike.
void BM_RepaintRatioWindowToWhole(benchmark::State& state) {
  Setup& s = setup();
  const double end = s.app.rec.Max_t_in_data;
  double ratio = 0.0, window = 0.0, whole = 0.0;
  for (auto _ : state) {
    whole = Setup::bestOf(15, [&] { s.repaint(0.0, end); });
    window = Setup::bestOf(15, [&] { s.repaint(1'000'000.0, 1'000'100.0); });
    ratio = window / whole;
  }
  state.counters["whole_ms"] = whole * 1e3;
  state.counters["window_100ms_ms"] = window * 1e3;
  state.counters["window_over_whole"] = ratio;
}

BENCHMARK(BM_StreamingPass)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlotData)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RepaintWholeRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint100msWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintRatioWindowToWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runGuiBenchmarks(argc, argv, [] { shared.reset(); });
}
