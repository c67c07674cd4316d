// The application state every tool shares: the open recording, its file
// names and the per-channel selection. One instance is created in main and
// passed by reference; subsystems keep their own state structs beside it.
#pragma once

#include <filesystem>
#include <string>

#include "core/peak_state.h"
#include "core/recording.h"
#include "core/waveform_state.h"

namespace vantrel {

struct FileNames {
  std::filesystem::path Filename;   // full path of the open recording, empty at start
  std::filesystem::path Dir;        // its directory; every file dialog starts here
  std::string Filename_san_path;    // the file name without its directory
  std::string Filename_base;        // Filename_san_path without ".ext"
  std::string Extension;            // the last three characters of Filename

  // Fills every name from a full path.
  void set(const std::filesystem::path& path);
};

// "C:\data" where it exists, else $HOME/data where it exists, else $HOME.
std::filesystem::path defaultStartDirectory();

// The sweep browser: the sweep shown alone in the time window (from 0), or
// -1 while the joined recording is browsed freely.
struct SweepViewState {
  int current = -1;
};

struct AppState {
  Recording rec;
  FileNames files;
  int FileOpen = 0;
  PerChannel<int> Check;  // 1 when the channel's checkbox is ticked
  PeakState peaks;
  PeakWaveformState peakWaveform;
  WaveformState waveform;
  SweepViewState sweepView;

  AppState();
};

// Where sweep time starts for a time window [t0, t1] of the joined
// recording (ms): while the sweep browser is on, the start of the sweep that
// holds the whole window; otherwise, or when the window crosses sweeps, 0.
double sweepOriginMs(const AppState& app, double t0, double t1);

}  // namespace vantrel
