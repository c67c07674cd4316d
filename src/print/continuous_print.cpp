/*
 * Runs the printing loop on a second thread and judges whether a new file is complete.
 * PrintWorker::start launches ContinuousPrint, which alternates requests through ask with sleeps
 * on the StopFlag. StepReply borrows the flag's mutex and condition variable, so one request()
 * wakes a sleeping worker as well as one awaiting an answer. The flag starts out set, start()
 * clears it, and the loop sets it again when it ends.
 */
#include "print/continuous_print.h"

#include <array>
#include <fstream>
#include <system_error>

#include "formats/tvk_format.h"

namespace vantrel {

WaitMode waitModeForButton(int button) {
  switch (button) {
    case 2:
      return WaitMode::TwentyIdlePasses;
    case 3:
      return WaitMode::None;
    default:
      return WaitMode::Forever;
  }
}

void StopFlag::request() {
  {
    // Under the mutex, so that a waiter between its check and its wait
    // cannot miss the wake-up.
    const std::lock_guard lock(mutex_);
    StopPrinting.store(1);
  }
  wake_.notify_all();
}

bool StopFlag::sleepFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting and after each wake-up, so a flag already set returns
  // at once and a spurious wake-up does not cut the sleep short.
  return !wake_.wait_for(lock, d, [this] { return stopped(); });
}

void StepReply::answer(StepResult result) {
  {
    const std::lock_guard lock(stop_.mutex_);
    result_ = result;
  }
  stop_.wake_.notify_all();
}

StepResult StepReply::await() {
  std::unique_lock lock(stop_.mutex_);
  stop_.wake_.wait(lock, [this] { return result_.has_value() || stop_.stopped(); });
  // An answer that is already there wins over a stop, so a recording printed just as the stop came
  // is still counted.
  return result_.value_or(StepResult::Stopped);
}

int ContinuousPrint(StopFlag& stop, WaitMode mode, const ContinuousPrintTiming& timing, const AskGui& ask) {
  int printed = 0;
  int idlePasses = 0;
  StepResult first = stop.stopped() ? StepResult::Stopped : ask(Step::PrintOpenRecording);
  if (first == StepResult::Printed) ++printed;
  // NoNewFile and NotReady do not end the run here; the loop goes on to look for the next file.
  bool go = first != StepResult::Stopped && first != StepResult::Failed;
  while (go && !stop.stopped()) {
    const StepResult result = ask(Step::OpenNextAndPrint);
    if (result == StepResult::Printed) {
      ++printed;
      idlePasses = 0;
    }
    if (result == StepResult::Stopped || result == StepResult::Failed || stop.stopped()) break;
    if (!stop.sleepFor(timing.afterPass)) break;
    // A file still being written is activity: it is retried after the short
    // wait and counts as no idle pass.
    if (result == StepResult::NoNewFile) {
      if (mode == WaitMode::None) break;
      if (!stop.sleepFor(timing.idleWait)) break;
      ++idlePasses;
    }
    // With the default timing an idle pass sleeps 5 s + 50 s, so 20 of them take 1100 s plus the
    // time of the requests. A printed recording sets the count back to 0; NotReady leaves it as it
    // is.
    if (mode == WaitMode::TwentyIdlePasses && idlePasses >= timing.idlePassLimit) break;
  }
  stop.request();
  return printed;
}

bool PrintWorker::start(StopFlag& stop, WaitMode mode, const ContinuousPrintTiming& timing, AskGui ask,
                        std::function<void(int)> finished) {
  if (running_.load()) return false;
  // A run that ended by itself leaves a joinable thread, and assigning a new one over it would
  // terminate the program.
  join();
  stop_ = &stop;
  stop.clear();
  running_.store(true);
  thread_ = std::thread([this, &stop, mode, timing, ask = std::move(ask), finished = std::move(finished)] {
    const int printed = ContinuousPrint(stop, mode, timing, ask);
    // Cleared before the callback, so that finished already sees running() as false.
    running_.store(false);
    if (finished) finished(printed);
  });
  return true;
}

void PrintWorker::stop() {
  if (stop_ != nullptr && thread_.joinable()) stop_->request();
  join();
}

void PrintWorker::join() {
  // A thread cannot join itself, so a call made on the worker, for example from finished, returns
  // without waiting.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool tavikHeaderMatchesLength(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<std::uint8_t, 4 * (tvk::kWordTotalSamples + 1)> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) return false;
  const std::int64_t blocks = tvk::loadWord(head.data() + 4 * tvk::kWordHeaderBlocks);
  const std::int64_t samples = tvk::loadWord(head.data() + 4 * tvk::kWordTotalSamples);
  if (blocks <= 0 || samples <= 0) return false;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  // The header blocks plus two bytes per sample are the least length; a longer file passes too.
  return static_cast<std::int64_t>(size) >= blocks * tvk::kBlockBytes + 2 * samples;
}

bool FileReadiness::ready(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  const std::string ext = path.extension().string();
  // A Tavik file that fails the header test is not refused for good: it falls through to the size
  // comparison below.
  if (ext == ".tvk" && tavikHeaderMatchesLength(path)) return true;
  const auto seen = lastSize_.find(path);
  // The first sight of a file only records its size, and an empty file is never ready.
  const bool stable = seen != lastSize_.end() && seen->second == size && size > 0;
  lastSize_[path] = size;
  return stable;
}

}  // namespace vantrel
