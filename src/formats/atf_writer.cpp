/*
 * Writes chosen channels of a recording as ATF text. writeAtfFile checks its arguments and settles
 * the sweep layout first, so a refused call creates no file. It then builds the header in a string
 * and appends the rows to that same string, which is handed to an AtomicFileWriter whenever it
 * grows large. The target is replaced only by the commit at the end.
 */
#include "formats/atf_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/binary_file.h"
#include "formats/value_recording.h"

namespace vantrel {

namespace {

// Text gathered in memory before a write, so that rows do not each cost a system call.
constexpr std::size_t kFlushBytes = 1 << 20;

// A text for inside a quoted field: no quotes, tabs or line breaks.
std::string quotable(const std::string& text) {
  // Each character is replaced by one other, so the length stays the same. Tabs and line breaks
  // would otherwise split the field or the record for a reader.
  std::string out = text;
  for (char& c : out) {
    if (c == '"') c = '\'';
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// to_chars writes a dot whatever the locale. The buffer exceeds the 24 characters that the longest
// shortest-form double needs.
void appendNumber(std::string& out, double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// Channel names for the titles and the Signals= record: unique, never empty.
std::vector<std::string> signalNames(const PanelTexts& texts, std::span<const int> channels) {
  std::vector<std::string> names;
  for (int c : channels) {
    std::string name = quotable(texts.names[static_cast<std::size_t>(c)]);
    name = name.substr(0, name.find('\n'));
    // The channel number is appended to an empty or repeated name: an unnamed channel 3 becomes
    // "Channel 3", and a second "Im" on channel 1 becomes "Im 1".
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end())
      name += (name.empty() ? "Channel " : " ") + std::to_string(c);
    names.push_back(name);
  }
  return names;
}

}  // namespace

Status writeAtfFile(const Recording& rec, const PanelTexts& texts, std::span<const int> channels,
                    SampleRange range, const std::filesystem::path& path) {
  if (channels.empty()) return Status::failure("No channel is selected to save.");
  for (int c : channels) {
    if (c < 0 || c >= rec.NumChannels)
      return Status::failure("Channel " + std::to_string(c) + " is not in the recording.");
  }
  if (!(rec.Dt > 0.0) || !std::isfinite(rec.Dt))
    return Status::failure("The recording has no sampling interval.");
  range.first = std::clamp<std::int64_t>(range.first, 0, rec.Ch_size);
  // Clamped from the new first, so the size cannot be negative even when the range is reversed.
  range.last = std::clamp<std::int64_t>(range.last, range.first, rec.Ch_size);
  if (range.size() == 0) return Status::failure("The time window holds no samples to save.");

  // Sweeps as columns when the whole episodic recording is written.
  std::vector<Sweep> sweeps = rec.sweeps();
  const bool episodic = sweeps.size() > 1 && range.first == 0 && range.last == rec.Ch_size;
  // A partial range is treated as one sweep, so the code below needs no second path.
  if (!episodic) sweeps = {{range.first, range.size()}};
  for (const Sweep& s : sweeps) {
    if (s.length != sweeps.front().length) {
      return Status::failure("ATF holds sweeps of one length only; sweep 1 has " +
                             std::to_string(sweeps.front().length) + " samples and sweep " +
                             std::to_string(&s - sweeps.data() + 1) + " has " + std::to_string(s.length) +
                             ".");
    }
  }
  const std::vector<std::string> names = signalNames(texts, channels);

  std::vector<std::string> records;
  records.push_back(episodic ? "AcquisitionMode=Episodic Stimulation" : "AcquisitionMode=Gap Free");
  std::string comment = quotable(texts.comment);
  records.push_back("Comment=" + comment);
  if (const auto when = recordingDateTime(rec)) {
    char text[64];
    std::snprintf(text, sizeof text, "DateTime=%04d-%02d-%02dT%02d:%02d:%02d", when->year, when->month,
                  when->day, when->hours, when->minutes, when->seconds);
    records.push_back(text);
  }
  std::string exported = "SignalsExported=";
  for (std::size_t i = 0; i < names.size(); ++i) exported += (i > 0 ? "," : "") + names[i];
  records.push_back(exported);
  // Kept apart from `records` because it is several quoted fields, not one; the header count adds
  // 1 for it.
  std::string signalsLine = "\"Signals=\"";
  std::string titles = "\"Time (ms)\"";
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    // Sweeps outside, channels inside: A #1, B #1, A #2, B #2. The row loop must nest the same way
    // or values land under the wrong titles.
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::string unit = quotable(rec.shownUnit(channels[i]));
      signalsLine += "\t\"" + names[i] + "\"";
      titles +=
          "\t\"" + names[i] + (episodic ? " #" + std::to_string(k + 1) : std::string()) + " (" + unit + ")\"";
    }
  }

  // The time column plus one per channel and sweep: 2 channels with 3 sweeps give 7.
  const std::size_t columns = 1 + channels.size() * sweeps.size();
  std::string out = "ATF\t1.0\n" + std::to_string(records.size() + 1) + "\t" + std::to_string(columns) + "\n";
  for (const std::string& r : records) out += "\"" + r + "\"\n";
  out += signalsLine + "\n" + titles + "\n";

  AtomicFileWriter writer(path);
  Status s = writer.open();
  // After a failed open or write the text is dropped, and the first error is kept in `s` for the
  // caller.
  const auto flush = [&] {
    if (s.ok()) s = writer.write({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
    out.clear();
  };
  // Views: a channel still in counts is converted sample by sample as written.
  std::vector<ChannelSamples> values;
  // In the order of `channels`, matching `names`.
  for (int c : channels) values.push_back(rec.Ch_in_mV.view(static_cast<std::size_t>(c)));
  const std::int64_t length = sweeps.front().length;
  for (std::int64_t j = 0; j < length && s.ok(); ++j) {
    // Times to 12 significant digits: j * Dt without its binary rounding noise.
    char time[32];
    // Times count from the start of the range or sweep, not of the recording. With Dt 0.1 the
    // fourth row reads 0.3, not 0.30000000000000004.
    out.append(time, static_cast<std::size_t>(
                         std::snprintf(time, sizeof time, "%.12g", static_cast<double>(j) * rec.Dt)));
    for (const Sweep& sweep : sweeps) {
      for (const ChannelSamples& v : values) {
        out += '\t';
        appendNumber(out, v[static_cast<std::size_t>(sweep.start + j)]);
      }
    }
    out += '\n';
    if (out.size() >= kFlushBytes) flush();
  }
  flush();
  // Without a commit the writer's destructor removes the temporary file and the target stays as it
  // was.
  if (s.ok()) s = writer.commit();
  return s;
}

}  // namespace vantrel
