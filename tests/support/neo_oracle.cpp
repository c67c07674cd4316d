/*
 * Runs neo in a separate Python process and reads its printed results back as text. readWithNeo()
 * writes the script to a temporary file, runs it on the recording through the shell and parses the
 * output in the order the script prints it, so the script and the parser must change together.
 */
#include "support/neo_oracle.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vantrel::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Prints the sampling rate, the channel count, then per channel its name,
// its units and all its values with 17 significant digits.
constexpr const char* kScript = R"(import sys
from neo.rawio import AxonRawIO
r = AxonRawIO(filename=sys.argv[1])
r.parse_header()
chans = r.header['signal_channels']
print(repr(float(r.get_signal_sampling_rate(0))))
print(len(chans))
columns = [[] for _ in chans]
for seg in range(r.header['nb_segment'][0]):
    n = r.get_signal_size(0, seg, 0)
    raw = r.get_analogsignal_chunk(0, seg, 0, n, 0)
    values = r.rescale_signal_raw_to_float(raw, dtype='float64', stream_index=0)
    for c in range(len(chans)):
        columns[c].extend(values[:, c].tolist())
for c, ch in enumerate(chans):
    print(ch['name'] or '-')
    print(ch['units'] or '-')
    print(len(columns[c]))
    print(' '.join('%.17g' % v for v in columns[c]))
)";

// Inside single quotes the shell expands nothing, so only a quote itself needs care: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output and its exit status. Standard
// error (neo logs warnings there) is left to the test's own.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  // Callers only compare the result with 0, so this -1 and a nonzero wait status from pclose()
  // both count as failure.
  if (pipe == nullptr) return -1;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  return ::pclose(pipe);
}

// The process id in the name keeps test processes that run at once from overwriting each other's
// script.
std::filesystem::path scriptPath() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vantrel-neo-read-abf-" + std::to_string(::getpid()) + ".py");
  // The temporary stream closes at the end of this statement, so the script is written out before
  // Python opens it.
  std::ofstream(path, std::ios::trunc) << kScript;
  return path;
}

}  // namespace

std::string neoUnavailable() {
  if (!std::filesystem::exists(kPython)) return "needs /usr/bin/python3 with python3-neo";
  std::string output;
  if (run(std::string(kPython) + " -c 'import neo.rawio' 2>/dev/null", output) != 0)
    return "python3-neo is not installed";
  return {};
}

std::optional<NeoRecording> readWithNeo(const std::filesystem::path& path, std::string& error) {
  std::string output;
  if (run(std::string(kPython) + " " + quoted(scriptPath().string()) + " " + quoted(path.string()), output) !=
      0) {
    error = "neo could not read " + path.string() + " (its messages are above)";
    return std::nullopt;
  }
  std::istringstream in(output);
  NeoRecording rec;
  std::size_t channels = 0;
  in >> rec.samplingRateHz >> channels;
  for (std::size_t c = 0; c < channels && in; ++c) {
    NeoChannel ch;
    std::size_t count = 0;
    in >> ch.name >> ch.units >> count;
    // The script prints a dash for an empty name or unit, because >> skips blank lines and would
    // take the next value instead.
    if (ch.name == "-") ch.name.clear();
    if (ch.units == "-") ch.units.clear();
    ch.values.resize(count);
    for (double& v : ch.values) in >> v;
    rec.channels.push_back(std::move(ch));
  }
  // Output that ends early fails a read and stops the loop, so a partial recording is not
  // returned.
  if (!in || rec.channels.size() != channels) {
    error = "unreadable neo output: " + output.substr(0, 500);
    return std::nullopt;
  }
  return rec;
}

}  // namespace vantrel::test
