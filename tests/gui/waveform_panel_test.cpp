// The waveform panel from the GUI: the three steps from the window between
// two cursors to the saved record, the commands enabling one another, and
// the refusals.
#include <QAction>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cmath>

#include "panels/analysis/waveform_panel.h"
#include "panels/display/channel_layout.h"
#include "spike_gui_fixture.h"

namespace vantrel::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

class WaveformPanel : public SpikeGuiTest {
 protected:
  // The base SetUp must run first, because it creates the gui that waveformTool looks into. If the
  // tool is missing, the ASSERT_ ends SetUp and the test body is not run, so w() does not go
  // through a null pointer.
  void SetUp() override {
    SpikeGuiTest::SetUp();
    tool = waveformTool(*gui);
    ASSERT_NE(tool, nullptr);
  }

  // Channel 0: a 4 Hz rhythm of 1000 counts at 1 kHz for 4 s; channel 1 flat.
  void openRhythm() {
    // 250 samples a cycle at 1 kHz make 4 Hz. The phase of 0.3 moves the first upward crossing to
    // 0.3 * 250 / (2 * pi), about sample 11.9, so it falls between two samples.
    writeTvk(dir / "rhythm.tvk", 2, 4000, 1000, [](int c, int j) {
      return static_cast<std::int16_t>(c == 0 ? std::lround(1000 * std::sin(2 * kPi * j / 250.0 - 0.3)) : 50);
    });
    ASSERT_EQ(openByDialog(dir / "rhythm.tvk"), 1);
  }

  WaveformControls& w() { return *tool->controls; }
  // Hides the base fixture's member of the same name. In this class tool is the waveform tool.
  WaveformTool* tool = nullptr;
};

TEST_F(WaveformPanel, FromTheWindowBetweenTheCursorsToTheSavedRecord) {
  openRhythm();
  // The later cursor is placed first: the window must come out the same, 3010 - 10 = 3000 samples
  // at 1 kHz, whatever the order of the cursors.
  placeCursors(0, {QPointF(3010.0, 0.0), QPointF(10.0, 0.0)});
  main().showWaveformAction->trigger();
  EXPECT_TRUE(gui->panels.HWaveform->isVisible());
  EXPECT_EQ(app.waveform.Wf_length, 3000);
  EXPECT_TRUE(w().zeroCrossings->isEnabled());
  EXPECT_FALSE(w().unitaryAverage->isEnabled());
  EXPECT_EQ(w().graph->plotCount(), 2);  // the window and the zero line

  // Below the 250 ms between two crossings of this rhythm.
  w().minimumInterval->setValue(100.0);
  QTest::mouseClick(w().zeroCrossings, Qt::LeftButton);
  // The crossings lie at about 11.9 + 250 k ms. The window from 10 to 3010 ms holds k = 0 to 11,
  // since the next one at about 3011.9 is just outside, and 12 crossings bound 11 cycles.
  EXPECT_EQ(app.waveform.NumOfWaveforms, 11);  // 12 upward crossings in 3 s
  EXPECT_NEAR(w().period->value(), 250.0, 1e-9);
  EXPECT_FALSE(w().zeroCrossings->isEnabled());
  EXPECT_TRUE(w().unitaryAverage->isEnabled());
  EXPECT_GT(countPixels(*w().graph, kZeroCrossingColour), 0);

  w().cycleCount->setValue(20);
  QTest::mouseClick(w().unitaryAverage, Qt::LeftButton);
  // Twenty cycles were asked for but only 11 exist, so the count is cut and written back to the
  // box.
  EXPECT_EQ(w().cycleCount->value(), 11);
  EXPECT_FALSE(w().unitaryAverage->isEnabled());
  EXPECT_TRUE(w().save->isEnabled());
  EXPECT_FALSE(app.waveform.windowHeld);
  EXPECT_NEAR(app.waveform.Wf[1001] - app.waveform.Wf[1002], 1.0, 1e-12);

  dialogs.fileAnswers.push_back({2, dir / "cycle.wfm"});
  QTest::mouseClick(w().save, Qt::LeftButton);
  // The last dialog shown is the message that the file was saved, so the file request is the one
  // before it.
  const ui::ScriptedDialogs::Shown& asked = dialogs.shown[dialogs.shown.size() - 2];
  EXPECT_EQ(asked.request.title, kWaveformSaveTitle);
  EXPECT_EQ(asked.request.startDirectory, defaultStartDirectory());
  EXPECT_EQ(asked.request.defaultPattern, "*.wfm");
  const std::vector<std::string> lines = linesOf(readText(dir / "cycle.wfm"));
  // Fatal, because lines[1000] is read below. Index 1000 is the 1001st line and holds the same 250
  // as the period box.
  ASSERT_EQ(lines.size(), 1006u);
  for (const std::string& line : lines) ASSERT_EQ(line.size(), 10u) << line;
  EXPECT_NEAR(std::stod(lines[1000]), 250.0, 1e-6);
  EXPECT_EQ(dialogs.messages().back(), "SAVED|Saved the waveform record in file " + (dir / "cycle.wfm").string() + ".");

  // Opening a recording dims the average and save commands.
  ASSERT_EQ(openByDialog(dir / "rhythm.tvk"), 1);
  EXPECT_FALSE(w().unitaryAverage->isEnabled());
  EXPECT_FALSE(w().save->isEnabled());
}

TEST_F(WaveformPanel, ANewWindowCannotBeAveragedWithTheCrossingsOfThePreviousOne) {
  openRhythm();
  placeCursors(0, {QPointF(10.0, 0.0), QPointF(3010.0, 0.0)});
  main().showWaveformAction->trigger();
  QTest::mouseClick(w().zeroCrossings, Qt::LeftButton);
  ASSERT_TRUE(w().unitaryAverage->isEnabled());
  placeCursors(0, {QPointF(10.0, 0.0), QPointF(300.0, 0.0)});
  main().showWaveformAction->trigger();
  // The crossings found belong to the 3000-sample window, and this one has 290 samples. Showing it
  // must clear them and dim the average until they are searched again.
  EXPECT_FALSE(w().unitaryAverage->isEnabled());
  EXPECT_TRUE(app.waveform.CrossOvers.empty());
}

TEST_F(WaveformPanel, Refusals) {
  openRhythm();
  placeCursors(0, {QPointF(10.0, 0.0)});
  main().showWaveformAction->trigger();
  EXPECT_EQ(dialogs.messages().back(), "Error!!!|You need atleast two cursors.");
  EXPECT_FALSE(gui->panels.HWaveform->isVisible());

  // A flat window: the panel shows, with the message, and nothing changes.
  setAttributesAccordingToChannel(*gui, 1);
  placeCursors(1, {QPointF(10.0, 0.0), QPointF(300.0, 0.0)});
  main().showWaveformAction->trigger();
  EXPECT_EQ(dialogs.messages().back(), "Error!!!|There is something wrong with your data.");
  EXPECT_TRUE(gui->panels.HWaveform->isVisible());
  EXPECT_FALSE(app.waveform.windowHeld);
  EXPECT_FALSE(w().zeroCrossings->isEnabled());

  // The flat channel and its two cursors are still in place, so this message shows that the zoom
  // is checked before the data.
  gui->timeWindow.ZoomIn = 1;
  main().showWaveformAction->trigger();
  EXPECT_EQ(dialogs.messages().back(), std::string("Error!!!|") + kZoomIsOnMessage);
}

}  // namespace
}  // namespace vantrel::test
