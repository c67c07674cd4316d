#include "formats/channel_order.h"

#include <utility>

#include "formats/count_scale.h"
#include "formats/tvk_format.h"

namespace vantrel {

using namespace tvk;

int computedTailChannels(const Recording& rec) {
  if (!rec.fromTavikFile) return 0;
  if (rec.Specifications[kWordProgramCode] == kProgramPhaseResponse) return rec.NumChannels > 0 ? 1 : 0;
  return computedChannels(rec);
}

Status swapChannels(Recording& rec, int a, int b) {
  const int n = rec.NumChannels;
  if (a < 0 || a >= n || b < 0 || b >= n) {
    return Status::failure("Channel " + std::to_string(a < 0 || a >= n ? a : b) +
                           " is not in the recording.");
  }
  if (a == b) return Status::success();
  const int firstComputed = n - computedTailChannels(rec);
  if ((a >= firstComputed) != (b >= firstComputed)) {
    return Status::failure("A channel computed by the clamp stays after the recorded channels.");
  }
  const auto ca = static_cast<std::size_t>(a);
  const auto cb = static_cast<std::size_t>(b);
  // Channels still counts in Data are not converted: they follow their
  // counts, exchanged below (in a copy of their own when the file is large).
  rec.ownCountsForWriting();
  rec.Ch_in_mV.swapChannels(ca, cb, rec.Data.data());
  const auto stride = static_cast<std::size_t>(n);
  for (std::size_t frame = 0; frame + stride <= rec.Data.size(); frame += stride)
    std::swap(rec.Data[frame + ca], rec.Data[frame + cb]);
  for (auto* table : {&rec.GainList, &rec.Type, &rec.FreqLP, &rec.FreqHP, &rec.Window_type, &rec.Window_size})
    std::swap((*table)[ca], (*table)[cb]);
  std::swap(rec.Scale_factor[ca], rec.Scale_factor[cb]);
  std::swap(rec.AdcOffset[ca], rec.AdcOffset[cb]);
  std::swap(rec.Units[ca], rec.Units[cb]);
  std::swap(rec.texts.names[ca], rec.texts.names[cb]);
  // Channels 0 to 7 also have a scale number and, in the 32-word layouts, a
  // gain word in the header mirror that the append check compares.
  if (a < kNamedChannels && b < kNamedChannels) {
    std::swap(rec.unitScaleNumbers[ca], rec.unitScaleNumbers[cb]);
    const bool gainWords =
        rec.fromTavikFile && (rec.Version > 712 || isClampProgram(rec.Specifications[kWordProgramCode]));
    if (gainWords) std::swap(rec.Specifications[kWordGain + ca], rec.Specifications[kWordGain + cb]);
  }
  return Status::success();
}

}  // namespace vantrel
