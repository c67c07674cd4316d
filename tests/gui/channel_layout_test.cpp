// The channel controls of the main window: the active-channel box skipping
// switched-off channels, channel checkboxes, plus and minus, the offset
// slider, the y boxes and divisions, colour and thickness, scaling and moving
// channels, driven by real mouse and key events.
#include "panels/display/channel_layout.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/window_math.h"
#include "navigation_fixture.h"
#include "ui/colour_box.h"
#include "ui/offset_slider.h"

namespace vantrel::test {
namespace {

TEST(ChannelMath, SwitchedOffChannelsAreSkippedInTheDirectionOfChangeWithWrap) {
  struct Case {
    int v, direction;
    PerChannel<int> check;
    int n, want;
  };
  const PerChannel<int> twoOff{1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  const PerChannel<int> threeOff{1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
  const PerChannel<int> allOff{};
  // With every channel off the search gives up after 11 steps.
  for (const Case& c :
       {Case{2, 1, twoOff, 4, 3}, Case{2, -1, twoOff, 4, 1}, Case{3, 1, threeOff, 4, 0},
        Case{3, -1, threeOff, 4, 2}, Case{1, 1, twoOff, 4, 1}, Case{0, -1, PerChannel<int>{0, 1, 1}, 3, 2},
        Case{1, 1, allOff, 3, 0}, Case{9, 1, twoOff, 4, 3}}) {
    EXPECT_EQ(skipSwitchedOffChannels(c.v, c.direction, c.check, c.n), c.want) << c.v << " " << c.direction;
  }
}

TEST(ChannelMath, YRangesKeepTheirCentreOrTheirSpan) {
  struct Case {
    YRange got, want;
  };
  for (const Case& c : {Case{plusRange({-80, 40}), {-50, 10}}, Case{minusRange({-80, 40}), {-140, 100}},
                        Case{recentredRange({-80, 40}, 0), {-60, 60}}, Case{typedYRange(5, 5), {5, 6}},
                        Case{typedYRange(7, 2), {7, 8}}, Case{typedYRange(-1, 3), {-1, 3}}}) {
    EXPECT_DOUBLE_EQ(c.got.lo, c.want.lo);
    EXPECT_DOUBLE_EQ(c.got.hi, c.want.hi);
  }
}

class ChannelLayout : public NavigationTest {
 protected:
  // Channel c holds 1000 c + j at sample j: every sample tells its channel.
  static double value(int c, int j) { return 1000.0 * c + j; }
  void show4() { show(4, 400, 1.0, value); }
  QCheckBox* checkbox(int c) { return main().CHECK[static_cast<std::size_t>(c)]; }
  int active() { return main().activeChannel->value(); }
  void stepActive(Qt::Key key) { QTest::keyClick(main().activeChannel, key); }
  void fixYRange(double lo, double hi) {
    type(main().yMinimum, lo);
    type(main().yMaximum, hi);
  }
  void expectYRange(int slot, double lo, double hi) {
    EXPECT_DOUBLE_EQ(yRange(slot).min, lo);
    EXPECT_DOUBLE_EQ(yRange(slot).max, hi);
    EXPECT_NEAR(main().yMinimum->value(), lo, 5e-4);
    EXPECT_NEAR(main().yMaximum->value(), hi, 5e-4);
  }
};

TEST_F(ChannelLayout, TheActiveChannelBoxSkipsSwitchedOffChannelsAndWraps) {
  show4();
  QTest::mouseClick(checkbox(2), Qt::LeftButton);  // channels 0, 1, 3 shown
  ASSERT_EQ(gui->display.NumOfWindows, 3);
  ASSERT_EQ(app.Check[2], 0);
  stepActive(Qt::Key_Up);
  EXPECT_EQ(active(), 1);
  stepActive(Qt::Key_Up);  // 2 is off: on to 3
  EXPECT_EQ(active(), 3);
  stepActive(Qt::Key_Down);  // 2 is off: down to 1
  EXPECT_EQ(active(), 1);

  QTest::mouseClick(checkbox(2), Qt::LeftButton);
  QTest::mouseClick(checkbox(3), Qt::LeftButton);  // channel 3 off
  stepActive(Qt::Key_Up);
  stepActive(Qt::Key_Up);
  EXPECT_EQ(active(), 2);
  stepActive(Qt::Key_Up);  // 3 is off: wraps to 0
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(main().activeChannel->styleSheet().contains(QStringLiteral("#0000ff")), true);
}

TEST_F(ChannelLayout, SwitchingAChannelRebuildsTheGraphsWithTheirCursors) {
  show4();
  rightClick(graph(0));
  rightClick(graph(0));
  ASSERT_EQ(gui->cursors.NumOfCursors, 2);
  type(main().timeStart, 100);
  type(main().timeEnd, 200);
  QTest::mouseClick(checkbox(1), Qt::LeftButton);
  EXPECT_EQ(gui->display.NumOfWindows, 3);
  EXPECT_EQ(gui->display.Chans, (PerChannel<int>{0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(graph(slot).cursorCount(), 2) << slot;
  EXPECT_TRUE(showsWindow(100, 200));
  QTest::mouseClick(checkbox(1), Qt::LeftButton);
  EXPECT_EQ(gui->display.NumOfWindows, 4);
  EXPECT_EQ(app.Check[1], 1);
}

TEST_F(ChannelLayout, PlusMinusAndTheYBoxesChangeOneGraphsRange) {
  show4();
  leftClick(graph(1), 50, 1050);
  fixYRange(-80, 40);
  expectYRange(1, -80, 40);
  EXPECT_TRUE(graph(0).yAutoscale());

  QTest::mouseClick(gui->display.Plus[1], Qt::LeftButton);
  expectYRange(1, -50, 10);
  QTest::mouseClick(gui->display.Minus[1], Qt::LeftButton);
  QTest::mouseClick(gui->display.Minus[1], Qt::LeftButton);
  expectYRange(1, -140, 100);

  // Plus on another graph makes its channel active first.
  const ui::AxisRange r3 = yRange(3);
  QTest::mouseClick(gui->display.Plus[3], Qt::LeftButton);
  EXPECT_EQ(active(), 3);
  const double quarter = (r3.max - r3.min) / 4;
  expectYRange(3, r3.min + quarter, r3.max - quarter);

  // A maximum not above the minimum becomes minimum + 1.
  fixYRange(5, 5);
  expectYRange(3, 5, 6);
}

TEST_F(ChannelLayout, TheOffsetSliderMovesTheTraceAndKeepsItsSpan) {
  ASSERT_FALSE(main().offsetSlider->isEnabled());
  // Channel 1 rises from -100 to 100: its graph autoscales to [-100, 100].
  show(2, 401, 1.0, [](int c, int j) { return c == 1 ? 0.5 * j - 100 : double(j); });
  EXPECT_TRUE(main().offsetSlider->isEnabled());
  leftClick(graph(1), 50, 0);
  OffsetSlider& slider = *main().offsetSlider;
  EXPECT_EQ(slider.minimumValue(), -100);
  EXPECT_EQ(slider.maximumValue(), 100);
  EXPECT_EQ(slider.value(), gui->display.Offset[1]);
  EXPECT_EQ(slider.fillColour(), gui->display.Colors[1]);

  fixYRange(-80, 40);
  // Down to the bottom, then five pages of a tenth each up: the centre 0.
  QTest::keyClick(&slider, Qt::Key_Home);
  expectYRange(1, -160, -40);
  for (int i = 0; i < 5; ++i) QTest::keyClick(&slider, Qt::Key_PageUp);
  EXPECT_EQ(slider.value(), 0.0);
  expectYRange(1, -60, 60);
  EXPECT_EQ(gui->display.Offset[1], 0.0);
  EXPECT_TRUE(graph(0).yAutoscale());
}

TEST_F(ChannelLayout, ZeroYDivisionsAreRefusedWithAMessage) {
  show4();
  type(main().yDivisions, 6);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(graph(slot).yDivisions(), 6);
  type(main().yDivisions, 0);
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Error!!!|Number divisions can't be zero."});
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(graph(slot).yDivisions(), 6);
}

TEST_F(ChannelLayout, ScalingMultipliesTheActiveChannelButNotTheRawSamples) {
  show4();
  const std::vector<std::int16_t> raw = app.rec.Data.toVector();
  leftClick(graph(1), 50, 1050);
  type(main().scaleFactor, 1000);
  EXPECT_EQ(main().scaleFactor->value(), 1.0);
  for (int j : {0, 7, 399}) {
    EXPECT_EQ(app.rec.Ch_in_mV[1][static_cast<std::size_t>(j)], 1000.0 * value(1, j)) << j;
    EXPECT_EQ(app.rec.Ch_in_mV[2][static_cast<std::size_t>(j)], value(2, j)) << j;
  }
  EXPECT_EQ(app.rec.Data, raw);
  EXPECT_GE(yRange(1).max, 1000.0 * value(1, 399));  // the graphs were rebuilt

  leftClick(graph(1), 50, 1e6);
  type(main().scaleFactor, 0);  // ignored, and the box shows 1 again
  EXPECT_EQ(app.rec.Ch_in_mV[1][7], 1000.0 * value(1, 7));
  EXPECT_EQ(main().scaleFactor->value(), 1.0);
}

TEST_F(ChannelLayout, MovingAChannelMovesItWhole) {
  show4();
  const std::vector<std::int16_t> raw = app.rec.Data.toVector();
  app.rec.Units[2] = "uV";
  const PerChannel<int> colours = gui->display.Colors;
  leftClick(graph(2), 50, 2050);
  QTest::mouseClick(main().moveDown, Qt::LeftButton);
  // Each graph is drawn from its new channel's samples, converted or not.
  EXPECT_GT(yRange(2).min, value(2, 399));
  EXPECT_LT(yRange(3).max, value(3, 0));
  EXPECT_EQ(app.rec.Ch_in_mV[2][5], value(3, 5));
  EXPECT_EQ(app.rec.Ch_in_mV[3][5], value(2, 5));
  EXPECT_EQ(main().channelName(2), "ch3");
  EXPECT_EQ(main().channelName(3), "ch2");
  EXPECT_EQ(graph(2).label(), "ch3");
  EXPECT_EQ(graph(3).label(), "ch2");
  EXPECT_EQ(active(), 3);
  // Raw counts, unit and colour go with the samples; the readout shows the moved channel's unit.
  for (std::size_t j = 0; j < 5; ++j) {
    EXPECT_EQ(app.rec.Data[4 * j + 2], raw[4 * j + 3]);
    EXPECT_EQ(app.rec.Data[4 * j + 3], raw[4 * j + 2]);
  }
  EXPECT_EQ(app.rec.Units[3], "uV");
  EXPECT_EQ(main().deltaYLabel->text(), "dY (uV)");
  EXPECT_EQ(gui->display.Colors[3], colours[2]);
  EXPECT_EQ(gui->display.Colors[2], colours[3]);

  // The last channel does not move down, nor the first up.
  QTest::mouseClick(main().moveDown, Qt::LeftButton);
  EXPECT_EQ(app.rec.Ch_in_mV[3][5], value(2, 5));
  leftClick(graph(0), 50, 50);
  QTest::mouseClick(main().moveUp, Qt::LeftButton);
  EXPECT_EQ(app.rec.Ch_in_mV[0][5], value(0, 5));
  leftClick(graph(1), 50, 1050);
  QTest::mouseClick(main().moveUp, Qt::LeftButton);
  EXPECT_EQ(app.rec.Ch_in_mV[0][5], value(1, 5));
  EXPECT_EQ(active(), 0);
}

TEST_F(ChannelLayout, ColourAndThicknessApplyToTheActiveChannel) {
  show4();
  leftClick(graph(1), 50, 1050);
  EXPECT_EQ(main().channelColour->value(), gui->display.Colors[1]);
  main().channelColour->setFocus();
  QTest::keyClick(main().channelColour, Qt::Key_Down);
  const int chosen = main().channelColour->value();
  EXPECT_NE(chosen, 0xFF0000);
  EXPECT_EQ(gui->display.Colors[1], chosen);
  EXPECT_TRUE(checkbox(1)->styleSheet().contains(QStringLiteral("#%1").arg(chosen, 6, 16, QLatin1Char('0'))));
  EXPECT_EQ(active(), 1);

  QTest::mouseClick(main().thickLine, Qt::LeftButton);
  EXPECT_EQ(gui->display.LineThickness[1], kThickLine);
  EXPECT_EQ(gui->display.LineThickness[0], kThinLine);
  // Another channel shows its own state.
  leftClick(graph(0), 50, 50);
  EXPECT_FALSE(main().thickLine->isChecked());
  EXPECT_EQ(main().channelColour->value(), gui->display.Colors[0]);
  leftClick(graph(1), 50, 1050);
  EXPECT_TRUE(main().thickLine->isChecked());
}

}  // namespace
}  // namespace vantrel::test
