// The trigger panel from the GUI: windows near the ends of the recording,
// the refusals of the trigger, the overlay and the averages of the ticked
// channels, cursor readings into the comment, reset, close and printing.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>

#include "formats/recording_io.h"
#include "spike_gui_fixture.h"

namespace vantrel::test {
namespace {

using TriggerPanel = SpikeGuiTest;

struct WindowCase {
  const char* name;
  std::vector<double> spikesMs;
  double beforeMs, afterMs;
  double firstX, lastX;  // the overlay's extent on the time axis (ms)
};

class TriggerWindows : public SpikeGuiTest, public ::testing::WithParamInterface<WindowCase> {};

// Each event's samples stand at their true offsets from it; windows cut by
// either end of the recording still count fully in the average's divisor.
TEST_P(TriggerWindows, OverlayAndAverageKeepEverySampleAtItsOffset) {
  const WindowCase& c = GetParam();
  openExample(c.spikesMs);
  extractAt(1.0);
  ASSERT_EQ(tool->state.Num_spikes, static_cast<int>(c.spikesMs.size()));
  spikes().triggerSource->setCurrentIndex(0);
  spikes().windowBefore->setValue(c.beforeMs);
  spikes().windowAfter->setValue(c.afterMs);
  QTest::mouseClick(spikes().trigger, Qt::LeftButton);

  const TriggerAverages& a = tool->state.trigger;
  const auto pre = static_cast<int>(std::lround(c.beforeMs * 10));
  ASSERT_EQ(a.Num_pts_in_window, pre + static_cast<int>(std::lround(c.afterMs * 10)));
  const ui::AxisRange x = triggerPanel().graph->xRange();
  EXPECT_NEAR(x.min, c.firstX, 1e-9);
  EXPECT_NEAR(x.max, c.lastX, 1e-9);

  // Channel 1 at window index i: the sum over the events inside the
  // recording, divided by the number of all events.
  const std::vector<double>& x1 = app.rec.Ch_in_mV[1];
  for (int i = 0; i < a.Num_pts_in_window; ++i) {
    double sum = 0.0;
    for (double t : c.spikesMs) {
      const long s = std::lround(t * 10) - pre + i;
      if (s >= 0 && s < kSamples) sum += x1[static_cast<std::size_t>(s)];
    }
    ASSERT_NEAR(a.Spike_average[1][static_cast<std::size_t>(i)], sum / static_cast<double>(c.spikesMs.size()),
                1e-12)
        << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TriggerPanel, TriggerWindows,
    ::testing::Values(WindowCase{"Inside", {500.0}, 2.0, 8.0, -2.0, 7.9},
                      WindowCase{"NearTheStart", {1.0}, 2.0, 8.0, -1.0, 7.9},
                      WindowCase{"NearTheEnd", {999.5}, 2.0, 8.0, -2.0, 0.4},
                      WindowCase{"CutAndWholeTogether", {1.0, 500.0, 999.5}, 2.0, 8.0, -2.0, 7.9},
                      WindowCase{"AfterOnly", {500.0}, 0.0, 8.0, 0.0, 7.9}),
    [](const auto& info) { return std::string(info.param.name); });

struct TriggerRefusal {
  const char* name;
  int source;
  void (*extract)(SpikeTool&);  // a range extraction run first, or null
  const char* message;          // on the second error panel
};

class TriggerRefusals : public SpikeGuiTest, public ::testing::WithParamInterface<TriggerRefusal> {};

TEST_P(TriggerRefusals, ShowTheirMessageOnTheSecondErrorPanel) {
  const TriggerRefusal& r = GetParam();
  openExample();
  placeCursors(0, {QPointF(60.0, 1.0), QPointF(950.0, 1.0)});
  Extract_data_between(*tool);  // before the spike extraction below, which clears the range flags
  extractAt(1.0);
  placeCursors(0, {QPointF(60.0, 1.0), QPointF(950.0, 1.0)});
  if (r.extract != nullptr) r.extract(*tool);
  spikes().triggerSource->setCurrentIndex(r.source);
  QTest::mouseClick(spikes().trigger, Qt::LeftButton);

  EXPECT_TRUE(gui->panels.HError2->isVisible());
  EXPECT_EQ(gui->panels.HError2->message(), r.message);
  EXPECT_FALSE(gui->panels.HTrigger->isVisible());
  EXPECT_EQ(triggerPanel().graph->plotCount(), 0);
  EXPECT_TRUE(dialogs.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    TriggerPanel, TriggerRefusals,
    ::testing::Values(
        TriggerRefusal{"BeforeNotExtracted", 1, nullptr, "Error!!! First extract bursts before cursor 1."},
        TriggerRefusal{"BetweenNotExtractedSinceTheSpikes", 2, nullptr,
                       "Error!!! First extract bursts between cursor."},
        TriggerRefusal{"AfterNotExtracted", 3, nullptr, "Error!!! First extract bursts after cursor 2."},
        // No burst starts before 60 ms: the range is extracted but has no events.
        TriggerRefusal{"ARangeWithoutBursts", 1, Extract_data_before,
                       "Error!!! Extract spikes before applying trigger."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TriggerPanel, NegativeWindowsAreRefusedAndTheAveragesKept) {
  openExample();
  extractAt(1.0);
  Trigger(*tool);
  const TriggerAverages kept = tool->state.trigger;
  ASSERT_EQ(kept.Num_pts_in_window, 100);

  spikes().windowBefore->setValue(-2.0);
  Trigger(*tool);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].rfind("Error!!!|", 0), 0u);
  EXPECT_EQ(tool->state.trigger.Num_pts_in_window, kept.Num_pts_in_window);
  EXPECT_EQ(tool->state.trigger.Spike_average[1], kept.Spike_average[1]);
}

TEST_F(TriggerPanel, OnlyTickedChannelsAreAveragedAndAverageAllDrawsThem) {
  openExample({200.0, 500.0}, 3);
  extractAt(1.0);
  {
    const QSignalBlocker quiet(main().CHECK[1]);
    main().CHECK[1]->setChecked(false);
  }
  Trigger(*tool);
  const TriggerAverages& a = tool->state.trigger;
  EXPECT_EQ(a.Spike_average[1], std::vector<double>(100, 0.0));
  EXPECT_NE(a.Spike_average[2], std::vector<double>(100, 0.0));
  EXPECT_EQ(triggerPanel().graph->plotCount(), 2 * 2 + 1);  // channels 0 and 2, two events each, the line
  EXPECT_GT(countPixels(*triggerPanel().graph, kEventLineColour), 0);

  {
    const QSignalBlocker quiet(main().CHECK[1]);
    main().CHECK[1]->setChecked(true);
  }
  QTest::mouseClick(triggerPanel().averageAll, Qt::LeftButton);
  EXPECT_EQ(triggerPanel().graph->plotCount(), 3 + 1);
  // The averages keep their place on the time axis whatever the boxes say now.
  spikes().windowBefore->setValue(5.0);
  Average_all(*tool);
  EXPECT_NEAR(triggerPanel().graph->xRange().min, -2.0, 1e-9);
  EXPECT_NEAR(triggerPanel().graph->xRange().max, 7.9, 1e-9);

  // Saving the averages twice writes the same samples.
  dialogs.fileAnswers.push_back({2, dir / "a.tvk"});
  dialogs.fileAnswers.push_back({2, dir / "b.tvk"});
  SaveSpikeAverage(*tool);
  SaveSpikeAverage(*tool);
  const Result<Recording> first = readRecording(dir / "a.tvk");
  const Result<Recording> second = readRecording(dir / "b.tvk");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value.NumChannels, 3);
  EXPECT_EQ(first.value.Data, second.value.Data);
}

TEST_F(TriggerPanel, CursorReadingsGoIntoTheCommentUntilReset) {
  openExample();
  extractAt(1.0);
  Trigger(*tool);
  TriggerControls& t = triggerPanel();
  t.graph->setCursorPosition(1, 3.0, 0.0);
  QTest::mouseClick(t.readCursor, Qt::LeftButton);
  EXPECT_NEAR(t.cursorX->value(), t.graph->cursorPosition(1).x(), 1e-6);
  EXPECT_NEAR(t.cursorY->value(), t.graph->cursorPosition(1).y(), 1e-6);

  t.cursorX->setValue(12.5);
  t.cursorY->setValue(-3.25);
  QTest::mouseClick(t.writeCursor, Qt::LeftButton);
  t.cursorX->setValue(1.0);
  QTest::mouseClick(t.writeCursor, Qt::LeftButton);
  EXPECT_EQ(main().comment->toPlainText().toStdString(),
            "test recording\n12.500000, -3.250000\n1.000000, -3.250000");

  QTest::mouseClick(t.reset, Qt::LeftButton);
  EXPECT_EQ(t.graph->plotCount(), 0);
  EXPECT_EQ(main().comment->toPlainText().toStdString(), "test recording");  // the file's own comment stays

  gui->panels.HTrigger->close->click();
  EXPECT_FALSE(gui->panels.HTrigger->isVisible());
}

TEST_F(TriggerPanel, PrintsThePanelToPdfWithoutAPrinter) {
  if (!QPrinterInfo::availablePrinters().isEmpty())
    GTEST_SKIP() << "a printer is installed: print shows its dialog";
  openExample();
  extractAt(1.0);
  Trigger(*tool);
  dialogs.fileAnswers.push_back({2, dir / "trigger.pdf"});
  QTest::mouseClick(triggerPanel().print, Qt::LeftButton);
  const std::vector<std::uint8_t> pdf = readBytes(dir / "trigger.pdf");
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
  EXPECT_TRUE(dialogs.messages().empty());

  dialogs.fileAnswers.push_back({2, dir / "missing" / "trigger.pdf"});
  print(*tool);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace vantrel::test
