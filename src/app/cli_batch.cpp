// vantrel-cli batch: one command over many recordings, several at a time.
// Each recording runs in a child vantrel-cli of its own, so a file that makes
// a command fail, or even crash, costs that file's line and nothing else.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli_commands.h"
#include "formats/recording_io.h"

// Spreads one command over many recordings and prints one JSON line for each. runBatch parses the
// command line, has collect turn the targets into a fixed list of files, and starts worker threads
// that draw indexes into that list from a shared counter. A worker runs its file through runChild
// and has outcomeLine turn the exit status and captured text into the line to print. Lines come
// out in the order the children finish, not in list order. A bad command line or an unreadable
// folder ends the run before the first child starts.
extern char** environ;

namespace vantrel::cli {

namespace {

namespace fs = std::filesystem;

struct BatchOptions {
  std::string command;
  Args commandArgs;
  std::vector<std::string> targets;
  // 0 means not given; runBatch then uses one job per core.
  unsigned jobs = 0;
  bool recursive = false;
};

// A command that makes sense once per recording.
bool isPerRecordingCommand(const std::string& name) {
  return name != "batch" && name != "help" && name != "demo" && usageOf(name) != nullptr;
}

// Fills o from "[options] COMMAND [arguments] -- TARGETS" and returns the problem, or an empty
// string on success. "--jobs 4 info -- a.tvk b.tvk" gives 4 jobs, the command info, no arguments
// and two targets. Options after the command's name go to the command.
std::string parse(const Args& args, BatchOptions& o) {
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--") && args[i] != "--"; ++i) {
    if (args[i] == "--recursive") {
      o.recursive = true;
    } else if (args[i] == "--jobs") {
      const std::optional<double> n = i + 1 < args.size() ? parseNumber(args[i + 1]) : std::nullopt;
      // The range is tested before the cast, which is undefined for values an unsigned cannot
      // hold. 2.5 fails the last test, since it differs from 2.
      if (!n || *n < 1 || *n > 1024 || *n != static_cast<unsigned>(*n)) return "--jobs needs a whole number from 1";
      o.jobs = static_cast<unsigned>(*n);
      ++i;
    } else {
      return "unknown option '" + args[i] + "'";
    }
  }
  if (i == args.size() || args[i] == "--") return "no command given";
  o.command = args[i++];
  if (!isPerRecordingCommand(o.command)) return "'" + o.command + "' cannot run in a batch";
  for (; i < args.size() && args[i] != "--"; ++i) o.commandArgs.push_back(args[i]);
  if (i == args.size()) return "'--' and the files or folders are missing";
  o.targets.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (o.targets.empty()) return "no files or folders given after '--'";
  return {};
}

bool isRecordingName(const fs::path& path) {
  // extension() keeps the dot, so "a.tvk" gives ".tvk"; a name ending in a bare dot gives "." and
  // is refused by the size test.
  const std::string ext = path.extension().string();
  return ext.size() > 1 && isRecordingExtension(ext.substr(1));
}

// The recordings named: files as given, folders by their recording files in
// name order (hidden entries left out), descending into subfolders when asked.
std::vector<std::string> collect(const std::vector<std::string>& targets, bool recursive, std::string& problem) {
  std::vector<std::string> files;
  for (const std::string& target : targets) {
    std::error_code ec;
    // An error here also reads as "not a directory". Files named directly skip the extension test,
    // and one named twice is run twice.
    if (!fs::is_directory(target, ec)) {
      files.push_back(target);  // a missing file gets its own failed line
      continue;
    }
    std::vector<std::string> found;
    auto take = [&found](const fs::directory_entry& entry) {
      std::error_code e;
      if (entry.path().filename().string().starts_with(".")) return;
      if (entry.is_regular_file(e) && isRecordingName(entry.path())) found.push_back(entry.path().string());
    };
    if (recursive) {
      fs::recursive_directory_iterator it(target, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) {
          std::error_code e;
          // Skipping the hidden folder's own entry is not enough: without this the next increment
          // would descend into it.
          if (it->is_directory(e)) it.disable_recursion_pending();
          continue;
        }
        take(*it);
      }
    } else {
      fs::directory_iterator it(target, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
    }
    // Reached with ec set when opening the folder or a later increment failed. The caller has to
    // test problem, because an empty list is also the result for a folder without recordings.
    if (ec) {
      problem = "cannot read the folder " + target + ": " + ec.message();
      return {};
    }
    // Directory iteration has no specified order. Sorting per target keeps the targets themselves
    // in the order given.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The placeholders of a command argument, after the usual convention of
// parallel runners: {} the file, {.} without its extension, {/} its name,
// {/.} its name without extension, {//} its folder.
std::string substitute(const std::string& arg, const fs::path& file) {
  // For data/run1.tvk, "{.}.csv" becomes data/run1.csv and "{//}/out/{/.}.txt" becomes
  // data/out/run1.txt. A file without a folder gives "." for {//}.
  const std::pair<const char*, std::string> keys[] = {
      {"{/.}", file.stem().string()},
      {"{//}", file.parent_path().empty() ? std::string(".") : file.parent_path().string()},
      {"{/}", file.filename().string()},
      {"{.}", (file.parent_path() / file.stem()).string()},
      {"{}", file.string()},
  };
  std::string out;
  for (std::size_t i = 0; i < arg.size();) {
    bool replaced = false;
    for (const auto& [key, value] : keys) {
      if (arg.compare(i, std::strlen(key), key) == 0) {
        // The value goes straight to out and is not scanned again, so braces in a file's name stay
        // as they are.
        out += value;
        i += std::strlen(key);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += arg[i++];
  }
  return out;
}

struct ChildOutcome {
  int status = -1;  // exit status, or -1 when it did not run or ended by a signal
  int signal = 0;
  std::string out, err, spawnError;
};

// Runs this program with argv and collects what it writes.
ChildOutcome runChild(const std::vector<std::string>& argv) {
  ChildOutcome r;
  int outPipe[2], errPipe[2];
  // Other workers spawn children at the same time. Without close-on-exec such a child could
  // inherit this pipe's write end, and the reader here would see no end of file until that child
  // had ended too.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    r.spawnError = std::strerror(errno);
    return r;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    r.spawnError = std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates at 1 and 2 do not carry the close-on-exec flag, so they stay open in the child.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> raw;
  // raw points into argv's strings, which must stay unchanged until the spawn has returned.
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  // /proc/self/exe is the running program itself, whatever the name in argv[0] or the search path.
  // posix_spawn returns the error number, hence strerror(spawned) below rather than errno.
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must be closed, or read would not report end of file and
  // the loop below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    r.spawnError = std::strerror(spawned);
    close(outPipe[0]);
    close(errPipe[0]);
    return r;
  }
  // Both pipes are drained together. Reading one to its end first could hang: the child blocks
  // once the other pipe is full, and the first one then stays open.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        // poll ignores negative descriptors, so a finished pipe is left out while the other is
        // still read.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int wstatus = 0;
  // Waiting comes after the pipes are drained, since a child blocked on a full pipe would not
  // exit. The loop repeats a wait interrupted by a signal.
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves status at -1, which outcomeLine and runBatch count as a
  // failure.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  return r;
}

// The lines of `text` that start with prefix, without it.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // prefix must hold no line break: a match then lies within the line and the length cannot go
    // below zero.
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    at = end + 1;
  }
  return lines;
}

// A command's output on one line: a line break and the indent after it
// become one space. In JSON they are only ever whitespace between tokens,
// since strings hold line breaks escaped.
std::string oneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n' || text[i + 1] == '\r')) ++i;
    out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The one JSON line of a recording's outcome.
std::string outcomeLine(const std::string& file, const ChildOutcome& r) {
  std::string line = "{\"file\": ";
  putJsonString(line, file, false);
  const bool ok = r.status == 0;
  line += ok ? ", \"ok\": true" : ", \"ok\": false";
  if (ok) {
    const std::string result = oneLine(r.out);
    line += ", \"result\": ";
    if (result.empty()) {
      line += "null";
    } else if (result.front() == '{' || result.front() == '[') {
      // Inserted unquoted on the strength of its first character, so a command that prints an
      // object or array has to print valid JSON.
      line += result;
    } else {
      putJsonString(line, result, false);  // plain text output stays a string
    }
  } else {
    std::string error;
    // After a failed start status is -1 and signal 0, so this case has to be told apart before the
    // exit status is reported.
    if (!r.spawnError.empty()) {
      error = "could not start: " + r.spawnError;
    } else if (r.signal != 0) {
      error = std::string("stopped by signal ") + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")";
    } else {
      const std::vector<std::string> errors = linesStartingWith(r.err, "error: ");
      error = errors.empty() ? "exit status " + std::to_string(r.status) : errors.front();
      for (std::size_t k = 1; k < errors.size(); ++k) error += "; " + errors[k];
    }
    line += ", \"error\": ";
    putJsonString(line, error, false);
  }
  // Warnings are added for successful recordings as well as failed ones.
  const std::vector<std::string> warnings = linesStartingWith(r.err, "warning: ");
  if (!warnings.empty()) {
    line += ", \"warnings\": [";
    for (std::size_t k = 0; k < warnings.size(); ++k) {
      if (k > 0) line += ", ";
      putJsonString(line, warnings[k], false);
    }
    line += "]";
  }
  line += "}\n";
  return line;
}

}  // namespace

int runBatch(const Args& args) {
  BatchOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) return usageError("batch", problem);
  std::string problem;
  const std::vector<std::string> files = collect(o.targets, o.recursive, problem);
  if (!problem.empty()) return fail(problem);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // hardware_concurrency may return 0, hence the floor of 1 above. With 8 cores and 3 files, 3
  // threads start; with no files one starts, finds nothing to do, and the exit status is 0.
  const unsigned jobs = std::min<unsigned>(o.jobs > 0 ? o.jobs : cores, std::max<std::size_t>(files.size(), 1));
  const bool progress = isatty(STDERR_FILENO) == 1;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> anyFailed{false};
  std::size_t done = 0;
  std::mutex outputLock;

  auto worker = [&] {
    // The atomic increment hands out each index once, so no two workers run the same list entry.
    for (std::size_t k = next++; k < files.size(); k = next++) {
      // The file goes in as the command's first argument, ahead of the user's own, whether or not
      // those use placeholders.
      std::vector<std::string> argv = {"vantrel-cli", o.command, files[k]};
      for (const std::string& a : o.commandArgs) argv.push_back(substitute(a, files[k]));
      const ChildOutcome r = runChild(argv);
      if (r.status != 0) anyFailed = true;
      const std::string line = outcomeLine(files[k], r);
      // Taken after the child has ended, so children still run side by side. It keeps lines whole
      // and also protects done, which is not atomic.
      std::lock_guard<std::mutex> hold(outputLock);
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      ++done;
      if (progress) std::fprintf(stderr, "\r%zu/%zu recordings done", done, files.size());
    }
  };
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(worker);
  // The workers use this function's locals by reference, so they must have ended before it
  // returns.
  for (std::thread& t : workers) t.join();
  if (progress && !files.empty()) std::fputc('\n', stderr);
  return anyFailed ? 1 : 0;
}

}  // namespace vantrel::cli
