/*
 * Turns selected channels of a recording into an ABF 1.x file whose raw 16-bit counts are copied
 * unchanged, so all calibration has to be carried by the header. writeAbfFile clamps the sample
 * range, has abfHeader check the channels and build the header bytes, then streams header and
 * samples through an AtomicFileWriter and commits last. abfHeader picks one converter for the
 * whole file and uses per-channel factors to absorb the difference. Position k in `channels` is
 * the channel's place in the file, while channels[k] is its number in the recording; the code
 * keeps these two indexes apart throughout.
 */
#include "formats/abf_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "formats/abf_format.h"
#include "formats/binary_file.h"
#include "formats/count_scale.h"

namespace vantrel {

namespace {

using namespace abf;

// Frames gathered per write when only some channels are saved, which bounds the memory used:
// 150000 frames go out as 65536, 65536 and 18928.
constexpr std::int64_t kChunkFrames = 1 << 16;

// Copies text cut to `width` bytes into the field; the rest stays zero.
void putText(std::span<std::uint8_t> header, std::size_t offset, const std::string& text, std::size_t width) {
  // A text that fills the whole width is stored without a terminating zero.
  std::copy_n(text.begin(), std::min(text.size(), width),
              header.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Samples per channel that Data holds.
std::int64_t heldFrames(const Recording& rec) {
  // Tested first because the next line divides by the channel count.
  if (rec.NumChannels <= 0) return 0;
  // The integer division drops an incomplete last frame: 10 samples in 3 channels count as 3
  // frames.
  return std::min<std::int64_t>(rec.Ch_size, static_cast<std::int64_t>(rec.Data.size()) / rec.NumChannels);
}

// A start date or time word from its parts; 0 when the recording does not
// know them (its header mirror holds -1).
std::int32_t combine(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t wa, std::int32_t wb) {
  // One unknown part makes the whole word 0, so a half-known date is not written.
  if (a < 0 || b < 0 || c < 0) return 0;
  // Summed in 64 bits so that a result too large for the field is noticed and becomes 0. With
  // weights 10000 and 100, the parts 2004, 5, 17 give 20040517; with 3600 and 60, the parts 13, 5,
  // 9 give 47109.
  const std::int64_t v = static_cast<std::int64_t>(a) * wa + static_cast<std::int64_t>(b) * wb + c;
  return v <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(v) : 0;
}

}  // namespace

void set_channel_name(std::span<std::uint8_t> header, const PanelTexts& texts,
                      std::span<const int> channels) {
  for (std::size_t k = 0; k < static_cast<std::size_t>(kAdcEntries); ++k) {
    const std::size_t at = kChannelNames + k * kNameBytes;
    // Cleared before the name is copied, because the span may be any header and putText leaves the
    // bytes after a short name untouched.
    std::fill_n(header.begin() + static_cast<std::ptrdiff_t>(at), kNameBytes, std::uint8_t{0});
    if (k >= channels.size()) continue;
    // Names are looked up by recording channel but stored by file position: for channels {2, 5},
    // entry 0 gets names[2] and entry 1 gets names[5].
    const std::string& name = texts.names[static_cast<std::size_t>(channels[k])];
    putText(header, at, name.empty() ? std::string(kNameBytes, ' ') : name, kNameBytes);
  }
}

Result<std::vector<std::uint8_t>> abfHeader(const Recording& rec, const PanelTexts& texts,
                                            std::span<const int> channels, std::int64_t frames) {
  using R = Result<std::vector<std::uint8_t>>;
  if (channels.empty()) return R::failure("No channel is selected to save.");
  if (channels.size() > static_cast<std::size_t>(kMaxChannels)) {
    return R::failure("An ABF file of this program holds at most 11 channels.");
  }
  for (int c : channels) {
    if (c < 0 || c >= rec.NumChannels)
      return R::failure("Channel " + std::to_string(c) + " is not in the recording.");
  }
  const auto n = static_cast<std::int64_t>(channels.size());
  // The header stores the sample total of all channels in one signed 32-bit field, so the limit on
  // frames shrinks with the channel count: two channels allow 1073741823 frames.
  if (frames < 0 || frames * n > std::numeric_limits<std::int32_t>::max()) {
    return R::failure("Too many samples for an ABF file.");
  }
  // Written as a negated comparison so that NaN is refused too.
  if (!(rec.Dt > 0.0)) return R::failure("The recording has no sampling interval.");

  // One converter describes every channel of the file: the ABF file's own,
  // the 16-bit clamp converter when every written channel used it, else the
  // 12-bit Tavik one. Each channel's instrument scale factor then makes the
  // reader's raw * range / resolution / factor + offset its value.
  std::vector<CountScale> scales;
  // scales[k] belongs to channels[k]; the entry loop below relies on this shared order.
  for (int c : channels) scales.push_back(countScale(rec, c));
  const auto all = [&](Converter k) {
    return std::all_of(scales.begin(), scales.end(), [&](const CountScale& s) { return s.converter == k; });
  };
  // The 12-bit converter is the fallback, and so also serves a selection that mixes converters.
  float adcRange = kTavikAdcRange;
  std::int32_t adcResolution = kTavikAdcResolution;
  Converter fileConverter = Converter::TwelveBit;
  if (all(Converter::AbfFile)) {
    adcRange = static_cast<float>(rec.AdcRange);
    adcResolution = rec.AdcResolution;
    fileConverter = Converter::AbfFile;
  } else if (all(Converter::SixteenBit)) {
    adcRange = kClampAdcRange;
    adcResolution = kClampAdcResolution;
    fileConverter = Converter::SixteenBit;
  }
  const auto& words = rec.Specifications;
  // Fields that are not stored below keep the value 0.
  std::vector<std::uint8_t> bytes(kFixedHeaderBytes, 0);
  const std::span<std::uint8_t> h(bytes);
  putText(h, kSignature, "ABF ", 4);
  store<float>(h, kFileVersion, 1.5f);
  store<std::int16_t>(h, kOperationMode, 3);  // gap-free
  // The cast cannot overflow, since frames * n was checked above.
  store<std::int32_t>(h, kAcqLength, static_cast<std::int32_t>(frames * n));
  store<std::int16_t>(h, kPointsIgnored, 0);
  store<std::int32_t>(h, kEpisodes, 1);
  store<std::int32_t>(h, kStartDate, combine(words[8], words[9], words[10], 10000, 100));
  store<std::int32_t>(h, kStartTime, combine(words[11], words[12], words[13], 3600, 60));
  store<std::int32_t>(h, kStopwatch, 0);
  store<float>(h, kHeaderVersion, 1.5f);
  store<std::int16_t>(h, kFileType, 1);
  store<std::int16_t>(h, kNumberFormat, 0);
  // The pointer counts blocks, not bytes; it places the samples directly after the fixed header,
  // where writeAbfFile writes them.
  store<std::int32_t>(h, kDataSectionPtr, static_cast<std::int32_t>(kFixedHeaderBytes / kBlockBytes));
  store<std::int16_t>(h, kDataFormat, 0);
  store<std::int16_t>(h, kSimultaneousScan, 0);
  store<std::int16_t>(h, kChannelCount, static_cast<std::int16_t>(n));
  // The interval is in microseconds between successive interleaved samples, not between frames: Dt
  // = 0.1 ms with 4 channels gives 25.
  store<float>(h, kSampleInterval, static_cast<float>(1000.0 * rec.Dt / static_cast<double>(n)));
  store<std::int16_t>(h, kDrawingStrategy, 1);
  store<std::int16_t>(h, kTiledDisplay, 1);
  store<std::int16_t>(h, kEraseStrategy, 1);
  store<std::int32_t>(h, kSamplesPerTrace, 50000);
  store<std::int16_t>(h, kMultiColor, 1);
  store<float>(h, kAdcRange, adcRange);
  store<float>(h, kDacRange, kTavikAdcRange);
  store<std::int32_t>(h, kAdcResolution, adcResolution);
  store<std::int32_t>(h, kDacResolution, kTavikAdcResolution);
  putText(h, kOldComment, texts.comment.empty() ? std::string(" ") : texts.comment, kCommentBytes);

  for (std::size_t k = 0; k < static_cast<std::size_t>(kAdcEntries); ++k) {
    const bool used = k < channels.size();
    const std::int16_t logical = used ? static_cast<std::int16_t>(k) : std::int16_t{-1};
    // File channel k uses ADC entry k, so both the map and the sampling sequence are the identity,
    // and -1 marks the entries not in use.
    store<std::int16_t>(h, kChannelMap + 2 * k, logical);
    store<std::int16_t>(h, kSamplingSeq + 2 * k, logical);
    double scale = 1.0;
    double offset = 0.0;
    if (used) {
      const auto c = static_cast<std::size_t>(channels[k]);
      putText(h, kUnits + kUnitBytes * k, rec.Units[c], 2);
      const CountScale& from = scales[k];
      // A 16-bit count is 1/16 of a 12-bit one: such channels in a 12-bit file get 16 times the factor.
      const bool sixteenInTwelve =
          from.converter == Converter::SixteenBit && fileConverter == Converter::TwelveBit;
      // The factor 16 is exact: a count is worth 10 / 4096 V in the 12-bit file and 5 / 32768 V in
      // the clamp converter, and the first divided by 16 equals the second.
      scale = from.divisor * (sixteenInTwelve ? 16.0 : 1.0);
      offset = from.offset;
      // The reader divides by this factor, so zero is refused, as is anything that does not fit
      // the float field.
      if (!std::isfinite(scale) || scale == 0.0 || std::abs(scale) > std::numeric_limits<float>::max()) {
        return R::failure("The scale of channel " + std::to_string(c) + " cannot be written to an ABF file.");
      }
    }
    // Both gains are 1 and the signal offset is 0, so the reader's product of gains and difference
    // of offsets reduce to the instrument scale factor and instrument offset stored here.
    store<float>(h, kProgrammableGain + 4 * k, 1.0f);
    store<float>(h, kScaleFactor + 4 * k, static_cast<float>(scale));
    store<float>(h, kInstrumentOffset + 4 * k, static_cast<float>(offset));
    store<float>(h, kSignalGain + 4 * k, 1.0f);
    store<float>(h, kSignalOffset + 4 * k, 0.0f);
  }
  set_channel_name(h, texts, channels);
  return R{std::move(bytes), {}};
}

Status writeAbfFile(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path,
                    std::span<const int> channels, SampleRange range) {
  const std::int64_t held = heldFrames(rec);
  if (held == 0)
    return Status::failure("The recording holds no samples to save as " + displayName(path) + ".");
  range.first = std::clamp<std::int64_t>(range.first, 0, held);
  // Bounded below by the already clamped start, so a reversed range becomes empty and is refused:
  // {80, 40} turns into {80, 80}.
  range.last = std::clamp<std::int64_t>(range.last, range.first, held);
  if (range.size() == 0) return Status::failure("The time range holds no samples to save.");

  // Built before the output is opened, so a recording that cannot be described fails without
  // creating a file. It also checks the channel numbers that index the frames below.
  Result<std::vector<std::uint8_t>> header = abfHeader(rec, texts, channels, range.size());
  if (!header.ok()) return Status::failure(header.error);

  AtomicFileWriter out(path);
  if (Status s = out.open(); !s.ok()) return s;
  if (Status s = out.write(header.value); !s.ok()) return s;
  const auto all = static_cast<std::size_t>(rec.NumChannels);
  bool everyChannel = channels.size() == all;
  // The direct path needs every channel in recording order; the same channels in another order
  // must go through the gathering loop to match the header's entries.
  for (std::size_t k = 0; everyChannel && k < all; ++k) everyChannel = channels[k] == static_cast<int>(k);
  if (everyChannel) {
    // Data is already interleaved as the file needs it, so the range is written straight from
    // memory without a copy.
    const std::span<const std::int16_t> samples(rec.Data.data() + static_cast<std::size_t>(range.first) * all,
                                                static_cast<std::size_t>(range.size()) * all);
    if (Status s = out.writeSamples(samples); !s.ok()) return s;
  } else {
    std::vector<std::int16_t> chunk;
    for (std::int64_t j0 = range.first; j0 < range.last; j0 += kChunkFrames) {
      const std::int64_t j1 = std::min(range.last, j0 + kChunkFrames);
      chunk.clear();
      for (std::int64_t j = j0; j < j1; ++j) {
        const std::int16_t* frame = rec.Data.data() + static_cast<std::size_t>(j) * all;
        // Samples follow the order of `channels`, the same order in which abfHeader filled its
        // entries.
        for (int c : channels) chunk.push_back(frame[c]);
      }
      if (Status s = out.writeSamples(chunk); !s.ok()) return s;
    }
  }
  // Until this succeeds the target keeps its old content; each earlier return leaves without
  // committing.
  return out.commit();
}

Status save_abf_all(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path) {
  std::vector<int> channels;
  for (int i = 0; i < rec.NumChannels; ++i) channels.push_back(i);
  return writeAbfFile(rec, texts, path, channels, {0, heldFrames(rec)});
}

}  // namespace vantrel
