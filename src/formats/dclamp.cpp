/*
 * Reads the two clamp recording kinds and writes out a dynamic clamp's parameter text. Both
 * readers fill a Recording from the HeaderImage, then build one volts-per-count factor for each
 * channel and convert the interleaved counts with it. Computed channels at the end get the 16-bit
 * factor whatever the header's converter word says. The parameter save reads the file again and
 * takes only the block's flag and position from the Recording.
 */
#include "formats/dclamp.h"

#include <algorithm>
#include <array>

namespace vantrel {

using namespace tvk;

namespace {

std::int32_t gainWord(const HeaderImage& image, int channel) {
  // Only channels 0 to 7 have a gain word; the words after them hold other things.
  return channel < kNamedChannels ? image.word(kWordGain + channel) : 1;
}

void readGains(const HeaderImage& image, Recording& rec) {
  for (int i = 0; i < rec.NumChannels; ++i) rec.GainList[static_cast<std::size_t>(i)] = gainWord(image, i);
}

// Only 16 selects the 16-bit scale; any other value of the word counts as 12-bit. countScale later
// compares against the constant returned here.
double clampConversionFactor(const HeaderImage& image) {
  return image.word(kWordConverterBits) == 16 ? kSixteenBitVoltsPerCount : kTwelveBitVoltsPerCount;
}

// Reads the computed-channel count M and keeps the block for a later save:
// up to and including the first ';' after the count, or to the end of the
// header region less trailing filler bytes when there is none. A ';' before
// the count would cut the count itself off the saved block.
Status readDynamicClampBlock(const HeaderImage& image, Recording& rec, int& computed) {
  computed = 0;
  if (image.flags[kDynamicClampBlock] != 1) return Status::success();
  // Positions count from 1: position 1 is byte 0, and position 0 becomes -1 and is refused.
  const std::int64_t at = static_cast<std::int64_t>(image.positions[kDynamicClampBlock]) - 1;
  const std::int64_t region = image.regionBytes();
  if (at < 0 || at + kDynamicClampSkip + 2 > region) {
    return Status::failure(image.problem("the dynamic-clamp block at position " +
                                         std::to_string(image.positions[kDynamicClampBlock]) +
                                         " lies outside the header region"));
  }
  const char tens = static_cast<char>(image.bytes[static_cast<std::size_t>(at + kDynamicClampSkip)]);
  const char ones = static_cast<char>(image.bytes[static_cast<std::size_t>(at + kDynamicClampSkip + 1)]);
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') {
    return Status::failure(
        image.problem("the computed-channel count of the dynamic-clamp block is not two digits"));
  }
  computed = (tens - '0') * 10 + (ones - '0');
  // Keeps the recorded count, which Open_DynamicClamp gets by subtraction, from going negative.
  if (computed > rec.NumChannels) {
    return Status::failure(image.problem("the dynamic-clamp block gives " + std::to_string(computed) +
                                         " computed channels but the recording has " +
                                         std::to_string(rec.NumChannels)));
  }
  const auto begin = image.bytes.begin() + at;
  auto end = std::find(begin + kDynamicClampSkip + 2, image.bytes.end(), static_cast<std::uint8_t>(';'));
  // The separator stays in the saved block. The 0xFF trimming stops at the two digits, which
  // computedChannels later needs there.
  if (end != image.bytes.end()) {
    ++end;
  } else {
    while (end > begin + kDynamicClampSkip + 2 && *(end - 1) == 0xFF) --end;
  }
  rec.dynamicClampBlock.assign(begin, end);
  return Status::success();
}

}  // namespace

Result<Recording> Open_DynamicClamp(HeaderImage& image) {
  using R = Result<Recording>;
  Recording rec;
  fillCommon(image, rec);
  rec.ConversionFactor = clampConversionFactor(image);
  int computed = 0;
  // The block comes before the texts because readTexts takes the recorded count, NumChannels less
  // the computed ones.
  if (Status s = readDynamicClampBlock(image, rec, computed); !s.ok()) return R::failure(s.error);
  const int recorded = rec.NumChannels - computed;
  if (Status s = readTexts(image, recorded, rec); !s.ok()) return R::failure(s.error);
  readGains(image, rec);
  // Only recorded channels are divided by their gain below, so a gain of 0 is accepted for a
  // computed one.
  for (int i = 0; i < recorded; ++i) {
    if (rec.GainList[static_cast<std::size_t>(i)] == 0) {
      return R::failure(image.problem("the board gain of channel " + std::to_string(i) + " is 0"));
    }
  }
  if (Status s = readBlocks(image, rec); !s.ok()) return R::failure(s.error);
  if (Status s = readSamples(image, image.word(kWordTotalSamples), rec); !s.ok()) return R::failure(s.error);
  PerChannel<double> factor{};
  for (int i = 0; i < rec.NumChannels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    // A 12-bit recorded channel of gain 5 gets 10 / 4096 / 5 = 0.00048828 V per count. countScale
    // has to describe the same scale, or writers would misstate the samples.
    factor[c] = i < recorded ? rec.ConversionFactor / rec.GainList[c] : kSixteenBitVoltsPerCount;
  }
  convertInterleaved(rec, factor);
  return R{std::move(rec), {}};
}

Result<Recording> Open_PhaseResponse(HeaderImage& image) {
  using R = Result<Recording>;
  Recording rec;
  fillCommon(image, rec);
  rec.ConversionFactor = clampConversionFactor(image);
  if (Status s = readTexts(image, rec.NumChannels, rec); !s.ok()) return R::failure(s.error);
  // The gains are kept in the Recording but take no part in the conversion, so they are not
  // checked for 0; countScale likewise divides by 1 for this kind.
  readGains(image, rec);
  if (Status s = readBlocks(image, rec); !s.ok()) return R::failure(s.error);
  if (Status s = readSamples(image, image.word(kWordTotalSamples), rec); !s.ok()) return R::failure(s.error);
  PerChannel<double> factor{};
  for (int i = 0; i < rec.NumChannels; ++i) {
    factor[static_cast<std::size_t>(i)] =
        i + 1 < rec.NumChannels ? rec.ConversionFactor : kSixteenBitVoltsPerCount;
  }
  convertInterleaved(rec, factor);
  return R{std::move(rec), {}};
}

// Cuts the last four characters, whatever they are: "run7.tvk" gives "run7.prm", and a path
// shorter than four characters gives just ".prm".
std::filesystem::path parameterFilePath(const std::filesystem::path& Filename) {
  std::string base = Filename.string();
  base.resize(base.size() >= 4 ? base.size() - 4 : 0);
  return base + ".prm";
}

// Program code and header size come from the file, the block's flag and position from `rec`, so
// `rec` has to be the recording opened from `Filename`. An empty `Filename` returns an empty
// message and writes nothing.
ParamFileMessage SaveDClampParams(const Recording& rec, const std::filesystem::path& Filename,
                                  const std::filesystem::path& out) {
  if (Filename.empty()) return {};
  InputFile file;
  if (!file.open(Filename).ok()) return {"Error!!!", "File not found."};
  const ParamFileMessage notClamp{"Error", "This is not Dynamic Clamp File."};
  std::array<std::uint8_t, 12> head{};
  if (file.readAt(0, head) != head.size() || loadWord(&head[4 * kWordProgramCode]) != kProgramDynamicClamp) {
    return notClamp;
  }
  // Without a dynamic-clamp block there is no parameter text to save.
  if (rec.Flags[kDynamicClampBlock] != 1) return notClamp;
  // Limited to the file's real length, so that a large block count in the header cannot size the
  // buffer beyond it.
  const std::int64_t region = std::min<std::int64_t>(
      static_cast<std::int64_t>(loadWord(&head[4 * kWordHeaderBlocks])) * kBlockBytes, file.size());
  const std::int64_t at = static_cast<std::int64_t>(rec.Header_len[kDynamicClampBlock]) - 1;
  if (at < 0 || at >= region) return notClamp;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(region - at));
  block.resize(file.readAt(at, block));
  // Unlike the block the reader keeps, the written text leaves out the ';'. Without one the erase
  // removes nothing.
  const auto end = std::find(block.begin(), block.end(), static_cast<std::uint8_t>(';'));
  block.erase(end, block.end());

  const std::filesystem::path target = out.empty() ? parameterFilePath(Filename) : out;
  AtomicFileWriter writer(target);
  // Each step runs only if the one before succeeded. Without a commit the writer discards its
  // temporary file, so an existing target stays as it was.
  Status s = writer.open();
  if (s.ok()) s = writer.write(block);
  if (s.ok()) s = writer.commit();
  if (!s.ok()) return {"Error!!!", s.error};
  return {"SAVED", "Saved Dynamic Clamp parameters in file " + target.string() + "."};
}

}  // namespace vantrel
