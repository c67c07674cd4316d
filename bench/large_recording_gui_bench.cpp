// A Tavik 735 recording larger than memory would hold as values: 8 channels
// of 268 M samples (4.3 GB), and a quarter of it. The measured part runs in a
// child process whose address space is limited to the file's size + 4 GiB,
// so holding the values whole (17 GB) fails there instead of swapping. It
// reports the first paint, repaints while scrolling and zooming, spike
// detection, a Butterworth filter of one channel and a 10 s export (each
// checked against an independent computation), a second open (from the
// display envelope the first open cached), and the peak
// resident anonymous memory, polled throughout. Baseline of the same run: one
// streaming read of the file (as `cat FILE > /dev/null`).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/spikes.h"
#include "app/start_up.h"
#include "bench_support.h"
#include "core/app_state.h"
#include "core/value_buffer.h"
#include "dsp/butterworth.h"
#include "dsp/filter.h"
#include "formats/tvk_writer.h"
#include "panels/files/open_commands.h"
#include "ui/graph.h"
#include "ui/scripted_dialogs.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace {

using namespace vantrel;
using bench::secondsSince;

constexpr int kChannels = 8;
constexpr std::int64_t kFullPerChannel = 268'000'000;
constexpr double kAnonSettleSeconds = 40.0;  // the window left open after the first paint

// Seconds of one streaming read of the file through read(), as cat does.
double catSeconds(const std::filesystem::path& path) {
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return secondsSince(t0);
}

// Polls RssAnon every 5 ms on its own thread and keeps the largest.
class AnonPeak {
 public:
  AnonPeak() : thread_([this] { poll(); }) {}
  ~AnonPeak() {
    stop_ = true;
    thread_.join();
  }
  std::int64_t peak() const { return peak_.load(); }

 private:
  void poll() {
    while (!stop_) {
      const std::int64_t now = bench::statusBytes("RssAnon:");
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> peak_{0};
  std::thread thread_;
};

// The child: opens, paints and analyses the file, printing "name value" lines.
int runChild(const std::filesystem::path& path, double settleSeconds) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // An envelope cache of its own, empty at the start: the first open makes
  // the envelope and stores it, the second reads it back.
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("vantrel_bench_cache_" + std::to_string(::getpid()));
  std::filesystem::remove_all(cache);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  struct RemoveCache {
    std::filesystem::path dir;
    ~RemoveCache() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } removeCache{cache};
  int argc = 1;
  char name[] = "large_recording_child";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  std::map<std::string, double> out;
  AnonPeak anon;
  {
    AppState state;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<Gui> gui = startUp(state, dialogs);
    gui->panels.HMain->resize(1600, 900);
    QImage window(1600, 900, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] { gui->panels.HMain->render(&window); };

    auto t0 = std::chrono::steady_clock::now();
    auto failed = [&] {
      for (const std::string& m : dialogs.messages()) std::fprintf(stderr, "%s\n", m.c_str());
      return 2;
    };
    if (open_recording(*gui, path) != 1) return failed();
    paint();
    out["first_paint_s"] = secondsSince(t0);
    out["anon_first_paint_MiB"] = static_cast<double>(anon.peak()) / (1 << 20);
    const Recording& rec = state.rec;
    const auto n = static_cast<std::size_t>(rec.Ch_size);

    // Scrolling a 10 s window and zooming out and in. Also the painting
    // thread's own time (with its page faults), which other programs on a
    // busy machine do not stretch as they stretch the wall time.
    std::vector<double> repaints, repaintsCpu;
    const auto threadMs = [] {
      timespec ts{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
    };
    const double end = rec.Max_t_in_data;
    for (int k = 0; k < 200; ++k) {
      const double width = k % 2 == 0 ? 10'000.0 : end / (1 << (k % 12));
      const double t = std::fmod(k * 7'919.0, std::max(1.0, end - width));
      const auto r0 = std::chrono::steady_clock::now();
      const double c0 = threadMs();
      for (int i = 0; i < gui->display.NumOfWindows; ++i)
        gui->display.Graphs[static_cast<std::size_t>(i)]->setXRange(t, t + width);
      gui->panels.HPlot->render(&window);
      repaints.push_back(secondsSince(r0) * 1000.0);
      repaintsCpu.push_back(threadMs() - c0);
    }
    std::sort(repaints.begin(), repaints.end());
    std::sort(repaintsCpu.begin(), repaintsCpu.end());
    out["repaint_median_ms"] = repaints[repaints.size() / 2];
    out["repaint_max_ms"] = repaints.back();
    out["repaint_cpu_median_ms"] = repaintsCpu[repaintsCpu.size() / 2];
    out["repaint_cpu_max_ms"] = repaintsCpu.back();

    // Spike detection over channel 0, checked by a plain scan of the counts.
    // A threshold near the top of the first million samples: rare crossings.
    const ChannelSamples x = rec.samples(0);
    double lo = x[0], hi = x[0];
    for (std::size_t j = 0; j < std::min<std::size_t>(n, 1'000'000); ++j) {
      lo = std::min(lo, x[j]);
      hi = std::max(hi, x[j]);
    }
    const double threshold = hi - 0.002 * (hi - lo);
    t0 = std::chrono::steady_clock::now();
    const SpikeDetection spikes = findSpikeTimes(x, threshold, 0, rec.Dt);
    out["spikes_s"] = secondsSince(t0);
    std::int64_t expected = 0;
    for (std::size_t j = 1; j < n; ++j) expected += x[j] > threshold && x[j - 1] < threshold;
    out["spikes_correct"] = spikes.crossings == expected && expected > 0 ? 1 : 0;
    out["spikes_crossings"] = static_cast<double>(spikes.crossings);

    // A Butterworth low-pass of channel 1 into a file-backed buffer, drawn as
    // a preview; its first million values checked against a whole-array run.
    FilterSettings s;
    s.lowpassHz = 1000.0;
    const ChannelSamples x1 = rec.samples(1);
    t0 = std::chrono::steady_clock::now();
    std::string error;
    ValueBuffer y = ValueBuffer::zeros(n, error);
    if (error.empty()) error = filterChannelInto(x1, rec.Dt, s, y.span());
    ui::Graph* graph = gui->display.Graphs[1];
    const ui::PlotHandle preview = graph != nullptr ? graph->plotWaveform(y.span(), 0.0, rec.Dt, 3) : -1;
    gui->panels.HPlot->render(&window);
    out["filter_preview_s"] = secondsSince(t0);
    std::vector<double> prefix(1'000'000);
    x1.copyTo(0, prefix.size(), prefix.data());
    const Result<std::vector<double>> whole = filterChannel(prefix, rec.Dt, s);
    out["filter_correct"] =
        error.empty() && std::equal(whole.value.begin(), whole.value.end(), y.data()) ? 1 : 0;
    if (graph != nullptr) graph->deletePlot(preview);
    y = ValueBuffer{};

    // 10 s of every channel saved as a Tavik file.
    const std::filesystem::path saved = path.string() + ".range.tvk";
    const SampleRange range = sampleRangeForWindow(rec, 60'000.0, 70'000.0);
    t0 = std::chrono::steady_clock::now();
    const Status written = write_tvk_file_range(rec, rec.texts, saved, allChannels(rec), range);
    out["export_10s_s"] = secondsSince(t0);
    std::error_code ec;
    const auto size = std::filesystem::file_size(saved, ec);
    const auto samplesWritten = static_cast<std::uintmax_t>(2 * kChannels * range.size());
    out["export_correct"] = written.ok() && range.size() > 0 && !ec && size >= samplesWritten ? 1 : 0;
    std::filesystem::remove(saved, ec);

    // The window left open.
    const auto settle = std::chrono::steady_clock::now();
    while (secondsSince(settle) < settleSeconds) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t c = 0; c < kChannels; ++c) out["channels_converted"] += rec.Ch_in_mV.ready(c) ? 1 : 0;

    // The same file opened again, as after closing it: the first mapping is
    // released first (two would not fit the address-space limit).
    for (ui::Graph* g : gui->display.Graphs) {
      if (g != nullptr) g->deleteAllPlots();
    }
    gui->display.countPyramids = {};
    state.rec = Recording{};
    t0 = std::chrono::steady_clock::now();
    if (open_recording(*gui, path) != 1) return failed();
    paint();
    out["second_paint_s"] = secondsSince(t0);
  }
  out["anon_peak_MiB"] = static_cast<double>(anon.peak()) / (1 << 20);
  for (const auto& [key, value] : out) std::printf("%s %.6g\n", key.c_str(), value);
  return 0;
}

// Runs the child under an address-space limit of the file's size + 4 GiB and
// reads its figures; empty when it failed.
std::map<std::string, double> runLimited(const std::filesystem::path& path, std::uintmax_t fileBytes) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const rlim_t limit = static_cast<rlim_t>(fileBytes) + (rlim_t{4} << 30);
    const rlimit as{limit, limit};
    ::setrlimit(RLIMIT_AS, &as);
    const std::string settle = std::to_string(kAnonSettleSeconds);
    ::execl("/proc/self/exe", "large_recording_gui_bench", "--child", path.c_str(), settle.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::map<std::string, double> figures;
  char key[64];
  double value = 0.0;
  for (const char* p = text.c_str(); std::sscanf(p, "%63s %lf", key, &value) == 2;) {
    figures[key] = value;
    p = std::strchr(p, '\n');
    if (p == nullptr) break;
    ++p;
  }
  return figures;
}

void largeRecording(benchmark::State& state, std::int64_t perChannel) {
  const std::uintmax_t bytes = 1024 + 2 * static_cast<std::uintmax_t>(kChannels * perChannel);
  struct statvfs fs {};
  if (::statvfs(std::filesystem::temp_directory_path().c_str(), &fs) == 0 &&
      static_cast<std::uintmax_t>(fs.f_bavail) * fs.f_frsize < bytes + (std::uintmax_t{2} << 30) &&
      !bench::haveFile(bench::BenchFile{
          std::filesystem::temp_directory_path() /
              ("vantrel_bench_735_" + std::to_string(kChannels) + "x" + std::to_string(perChannel) + ".tvk"),
          1024, kChannels, perChannel})) {
    state.SkipWithError("the temporary folder lacks the room for the recording");
    return;
  }
  const bench::BenchFile f = bench::tavik735File(kChannels, perChannel);
  catSeconds(f.path);  // into the page cache
  std::map<std::string, double> sum;
  double cat = 0.0;
  for (auto _ : state) {
    cat += catSeconds(f.path);
    const std::map<std::string, double> figures = runLimited(f.path, bytes);
    if (figures.empty()) {
      state.SkipWithError("the measured process failed under the address-space limit");
      return;
    }
    for (const auto& [key, value] : figures) sum[key] += value;
    state.SetIterationTime(figures.at("first_paint_s"));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["cat_s"] = cat / n;
  for (const auto& [key, value] : sum) state.counters[key] = value / n;
  state.counters["first_paint_x_cat"] = sum["first_paint_s"] / cat;
  state.counters["second_paint_x_cat"] = sum["second_paint_s"] / cat;
  state.counters["spikes_x_cat"] = sum["spikes_s"] / cat;
}

void BM_Large4_3GB(benchmark::State& state) { largeRecording(state, kFullPerChannel); }
void BM_LargeQuarter(benchmark::State& state) { largeRecording(state, kFullPerChannel / 4); }

BENCHMARK(BM_LargeQuarter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large4_3GB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return runChild(argv[2], std::atof(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
