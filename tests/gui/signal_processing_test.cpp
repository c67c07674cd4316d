// The filter and Fourier panels, derivative and antiderivative, and the
// area and extreme readouts, driven through the started program.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/count_scale.h"
#include "formats/recording_io.h"
#include "gui_support.h"
#include "panels/display/channel_layout.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "panels/processing/filter_panel.h"
#include "panels/processing/fourier_panel.h"
#include "panels/processing/signal_commands.h"
#include "window/tool_panel.h"

namespace vantrel::test {
namespace {

// Three channels at 10 kHz, 2000 samples: channel 0 a 50 Hz sine on an
// offset with a 2 kHz ripple, channel 1 a ramp, channel 2 constant.
constexpr int kRate = 10000;
constexpr int kCount = 2000;

class SignalGuiTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    tool = signalTool(*gui);
    filter = filterTool(*gui);
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(filter, nullptr);
    writeTvk(dir / "rec0001.tvk", 3, kCount, kRate, [](int c, int j) -> std::int16_t {
      const double t = static_cast<double>(j) / kRate;
      if (c == 0)
        return static_cast<std::int16_t>(std::lround(1000 + 400 * std::sin(2 * std::numbers::pi * 50 * t) +
                                                     100 * std::sin(2 * std::numbers::pi * 2000 * t)));
      if (c == 1) return static_cast<std::int16_t>(j);
      return 200;
    });
    ASSERT_EQ(openByDialog(dir / "rec0001.tvk"), 1);
  }

  FilterControls& controls() { return *filter->controls; }
  ui::Graph& graphOf(int channel) {
    return *gui->display.Graphs[static_cast<std::size_t>(getGraphIndex(gui->display, channel))];
  }
  void setActive(int channel) { setAttributesAccordingToChannel(*gui, channel); }
  void placeTwoCursors(int channel, QPointF p1, QPointF p2) {
    gui->cursors.NumOfCursors = 2;
    SetCursors(*gui);
    graphOf(channel).setCursorPosition(1, p1.x(), p1.y());
    graphOf(channel).setCursorPosition(2, p2.x(), p2.y());
  }

  SignalTool* tool = nullptr;
  FilterTool* filter = nullptr;
};

TEST_F(SignalGuiTest, PreviewLeavesTheChannelAndIsReplacedThenCleared) {
  EXPECT_TRUE(controls().filter->isEnabled());
  const std::vector<double> values = app.rec.Ch_in_mV[0];
  const std::vector<std::int16_t> raw = app.rec.Data.toVector();
  ui::Graph& graph = graphOf(0);
  controls().replace->setChecked(false);
  controls().lowpassHz->setValue(300);
  controls().filter->click();
  EXPECT_NE(filter->LPhandle, -1);
  EXPECT_EQ(graph.plotCount(), 2);
  EXPECT_TRUE(controls().clear->isEnabled());
  // A second preview (normalising) takes the first one's place.
  controls().normalize->click();
  EXPECT_EQ(graph.plotCount(), 2);
  EXPECT_TRUE(graph.hasPlot(filter->LPhandle));
  EXPECT_EQ(app.rec.Ch_in_mV[0], values);
  EXPECT_EQ(app.rec.Data, raw);
  controls().clear->click();
  EXPECT_EQ(main().statusText(), QStringLiteral("Filter preview cleared"));
  EXPECT_EQ(filter->LPhandle, -1);
  EXPECT_EQ(filter->FilterGraphIndex, 0);
  EXPECT_EQ(graph.plotCount(), 1);
  EXPECT_FALSE(controls().clear->isEnabled());
}

TEST_F(SignalGuiTest, ReplaceWritesValuesAndRawCountsAndKeepsTheView) {
  setActive(0);
  ui::Graph& graph = graphOf(0);
  main().timeStart->setValue(20.0);
  main().timeEnd->setValue(80.0);
  graph.setXRange(20.0, 80.0);
  graph.setYRange(-1.0, 5.0);
  controls().design->setCurrentIndex(1);
  Filtertype(*gui);
  EXPECT_FALSE(controls().order->isEnabled());
  EXPECT_TRUE(controls().taps->isEnabled());
  controls().lowpassHz->setValue(500);
  const FilterSettings s = controls().settings();
  const std::vector<double> expected = filterChannel(app.rec.Ch_in_mV[0], app.rec.Dt, s).value;
  Filter(*gui);
  // The result was moved in as a replaced channel and is drawn from there.
  ASSERT_EQ(app.rec.Ch_in_mV.replaced(0).size(), expected.size());
  EXPECT_EQ(app.rec.Ch_in_mV.replaced(0).data(), app.rec.samples(0).values);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), app.rec.samples(0).values));
  EXPECT_EQ(app.rec.Ch_in_mV[0], expected);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(app.rec.Data[static_cast<std::size_t>(3 * i)],
              rawCount(expected[static_cast<std::size_t>(i)], countMapping(app.rec, 0)));
  }
  EXPECT_EQ(graph.xRange().min, 20.0);
  EXPECT_EQ(graph.xRange().max, 80.0);
  EXPECT_EQ(graph.yRange().min, -1.0);
  EXPECT_EQ(graph.yRange().max, 5.0);
  EXPECT_EQ(graph.plotCount(), 1);
  Clear(*gui);  // nothing to clear: the replaced channel stays
  EXPECT_EQ(app.rec.Ch_in_mV[0], expected);
}

TEST_F(SignalGuiTest, ImpossibleSettingsAreRefusedAndTypeNoneDoesNothing) {
  const std::vector<double> values = app.rec.Ch_in_mV[0];
  controls().lowpassHz->setValue(6000);  // above fs / 2
  doFilter(*gui, 0);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_TRUE(dialogs.messages()[0].starts_with("Error!|Cut-off frequencies must lie between 0 and 5000 Hz"));
  controls().type->setCurrentIndex(0);
  doFilter(*gui, 0);
  doFilter(*gui, 9);  // a channel the recording does not have
  EXPECT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(app.rec.Ch_in_mV[0], values);
}

TEST_F(SignalGuiTest, ConstantChannelNormalisesToZeros) {
  Normalize_channel(*gui, 2);
  EXPECT_EQ(app.rec.Ch_in_mV[2], std::vector<double>(kCount, 0.0));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(app.rec.Data[static_cast<std::size_t>(3 * i + 2)], 0);
}

TEST_F(SignalGuiTest, DerivativeAndBackWithTheErrorPanelOnAPlainChannel) {
  setActive(1);
  const std::vector<double> ramp = app.rec.Ch_in_mV[1];
  const std::vector<std::int16_t> raw = app.rec.Data.toVector();
  tool->derivativeAction->trigger();
  EXPECT_EQ(tool->derivative.Dev_flag[1], 1);
  for (double d : app.rec.Ch_in_mV[1]) ASSERT_NEAR(d, 0.00244141 / 0.1, 1e-9);
  EXPECT_EQ(app.rec.Data, raw);
  // Another channel becomes active and back: the kept first values survive.
  setActive(0);
  gui->channelLayout.clear_data();
  setActive(1);
  tool->antiderivativeAction->trigger();
  for (int i = 0; i < kCount; ++i)
    ASSERT_NEAR(app.rec.Ch_in_mV[1][static_cast<std::size_t>(i)], ramp[static_cast<std::size_t>(i)], 1e-9);
  EXPECT_FALSE(gui->panels.HError2->isVisible());
  tool->antiderivativeAction->trigger();
  EXPECT_TRUE(gui->panels.HError2->isVisible());
  EXPECT_EQ(gui->panels.HError2->message(), kNotDerivatedMessage);
}

TEST_F(SignalGuiTest, OpeningAnotherRecordingMakesEveryChannelPlain) {
  setActive(1);
  Derivative(*gui);
  ASSERT_EQ(openByDialog(dir / "rec0001.tvk"), 1);
  EXPECT_EQ(tool->derivative.Dev_flag[1], 0);
  EXPECT_EQ(tool->derivative.Org_data[1][0], 0.0);
}

TEST_F(SignalGuiTest, ReadoutsFollowTheCursorsAndTheAreaMessage) {
  setActive(2);  // constant 200 counts = 0.488282 V
  const double value = app.rec.Ch_in_mV[2][0];
  placeTwoCursors(2, QPointF(10.0, value - 5.0), QPointF(20.0, 0.0));
  Get_cursor_Values(*gui);
  EXPECT_NEAR(main().areaReadout->value(), 50.0, 1e-6);  // 100 samples of 5 x 0.1 ms
  EXPECT_NEAR(main().areaAboveReadout->value(), 50.0, 1e-6);
  EXPECT_NEAR(main().maximumReadout->value(), 5.0, 1e-6);
  EXPECT_NEAR(main().minimumReadout->value(), 5.0, 1e-6);
  tool->areaAction->trigger();
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0],
            "Area!!!|Area under the curve is 50.000000 V-msec.\nArea above the black horizontal cursor is "
            "50.000000 "
            "V-msec");

  gui->cursors.NumOfCursors = 1;
  SetCursors(*gui);
  AreaCurve(*gui);
  ASSERT_EQ(dialogs.messages().size(), 2u);
  EXPECT_EQ(dialogs.messages()[1], "Error!!!|You need atleast two cursors.");
}

// Two right clicks give two cursors: the area and extremes belong to them at
// once, before either cursor is moved.
TEST_F(SignalGuiTest, ASecondCursorFillsTheAreaReadoutsAsItAppears) {
  setActive(2);  // constant 200 counts = 0.488282 V
  ui::Graph& graph = graphOf(2);
  QTest::mouseClick(&graph, Qt::RightButton, {}, graph.rect().center());
  QTest::mouseClick(&graph, Qt::RightButton, {}, graph.rect().center());
  ASSERT_EQ(graph.cursorCount(), 2);
  const double value = app.rec.Ch_in_mV[2][0];
  EXPECT_NEAR(main().maximumReadout->value(), value - graph.cursorPosition(1).y(), 1e-6);
  const double area = main().areaReadout->value();
  const double above = main().areaAboveReadout->value();
  Get_cursor_Values(*gui);  // what a first move of the cursors would show
  EXPECT_EQ(main().areaReadout->value(), area);
  EXPECT_EQ(main().areaAboveReadout->value(), above);
}

TEST_F(SignalGuiTest, FourierRewritesTheEndAndPlotsTheBins) {
  FourierControls& f = *fourierControls(*gui);
  setActive(0);
  f.startMs->setValue(0.0);
  f.endMs->setValue(100.0);
  f.compute->click();
  EXPECT_DOUBLE_EQ(f.endMs->value(), 51.2);
  EXPECT_EQ(f.axisMaximum->value(), 256.0);
  EXPECT_EQ(f.spectrum->plotCount(), 1);
  f.axisMinimum->setValue(10.0);
  f.axisMaximum->setValue(3000.0);
  SetFourierGraph(*gui);
  EXPECT_EQ(f.spectrum->xRange().min, 10.0);
  EXPECT_EQ(f.spectrum->xRange().max, 3000.0);

  f.startMs->setValue(40.0);
  f.endMs->setValue(40.0);
  DoFourier(*gui);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0], "Error!|From time cannot be greater than or equal to to time.");
  EXPECT_EQ(f.spectrum->plotCount(), 1);
}

// 1024 samples at 10 kHz put bins 9.765625 Hz apart: the 50 Hz sine is
// largest in bin 5 (the offset's bin 0 is not shown).
TEST_F(SignalGuiTest, FourierReadsOutItsLargestBin) {
  FourierControls& f = *fourierControls(*gui);
  setActive(0);
  f.startMs->setValue(0.0);
  f.endMs->setValue(200.0);
  f.compute->click();
  EXPECT_TRUE(f.largestBin->text().startsWith(QStringLiteral("Largest bin: 48.8281 Hz, power ")))
      << f.largestBin->text().toStdString();
}

// The area and extreme readouts and the y-range boxes belong to the trace on
// screen: after a derivative they are the derivative's.
TEST_F(SignalGuiTest, ReadoutsFollowADerivative) {
  setActive(1);  // the ramp: one count per sample
  placeTwoCursors(1, QPointF(10.0, 0.0), QPointF(20.0, 0.0));
  Get_cursor_Values(*gui);
  ASSERT_GT(main().maximumReadout->value(), 0.4);  // 200 counts at 20 ms
  Derivative(*gui);
  const double slope = 0.00244141 / 0.1;  // V per ms
  EXPECT_NEAR(main().maximumReadout->value(), slope, 1e-6);
  EXPECT_NEAR(main().minimumReadout->value(), slope, 1e-6);
  EXPECT_NEAR(main().areaReadout->value(), 100 * slope * 0.1, 1e-6);
  const ui::AxisRange y = graphOf(1).yRange();
  EXPECT_NEAR(main().yMinimum->value(), y.min, 1e-3);
  EXPECT_NEAR(main().yMaximum->value(), y.max, 1e-3);
  Antiderivative(*gui);
  // Back to the ramp: its largest value between the cursors is the last
  // sample before 20 ms.
  EXPECT_NEAR(main().maximumReadout->value(), app.rec.Ch_in_mV[1][199], 1e-6);
  // Normalising with Replace changes the values too.
  controls().replace->setChecked(true);
  Normalize_channel(*gui, 1);
  EXPECT_NEAR(main().maximumReadout->value(), app.rec.Ch_in_mV[1][199], 1e-6);
  EXPECT_LT(main().maximumReadout->value(), 0.0);  // below the mean of the whole ramp
}

// Another recording: no readout keeps a number of the previous one.
TEST_F(SignalGuiTest, OpeningAnotherRecordingLeavesNoReadoutOfThePreviousOne) {
  setActive(2);
  placeTwoCursors(2, QPointF(10.0, 0.0), QPointF(20.0, 0.0));
  Get_cursor_Values(*gui);
  ASSERT_GT(main().maximumReadout->value(), 0.4);
  writeTvk(dir / "rec0002.tvk", 3, kCount, kRate, [](int, int) -> std::int16_t { return -300; });
  ASSERT_EQ(openByDialog(dir / "rec0002.tvk"), 1);
  const ui::Graph* graph = gui->display.Graphs[static_cast<std::size_t>(getGraphIndex(gui->display, main().activeChannel->value()))];
  const bool twoCursors = graph != nullptr && graph->cursorCount() == 2;
  for (QDoubleSpinBox* box : {main().areaReadout, main().areaAboveReadout, main().maximumReadout, main().minimumReadout}) {
    if (twoCursors) {
      EXPECT_LT(box->value(), 0.0);  // the new recording's -0.73 V
    } else {
      EXPECT_EQ(box->value(), box->minimum());
      EXPECT_EQ(box->text().trimmed(), QString());  // shows blank
    }
  }
}

// Samples replaced by a filter or normalising are marked in the title and
// offered for saving before anything drops them.
TEST_F(SignalGuiTest, ReplacedSamplesAreOfferedForSavingBeforeTheyAreDropped) {
  int exited = -1;
  gui->exitProcess = [&exited](int status) { exited = status; };
  EXPECT_EQ(main().windowTitle(), QStringLiteral("rec0001.tvk \u2014 Vantrel"));
  controls().replace->setChecked(true);
  Normalize_channel(*gui, 2);
  EXPECT_EQ(main().windowTitle(), QStringLiteral("rec0001.tvk* \u2014 Vantrel"));
  writeTvk(dir / "rec0002.tvk", 1, 100, kRate, [](int, int j) { return static_cast<std::int16_t>(j); });

  // Cancel keeps everything: the open, the quit and closing the window.
  dialogs.buttonAnswers = {3, 3, 3};
  EXPECT_EQ(openByDialog(dir / "rec0002.tvk"), 0);
  EXPECT_EQ(app.files.Filename_san_path, "rec0001.tvk");
  EXPECT_EQ(dialogs.shown.back().title, "Unsaved changes");
  EXPECT_EQ(dialogs.shown.back().text, "Save changes to rec0001.tvk?");
  Quit(*gui);
  EXPECT_EQ(exited, -1);
  main().show();
  EXPECT_FALSE(main().close());
  EXPECT_TRUE(main().isVisible());
  EXPECT_EQ(dialogs.unanswered, 0);

  // Save asks for the file, writes it, and the open goes ahead.
  dialogs.chooseFile(dir / "rec0002.tvk");
  dialogs.fileAnswers.push_back({2, dir / "kept.tvk"});
  dialogs.buttonAnswers = {1};
  EXPECT_EQ(open_the_file(*gui, 0), 1);
  EXPECT_EQ(app.files.Filename_san_path, "rec0002.tvk");
  EXPECT_EQ(main().windowTitle(), QStringLiteral("rec0002.tvk \u2014 Vantrel"));
  const Result<Recording> kept = readRecording(dir / "kept.tvk");
  ASSERT_TRUE(kept.ok()) << kept.error;
  EXPECT_EQ(kept.value.Ch_in_mV[2], std::vector<double>(kCount, 0.0));

  // Discard drops the change; an unchanged recording asks nothing.
  Normalize_channel(*gui, 0);
  dialogs.buttonAnswers = {2};
  Quit(*gui);
  EXPECT_EQ(exited, 1);
  exited = -1;
  setRecordingChanged(*gui, false);
  const std::size_t shown = dialogs.shown.size();
  Quit(*gui);
  EXPECT_EQ(exited, 1);
  EXPECT_EQ(dialogs.shown.size(), shown);
}

}  // namespace
}  // namespace vantrel::test
