/*
 * Reads Tavik recordings in two stages. Open_tvk has readHeaderImage load and check the header
 * region, then picks a reader by program code and version. The ordinary versions share
 * readOrdinary, which fills a Recording from the texts, gains, optional blocks and samples, in
 * that order, because the conversion factors need the gains and scales and the recorded filters
 * work on converted values. Damage that leaves the samples readable, such as a short data region
 * or a filter that cannot be designed, is noted in readWarnings; other problems refuse the file.
 */
#include "formats/tvk_reader.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "dsp/fir.h"
#include "formats/dclamp.h"

namespace vantrel {
namespace tvk {

namespace {

std::string channelText(int channel) { return "channel " + std::to_string(channel); }

// The part of the path after its last separator, as the file-name field shows it.
std::string fileNameField(const std::filesystem::path& path) {
  // Both separators are looked for whatever the platform, so a path written with backslashes is
  // cut as well.
  const std::string full = path.string();
  const std::size_t cut = full.find_last_of("/\\");
  return cut == std::string::npos ? full : full.substr(cut + 1);
}

}  // namespace

std::string HeaderImage::problem(const std::string& what) const {
  return displayName(path) + ": " + what + ".";
}

// Loads the header region and checks it step by step, each check making the next read possible:
// the first three words give the layout, the layout gives the header length, and word 0 gives the
// region length. On success the channel count and the rate are in range and the whole region is in
// image.bytes, which the later functions rely on.
Result<HeaderImage> readHeaderImage(const std::filesystem::path& path) {
  using R = Result<HeaderImage>;
  HeaderImage image;
  // Set before anything can fail, since problem() puts the file's name into the message.
  image.path = path;
  if (Status s = image.file.open(path); !s.ok()) return R::failure(s.error);
  const std::int64_t fileBytes = image.file.size();
  if (fileBytes == 0) return R::failure(image.problem("the file is empty"));

  // Sized for the longest header, 128 bytes. A 25-word file may be shorter than that, so a partial
  // read is not yet an error.
  std::array<std::uint8_t, 4 * kHeaderWords> head{};
  const std::size_t got = image.file.readAt(0, head);
  // Twelve bytes are words 0 to 2, just enough to read the program code and version that choose
  // the layout.
  if (got < 12) return R::failure(image.problem("the file is too short to hold a Tavik header"));
  const std::int32_t programCode = loadWord(&head[4 * kWordProgramCode]);
  const std::int32_t version = loadWord(&head[4 * kWordVersion]);
  image.layout = layoutFor(programCode, version);
  if (static_cast<std::int64_t>(got) < image.layout.headerBytes()) {
    return R::failure(image.problem("the header is shorter than its layout (" + std::to_string(got) + " of " +
                                    std::to_string(image.layout.headerBytes()) + " bytes)"));
  }
  // Words beyond a 25-word header stay -1, so that they differ from a stored 0.
  image.words.fill(-1);
  for (int w = 0; w < image.layout.headerWords; ++w)
    image.words[static_cast<std::size_t>(w)] = loadWord(&head[4 * w]);

  const std::int32_t blocks = image.word(kWordHeaderBlocks);
  if (blocks <= 0) {
    return R::failure(image.problem("header word 0 gives " + std::to_string(blocks) +
                                    " header blocks (at least 1 is needed)"));
  }
  // Widened before multiplying, because a large block count times 1024 would overflow 32 bits.
  const std::int64_t regionBytes = static_cast<std::int64_t>(blocks) * kBlockBytes;
  // Checked before the resize below, so a damaged block count cannot ask for more memory than the
  // file's own size.
  if (regionBytes > fileBytes) {
    return R::failure(image.problem("the header region of " + std::to_string(blocks) +
                                    " blocks runs past the end of the file (" + std::to_string(fileBytes) +
                                    " bytes)"));
  }

  const bool clamp = isClampProgram(programCode);
  // An ordinary header has gain and name length words for eight channels only, hence the lower
  // limit there.
  const int maxChannels = clamp ? kMaxChannels : kNamedChannels;
  const std::int32_t channels = image.word(kWordChannels);
  if (channels < 1 || channels > maxChannels) {
    return R::failure(image.problem("the header gives " + std::to_string(channels) +
                                    " channels (must be 1 to " + std::to_string(maxChannels) + ")"));
  }
  const std::int32_t rate = image.word(kWordRateHz);
  // The rate is a divisor in fillCommon, so zero has to be refused here.
  if (rate <= 0)
    return R::failure(image.problem("the sampling rate " + std::to_string(rate) + " Hz is not valid"));

  image.bytes.resize(static_cast<std::size_t>(regionBytes));
  if (image.file.readAt(0, image.bytes) != image.bytes.size()) {
    return R::failure(image.problem("the header region cannot be read"));
  }
  const int k = image.layout.blockSlots;
  // All flags come first, then all positions: with 12 slots flag b is at byte 128 + 4b and
  // position b at 176 + 4b. The slots end at byte 224, inside even a region of one block, so these
  // reads need no bounds check.
  for (int b = 0; b < k; ++b) {
    image.flags[static_cast<std::size_t>(b)] =
        loadWord(&image.bytes[static_cast<std::size_t>(image.layout.headerBytes() + 4 * b)]);
    image.positions[static_cast<std::size_t>(b)] =
        loadWord(&image.bytes[static_cast<std::size_t>(image.layout.headerBytes() + 4 * (k + b))]);
  }
  return R{std::move(image), {}};
}

// Takes over what all layouts share. It must run before readBlocks, which needs NumChannels and
// clears flags in the recording, and before readSamples, which corrects the sample total in
// Specifications.
void fillCommon(const HeaderImage& image, Recording& rec) {
  for (std::size_t w = 0; w < rec.Specifications.size(); ++w) rec.Specifications[w] = image.words[w];
  rec.Version = image.word(kWordVersion);
  rec.fromTavikFile = true;
  rec.NumChannels = static_cast<std::int16_t>(image.word(kWordChannels));
  // Milliseconds between samples of one channel: 20000 Hz gives 0.05.
  rec.Dt = 1000.0 / image.word(kWordRateHz);
  rec.Numst = 0;
  for (int b = 0; b < image.layout.blockSlots; ++b) {
    rec.Flags[static_cast<std::size_t>(b)] = image.flags[static_cast<std::size_t>(b)];
    rec.Header_len[static_cast<std::size_t>(b)] = image.positions[static_cast<std::size_t>(b)];
  }
  PanelTexts& t = rec.texts;
  t.samplingRateKHz = 0.001 * image.word(kWordRateHz);
  t.filename = fileNameField(image.path);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", image.word(kWordYear), image.word(kWordMonth),
                image.word(kWordDay));
  t.date = text;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", image.word(kWordHours), image.word(kWordMinutes),
                image.word(kWordSeconds));
  t.time = text;
}

// Reads the comment and then the channel names. The file stores lengths but no offsets, so each
// text starts where the one before ended, and a wrong step shifts all that follow.
Status readTexts(const HeaderImage& image, int namedChannels, Recording& rec) {
  const TextForm form = image.layout.textForm;
  std::int64_t cursor = image.layout.textStart();
  // Takes `length` characters and then `extra` bytes that are skipped.
  auto take = [&](std::int32_t length, std::int64_t extra, const std::string& what,
                  std::string& out) -> Status {
    if (length < 0)
      return Status::failure(
          image.problem("the " + what + " length " + std::to_string(length) + " is negative"));
    if (form != TextForm::Plain && length > kMaxFormOneTwoText) {
      return Status::failure(image.problem("the " + what + " is " + std::to_string(length) +
                                           " characters long (at most " + std::to_string(kMaxFormOneTwoText) +
                                           " are allowed)"));
    }
    // The cursor is 64-bit, so a huge length in a plain layout cannot overflow the sum and slip
    // past this test.
    if (cursor + length + extra > image.regionBytes()) {
      return Status::failure(image.problem("the " + what + " (" + std::to_string(length) +
                                           " characters) runs past the header region"));
    }
    out.assign(reinterpret_cast<const char*>(image.bytes.data() + cursor), static_cast<std::size_t>(length));
    cursor += length + extra;
    return Status::success();
  };

  const std::int32_t commentLength = image.word(image.layout.commentLengthWord());
  std::int64_t commentExtra = 0;
  // In this form an empty comment still takes its terminator byte, unlike an empty name further
  // down.
  if (form == TextForm::Terminated) commentExtra = 1;
  if (form == TextForm::CommentFiller && commentLength == 0) commentExtra = 1;
  if (Status s = take(commentLength, commentExtra, "comment", rec.texts.comment); !s.ok()) return s;

  // Callers may pass a larger channel count, but the header has only eight name length words;
  // names beyond those are left untouched.
  const int named = std::min(namedChannels, kNamedChannels);
  for (int i = 0; i < named; ++i) {
    const std::int32_t length = image.word(image.layout.nameLengthWord() + i);
    const std::int64_t extra = form == TextForm::Terminated && length != 0 ? 1 : 0;
    if (Status s =
            take(length, extra, "name of " + channelText(i), rec.texts.names[static_cast<std::size_t>(i)]);
        !s.ok()) {
      return s;
    }
  }
  return Status::success();
}

// Takes the optional blocks from the region into the recording as raw numbers; Unit and Filters
// turn them into scales and filters later. The filter block is settled before the extra block,
// because its start is where the extra block ends.
Status readBlocks(const HeaderImage& image, Recording& rec) {
  const int k = image.layout.blockSlots;
  if (k == 0) return Status::success();
  const std::int64_t region = image.regionBytes();
  const std::uint8_t* bytes = image.bytes.data();
  const auto start = [&](int b) {
    // Stored positions count from 1: position 225 is byte 224. A stored 0 becomes -1 and is turned
    // away by present.
    return static_cast<std::int64_t>(image.positions[static_cast<std::size_t>(b)]) - 1;
  };
  const auto outsideText = [&](int b, std::int64_t length) {
    return "block " + std::to_string(b) + " at position " +
           std::to_string(image.positions[static_cast<std::size_t>(b)]) + " (" + std::to_string(length) +
           " bytes) lies outside the header region of " + std::to_string(region) + " bytes";
  };
  // Only the 12-block ordinary reader converts samples with the units and
  // filter blocks: a bad position there refuses the file. A block no reader
  // of this layout uses (K = 2 files, clamp files, the extra block) is only
  // carried over by a save: a bad position drops it, with a warning, so the
  // samples are still read and a save does not copy bytes from elsewhere.
  const bool usedForValues = k == 12 && !isClampProgram(image.word(kWordProgramCode));
  // True when the block is flagged and lies inside the region; refuses or
  // drops it otherwise.
  const auto present = [&](int b, std::int64_t at, std::int64_t end, bool used, Status& refusal) {
    if (image.flags[static_cast<std::size_t>(b)] != 1) return false;
    if (at >= 0 && at <= end && end <= region) return true;
    if (used) {
      refusal = Status::failure(image.problem(outsideText(b, end - at)));
    } else {
      rec.readWarnings.push_back(image.problem(outsideText(b, end - at) + "; the block was skipped"));
      // Cleared in the recording only; image.flags keeps what the file says.
      rec.Flags[static_cast<std::size_t>(b)] = 0;
    }
    return false;
  };
  Status refusal;

  const std::int64_t unitsAt = start(kUnitsBlock);
  if (present(kUnitsBlock, unitsAt, unitsAt + kUnitsBlockBytes, usedForValues, refusal)) {
    for (int i = 0; i < kNamedChannels; ++i) {
      // The scale words follow the eight 3-byte unit texts, so the first is 24 bytes into the
      // block.
      rec.unitScaleNumbers[static_cast<std::size_t>(i)] =
          loadWord(bytes + unitsAt + kNamedChannels * kUnitTextBytes + 4 * i);
    }
  }
  if (!refusal.ok()) return refusal;

  // Layouts with two slots have no filter entry, so slot 2 is looked at only when k allows it.
  const std::int64_t filterAt = k > kFilterBlock ? start(kFilterBlock) : 0;
  // Five 4-byte words per channel: 80 bytes for four channels.
  const std::int64_t filterLength = 4 * kFilterWordsPerChannel * rec.NumChannels;
  const bool filterBlock =
      k > kFilterBlock && present(kFilterBlock, filterAt, filterAt + filterLength, usedForValues, refusal);
  if (!refusal.ok()) return refusal;

  const std::int64_t extraAt = start(kExtraBlock);
  // No length is stored for this block, so its end comes from its neighbour or the region. A start
  // beyond that end drops the block with a warning.
  if (present(kExtraBlock, extraAt, filterBlock ? filterAt : region, false, refusal)) {
    std::int64_t end = filterBlock ? filterAt : region;
    if (!filterBlock) {
      // The block runs to the end of the region less the trailing filler:
      // whole words of -1, counted from the block's start.
      std::int64_t length = end - extraAt;
      // Bytes left over after the last whole word. They must all be 0xFF before any word is
      // trimmed: a 30-byte block ending in ten 0xFF bytes loses 2, then two words, and keeps 20.
      // With no bytes left over the test passes and trimming starts at once.
      const std::int64_t partial = length % 4;
      if (std::all_of(bytes + extraAt + length - partial, bytes + extraAt + length,
                      [](std::uint8_t b) { return b == 0xFF; })) {
        length -= partial;
        while (length >= 4 && loadWord(bytes + extraAt + length - 4) == -1) length -= 4;
      }
      end = extraAt + length;
    }
    rec.extraBlock.assign(bytes + extraAt, bytes + end);
  }

  // Copied as stored; Filters does the conversion to hertz.
  if (filterBlock) {
    for (int i = 0; i < rec.NumChannels; ++i) {
      const std::uint8_t* p = bytes + filterAt + 4 * kFilterWordsPerChannel * i;
      const auto c = static_cast<std::size_t>(i);
      rec.Type[c] = loadWord(p);
      rec.FreqLP[c] = loadWord(p + 4);
      rec.FreqHP[c] = loadWord(p + 8);
      rec.Window_type[c] = loadWord(p + 12);
      rec.Window_size[c] = loadWord(p + 16);
    }
  }
  return Status::success();
}

// Whole 16-bit samples after the header region, over all channels; an odd last byte is not
// counted. It cannot be negative, since readHeaderImage refuses a region longer than the file.
std::int64_t samplesInFile(const HeaderImage& image) { return (image.file.size() - image.regionBytes()) / 2; }

// Loads up to `count` samples of all channels together and sets the recording's lengths from what
// is really there, not from what the header promises.
Status readSamples(HeaderImage& image, std::int64_t count, Recording& rec) {
  const std::int64_t held = samplesInFile(image);
  const std::int64_t promised = image.word(kWordTotalSamples);
  if (held < promised) {
    // An interrupted acquisition: read what is there and say so.
    rec.readWarnings.push_back(truncationWarning(displayName(image.path), held, promised));
  }
  // Also turns a negative total from the header into 0, which is then refused as holding no
  // samples.
  count = std::clamp<std::int64_t>(count, 0, held);
  // The total and the samples per channel are kept in 32-bit fields.
  if (count > std::numeric_limits<std::int32_t>::max()) {
    return Status::failure(image.problem("the data region holds more samples than a recording can hold"));
  }
  // Rounds down to complete sets: 10 samples of 4 channels give 2 per channel, while the load and
  // the total below still use all 10.
  const std::int64_t perChannel = count / rec.NumChannels;
  if (perChannel == 0) return Status::failure(image.problem("the file holds no samples"));
  // A file whose length is not what its header says may still be growing
  // (an acquisition in progress): copied, never mapped.
  if (Status s = image.file.loadCounts(image.regionBytes(), static_cast<std::size_t>(count), held == promised,
                                       rec.Data);
      !s.ok())
    return s;
  rec.Specifications[kWordTotalSamples] = static_cast<std::int32_t>(count);
  rec.Ch_size = static_cast<std::int32_t>(perChannel);
  rec.Max_t_in_data = static_cast<double>(perChannel) * rec.Dt;
  return Status::success();
}

// Decodes the units block into texts and scale factors, leaving both untouched when the flag is
// not 1. It checks no bounds itself: the flag and position must have passed readBlocks, and the
// region must start at the file's first byte.
void Unit(std::int32_t flag, std::int32_t position, std::span<const std::uint8_t> region,
          std::int32_t version, PerChannel<std::string>& units, PerChannel<double>& scales) {
  if (flag != 1) return;
  const std::uint8_t* p = region.data() + (position - 1);
  for (int i = 0; i < kNamedChannels; ++i) {
    const char* text = reinterpret_cast<const char*>(p + kUnitTextBytes * i);
    std::size_t length = 0;
    while (length < kUnitTextBytes - 1 && text[length] != '\0') ++length;
    units[static_cast<std::size_t>(i)].assign(text, length);
    const std::int32_t number = loadWord(p + kNamedChannels * kUnitTextBytes + 4 * i);
    // The stored number 4096000 stands for a factor of 1.
    scales[static_cast<std::size_t>(i)] = number / 409.6 / 10000.0;
  }
  // The units stay, but the stored scales are replaced. This comes before the caller's zero check,
  // so a scale number of 0 does not refuse a file of this version.
  if (version == kVersionIgnoringScales) {
    for (int i = 0; i < kNamedChannels; ++i) scales[static_cast<std::size_t>(i)] = 1.0;
  }
}

// Applies each channel's recorded filter to its values in place. It needs the filter numbers from
// readBlocks and the converted values, so it comes last in readOrdinary. A filter that cannot be
// designed costs only its own channel the filtering, and the function still succeeds.
Status Filters(std::int32_t flag, const std::string& fileName, Recording& rec) {
  if (flag != 1) return Status::success();
  const double fs = rec.Specifications[kWordRateHz];
  for (int i = 0; i < rec.NumChannels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    // Cut-off numbers are hertz times 40960, so 4096000 is 100 Hz.
    const double fl = rec.FreqLP[c] / 409.6 / 100.0;
    const double fh = rec.FreqHP[c] / 409.6 / 100.0;
    const int taps = rec.Window_size[c];
    const int window = rec.Window_type[c];
    FirResponse kind;
    switch (rec.Type[c]) {
      case 1:
        kind = FirResponse::LowPass;
        break;
      case 2:
        kind = FirResponse::HighPass;
        break;
      case 3:
        kind = FirResponse::BandPass;
        break;
      case 4:
        kind = FirResponse::BandStop;
        break;
      default:
        continue;  // no filter recorded
    }
    // A low-pass passes its one cut-off, taken from FreqHP, as both edges; FreqLP plays no part in
    // it.
    const double designLow = kind == FirResponse::LowPass ? fh : fl;
    const FirDesign design = designFir(kind, fs, designLow, fh, taps, window);
    if (!design.error.empty()) {
      // The samples are still worth seeing: this channel stays unfiltered.
      rec.readWarnings.push_back(fileName + ": the recorded filter of " + channelText(i) +
                                 " cannot be applied (" + design.error +
                                 "); the channel is shown unfiltered.");
      continue;
    }
    const std::vector<double>& h = design.h;
    std::vector<double>& values = rec.Ch_in_mV[c];
    // Every sample but the last takes the convolution's value one filter length on.
    if (values.size() < 2) continue;
    // Saved now because the next assignment replaces the whole vector.
    const double last = values.back();
    values = ConvolveRange(values, h, h.size(), values.size());
    values.back() = last;
  }
  return Status::success();
}

}  // namespace tvk

namespace {

// The three ways of reading an ordinary file. V731 stands for every version above 730, which
// includes files with 2 and with 12 block slots.
enum class Ordinary { V700, V713, V731 };

// Reads an ordinary file whose header has been checked. Every number that later serves as a
// divisor, gain or scale, is tested for zero on the way, before any samples are loaded.
Result<Recording> readOrdinary(tvk::HeaderImage& image, Ordinary kind) {
  using namespace tvk;
  using R = Result<Recording>;
  Recording rec;
  fillCommon(image, rec);
  const int n = rec.NumChannels;
  if (Status s = readTexts(image, n, rec); !s.ok()) return R::failure(s.error);
  if (kind != Ordinary::V700) {
    // V713 takes all eight gain words, V731 only those of the channels present. The zero test
    // below covers just the channels in use, so an unused channel may have a gain of 0.
    const int gains = kind == Ordinary::V713 ? kNamedChannels : n;
    for (int i = 0; i < gains; ++i) rec.GainList[static_cast<std::size_t>(i)] = image.word(kWordGain + i);
    for (int i = 0; i < n; ++i) {
      if (rec.GainList[static_cast<std::size_t>(i)] == 0) {
        return R::failure(image.problem("the board gain of channel " + std::to_string(i) + " is 0"));
      }
    }
  }
  if (Status s = readBlocks(image, rec); !s.ok()) return R::failure(s.error);
  // Only versions from 734 on have 12 slots. For 731 to 733 the units block is kept for saving,
  // but its scales and units are not applied.
  const bool fullBlocks = image.layout.blockSlots == 12;
  if (kind == Ordinary::V731 && fullBlocks) {
    Unit(rec.Flags[kUnitsBlock], rec.Header_len[kUnitsBlock], image.bytes, rec.Version, rec.Units,
         rec.Scale_factor);
    for (int i = 0; i < n; ++i) {
      if (rec.Scale_factor[static_cast<std::size_t>(i)] == 0.0) {
        return R::failure(image.problem("the scale number of channel " + std::to_string(i) + " is 0"));
      }
    }
  }
  // From 731 on the file's length decides, so samples beyond the header's total are read too.
  // Older files stop at that total.
  const std::int64_t count = kind == Ordinary::V731 ? samplesInFile(image) : image.word(kWordTotalSamples);
  if (Status s = readSamples(image, count, rec); !s.ok()) return R::failure(s.error);

  // What one count is worth in each channel. Gain and scale both divide: a gain of 10 with a scale
  // of 2 makes a count worth a twentieth of the plain value. V700 headers have no gain words, so
  // the plain value is used. Entries of channels not present stay 0.
  PerChannel<double> factor{};
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(i);
    switch (kind) {
      case Ordinary::V700:
        factor[c] = kTwelveBitVoltsPerCount;
        break;
      case Ordinary::V713:
        factor[c] = kTwelveBitVoltsPerCount / rec.GainList[c];
        break;
      case Ordinary::V731:
        factor[c] = kTwelveBitVoltsPerCount / rec.Scale_factor[c] / rec.GainList[c];
        break;
    }
  }
  tvk::convertInterleaved(rec, factor);
  if (kind == Ordinary::V731 && fullBlocks) {
    if (Status s = Filters(rec.Flags[kFilterBlock], displayName(image.path), rec); !s.ok())
      return R::failure(s.error);
  }
  return R{std::move(rec), {}};
}

}  // namespace

namespace tvk {
void convertInterleaved(Recording& rec, const PerChannel<double>& factor) {
  PerChannel<CountConversion> conversions{};
  for (std::size_t c = 0; c < factor.size(); ++c) conversions[c] = {factor[c], 0.0};
  rec.convertInBackground(conversions);
}
}  // namespace tvk

Result<Recording> Open_tvk_700(tvk::HeaderImage& image) { return readOrdinary(image, Ordinary::V700); }
Result<Recording> Open_tvk_713(tvk::HeaderImage& image) { return readOrdinary(image, Ordinary::V713); }
Result<Recording> Open_tvk_731(tvk::HeaderImage& image) { return readOrdinary(image, Ordinary::V731); }

// The program code is looked at before the version, so a dynamic clamp or phase response file goes
// to its own reader whatever its version. The limits 730 and 712 match the 731 and 713 in
// layoutFor; they must change together, or a reader would meet a layout it does not expect.
Result<Recording> Open_tvk(const std::filesystem::path& path) {
  Result<tvk::HeaderImage> image = tvk::readHeaderImage(path);
  if (!image.ok()) return Result<Recording>::failure(image.error);
  tvk::HeaderImage& head = image.value;
  const std::int32_t programCode = head.word(tvk::kWordProgramCode);
  const std::int32_t version = head.word(tvk::kWordVersion);
  if (programCode == tvk::kProgramDynamicClamp) return Open_DynamicClamp(head);
  if (programCode == tvk::kProgramPhaseResponse) return Open_PhaseResponse(head);
  if (version > 730) return Open_tvk_731(head);
  if (version > 712) return Open_tvk_713(head);
  return Open_tvk_700(head);
}

}  // namespace vantrel
