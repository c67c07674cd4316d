// Reads an ABF file with python3-neo's AxonRawIO, an ABF reader independent
// of ours, through /usr/bin/python3. Tests skip with the reason when the
// interpreter or the module is missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

struct NeoChannel {
  std::string name;  // spaces removed, as neo reports it
  std::string units;
  std::vector<double> values;  // every segment, one after another
};

struct NeoRecording {
  double samplingRateHz = 0.0;
  std::vector<NeoChannel> channels;
};

// The reason neo cannot be used here, or empty when it can.
std::string neoUnavailable();

// neo's reading of the file; nullopt when neo refused it (error holds its output).
std::optional<NeoRecording> readWithNeo(const std::filesystem::path& path, std::string& error);

}  // namespace vantrel::test
