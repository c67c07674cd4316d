#include "core/recording.h"

namespace vantrel {

Recording::Recording() {
  Specifications.fill(-1);
  clearParameters();
}

void Recording::clearParameters() {
  for (int i = 0; i < kMaxChannels; ++i) {
    Units[i] = "V";
    unitLabel[i].clear();
    Scale_factor[i] = 1.0;
    GainList[i] = 1;
  }
  Flags.fill(0);
  Header_len.fill(0);
}

const std::string& Recording::shownUnit(int c) const {
  const auto i = static_cast<std::size_t>(c);
  return unitLabel[i].empty() ? Units[i] : unitLabel[i];
}

void Recording::releaseUnusedChannels() {
  for (int i = NumChannels; i < kMaxChannels; ++i) {
    std::vector<double>().swap(Ch_in_mV[i]);
  }
}

}  // namespace vantrel
