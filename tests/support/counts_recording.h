// A recording whose channels are raw counts viewed as a mapped file's would
// be (converted on demand, never whole), beside the same recording with its
// values held: kernels that stream must give both the same results.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/recording.h"

namespace vantrel::test {

struct CountsAndValues {
  Recording counts;
  Recording values;
};

// channels[c][j] is sample j of channel c (all of one length), converted by
// conversions[c].
inline CountsAndValues countsAndValues(const std::vector<std::vector<std::int16_t>>& channels, double dt,
                                       const PerChannel<CountConversion>& conversions) {
  CountsAndValues r;
  const std::size_t n = channels.empty() ? 0 : channels[0].size();
  auto frames = std::make_shared<std::vector<std::int16_t>>();
  frames->reserve(n * channels.size());
  for (std::size_t j = 0; j < n; ++j) {
    for (const std::vector<std::int16_t>& c : channels) frames->push_back(c[j]);
  }
  for (Recording* rec : {&r.counts, &r.values}) {
    rec->NumChannels = static_cast<std::int16_t>(channels.size());
    rec->Ch_size = static_cast<std::int32_t>(n);
    rec->Dt = dt;
    rec->Max_t_in_data = static_cast<double>(n) * dt;
  }
  r.counts.Data.view(frames, frames->data(), frames->size());
  r.counts.convertInBackground(conversions);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    std::vector<double>& v = r.values.Ch_in_mV[c];
    v.resize(n);
    r.counts.samples(static_cast<int>(c)).copyTo(0, n, v.data());
  }
  return r;
}

// `channels` channels of n counts each, a slow sine plus seeded noise, converted
// with an offset on odd channels and a negative factor on channel 2.
inline CountsAndValues noisyCounts(std::size_t n, int channels, double dt, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> noise(-60, 60);
  std::vector<std::vector<std::int16_t>> counts(static_cast<std::size_t>(channels), std::vector<std::int16_t>(n));
  PerChannel<CountConversion> conversions{};
  for (std::size_t c = 0; c < counts.size(); ++c) {
    for (std::size_t j = 0; j < n; ++j) {
      const double slow = 2000.0 * std::sin(0.0007 * static_cast<double>(j) * static_cast<double>(c + 1));
      counts[c][j] = static_cast<std::int16_t>(std::lround(slow) + noise(rng));
    }
    conversions[c] = {c == 2 ? -0.003 : 0.0125 * static_cast<double>(c + 1), c % 2 == 1 ? -3.5 : 0.0};
  }
  return countsAndValues(counts, dt, conversions);
}

}  // namespace vantrel::test
