/*
 * Turns spike, burst and trigger results into text and files, and words the status lines about
 * them. formatSpikeResults builds the whole result text in memory, and saveSpikeResults stores
 * such a text under the first free numbered name. Trigger averages pass through convertAverages,
 * whose counts and listing SaveSpikeAverage writes one after the other. Nothing is kept between
 * calls, and file errors come back as Result or Status values.
 */
#include "analysis/results.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "formats/status_texts.h"
#include "formats/tvk_writer.h"

namespace vantrel {

namespace {

// printf into a std::string.
template <typename... Args>
void appendf(std::string& out, const char* format, Args... args) {
  // The first call only measures and the second fills the string. snprintf also writes a
  // terminating zero, so the string grows by one extra character that pop_back removes. An empty
  // result or a format error appends nothing.
  const int size = std::snprintf(nullptr, 0, format, args...);
  if (size <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(size) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(size) + 1, format, args...);
  out.pop_back();
}

// The limits are tested before the cast because converting a double outside the range of int16_t
// is undefined. 819.2 gives 819, -0.7 gives 0 and 40960.0 gives 32767.
std::int16_t saturatedCount(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t >= 32767.0) return 32767;
  if (t <= -32768.0) return -32768;
  return static_cast<std::int16_t>(t);
}

// Writes all of text to an open file and closes it; false on any failure.
bool writeAndClose(std::FILE* file, const std::string& text) {
  // Each step runs whatever the one before returned, so the file is closed even after a short
  // write. Buffered data can still fail at the flush or the close.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && flushed && closed;
}

std::string failedToWrite(const std::filesystem::path& path, int error) {
  return "Could not write " + path.string() + ": " + std::strerror(error) + ".";
}

}  // namespace

std::string formatSpikeResults(const SpikeAnalysis& state) {
  const BurstRangeState& pre = state.range(BurstRange::Before);
  const BurstRangeState& dur = state.range(BurstRange::Between);
  const BurstRangeState& post = state.range(BurstRange::After);
  std::string out;
  appendf(out, "\nMEANS \t\t<1\t1->2\t>2\n");
  appendf(out, "cycles \t\t%d\t%d\t%d\n", pre.count, dur.count, post.count);
  appendf(out, "period \t\t%4.1f\t%4.1f\t%4.1f\n", pre.meanPeriod, dur.meanPeriod, post.meanPeriod);
  appendf(out, "burst \t\t%4.1f\t%4.1f\t%4.1f\n", pre.meanBurst, dur.meanBurst, post.meanBurst);
  appendf(out, "interburst \t%4.1f\t%4.1f\t%4.1f\n", pre.meanInter, dur.meanInter, post.meanInter);
  appendf(out, "\nSTDEVs \t\t<1\t1->2\t>2\n");
  appendf(out, "period \t\t%4.1f\t%4.1f\t%4.1f\n", pre.stdevPeriod, dur.stdevPeriod, post.stdevPeriod);
  appendf(out, "burst \t\t%4.1f\t%4.1f\t%4.1f\n", pre.stdevBurst, dur.stdevBurst, post.stdevBurst);
  appendf(out, "interburst \t%4.1f\t%4.1f\t%4.1f\n", pre.stdevInter, dur.stdevInter, post.stdevInter);
  const BurstTable& b = state.bursts;
  // A table without its end mark (never detected) has no rows to list.
  const int cycles = b.Burst_b.size() > static_cast<std::size_t>(b.Num_cycles) &&
                             b.Burst_e.size() >= static_cast<std::size_t>(b.Num_cycles)
                         ? b.Num_cycles
                         : 0;
  appendf(out, "\nTotal Number of Bursts = %d", b.Num_cycles);
  appendf(out, "\nBbeg\tBend\tBdur\tPer\n");
  // Row k takes its period from the start of burst k + 1, so the table must hold one start more
  // than Num_cycles. Starts 100 and 250 with end 130 print 100.0, 130.0, 30.0 and 150.0.
  for (int k = 0; k < cycles; ++k) {
    appendf(out, "%.1f\t%.1f\t%.1f\t%.1f\n", b.start(k), b.end(k), b.end(k) - b.start(k),
            b.start(k + 1) - b.start(k));
  }
  appendf(out, "\n\nTotal Number of Spikes = %d", state.Num_spikes);
  appendf(out, "\nSpike times (ms)\n");
  for (double t : state.Spike_times) appendf(out, "%.2f\n", t);
  return out;
}

std::string plainFileName(std::string_view text) {
  // Both slashes and the colon separate on every platform: C:\data\cell01.tvk gives cell01.tvk. A
  // text ending in a separator gives an empty name.
  const std::size_t cut = text.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  std::string name;
  for (char c : last) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 names
    // would lose them.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  // Tested after the control characters are gone, since removing them can leave one of these
  // names.
  if (name == "." || name == "..") name.clear();
  return name;
}

Result<std::string> spikeResultBase(std::string_view fileNameField) {
  const std::string name = plainFileName(fileNameField);
  if (name.size() < 4) {
    return Result<std::string>::failure("There is no recording file name to name the spike results after.");
  }
  // cell01.tvk becomes cell01spike. The last four characters go whatever they are, so a
  // four-character name leaves just spike.
  return Result<std::string>{name.substr(0, name.size() - 4) + "spike", {}};
}

Result<std::filesystem::path> saveSpikeResults(const std::filesystem::path& dir,
                                               std::string_view fileNameField, const std::string& text) {
  using R = Result<std::filesystem::path>;
  const Result<std::string> base = spikeResultBase(fileNameField);
  if (!base.ok()) return R::failure(base.error);
  constexpr int kMaxNumber = 100000;
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string name = number == 0 ? base.value + ".txt" : base.value + std::to_string(number) + ".txt";
    const std::filesystem::path path = dir / name;
    // "x": create only when no file of that name exists.
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (file == nullptr) {
      // Only a taken name moves on to the next number; any other error ends the search and is
      // reported at once.
      if (errno == EEXIST) continue;
      return R::failure(failedToWrite(path, errno));
    }
    if (!writeAndClose(file, text)) {
      // Kept before the removal, which may itself change errno.
      const int error = errno;
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return R::failure(failedToWrite(path, error));
    }
    return R{path, {}};
  }
  return R::failure("Every name for the spike results of " + base.value + " in " + dir.string() +
                    " is taken.");
}

AverageCounts convertAverages(const TriggerAverages& averages, int numChannels,
                              const PerChannel<double>& scale, const PerChannel<std::int32_t>& gain) {
  AverageCounts out;
  const int channels = std::max(0, std::min(numChannels, kMaxChannels));
  const auto points = static_cast<std::size_t>(std::max(0, averages.Num_pts_in_window));
  out.raw.reserve(points * static_cast<std::size_t>(channels));
  // With samples outside and channels inside, the counts come out interleaved: for 2 channels,
  // sample i of channel c lands at raw[2 * i + c].
  for (std::size_t i = 0; i < points; ++i) {
    for (int c = 0; c < channels; ++c) {
      const std::vector<double>& avg = averages.Spike_average[c];
      // The length test keeps avg[i] in bounds for a channel without an average or with one from
      // another window length.
      const double value = avg.size() == points ? avg[i] * scale[c] : 0.0;
      // A value of 2.0 at gain 50 gives 40960 and is stored as 32767. The volts in the listing
      // come from this stored count, so they show the saturation while the scaled value does not.
      const std::int16_t raw = saturatedCount(409.6 * (value * gain[c]));
      out.raw.push_back(raw);
      appendf(out.listing, " %.4f %d %.4f", value, static_cast<int>(raw), kTwelveBitVoltsPerCount * raw);
    }
    out.listing.push_back('\n');
  }
  return out;
}

Status SaveSpikeAverage(const Recording& rec, const PanelTexts& texts, const TriggerAverages& averages,
                        const std::filesystem::path& path, const std::filesystem::path& listingPath) {
  if (averages.Num_pts_in_window <= 0) return Status::failure("There is no trigger average to save.");
  if (rec.NumChannels <= 0) return Status::failure("No recording is open.");
  const AverageCounts counts = convertAverages(averages, rec.NumChannels, rec.Scale_factor, rec.GainList);
  const std::vector<int> channels = allChannels(rec);
  const Status saved = writeTvkFile(rec, texts, path, channels, counts.raw);
  // The listing is written only after the recording is saved. If the listing then fails, the saved
  // recording stays.
  if (!saved.ok()) return saved;
  return writeTextFile(listingPath, counts.listing);
}

Status writeTextFile(const std::filesystem::path& path, const std::string& text) {
  // The temporary file lies in the same directory, so the final rename stays within one file
  // system. Until that rename a file already at path is untouched.
  std::filesystem::path partial = path;
  partial += ".part";
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) return Status::failure(failedToWrite(path, errno));
  if (!writeAndClose(file, text)) {
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return Status::failure(failedToWrite(path, error));
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return Status::failure("Could not write " + path.string() + ".");
  }
  return Status::success();
}

std::string spikesFoundText(int count, std::string_view channelName, int channel, double threshold,
                            std::string_view unit, int cursor) {
  std::string name = trimmedText(channelName);
  if (name.empty()) name = "channel " + std::to_string(channel);
  return groupedCount(count) + (count == 1 ? " spike" : " spikes") + " found on " + name + " above " +
         thresholdText(threshold, unit, cursor);
}

std::string thresholdText(double threshold, std::string_view unit, int cursor) {
  const std::string u = trimmedText(unit);
  return displayNumber(threshold) + (u.empty() ? "" : " " + u) + " (cursor " + std::to_string(cursor) + ")";
}

std::string burstRangeText(BurstRange range, int count, bool stoppedEarly) {
  // Indexed by the value of the BurstRange, so the order here must follow its enumerators.
  static constexpr const char* kWhere[] = {"before cursor 1", "between the cursors", "after cursor 2"};
  const char* where = kWhere[static_cast<std::size_t>(range)];
  if (stoppedEarly) return std::string("No burst range ") + where + ": results unchanged";
  return groupedCount(count) + (count == 1 ? " burst " : " bursts ") + where;
}

}  // namespace vantrel
