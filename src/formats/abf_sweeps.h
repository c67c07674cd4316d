// The sweeps of ABF files: the lengths their synch array or header declare,
// laid end to end over the samples the file holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/recording.h"

namespace vantrel {

// The sweeps a file declares, in samples of all channels: each entry of the
// synch array, or `count` sweeps of one length taken from the header.
struct DeclaredSweeps {
  std::vector<std::int64_t> lengths;  // from a synch array; when empty, count x length
  std::int64_t count = 0;
  std::int64_t length = 0;
  bool empty() const { return lengths.empty() && (count <= 0 || length <= 0); }
};

// Fills rec.sweepTable with the declared sweeps (each a positive whole number
// of NumChannels-sample frames) laid end to end from sample 0, keeping only
// the sweeps held complete within rec.Ch_size. When they add up to more or
// fewer samples than the file holds, a warning naming both counts joins
// rec.readWarnings; the joined channels are left as read. Nothing declared:
// the table stays empty (one sweep of the whole recording).
void placeSweeps(Recording& rec, const DeclaredSweeps& declared, const std::string& fileName);

}  // namespace vantrel
