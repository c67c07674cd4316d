// The visible time window: its arithmetic, the time boxes, the scroll bar
// under the graphs, narrower / wider / whole recording / replot, zoom mode
// with its two-corner rectangle and zoom out, the mouse wheel and the
// keyboard shortcuts, driven by real mouse and key events.
#include <QAction>
#include <QPushButton>
#include <QWheelEvent>

#include "core/window_math.h"
#include "navigation_fixture.h"
#include "panels/display/time_window.h"

namespace vantrel::test {
namespace {

// --- window arithmetic ------------------------------------------------------

TEST(WindowMath, TypedWindowsAreClampedToTheRecording) {
  struct Case {
    double t0, t1, maxT, wantT0, wantT1;
  };
  // Both ends are brought inside the recording, and an end that is not after the start becomes
  // start + 1 ms: {-20, -10} gives 0 and then 1, {300, 200} gives 300 to 301. The last case shows
  // that the recording's end wins over that 1 ms, as 0 to 0.4 stays as it is.
  for (const Case& c :
       {Case{-5, 100, 1000, 0, 100}, Case{300, 200, 1000, 300, 301}, Case{10, 5000, 1000, 10, 1000},
        Case{50, 50, 1000, 50, 51}, Case{-20, -10, 1000, 0, 1}, Case{0, 0.4, 0.4, 0, 0.4}}) {
    const TimeWindow w = clampTypedWindow({c.t0, c.t1}, c.maxT);
    EXPECT_EQ(w.t0, c.wantT0) << c.t0 << " " << c.t1;
    EXPECT_EQ(w.t1, c.wantT1) << c.t0 << " " << c.t1;
  }
}

TEST(WindowMath, NarrowerHalvesAndWiderDoublesAroundTheCentreWithinTheRecording) {
  struct Case {
    bool wider;
    double t0, t1, maxT, wantT0, wantT1;
  };
  // Widening [1200, 1400] doubles 200 ms around 1300 to [1100, 1500]. Widening [0, 1000] would
  // give [-500, 1500] and is cut at 0, without moving the lost part to the other side. Narrowing
  // [10, 10.4] to [10.1, 10.3] shows that there is no 1 ms minimum here.
  for (const Case& c : {Case{false, 0, 1000, 1500, 250, 750}, Case{true, 250, 750, 1500, 0, 1000},
                        Case{true, 0, 1000, 1500, 0, 1500}, Case{true, 1200, 1400, 1500, 1100, 1500},
                        Case{true, 20, 60, 1500, 0, 80}, Case{false, 10, 10.4, 1500, 10.1, 10.3}}) {
    // Narrowing takes no recording length, because half of a window around its own centre cannot
    // leave the recording. maxT has no effect in those cases.
    const TimeWindow w = c.wider ? widenedWindow({c.t0, c.t1}, c.maxT) : narrowedWindow({c.t0, c.t1});
    EXPECT_DOUBLE_EQ(w.t0, c.wantT0) << c.t0 << " " << c.t1;
    EXPECT_DOUBLE_EQ(w.t1, c.wantT1) << c.t0 << " " << c.t1;
  }
}

TEST(WindowMath, TheScrollBarCountsWholeMillisecondsAndKeepsItsRange) {
  // Start and width are cut to whole milliseconds separately: 45.9 becomes 45 and 123.7 becomes
  // 123.
  const ScrollSetting s = scrollSettingFor({45.9, 45.9 + 123.7}, 1000);
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.viewSize, 123);
  EXPECT_EQ(s.value, 45);
  // A window that covers the whole recording, or more, leaves nothing to scroll, so the bar is
  // hidden.
  EXPECT_FALSE(scrollSettingFor({0, 1000}, 1000).visible);
  EXPECT_FALSE(scrollSettingFor({0, 2000}, 1000).visible);
  // A recording shorter than 1 ms still gets a maximum above the minimum 0.
  EXPECT_EQ(scrollBarMaximum(0.4), 1);
  EXPECT_EQ(scrollBarMaximum(0.0), 1);
  EXPECT_EQ(scrollBarMaximum(1000.9), 1000);
  EXPECT_EQ(scrollUnits(-3.0), 0);
  // Values beyond the range of int are held at its maximum, since converting such a double
  // directly would be undefined behaviour.
  EXPECT_EQ(scrollUnits(1e12), INT_MAX);
}

TEST(WindowMath, AScrollBarValueSelectsAWindowInsideTheRecording) {
  struct Case {
    unsigned value, view;
    double width, maxT, wantT0, wantT1;
  };
  // The window's width comes from the view size in whole milliseconds, so 46 with a view of 123
  // ends at 169 and not at 169.7. At 950 the end would be 1073, so the window is moved back to 877
  // to 1000. With a view of 0 the real width of 0.25 is used instead: value 1 is past the end of
  // 0.6 and gives 0.35 to 0.6.
  for (const Case& c : {Case{46, 123, 123.7, 1000, 46, 169},
                        // Past the end the window keeps its width and ends with the recording.
                        Case{950, 123, 123.7, 1000, 877, 1000}, Case{1000, 200, 200, 1000, 800, 1000},
                        // A window narrower than 1 ms keeps its width.
                        Case{0, 0, 0.25, 0.6, 0, 0.25}, Case{1, 0, 0.25, 0.6, 0.35, 0.6}}) {
    const TimeWindow w = windowFromScroll(c.value, c.view, c.width, c.maxT);
    EXPECT_DOUBLE_EQ(w.t0, c.wantT0) << c.value;
    EXPECT_DOUBLE_EQ(w.t1, c.wantT1) << c.value;
  }
}

TEST(WindowMath, WheelZoomKeepsThePointerTimeAndStaysInside) {
  // One notch in around 600 ms of [0, 1500]: 80 % of the width, 600 ms keeps
  // its place at 40 % of the window.
  TimeWindow w = wheelZoomedWindow({0, 1500}, 600, 1, 2, 1500);
  // One notch scales the width by 0.8, so 1500 becomes 1200. With 40 % of it before the pointer,
  // the window starts at 600 - 480 = 120.
  EXPECT_DOUBLE_EQ(w.width(), 1200);
  EXPECT_DOUBLE_EQ((600 - w.t0) / w.width(), 0.4);
  // Out from near the start: the window grows to the right only.
  w = wheelZoomedWindow({0, 100}, 10, -2, 2, 1500);
  EXPECT_DOUBLE_EQ(w.t0, 0);
  // Two notches out give 100 / 0.64 = 156.25 ms. Keeping 10 ms at a tenth of the window would put
  // the start at -5.625, so the window is moved to begin at 0 with its width unchanged.
  EXPECT_DOUBLE_EQ(w.t1, 100 / (0.8 * 0.8));
  // Never wider than the recording, never narrower than the minimum.
  w = wheelZoomedWindow({100, 1400}, 700, -10, 2, 1500);
  EXPECT_DOUBLE_EQ(w.t0, 0);
  EXPECT_DOUBLE_EQ(w.t1, 1500);
  w = wheelZoomedWindow({100, 110}, 105, 40, 2, 1500);
  // 40 notches would shrink 10 ms far below the minimum of 2 passed in. The pointer is in the
  // middle at 105, so 1 ms stays on either side and the window starts at 104.
  EXPECT_DOUBLE_EQ(w.width(), 2);
  EXPECT_DOUBLE_EQ(w.t0, 104);
  // Without a recording nothing moves.
  w = wheelZoomedWindow({0, 10}, 5, 1, 2, 0);
  EXPECT_DOUBLE_EQ(w.t1, 10);

  // One notch scrolls by a tenth of the width: 200 ms moves by 20. Five notches of an 80 ms window
  // from 1400 would reach 1440 to 1520, so it stops at 1420 to 1500 and keeps its width.
  w = wheelScrolledWindow({100, 300}, 1, 1500);
  EXPECT_DOUBLE_EQ(w.t0, 120);
  EXPECT_DOUBLE_EQ(w.t1, 320);
  w = wheelScrolledWindow({1400, 1480}, 5, 1500);
  EXPECT_DOUBLE_EQ(w.t0, 1420);
  EXPECT_DOUBLE_EQ(w.t1, 1500);
  w = wheelScrolledWindow({5, 25}, -3, 1500);
  EXPECT_DOUBLE_EQ(w.t0, 0);
}

TEST(WindowMath, ASampleIndexIsTruncatedAndClampedToTheSamples) {
  struct Case {
    double t, dt;
    std::size_t count, want;
  };
  // 12.7 / 0.5 = 25.4 is cut to 25. In doubles 0.3 / 0.1 comes out just below 3, so plain
  // truncation would give 2 where 3 is wanted. Times past the end give the last index, 99, while a
  // negative time, a NaN and a sample interval of 0 give index 0.
  for (const Case& c :
       {Case{12.7, 0.5, 100, 25}, Case{12.99, 0.5, 100, 25}, Case{13.0, 0.5, 100, 26}, Case{0.3, 0.1, 100, 3},
        Case{49.9, 0.5, 100, 99}, Case{1e9, 0.5, 100, 99}, Case{-4, 0.5, 100, 0},
        Case{std::nan(""), 0.5, 100, 0}, Case{7, 0.0, 100, 0}, Case{7, 0.5, 1, 0}}) {
    EXPECT_EQ(sampleIndexAt(c.t, c.dt, c.count), c.want) << c.t << " / " << c.dt;
  }
}

TEST(WindowMath, ZoomRectanglesNeedAHeightAndATime) {
  // The corners may come in either order: the second one is earlier and higher here, and the
  // result is still sorted into left and right, bottom and top.
  const ZoomRectangle r = zoomRectangle(100, -5, 50, 20);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, -5);
  EXPECT_EQ(r.top, 20);
  // Equal heights make the first of these rectangles empty and equal times the second, and either
  // is enough to reject it.
  EXPECT_FALSE(zoomRectangle(100, 7, 50, 7).valid);
  EXPECT_FALSE(zoomRectangle(60, 7, 60, 9).valid);
}

// --- the program ------------------------------------------------------------

class TimeWindowGui : public NavigationTest {
 protected:
  // Three channels over 1500 ms at 0.5 ms: ramps from -50 to 49 and back.
  void show1500() {
    // The pattern repeats every 100 samples, or 50 ms, and each channel is 7 samples ahead of the
    // one before, so the traces differ while their value range is the same.
    show(3, 3000, 0.5, [](int c, int j) { return static_cast<double>((j + 7 * c) % 100) - 50.0; });
  }
  // Commits the start before the end, and each entry is clamped against the other box as it
  // stands. From [0, 100], typing a start of 300 gives [300, 301], and the end of 200 then becomes
  // 301 again.
  void setWindow(double t0, double t1) {
    type(main().timeStart, t0);
    type(main().timeEnd, t1);
  }
  bool barShown() { return barGraph() != nullptr && barGraph()->isVisible(); }
  // Returns as soon as the delayed zoom has been carried out, and fails the test if that takes
  // longer than 3 seconds.
  void waitForZoom() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gui->timeWindow.zoomPending; }, 3000));
  }
};

TEST_F(TimeWindowGui, TypedTimesAreClampedWrittenBackAndMoveTheScrollBar) {
  show1500();
  EXPECT_TRUE(showsWindow(0, 1500));
  ASSERT_NE(barGraph(), nullptr);
  EXPECT_FALSE(barShown());

  struct Case {
    double start, end, t0, t1;
    int view, value;
  };
  // The boxes keep fractions while the bar counts whole milliseconds: 45.9 to 169.6 is 123.7 ms
  // wide and gives a view of 123 at value 45. The end of 99999 is cut to 1500, which leaves a view
  // of 1490 at 10.
  for (const Case& c : {Case{-5, 100, 0, 100, 100, 0}, Case{300, 200, 300, 301, 1, 300},
                        Case{45.9, 169.6, 45.9, 169.6, 123, 45}, Case{10, 99999, 10, 1500, 1490, 10}}) {
    setWindow(c.start, c.end);
    EXPECT_TRUE(showsWindow(c.t0, c.t1)) << c.start << " " << c.end;
    EXPECT_TRUE(barShown());
    EXPECT_EQ(bar().viewSize(), static_cast<unsigned>(c.view));
    EXPECT_EQ(bar().value(), static_cast<unsigned>(c.value));
  }
  setWindow(0, 1500);
  EXPECT_FALSE(barShown());
  // The bar is hidden but still exists, so its range can be read.
  EXPECT_EQ(bar().maximum(), 1500u);
}

TEST_F(TimeWindowGui, TheGraphsFollowTheScrollBarOnlyWhenItIsReleased) {
  show1500();
  setWindow(100, 300);
  ui::Graph& b = *barGraph();
  const int y = b.height() / 2;

  // The increment button steps by a line (view size / 50) at once.
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(b.width() - 8, y));
  // The view is 200 ms, so a line is 200 / 50 = 4 ms and 100 becomes 104. The value changes at the
  // press, while the graphs still show the old window until the release.
  EXPECT_EQ(bar().value(), 104u);
  EXPECT_TRUE(showsWindow(100, 300));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(b.width() - 8, y));
  EXPECT_TRUE(showsWindow(104, 304));

  // Dragging the thumb moves the value; the graphs wait for the release.
  const int thumb = (bar().thumbStart() + bar().thumbEnd()) / 2;
  // Takes the thumb at its middle, so the press cannot land on the track beside it or on an arrow
  // button.
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(thumb, y));
  QTest::mouseMove(&b, QPoint(thumb + 200, y));
  const unsigned dragged = bar().value();
  EXPECT_GT(dragged, 250u);
  EXPECT_TRUE(showsWindow(104, 304));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(thumb + 200, y));
  // The dragged value is a whole number of milliseconds and the view stays 200 ms, so the window
  // can be compared exactly.
  EXPECT_TRUE(showsWindow(dragged, dragged + 200.0));

  // Keys settle at once; End keeps the window inside the recording.
  QTest::keyClick(&b, Qt::Key_Home);
  EXPECT_TRUE(showsWindow(0, 200));
  QTest::keyClick(&b, Qt::Key_End);
  // The bar's maximum is 1500, but a window of 200 ms cannot start later than 1300. The corrected
  // start is written back to the bar, as the next check shows.
  EXPECT_TRUE(showsWindow(1300, 1500));
  EXPECT_EQ(bar().value(), 1300u);
}

TEST_F(TimeWindowGui, NarrowerWiderAndWholeRecordingButtons) {
  show1500();
  setWindow(0, 1000);
  QTest::mouseClick(main().narrower, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(250, 750));
  EXPECT_EQ(bar().viewSize(), 500u);
  EXPECT_EQ(bar().value(), 250u);
  QTest::mouseClick(main().wider, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(0, 1000));
  // Doubling [0, 1000] again would reach from -500 to 1500, so the window ends up as the whole
  // recording and the bar goes away.
  QTest::mouseClick(main().wider, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(0, 1500));
  EXPECT_FALSE(barShown());

  setWindow(1200, 1400);
  QTest::mouseClick(main().wider, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(1100, 1500));

  // A fixed y range on one graph shows that the button resets the heights as well as the time.
  graph(1).setYRange(-3, 3);
  QTest::mouseClick(main().wholeRecording, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(0, 1500));
  EXPECT_FALSE(barShown());
  for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(graph(slot).yAutoscale()) << slot;
}

TEST_F(TimeWindowGui, ReplotRebuildsTheGraphsOverTheWholeRecording) {
  show1500();
  setWindow(200, 400);
  // Kept for comparing addresses and not to be dereferenced after the replot, which replaces the
  // graph.
  const ui::Graph* before = &graph(0);
  // The extra line and the fixed y range are state that a rebuild has to lose: afterwards there is
  // one plot again, the trace, and the y axis scales itself.
  graph(0).plotLine(0, 0, 100, 10, 0x00FF00);
  graph(0).setYRange(-1, 1);
  QTest::mouseClick(main().replot, Qt::LeftButton);
  EXPECT_NE(&graph(0), before);
  EXPECT_TRUE(showsWindow(0, 1500));
  EXPECT_EQ(graph(0).plotCount(), 1);
  EXPECT_TRUE(graph(0).yAutoscale());
  EXPECT_FALSE(barShown());
}

TEST_F(TimeWindowGui, ZoomingToATwoCornerRectangleAndBack) {
  show1500();
  // The ranges before the zoom are kept, because zoom out has to restore exactly these.
  const ui::AxisRange y0 = yRange(0), y1 = yRange(1);
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  EXPECT_EQ(gui->timeWindow.ZoomIn, 1);
  EXPECT_EQ(main().zoomIn->text(), QStringLiteral("ON"));
  // Zoom mode gives every graph a red cursor of its own kind, one that can stand off the trace: at
  // 50 ms channel 1 is at -43, yet the second corner lands near 20.
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(graph(slot).cursorCount(), 1);
    EXPECT_EQ(graph(slot).cursorAppearance(1).colour, 0xFF0000);
    EXPECT_EQ(graph(slot).cursorAppearance(1).mode, ui::CursorMode::FreeForm);
  }

  // The first corner is the later and lower one and the second the earlier and higher one, so the
  // zoom has to sort both axes: time from b to a, height from a to b.
  leftClick(graph(1), 100, -5);
  const QPointF a = graph(1).cursorPosition(1);
  leftClick(graph(1), 50, 20);
  const QPointF b = graph(1).cursorPosition(1);
  // A click falls on a whole pixel, hence the tolerances. The checks after the zoom use the
  // positions read back and can be exact.
  EXPECT_NEAR(a.x(), 100, 3);
  EXPECT_NEAR(b.y(), 20, 1);
  // The rectangle is on show first; the zoom follows.
  EXPECT_EQ(graph(1).plotCount(), 2);
  EXPECT_TRUE(showsWindow(0, 1500));
  waitForZoom();

  EXPECT_TRUE(showsWindow(b.x(), a.x()));
  EXPECT_DOUBLE_EQ(yRange(1).min, a.y());
  EXPECT_DOUBLE_EQ(yRange(1).max, b.y());
  EXPECT_NEAR(main().yMinimum->value(), a.y(), 5e-4);
  // The time window applies to all graphs, but the height just to the one the rectangle was drawn
  // in.
  EXPECT_TRUE(graph(0).yAutoscale());
  EXPECT_EQ(yRange(0).min, y0.min);
  EXPECT_EQ(graph(1).plotCount(), 1);
  EXPECT_EQ(main().activeChannel->value(), 1);
  EXPECT_TRUE(barShown());
  // Zoom mode has ended and the normal cursors (none yet) are back.
  EXPECT_EQ(gui->timeWindow.ZoomIn, 0);
  EXPECT_EQ(main().zoomIn->text(), QString());
  EXPECT_EQ(graph(1).cursorCount(), 0);

  // The second press finds the view already restored and must change nothing.
  for (int press = 0; press < 2; ++press) {
    QTest::mouseClick(main().zoomOut, Qt::LeftButton);
    EXPECT_TRUE(showsWindow(0, 1500)) << press;
    EXPECT_EQ(yRange(1).min, y1.min);
    EXPECT_EQ(yRange(1).max, y1.max);
    EXPECT_FALSE(barShown());
  }
}

TEST_F(TimeWindowGui, ASameHeightClickIsDroppedAndAClickElsewhereMovesTheFirstCorner) {
  show1500();
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  leftClick(graph(0), 700, 10);
  const double firstTime = main().cursorTime->value();
  leftClick(graph(1), 100, 0);  // another graph: the first corner moves there
  // The first corner is now at about 100 ms and height 0 in graph 1. A click at the same height
  // would make a rectangle without height, so the corner stays and a better second click is
  // awaited.
  leftClick(graph(1), 300, 0);  // same height: dropped
  EXPECT_FALSE(gui->timeWindow.zoomPending);
  EXPECT_EQ(graph(1).plotCount(), 1);
  EXPECT_EQ(gui->timeWindow.FirstTime, 0);
  EXPECT_NE(main().cursorTime->value(), firstTime);
  EXPECT_NEAR(main().cursorTime->value(), 100, 3);  // not refreshed by the dropped click

  // Completes the rectangle from the corner that was kept, so the zoom covers about 100 to 200 ms
  // and 0 to 30.
  leftClick(graph(1), 200, 30);
  waitForZoom();
  EXPECT_NEAR(xRange(1).min, 100, 3);
  EXPECT_NEAR(xRange(1).max, 200, 3);
  EXPECT_NEAR(yRange(1).min, 0, 1);
  EXPECT_NEAR(yRange(1).max, 30, 1);
  EXPECT_TRUE(graph(0).yAutoscale());
}

TEST_F(TimeWindowGui, TheZoomButtonPressedAgainLeavesZoomModeWithoutZooming) {
  show1500();
  // Zoom out before any zoom does nothing.
  setWindow(100, 200);
  QTest::mouseClick(main().zoomOut, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(100, 200));

  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  leftClick(graph(2), 120, -10);
  leftClick(graph(2), 180, 10);
  // The button has to be pressed while the zoom is still waiting, or the test would not reach the
  // case it is about.
  ASSERT_TRUE(gui->timeWindow.zoomPending);
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);  // while the rectangle is on show
  EXPECT_EQ(gui->timeWindow.ZoomIn, 0);
  EXPECT_EQ(graph(2).plotCount(), 1);
  EXPECT_TRUE(graph(2).yAutoscale());
  // Waits past the time the rectangle is on show, so a zoom that had not been cancelled would have
  // happened by then.
  QTest::qWait(kZoomRectangleMs + 100);
  EXPECT_TRUE(showsWindow(100, 200));
  // -1 marks that no earlier view is stored, so zoom out has nothing to go back to.
  EXPECT_EQ(gui->timeWindow.MintB4Zoomin, -1.0);
}

TEST_F(TimeWindowGui, OpeningARecordingEndsZoomModeAndForgetsTheLastZoom) {
  show1500();
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  leftClick(graph(0), 100, -20);
  leftClick(graph(0), 400, 20);
  waitForZoom();
  // Enters zoom mode again after a finished zoom, so the new recording meets both an active mode
  // and a stored view.
  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  ASSERT_EQ(gui->timeWindow.ZoomIn, 1);

  show(2, 400, 1.0, [](int, int j) { return j * 0.1; });
  EXPECT_EQ(gui->timeWindow.ZoomIn, 0);
  EXPECT_EQ(main().zoomIn->text(), QString());
  EXPECT_EQ(gui->timeWindow.LastActiveChan, -1);
  QTest::mouseClick(main().zoomOut, Qt::LeftButton);
  // The view stored from the first recording must not be applied: its times and heights mean
  // nothing in a recording of 400 ms.
  EXPECT_TRUE(showsWindow(0, 400));
  // Exactly one scroll bar: the new recording's.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int bars = 0;
  for (ui::Graph* g : plotPanel().findChildren<ui::Graph*>()) bars += GetScrollBarPtr(g) != nullptr;
  EXPECT_EQ(bars, 1);
  EXPECT_EQ(bar().maximum(), 400u);
}

TEST_F(TimeWindowGui, TheWheelZoomsAroundThePointerAndShiftWheelScrolls) {
  show1500();
  ui::Graph& g = graph(1);
  const QPoint at = pixelOf(g, 600, 0);
  // The pixel is rounded, so the pivot is the time read back from it and not exactly 600.
  const double pivot = g.toValue(QPointF(at)).x();
  // Qt reports 120 units for one notch of a usual wheel, and positive values are turns away from
  // the user.
  auto turn = [&](int notches, Qt::KeyboardModifiers modifiers) {
    QWheelEvent wheel(QPointF(at), QPointF(g.mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&g, &wheel);
  };

  turn(1, Qt::NoModifier);
  // The boxes show 3 decimals, which is why this tolerance is wider than the one for the time
  // under the pointer.
  EXPECT_NEAR(timeEnd() - timeStart(), 1200, 1e-3);
  EXPECT_NEAR(g.toValue(QPointF(at)).x(), pivot, 1e-6);  // the time under the pointer stays
  EXPECT_DOUBLE_EQ(xRange(0).min, xRange(1).min);
  EXPECT_TRUE(barShown());
  EXPECT_NEAR(bar().viewSize(), 1200, 1);

  const double start = xRange(1).min;
  turn(-1, Qt::ShiftModifier);  // towards the user: later
  // One notch is a tenth of the 1200 ms window, or 120 ms, and the width stays the same.
  EXPECT_DOUBLE_EQ(xRange(1).min, start + 120);
  EXPECT_DOUBLE_EQ(xRange(1).max - xRange(1).min, 1200);

  // Five notches out would make 1200 / 0.8^5, about 3662 ms, so the window stops at the full 1500.
  turn(-5, Qt::NoModifier);  // out past the whole recording
  EXPECT_TRUE(showsWindow(0, 1500));
  EXPECT_FALSE(barShown());
}

TEST_F(TimeWindowGui, KeyboardShortcutsNarrowWidenFitZoomOutAndBrowse) {
  writeTvk(dir / "a.tvk", 2, 1000);
  writeTvk(dir / "b.tvk", 2, 1000);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
  EXPECT_TRUE(showsWindow(0, 1000));

  QTest::keyClick(&main(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_TRUE(showsWindow(250, 750));
  QTest::keyClick(&main(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_TRUE(showsWindow(0, 1000));
  // Plus and equals both narrow the view, so the shortcut works whether or not the layout needs
  // Shift for the plus sign.
  QTest::keyClick(&main(), Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_TRUE(showsWindow(250, 750));

  QTest::mouseClick(main().zoomIn, Qt::LeftButton);
  leftClick(graph(0), 300, 0.26);
  leftClick(graph(0), 500, 0.34);
  waitForZoom();
  EXPECT_NEAR(xRange(0).min, 300, 2);
  QTest::keyClick(&main(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(showsWindow(0, 1000));
  EXPECT_TRUE(graph(0).yAutoscale());
  // The zoom was started from 250 to 750, and that view is still stored after Ctrl+0 has shown the
  // whole recording.
  QTest::keyClick(&main(), Qt::Key_Left, Qt::AltModifier);  // back to the view before the zoom
  EXPECT_TRUE(showsWindow(250, 750));

  QTest::keyClick(&main(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(app.files.Filename_san_path, "b.tvk");
  QTest::keyClick(&main(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(app.files.Filename_san_path, "a.tvk");
}

TEST_F(TimeWindowGui, ARecordingShorterThanOneMillisecondKeepsAWorkingScrollBar) {
  show(1, 3, 0.2, [](int, int j) { return double(j); });  // 0.6 ms
  ASSERT_NE(barGraph(), nullptr);
  EXPECT_EQ(bar().minimum(), 0u);
  EXPECT_EQ(bar().maximum(), 1u);
  QTest::mouseClick(main().narrower, Qt::LeftButton);
  // Uses the stored length because 3 * 0.2 is not exactly 0.6 in doubles, and showsWindow()
  // compares the graphs' ranges exactly.
  const double end = app.rec.Max_t_in_data;
  EXPECT_NEAR(xRange(0).min, end / 4, 1e-12);
  EXPECT_NEAR(xRange(0).max, end * 3 / 4, 1e-12);
  EXPECT_TRUE(barShown());
  // The bar has just the values 0 and 1 here, while the window is 0.3 ms wide. Value 1 lies past
  // the end, so the window is moved back to 0.3 to 0.6. Whichever key is pressed, it has to stay
  // inside the recording and keep its width.
  for (Qt::Key key : {Qt::Key_End, Qt::Key_Right, Qt::Key_Home, Qt::Key_PageDown}) {
    QTest::keyClick(barGraph(), key);
    EXPECT_GE(xRange(0).min, 0.0) << key;
    EXPECT_LE(xRange(0).max, end) << key;
    EXPECT_NEAR(xRange(0).max - xRange(0).min, 0.3, 1e-9) << key;
  }
  // One press can be cut at an edge: [0, 0.3] widens to [-0.15, 0.45] and is left with 0 to 0.45.
  // The second press then covers the whole recording.
  QTest::mouseClick(main().wider, Qt::LeftButton);
  QTest::mouseClick(main().wider, Qt::LeftButton);
  EXPECT_TRUE(showsWindow(0, end));
}

}  // namespace
}  // namespace vantrel::test
