// Burst detection (grouping spikes whose intervals do not exceed the burst
// interval) and the statistics of the bursts before, between and after the
// two cursors, with the statistics line and the cycle marks of a range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// The burst table holds at most this many bursts and then the end mark.
inline constexpr int kBurstTableSize = 1500;
inline constexpr int kMaxBursts = kBurstTableSize - 1;

struct BurstTable {
  std::vector<double> Burst_b;       // start of each burst (ms), then the end mark
  std::vector<double> Burst_e;       // end of each burst (ms), then the end mark
  std::vector<int> Burst_numspikes;  // spikes of each burst
  int Num_cycles = 0;
  bool limitReached = false;  // detection stopped at the burst limit

  // Start and end of burst k; k == Num_cycles gives the end mark.
  double start(int k) const { return Burst_b[static_cast<std::size_t>(k)]; }
  double end(int k) const { return Burst_e[static_cast<std::size_t>(k)]; }
};

// The grouping behind the spikes panel's find_bursts.
// Groups ascending spike times (ms, whole multiples of dtMs) into bursts.
// Spikes before one burst interval (gapSamples * dtMs) are left out; an
// interval of at most gapSamples samples keeps two spikes in one burst.
// Intervals are compared in whole samples, so rounding of the ms values never
// splits a burst. The end mark (maxTimeMs + 1) follows the last burst. When
// the start of burst kBurstTableSize is reached, the table keeps the
// kMaxBursts complete bursts and sets limitReached. Returns nothing when no
// spike lies at or after one burst interval: the caller keeps its table.
std::optional<BurstTable> findBursts(std::span<const double> spikeTimes, std::int64_t gapSamples, double dtMs,
                                     double maxTimeMs);

enum class BurstRange { Before = 0, Between = 1, After = 2 };

// Statistics of the bursts of one range (population deviations).
struct BurstRangeStats {
  int count = 0;
  std::vector<double> starts;  // the counted bursts' starts: the range's trigger events
  double meanPeriod = 0.0, stdevPeriod = 0.0;
  double meanBurst = 0.0, stdevBurst = 0.0;  // burst duration
  double meanInter = 0.0, stdevInter = 0.0;  // interburst interval
  double meanSpikes = 0.0, stdevSpikes = 0.0;
};

struct BurstRangeResult {
  // The cursors leave no room for the range (before: earlier cursor below
  // 1 ms; between: equal cursors or the later below 1 ms; after: the later
  // cursor at or beyond the end). The statistics are zero; the range keeps
  // its text, its list and its flag.
  bool stoppedEarly = false;
  BurstRangeStats stats;
  // The sawtooth of cycle marks: for each counted burst (start, threshold)
  // then (next start, nextPt), x in whole ms. Empty when nothing was counted.
  std::vector<std::int32_t> markX;
  std::vector<double> markY;
};

// The computation behind extract_before, extract_between and extract_after.
// The bursts of a range relative to the two cursor times (ms, either order),
// each truncated toward zero to whole ms; comparisons are strict. The last
// burst of the table is never counted.
BurstRangeResult extractBurstRange(const BurstTable& table, BurstRange range, double cursorAMs,
                                   double cursorBMs, double maxTimeMs, double threshold, double nextPt);

// The statistics line of a range's text box: the recording's start time of
// day, the eight means and deviations, the count.
std::string burstStatisticsLine(const std::string& timeOfDay, const BurstRangeStats& stats);

}  // namespace vantrel
