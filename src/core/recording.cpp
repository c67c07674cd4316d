#include "core/recording.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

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

std::vector<Sweep> Recording::sweeps() const {
  std::vector<Sweep> out;
  for (const Sweep& s : sweepTable) {
    if (s.start >= 0 && s.length > 0 && s.end() <= Ch_size) out.push_back(s);
  }
  if (out.empty() && Ch_size > 0) out.push_back({0, Ch_size});
  return out;
}

ChannelSamples Recording::samples(int c) const {
  if (c < 0 || c >= kMaxChannels) return {};
  return Ch_in_mV.view(static_cast<std::size_t>(c)).first(static_cast<std::size_t>(std::max(0, Ch_size)));
}

void Recording::ownCountsForWriting(std::size_t spillBytes) {
  const std::size_t n = Data.size();
  if (!Data.isView() || n * sizeof(std::int16_t) <= spillBytes) return;
  // Only a file-backed mapping: memory would be no better than the private
  // mapping's own pages.
  std::string error;
  ValueBuffer copy = ValueBuffer::fileZeros((n * sizeof(std::int16_t) + sizeof(double) - 1) / sizeof(double), error);
  if (!copy.spilled()) return;
  // The file's mapping stays as long as the copy: views of it (the graphs'
  // traces of channels still counts) remain valid.
  struct MovedCounts {
    std::shared_ptr<void> file;
    ValueBuffer copy;
  };
  auto moved = std::make_shared<MovedCounts>(MovedCounts{Data.owner(), std::move(copy)});
  auto* counts = reinterpret_cast<std::int16_t*>(moved->copy.data());
  std::copy(Data.begin(), Data.end(), counts);
  const std::int16_t* before = Data.data();
  Data.view(moved, counts, n);
  Ch_in_mV.moveCounts(before, moved, counts);
}

void Recording::releaseUnusedChannels() {
  for (int i = std::max<int>(0, NumChannels); i < kMaxChannels; ++i) Ch_in_mV.release(static_cast<std::size_t>(i));
}

void Recording::convertInBackground(const PerChannel<CountConversion>& conversions) {
  const auto channels = static_cast<std::size_t>(std::max<int>(0, NumChannels));
  const auto frames =
      std::min(static_cast<std::size_t>(std::max(0, Ch_size)), channels == 0 ? 0 : Data.size() / channels);
  Ch_in_mV.defer(std::make_shared<BackgroundConversion>(Data.owner(), std::as_const(Data).data(), NumChannels,
                                                        frames, conversions));
  // Counts of their own may move with the recording: converted at once.
  if (!Data.isView()) Ch_in_mV.finishConversion();
}

}  // namespace vantrel
