/*
 * Turns an EDF or continuous EDF+ file into a Recording with its samples interleaved by channel.
 * readEdf checks the main header, then the signal headers, and settles how many whole data records
 * to read before it makes room for the samples. It then walks the records in file order, sending
 * 16-bit samples to Data and annotation bytes to Parser. Parser keeps state for the whole file:
 * which warnings were given and when the first record starts. Annotation times count from that
 * start, so record 0 has to be parsed first.
 */
#include "formats/edf_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "formats/abf2_reader.h"
#include "formats/binary_file.h"
#include "formats/edf_format.h"
#include "formats/value_recording.h"

namespace vantrel {

using namespace edf;

namespace {

// One signal's header entry. For an annotation signal the four limits stay 0, because readEdf
// skips their parsing; they must not be used for scaling there.
struct Signal {
  std::string label, dimension;
  double physicalMin = 0, physicalMax = 0, digitalMin = 0, digitalMax = 0;
  std::int64_t samplesPerRecord = 0;
  bool annotations = false;
};

// Strips spaces and NUL bytes from both ends. The result is a view into the caller's buffer, so it
// lives no longer than that buffer; a blank field gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// The whole trimmed field has to be a number: "12 Hz" gives nullopt because parsing stops before
// its end. from_chars takes no leading '+', so that is removed first, and it does accept "inf" and
// "nan", which the isfinite test turns away.
std::optional<double> numberField(std::string_view field) {
  std::string_view s = trimmed(field);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Same rules as numberField for whole numbers: "8.0" is refused because parsing stops at the
// point, and a value too large for 64 bits is refused through ec.
std::optional<std::int64_t> integerField(std::string_view field) {
  std::string_view s = trimmed(field);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Holds a reference to the recording it adds warnings and annotations to, so that recording must
// outlive it. One Parser serves one file, since its flags and the first record's start carry over
// from record to record.
class Parser {
 public:
  Parser(std::string name, Recording& rec) : name_(std::move(name)), rec_(rec) {}

  std::string problem(const std::string& what) const { return name_ + ": " + what + "."; }

  // A text field, trimmed; bytes outside printable ASCII become '?' with one
  // warning per file.
  std::string text(std::string_view field, const char* what) {
    // Compared after trimming, so that padding alone does not count as a change and raises no
    // warning.
    const std::string_view t = trimmed(field);
    const std::string clean = printableAscii(t);
    const bool changed = clean != t;
    if (changed && !warnedText_) {
      rec_.readWarnings.push_back(name_ + ": the " + std::string(what) +
                                  " holds characters outside printable ASCII, shown as '?'.");
      warnedText_ = true;
    }
    return clean;
  }

  // The TALs of one record's annotation bytes: time keeping sets the record's
  // start; the others become annotations, onsets from the first record's start.
  void annotations(std::string_view bytes, std::int64_t record) {
    // Lists end at a NUL, and further NULs are padding to step over. The bytes "A", NUL, NUL, "B"
    // therefore give two lists, A and B.
    std::size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
      if (bytes[at] == '\0') {
        ++at;
        continue;
      }
      // The last list may run to the end of the bytes without a NUL; at then lands one past the
      // size, which ends the loop.
      std::size_t end = bytes.find('\0', at);
      if (end == std::string_view::npos) end = bytes.size();
      const std::string_view list = bytes.substr(at, end - at);
      at = end + 1;
      if (!oneTal(list, first, record)) {
        if (!warnedTal_) {
          rec_.readWarnings.push_back(name_ + ": an annotation list of data record " +
                                      std::to_string(record + 1) +
                                      " cannot be read; such lists are skipped.");
          warnedTal_ = true;
        }
      }
      // Cleared even when the list could not be read, so a later list in the same bytes is not
      // mistaken for the time-keeping one.
      first = false;
    }
  }

 private:
  bool oneTal(std::string_view list, bool first, std::int64_t record) {
    // Splits a list into its stamp (onset and optional duration) and the texts after the first
    // text mark. It returns false, adding nothing, when the mark or the onset's sign is missing or
    // a number is bad.
    const std::size_t mark = list.find(kTextMark);
    if (mark == std::string_view::npos || list.empty() || (list[0] != '+' && list[0] != '-')) return false;
    const std::string_view stamp = list.substr(0, mark);
    const std::size_t durationAt = stamp.find(kDurationMark);
    // Without a duration mark durationAt is npos, and substr then takes the whole stamp as the
    // onset.
    const std::optional<double> onset = numberField(stamp.substr(0, durationAt));
    if (!onset) return false;
    double duration = 0.0;
    if (durationAt != std::string_view::npos) {
      const std::optional<double> d = numberField(stamp.substr(durationAt + 1));
      // A duration mark with nothing after it also ends here, as numberField refuses an empty
      // field.
      if (!d || *d < 0.0) return false;
      duration = *d;
    }
    std::string_view texts = list.substr(mark + 1);
    // A time-keeping list has an empty first text, so a second text mark follows the stamp
    // directly. Only record 0 sets the origin; later records' start times are not used to place
    // samples.
    if (first && !texts.empty() && texts.front() == kTextMark) {
      if (record == 0) firstRecordS_ = *onset;
    }
    // Several texts may share one stamp: an onset followed by A and B gives two annotations at the
    // same time. Empty pieces are dropped, so a pure time-keeping list adds no annotation.
    while (!texts.empty()) {
      const std::size_t next = texts.find(kTextMark);
      const std::string_view one = texts.substr(0, next);
      if (!one.empty()) {
        // Seconds become milliseconds from the first record's start: onset 12.5 with a first
        // record at 0.5 gives 12000 ms.
        rec_.annotations.push_back({(*onset - firstRecordS_) * 1000.0, duration * 1000.0, std::string(one)});
      }
      if (next == std::string_view::npos) break;
      texts.remove_prefix(next + 1);
    }
    return true;
  }

  std::string name_;
  Recording& rec_;
  bool warnedText_ = false;
  bool warnedTal_ = false;
  // Onset of record 0 in seconds; it stays 0 when that record has no time-keeping list.
  double firstRecordS_ = 0.0;
};

// "dd.mm.yy" and "hh.mm.ss", years 85..99 as 19xx, else 20xx; the EDF+
// recording field's "Startdate dd-MMM-yyyy" gives the whole year.
std::optional<DateTimeFields> startOf(std::string_view date, std::string_view time,
                                      std::string_view recordingId) {
  // The fields are copied into strings because sscanf needs a terminating NUL, which a view into
  // the header does not have.
  DateTimeFields d;
  const std::string ds(date), ts(time);
  if (std::sscanf(ds.c_str(), "%2d.%2d.%2d", &d.day, &d.month, &d.year) != 3) return std::nullopt;
  if (std::sscanf(ts.c_str(), "%2d.%2d.%2d", &d.hours, &d.minutes, &d.seconds) != 3) return std::nullopt;
  // 85 becomes 1985 and 84 becomes 2084.
  d.year += d.year >= 85 ? 1900 : 2000;
  const std::string id(recordingId);
  int day = 0, year = 0;
  char month[4] = {};
  // The whole year replaces the two-digit guess when the day agrees with the date field: 02.03.90
  // is first taken as 1990, and "Startdate 02-MAR-2090" makes it 2090. The month letters are
  // matched only to get to the year.
  if (std::sscanf(id.c_str(), "Startdate %2d-%3[A-Za-z]-%4d", &day, month, &year) == 3 && day == d.day)
    d.year = year;
  return d;
}

}  // namespace

// Works from the cheap checks to the costly steps: each count taken from the header is held
// against the file's size before it is used to size a buffer or to multiply.
Result<Recording> readEdf(const std::filesystem::path& path) {
  using R = Result<Recording>;
  const std::string name = displayName(path);
  InputFile file;
  if (Status s = file.open(path); !s.ok()) return R::failure(s.error);
  Recording rec;
  Parser parser(name, rec);
  std::string main(kMainHeaderBytes, '\0');
  if (file.readAt(0, {reinterpret_cast<std::uint8_t*>(main.data()), main.size()}) != main.size())
    return R::failure(name + " is too short to be an EDF file (" + std::to_string(file.size()) + " bytes).");
  // Returns views into main, which is not changed after the read above.
  const auto field = [&main](std::size_t at, std::size_t width) {
    return std::string_view(main).substr(at, width);
  };
  if (trimmed(field(kVersion, kVersionWidth)) != "0")
    return R::failure(name + " is not an EDF file (its version field is not \"0\").");

  const std::optional<std::int64_t> signals = integerField(field(kSignals, kSignalsWidth));
  if (!signals || *signals < 1)
    return R::failure(parser.problem("the number of signals is not a positive whole number"));
  // Three signals need 256 + 3 * 256 = 1024 bytes. The count field has four characters, so this
  // cannot overflow.
  const std::int64_t headerBytes =
      static_cast<std::int64_t>(kMainHeaderBytes + kSignalHeaderBytes * static_cast<std::size_t>(*signals));
  if (headerBytes > file.size())
    return R::failure(parser.problem("the header describes " + std::to_string(*signals) +
                                     " signals, more than the file holds"));
  const std::optional<std::int64_t> declaredHeader = integerField(field(kHeaderBytes, kHeaderBytesWidth));
  // The declared length must match the computed one, because the data records are taken to start
  // at headerBytes.
  if (!declaredHeader || *declaredHeader != headerBytes) {
    return R::failure(parser.problem(
        "the header length field gives " + std::string(trimmed(field(kHeaderBytes, kHeaderBytesWidth))) +
        " bytes where " + std::to_string(*signals) + " signals need " + std::to_string(headerBytes)));
  }
  const std::string_view reserved = trimmed(field(kReserved, kReservedWidth));
  // Plain EDF does not carry this marker and passes. A discontinuous file is refused because the
  // samples below are laid end to end, with no place for gaps between records.
  if (reserved.starts_with("EDF+D"))
    return R::failure(parser.problem("EDF+D (discontinuous) recordings are not read; only EDF and EDF+C"));
  // -1 is let through here and replaced below by the count found from the file's length.
  const std::optional<std::int64_t> declaredRecords = integerField(field(kRecords, kRecordsWidth));
  if (!declaredRecords || *declaredRecords < -1)
    return R::failure(parser.problem("the number of data records is not a number"));
  const std::optional<double> duration = numberField(field(kRecordDuration, kRecordDurationWidth));
  if (!duration || !(*duration > 0.0))
    return R::failure(parser.problem("the data-record duration \"" +
                                     std::string(trimmed(field(kRecordDuration, kRecordDurationWidth))) +
                                     "\" is not a positive number of seconds"));

  std::string header(static_cast<std::size_t>(headerBytes - static_cast<std::int64_t>(kMainHeaderBytes)),
                     '\0');
  if (file.readAt(kMainHeaderBytes, {reinterpret_cast<std::uint8_t*>(header.data()), header.size()}) !=
      header.size())
    return R::failure("Cannot read " + name + ".");
  const auto n = static_cast<std::size_t>(*signals);
  // Running position in the signal headers, moved on by each call of entries. The calls must
  // therefore follow the order of the fields in the file, including those whose result is not
  // used.
  std::size_t at = 0;
  // Entry i of the signal field of the given width; the fields follow each other.
  const auto entries = [&](std::size_t width) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string_view(header).substr(at + i * width, width));
    at += n * width;
    return out;
  };
  const auto labels = entries(kLabelWidth);
  // Called just to step over the transducer texts; the prefilter call below does the same.
  entries(kTransducerWidth);
  const auto dimensions = entries(kDimensionWidth);
  // Declarators are initialised from left to right, so the minimum field is consumed before the
  // maximum field that follows it.
  const auto physicalMins = entries(kNumberWidth), physicalMaxs = entries(kNumberWidth);
  const auto digitalMins = entries(kNumberWidth), digitalMaxs = entries(kNumberWidth);
  entries(kPrefilterWidth);
  const auto perRecords = entries(kNumberWidth);

  std::vector<Signal> all(n);
  std::int64_t recordBytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Signal& s = all[i];
    s.label = parser.text(labels[i], "signal label");
    s.annotations = s.label == kAnnotationLabel;
    s.dimension = parser.text(dimensions[i], "physical dimension");
    const std::string which = "signal " + std::to_string(i + 1) + " (" + s.label + ")";
    const std::optional<std::int64_t> count = integerField(perRecords[i]);
    // Limiting the count to the file's size first keeps the doubling and the running sum below
    // within 64 bits.
    if (!count || *count < 0 || *count > file.size())
      return R::failure(parser.problem(which + ": the samples per data record are not a possible count"));
    s.samplesPerRecord = *count;
    recordBytes += 2 * *count;
    if (recordBytes > file.size())
      return R::failure(parser.problem("a data record would be longer than the whole file"));
    // The limits of an annotation signal have no use here, so bad ones do not refuse the file.
    if (s.annotations) continue;
    const auto pMin = numberField(physicalMins[i]), pMax = numberField(physicalMaxs[i]);
    const auto dMin = numberField(digitalMins[i]), dMax = numberField(digitalMaxs[i]);
    if (!pMin || !pMax || !dMin || !dMax)
      return R::failure(parser.problem(which + ": a physical or digital minimum or maximum is not a number"));
    // The digital limits must rise, but the physical ones need only differ: a physical minimum
    // above the maximum gives a negative factor, which inverts the signal.
    if (!(*dMin < *dMax))
      return R::failure(parser.problem(which + ": the digital minimum is not below the digital maximum"));
    if (*pMin == *pMax)
      return R::failure(parser.problem(which + ": the physical minimum equals the physical maximum"));
    s.physicalMin = *pMin;
    s.physicalMax = *pMax;
    s.digitalMin = *dMin;
    s.digitalMax = *dMax;
  }
  // Positions in all of the ordinary signals: channel c of the recording is signal channels[c].
  std::vector<std::size_t> channels;
  for (std::size_t i = 0; i < n; ++i)
    if (!all[i].annotations) channels.push_back(i);
  if (channels.empty()) return R::failure(parser.problem("it holds no signal other than annotations"));
  if (channels.size() > static_cast<std::size_t>(kMaxChannels)) {
    return R::failure(parser.problem(std::to_string(channels.size()) + " signals; at most " +
                                     std::to_string(kMaxChannels) + " channels are held"));
  }
  // The records share one duration, so equal sample counts mean equal rates. Annotation signals
  // may have another count.
  const std::int64_t perRecord = all[channels.front()].samplesPerRecord;
  for (std::size_t i : channels) {
    if (all[i].samplesPerRecord == perRecord) continue;
    std::string rates;
    for (std::size_t k : channels) {
      char hz[64];
      // 256 samples in a record of 0.5 s are shown as 512 Hz.
      std::snprintf(hz, sizeof hz, "%g Hz", static_cast<double>(all[k].samplesPerRecord) / *duration);
      rates += (rates.empty() ? "" : ", ") + all[k].label + " " + hz;
    }
    return R::failure(
        parser.problem("its signals have different sampling rates (" + rates + "); one rate is held"));
  }
  if (perRecord < 1) return R::failure(parser.problem("its signals hold no samples"));
  // Tested with the largest 32-bit count, so that the times computed from the duration below stay
  // finite.
  if (!std::isfinite(*duration * 1000.0 * 2147483647.0))
    return R::failure(parser.problem("the data-record duration is out of range"));
  if (recordBytes <= 0) return R::failure(parser.problem("its data records are empty"));

  // Records: as the header says, or as many whole ones as the file holds.
  const std::int64_t held = (file.size() - headerBytes) / recordBytes;
  // held is rounded down, so a record cut short at the end of the file is not counted: 4500 bytes
  // of 1000-byte records hold 4.
  std::int64_t records = *declaredRecords;
  if (records == -1) {
    rec.readWarnings.push_back(name +
                               ": the header gives the number of data records as -1 (still recording); the " +
                               std::to_string(held) + " whole records the file holds are read.");
    records = held;
  } else if (records > held) {
    rec.readWarnings.push_back(name + ": the header gives " + std::to_string(records) +
                               " data records but the file holds " + std::to_string(held) +
                               "; those are read.");
    records = held;
  } else if (headerBytes + records * recordBytes < file.size()) {
    rec.readWarnings.push_back(name + ": " +
                               std::to_string(file.size() - headerBytes - records * recordBytes) +
                               " bytes after the last data record are ignored.");
  }
  // Catches both a declared count of 0 and a file without one complete record; the chunk size
  // below relies on at least one.
  if (records < 1) return R::failure(parser.problem("it holds no whole data record"));
  const std::int64_t perChannel = records * perRecord;
  if (perChannel > std::numeric_limits<std::int32_t>::max())
    return R::failure(parser.problem("it holds more samples per channel than a recording can hold"));

  const auto b = channels.size();
  rec.NumChannels = static_cast<std::int16_t>(b);
  rec.Ch_size = static_cast<std::int32_t>(perChannel);
  // In milliseconds: a record of 1 s with 256 samples gives 3.90625.
  rec.Dt = *duration * 1000.0 / static_cast<double>(perRecord);
  rec.Max_t_in_data = static_cast<double>(perChannel) * rec.Dt;
  rec.AdcRange = kValueAdcRange;
  rec.AdcResolution = kValueAdcResolution;
  rec.Voltsperbit = kValueAdcRange / kValueAdcResolution;
  rec.Specifications[3] = static_cast<std::int32_t>(b);
  // The total over the channels can pass the 32-bit limit even though each channel fits, so it is
  // capped.
  rec.Specifications[5] = static_cast<std::int32_t>(std::min<std::int64_t>(
      perChannel * static_cast<std::int64_t>(b), std::numeric_limits<std::int32_t>::max()));
  PerChannel<CountConversion> conversions{};
  for (std::size_t c = 0; c < b; ++c) {
    const Signal& s = all[channels[c]];
    // A digital value d stands for d * factor + offset. With physical 0..100 and digital
    // -1000..1000 the factor is 0.05 and the offset 0 + 1000 * 0.05 = 50, so digital 0 means 50.
    const double factor = (s.physicalMax - s.physicalMin) / (s.digitalMax - s.digitalMin);
    conversions[c] = {factor, s.physicalMin - s.digitalMin * factor};
    // Chosen so that Voltsperbit / Scale_factor gives the factor back.
    rec.Scale_factor[c] = rec.Voltsperbit / factor;
    rec.AdcOffset[c] = conversions[c].offset;
    rec.texts.names[c] = s.label;
    setChannelUnit(rec, static_cast<int>(c), s.dimension);
  }

  try {
    rec.Data.allocateForFill(static_cast<std::size_t>(perChannel) * b);
  } catch (const std::bad_alloc&) {
    return R::failure(parser.problem("there is not enough memory for its samples"));
  }
  // Whole records are read a chunk of about a megabyte at a time.
  const std::int64_t chunkRecords = std::clamp<std::int64_t>((1 << 20) / recordBytes, 1, records);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkRecords * recordBytes));
  for (std::int64_t r0 = 0; r0 < records; r0 += chunkRecords) {
    const std::int64_t count = std::min(chunkRecords, records - r0);
    const std::span<std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(count * recordBytes));
    if (file.readAt(headerBytes + r0 * recordBytes, bytes) != bytes.size())
      return R::failure("Cannot read " + name + ".");
    for (std::int64_t r = r0; r < r0 + count; ++r) {
      // offset passes over each signal's bytes in file order, annotations included, while c counts
      // just the ordinary signals and so matches the numbering of channels.
      std::size_t offset = static_cast<std::size_t>((r - r0) * recordBytes);
      std::size_t c = 0;
      for (const Signal& s : all) {
        const auto samples = static_cast<std::size_t>(s.samplesPerRecord);
        if (s.annotations) {
          parser.annotations({reinterpret_cast<const char*>(chunk.data() + offset), 2 * samples}, r);
        } else {
          // Sample j of record r goes to (r * perRecord + j) * b + c. With 2 channels and 100
          // samples per record, channel 1 of record 3 starts at 601 and goes on at 603.
          std::int16_t* out = rec.Data.data() + static_cast<std::size_t>(r * perRecord) * b + c;
          for (std::size_t j = 0; j < samples; ++j, out += b) {
            // The low byte comes first: 0x34, 0xFF make 0xFF34, which is -204 as a signed value.
            const auto lo = chunk[offset + 2 * j], hi = chunk[offset + 2 * j + 1];
            *out = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
          }
          ++c;
        }
        offset += 2 * samples;
      }
    }
  }
  rec.convertInBackground(conversions);
  rec.releaseUnusedChannels();

  // Set before startOf is called below, which looks for "Startdate" at the very beginning of this
  // trimmed text.
  rec.texts.comment = parser.text(field(kRecordingId, kRecordingIdWidth), "recording identification");
  rec.texts.filename = path.filename().string();
  // Samples per millisecond: an interval of 0.5 ms gives 2 kHz.
  rec.texts.samplingRateKHz = 1.0 / rec.Dt;
  // These stand when startOf cannot read the date or the time.
  rec.texts.date = kUnknownDateText;
  rec.texts.time = kUnknownDateText;
  if (const auto when =
          startOf(field(kStartDate, kStartDateWidth), field(kStartTime, kStartTimeWidth), rec.texts.comment))
    setRecordingDateTime(rec, *when);
  return R{std::move(rec), {}};
}

}  // namespace vantrel
