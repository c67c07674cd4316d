/*
 * Turns the stimulus protocol stored in an ABF file into command levels, one value per sample of
 * each sweep. readOutputProtocols tells the two ABF generations apart by signature and decodes
 * both into the same OutputProtocol records, so commandLevels works without knowing the file
 * layout. readCommandWaveforms joins the two steps, taking the sweep lengths from a recording that
 * is already loaded. Trouble with a single output costs only that output and leaves a warning
 * beside the results.
 */
#include "formats/abf_protocol.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "formats/abf2_format.h"
#include "formats/abf2_reader.h"
#include "formats/abf_format.h"
#include "formats/binary_file.h"

namespace vantrel {

namespace {

using abf::load;

// Sections of the map besides those the reader uses.
constexpr int kDacSection = 2;
constexpr int kUserListSection = 6;
constexpr int kEpochPerDacSection = 5;

// One DAC entry.
constexpr std::size_t kDacNumber = 0;        // int16
constexpr std::size_t kHoldingLevel = 12;    // float
constexpr std::size_t kDacNameIndex = 24;    // int32, string number
constexpr std::size_t kDacUnitsIndex = 28;   // int32, string number
constexpr std::size_t kWaveformEnable = 40;  // int16
constexpr std::size_t kWaveformSource = 42;  // int16: 0 none, 1 epochs, 2 DAC file
constexpr std::size_t kInterEpisodeLevel = 44;  // int16: 0 holding level, 1 last level
constexpr std::size_t kDacEntryBytes = 46;

// One epoch-per-DAC entry.
constexpr std::size_t kEpochNumber = 0;         // int16
constexpr std::size_t kEpochDac = 2;            // int16
constexpr std::size_t kEpochType = 4;           // int16
constexpr std::size_t kEpochFirstLevel = 6;     // float
constexpr std::size_t kEpochLevelInc = 10;      // float
constexpr std::size_t kEpochFirstDuration = 14;  // int32, samples of one channel
constexpr std::size_t kEpochDurationInc = 18;    // int32
constexpr std::size_t kEpochEntryBytes = 22;

constexpr std::int16_t kSourceEpochs = 1;
constexpr std::int16_t kSourceDacFile = 2;

// Place of one section in bytes from the start of the file: bytes is the size of a single entry,
// and the distance from one entry to the next. For the strings section the reader takes bytes as
// the length of the whole text block.
struct Section {
  std::int64_t offset = 0, bytes = 0, entries = 0;
};

// Each map entry holds a 32-bit block number, a 32-bit entry size and a 64-bit entry count. The
// block number is widened before it is multiplied, so offsets beyond 4 GiB do not wrap.
Section sectionAt(std::span<const std::uint8_t> info, int number) {
  const std::size_t at = abf2::kSectionMap + abf2::kSectionEntryBytes * static_cast<std::size_t>(number);
  return {static_cast<std::int64_t>(load<std::uint32_t>(info, at)) * abf2::kBlockBytes,
          load<std::uint32_t>(info, at + 4), load<std::int64_t>(info, at + 8)};
}

// The section's entries, each at least minEntry bytes, when they lie within
// the file; empty otherwise (and when it has none).
std::vector<std::uint8_t> readSection(InputFile& file, const Section& s, std::size_t minEntry) {
  // Entries take at least one byte each, so a count above the file's size cannot be real and is
  // refused before it is multiplied.
  if (s.entries <= 0 || s.bytes < static_cast<std::int64_t>(minEntry) || s.entries > file.size()) return {};
  const std::int64_t bytes = s.entries * s.bytes;
  // Compares with the bytes left after the offset instead of adding offset and length, which could
  // overflow for a corrupt map.
  if (s.offset > file.size() || bytes > file.size() - s.offset) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
  if (file.readAt(s.offset, out) != out.size()) return {};
  return out;
}

// A name or unit of the strings section (Latin-1) as UTF-8, without the
// trailing spaces some writers pad it with.
std::string asText(const std::string& latin1) {
  // For "pA  " the last character that is not a space is at 1, so two characters are kept. An
  // empty or all-space text gives npos, and npos + 1 wraps to 0, which leaves an empty string.
  return latin1ToUtf8(latin1.substr(0, latin1.find_last_not_of(' ') + 1));
}

// Levels are computed in double, where a sum can pass the range of the file's floats and still be
// finite, so the FLT_MAX bound is needed besides the test for NaN and infinity.
bool withinFloat(double v) { return std::isfinite(v) && std::abs(v) <= FLT_MAX; }

// Rebuilds p over the sweeps into `into`, or names the reason it is left out.
void addOutput(CommandWaveforms& into, const std::string& file, const OutputProtocol& p,
               const std::vector<std::int64_t>& lengths) {
  // The error is a phrase without file name or full stop, so that it can be joined into one
  // sentence here. A failure returns before anything is added and leaves the other outputs
  // untouched.
  Result<std::vector<std::vector<double>>> levels = commandLevels(p, lengths);
  if (!levels.ok()) {
    into.warnings.push_back(file + ": " + levels.error + "; its command waveform is omitted.");
    return;
  }
  // The values are matched to CommandOutput's fields by position, so the order of those fields
  // must not change without this line.
  into.outputs.push_back({p.dac, p.name, p.unit, std::move(levels.value), followsEpochs(p)});
}

std::string dacFileWarning(const std::string& file, int dac) {
  return file + ": analog output " + std::to_string(dac) +
         " plays a waveform file, which is not read; its command waveform is omitted.";
}

// A fixed-width text field of an ABF 1 header up to its first zero byte,
// without trailing spaces.
std::string headerText(std::span<const std::uint8_t> header, std::size_t offset, std::size_t width) {
  std::string text;
  // Stops at the end of the header too, so a field cut off there gives a shorter text.
  for (std::size_t k = 0; k < width && offset + k < header.size() && header[offset + k] != 0; ++k)
    text += static_cast<char>(header[offset + k]);
  return asText(text);
}

// The outputs of an ABF 1 header: four with a holding level, the first two
// also with a table of ten epochs (an epoch of type 0 is switched off and
// takes no time).
OutputProtocols abf1Protocols(std::span<const std::uint8_t> header, const std::string& file) {
  OutputProtocols out;
  const double version = load<float>(header, abf::kFileVersion);
  // The version is a float, so 1.595 leaves room for rounding around 1.6, and the negated test
  // also turns away NaN. The size test asks for the whole table of duration increments: 4 bytes
  // for each of ten epochs of two outputs, 80 bytes.
  if (!(version >= 1.595) || header.size() < abf::kEpochDurationInc + 4 * 2 * abf::kEpochsPerOutput) {
    out.warnings.push_back(file + ": the command waveforms of ABF files before version 1.6 are not read.");
    return out;
  }
  for (int d = 0; d < abf::kDacEntries; ++d) {
    const auto di = static_cast<std::size_t>(d);
    OutputProtocol p;
    p.dac = d;
    p.name = headerText(header, abf::kDacNames + 10 * di, 10);
    p.unit = headerText(header, abf::kDacUnits + 8 * di, 8);
    p.holdingLevel = load<float>(header, abf::kDacHolding + 4 * di);
    // The remaining outputs keep the defaults, epochs off and no last level, so commandLevels
    // gives them a flat holding level.
    if (d < abf::kWaveformOutputs) {
      const bool enabled = load<std::int16_t>(header, abf::kWaveformEnable + 2 * di) != 0;
      const std::int16_t source = load<std::int16_t>(header, abf::kWaveformSource + 2 * di);
      p.useLastLevel = load<std::int16_t>(header, abf::kInterEpisodeLevel + 2 * di) == 1;
      if (enabled && source == kSourceDacFile) {
        out.warnings.push_back(dacFileWarning(file, d));
        continue;
      }
      p.epochsOn = enabled && source == kSourceEpochs;
      for (int e = 0; p.epochsOn && e < abf::kEpochsPerOutput; ++e) {
        // The tables are flat, all epochs of output 0 before those of output 1. Epoch 3 of output
        // 1 is element 13: 26 bytes into the int16 table and 52 bytes into the tables of 4-byte
        // values.
        const auto at = di * abf::kEpochsPerOutput + static_cast<std::size_t>(e);
        Epoch epoch;
        // The number is the position in the table, so the epochs are already in order and need no
        // sorting as in ABF 2.
        epoch.number = e;
        epoch.type = load<std::int16_t>(header, abf::kEpochType + 2 * at);
        epoch.firstLevel = load<float>(header, abf::kEpochInitLevel + 4 * at);
        epoch.levelIncrement = load<float>(header, abf::kEpochLevelInc + 4 * at);
        epoch.firstDuration = load<std::int32_t>(header, abf::kEpochInitDuration + 4 * at);
        epoch.durationIncrement = load<std::int32_t>(header, abf::kEpochDurationInc + 4 * at);
        p.epochs.push_back(epoch);
      }
    }
    out.outputs.push_back(std::move(p));
  }
  return out;
}

}  // namespace

// Returns the first output with this number, or null when there is none, for example because it
// was omitted with a warning. The pointer goes into outputs and is invalid once that vector
// reallocates.
const CommandOutput* CommandWaveforms::output(int dac) const {
  for (const CommandOutput& o : outputs) {
    if (o.dac == dac) return &o;
  }
  return nullptr;
}

// Lays the epochs one after another over each sweep. With a holding level of -70 and one step at
// -60, increment 10, duration 100, a sweep of 640 samples has -70 in samples 0 to 9, the step in
// 10 to 109 and -70 again from 110 on; the step is at -60 in sweep 0 and at -50 in sweep 1.
Result<std::vector<std::vector<double>>> commandLevels(const OutputProtocol& output,
                                                       const std::vector<std::int64_t>& sweepLengths) {
  using R = Result<std::vector<std::vector<double>>>;
  const std::string named = "analog output " + std::to_string(output.dac);
  if (!withinFloat(output.holdingLevel)) return R::failure("the holding level of " + named + " is not a number");
  std::vector<Epoch> epochs;
  if (output.epochsOn) {
    for (const Epoch& e : output.epochs) {
      // Tested before the type, so a number out of range refuses the output even when that epoch
      // is switched off.
      if (e.number < 0 || e.number >= kMaxEpochs) {
        return R::failure(named + " has epoch number " + std::to_string(e.number) + ", beyond the " +
                          std::to_string(kMaxEpochs) + " its table holds");
      }
      if (e.type == kEpochOff) continue;
      if (e.type != kEpochStep && e.type != kEpochRamp) {
        return R::failure("epoch " + std::to_string(e.number) + " of " + named + " is of type " +
                          std::to_string(e.type) + ", which is neither a step nor a ramp");
      }
      epochs.push_back(e);
    }
  }
  R out;
  out.value.reserve(sweepLengths.size());
  // Lets the first sweep start from the holding level when useLastLevel is set, as no sweep
  // precedes it.
  double previousLast = output.holdingLevel;
  for (std::size_t k = 0; k < sweepLengths.size(); ++k) {
    const std::int64_t n = sweepLengths[k];
    const auto sweep = static_cast<double>(k);
    const double before = output.useLastLevel ? previousLast : output.holdingLevel;
    // Filling the whole sweep with the starting level already covers the pre-sweep period. A
    // negative length gives an empty sweep.
    std::vector<double> levels(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), before);
    // The division truncates: 1000 samples give 15. For a negative n the minimum is n itself, so
    // none of the loops below writes.
    std::int64_t at = std::min(n, n / 64);
    double level = before;
    for (const Epoch& e : epochs) {
      const double target = e.firstLevel + e.levelIncrement * sweep;
      const double duration = static_cast<double>(e.firstDuration) + static_cast<double>(e.durationIncrement) * sweep;
      if (!withinFloat(target)) {
        return R::failure("the level of epoch " + std::to_string(e.number) + " of " + named + " in sweep " +
                          std::to_string(k) + " is out of range");
      }
      if (duration > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return R::failure("the duration of epoch " + std::to_string(e.number) + " of " + named + " in sweep " +
                          std::to_string(k) + " is out of range");
      }
      // An epoch whose duration has shrunk to 0 or less writes no sample, but its level still
      // becomes the start of a following ramp. Epochs that are switched off were dropped above and
      // have no such effect.
      const auto length = static_cast<std::int64_t>(std::max(0.0, duration));
      const std::int64_t end = std::min(n, at + length);
      for (std::int64_t i = at; i < end; ++i) {
        // A ramp from 0 to 10 over 5 samples gives 2, 4, 6, 8, 10. It divides by the full length,
        // not the part that fits, so a ramp cut by the sweep's end keeps its slope and stops short
        // of its level.
        levels[static_cast<std::size_t>(i)] =
            e.type == kEpochRamp ? level + (target - level) * static_cast<double>(i - at + 1) / static_cast<double>(length)
                                 : target;
      }
      // This may run past the sweep's end; later epochs then write nothing but still move the
      // level on, so previousLast is the last epoch's target even when the sweep never reached it.
      at += length;
      level = target;
    }
    const double after = output.useLastLevel ? level : output.holdingLevel;
    for (std::int64_t i = std::min(at, n); i < n; ++i) levels[static_cast<std::size_t>(i)] = after;
    previousLast = level;
    out.value.push_back(std::move(levels));
  }
  return out;
}

// Looks at types only, so an epoch that lasts 0 samples counts as well. addOutput asks after
// commandLevels has succeeded, when the types left are steps and ramps.
bool followsEpochs(const OutputProtocol& output) {
  return output.epochsOn && std::any_of(output.epochs.begin(), output.epochs.end(),
                                        [](const Epoch& e) { return e.type != kEpochOff; });
}

Result<OutputProtocols> readOutputProtocols(const std::filesystem::path& path) {
  using R = Result<OutputProtocols>;
  R result;
  InputFile file;
  if (Status s = file.open(path); !s.ok()) return R::failure(s.error);
  const std::string name = displayName(path);
  // Starts as zeros, so a map entry that a short read does not fill has no entries and readSection
  // returns nothing for it.
  std::array<std::uint8_t, abf2::kFileInfoBytes> info{};
  const bool abf1 = file.readAt(0, info) == info.size() && info[0] == 'A' && info[1] == 'B' && info[2] == 'F' &&
                    info[3] == ' ';
  if (abf1) {
    // The header ends where the data begin, 6144 bytes at most are needed.
    const auto dataAt = static_cast<std::int64_t>(load<std::int32_t>(info, abf::kDataSectionPtr)) * abf::kBlockBytes;
    // The data pointer comes from the file and may be negative or too large, so the buffer size is
    // clamped before allocating.
    std::vector<std::uint8_t> header(static_cast<std::size_t>(
        std::clamp<std::int64_t>(std::min(dataAt, file.size()), 0, abf::kExtendedHeaderBytes)));
    // Cut to the bytes really read, because abf1Protocols judges by the size whether the epoch
    // tables are there.
    header.resize(file.readAt(0, header));
    result.value = abf1Protocols(header, name);
    return result;
  }
  if (info[0] != 'A' || info[1] != 'B' || info[2] != 'F' || info[3] != '2') return result;  // not ABF
  const std::span<const std::uint8_t> head(info);
  const Section dacs = sectionAt(head, kDacSection);
  const Section epochs = sectionAt(head, kEpochPerDacSection);
  const Section strings = sectionAt(head, abf2::kStringsSection);
  const std::vector<std::uint8_t> dacBytes = readSection(file, dacs, kDacEntryBytes);
  if (dacBytes.empty()) return result;
  // An empty epoch table is not an error: the outputs are still listed and stay at their holding
  // levels.
  const std::vector<std::uint8_t> epochBytes = readSection(file, epochs, kEpochEntryBytes);
  std::vector<std::uint8_t> stringBytes;
  if (strings.bytes > 0 && strings.offset <= file.size() && strings.bytes <= file.size() - strings.offset) {
    stringBytes.resize(static_cast<std::size_t>(strings.bytes));
    if (file.readAt(strings.offset, stringBytes) != stringBytes.size()) stringBytes.clear();
  }
  const std::vector<std::string> texts = splitStrings(stringBytes);
  if (sectionAt(head, kUserListSection).entries > 0) {
    result.value.warnings.push_back(name + ": the protocol's user lists are not applied to the command waveforms.");
  }

  for (std::int64_t d = 0; d < dacs.entries; ++d) {
    // Steps by the entry size the file gives, so entries longer than the fields used here are read
    // correctly. readSection has made sure that the last entry is also long enough.
    const std::span<const std::uint8_t> entry =
        std::span<const std::uint8_t>(dacBytes).subspan(static_cast<std::size_t>(d * dacs.bytes));
    OutputProtocol p;
    p.dac = load<std::int16_t>(entry, kDacNumber);
    p.holdingLevel = load<float>(entry, kHoldingLevel);
    p.name = asText(stringNumber(texts, load<std::int32_t>(entry, kDacNameIndex)));
    p.unit = asText(stringNumber(texts, load<std::int32_t>(entry, kDacUnitsIndex)));
    const bool enabled = load<std::int16_t>(entry, kWaveformEnable) != 0;
    const std::int16_t source = load<std::int16_t>(entry, kWaveformSource);
    p.useLastLevel = load<std::int16_t>(entry, kInterEpisodeLevel) == 1;
    if (enabled && source == kSourceDacFile) {
      result.value.warnings.push_back(dacFileWarning(name, p.dac));
      continue;
    }
    p.epochsOn = enabled && source == kSourceEpochs;
    // The map's count may be positive although readSection refused the table, hence the test for
    // empty bytes.
    for (std::int64_t e = 0; p.epochsOn && e < epochs.entries && !epochBytes.empty(); ++e) {
      const std::span<const std::uint8_t> row =
          std::span<const std::uint8_t>(epochBytes).subspan(static_cast<std::size_t>(e * epochs.bytes));
      // All outputs share one table, and each picks its rows by DAC number.
      if (load<std::int16_t>(row, kEpochDac) != p.dac) continue;
      Epoch epoch;
      epoch.number = load<std::int16_t>(row, kEpochNumber);
      epoch.type = load<std::int16_t>(row, kEpochType);
      epoch.firstLevel = load<float>(row, kEpochFirstLevel);
      epoch.levelIncrement = load<float>(row, kEpochLevelInc);
      epoch.firstDuration = load<std::int32_t>(row, kEpochFirstDuration);
      epoch.durationIncrement = load<std::int32_t>(row, kEpochDurationInc);
      p.epochs.push_back(epoch);
    }
    // commandLevels plays epochs in vector order, while the rows may come in any order. Rows with
    // equal numbers keep their order in the file.
    std::stable_sort(p.epochs.begin(), p.epochs.end(),
                     [](const Epoch& a, const Epoch& b) { return a.number < b.number; });
    result.value.outputs.push_back(std::move(p));
  }
  return result;
}

Result<CommandWaveforms> readCommandWaveforms(const std::filesystem::path& path, const Recording& rec,
                                              std::optional<int> only) {
  using R = Result<CommandWaveforms>;
  const Result<OutputProtocols> protocols = readOutputProtocols(path);
  if (!protocols.ok()) return R::failure(protocols.error);
  R result;
  // Taken over whole, so with `only` set the warnings can still be about other outputs.
  result.value.warnings = protocols.value.warnings;
  std::vector<std::int64_t> lengths;
  for (const Sweep& s : rec.sweeps()) lengths.push_back(s.length);
  const std::string name = displayName(path);
  for (const OutputProtocol& p : protocols.value.outputs) {
    // When `only` names an output the protocol does not list, the result is a success without
    // outputs.
    if (!only || p.dac == *only) addOutput(result.value, name, p, lengths);
  }
  return result;
}

}  // namespace vantrel
