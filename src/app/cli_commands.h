// Subcommands of vantrel-cli. Each takes the arguments after its name and
// returns the process exit status; errors go to stderr as "error: <message>".
#pragma once

#include <string>
#include <vector>

namespace vantrel::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

}  // namespace vantrel::cli
