// The continuous-printing loop with scripted answers, the stop flag waking a
// sleeping worker, and the completeness test of newly appeared files.
#include "print/continuous_print.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using R = StepResult;

// One scripted run. Answer i is handed to ask i, and the loop is judged by how often it asked and
// how many recordings it says it printed.
struct LoopCase {
  std::string name;
  WaitMode mode;
  // Third field of the timing. ForeverWaitsUntilStopped sets 2 and still expects four idle passes
  // to be survived, so the limit must not count in that mode.
  int idleLimit;
  std::vector<StepResult> answers;  // the first answers the print of the open recording
  // Includes the one ask past the script where the loop gets that far: five answers in the Forever
  // case make 6 asks.
  int expectedAsks;
  int expectedPrinted;
};

class ContinuousPrintLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ContinuousPrintLoop, AsksUntilTheWaitModeEndsIt) {
  const LoopCase& c = GetParam();
  StopFlag stop;
  stop.clear();
  ContinuousPrintTiming timing{0ms, 0ms, c.idleLimit};
  std::vector<Step> asked;
  // Both waits are 0 ms, so the passes follow each other without sleeping, and the callback alone
  // decides what each pass finds.
  const int printed = ContinuousPrint(stop, c.mode, timing, [&](Step step) {
    asked.push_back(step);
    // Past the script: stop, as the user would.
    if (asked.size() > c.answers.size()) {
      stop.request();
      return R::Stopped;
    }
    // The step was pushed first, so the first ask has size 1 and reads answers[0].
    return c.answers[asked.size() - 1];
  });
  EXPECT_EQ(static_cast<int>(asked.size()), c.expectedAsks);
  EXPECT_EQ(printed, c.expectedPrinted);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), Step::PrintOpenRecording);
  // Only the first ask is for the recording already open; a retry after NotReady is again
  // OpenNextAndPrint.
  for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], Step::OpenNextAndPrint);
  // Expected in all cases, also where the callback never raised the flag, so the loop itself must
  // leave it raised when it ends.
  EXPECT_EQ(stop.StopPrinting.load(), 1);
}

// Several scripts go on past the expected end, so a loop that misses its end shows up in both
// counts. With a limit of 2, Printed, NoNewFile, Printed, NoNewFile, NoNewFile counts idle passes
// 0, 1, 0, 1, 2 and ends at ask 5; the sixth answer, Printed, must stay unused.
INSTANTIATE_TEST_SUITE_P(
    Modes, ContinuousPrintLoop,
    ::testing::Values(
        LoopCase{"DoNotWaitEndsAtTheFirstPassWithoutAFile", WaitMode::None, 20,
                 {R::Printed, R::Printed, R::Printed, R::NoNewFile, R::Printed}, 4, 3},
        LoopCase{"AFileStillBeingWrittenIsRetriedAndNotIdle", WaitMode::None, 20,
                 {R::Printed, R::NotReady, R::NotReady, R::Printed, R::NoNewFile}, 5, 2},
        LoopCase{"TwentyMinutesCountsIdlePasses", WaitMode::TwentyIdlePasses, 3,
                 {R::Printed, R::NoNewFile, R::NoNewFile, R::NoNewFile, R::Printed}, 4, 1},
        LoopCase{"APrintedFileRestartsTheIdleCount", WaitMode::TwentyIdlePasses, 2,
                 {R::Printed, R::NoNewFile, R::Printed, R::NoNewFile, R::NoNewFile, R::Printed}, 5, 2},
        LoopCase{"ForeverWaitsUntilStopped", WaitMode::Forever, 2,
                 {R::Printed, R::NoNewFile, R::NoNewFile, R::NoNewFile, R::NoNewFile}, 6, 1},
        LoopCase{"AFailedPrintEndsTheRun", WaitMode::Forever, 20, {R::Printed, R::Failed, R::Printed}, 2, 1},
        LoopCase{"AFailedFirstPrintEndsTheRun", WaitMode::Forever, 20, {R::Failed}, 1, 0}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

TEST(ContinuousPrintStop, ARecordingPrintedJustBeforeTheStopIsCounted) {
  StopFlag stop;
  stop.clear();
  int asks = 0;
  const int printed = ContinuousPrint(stop, WaitMode::Forever, ContinuousPrintTiming{0ms, 0ms, 20}, [&](Step) {
    // The flag is up before the answer comes back. The loop must count this answer first and only
    // then look at the flag, giving 2 printed and no third ask.
    if (++asks == 2) stop.request();  // the user stops while the second print runs
    return R::Printed;
  });
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(printed, 2);
}

TEST(ContinuousPrintStop, AStopDuringTheLongWaitEndsTheWorkerAtOnce) {
  StopFlag stop;
  PrintWorker worker;
  std::promise<void> firstPass;
  // Atomic because the worker thread counts while the test thread reads.
  std::atomic<int> asks{0};
  const ContinuousPrintTiming hourLong{60min, 60min, 20};
  ASSERT_TRUE(worker.start(stop, WaitMode::Forever, hourLong, [&](Step) {
    // fetch_add returns the count before the call, so this fires on the second ask only. A second
    // set_value on the same promise would throw.
    if (asks.fetch_add(1) == 1) firstPass.set_value();
    return R::NoNewFile;
  }));
  // The test never clears the flag itself; after a start it has to be down, or the worker would
  // end before its first pass.
  EXPECT_EQ(stop.StopPrinting.load(), 0);
  // Without this wait the stop could come before the second ask, and the count of 2 below would
  // depend on thread timing.
  firstPass.get_future().wait();
  const auto asked = std::chrono::steady_clock::now();
  worker.stop();  // the worker sleeps for an hour now
  // The bound is wide enough for a slow machine and still far below the hour that an unbroken
  // sleep would take.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(asks.load(), 2);
  EXPECT_EQ(stop.StopPrinting.load(), 1);
}

TEST(ContinuousPrintStop, AStopWakesAWorkerWaitingForTheGuiThreadsAnswer) {
  StopFlag stop;
  stop.clear();
  StepReply unanswered(stop);
  // The async policy forces a thread of its own. A deferred call would make wait_for return
  // deferred, not timeout.
  auto waiting = std::async(std::launch::async, [&] { return unanswered.await(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  stop.request();
  EXPECT_EQ(waiting.get(), R::Stopped);

  // The first half left the flag raised, which would end the second wait as Stopped too.
  stop.clear();
  StepReply answered(stop);
  auto reply = std::async(std::launch::async, [&] { return answered.await(); });
  // The answer may come before or after the other thread begins to wait; both orders must deliver
  // Printed.
  answered.answer(R::Printed);
  EXPECT_EQ(reply.get(), R::Printed);
}

TEST(WaitChoice, ButtonsMapToTheThreeModes) {
  EXPECT_EQ(waitModeForButton(1), WaitMode::Forever);
  EXPECT_EQ(waitModeForButton(2), WaitMode::TwentyIdlePasses);
  EXPECT_EQ(waitModeForButton(3), WaitMode::None);
}

// A version-713 recording of `samples` samples whose file is cut after
// `keptSamples` of them, as while the acquisition still writes it.
std::vector<std::uint8_t> tavikBytes(int samples, int keptSamples) {
  test::TvkImage image;
  image.version = 713;
  image.channels = 1;
  image.names = {"a"};
  image.samples.assign(static_cast<std::size_t>(samples), 7);
  std::vector<std::uint8_t> bytes = image.bytes();
  // Samples take 2 bytes each: keeping 300 of 1000 drops 1400 bytes from the end, while the
  // header, built beforehand, still announces 1000.
  bytes.resize(bytes.size() - 2 * static_cast<std::size_t>(samples - keptSamples));
  return bytes;
}

TEST(FileReadiness, AHalfWrittenFileWaitsUntilItsHeaderCountIsReachedOrItsSizeHoldsStill) {
  test::ScratchDir dir;
  FileReadiness readiness;
  test::writeBytes(dir / "whole.tvk", tavikBytes(1000, 1000));
  EXPECT_TRUE(tavikHeaderMatchesLength(dir / "whole.tvk"));
  // The header count is met, so one look is enough.
  EXPECT_TRUE(readiness.ready(dir / "whole.tvk"));

  test::writeBytes(dir / "growing.tvk", tavikBytes(1000, 300));
  EXPECT_FALSE(tavikHeaderMatchesLength(dir / "growing.tvk"));
  // The first look can only note the size; the two looks after it compare with the size seen
  // before.
  EXPECT_FALSE(readiness.ready(dir / "growing.tvk"));
  test::writeBytes(dir / "growing.tvk", tavikBytes(1000, 600));
  EXPECT_FALSE(readiness.ready(dir / "growing.tvk"));  // still growing
  EXPECT_TRUE(readiness.ready(dir / "growing.tvk"));   // stable since the last pass

  test::writeBytes(dir / "other.abf", std::vector<std::uint8_t>(4096, 1));
  // Only the size can speak for this file, so it takes two looks although nothing is written
  // between them.
  EXPECT_FALSE(readiness.ready(dir / "other.abf"));
  EXPECT_TRUE(readiness.ready(dir / "other.abf"));
  EXPECT_FALSE(readiness.ready(dir / "missing.tvk"));
  test::writeBytes(dir / "empty.dat", std::vector<std::uint8_t>{});
  EXPECT_FALSE(readiness.ready(dir / "empty.dat"));
  // The size held still here as well, at 0, but an empty file must never become ready.
  EXPECT_FALSE(readiness.ready(dir / "empty.dat"));
}

}  // namespace
}  // namespace vantrel
