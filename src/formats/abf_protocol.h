// The command waveforms of an ABF file: each analog output's level over every
// sweep, rebuilt from the protocol's DAC entries and epoch table (ABF 2) or
// from the header's outputs and epoch tables (ABF 1, version 1.6 and later).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/recording.h"

namespace vantrel {

// One analog output: its level at every sample of every sweep, in the
// output's own units as the protocol gives them (mV, pA ...).
struct CommandOutput {
  int dac = 0;  // the output's number in the protocol
  std::string name;
  std::string unit;
  std::vector<std::vector<double>> sweeps;  // one per sweep of the recording, as long as the sweep
  bool stepped = false;  // it follows epochs; otherwise it only holds its holding level
};

struct CommandWaveforms {
  std::vector<CommandOutput> outputs;  // in the protocol's order
  // Outputs omitted and parts not applied, one sentence each naming the file.
  std::vector<std::string> warnings;
  const CommandOutput* output(int dac) const;
};

// Epoch types of the protocol's epoch table that the rebuild knows.
inline constexpr int kEpochOff = 0;
inline constexpr int kEpochStep = 1;
inline constexpr int kEpochRamp = 2;
// Epochs an output's table holds at most (numbers 0 to 49).
inline constexpr int kMaxEpochs = 50;

// One row of the epoch table: durations in samples of one channel.
struct Epoch {
  int number = 0;
  int type = kEpochStep;
  double firstLevel = 0.0;
  double levelIncrement = 0.0;  // added once per sweep
  std::int64_t firstDuration = 0;
  std::int64_t durationIncrement = 0;  // added once per sweep
};

// What the protocol says about one output.
struct OutputProtocol {
  int dac = 0;
  std::string name, unit;
  double holdingLevel = 0.0;
  bool epochsOn = false;        // waveform enabled with the epoch table as its source
  bool useLastLevel = false;    // between sweeps the last epoch's level is held, not the holding level
  std::vector<Epoch> epochs;    // in epoch order
};

// The levels of one output over sweeps of the given lengths (samples of one
// channel). Sweep k: the first trunc(length / 64) samples are the pre-sweep
// holding period; then each epoch in order lasts firstDuration + k *
// durationIncrement samples (cut at the sweep's end; a negative duration
// lasts 0) at firstLevel + k * levelIncrement: a step holds the level, a ramp
// runs linearly from the level before it to its level, reached at its last
// sample; after the epochs the output returns to the holding level. With
// useLastLevel the output instead stays at the last epoch's level, which
// also is the pre-sweep level of the next sweep. An output whose epochs are
// off holds its holding level. Refused with a message for epoch types other
// than step and ramp, epoch numbers beyond the table, and levels or durations
// out of range.
Result<std::vector<std::vector<double>>> commandLevels(const OutputProtocol& output,
                                                       const std::vector<std::int64_t>& sweepLengths);

// What the ABF file at path says about its analog outputs, in its order,
// without rebuilding any level: outputs playing a waveform file are left out
// with a warning, as are ABF 1 files before version 1.6 (all outputs) and
// parts of the protocol that are not applied (user lists). A file that is
// not ABF describes none. Errors only when the file cannot be opened.
struct OutputProtocols {
  std::vector<OutputProtocol> outputs;
  std::vector<std::string> warnings;  // one sentence each, naming the file
};
Result<OutputProtocols> readOutputProtocols(const std::filesystem::path& path);

// True when the output steps through at least one epoch that is switched on;
// otherwise it only holds its holding level.
bool followsEpochs(const OutputProtocol& output);

// Reads the outputs and epoch tables of the ABF file at path and rebuilds
// every output over rec's sweeps. An output that cannot be rebuilt is left out
// with a warning, as are parts of the protocol that are not applied (user
// lists, a DAC-file source). An ABF 1 file before version 1.6 describes no
// outputs, with a warning; a file that is not ABF describes none.
// With `only`, just that output is rebuilt. Errors only when the file cannot
// be opened.
Result<CommandWaveforms> readCommandWaveforms(const std::filesystem::path& path, const Recording& rec,
                                              std::optional<int> only = std::nullopt);

}  // namespace vantrel
