// Deferred calls, timers, the mouse pointer and the dialog pattern helper.
#include "ui/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <memory>

#include "ui/dialogs.h"

namespace vantrel::ui {
namespace {

TEST(DeferredCall, RunsAfterTheCurrentEventAndNotForADestroyedContext) {
  std::vector<int> order;
  auto context = std::make_unique<QObject>();
  postDeferredCall([&] { order.push_back(1); });
  postDeferredCall([&] { order.push_back(2); }, context.get());
  postDeferredCall([&] { order.push_back(3); });
  // Destroyed while its call is still queued, so 2 must not appear; 1 and 3, posted without a
  // context, still run in posting order.
  context.reset();
  // Pushed directly before events are processed, so a leading 0 shows that no posted call ran
  // inline.
  order.push_back(0);
  QApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

TEST(Timer, TicksUntilDestroyed) {
  int ticks = 0;
  auto timer = startTimer(5, [&] { ++ticks; });
  QElapsedTimer clock;
  // The 2000 ms limit makes a timer that never fires fail the test instead of hanging it.
  clock.start();
  while (ticks < 3 && clock.elapsed() < 2000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(ticks, 3);
  timer.reset();
  const int stopped = ticks;
  // 30 ms is six periods of 5 ms, long enough for a surviving timer to raise the count.
  clock.restart();
  while (clock.elapsed() < 30) QApplication::processEvents();
  EXPECT_EQ(ticks, stopped);
}

TEST(MousePointer, DefaultUndoesEveryEarlierShape) {
  setMousePointer(MousePointer::Zoom);
  setMousePointer(MousePointer::Wait);
  EXPECT_EQ(mousePointer(), MousePointer::Wait);
  setMousePointer(MousePointer::Zoom);
  EXPECT_EQ(mousePointer(), MousePointer::Zoom);
  // Qt stacks override cursors, so one Default after three shapes must leave no entry behind.
  setMousePointer(MousePointer::Default);
  EXPECT_EQ(mousePointer(), MousePointer::Default);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FileDialogPattern, BecomesAQtNameFilter) {
  EXPECT_EQ(nameFilterFromPattern("*.dat;*.tvk;*.abf"), "*.dat *.tvk *.abf");
  EXPECT_EQ(nameFilterFromPattern("*.asc"), "*.asc");
  EXPECT_EQ(nameFilterFromPattern(""), "");
}

}  // namespace
}  // namespace vantrel::ui
