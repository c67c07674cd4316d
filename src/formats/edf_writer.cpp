/*
 * Writes a time window of chosen channels as a continuous EDF+ file with one annotation signal
 * after the ordinary ones. writeEdfFile first fixes the record length, each channel's physical
 * range and the room for annotations, since the header must state them before any data. It then
 * appends the header fields in order and writes the records one by one. Numbers that go into the
 * header are turned into text first and read back, so samples and times are computed from what a
 * reader will see. The new file is committed only after all samples and annotations are placed.
 */
#include "formats/edf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "formats/binary_file.h"
#include "formats/edf_format.h"
#include "formats/value_recording.h"

namespace vantrel {

using namespace edf;

namespace {

// Limit on the sample bytes of one record over the selected channels; annotation bytes are not
// counted. edfSamplesPerRecord exceeds it when it finds no useful record within it.
constexpr std::int64_t kRecordBytesLimit = 61440;
// In samples per channel.
constexpr std::int64_t kSmallestUsefulRecord = 256;
constexpr double kLongestRecordMs = 1000.0;

double parsed(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The shortest fixed-point text of at most 8 characters at or beyond v in
// the given direction (up: >= v, down: <= v); empty when none exists.
std::string boundText(double v, bool up) {
  // Starts with the most decimals and gives them up until the text fits. For 3.14159265 upward,
  // 3.1415927 has nine characters, so the result is 3.141593; downward it is 3.141592.
  for (int decimals = 7; decimals >= 0; --decimals) {
    const double scale = std::pow(10.0, decimals);
    double r = (up ? std::ceil(v * scale) : std::floor(v * scale)) / scale;
    // Rounding in the division or in the text can leave the number just on the wrong side of v; it
    // is then moved one last-place unit outward and tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", decimals, r);
      std::string s = text;
      // Zeros are dropped only after a point, otherwise 100 would turn into 1.
      if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
      }
      // Rounding a tiny negative value up gives a negative zero.
      if (s == "-0") s = "0";
      // Moving further outward would not shorten the text, so go on with fewer decimals.
      if (s.size() > kNumberWidth) break;
      const double back = parsed(s);
      if (up ? back >= v : back <= v) return s;
      r += (up ? 1.0 : -1.0) / scale;
    }
  }
  return {};
}

// Fixed-point text of at most `width` characters for seconds, trailing zeros
// dropped; the most decimals that fit (a longer whole number when even none fit).
std::string secondsText(double seconds, std::size_t width) {
  // One third of a second in 8 characters becomes 0.333333. With no decimals left the text is
  // returned even if it is too long, so a caller with a fixed field must check the length itself,
  // as writeEdfFile does for the duration.
  for (int decimals = 12; decimals >= 0; --decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    if (s.size() <= width || decimals == 0) return s;
  }
  return {};
}

// A header field: the text cut to its width and padded with spaces.
void putField(std::string& header, const std::string& text, std::size_t width) {
  // Appends exactly width characters whatever the text holds; the position of each later header
  // field depends on it.
  std::string field = printableAscii(text).substr(0, width);
  field.resize(width, ' ');
  header += field;
}

// An EDF+ subfield: no spaces inside, "X" when unknown.
std::string subfield(const std::string& text) {
  std::string out = printableAscii(text);
  // Spaces separate the subfields, so "cell 1.dat" has to become "cell_1.dat" to remain one.
  std::replace(out.begin(), out.end(), ' ', '_');
  return out.empty() ? "X" : out;
}

// A TAL: "+onset[\x15duration]\x14text\x14\0", onset and duration in seconds.
std::string tal(double onsetS, double durationS, const std::string& text) {
  // The sign is written even for positive onsets, because it marks the beginning of a list. Onset
  // 1.5, duration 0.25 and text "spike" give 4 + 1 + 4 + 1 + 5 + 1 + 1 = 17 bytes, the closing NUL
  // included.
  std::string out = (onsetS < 0.0 ? "-" : "+") + secondsText(std::abs(onsetS), 20);
  if (durationS > 0.0) out += kDurationMark + secondsText(durationS, 20);
  out += kTextMark;
  std::string clean = text;
  // A mark or NUL inside the text would end it early for a reader, so each becomes a space.
  for (char& c : clean) {
    if (c == kTextMark || c == kDurationMark || c == '\0') c = ' ';
  }
  out += clean;
  out += kTextMark;
  out += '\0';
  return out;
}

// Stores the low byte first: -2 is 0xFFFE and becomes 0xFE, 0xFF. The value must already lie
// within the 16-bit range, and out must have two bytes from at on.
void storeSample(std::vector<std::uint8_t>& out, std::size_t at, int value) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  out[at] = static_cast<std::uint8_t>(u & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

}  // namespace

// Physical units per digital step. The range is divided into 65535 steps, so -1..1 gives about
// 0.0000305.
double EdfScale::step() const { return (physicalMax - physicalMin) / (kDigitalMax - kDigitalMin); }

// Views the vector as ChannelSamples, so that both forms use the same computation.
Result<EdfScale> edfScaleFor(const std::vector<double>& values, std::int64_t first, std::int64_t last) {
  return edfScaleFor(ChannelSamples::of(values.data(), values.size()), first, last);
}

// Finds the smallest and largest finite values in first up to, not including, last, and widens
// them to numbers the header can hold. The caller must keep both bounds within the values.
Result<EdfScale> edfScaleFor(const ChannelSamples& values, std::int64_t first, std::int64_t last) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::int64_t j = first; j < last; ++j) {
    const double v = values[static_cast<std::size_t>(j)];
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Still infinite, so there was no finite value; any range of non-zero width will do.
  if (lo > hi) {
    lo = -1.0;
    hi = 1.0;
  } else if (lo == hi) {
    // A constant channel needs some width, or the scaling would divide by zero. A constant 5 gets
    // 0..10 and a constant 0 gets -1..1.
    const double half = lo == 0.0 ? 1.0 : std::abs(lo);
    lo -= half;
    hi += half;
  }
  EdfScale s;
  // The minimum is rounded down and the maximum up, so the finite values stay inside the written
  // range.
  s.minText = boundText(lo, false);
  s.maxText = boundText(hi, true);
  if (s.minText.empty() || s.maxText.empty()) {
    return Result<EdfScale>::failure("Values beyond +-99999999 cannot be described in an EDF header.");
  }
  // Taken from the texts and not from lo and hi, so that the samples are scaled with the limits a
  // reader finds in the header.
  s.physicalMin = parsed(s.minText);
  s.physicalMax = parsed(s.maxText);
  return {s, {}};
}

// 256 samples at 0.1 ms give "0.0256". The result can be longer than the field when the whole
// seconds alone do not fit.
std::string edfDurationText(std::int64_t n, double dtMs) {
  return secondsText(static_cast<double>(n) * dtMs / 1000.0, kNumberWidth);
}

// The result divides the number of samples, so the records hold the window with no remainder to
// pad. For 100000 samples of 4 channels at 0.1 ms, 61440 bytes allow 7680 samples; the largest
// divisor within that is 6250, which gives 16 records of 0.625 s.
std::int64_t edfSamplesPerRecord(std::int64_t samples, int channels, double dtMs) {
  if (samples <= 1) return std::max<std::int64_t>(samples, 1);
  std::vector<std::int64_t> divisors;
  // Divisors come in pairs d and samples / d, so the search can stop at the square root; a square
  // root is added once. They are sorted afterwards because the loops below rely on rising order to
  // find the largest or the smallest fit.
  for (std::int64_t d = 1; d * d <= samples; ++d) {
    if (samples % d != 0) continue;
    divisors.push_back(d);
    if (d * d != samples) divisors.push_back(samples / d);
  }
  std::sort(divisors.begin(), divisors.end());
  // Whether the duration survives being written in 8 characters: 0.625 s does, a third of a second
  // does not.
  const auto exact = [&](std::int64_t n) {
    const double seconds = static_cast<double>(n) * dtMs / 1000.0;
    return std::abs(parsed(edfDurationText(n, dtMs)) - seconds) <= 1e-12 * seconds;
  };
  const auto withinLimits = [&](std::int64_t n) {
    // The small allowance keeps a record of just one second from being lost to rounding.
    return static_cast<double>(n) * dtMs <= kLongestRecordMs * (1.0 + 1e-12) &&
           2 * n * channels <= kRecordBytesLimit;
  };
  // Durations that are exact in the header come first; the second pass accepts rounded ones when
  // the first finds no divisor.
  for (const bool needExact : {true, false}) {
    std::int64_t best = 0;
    for (std::int64_t n : divisors)
      if ((!needExact || exact(n)) && withinLimits(n)) best = n;
    // A very short record is worse than one above the limits. For 1000 samples at 10 ms one second
    // allows 100, so the smallest divisor from 256 up is taken: 500 samples, 5 s. Without such a
    // divisor the earlier choice stays.
    if (best < kSmallestUsefulRecord) {
      for (std::int64_t n : divisors) {
        if (n >= kSmallestUsefulRecord && (!needExact || exact(n))) {
          best = n;
          break;
        }
      }
    }
    // Samples far apart: the shortest record with an exact duration, however long.
    for (std::size_t i = 0; best == 0 && i < divisors.size(); ++i)
      if (!needExact || exact(divisors[i])) best = divisors[i];
    if (best > 0) return best;
  }
  return 1;
}

// Checks the selection, the window and the header limits before the file is opened. From then on
// status carries the first failure: it stops the record loop and keeps commit from being called.
Status writeEdfFile(const Recording& rec, const PanelTexts& texts, std::span<const int> channels,
                    SampleRange range, std::span<const Annotation> annotations,
                    const std::filesystem::path& path) {
  if (channels.empty()) return Status::failure("No channel is selected to save.");
  for (int c : channels) {
    if (c < 0 || c >= rec.NumChannels)
      return Status::failure("Channel " + std::to_string(c) + " is not in the recording.");
  }
  // Written as a negation so that NaN is refused too.
  if (!(rec.Dt > 0.0)) return Status::failure("The recording has no sampling interval.");
  range.first = std::clamp<std::int64_t>(range.first, 0, rec.Ch_size);
  // Bounded below by the first sample just clamped, so a reversed window becomes an empty one and
  // is refused next.
  range.last = std::clamp<std::int64_t>(range.last, range.first, rec.Ch_size);
  if (range.size() == 0) return Status::failure("The time window holds no samples to save.");

  const auto channelCount = static_cast<int>(channels.size());
  const std::int64_t perRecord = edfSamplesPerRecord(range.size(), channelCount, rec.Dt);
  // Divides without remainder, because perRecord is a divisor of the window's size.
  const std::int64_t records = range.size() / perRecord;
  if (records > 99999999) return Status::failure("Too many data records for an EDF file.");
  const std::string durationText = edfDurationText(perRecord, rec.Dt);
  const double recordSeconds = parsed(durationText);
  // A positive duration too short for the decimals available reads back as 0 and is refused here.
  if (durationText.size() > kNumberWidth || !(recordSeconds > 0.0)) {
    return Status::failure("A data record of " + std::to_string(perRecord) + " samples at " +
                           std::to_string(rec.Dt) + " ms cannot be described in an EDF header.");
  }

  // scales[i] belongs to channels[i]. Each range covers just the saved window, which makes the
  // digital steps as fine as that window allows.
  std::vector<EdfScale> scales;
  for (int c : channels) {
    Result<EdfScale> s = edfScaleFor(rec.Ch_in_mV.view(static_cast<std::size_t>(c)), range.first, range.last);
    if (!s.ok()) return Status::failure("Channel " + std::to_string(c) + ": " + s.error);
    scales.push_back(s.value);
  }

  // Annotations in time order, packed into the records: each record starts
  // with its time-keeping TAL, then takes TALs in turn while they fit. The
  // capacity holds the average share plus the longest TAL, so all fit.
  const double startMs = static_cast<double>(range.first) * rec.Dt;
  const double endMs = static_cast<double>(range.last) * rec.Dt;
  std::vector<Annotation> kept;
  for (const Annotation& a : annotations)
    if (a.onsetMs >= startMs && a.onsetMs < endMs) kept.push_back(a);
  // Stable, so annotations with the same onset keep the order they were given in.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Annotation& a, const Annotation& b) { return a.onsetMs < b.onsetMs; });
  std::vector<std::string> tals;
  std::size_t totalBytes = 0, longest = 0;
  for (const Annotation& a : kept) {
    // Times are counted from the start of the window, which is time 0 of the new file.
    tals.push_back(tal((a.onsetMs - startMs) / 1000.0, a.durationMs / 1000.0, a.text));
    totalBytes += tals.back().size();
    longest = std::max(longest, tals.back().size());
  }
  // Record onsets are r times the duration as written, in exact decimals: the
  // duration text has at most 7 decimals and r * its digits fits 64 bits.
  const std::size_t point = durationText.find('.');
  // "0.0256" has 4 decimals and 256 units. Record 3 starts at 768 units, padded to 00768 and
  // written as 0.0768.
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(durationText.size() - point - 1);
  std::string digits = durationText;
  if (point != std::string::npos) digits.erase(point, 1);
  const std::int64_t durationUnits = std::stoll(digits);
  const auto onsetText = [&](std::int64_t r, bool trim) {
    std::string t = std::to_string(r * durationUnits);
    if (decimals > 0) {
      if (t.size() <= static_cast<std::size_t>(decimals))
        t.insert(0, static_cast<std::size_t>(decimals) + 1 - t.size(), '0');
      t.insert(t.size() - static_cast<std::size_t>(decimals), ".");
      if (trim) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
      }
    }
    return t;
  };
  // An onset with an empty text, which marks the list as time keeping.
  const auto keeping = [&](std::int64_t r) {
    return "+" + onsetText(r, true) + kTextMark + kTextMark + '\0';
  };
  // Untrimmed, the last record's onset is the longest.
  const std::size_t keepingBytes = onsetText(records - 1, false).size() + 4 + 1;
  std::size_t capacity = keepingBytes;
  // A record that must leave the next TAL for later has less than the longest TAL free, so it has
  // already taken more than the average share.
  if (!tals.empty())
    capacity +=
        (totalBytes + static_cast<std::size_t>(records) - 1) / static_cast<std::size_t>(records) + longest;
  // The annotation signal is declared in samples of two bytes, so its size must be even.
  capacity += capacity % 2;
  const std::int64_t annotationSamples = static_cast<std::int64_t>(capacity / 2);
  if (annotationSamples > 99999999) return Status::failure("The annotations are too long for an EDF file.");

  // The header.
  const int signals = channelCount + 1;
  std::string h;
  // putField only appends, so the calls from here on must keep the order and widths of the fields
  // in the format.
  putField(h, "0", kVersionWidth);
  putField(h, "X X X X", kPatientWidth);
  const std::optional<DateTimeFields> when = recordingDateTime(rec);
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  char text[128];
  std::string startdate = "X";
  if (when) {
    std::snprintf(text, sizeof text, "%02d-%s-%04d", when->day, kMonths[when->month - 1], when->year);
    startdate = text;
  }
  putField(h, "Startdate " + startdate + " " + subfield(texts.filename) + " X X", kRecordingIdWidth);
  // Two-digit years stand for 1985 to 2084. An unknown date or one outside these years is written
  // as 01.01.85, and the recording field above has the full date or X.
  const bool clipped = !when || when->year < 1985 || when->year > 2084;
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", clipped ? 1 : when->day, clipped ? 1 : when->month,
                clipped ? 85 : when->year % 100);
  putField(h, text, kStartDateWidth);
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", when ? when->hours : 0, when ? when->minutes : 0,
                when ? when->seconds : 0);
  putField(h, text, kStartTimeWidth);
  putField(h, std::to_string(kMainHeaderBytes + kSignalHeaderBytes * static_cast<std::size_t>(signals)),
           kHeaderBytesWidth);
  putField(h, "EDF+C", kReservedWidth);
  putField(h, std::to_string(records), kRecordsWidth);
  putField(h, durationText, kRecordDurationWidth);
  putField(h, std::to_string(signals), kSignalsWidth);

  // Only the first line of a name is used. A name with nothing printable is replaced by the
  // channel's number in the recording, not its place in the selection.
  std::vector<std::string> labels;
  for (int c : channels) {
    std::string name = texts.names[static_cast<std::size_t>(c)];
    name = name.substr(0, name.find('\n'));
    labels.push_back(printableAscii(name).empty() ? "Channel " + std::to_string(c) : name);
  }
  for (const std::string& l : labels) putField(h, l, kLabelWidth);
  putField(h, kAnnotationLabel, kLabelWidth);
  for (int i = 0; i < signals; ++i) putField(h, "", kTransducerWidth);
  for (int c : channels) putField(h, rec.shownUnit(c), kDimensionWidth);
  putField(h, "", kDimensionWidth);
  for (const EdfScale& s : scales) putField(h, s.minText, kNumberWidth);
  // The annotation signal's limits scale nothing, but the two must differ.
  putField(h, "-1", kNumberWidth);
  for (const EdfScale& s : scales) putField(h, s.maxText, kNumberWidth);
  putField(h, "1", kNumberWidth);
  for (int i = 0; i < signals; ++i) putField(h, std::to_string(kDigitalMin), kNumberWidth);
  for (int i = 0; i < signals; ++i) putField(h, std::to_string(kDigitalMax), kNumberWidth);
  for (int i = 0; i < signals; ++i) putField(h, "", kPrefilterWidth);
  for (int i = 0; i < channelCount; ++i) putField(h, std::to_string(perRecord), kNumberWidth);
  putField(h, std::to_string(annotationSamples), kNumberWidth);
  for (int i = 0; i < signals; ++i) putField(h, "", kSignalReservedWidth);

  AtomicFileWriter writer(path);
  Status status = writer.open();
  if (status.ok()) status = writer.write({reinterpret_cast<const std::uint8_t*>(h.data()), h.size()});

  const auto recordBytes = static_cast<std::size_t>(2 * perRecord * channelCount) + capacity;
  std::vector<std::uint8_t> record(recordBytes);
  // Carries on from record to record, so each TAL is written once.
  std::size_t nextTal = 0;
  for (std::int64_t r = 0; r < records && status.ok(); ++r) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const ChannelSamples v = rec.Ch_in_mV.view(static_cast<std::size_t>(channels[i]));
      const EdfScale& s = scales[i];
      const double perStep = (kDigitalMax - kDigitalMin) / (s.physicalMax - s.physicalMin);
      const std::int64_t base = range.first + r * perRecord;
      for (std::int64_t j = 0; j < perRecord; ++j, at += 2) {
        const double x = v[static_cast<std::size_t>(base + j)];
        // Non-finite values have no digital form: they are written as the
        // step nearest to physical 0 within the range.
        const double y = std::isfinite(x) ? x : std::clamp(0.0, s.physicalMin, s.physicalMax);
        // The inverse of the reader's conversion. With the range -1..1 a value of 0 gives 32767.5
        // steps, rounded to 32768, and so digital 0; the value 1 gives 32767. The clamp below
        // catches rounding at the ends.
        const double d = std::round((y - s.physicalMin) * perStep) + kDigitalMin;
        storeSample(record, at, static_cast<int>(std::clamp<double>(d, kDigitalMin, kDigitalMax)));
      }
    }
    // The buffer is reused, so text left from the record before must be cleared. The zeros also
    // serve as the padding after the last TAL.
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(at), record.end(), 0);
    std::string annotationsOfRecord = keeping(r);
    if (annotationsOfRecord.size() > capacity) {
      status = Status::failure("The record times did not fit the EDF annotation signal.");
      break;
    }
    // Stops at the first TAL that does not fit, which keeps them in time order. One may land in a
    // record other than that of its time, since its own onset says when it happened.
    while (nextTal < tals.size() && annotationsOfRecord.size() + tals[nextTal].size() <= capacity)
      annotationsOfRecord += tals[nextTal++];
    std::copy(annotationsOfRecord.begin(), annotationsOfRecord.end(),
              record.begin() + static_cast<std::ptrdiff_t>(at));
    status = writer.write(record);
  }
  if (status.ok() && nextTal != tals.size())
    status = Status::failure("The annotations did not fit the EDF records.");
  if (status.ok()) status = writer.commit();
  return status;
}

}  // namespace vantrel
