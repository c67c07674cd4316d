// `vantrel-cli params FILE [--out PATH]`: the parameter command of the main
// window in batch: the clamp parameter text of a dynamic-clamp recording,
// written to PATH (by default beside FILE with the extension ".prm").
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/cli_commands.h"
#include "formats/dclamp.h"
#include "formats/recording_io.h"

namespace vantrel::cli {

namespace {

constexpr const char* kUsage = "usage: vantrel-cli params FILE [--out PATH]\n";

}  // namespace

int runParams(const Args& args) {
  std::string file, out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--out") {
      if (i + 1 >= args.size()) {
        std::fputs(kUsage, stderr);
        return fail("--out needs a path", 2);
      }
      out = args[++i];
    } else if (!a.starts_with("--") && file.empty()) {
      file = a;
    } else {
      std::fputs(kUsage, stderr);
      return fail("unexpected argument '" + a + "'", 2);
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return fail("give the recording file", 2);
  }
  const Result<Recording> read = readRecording(file);
  if (!read.ok()) return fail(file + ": " + read.error);
  printReadWarnings(read.value);
  const ParamFileMessage result = SaveDClampParams(read.value, file, out);
  if (result.title != "SAVED") return fail(result.text);
  std::printf("%s\n", result.text.c_str());
  return 0;
}

}  // namespace vantrel::cli
