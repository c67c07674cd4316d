/*
 * Turns the header of an ABF 2 file into the recording's fields, refusing a file whose structure
 * does not hold together. LoadAbf2Header reads the fixed first block, takes the section positions
 * from its map and passes them through checkSection before readBytes allocates or reads by them;
 * small helpers then decode strings, units, calibration and dates from the loaded bytes.
 * Structural faults end the load with a message in source, while an impossible date or time is
 * merely marked unknown. No samples are read: the position of the data section and the sweep
 * lengths are left in source for the later sample load.
 */
#include "formats/abf2_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "formats/abf2_format.h"
#include "formats/abf_format.h"

namespace vantrel {

namespace {

using abf::load;
using namespace abf2;

constexpr const char* kSectionNames[] = {"protocol", "ADC",     "",     "", "", "", "", "",
                                         "",         "strings", "data", "", "", "", "", "synch-array"};

// The 32-bit map fields are widened to 64 bits so that offset() cannot overflow: the largest block
// number times 512 stays near 2 to the 41st.
struct Section {
  std::int64_t block = 0;
  std::int64_t bytes = 0;    // bytes of one entry (of the whole section for strings)
  std::int64_t entries = 0;  // number of entries
  std::int64_t offset() const { return block * kBlockBytes; }
};

Section sectionAt(std::span<const std::uint8_t> info, int number) {
  const std::size_t at = kSectionMap + kSectionEntryBytes * static_cast<std::size_t>(number);
  return {load<std::uint32_t>(info, at), load<std::uint32_t>(info, at + 4), load<std::int64_t>(info, at + 8)};
}

std::string sectionName(int number) { return std::string(kSectionNames[number]) + " section"; }

// Checks that the section holds at least one entry of at least minEntry bytes
// and that `extent` bytes from its start lie within the file.
Status checkSection(const Section& s, int number, std::int64_t minEntry, std::int64_t fileSize,
                    bool wholeSectionInBytes) {
  const std::string name = sectionName(number);
  if (s.entries <= 0) {
    return Status::failure("the " + name + " holds " + std::to_string(s.entries) + " entries");
  }
  if (s.bytes < minEntry) {
    return Status::failure("the entries of the " + name + " are " + std::to_string(s.bytes) +
                           " bytes long, fewer than the " + std::to_string(minEntry) + " its fields need");
  }
  // Each entry takes at least one byte, so a count beyond the file size is
  // already too large and the product below cannot overflow.
  const bool countBeyondFile = !wholeSectionInBytes && s.entries > fileSize;
  const std::int64_t extent =
      wholeSectionInBytes ? s.bytes : (countBeyondFile ? fileSize + 1 : s.bytes * s.entries);
  // Subtracting from fileSize avoids forming offset plus extent, and the first test keeps that
  // difference from being negative. An oversized count arrives here as fileSize + 1, which fails
  // from any offset.
  if (s.offset() > fileSize || extent > fileSize - s.offset()) {
    const std::string size =
        countBeyondFile ? std::to_string(s.entries) + " entries of " + std::to_string(s.bytes) + " bytes"
                        : std::to_string(extent) + " bytes";
    return Status::failure("the " + name + " (" + size + " from byte " + std::to_string(s.offset()) +
                           ") lies beyond the end of the file (" + std::to_string(fileSize) + " bytes)");
  }
  return Status::success();
}

// Reads `bytes` bytes at offset; the caller has checked they lie within the file.
bool readBytes(InputFile& file, std::int64_t offset, std::int64_t bytes, std::vector<std::uint8_t>& out) {
  // A size taken from the file may be more than memory can hold; that is reported as false, like a
  // short read.
  try {
    out.assign(static_cast<std::size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return file.readAt(offset, out) == out.size();
}


// The unit as the 2-character model field holds it: plain ASCII, the micro
// sign as "u", other 8-bit characters as "?".
std::string asciiUnit(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // One byte gives one character, so the caller can cut the result at two: bytes B5 56 become
    // "uV".
    out += c == 0xB5 ? 'u' : c < 0x80 ? ch : '?';
  }
  return out;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool possibleDate(int year, int month, int day) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays below, and the year limits keep the date text at
  // four year digits.
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int days = kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day <= days;
}

AdcCalibration calibrationOf(std::span<const std::uint8_t> adc) {
  const auto f = [&](std::size_t at) { return static_cast<double>(load<float>(adc, at)); };
  AdcCalibration cal;
  cal.instrumentScale = f(kInstrumentScale);
  cal.signalGain = f(kSignalGain);
  cal.programmableGain = f(kProgrammableGain);
  cal.telegraphed = load<std::int16_t>(adc, kTelegraphEnable) == 1;
  if (cal.telegraphed) cal.telegraphGain = f(kTelegraphGain);
  cal.instrumentOffset = f(kInstrumentOffset);
  cal.signalOffset = f(kSignalOffset);
  return cal;
}

// The length of each sweep of the synch array (samples of all channels),
// each a positive whole number of frames; or the failure.
Result<std::vector<std::int64_t>> sweepLengths(InputFile& file, const Section& synch, int channels) {
  using R = Result<std::vector<std::int64_t>>;
  std::vector<std::uint8_t> bytes;
  if (!readBytes(file, synch.offset(), synch.entries * static_cast<std::int64_t>(kSynchEntryBytes), bytes)) {
    return R::failure("the synch array cannot be read");
  }
  R out;
  out.value.reserve(static_cast<std::size_t>(synch.entries));
  for (std::int64_t k = 0; k < synch.entries; ++k) {
    // A length counts the samples of all channels: with 2 channels, 20000 is 10000 frames, while
    // 20001 would split a frame and shift the channels of the sweeps after it.
    const auto length = load<std::int32_t>(bytes, static_cast<std::size_t>(k) * kSynchEntryBytes + 4);
    if (length <= 0 || length % channels != 0) {
      return R::failure("sweep " + std::to_string(k + 1) + " is " + std::to_string(length) +
                        " samples long, not a positive multiple of the " + std::to_string(channels) +
                        " channels");
    }
    out.value.push_back(length);
  }
  return out;
}

}  // namespace

std::vector<std::string> splitStrings(std::span<const std::uint8_t> section) {
  std::size_t at = 0;
  if (section.size() >= kStringsHeaderBytes && section[0] == 'S' && section[1] == 'S' && section[2] == 'C' &&
      section[3] == 'H') {
    at = kStringsHeaderBytes;
  }
  std::vector<std::string> out;
  std::string current;
  for (; at < section.size(); ++at) {
    if (section[at] == 0) {
      // A zero right after another stores an empty text, which must stay in the list or the later
      // string numbers would shift: bytes a 0 0 b give "a", "" and "b".
      out.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      current.clear();
    } else {
      current += static_cast<char>(section[at]);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string latin1ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Codes 80 to FF take two bytes, the top two bits in the first and the low six in the
      // second: B5 becomes C2 B5.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string stringNumber(const std::vector<std::string>& strings, std::int32_t k) {
  if (k < 1 || static_cast<std::size_t>(k) > strings.size()) return {};
  return strings[static_cast<std::size_t>(k - 1)];
}

// Fields are stored as soon as they are checked, so a failure can leave rec and source partly
// filled; callers have to go by the return value.
int LoadAbf2Header(AbfSource& source, Recording& rec) {
  InputFile& file = source.file;
  const std::int64_t fileSize = file.size();
  std::array<std::uint8_t, kFileInfoBytes> info{};
  if (file.readAt(0, info) != info.size()) {
    return abfProblem(source, "the file is " + std::to_string(fileSize) + " bytes long, too short for the " +
                                  std::to_string(kFileInfoBytes) + "-byte ABF 2 file header");
  }
  rec.Version = 0;
  const std::span<const std::uint8_t> head(info);

  const Section adcs = sectionAt(head, kAdcSection);
  // The count is clamped before narrowing, since 65537 would become 1 as int16. Out-of-range
  // counts stay recognisable as -1 or kMaxChannels + 1, and the tests below use the full value.
  rec.NumChannels = static_cast<std::int16_t>(std::clamp<std::int64_t>(adcs.entries, -1, kMaxChannels + 1));
  rec.Specifications[3] = rec.NumChannels;
  if (adcs.entries > kMaxChannels) {
    source.messages.push_back({"Error!!!", kAbfTooManyChannels});
    return 1;
  }
  if (adcs.entries <= 0)
    return abfProblem(source, "the header gives " + std::to_string(adcs.entries) + " channels");
  const int channels = rec.NumChannels;

  const Section protocol = sectionAt(head, kProtocolSection);
  const Section strings = sectionAt(head, kStringsSection);
  const Section data = sectionAt(head, kDataSection);
  const Section synch = sectionAt(head, kSynchArraySection);
  const std::int16_t format = load<std::int16_t>(head, kDataFormat);
  if (format != 0 && format != 1) {
    return abfProblem(source,
                      "the data format " + std::to_string(format) + " is neither 16-bit integers nor floats");
  }
  const std::int64_t sampleBytes = format == 1 ? 4 : 2;
  if (data.bytes != sampleBytes) {
    return abfProblem(source, "the samples of the data section are " + std::to_string(data.bytes) +
                                  " bytes long, not the " + std::to_string(sampleBytes) +
                                  " of its data format");
  }
  // The strings section is measured differently: its bytes field is already the size of the whole
  // section, so it is not multiplied by the count. The synch array is left to a later check
  // because it may be absent.
  for (const auto& [section, number, minEntry, whole] :
       {std::tuple{protocol, kProtocolSection, static_cast<std::int64_t>(kProtocolBytes), false},
        std::tuple{adcs, kAdcSection, static_cast<std::int64_t>(kAdcEntryBytes), false},
        std::tuple{strings, kStringsSection, std::int64_t{1}, true},
        std::tuple{data, kDataSection, sampleBytes, false}}) {
    if (Status s = checkSection(section, number, minEntry, fileSize, whole); !s.ok())
      return abfProblem(source, s.error);
  }

  std::vector<std::uint8_t> protocolBytes, adcBytes, stringBytes;
  if (!readBytes(file, protocol.offset(), static_cast<std::int64_t>(kProtocolBytes), protocolBytes) ||
      !readBytes(file, adcs.offset(), adcs.bytes * adcs.entries, adcBytes) ||
      !readBytes(file, strings.offset(), strings.bytes, stringBytes)) {
    source.messages.push_back({"Error", kAbfHeaderReadError});
    return 1;
  }

  // The sweeps: none for a gap-free recording; else the synch array's
  // lengths, or without one the episode count and length. Lengths that do not
  // add up to the data section are placed once the samples are read, with a
  // warning.
  std::int64_t total = data.entries;
  source.sweeps = {};
  // A negative count also enters this branch, where checkSection refuses it; only 0 means there is
  // no synch array.
  if (synch.entries != 0) {
    if (Status s = checkSection(synch, kSynchArraySection, static_cast<std::int64_t>(kSynchEntryBytes),
                                fileSize, false);
        !s.ok()) {
      return abfProblem(source, s.error);
    }
    Result<std::vector<std::int64_t>> lengths = sweepLengths(file, synch, channels);
    if (!lengths.ok()) return abfProblem(source, lengths.error);
    source.sweeps.lengths = std::move(lengths.value);
  } else {
    source.sweeps.count = load<std::uint32_t>(head, kActualEpisodes);
    source.sweeps.length = load<std::int32_t>(protocolBytes, kSamplesPerEpisode);
    // Without a synch array, a sweep length that splits a frame drops the sweeps but keeps the
    // recording; the same fault in a synch array fails the load.
    if (source.sweeps.length % channels != 0) source.sweeps = {};
  }
  // Comes after both ways of filling the sweeps, to discard either. A synch array in a gap-free
  // file has still been checked, so a bad one fails the load.
  if (load<std::int16_t>(protocolBytes, kOperationMode) == kGapFreeMode) source.sweeps = {};
  // Drops an incomplete last frame: 100001 samples of 2 channels become 100000. The limit below is
  // that of the 32-bit Specifications entry.
  total = total / channels * channels;
  if (total > std::numeric_limits<std::int32_t>::max()) {
    return abfProblem(source, "its " + std::to_string(total) + " samples are more than a recording can hold");
  }
  rec.Specifications[5] = static_cast<std::int32_t>(total);

  const double interval = load<float>(protocolBytes, kSequenceInterval);
  // Written as a negation so that NaN fails too; samplingRateKHz later divides by Dt. An interval
  // of 50 us gives Dt 0.05 ms and 20 kHz.
  if (!(interval > 0.0) || !std::isfinite(interval)) {
    return abfProblem(source, "the sample interval " + std::to_string(interval) + " us is not valid");
  }
  rec.Dt = interval / 1000.0;

  const double range = load<float>(protocolBytes, kAdcRange);
  const std::int32_t resolution = load<std::int32_t>(protocolBytes, kAdcResolution);
  if (resolution <= 0)
    return abfProblem(source, "the ADC resolution " + std::to_string(resolution) + " is not valid");
  if (!(range > 0.0) || !std::isfinite(range)) {
    return abfProblem(source, "the ADC range " + std::to_string(range) + " V is not valid");
  }
  rec.AdcRange = range;
  rec.AdcResolution = resolution;
  // Volts per count: a range of 10 V over 32768 counts gives about 0.000305 V. The check above
  // keeps the divisor over 0.
  rec.Voltsperbit = range / resolution;

  PanelTexts& texts = rec.texts;
  const std::vector<std::string> text = splitStrings(stringBytes);
  texts.comment = latin1ToUtf8(stringNumber(text, load<std::int32_t>(protocolBytes, kFileCommentIndex)));
  for (int i = 0; i < channels; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    // Steps by the entry size from the file, not by kAdcEntryBytes, so that longer entries still
    // line up; checkSection has ensured that each holds the fields read.
    const std::span<const std::uint8_t> adc =
        std::span<const std::uint8_t>(adcBytes).subspan(ci * static_cast<std::size_t>(adcs.bytes));
    texts.names[ci] = latin1ToUtf8(stringNumber(text, load<std::int32_t>(adc, kNameIndex)));
    const std::string unit = stringNumber(text, load<std::int32_t>(adc, kUnitsIndex));
    rec.Units[ci] = asciiUnit(unit).substr(0, 2);
    const std::string whole = latin1ToUtf8(unit);
    // The full text is kept only where the short field altered it: a unit with the micro sign is
    // stored as "uA" and keeps its label, while "mV" leaves the label empty.
    rec.unitLabel[ci] = whole != rec.Units[ci] ? whole : std::string();
    if (Status s =
            channelScaling(calibrationOf(adc), i, format == 1, rec.Scale_factor[ci], rec.AdcOffset[ci]);
        !s.ok()) {
      return abfProblem(source, s.error);
    }
    rec.Flags[0] = 1;
  }
  rec.FormatIsFloat = format;

  // The date is decimal yyyymmdd, the time milliseconds since midnight; an
  // impossible one is kept as unknown and the samples are still read.
  const auto date = load<std::uint32_t>(head, kStartDate);
  // A field of 0 gives year 0, which possibleDate refuses; the largest 32-bit value gives year
  // 429496, so the casts to int hold.
  const auto year = static_cast<int>(date / 10000);
  const auto month = static_cast<int>(date / 100 % 100);
  const auto day = static_cast<int>(date % 100);
  char field[64];
  if (possibleDate(year, month, day)) {
    rec.Specifications[8] = year;
    rec.Specifications[9] = month;
    rec.Specifications[10] = day;
    std::snprintf(field, sizeof field, "%04d-%02d-%02d", year, month, day);
    texts.date = field;
  } else {
    rec.Specifications[8] = rec.Specifications[9] = rec.Specifications[10] = -1;
    texts.date = kUnknownDateText;
  }
  const auto ms = load<std::uint32_t>(head, kStartTimeMs);
  if (ms < 24u * 3600u * 1000u) {
    // Fractions of a second are dropped: 45296789 ms is 45296 s, shown as 12:34:56.
    const auto seconds = static_cast<std::int32_t>(ms / 1000);
    rec.Specifications[11] = seconds / 3600;
    rec.Specifications[12] = seconds % 3600 / 60;
    rec.Specifications[13] = seconds % 60;
    std::snprintf(field, sizeof field, "%02d:%02d:%02d", rec.Specifications[11], rec.Specifications[12],
                  rec.Specifications[13]);
    texts.time = field;
  } else {
    // The parts become -1 because 0 would read as midnight.
    rec.Specifications[11] = rec.Specifications[12] = rec.Specifications[13] = -1;
    texts.time = kUnknownDateText;
  }

  texts.samplingRateKHz = 1.0 / rec.Dt;
  texts.filename = source.path.filename().string();
  source.dataStart = data.offset();
  return 0;
}

}  // namespace vantrel
