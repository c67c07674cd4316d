// Open to first plot, offscreen at 1600 x 900, of 8 channels x 20 million
// samples (ABF 1 and Tavik 735, 320 MB each, from the page cache), against one
// streaming pass over the mapped file measured in the same run. Then the
// background conversion of every channel, against the open as it was (read
// the file, convert every channel on one thread); repaints while scrolling
// and zooming during that conversion; resident anonymous memory (beyond the
// file's page cache) at first plot and after conversion, per sample.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "app/start_up.h"
#include "bench_support.h"
#include "core/app_state.h"
#include "gui_bench_main.h"
#include "panels/files/open_commands.h"
#include "ui/graph.h"
#include "ui/scripted_dialogs.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace {

using namespace vantrel;
using bench::secondsSince;

constexpr int kChannels = 8;
constexpr std::int64_t kPerChannel = 20'000'000;

struct Setup {
  AppState app;
  ui::ScriptedDialogs dialogs;
  std::unique_ptr<Gui> gui;
  QImage window{1600, 900, QImage::Format_ARGB32_Premultiplied};

  Setup() {
    gui = startUp(app, dialogs);
    gui->panels.HMain->resize(1600, 900);
  }

  // Drops the open recording and its plots, and gives freed memory back.
  void release() {
    for (ui::Graph* g : gui->display.Graphs) {
      if (g != nullptr) g->deleteAllPlots();
    }
    gui->display.countPyramids = {};
    app.rec = Recording{};
    malloc_trim(0);
  }

  void paint() { gui->panels.HMain->render(&window); }
};

std::unique_ptr<Setup> shared;

Setup& setup() {
  if (!shared) shared = std::make_unique<Setup>();
  return *shared;
}

// One pass over every count of the mapped file.
double streamingPassSeconds(const bench::BenchFile& f) {
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(f.path.c_str(), O_RDONLY);
  const auto bytes = static_cast<std::size_t>(f.headerBytes + 2 * f.samples());
  void* base = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  const auto* counts = reinterpret_cast<const std::int16_t*>(static_cast<const char*>(base) + f.headerBytes);
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < f.samples(); ++i) sum += counts[i];
  benchmark::DoNotOptimize(sum);
  ::munmap(base, bytes);
  ::close(fd);
  return secondsSince(t0);
}

template <typename Factor>
void firstPlot(benchmark::State& state, const bench::BenchFile& f, Factor factor) {
  Setup& s = setup();
  const auto samples = static_cast<double>(f.samples());
  double pass = 0, first = 0, conversion = 0, before = 0, firstBytes = 0, convertedBytes = 0;
  std::vector<double> repaints;
  for (auto _ : state) {
    s.release();
    pass += streamingPassSeconds(f);

    const auto rss0 = static_cast<double>(bench::statusBytes("RssAnon:"));
    auto t0 = std::chrono::steady_clock::now();
    if (open_recording(*s.gui, f.path) != 1) {
      state.SkipWithError("cannot open the benchmark file");
      return;
    }
    s.paint();
    const double firstSeconds = secondsSince(t0);
    first += firstSeconds;
    state.SetIterationTime(firstSeconds);
    firstBytes = std::max(firstBytes, (static_cast<double>(bench::statusBytes("RssAnon:")) - rss0) / samples);

    t0 = std::chrono::steady_clock::now();
    s.app.rec.Ch_in_mV.finishConversion();
    conversion += secondsSince(t0);
    convertedBytes =
        std::max(convertedBytes, (static_cast<double>(bench::statusBytes("RssAnon:")) - rss0) / samples);
    s.release();
    before += bench::readAndConvertSeconds(f, factor, true);

    // Scrolling a 10 s window and zooming while the channels convert.
    s.release();
    open_recording(*s.gui, f.path);
    s.paint();
    s.app.rec.Ch_in_mV.startConversion();
    const double end = s.app.rec.Max_t_in_data;
    // A recording too large for the background conversion stays counts: it
    // gets as many repaints as a converting one would.
    auto converting = [&] { return s.app.rec.Ch_in_mV.progress().second > 0; };
    for (int k = 0; converting() ? s.app.rec.Ch_in_mV.progress().first < kChannels : k < 400; ++k) {
      const double width = k % 2 == 0 ? 10'000.0 : end / (1 << (k % 12));
      const double t = std::fmod(k * 7'919.0, std::max(1.0, end - width));
      const auto r0 = std::chrono::steady_clock::now();
      for (int i = 0; i < s.gui->display.NumOfWindows; ++i)
        s.gui->display.Graphs[static_cast<std::size_t>(i)]->setXRange(t, t + width);
      s.gui->panels.HPlot->render(&s.window);
      repaints.push_back(secondsSince(r0) * 1000.0);
    }
    s.app.rec.Ch_in_mV.finishConversion();
  }
  const auto n = static_cast<double>(state.iterations());
  std::sort(repaints.begin(), repaints.end());
  state.counters["pass_s"] = pass / n;
  state.counters["first_plot_s"] = first / n;
  state.counters["first_plot_x_pass"] = first / pass;
  state.counters["conversion_s"] = conversion / n;
  state.counters["open_before_s"] = before / n;
  state.counters["conversion_x_open_before"] = conversion / before;
  state.counters["anon_B_per_sample_first_plot"] = firstBytes;
  state.counters["anon_B_per_sample_converted"] = convertedBytes;
  state.counters["repaints"] = static_cast<double>(repaints.size());
  state.counters["repaint_median_ms"] = repaints.empty() ? 0.0 : repaints[repaints.size() / 2];
  state.counters["repaint_max_ms"] = repaints.empty() ? 0.0 : repaints.back();
  state.counters["repaints_over_16ms"] = static_cast<double>(
      std::count_if(repaints.begin(), repaints.end(), [](double ms) { return ms > 16.0; }));
}

void BM_FirstPlotAbf1(benchmark::State& state) {
  firstPlot(state, bench::abf1File(kChannels, kPerChannel),
            [](int i) { return 10.0 / 32768.0 / (0.01 * (i + 1)); });
}
BENCHMARK(BM_FirstPlotAbf1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstPlotTavik735(benchmark::State& state) {
  firstPlot(state, bench::tavik735File(kChannels, kPerChannel), [](int i) { return 0.00244141 / (i + 1); });
}
BENCHMARK(BM_FirstPlotTavik735)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runGuiBenchmarks(argc, argv, [] { shared.reset(); });
}
