// Cursors and their readouts: right-click cycling, left click choosing the
// channel, lock-to-data snapping, synchronised cursors, the cursor-time box
// and the menu check items, driven by real mouse and key events.
#include "panels/display/cursors.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "navigation_fixture.h"
#include "panels/display/time_window.h"

namespace vantrel::test {
namespace {

class Cursors : public NavigationTest {
 protected:
  // Three channels of 1000 ms at 0.5 ms. Channel 0 rises by 0.25 per sample
  // from -82.5, so each sample has its own value (sample 80, at 40 ms, is
  // -62.5); channels 1 and 2 are slow ramps.
  static double value(int c, int j) { return c == 0 ? 0.25 * j - 82.5 : (c + 1) * 0.01 * j; }
  void show3() { show(3, 2000, 0.5, value, "pA"); }

  void setCursorCount(int wanted) {
    for (int guard = 0; guard < 3 && graph(0).cursorCount() != wanted; ++guard) rightClick(graph(0));
    ASSERT_EQ(graph(0).cursorCount(), wanted);
  }
  bool readoutsEnabled() {
    const bool on = main().areaReadout->isEnabled();
    for (QWidget* w : {main().areaAboveReadout, main().maximumReadout, main().minimumReadout}) {
      EXPECT_EQ(w->isEnabled(), on);
    }
    return on;
  }
};

TEST_F(Cursors, RightClicksCycleEveryGraphThroughOneTwoAndNoCursors) {
  show3();
  EXPECT_EQ(graph(0).cursorCount(), 0);
  EXPECT_FALSE(readoutsEnabled());
  struct Step {
    int cursors;
    bool readouts;
  };
  for (const Step& step : {Step{1, false}, Step{2, true}, Step{0, false}, Step{1, false}}) {
    rightClick(graph(1));
    EXPECT_EQ(gui->cursors.NumOfCursors, step.cursors);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(graph(slot).cursorCount(), step.cursors) << slot;
    EXPECT_EQ(readoutsEnabled(), step.readouts);
  }
  rightClick(graph(0));
  EXPECT_EQ(graph(2).cursorAppearance(1).colour, kCursor1Colour);
  EXPECT_EQ(graph(2).cursorAppearance(2).colour, kCursor2Colour);

  // The count cycles from what the active graph shows: a rebuilt graph has
  // no cursors, so the next right click gives one, not none.
  QTest::mouseClick(main().replot, Qt::LeftButton);
  ASSERT_EQ(graph(0).cursorCount(), 0);
  ASSERT_EQ(gui->cursors.NumOfCursors, 2);
  rightClick(graph(0));
  EXPECT_EQ(graph(0).cursorCount(), 1);
}

TEST_F(Cursors, ALeftClickMakesTheGraphsChannelActive) {
  show3();
  EXPECT_EQ(main().activeChannel->value(), 0);
  EXPECT_EQ(main().deltaYLabel->text(), QStringLiteral("dY (pA)"));
  leftClick(graph(2), 300, 5);
  EXPECT_EQ(main().activeChannel->value(), 2);
  EXPECT_DOUBLE_EQ(main().yMinimum->value(), yRange(2).min);
}

TEST_F(Cursors, LockedCursorsSnapToTheSampleAtOrBeforeTheirTime) {
  show3();
  setCursorCount(1);
  type(main().timeEnd, 50);

  // Unlocked, the cursor stays where it was dropped.
  const QPoint free = pixelOf(graph(0), 30, 0);
  QTest::mouseClick(&graph(0), Qt::LeftButton, {}, free);
  EXPECT_EQ(graph(0).cursorPosition(1), graph(0).toValue(QPointF(free)));

  main().lockCursorsAction->trigger();
  EXPECT_EQ(gui->cursors.Cursor_locked, 1);
  QTest::mouseClick(&graph(0), Qt::LeftButton, {}, pixelOf(graph(0), 12.7, 0));
  const QPointF p = graph(0).cursorPosition(1);
  ASSERT_GE(p.x(), 12.5);
  ASSERT_LT(p.x(), 13.0);
  EXPECT_EQ(p.y(), value(0, 25));
  EXPECT_EQ(main().deltaY->value(), value(0, 25));
  EXPECT_NEAR(main().deltaT->value(), p.x(), 5e-4);

  // Beyond the last sample: the last sample's value.
  type(main().cursorTime, 5000);
  EXPECT_EQ(graph(0).cursorPosition(1).x(), 5000);
  EXPECT_EQ(graph(0).cursorPosition(1).y(), value(0, 1999));

  // One cursor: dt shows its time, dY its value.
  type(main().cursorTime, 40);
  EXPECT_EQ(main().deltaT->value(), 40);
  EXPECT_EQ(main().deltaY->value(), -62.5);
  EXPECT_EQ(main().cursorTime->value(), 40);
}

TEST_F(Cursors, TwoCursorsGiveDifferencesAndReachTheAreaReadouts) {
  show3();
  std::vector<int> areaChannels;
  std::vector<double> followed;
  gui->cursors.areaAndExtremes = [&](int channel) { areaChannels.push_back(channel); };
  gui->cursors.peakPanelFollows = [&](double t, double) { followed.push_back(t); };
  main().lockCursorsAction->trigger();

  setCursorCount(1);
  type(main().cursorTime, 100);
  EXPECT_EQ(followed, std::vector<double>{100});
  EXPECT_TRUE(areaChannels.empty());

  rightClick(graph(0));  // a second cursor, new a quarter of the view right of the first
  type(main().cursorTime, 100.5);
  const QPointF c2 = graph(0).cursorPosition(2);
  EXPECT_EQ(c2.y(), value(0, sampleIndexAt(c2.x(), 0.5, 2000)));
  EXPECT_NEAR(main().deltaT->value(), c2.x() - 100.5, 5e-4);
  EXPECT_NEAR(main().deltaY->value(), c2.y() - value(0, 201), 5e-7);
  // Once as the second cursor appears, once as cursor 1 is typed.
  EXPECT_EQ(areaChannels, (std::vector<int>{0, 0}));
}

TEST_F(Cursors, SynchronisedCursorsFollowTheDraggedOneOnGraphsThatHaveIt) {
  show3();
  setCursorCount(2);
  main().synchronizedCursorsAction->trigger();
  EXPECT_EQ(gui->cursors.SynchronizedCursors, 1);
  type(main().cursorTime, 100);  // cursor 1 of every graph to 100 ms
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(graph(slot).cursorPosition(1).x(), 100) << slot;
  graph(2).setCursorCount(1);
  const QPointF before1 = graph(1).cursorPosition(2);
  const QPointF before2 = graph(2).cursorPosition(1);

  // Drag cursor 2 of the top graph from the middle to 800 ms.
  ui::Graph& g = graph(0);
  const QPoint from = pixelOf(g, g.cursorPosition(2).x(), g.cursorPosition(2).y());
  const QPoint to = pixelOf(g, 800, g.cursorPosition(2).y());
  QTest::mousePress(&g, Qt::LeftButton, {}, from);
  QTest::mouseMove(&g, to);
  QTest::mouseRelease(&g, Qt::LeftButton, {}, to);
  const double moved = g.cursorPosition(2).x();
  EXPECT_NEAR(moved, 800, 2);
  EXPECT_EQ(graph(1).cursorPosition(2).x(), moved);
  EXPECT_EQ(graph(1).cursorPosition(2).y(), before1.y());
  EXPECT_EQ(graph(2).cursorPosition(1), before2);
  EXPECT_NEAR(main().deltaT->value(), moved - 100, 5e-4);

  // Typing a time moves cursor 1 of every graph that has one.
  type(main().cursorTime, 250);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(graph(slot).cursorPosition(1).x(), 250) << slot;
  // Unsynchronised, only the active graph's cursor moves.
  main().synchronizedCursorsAction->trigger();
  EXPECT_EQ(gui->cursors.SynchronizedCursors, 0);
  type(main().cursorTime, 300);
  EXPECT_EQ(graph(0).cursorPosition(1).x(), 300);
  EXPECT_EQ(graph(1).cursorPosition(1).x(), 250);
}

TEST_F(Cursors, ZoomModeKeepsTheCursorCountAndSnapsNothing) {
  show3();
  setCursorCount(2);
  main().lockCursorsAction->trigger();
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  rightClick(graph(0));
  EXPECT_EQ(gui->cursors.NumOfCursors, 2);
  EXPECT_EQ(graph(0).cursorCount(), 1);  // the zoom cursor
  const QPoint at = pixelOf(graph(0), 333.3, 4);
  QTest::mouseClick(&graph(0), Qt::LeftButton, {}, at);
  EXPECT_EQ(graph(0).cursorPosition(1), graph(0).toValue(QPointF(at)));  // not moved onto the trace
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(graph(slot).cursorCount(), 2) << slot;
    EXPECT_EQ(graph(slot).cursorAppearance(1).colour, kCursor1Colour) << slot;
  }
}

TEST_F(Cursors, OpeningARecordingClearsLockAndSynchronisation) {
  show3();
  main().lockCursorsAction->trigger();
  main().synchronizedCursorsAction->trigger();
  setCursorCount(1);
  show(2, 100, 1.0, [](int, int j) { return double(j); });
  EXPECT_EQ(gui->cursors.Cursor_locked, 0);
  EXPECT_EQ(gui->cursors.SynchronizedCursors, 0);
  EXPECT_FALSE(main().lockCursorsAction->isChecked());
  EXPECT_FALSE(main().synchronizedCursorsAction->isChecked());
  // The count survives the open; the new graphs get cursors at the next set-up.
  EXPECT_EQ(gui->cursors.NumOfCursors, 1);
  EXPECT_EQ(graph(0).cursorCount(), 0);
}

}  // namespace
}  // namespace vantrel::test
