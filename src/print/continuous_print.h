// Continuous printing without Qt: the stop flag shared by the GUI thread and
// the printing worker, the worker's loop of waits and requests, and the test
// of whether a newly appeared recording file is complete. The worker never
// touches the recording or a widget: it only waits, polls the flag and asks
// the GUI thread (through `ask`) to print.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vantrel {

inline constexpr const char* kWaitChoiceTitle = "Select";
inline constexpr const char* kWaitChoiceText = "Select appropriate wait option for printing.";
inline constexpr const char* kWaitForever = "Wait forever";
inline constexpr const char* kWaitTwentyMinutes = "Wait for 20 minutes";
inline constexpr const char* kDoNotWait = "Do not wait";

// The three buttons of the wait choice, in order (button 1, 2, 3).
enum class WaitMode { Forever, TwentyIdlePasses, None };
WaitMode waitModeForButton(int button);

struct ContinuousPrintTiming {
  std::chrono::milliseconds afterPass{5000};  // after every pass
  std::chrono::milliseconds idleWait{50000};  // more when no new file was printed
  int idlePassLimit = 20;                     // "Wait for 20 minutes": idle passes before stopping
};

// `StopPrinting`: 1 asks every print loop and the worker to stop. Written by
// the GUI thread, read by both; a request also wakes a sleeping worker and a
// worker waiting for the GUI thread's answer.
class StopFlag {
 public:
  std::atomic<int> StopPrinting{1};

  void clear() { StopPrinting.store(0); }
  // Sets the flag and wakes every wait at once.
  void request();
  bool stopped() const { return StopPrinting.load() != 0; }
  // Sleeps for d or until a stop; true when the whole time passed unstopped.
  bool sleepFor(std::chrono::milliseconds d);

 private:
  friend class StepReply;
  std::mutex mutex_;
  std::condition_variable wake_;
};

// What one request to the GUI thread achieved.
enum class StepResult {
  Printed,    // a recording was printed
  NoNewFile,  // no next file of the same type, or it could not be read
  NotReady,   // the next file is still being written; it is tried again next pass
  Failed,     // printing failed (e.g. the PDF folder is gone): the run ends
  Stopped,    // a stop came first
};

enum class Step {
  PrintOpenRecording,  // the run's first request
  OpenNextAndPrint,
};

// The answer to one request, filled on the GUI thread and awaited by the
// worker; waiting ends early with Stopped when a stop is requested.
class StepReply {
 public:
  explicit StepReply(StopFlag& stop) : stop_(stop) {}
  void answer(StepResult result);
  StepResult await();

 private:
  StopFlag& stop_;
  std::optional<StepResult> result_;
};

// Runs a request on the GUI thread and returns its result, or Stopped.
using AskGui = std::function<StepResult(Step)>;

// The worker's loop (`ContinuousPrint`): prints the open recording, then
// keeps asking for the next file, sleeping after each pass and longer when
// none came, until a stop, a failure or the wait mode ends it. Sets
// StopPrinting to 1 when it returns. Returns the number of recordings printed.
int ContinuousPrint(StopFlag& stop, WaitMode mode, const ContinuousPrintTiming& timing, const AskGui& ask);

// The worker thread of one continuous-printing run; stop() requests the stop
// and joins. Destroying a running worker stops it first.
class PrintWorker {
 public:
  PrintWorker() = default;
  PrintWorker(const PrintWorker&) = delete;
  PrintWorker& operator=(const PrintWorker&) = delete;
  ~PrintWorker() { stop(); }

  // Starts a run; `finished` runs on the worker after the loop ends. False
  // when a run is still going.
  bool start(StopFlag& stop, WaitMode mode, const ContinuousPrintTiming& timing, AskGui ask,
             std::function<void(int printed)> finished = {});
  bool running() const { return running_.load(); }
  void stop();
  // Joins a worker that ended by itself.
  void join();

 private:
  std::thread thread_;
  StopFlag* stop_ = nullptr;
  std::atomic<bool> running_{false};
};

// Whether a recording file that appeared in the directory is complete enough
// to print: a Tavik file whose header's sample count fits its length, or any
// file whose size has not changed since the previous pass saw it.
class FileReadiness {
 public:
  bool ready(const std::filesystem::path& path);

 private:
  std::map<std::filesystem::path, std::uintmax_t> lastSize_;
};

// A Tavik file holds the header region and every sample its header counts.
bool tavikHeaderMatchesLength(const std::filesystem::path& path);

}  // namespace vantrel
