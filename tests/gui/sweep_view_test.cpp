// The sweep browser of the main window on an episodic ABF 2 file: next and
// previous sweep from the keys' menu items and the panel's buttons, the line
// and status it shows, sweep time for the axis and the cursors, and the whole
// recording again.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "formats/abf_protocol.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "panels/display/sweep_view.h"
#include "support/abf2_builder.h"
#include "support/paths.h"
#include "gui_support.h"
#include "ui/graph.h"
#include "window/tool_panel.h"

namespace vantrel {
namespace {

class SweepView : public test::GuiTest {
 protected:
  // Sweeps of 200, 300 and 100 samples at 10 kHz: 20, 30 and 10 ms.
  void openEpisodic() {
    test::Abf2Image image;
    image.operationMode = 1;
    image.sweeps = {200, 300, 100};
    for (int j = 0; j < 600; ++j) image.samples.push_back(static_cast<std::int16_t>(j % 100));
    test::writeBytes(dir / "ep.abf", image.bytes());
    ASSERT_EQ(openByDialog(dir / "ep.abf"), 1);
    QApplication::processEvents();
  }
  ui::AxisRange shown() { return shownGraph(*gui, 0)->xRange(); }
  QString line() { return gui->panels.HSweeps->findChild<QLabel*>(QStringLiteral("sweepLine"))->text(); }
  void click(const char* name) {
    gui->panels.HSweeps->findChild<QPushButton*>(QString::fromLatin1(name))->click();
  }
};

TEST_F(SweepView, StepsThroughTheSweepsAndBackToTheWholeRecording) {
  openEpisodic();
  main().showSweepsAction->trigger();
  EXPECT_EQ(line(), "3 sweeps: whole recording");

  main().nextSweepAction->trigger();
  EXPECT_DOUBLE_EQ(shown().min, 0.0);
  EXPECT_DOUBLE_EQ(shown().max, 20.0);
  EXPECT_EQ(line(), "Sweep 1 of 3 (20 ms)");
  EXPECT_EQ(main().statusText(), "Sweep 1 of 3 (20 ms): 0 to 20 ms of the recording");

  click("nextSweep");
  EXPECT_DOUBLE_EQ(shown().min, 20.0);
  EXPECT_DOUBLE_EQ(shown().max, 50.0);
  click("nextSweep");
  EXPECT_DOUBLE_EQ(shown().min, 50.0);
  EXPECT_DOUBLE_EQ(shown().max, 60.0);
  EXPECT_EQ(line(), "Sweep 3 of 3 (10 ms)");
  // Past the last sweep nothing moves; the status line says why.
  main().nextSweepAction->trigger();
  EXPECT_DOUBLE_EQ(shown().min, 50.0);
  EXPECT_EQ(main().statusText(), "Sweep 3 is the last sweep.");

  main().previousSweepAction->trigger();
  EXPECT_DOUBLE_EQ(shown().min, 20.0);
  EXPECT_EQ(line(), "Sweep 2 of 3 (30 ms)");

  click("allSweeps");
  EXPECT_DOUBLE_EQ(shown().min, 0.0);
  EXPECT_DOUBLE_EQ(shown().max, 60.0);
  EXPECT_EQ(line(), "3 sweeps: whole recording");
  // From the whole recording, "previous" starts at the last sweep.
  click("previousSweep");
  EXPECT_DOUBLE_EQ(shown().min, 50.0);
}

// While a sweep is shown, the axis labels, the cursor time (shown and typed)
// and the cursors themselves are in sweep time; the whole recording goes back
// to the recording's time.
TEST_F(SweepView, CursorsAndReadoutsInSweepTime) {
  openEpisodic();
  gui->cursors.NumOfCursors = 1;
  SetCursors(*gui);
  gui->cursors.Cursor_locked = 1;
  click("nextSweep");
  click("nextSweep");  // sweep 2: 20 to 50 ms
  ui::Graph& graph = *shownGraph(*gui, 0);
  EXPECT_DOUBLE_EQ(graph.xLabelOrigin(), 20.0);
  graph.setCursorPosition(1, 25.0, 0.0);
  Get_cursor_Values(*gui);
  EXPECT_DOUBLE_EQ(main().cursorTime->value(), 5.0);
  EXPECT_DOUBLE_EQ(main().deltaT->value(), 5.0);
  EXPECT_DOUBLE_EQ(graph.cursorPosition(1).y(), app.rec.Ch_in_mV[0][250]);  // locked onto the sample
  EXPECT_NEAR(main().deltaY->value(), app.rec.Ch_in_mV[0][250], 1e-6);

  click("nextSweep");  // sweep 3: 50 to 60 ms; the cursor keeps its 5 ms
  EXPECT_DOUBLE_EQ(graph.xLabelOrigin(), 50.0);
  EXPECT_DOUBLE_EQ(graph.cursorPosition(1).x(), 55.0);
  EXPECT_DOUBLE_EQ(main().cursorTime->value(), 5.0);

  main().cursorTime->setValue(7.0);  // typed in sweep time
  adjustWindow(*gui);
  EXPECT_DOUBLE_EQ(graph.cursorPosition(1).x(), 57.0);
  EXPECT_DOUBLE_EQ(graph.cursorPosition(1).y(), app.rec.Ch_in_mV[0][570]);

  click("allSweeps");
  EXPECT_DOUBLE_EQ(graph.xLabelOrigin(), 0.0);
  EXPECT_DOUBLE_EQ(main().cursorTime->value(), 57.0);
}

// A real step protocol's command waveform under the channels, on the same
// time axis; a new recording drops it.
TEST_F(SweepView, ShowsTheCommandTraceUnderTheChannels) {
  const std::filesystem::path file = test::fixturesDir() / "abf2" / "171116sh_0011.abf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "the shared fixture " << file << " is absent";
  ASSERT_EQ(openByDialog(file), 1);
  auto* choice = gui->panels.HSweeps->findChild<QComboBox*>(QStringLiteral("commandTrace"));
  ASSERT_GT(choice->count(), 1);
  choice->setCurrentIndex(1);
  const int dac = choice->currentData().toInt();
  const DisplayState& d = gui->display;
  ASSERT_NE(d.commandGraph, nullptr);
  const Result<CommandWaveforms> waves = readCommandWaveforms(file, app.rec, dac);
  ASSERT_TRUE(waves.ok());
  std::vector<double> joined;
  for (const std::vector<double>& sweep : waves.value.output(dac)->sweeps)
    joined.insert(joined.end(), sweep.begin(), sweep.end());
  EXPECT_EQ(d.commandValues, joined);
  EXPECT_EQ(joined.size(), static_cast<std::size_t>(app.rec.Ch_size));
  EXPECT_EQ(d.commandGraph->plotCount(), 1);
  // It is the bottom graph: the time labels move onto it.
  EXPECT_TRUE(d.commandGraph->xTickLabelsVisible());
  EXPECT_FALSE(shownGraph(*gui, d.NumOfWindows - 1)->xTickLabelsVisible());
  EXPECT_GE(d.commandGraph->y(), shownGraph(*gui, d.NumOfWindows - 1)->geometry().bottom());
  click("nextSweep");
  EXPECT_DOUBLE_EQ(d.commandGraph->xRange().min, shown().min);
  EXPECT_DOUBLE_EQ(d.commandGraph->xRange().max, shown().max);

  openEpisodic();
  EXPECT_EQ(gui->display.commandGraph, nullptr);
  EXPECT_TRUE(gui->display.commandValues.empty());
  EXPECT_EQ(choice->currentIndex(), 0);
}

// The overlay plots every sweep from its own start, the current one again on
// top, and follows a new recording.
TEST_F(SweepView, OverlaysEverySweepWithTheCurrentOneOnTop) {
  openEpisodic();
  main().showSweepsAction->trigger();
  auto* overlay = gui->panels.HSweeps->findChild<SweepOverlay*>();
  ASSERT_NE(overlay, nullptr);
  overlay->toggle->setChecked(true);
  EXPECT_EQ(overlay->channel, 0);
  EXPECT_EQ(overlay->graph->plotCount(), 3);
  EXPECT_EQ(main().statusText(), "3 sweeps of channel 0 overlaid from each sweep's start");
  EXPECT_DOUBLE_EQ(overlay->graph->xRange().min, 0.0);
  EXPECT_NEAR(overlay->graph->xRange().max, 30.0, 0.11);  // the longest sweep, 300 samples
  main().nextSweepAction->trigger();
  EXPECT_EQ(overlay->graph->plotCount(), 4);
  main().nextSweepAction->trigger();
  EXPECT_EQ(overlay->graph->plotCount(), 4);  // the highlight moved, not added
  click("allSweeps");
  EXPECT_EQ(overlay->graph->plotCount(), 3);

  test::writeTvk(dir / "flat.tvk", 1, 500);
  ASSERT_EQ(openByDialog(dir / "flat.tvk"), 1);
  EXPECT_EQ(overlay->graph->plotCount(), 1);  // still on: the new recording's one sweep
  overlay->toggle->setChecked(false);
  EXPECT_EQ(overlay->graph->plotCount(), 0);
  EXPECT_EQ(overlay->channel, -1);
}

TEST_F(SweepView, SaysSoWithoutARecordingAndResetsOnOpen) {
  main().nextSweepAction->trigger();
  EXPECT_EQ(main().statusText(), "No recording is shown: there are no sweeps to show.");
  openEpisodic();
  main().nextSweepAction->trigger();
  main().nextSweepAction->trigger();
  EXPECT_EQ(app.sweepView.current, 1);
  // A recording that is not episodic is one sweep; opening it resets the browser.
  test::writeTvk(dir / "flat.tvk", 1, 500);
  ASSERT_EQ(openByDialog(dir / "flat.tvk"), 1);
  EXPECT_EQ(app.sweepView.current, -1);
  EXPECT_EQ(sweepViewText(*gui), "1 sweep: whole recording");
  main().nextSweepAction->trigger();
  EXPECT_DOUBLE_EQ(shown().min, 0.0);
  EXPECT_DOUBLE_EQ(shown().max, 500.0);
}

}  // namespace
}  // namespace vantrel
