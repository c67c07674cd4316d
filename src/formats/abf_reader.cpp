/*
 * Reads an ABF file into a Recording, with the AbfSource carrying the open file, the messages for
 * the user and what the header found out. OpenAbfFile picks the header reader by signature, and
 * that must run before LoadABFData, which relies on the channel count, scales and data start it
 * stores. Integer samples go to Data as counts and are converted in the background; float samples
 * fill the channel values directly and get counts derived from them. The sweeps are placed last,
 * and readAbf wraps the whole sequence for callers that want one error text. The loading steps
 * return 0 for success and 1 after adding a message.
 */
#include "formats/abf_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "formats/abf2_reader.h"
#include "formats/abf_format.h"
#include "formats/tvk_format.h"

namespace vantrel {

namespace {

using namespace abf;

constexpr const char* kError = "Error";
constexpr const char* kErrorBang = "Error!!!";
// readAbf drops messages with this title from its error text, so a message that explains a failure
// needs another title.
constexpr const char* kWarning = "Warning";

// Samples converted per pass: small enough to stay in cache.
constexpr std::int64_t kChunkFrames = 4096;

// Returns the failure code, so that a caller can record the message and leave in one statement.
int fail(AbfSource& source, const char* title, const std::string& text) {
  source.messages.push_back({title, text});
  return 1;
}

// A failure the format's own texts do not cover, naming the file.
int problem(AbfSource& source, const std::string& what) {
  // Adds the file name and the full stop, so `what` is passed without either.
  return fail(source, kError, displayName(source.path) + ": " + what + ".");
}

// The version number times 100, rounded up: 1.8 is stored as 1.7999999523
// and must still count as 180.
int versionCode(float version) {
  const double c = std::ceil(static_cast<double>(version) * 100.0);
  // NaN, infinity and values too large for an int become 0. That counts as the oldest version: the
  // old comment field is used and no telegraphed gains are read.
  return std::isfinite(c) && std::abs(c) < 1e9 ? static_cast<int>(c) : 0;
}

// Characters of a fixed-width text field up to its first zero byte.
std::string fieldText(std::span<const std::uint8_t> header, std::size_t offset, std::size_t width) {
  std::string out;
  for (std::size_t k = 0; k < width && offset + k < header.size(); ++k) {
    const char c = static_cast<char>(header[offset + k]);
    if (c == '\0') break;
    out += c;
  }
  return out;
}

// Whether `width` bytes at offset lie within the header region.
bool within(std::span<const std::uint8_t> header, std::size_t offset, std::size_t width) {
  return offset + width <= header.size();
}

// A gain field: writers that do not use it leave it 0, which means 1.
double gainField(double value) { return value == 0.0 ? 1.0 : value; }

// The index p is the number of the ADC input, not the channel's position in the recording, and
// must be checked against kAdcEntries first.
double entry(std::span<const std::uint8_t> header, std::size_t table, int p) {
  return static_cast<double>(load<float>(header, table + 4 * static_cast<std::size_t>(p)));
}

std::string channelText(int i) { return "channel " + std::to_string(i); }

AdcCalibration calibrationAt(std::span<const std::uint8_t> header, int p, bool telegraphs) {
  AdcCalibration cal;
  cal.instrumentScale = entry(header, kScaleFactor, p);
  cal.signalGain = entry(header, kSignalGain, p);
  cal.programmableGain = entry(header, kProgrammableGain, p);
  cal.telegraphed =
      telegraphs && load<std::int16_t>(header, kTelegraphEnable + 2 * static_cast<std::size_t>(p)) == 1;
  // Read only when the input is marked as telegraphed, so an unused field cannot make
  // channelScaling refuse the channel.
  if (cal.telegraphed) cal.telegraphGain = entry(header, kTelegraphGain, p);
  cal.instrumentOffset = entry(header, kInstrumentOffset, p);
  cal.signalOffset = entry(header, kSignalOffset, p);
  return cal;
}

// The lengths of the synch array's sweeps, or the reason it cannot be used:
// it lies outside the file or holds an impossible length.
Result<std::vector<std::int64_t>> synchLengths(AbfSource& source, std::int64_t at, std::int64_t entries,
                                               int channels) {
  using R = Result<std::vector<std::int64_t>>;
  const std::int64_t bytes = entries * static_cast<std::int64_t>(kSynchEntryBytes);
  const std::int64_t size = source.file.size();
  // The first test makes size - at non-negative, and comparing with that difference avoids adding
  // two numbers taken from the file.
  if (at > size || bytes > size - at) {
    return R::failure("the synch array (" + std::to_string(entries) + " sweeps from byte " + std::to_string(at) +
                      ") lies beyond the end of the file (" + std::to_string(size) + " bytes)");
  }
  std::vector<std::uint8_t> table(static_cast<std::size_t>(bytes));
  if (source.file.readAt(at, table) != table.size()) return R::failure("the synch array cannot be read");
  R out;
  out.value.reserve(static_cast<std::size_t>(entries));
  for (std::int64_t k = 0; k < entries; ++k) {
    // The length is the second 32-bit value of an entry; the first is not used here.
    const std::int32_t length = load<std::int32_t>(table, static_cast<std::size_t>(k) * kSynchEntryBytes + 4);
    // Lengths count the samples of all channels together: with 2 channels 2000 means 1000 per
    // channel, while 2001 would end in the middle of a frame. One bad entry refuses the whole
    // array, as the lengths are only used as a complete set.
    if (length <= 0 || length % channels != 0) {
      return R::failure("sweep " + std::to_string(k + 1) + " of the synch array is " + std::to_string(length) +
                        " samples long, not a positive multiple of the " + std::to_string(channels) + " channels");
    }
    out.value.push_back(length);
  }
  return out;
}

// The sweeps the header declares (see LoadHeader). A synch array that cannot
// be used is named in a warning and the header's episodes are taken instead.
DeclaredSweeps declaredSweeps(AbfSource& source, std::span<const std::uint8_t> header, int channels,
                              Recording& rec) {
  DeclaredSweeps out;
  // A gap-free recording declares no sweeps, so the result stays empty even if the header holds a
  // synch array or episode fields.
  if (load<std::int16_t>(header, kOperationMode) == kGapFreeMode) return out;
  const std::int64_t synchBlock = load<std::int32_t>(header, kSynchArrayPtr);
  const std::int64_t entries = load<std::int32_t>(header, kSynchArraySize);
  // A missing array, with a pointer or size of 0, leads to the episode fields without a warning;
  // one that is present but unusable is reported first.
  if (synchBlock > 0 && entries > 0) {
    Result<std::vector<std::int64_t>> lengths = synchLengths(source, synchBlock * kBlockBytes, entries, channels);
    if (lengths.ok()) {
      out.lengths = std::move(lengths.value);
      return out;
    }
    rec.readWarnings.push_back(displayName(source.path) + ": " + lengths.error +
                               "; the sweeps are taken from the header's episode count and length.");
  }
  const std::int32_t episodes = load<std::int32_t>(header, kEpisodes);
  const std::int32_t perEpisode = load<std::int32_t>(header, kSamplesPerEpisode);
  // Episode fields that are not positive or do not divide into whole frames are ignored, and the
  // result stays empty.
  if (episodes > 0 && perEpisode > 0 && perEpisode % channels == 0) {
    out.count = episodes;
    out.length = perEpisode;
  }
  return out;
}

}  // namespace

// Multiplies the gains into one factor, volts at the ADC per unit of the channel. A scale factor
// of 0.01, an unused signal gain of 0 and a programmable gain of 10 give 0.01 * 1 * 10 = 0.1, and
// a telegraphed gain of 5 raises that to 0.5. On failure scale may hold a partial product, so both
// outputs count only after success.
Status channelScaling(const AdcCalibration& cal, int i, bool floatSamples, double& scale, double& offset) {
  scale = 1.0;
  for (double f : {cal.instrumentScale, cal.signalGain, cal.programmableGain}) {
    if (!std::isfinite(f))
      return Status::failure("the scale factor or gain of " + channelText(i) + " is not a number");
    scale *= gainField(f);
  }
  if (cal.telegraphed) {
    if (!std::isfinite(cal.telegraphGain)) {
      return Status::failure("the telegraphed gain of " + channelText(i) + " is not a number");
    }
    scale *= gainField(cal.telegraphGain);
  }
  if (!std::isfinite(scale)) return Status::failure("the scale of " + channelText(i) + " is out of range");
  // Float samples are already in the channel's unit, so an offset must not be applied to them
  // again.
  offset = floatSamples ? 0.0 : cal.instrumentOffset - cal.signalOffset;
  if (!std::isfinite(offset)) return Status::failure("the offset of " + channelText(i) + " is not a number");
  return Status::success();
}

// Makes the message form of this file available outside its unnamed namespace.
int abfProblem(AbfSource& source, const std::string& what) { return problem(source, what); }

// Checks each field before anything is computed from it, and sets source.dataStart and
// source.sweeps for the steps that follow. After a failure rec may be partly filled and must not
// be used.
int LoadHeader(AbfSource& source, Recording& rec) {
  InputFile& file = source.file;
  std::array<std::uint8_t, 4> signature{};
  if (file.readAt(0, signature) != signature.size() ||
      signature != std::array<std::uint8_t, 4>{'A', 'B', 'F', ' '}) {
    return fail(source, kError, kAbfNotAbf);
  }

  rec.Version = 0;
  std::array<std::uint8_t, 4> word{};
  // Stays NaN when the version cannot be read: the comparison below is then false, so no warning
  // is given, and versionCode returns 0.
  float version = std::numeric_limits<float>::quiet_NaN();
  if (file.readAt(static_cast<std::int64_t>(kFileVersion), word) == word.size())
    version = load<float>(word, 0);
  if (version < 1.5f) source.messages.push_back({kWarning, kAbfOldVersion});

  if (file.readAt(static_cast<std::int64_t>(kDataSectionPtr), word) != word.size()) {
    return fail(source, kError, kAbfHeaderSizeError);
  }
  // The block number is widened to 64 bits before it is multiplied, so a large value cannot wrap
  // into a plausible size.
  const std::int64_t headerBytes = static_cast<std::int64_t>(load<std::int32_t>(word, 0)) * kBlockBytes;
  // A header that does not fit in the file cannot be read; one shorter than
  // the fixed ABF header would leave fields unread.
  if (headerBytes <= 0 || headerBytes > file.size()) return fail(source, kError, kAbfHeaderReadError);
  if (headerBytes < static_cast<std::int64_t>(kFixedHeaderBytes)) {
    return problem(source, "the header is " + std::to_string(headerBytes) + " bytes long, shorter than the " +
                               std::to_string(kFixedHeaderBytes) + " bytes of an ABF header");
  }
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(headerBytes));
  } catch (const std::bad_alloc&) {
    return fail(source, kError, kAbfHeaderMallocError);
  }
  if (file.readAt(0, buffer) != buffer.size()) return fail(source, kError, kAbfHeaderReadError);
  // A view of buffer, which must therefore keep its size from here on.
  const std::span<const std::uint8_t> header(buffer);

  const std::int16_t channels = load<std::int16_t>(header, kChannelCount);
  rec.NumChannels = channels;
  rec.Specifications[3] = channels;
  if (channels > kMaxChannels) return fail(source, kErrorBang, kAbfTooManyChannels);
  if (channels <= 0) return problem(source, "the header gives " + std::to_string(channels) + " channels");

  const std::int32_t acquired = load<std::int32_t>(header, kAcqLength);
  if (acquired < 0)
    return problem(source, "the acquisition length " + std::to_string(acquired) + " is negative");
  // The count covers all channels together; OpenAbfFile divides it by the channel count to get
  // samples per channel.
  rec.Specifications[5] = acquired;

  // Decimal yyyymmdd; for the eight-digit dates of real files this is the
  // same as cutting the printed number into 4, 2 and 2 digits. Older files
  // write six digits, yymmdd: years 00 to 49 are 20xx, 50 to 99 19xx.
  const std::int32_t date = load<std::int32_t>(header, kStartDate);
  // 20240315 gives 2024, 3 and 15. The six-digit 990412 gives 99, 4 and 12, and the next line
  // makes the year 1999. A date of 0 stays 0.
  rec.Specifications[8] = date / 10000;
  if (date > 0 && date < 1000000) rec.Specifications[8] += rec.Specifications[8] < 50 ? 2000 : 1900;
  rec.Specifications[9] = date / 100 % 100;
  rec.Specifications[10] = date % 100;
  const std::int32_t time = load<std::int32_t>(header, kStartTime);
  // The time is in seconds since midnight: 45296 gives 12:34:56.
  rec.Specifications[11] = time / 3600;
  rec.Specifications[12] = time % 3600 / 60;
  rec.Specifications[13] = time % 60;

  const double interval = load<float>(header, kSampleInterval);
  // The negated comparison also catches NaN, which would pass a test for interval <= 0.
  if (!(interval > 0.0) || !std::isfinite(interval)) {
    return problem(source, "the sample interval " + std::to_string(interval) + " us is not valid");
  }
  // The interval is the time in microseconds between successive samples, which go round the
  // channels. With 50 us and 2 channels each channel is sampled every 0.1 ms, which makes
  // samplingRateKHz 10.
  rec.Dt = interval * channels / 1000.0;

  const double range = load<float>(header, kAdcRange);
  const std::int32_t resolution = load<std::int32_t>(header, kAdcResolution);
  if (resolution <= 0)
    return problem(source, "the ADC resolution " + std::to_string(resolution) + " is not valid");
  if (!(range > 0.0) || !std::isfinite(range)) {
    return problem(source, "the ADC range " + std::to_string(range) + " V is not valid");
  }
  rec.AdcRange = range;
  rec.AdcResolution = resolution;
  // Volts per count: a range of 10 V over a resolution of 32768 gives about 0.000305 V. The checks
  // above keep the divisor positive.
  rec.Voltsperbit = range / resolution;

  const std::int16_t format = load<std::int16_t>(header, kDataFormat);
  if (format != 0 && format != 1) {
    return problem(source,
                   "the data format " + std::to_string(format) + " is neither 16-bit integers nor floats");
  }

  PanelTexts& texts = rec.texts;
  const int code = versionCode(version);
  const std::size_t commentAt = code >= 180 ? kNewComment : kOldComment;
  texts.comment = fieldText(header, commentAt, kCommentBytes);

  // Telegraphed gains exist from version 1.6 on, in headers long enough to hold them.
  const bool telegraphs = code >= 160 && within(header, kTelegraphEnable, 2 * kAdcEntries) &&
                          within(header, kTelegraphGain, 4 * kAdcEntries);
  for (int i = 0; i < channels; ++i) {
    const auto ci = static_cast<std::size_t>(i);
    // Channel i of the recording is the i-th entry of the sampling sequence, while names, units
    // and gains are stored by ADC input. With the sequence 4, 0 the first channel takes its texts
    // and scale from input 4.
    const int p = load<std::int16_t>(header, kSamplingSeq + 2 * ci);
    // Must come before the tables are indexed with p; the fields in question are fixed arrays of
    // kAdcEntries elements.
    if (p < 0 || p >= kAdcEntries) {
      return problem(source, "sampling-sequence entry " + std::to_string(i) + " names ADC channel " +
                                 std::to_string(p) + " (must be 0 to 15)");
    }
    const auto cp = static_cast<std::size_t>(p);
    texts.names[ci] = fieldText(header, kChannelNames + kNameBytes * cp, kNameBytes);
    rec.Units[ci] = fieldText(header, kUnits + kUnitBytes * cp, 2);
    if (Status s = channelScaling(calibrationAt(header, p, telegraphs), i, format == 1, rec.Scale_factor[ci],
                                  rec.AdcOffset[ci]);
        !s.ok()) {
      return problem(source, s.error);
    }
    rec.Flags[0] = 1;
  }
  rec.FormatIsFloat = format;
  // Comes after the channel count has been checked, because the sweep lengths are divided by it.
  source.sweeps = declaredSweeps(source, header, channels, rec);

  texts.samplingRateKHz = 1.0 / rec.Dt;
  texts.filename = source.path.filename().string();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", rec.Specifications[8], rec.Specifications[9],
                rec.Specifications[10]);
  texts.date = text;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", rec.Specifications[11], rec.Specifications[12],
                rec.Specifications[13]);
  texts.time = text;
  // The samples start right after the header, so its length is also their position.
  source.dataStart = headerBytes;
  return 0;
}

// Needs rec and source as the header reader left them. It replaces the declared sample count with
// the one really loaded, so later steps must take the length from rec and not from the header.
int LoadABFData(std::int32_t format, int channels, std::int32_t perChannel, AbfSource& source,
                Recording& rec) {
  if (channels <= 0 || channels > kMaxChannels || perChannel < 0)
    return fail(source, kError, kAbfDataReadError);
  const std::int64_t b = channels;
  std::int64_t n = perChannel;
  const std::int64_t sampleBytes = format == 1 ? 4 : 2;
  if (source.dataStart < 0 || source.dataStart > source.file.size()) return fail(source, kError, kAbfDataReadError);
  // An interrupted acquisition leaves fewer samples than the header gives:
  // read the whole frames that are there and say so.
  const std::int64_t heldFrames = (source.file.size() - source.dataStart) / (b * sampleBytes);
  const bool cutShort = heldFrames < n;
  if (cutShort) {
    rec.readWarnings.push_back(truncationWarning(displayName(source.path), heldFrames * b, b * n));
    n = heldFrames;
  }
  const std::int64_t total = b * n;
  if (n == 0) return problem(source, "the file holds no samples");

  rec.Max_t_in_data = static_cast<double>(n) * rec.Dt;
  // Both casts fit when perChannel comes from OpenAbfFile, which gets it by dividing a 32-bit
  // total by the channel count.
  rec.Ch_size = static_cast<std::int32_t>(n);
  rec.Specifications[5] = static_cast<std::int32_t>(total);

  if (format == 0) {
    // The file's samples are already Data's layout: mapped (or, for a file
    // cut short, maybe still being written, copied) and converted in the
    // background.
    if (Status s = source.file.loadCounts(source.dataStart, static_cast<std::size_t>(total), !cutShort, rec.Data);
        !s.ok())
      return fail(source, kError, s.error);
    PerChannel<CountConversion> conversions{};
    for (std::size_t c = 0; c < static_cast<std::size_t>(b); ++c)
      conversions[c] = {rec.Voltsperbit / rec.Scale_factor[c], rec.AdcOffset[c]};
    // Needs the counts in Data and the factor of each channel. A count stands for Voltsperbit /
    // Scale_factor units: 0.000305 V per count and a scale of 0.01 give about 0.0305.
    rec.convertInBackground(conversions);
    return 0;
  }

  try {
    for (std::size_t c = 0; c < static_cast<std::size_t>(b); ++c)
      allocateForFill(rec.Ch_in_mV[c], static_cast<std::size_t>(n));
    rec.Data.allocateForFill(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    return problem(source, "there is not enough memory for its " + std::to_string(total) + " samples");
  }

  // Float samples hold values in the channel's unit. Data gets the counts
  // they stand for on a scale chosen per channel once every value is known.
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * b));
  // Largest finite magnitude of each channel, gathered while reading, since the count scale
  // depends on the whole channel.
  PerChannel<double> largest{};
  for (std::int64_t j0 = 0; j0 < n; j0 += kChunkFrames) {
    const std::int64_t frames = std::min(kChunkFrames, n - j0);
    // The bytes are read straight into the float buffer, so the samples are taken in the machine's
    // own byte order.
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(chunk.data()),
                                        static_cast<std::size_t>(frames * b) * sizeof(float));
    if (source.file.readAt(source.dataStart + j0 * b * 4, bytes) != bytes.size()) {
      return fail(source, kError, kAbfDataReadError);
    }
    for (std::int64_t k = 0; k < frames; ++k) {
      for (std::size_t c = 0; c < static_cast<std::size_t>(b); ++c) {
        // Samples are interleaved by channel: frame k begins at k * b, and channel c is c places
        // further.
        const double value = chunk[static_cast<std::size_t>(k * b) + c];
        rec.Ch_in_mV[c][static_cast<std::size_t>(j0 + k)] = value;
        // NaN and infinity are left out, so that a single such sample does not spoil the scale of
        // its channel.
        if (std::isfinite(value)) largest[c] = std::max(largest[c], std::abs(value));
      }
    }
  }
  for (std::size_t c = 0; c < static_cast<std::size_t>(b); ++c) {
    const double step = floatCountStep(largest[c]);
    // Chosen so that Voltsperbit / Scale_factor is the step again, the same relation as for
    // integer files. It replaces the scale from the header.
    rec.Scale_factor[c] = rec.Voltsperbit / step;
    const double* values = rec.Ch_in_mV[c].data();
    // Starts at the channel's first sample and moves on by b, which interleaves the counts as in
    // an integer file.
    std::int16_t* out = rec.Data.data() + c;
    for (std::int64_t j = 0; j < n; ++j, out += b) {
      // NaN becomes 0 and an infinite value the largest count of its sign, because neither can be
      // cast to an integer; Ch_in_mV keeps the original value.
      const double counts = std::round(values[j] / step);
      *out = std::isnan(counts) ? std::int16_t{0}
                                : static_cast<std::int16_t>(std::clamp(counts, -32767.0, 32767.0));
    }
  }
  return 0;
}

// Finds the finest step that keeps maxAbs within 32767 counts and still equals kStepTimesNumber
// divided by a whole number that fits in 32 bits.
double floatCountStep(double maxAbs) {
  constexpr double kLargestCount = 32767.0;
  constexpr double kStepTimesNumber = tvk::kScaleNumberPerUnit * kTwelveBitVoltsPerCount;
  constexpr double kLargestNumber = std::numeric_limits<std::int32_t>::max();
  // A channel of zeros or without finite values sets no limit, so it gets the finest step there
  // is.
  if (!(maxAbs > 0.0) || !std::isfinite(maxAbs)) return kStepTimesNumber / kLargestNumber;
  // Rounding down can only make the step larger, so maxAbs still fits: a quotient of 1234.7
  // becomes 1234, and the largest sample then lies slightly below 32767 counts.
  const double number = std::min(kLargestNumber, std::floor(kStepTimesNumber * kLargestCount / maxAbs));
  // Magnitudes beyond what a Tavik scale number can hold get the plain step.
  if (number < 1.0) return maxAbs / kLargestCount;
  return kStepTimesNumber / number;
}

// Sets status to 0 only after every step has succeeded, and on each way out hands over the
// messages gathered so far.
AbfOpenResult OpenAbfFile(const std::filesystem::path& path) {
  AbfOpenResult result;
  AbfSource source;
  source.path = path;
  Recording& rec = result.rec;
  if (!source.file.open(path).ok()) {
    result.messages = {{kErrorBang, kAbfNotFound}};
    return result;
  }
  std::array<std::uint8_t, 4> signature{};
  const bool abf2 = source.file.readAt(0, signature) == signature.size() &&
                    signature == std::array<std::uint8_t, 4>{'A', 'B', 'F', '2'};
  if ((abf2 ? LoadAbf2Header(source, rec) : LoadHeader(source, rec)) != 0) {
    // Follows the specific message, so a header failure shows two texts; a failure while reading
    // the data shows only its own.
    source.messages.push_back({kErrorBang, kAbfHeaderProblem});
    result.messages = std::move(source.messages);
    return result;
  }
  // The header reader must have succeeded first, as it refuses a channel count of 0 that would
  // break this division.
  const std::int32_t perChannel = rec.Specifications[5] / rec.NumChannels;
  if (LoadABFData(rec.FormatIsFloat, rec.NumChannels, perChannel, source, rec) != 0) {
    result.messages = std::move(source.messages);
    return result;
  }
  // Has to wait for LoadABFData, which may have shortened the recording to the frames the file
  // really holds.
  placeSweeps(rec, source.sweeps, displayName(source.path));
  result.status = 0;
  result.messages = std::move(source.messages);
  return result;
}

// On success the user messages are not passed on, while the readWarnings stored in the recording
// travel with it.
Result<Recording> readAbf(const std::filesystem::path& path) {
  AbfOpenResult opened = OpenAbfFile(path);
  if (opened.status == 0) {
    Result<Recording> ok;
    ok.value = std::move(opened.rec);
    return ok;
  }
  std::string error;
  for (const UserMessage& m : opened.messages) {
    // Warnings did not stop the reading, so they would mislead in the error; the remaining texts
    // are joined with spaces in the order they were added.
    if (m.title == kWarning) continue;
    if (!error.empty()) error += ' ';
    error += m.text;
  }
  return Result<Recording>::failure(error);
}

}  // namespace vantrel
