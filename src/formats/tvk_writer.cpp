/*
 * Turns a Recording into the bytes of a Tavik file, or adds its samples to a file that already
 * exists. Saving goes through writeHeader, which returns the complete padded header region;
 * interleaved 16-bit counts from Data follow it directly. The sample count in the header is a
 * total over the written channels, so channels and time range must be settled before the header is
 * built. Appending takes another path: checkHeader must first find the file's header equal to the
 * recording's in the words that affect reading, then AppendRange adds frames of every channel at
 * the end and updates the count word.
 */
#include "formats/tvk_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "formats/binary_file.h"
#include "formats/tvk_format.h"
#include "formats/tvk_reader.h"

namespace vantrel {

using namespace tvk;

namespace {

// Version given to recordings from other formats. Above 733 the header has the 12 block slots that
// the units block needs, and version 734 would be read with every scale factor 1.0, which would
// lose the scales stored here.
constexpr std::int32_t kFreshVersion = 735;
// Frames gathered per write in a range save. It bounds the memory used: 8 channels of 16-bit
// samples take 16 MiB per chunk, however long the range is.
constexpr std::int64_t kChunkFrames = 1 << 20;

// Without a line feed, find gives npos and substr returns the whole text; "Vm\nold" gives "Vm".
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The comment box's lines, each followed by a line feed; a final line feed
// does not start another line.
std::string commentText(const std::string& box) {
  // An empty box gives an empty comment, "a" gives "a\n", and "a\n\nb" gives "a\n\nb\n", so empty
  // lines in the middle survive.
  std::string out;
  std::size_t at = 0;
  while (at < box.size()) {
    const std::size_t end = box.find('\n', at);
    const std::size_t stop = end == std::string::npos ? box.size() : end;
    out.append(box, at, stop - at);
    out += '\n';
    // On a last line without a line feed, this moves one past the size, which ends the loop.
    at = stop + 1;
  }
  return out;
}

void appendWord(std::vector<std::uint8_t>& out, std::int32_t value) {
  // The place is kept as an index, not a pointer, because resize may move the buffer.
  const std::size_t at = out.size();
  out.resize(at + 4);
  storeWord(out.data() + at, value);
}

// Counts-to-value factor of a channel of a recording from another format:
// ABF recordings keep Data as counts of Voltsperbit / Scale_factor (float
// files too); legacy recordings are 12-bit counts. An ABF channel offset has
// no place in a Tavik file and is not carried.
double countsToValue(const Recording& rec, int channel) {
  // A zero scale is not caught here: the division then gives no finite factor, and writeHeader
  // refuses the scale number that results.
  const double scale = rec.Scale_factor[static_cast<std::size_t>(channel)];
  if (rec.Voltsperbit > 0.0) return rec.Voltsperbit / scale;
  return kTwelveBitVoltsPerCount / scale;
}

// Samples of `channels` over `range`, interleaved, appended to out.
void gatherSamples(const Recording& rec, std::span<const int> channels, std::int64_t first, std::int64_t last,
                   std::vector<std::int16_t>& out) {
  const auto n = static_cast<std::size_t>(rec.NumChannels);
  // Earlier content is dropped, so a caller can reuse one vector for successive chunks. The output
  // follows the order of channels: {2, 0} over frames 5 to 7 (7 excluded) gives channel 2 then 0
  // of frame 5, then the same of frame 6.
  out.clear();
  out.reserve(static_cast<std::size_t>(last - first) * channels.size());
  for (std::int64_t j = first; j < last; ++j) {
    const std::int16_t* frame = rec.Data.data() + static_cast<std::size_t>(j) * n;
    for (int c : channels) out.push_back(frame[c]);
  }
}

// Samples per channel that Data really holds.
std::int64_t heldFrames(const Recording& rec) {
  if (rec.NumChannels <= 0) return 0;
  // Integer division leaves out an incomplete last frame: 10 values in 3 channels count as 3
  // frames.
  return std::min<std::int64_t>(rec.Ch_size, static_cast<std::int64_t>(rec.Data.size()) / rec.NumChannels);
}

// Limits a half-open range to the frames held, so that gatherSamples never reads past Data. With
// 1000 frames held, {900, 1200} becomes {900, 1000}, and the reversed {600, 400} becomes the empty
// {600, 600}.
SampleRange clampRange(const Recording& rec, SampleRange range) {
  const std::int64_t held = heldFrames(rec);
  range.first = std::clamp<std::int64_t>(range.first, 0, held);
  range.last = std::clamp<std::int64_t>(range.last, 0, held);
  if (range.last < range.first) range.last = range.first;
  return range;
}

}  // namespace

// Both times are rounded down to a sample index and the end is excluded. With Dt 0.5, a window
// from 10.2 to 20 ms gives indexes 20 and 40, that is samples 20 to 39.
SampleRange sampleRangeForWindow(const Recording& rec, double startMs, double endMs) {
  const auto index = [&](double ms) -> std::int64_t {
    if (ms >= rec.Max_t_in_data) return rec.Ch_size;  // the recording's end, whatever the rounding of ms / Dt
    const double q = ms / rec.Dt;
    if (!(q > 0.0)) return 0;  // also NaN
    // Must come before the cast: converting a double that does not fit in an int64 is undefined in
    // C++.
    if (q >= static_cast<double>(rec.Ch_size)) return rec.Ch_size;
    return static_cast<std::int64_t>(q);
  };
  // Has to precede the first call of index, which divides by Dt. The negated test also catches a
  // NaN.
  if (!(rec.Dt > 0.0)) return {};
  return clampRange(rec, {index(startMs), index(endMs)});
}

std::vector<int> allChannels(const Recording& rec) {
  std::vector<int> out;
  for (int i = 0; i < rec.NumChannels; ++i) out.push_back(i);
  return out;
}

// Returns the ticked channels in ascending order. Only the value 1 counts as a tick, and the
// second bound keeps the index within the per-channel limit when NumChannels is larger.
std::vector<int> tickedChannels(const Recording& rec, const PerChannel<int>& Check) {
  std::vector<int> out;
  for (int i = 0; i < rec.NumChannels && i < kMaxChannels; ++i) {
    if (Check[static_cast<std::size_t>(i)] == 1) out.push_back(i);
  }
  return out;
}

// Starts from the recording's own words, flags and positions, adapts them to the chosen channels,
// builds texts and blocks in memory, and only then works out sizes and positions. Here samples is
// the total over all channels. The order of channels becomes the channel order of the new file, so
// every per-channel entry is looked up by its old index and stored by its new one.
Result<std::vector<std::uint8_t>> writeHeader(const Recording& rec, const PanelTexts& texts,
                                              std::int64_t samples, std::span<const int> channels) {
  using R = Result<std::vector<std::uint8_t>>;
  if (channels.empty()) return R::failure("No channel is selected to save.");
  const bool fromTavik = rec.fromTavikFile;
  // Clamp recordings add their computed channels after the 8 that have names
  // and gains in the header; other recordings have room for 8 channels.
  const bool clampRecording = fromTavik && isClampProgram(rec.Specifications[kWordProgramCode]);
  const std::size_t room = clampRecording ? kMaxChannels : kNamedChannels;
  if (channels.size() > room) {
    return R::failure("A Tavik file holds at most " + std::to_string(room) + " channels; " +
                      std::to_string(channels.size()) + " channels were to be saved.");
  }
  // The indexes are used below to look up gains, names, units and filter settings, so they are
  // tested before any of that.
  for (int c : channels) {
    if (c < 0 || c >= rec.NumChannels)
      return R::failure("Channel " + std::to_string(c) + " is not in the recording.");
  }
  // The count is stored in a signed 32-bit header word.
  if (samples < 0 || samples > std::numeric_limits<std::int32_t>::max()) {
    return R::failure("Too many samples for a Tavik file.");
  }

  std::array<std::int32_t, kHeaderWords> words{};
  std::copy(rec.Specifications.begin(), rec.Specifications.end(), words.begin());
  std::array<std::int32_t, kBlockSlots> flags = rec.Flags;
  std::array<std::int32_t, kBlockSlots> positions = rec.Header_len;
  if (!fromTavik) {
    words[kWordProgramCode] = 0;
    words[kWordVersion] = kFreshVersion;
    // The rate is cut to whole hertz: a Dt of 0.5 ms gives 2000, while 0.03 ms gives 33333.
    words[kWordRateHz] = static_cast<std::int32_t>(1000.0 / rec.Dt);
    std::fill(flags.begin() + 1, flags.end(), 0);
    flags[kUnitsBlock] = 1;  // the units block carries the scale of every channel
  }
  words[kWordChannels] = static_cast<std::int32_t>(channels.size());
  words[kWordTotalSamples] = static_cast<std::int32_t>(samples);
  // A phase-response file's last channel is always read as the computed one.
  // Without it the channels are written as a dynamic-clamp file with no
  // computed channel (no dynamic-clamp block) and gain 1, which reads them
  // back with the same factor as the phase-response reader did.
  const bool phaseWithoutComputed = fromTavik && words[kWordProgramCode] == kProgramPhaseResponse &&
                                    channels.back() != rec.NumChannels - 1;
  if (phaseWithoutComputed) {
    words[kWordProgramCode] = kProgramDynamicClamp;
    flags[kDynamicClampBlock] = 0;
  }

  // Must follow the changes to program code and version above, since both decide the number of
  // header words, the block slots and the text form.
  const Layout layout = layoutFor(words[kWordProgramCode], words[kWordVersion]);
  const int k = layout.blockSlots;
  const std::size_t written = channels.size();
  // Only the first 8 written channels have a gain, a name, a unit and a scale number.
  const std::size_t described = std::min<std::size_t>(written, kNamedChannels);

  // Only the 32-word header has gain words. Writing channels {2, 5} puts the gain of channel 2 in
  // the first gain word and that of channel 5 in the second.
  if (layout.headerWords == kHeaderWords) {
    for (std::size_t c = 0; c < described; ++c) {
      words[kWordGain + c] =
          fromTavik && !phaseWithoutComputed ? rec.GainList[static_cast<std::size_t>(channels[c])] : 1;
    }
  }

  // Texts; forms 1 and 2 are cut to what their readers accept.
  const std::size_t limit = layout.textForm == TextForm::Plain ? std::string::npos : kMaxFormOneTwoText;
  // The cut comes after the line feeds are added, so a comment that is too long can lose its final
  // one. The length word below is taken from the cut text.
  std::string comment = commentText(texts.comment).substr(0, limit);
  std::vector<std::string> names;
  for (std::size_t c = 0; c < described; ++c)
    names.push_back(firstLine(texts.names[static_cast<std::size_t>(channels[c])]).substr(0, limit));
  words[static_cast<std::size_t>(layout.commentLengthWord())] = static_cast<std::int32_t>(comment.size());
  // All eight length words are set, because those copied from the recording describe its old
  // channels. A zero tells the reader that no name bytes are present.
  for (int c = 0; c < kNamedChannels; ++c) {
    words[static_cast<std::size_t>(layout.nameLengthWord() + c)] =
        static_cast<std::size_t>(c) < described
            ? static_cast<std::int32_t>(names[static_cast<std::size_t>(c)].size())
            : 0;
  }

  std::vector<std::uint8_t> textBytes(comment.begin(), comment.end());
  // The filler byte is not counted in the length words. In the Terminated form the comment gets a
  // zero even when empty, but an empty name gets none: comment "a\n" and names "x" and "" take 5
  // bytes with lengths 2, 1 and 0.
  if (layout.textForm == TextForm::Terminated ||
      (layout.textForm == TextForm::CommentFiller && comment.empty())) {
    textBytes.push_back(0);
  }
  for (const std::string& name : names) {
    textBytes.insert(textBytes.end(), name.begin(), name.end());
    if (layout.textForm == TextForm::Terminated && !name.empty()) textBytes.push_back(0);
  }

  // Optional blocks.
  std::vector<std::uint8_t> units;
  if (k > kUnitsBlock && flags[kUnitsBlock] == 1) {
    // The block has its full size however few channels are written. Its zeros also end each unit
    // text, since at most kUnitTextBytes - 1 characters are copied.
    units.assign(kUnitsBlockBytes, 0);
    for (std::size_t c = 0; c < described; ++c) {
      const auto ch = static_cast<std::size_t>(channels[c]);
      const std::string& unit = rec.Units[ch];
      std::copy_n(unit.begin(), std::min<std::size_t>(unit.size(), kUnitTextBytes - 1),
                  units.begin() + 3 * c);
      // Stands for a Tavik recording that has no stored scale number for this channel.
      std::int32_t number = static_cast<std::int32_t>(kScaleNumberPerUnit);
      // The number is inversely proportional to the volts per count, since the reader divides by
      // the scale. For a legacy recording the 12-bit constant cancels out: a Scale_factor of 0.5
      // gives half of kScaleNumberPerUnit.
      if (!fromTavik) {
        const double scaled =
            std::round(kScaleNumberPerUnit * kTwelveBitVoltsPerCount / countsToValue(rec, channels[c]));
        // Refuses a number that rounds to 0, which would be read as a scale factor of 0, and one
        // too large for 32 bits. Written as a negation so that NaN is refused as well.
        if (!(std::abs(scaled) >= 1.0 && std::abs(scaled) <= std::numeric_limits<std::int32_t>::max())) {
          return R::failure("The scale of channel " + std::to_string(channels[c]) +
                            " cannot be stored in a Tavik file.");
        }
        number = static_cast<std::int32_t>(scaled);
      } else if (ch < rec.unitScaleNumbers.size()) {
        number = rec.unitScaleNumbers[ch];
      }
      // The scale numbers start after all eight unit texts, not after each text.
      storeWord(units.data() + kNamedChannels * kUnitTextBytes + 4 * c, number);
    }
  }
  std::vector<std::uint8_t> extra;
  if (fromTavik && k > kExtraBlock && flags[kExtraBlock] == 1) extra = rec.extraBlock;
  std::vector<std::uint8_t> filter;
  if (fromTavik && k > kFilterBlock && flags[kFilterBlock] == 1) {
    // Five words for each written channel, in the new channel order, so that the settings stay
    // with their channel when others are left out. Two channels take 10 words, 40 bytes.
    for (int c : channels) {
      const auto ch = static_cast<std::size_t>(c);
      for (std::int32_t w :
           {rec.Type[ch], rec.FreqLP[ch], rec.FreqHP[ch], rec.Window_type[ch], rec.Window_size[ch]}) {
        appendWord(filter, w);
      }
    }
  }
  // The dynamic-clamp block is carried over too, with its computed-channel
  // count reduced to the computed channels that are written, so that the
  // saved file reads back the same way.
  std::vector<std::uint8_t> clamp;
  // The size test ensures that both digits of the computed-channel count exist before they are
  // read.
  if (fromTavik && words[kWordProgramCode] == kProgramDynamicClamp && k > kDynamicClampBlock &&
      flags[kDynamicClampBlock] == 1 && rec.dynamicClampBlock.size() >= kDynamicClampSkip + 2) {
    clamp = rec.dynamicClampBlock;
    // The count is two ASCII digits, and the computed channels are the last ones of the recording.
    // With 10 channels and "02" they start at channel 8; saving {0, 1, 9} keeps one of them and
    // stores "01".
    const int computed = (clamp[kDynamicClampSkip] - '0') * 10 + (clamp[kDynamicClampSkip + 1] - '0');
    const int firstComputed = rec.NumChannels - computed;
    const auto keep =
        std::count_if(channels.begin(), channels.end(), [&](int c) { return c >= firstComputed; });
    clamp[kDynamicClampSkip] = static_cast<std::uint8_t>('0' + keep / 10);
    clamp[kDynamicClampSkip + 1] = static_cast<std::uint8_t>('0' + keep % 10);
  }
  // A flag without its block would send the reader to whatever bytes lie at
  // the old position.
  if (clamp.empty()) flags[kDynamicClampBlock] = 0;

  // Everything ahead of the optional blocks: header words, texts, and 8 bytes per slot for its
  // flag and position words.
  const std::int64_t h = layout.headerBytes() + static_cast<std::int64_t>(textBytes.size()) + 8LL * k;
  const auto u = static_cast<std::int64_t>(units.size());
  const auto x = static_cast<std::int64_t>(extra.size());
  const auto f = static_cast<std::int64_t>(filter.size());
  const auto d = static_cast<std::int64_t>(clamp.size());
  const std::int64_t content = h + u + x + f + d;
  // Rounds up to whole blocks, because word 0 gives the region's length in blocks and the samples
  // start right after it. With blocks of 1024 bytes, 1024 bytes of content need one block and 1500
  // need two.
  const std::int64_t blocks = std::max<std::int64_t>(1, (content + kBlockBytes - 1) / kBlockBytes);
  if (blocks * kBlockBytes > std::numeric_limits<std::int32_t>::max())
    return R::failure("The header is too long.");
  words[kWordHeaderBlocks] = static_cast<std::int32_t>(blocks);
  // Positions count from 1, so 240 bytes ahead of the units block give 241. The sums must use the
  // same order in which the parts are appended below; an empty block takes no room and shares its
  // position with the next one.
  if (k > 0) positions[kUnitsBlock] = static_cast<std::int32_t>(h + 1);
  if (k > 1) positions[kExtraBlock] = static_cast<std::int32_t>(h + u + 1);
  if (k > 2) positions[kFilterBlock] = static_cast<std::int32_t>(h + u + x + 1);
  if (!clamp.empty()) positions[kDynamicClampBlock] = static_cast<std::int32_t>(h + u + x + f + 1);

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(blocks * kBlockBytes));
  for (int w = 0; w < layout.headerWords; ++w) appendWord(out, words[static_cast<std::size_t>(w)]);
  for (int b = 0; b < k; ++b) appendWord(out, flags[static_cast<std::size_t>(b)]);
  for (int b = 0; b < k; ++b) appendWord(out, positions[static_cast<std::size_t>(b)]);
  for (const auto* part : {&textBytes, &units, &extra, &filter, &clamp})
    out.insert(out.end(), part->begin(), part->end());
  // Pads to the block boundary so that the first sample lies exactly where word 0 says the data
  // region begins.
  out.resize(static_cast<std::size_t>(blocks * kBlockBytes), 0xFF);
  return R{std::move(out), {}};
}

// The samples must already be interleaved for exactly these channels, since their number goes into
// the header unchanged. The header is built before the writer is opened, so a refused header
// leaves the path alone, and commit is reached only if every write succeeded.
Status writeTvkFile(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path,
                    std::span<const int> channels, std::span<const std::int16_t> samples) {
  Result<std::vector<std::uint8_t>> header =
      writeHeader(rec, texts, static_cast<std::int64_t>(samples.size()), channels);
  if (!header.ok()) return Status::failure(header.error);
  AtomicFileWriter writer(path);
  Status s = writer.open();
  if (s.ok()) s = writer.write(header.value);
  if (s.ok()) s = writer.writeSamples(samples);
  if (s.ok()) s = writer.commit();
  return s;
}

Status write_tvk_file_all(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path) {
  if (rec.Data.empty()) return Status::failure("The recording holds no raw samples to save.");
  // The header's total is limited to what Data holds: a count of 10000 with 8000 values in memory
  // saves 8000, and a negative count saves none.
  const std::int64_t total = std::clamp<std::int64_t>(rec.Specifications[kWordTotalSamples], 0,
                                                      static_cast<std::int64_t>(rec.Data.size()));
  const std::vector<int> channels = allChannels(rec);
  return writeTvkFile(rec, texts, path, channels, rec.Data.span().first(static_cast<std::size_t>(total)));
}

Status write_tvk_file_range(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path,
                            std::span<const int> channels, SampleRange range) {
  if (channels.empty()) return Status::failure("No channel is ticked.");
  for (int c : channels) {
    if (c < 0 || c >= rec.NumChannels)
      return Status::failure("Channel " + std::to_string(c) + " is not in the recording.");
  }
  range = clampRange(rec, range);
  if (range.size() == 0) return Status::failure("The time window holds no samples to save.");
  // Frames times channels: 1000 frames of 3 channels are 3000 samples. The loop below must write
  // exactly this many, as the header is already out by then.
  const std::int64_t count = range.size() * static_cast<std::int64_t>(channels.size());
  Result<std::vector<std::uint8_t>> header = writeHeader(rec, texts, count, channels);
  if (!header.ok()) return Status::failure(header.error);
  AtomicFileWriter writer(path);
  Status s = writer.open();
  if (s.ok()) s = writer.write(header.value);
  std::vector<std::int16_t> chunk;
  // A range of 2,500,000 frames is written as two full chunks of 1,048,576 and one of 402,848. The
  // first failed write ends the loop and also skips the commit.
  for (std::int64_t j = range.first; s.ok() && j < range.last; j += kChunkFrames) {
    gatherSamples(rec, channels, j, std::min(range.last, j + kChunkFrames), chunk);
    s = writer.writeSamples(chunk);
  }
  if (s.ok()) s = writer.commit();
  return s;
}

// Returns 0 when the file can take this recording's samples and 1 for any mismatch or read
// failure. NumPts gets the file's sample count only on a match and is 0 otherwise.
int checkHeader(const Recording& rec, const std::filesystem::path& path, std::int32_t& NumPts) {
  NumPts = 0;
  if (!rec.fromTavikFile) return 1;  // a recording from another format matches no Tavik file
  InputFile file;
  if (!file.open(path).ok()) return 1;
  std::array<std::uint8_t, 4 * kHeaderWords> head{};
  const std::size_t got = file.readAt(0, head);
  // The first 12 bytes are needed for the version word, which decides how long the rest of the
  // header must be.
  if (got < 12 || loadWord(&head[4 * kWordVersion]) != rec.Version) return 1;
  const bool clampProgram = isClampProgram(rec.Specifications[kWordProgramCode]);
  // Headers have 25 words up to version 712 and 32 above it or for the clamp programs, so at least
  // 100 or 128 bytes must have been read.
  const int count = rec.Version > 712 || clampProgram ? kHeaderWords : kHeaderWords700;
  if (got < static_cast<std::size_t>(4 * count)) return 1;
  const auto word = [&](int w) { return loadWord(&head[static_cast<std::size_t>(4 * w)]); };
  for (int w : {kWordProgramCode, kWordChannels, kWordRateHz, kWordSyncChannels}) {
    if (word(w) != rec.Specifications[static_cast<std::size_t>(w)]) return 1;
  }
  if (count == kHeaderWords) {
    for (int w = kWordGain; w < kWordGain + kNamedChannels; ++w) {
      if (word(w) != rec.Specifications[static_cast<std::size_t>(w)]) return 1;
    }
  }
  const std::int32_t version = word(kWordVersion);
  // Block slots by version: none up to 730, two for 731 to 733, twelve above that and in clamp
  // files. Units and scales are compared only with twelve.
  const int k = version > 733 || clampProgram ? 12 : version <= 730 ? 0 : 2;
  if (k == 12) {
    // The 12 flags come first and the 12 positions after them, which puts the first position 48
    // bytes in.
    std::array<std::uint8_t, 8 * 12> blocks{};
    if (file.readAt(4 * count, blocks) != blocks.size()) return 1;
    PerChannel<std::string> units;
    PerChannel<double> scales;
    // These defaults stay in force when the file's units flag is not 1, and the recording must
    // then have the same units and scales.
    units.fill("V");
    scales.fill(1.0);
    const std::int32_t flag = loadWord(&blocks[0]);
    const std::int32_t position = loadWord(&blocks[4 * 12]);
    if (flag == 1) {
      std::array<std::uint8_t, kUnitsBlockBytes> block{};
      const std::int64_t region = static_cast<std::int64_t>(word(kWordHeaderBlocks)) * kBlockBytes;
      // The position counts from 1, and the whole block must lie inside the header region;
      // otherwise sample bytes could be taken for units.
      if (position < 1 || position - 1 + kUnitsBlockBytes > region) return 1;
      if (file.readAt(position - 1, block) != block.size()) return 1;
      // Position 1, not the one from the file, because the block was read into a buffer of its
      // own.
      Unit(flag, 1, block, version, units, scales);
    }
    for (int i = 0; i < rec.NumChannels; ++i) {
      const auto c = static_cast<std::size_t>(i);
      // Exact comparison without a tolerance: appended counts would be read with the file's scale,
      // so a different one would change their values.
      if (units[c] != rec.Units[c] || scales[c] != rec.Scale_factor[c]) return 1;
    }
  }
  NumPts = word(kWordTotalSamples);
  return 0;
}

// Appends the range for all channels, since the new frames must have the same width as those in
// the file. Every test comes before the single call that changes the file.
Status AppendRange(const Recording& rec, const std::filesystem::path& path, SampleRange range) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Status::failure("You cannot create new file.");
  std::int32_t NumPts = 0;
  if (checkHeader(rec, path, NumPts) == 1) return Status::failure("Header of the two files not matching.");

  // The samples the file's readers see must end where the file ends and hold
  // whole frames, or the appended samples would be misread.
  InputFile file;
  if (Status s = file.open(path); !s.ok()) return s;
  std::array<std::uint8_t, 12> head{};
  if (file.readAt(0, head) != head.size()) return Status::failure("Cannot read " + displayName(path) + ".");
  const std::int64_t region = static_cast<std::int64_t>(loadWord(&head[0])) * kBlockBytes;
  const std::int64_t dataBytes = file.size() - region;
  const std::int32_t version = loadWord(&head[4 * kWordVersion]);
  const bool countsFromLength = !isClampProgram(loadWord(&head[4])) && version > 730;
  // Ordinary files above version 730 are counted from the file length, the others from the count
  // word. With 8000 data bytes an older file must give 4000 in that word; 3998 is refused, as the
  // new samples would not start where its reader stops.
  const std::int64_t existing = countsFromLength ? dataBytes / 2 : NumPts;
  // An odd number of data bytes fails the third test even when the count comes from the length,
  // because halving drops the odd byte.
  if (region <= 0 || dataBytes < 0 || dataBytes != 2 * existing || existing % rec.NumChannels != 0) {
    return Status::failure(
        displayName(path) +
        ": its samples do not match its header (sample count or whole frames); nothing was appended.");
  }
  range = clampRange(rec, range);
  if (range.size() == 0) return Status::failure("The time window holds no samples to append.");
  const std::int64_t count = range.size() * rec.NumChannels;
  // The sum is formed in 64 bits and tested before it is narrowed to the 32-bit count word.
  if (existing + count > std::numeric_limits<std::int32_t>::max()) {
    return Status::failure(displayName(path) + ": the file cannot hold that many more samples.");
  }
  std::vector<std::int16_t> samples;
  const std::vector<int> channels = allChannels(rec);
  gatherSamples(rec, channels, range.first, range.last, samples);
  // The new total covers old and added samples of all channels: 4000 present and 300 frames of 2
  // channels give 4600. It is passed for every version, including those whose samples are counted
  // from the file length.
  return appendSamplesThenWord(path, file.size(), samples, 4 * kWordTotalSamples,
                               static_cast<std::int32_t>(existing + count));
}

}  // namespace vantrel
