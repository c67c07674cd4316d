// Shared pieces of the headless GUI tests: a started program with scripted
// dialogs, and small Tavik recordings written to a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "core/app_state.h"
#include "panels/files/open_commands.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"
#include "ui/scripted_dialogs.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"

namespace vantrel::test {

// Raw count of channel c at sample j; values are 0.00244141 x raw.
using SampleFn = std::function<std::int16_t(int channel, int sample)>;

// A version-713 Tavik file (gains 1) with the given channel names.
inline void writeTvk(const std::filesystem::path& path, int channels, int samplesPerChannel, int rateHz,
                     const SampleFn& sample, std::vector<std::string> names = {}) {
  TvkImage image;
  image.version = 713;
  image.channels = channels;
  image.rateHz = rateHz;
  if (names.empty()) {
    for (int c = 0; c < channels; ++c) names.push_back("ch" + std::to_string(c));
  }
  image.names = std::move(names);
  image.comment = "test recording";
  image.samples.reserve(static_cast<std::size_t>(channels) * static_cast<std::size_t>(samplesPerChannel));
  for (int j = 0; j < samplesPerChannel; ++j) {
    for (int c = 0; c < channels; ++c) image.samples.push_back(sample(c, j));
  }
  writeBytes(path, image.bytes());
}

inline void writeTvk(const std::filesystem::path& path, int channels, int samplesPerChannel = 200) {
  writeTvk(path, channels, samplesPerChannel, 1000,
           [](int c, int j) { return static_cast<std::int16_t>((c + 1) * 100 + (j % 50)); });
}

// The program as started, with dialogs answered by the test and Quit caught.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui = startUp(app, dialogs);
    gui->exitProcess = [this](int status) { exitStatuses.push_back(status); };
    main().resize(1400, 900);
    QApplication::processEvents();
  }
  void TearDown() override {
    gui.reset();
    QApplication::processEvents();  // deferred deletions of discarded graphs
  }

  MainPanel& main() { return *gui->panels.HMain; }
  PlotPanel& plotPanel() { return *gui->panels.HPlot; }

  // Opens a file through the open dialog.
  int openByDialog(const std::filesystem::path& path) {
    dialogs.chooseFile(path);
    return open_the_file(*gui, 0);
  }

  AppState app;
  ui::ScriptedDialogs dialogs;
  std::unique_ptr<Gui> gui;
  std::vector<int> exitStatuses;
  ScratchDir dir;
};

}  // namespace vantrel::test
