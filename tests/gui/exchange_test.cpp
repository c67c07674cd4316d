// Export as EDF+ and ATF from the main window, then open what was written:
// the dialogs, the status line, the detected spikes and accepted events
// written as annotations and shown as markers once the file is opened, and
// the values read back.
#include <QAction>
#include <QLineEdit>

#include "gui_support.h"
#include "panels/analysis/events_panel.h"
#include "panels/analysis/spikes_panel.h"
#include "panels/display/plot_commands.h"
#include "ui/graph.h"

namespace vantrel::test {
namespace {

class Exchange : public GuiTest {
 protected:
  void openRecording() {
    writeTvk(dir / "rec.tvk", 2, 400, 1000,
             [](int c, int j) { return static_cast<std::int16_t>((c + 1) * ((j * 37) % 900 - 450)); });
    ASSERT_EQ(openByDialog(dir / "rec.tvk"), 1);
    dialogs.shown.clear();
  }
  // The values of both channels as shown now.
  std::vector<std::vector<double>> values() { return {app.rec.Ch_in_mV[0], app.rec.Ch_in_mV[1]}; }
};

TEST_F(Exchange, EdfExportWritesTheSpikesAndOpeningItMarksThem) {
  openRecording();
  main().CtrlID[0]->setText("Vm");
  SpikeTool* spikes = spikeTool(*gui);
  ASSERT_NE(spikes, nullptr);
  spikes->state.Spike_times = {12.0, 250.0};  // as the last extraction left them
  // Detected events: the accepted one is written, the rejected one is not.
  EventsTool* events = eventsTool(*gui);
  ASSERT_NE(events, nullptr);
  DetectedEvent accepted, rejected;
  accepted.onsetMs = 100.0;
  rejected.onsetMs = 300.0;
  rejected.accepted = false;
  events->events = {accepted, rejected};
  const auto before = values();
  dialogs.fileAnswers.push_back({2, dir / "out"});  // ".edf" is added

  main().saveEdfAction->trigger();

  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].request.title, "Select edf filename");
  EXPECT_EQ(dialogs.shown[0].request.defaultPattern, "*.edf");
  EXPECT_EQ(main().statusText(), QStringLiteral("Saved out.edf (2 channels of 400 samples), 3 annotations"));
  ASSERT_TRUE(std::filesystem::exists(dir / "out.edf"));

  dialogs.shown.clear();
  ASSERT_EQ(openByDialog(dir / "out.edf"), 1);
  EXPECT_TRUE(dialogs.messages().empty()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0]);
  EXPECT_EQ(app.files.Filename_san_path, "out.edf");
  ASSERT_EQ(app.rec.NumChannels, 2);
  EXPECT_EQ(app.rec.texts.names[0], "Vm");
  ASSERT_EQ(app.rec.annotations.size(), 3u);
  EXPECT_EQ(app.rec.annotations[1], (Annotation{100.0, 0.0, "Event"}));
  EXPECT_EQ(app.rec.annotations[2], (Annotation{250.0, 0.0, "Spike"}));
  for (int c = 0; c < 2; ++c) {
    const double lo = *std::min_element(before[c].begin(), before[c].end());
    const double hi = *std::max_element(before[c].begin(), before[c].end());
    for (std::size_t j = 0; j < before[c].size(); ++j)
      ASSERT_NEAR(app.rec.Ch_in_mV[c][j], before[c][j], (hi - lo) / 65535.0) << c << " " << j;
  }
  // Each trace graph holds its waveform and the annotation markers.
  for (int slot = 0; slot < 2; ++slot) {
    ui::Graph* graph = shownGraph(*gui, slot);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->plotCount(), 2) << "slot " << slot;
  }
}

TEST_F(Exchange, AtfExportOpensWithTheSameValuesAndNoMarkers) {
  openRecording();
  const auto before = values();
  dialogs.fileAnswers.push_back({2, dir / "out.atf"});
  main().saveAtfAction->trigger();
  EXPECT_EQ(main().statusText(), QStringLiteral("Saved out.atf (2 channels of 400 samples)"));

  ASSERT_EQ(openByDialog(dir / "out.atf"), 1);
  EXPECT_EQ(app.rec.Ch_in_mV[0], before[0]);
  EXPECT_EQ(app.rec.Ch_in_mV[1], before[1]);
  EXPECT_DOUBLE_EQ(app.rec.Dt, 1.0);
  EXPECT_EQ(shownGraph(*gui, 0)->plotCount(), 1);
}

TEST_F(Exchange, NextAndPreviousBrowseTheExportedFilesOfTheSameFormat) {
  openRecording();
  for (const char* name : {"b.edf", "a.edf", "a.atf"}) {
    dialogs.fileAnswers.push_back({2, dir / name});
    (std::string(name).ends_with("edf") ? main().saveEdfAction : main().saveAtfAction)->trigger();
  }
  ASSERT_EQ(openByDialog(dir / "a.edf"), 1);
  EXPECT_EQ(open_the_file(*gui, 1), 1);
  EXPECT_EQ(app.files.Filename, dir / "b.edf");
  EXPECT_EQ(open_the_file(*gui, 1), 0);  // the .atf and .tvk files are not in the listing
  EXPECT_EQ(open_the_file(*gui, -1), 1);
  EXPECT_EQ(app.files.Filename, dir / "a.edf");
}

}  // namespace
}  // namespace vantrel::test
