/*
 * Works out, from the fields a reader left in the Recording, which converter, divisor and offset
 * turn a channel's raw counts into values. countScale decides by recording kind and, for dynamic
 * clamp, asks computedChannels where the 16-bit tail begins.
 */
#include "formats/count_scale.h"

#include <algorithm>

#include "formats/tvk_format.h"

namespace vantrel {

using namespace tvk;

int computedChannels(const Recording& rec) {
  const auto& block = rec.dynamicClampBlock;
  if (rec.Flags[kDynamicClampBlock] != 1 || block.size() < static_cast<std::size_t>(kDynamicClampSkip) + 2)
    return 0;
  const int tens = block[kDynamicClampSkip] - '0';
  const int ones = block[kDynamicClampSkip + 1] - '0';
  if (tens < 0 || tens > 9 || ones < 0 || ones > 9) return 0;
  // Capped so that NumChannels minus the result does not go below 0: digits "12" in an 8-channel
  // recording give 8.
  return std::min<int>(tens * 10 + ones, rec.NumChannels);
}

CountScale countScale(const Recording& rec, int c) {
  const auto i = static_cast<std::size_t>(c);
  if (rec.AdcResolution > 0 && rec.AdcRange > 0.0) {
    return {Converter::AbfFile, rec.Voltsperbit, rec.Scale_factor[i], rec.AdcOffset[i]};
  }
  const CountScale sixteenBit{Converter::SixteenBit, kSixteenBitVoltsPerCount, 1.0, 0.0};
  // The exact comparison works because the clamp readers store this very constant.
  const Converter clampConverter =
      rec.ConversionFactor == kSixteenBitVoltsPerCount ? Converter::SixteenBit : Converter::TwelveBit;
  const std::int32_t programCode = rec.Specifications[kWordProgramCode];
  if (rec.fromTavikFile && programCode == kProgramDynamicClamp) {
    // With 8 channels and 2 computed, 6 and 7 take the 16-bit scale and 0 to 5 divide by their
    // gain.
    if (c >= rec.NumChannels - computedChannels(rec)) return sixteenBit;
    return {clampConverter, rec.ConversionFactor, static_cast<double>(rec.GainList[i]), 0.0};
  }
  if (rec.fromTavikFile && programCode == kProgramPhaseResponse) {
    if (c == rec.NumChannels - 1) return sixteenBit;
    return {clampConverter, rec.ConversionFactor, 1.0, 0.0};
  }
  // Ordinary Tavik layouts and dat recordings: gains and scale factors the
  // reader did not use stay 1.
  return {Converter::TwelveBit, kTwelveBitVoltsPerCount, rec.Scale_factor[i] * rec.GainList[i], 0.0};
}

}  // namespace vantrel
