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


}  // namespace

int runParams(const Args& args) {
  std::string file, out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--out") {
      if (i + 1 >= args.size()) {
        return usageError("params", "--out needs a path");
      }
      out = args[++i];
    } else if (!a.starts_with("--") && file.empty()) {
      file = a;
    } else {
      return usageError("params", "unexpected argument '" + a + "'");
    }
  }
  if (file.empty()) {
    return usageError("params", "give the recording file");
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
