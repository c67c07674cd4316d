#include "formats/abf_sweeps.h"

#include <algorithm>
#include <limits>

namespace vantrel {

void placeSweeps(Recording& rec, const DeclaredSweeps& declared, const std::string& fileName) {
  rec.sweepTable.clear();
  const std::int64_t channels = rec.NumChannels;
  if (channels <= 0 || declared.empty()) return;
  // A header's episode count beyond what any file holds is not a sweep table.
  if (declared.count > std::numeric_limits<std::int32_t>::max()) return;
  const std::int64_t held = rec.Ch_size;
  const bool listed = !declared.lengths.empty();
  const std::int64_t count = listed ? static_cast<std::int64_t>(declared.lengths.size()) : declared.count;
  // A header's episode count may be anything: the sweeps that fit are placed
  // one by one, the rest only counted.
  std::int64_t start = 0;
  std::int64_t total = 0;  // frames of all declared sweeps
  if (listed) {
    for (const std::int64_t length : declared.lengths) {
      const std::int64_t frames = length / channels;
      if (frames > 0 && start + frames <= held) rec.sweepTable.push_back({start, frames});
      start += frames;
    }
    total = start;
  } else {
    const std::int64_t frames = declared.length / channels;
    const std::int64_t fit = frames > 0 ? std::min(count, held / frames) : 0;
    rec.sweepTable.reserve(static_cast<std::size_t>(fit));
    for (std::int64_t k = 0; k < fit; ++k) rec.sweepTable.push_back({k * frames, frames});
    // count < 2^31 and frames < 2^31: the product fits.
    total = count * frames;
  }
  if (total == held) return;
  std::string text = fileName + ": its " + std::to_string(count) + " sweeps hold " + std::to_string(total * channels) +
                     " samples but the file holds " + std::to_string(held * channels);
  if (total > held) {
    text += "; the " + std::to_string(rec.sweepTable.size()) + " complete sweeps are kept.";
  } else {
    text += "; the samples after the last sweep belong to no sweep.";
  }
  rec.readWarnings.push_back(std::move(text));
}

}  // namespace vantrel
