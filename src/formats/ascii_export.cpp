/*
 * Writes recordings as plain text, either as a time column followed by one column per channel or
 * as the bare values of a single channel. The column exports choose channels and a sample range
 * and hand them to writeAsciiColumns, which checks the channels, clamps the range to the samples
 * held and formats line by line. Output passes through TextOut, which gathers text in memory and
 * sends it to an AtomicFileWriter. It must be opened before lines are flushed and committed at the
 * end, because commit writes the remaining text and completes the file.
 */
#include "formats/ascii_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/binary_file.h"

namespace vantrel {

namespace {

// Reaching this size triggers a flush. It is tested after whole lines, so the 4096 extra bytes
// reserved in TextOut leave room for the line that crosses it.
constexpr std::size_t kFlushBytes = 1 << 20;

// Text written through a buffer; std::to_chars with a precision prints
// exactly what printf's "%.Nf" prints, several times faster.
class TextOut {
 public:
  explicit TextOut(const std::filesystem::path& path) : file_(path) { buffer_.reserve(kFlushBytes + 4096); }

  Status open() { return file_.open(); }

  void fixed(double value, int decimals) {
    char text[400];  // the widest double in "%.6f" is 317 characters
    // to_chars writes no terminating zero, so r.ptr marks the end of the text. It also ignores the
    // locale, which keeps the decimal separator a point.
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    buffer_.insert(buffer_.end(), text, r.ptr);
  }
  void put(char c) { buffer_.push_back(static_cast<std::uint8_t>(c)); }
  void endLine() {
    put('\r');
    put('\n');
  }
  Status flushIfFull() { return buffer_.size() >= kFlushBytes ? flush() : Status::success(); }
  Status commit() {
    // The text since the last flush is still only in the buffer; committing the file without this
    // would lose the end of the export.
    if (Status s = flush(); !s.ok()) return s;
    return file_.commit();
  }

 private:
  Status flush() {
    Status s = file_.write(buffer_);
    // Emptied even when the write failed; callers stop at the first failure, so the text is not
    // needed again.
    buffer_.clear();
    return s;
  }

  AtomicFileWriter file_;
  std::vector<std::uint8_t> buffer_;
};

// Samples per channel that every channel of `channels` holds.
std::int64_t heldSamples(const Recording& rec, std::span<const int> channels) {
  // With no channels given, the count stays at Ch_size, and the column export then writes the time
  // column alone.
  std::int64_t held = std::max<std::int64_t>(rec.Ch_size, 0);
  for (int c : channels) {
    held = std::min<std::int64_t>(
        held, static_cast<std::int64_t>(rec.Ch_in_mV.view(static_cast<std::size_t>(c)).size()));
  }
  return held;
}

Status checkChannels(const Recording& rec, std::span<const int> channels) {
  if (!(rec.Max_t_in_data > 0.0)) return Status::failure("No recording is open.");
  // Starts below the first valid number so that channel 0 passes the order test.
  int previous = -1;
  for (int c : channels) {
    if (c < 0 || c >= rec.NumChannels || c >= kMaxChannels) {
      return Status::failure("Channel " + std::to_string(c) + " is not in the recording.");
    }
    // Strictly rising order also rules out duplicates: {0, 2, 2} is refused at the second 2.
    if (c <= previous)
      return Status::failure("The channels to save must be given in channel order, each once.");
    previous = c;
  }
  return Status::success();
}

}  // namespace

std::string savedAsciiMessage(const std::filesystem::path& path) {
  return "Saved ASCII file " + path.string() + ".";
}

std::filesystem::path asciiPathFor(const std::filesystem::path& Filename) {
  const std::string full = Filename.string();
  // Cuts by length, not by looking for a dot: "run1.abf" becomes "run1.asc", and a path shorter
  // than four characters becomes just ".asc".
  return full.substr(0, full.size() >= 4 ? full.size() - 4 : 0) + ".asc";
}

SampleRange asciiRange(const Recording& rec, double startMs, double endMs) {
  const std::int64_t size = std::max<std::int64_t>(rec.Ch_size, 0);
  const auto index = [&](double ms) -> std::int64_t {
    if (ms >= rec.Max_t_in_data) return size;  // the recording's end, whatever the rounding of ms / Dt
    // Rounds down to the sample at or before the time: 0.25 ms at Dt = 0.1 ms gives index 2. The
    // end index is exclusive in the export loop.
    const double q = std::trunc(ms / rec.Dt);
    if (!(q > 0.0)) return 0;  // also NaN
    // Compared as a double before the cast, since converting a value too large for the integer
    // type is undefined.
    return q >= static_cast<double>(size) ? size : static_cast<std::int64_t>(q);
  };
  // Tested before the first call of index, which divides by Dt.
  if (!(rec.Dt > 0.0)) return {};
  return {index(startMs), index(endMs)};
}

Status writeAsciiColumns(const Recording& rec, std::span<const int> channels, SampleRange range,
                         const std::filesystem::path& path) {
  if (Status s = checkChannels(rec, channels); !s.ok()) return s;
  const std::int64_t held = heldSamples(rec, channels);
  range.first = std::clamp<std::int64_t>(range.first, 0, held);
  // A reversed or out-of-range selection becomes empty here; the export then succeeds with a file
  // that has no lines.
  range.last = std::clamp<std::int64_t>(range.last, range.first, held);
  // The last channel of the recording, not of the selection; it decides the separator below.
  const int last = rec.NumChannels - 1;
  // Views: a channel still in counts is converted sample by sample as written.
  std::vector<ChannelSamples> values;
  for (int c : channels) values.push_back(rec.Ch_in_mV.view(static_cast<std::size_t>(c)));

  TextOut out(path);
  if (Status s = out.open(); !s.ok()) return s;
  for (std::int64_t i = range.first; i < range.last; ++i) {
    // Time restarts at 0.00 for the first exported sample. Multiplying the index, rather than
    // adding Dt repeatedly, keeps rounding errors from building up.
    out.fixed(static_cast<double>(i - range.first) * rec.Dt, 2);
    out.put(' ');
    for (std::size_t k = 0; k < channels.size(); ++k) {
      out.fixed(values[k][static_cast<std::size_t>(i)], 5);
      // Only the recording's last channel goes without a trailing space: with 3 channels, lines
      // for {0, 2} end in the value, lines for {0, 1} end in a space.
      if (channels[k] != last) out.put(' ');
    }
    out.endLine();
    if (Status s = out.flushIfFull(); !s.ok()) return s;
  }
  return out.commit();
}

Status writeAsciiAll(const Recording& rec, const std::filesystem::path& path) {
  // Ch_size may exceed what the channels hold; writeAsciiColumns clamps it.
  return writeAsciiColumns(rec, allChannels(rec), {0, rec.Ch_size}, path);
}

Status writeAsciiChecked(const Recording& rec, const PerChannel<int>& Check,
                         const std::filesystem::path& path) {
  return writeAsciiColumns(rec, tickedChannels(rec, Check), {0, rec.Ch_size}, path);
}

Status writeAsciiCheckedRange(const Recording& rec, const PerChannel<int>& Check, double startMs,
                              double endMs, const std::filesystem::path& path) {
  return writeAsciiColumns(rec, tickedChannels(rec, Check), asciiRange(rec, startMs, endMs), path);
}

Status writeAsciiChannel(const Recording& rec, int channel, const std::filesystem::path& path) {
  // A one-element list lets the single channel use the same checks and length rule as the column
  // exports.
  const int one[] = {channel};
  if (Status s = checkChannels(rec, one); !s.ok()) return s;
  const ChannelSamples values = rec.Ch_in_mV.view(static_cast<std::size_t>(channel));
  const std::int64_t held = heldSamples(rec, one);
  TextOut out(path);
  if (Status s = out.open(); !s.ok()) return s;
  for (std::int64_t i = 0; i < held; ++i) {
    // One value per line with six decimals and no time, unlike the five decimals of the column
    // form.
    out.fixed(values[static_cast<std::size_t>(i)], 6);
    out.endLine();
    if (Status s = out.flushIfFull(); !s.ok()) return s;
  }
  return out.commit();
}

}  // namespace vantrel
