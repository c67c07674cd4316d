// Running a shell command from a test (the built command-line program, an
// oracle script): its exit status and everything it wrote to standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vantrel::test {

struct CommandRun {
  int status = -1;     // the exit status; -1 when it did not exit normally
  std::string output;  // standard output (add "2>&1" to the command for both streams)
};

inline CommandRun runCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace vantrel::test
