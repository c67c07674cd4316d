// How a raw count of Data becomes a channel's value for every recording kind
// the readers make (Tavik layouts, dynamic clamp, phase response, dat, ABF),
// so that a writer can describe the samples it writes.
#pragma once

#include "core/recording.h"
#include "dsp/filter.h"

namespace vantrel {

// The converter the counts came from: volts per count of the 10 V 12-bit
// converter of Tavik recordings (0.00244141, taken as 10 / 4096), of the 16-bit
// clamp converter (5 / 32768), or of an ABF file's own (Voltsperbit).
enum class Converter { TwelveBit, SixteenBit, AbfFile };

// value = raw * voltsPerCount / divisor + offset.
struct CountScale {
  Converter converter = Converter::TwelveBit;
  double voltsPerCount = kTwelveBitVoltsPerCount;
  double divisor = 1.0;
  double offset = 0.0;
  double valuePerCount() const { return voltsPerCount / divisor; }
};

// The scale of channel c as its reader converted it.
CountScale countScale(const Recording& rec, int c);

// The same scale as the value-to-count mapping a filter's write-back uses.
inline CountMapping countMapping(const Recording& rec, int c) {
  const CountScale s = countScale(rec, c);
  return {s.valuePerCount(), s.offset};
}

// Channels computed by the dynamic clamp (the last ones of a program-code-1
// recording): the two digits of its dynamic-clamp block, 0 without it.
int computedChannels(const Recording& rec);

}  // namespace vantrel
