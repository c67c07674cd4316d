/*
 * Groups spike times into bursts, then measures the bursts that lie before, between or after two
 * cursors and formats the result as text. findBursts makes the table, extractBurstRange reads it,
 * and burstStatisticsLine prints the statistics taken from it. The table carries one end mark
 * beyond its last burst, which lets the code read the start of burst k + 1 for any burst k.
 * Nothing is kept between calls.
 */
#include "analysis/bursts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/spikes.h"

namespace vantrel {

namespace {

// Population deviation from a mean and a mean of squares; rounding that makes
// the difference negative gives 0.
double deviation(double mean, double meanOfSquares) {
  // Values 2 and 4 have mean 3 and mean of squares 10, so the deviation is sqrt(10 - 9) = 1.
  const double square = mean * mean;
  return square > meanOfSquares ? 0.0 : std::sqrt(meanOfSquares - square);
}

// Drops the fraction toward zero, so 12.9 gives 12 and -0.7 gives 0. The limits are tested before
// the cast because casting an out-of-range double is undefined; the negated first test also sends
// NaN to the minimum.
std::int32_t wholeMs(double ms) {
  const double t = std::trunc(ms);
  if (!(t > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (t >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(t);
}

}  // namespace

std::optional<BurstTable> findBursts(std::span<const double> spikeTimes, std::int64_t gapSamples, double dtMs,
                                     double maxTimeMs) {
  const std::size_t n = spikeTimes.size();
  auto sample = [&](std::size_t i) { return sampleOfTime(spikeTimes[i], dtMs); };
  std::size_t first = 0;
  while (first < n && sample(first) < gapSamples) ++first;
  // This also covers an empty list of spikes.
  if (first == n) return std::nullopt;

  BurstTable table;
  table.Burst_b.push_back(spikeTimes[first]);
  int spikesInBurst = 1;
  std::int64_t previous = sample(first);
  // Each spike is compared with the one just before it, so a burst may last much longer than
  // gapSamples. With gapSamples 10, spikes at samples 12, 18, 25, 60 and 64 give one burst from 12
  // to 25 with 3 spikes and one from 60 to 64 with 2.
  for (std::size_t m = first; m + 1 < n; ++m) {
    const std::int64_t next = sample(m + 1);
    const std::int64_t interval = next - previous;
    previous = next;
    if (interval <= gapSamples) {
      ++spikesInBurst;
      continue;
    }
    // Spike m ends the current burst; spike m + 1 starts the next one.
    table.Burst_e.push_back(spikeTimes[m]);
    table.Burst_numspikes.push_back(spikesInBurst);
    // The burst just closed was the last that fits. Stopping before the next start is stored keeps
    // starts, ends and spike counts equal in number.
    if (table.Burst_b.size() == static_cast<std::size_t>(kMaxBursts)) {
      table.limitReached = true;
      break;
    }
    table.Burst_b.push_back(spikeTimes[m + 1]);
    spikesInBurst = 1;
  }
  // Without the limit the last burst is still open here, and the last spike closes it.
  if (!table.limitReached) {
    table.Burst_e.push_back(spikeTimes[n - 1]);
    table.Burst_numspikes.push_back(spikesInBurst);
  }
  // The count is taken before the end marks are added, so both time lists are one longer than
  // Num_cycles. Burst_numspikes gets no end mark.
  table.Num_cycles = static_cast<int>(table.Burst_b.size());
  const double endMark = maxTimeMs + 1.0;
  table.Burst_b.push_back(endMark);
  table.Burst_e.push_back(endMark);
  return table;
}

BurstRangeResult extractBurstRange(const BurstTable& table, BurstRange range, double cursorAMs,
                                   double cursorBMs, double maxTimeMs, double threshold, double nextPt) {
  BurstRangeResult result;
  // Truncation can move a cursor past a burst start: cursors at 100.9 and 250.2 become 100 and
  // 250, so a burst starting at 100.5 counts as between them.
  const double lo = std::trunc(std::min(cursorAMs, cursorBMs));
  const double hi = std::trunc(std::max(cursorAMs, cursorBMs));
  switch (range) {
    case BurstRange::Before:
      result.stoppedEarly = lo <= 0.0;
      break;
    case BurstRange::Between:
      result.stoppedEarly = lo >= hi || hi <= 0.0;
      break;
    case BurstRange::After:
      result.stoppedEarly = maxTimeMs <= hi;
      break;
  }
  if (result.stoppedEarly) return result;

  // A table without its end marks counts as empty, because the loop below reads start(k + 1) up to
  // the last cycle.
  const int cycles = table.Burst_b.size() > static_cast<std::size_t>(table.Num_cycles) &&
                             table.Burst_e.size() > static_cast<std::size_t>(table.Num_cycles)
                         ? table.Num_cycles
                         : 0;
  // Before and After leave out the last burst by index. Between does it through the next start:
  // the end mark is maxTimeMs + 1, which fails the test against maxTimeMs.
  auto counted = [&](int k) {
    const double b = table.start(k);
    switch (range) {
      case BurstRange::Before:
        return k <= cycles - 2 && b < lo;
      case BurstRange::Between:
        return lo < b && b < hi && table.start(k + 1) < maxTimeMs;
      case BurstRange::After:
        return k <= cycles - 2 && b > hi;
    }
    return false;
  };

  BurstRangeStats& s = result.stats;
  double sumPeriod = 0, sumBurst = 0, sumInter = 0, sqPeriod = 0, sqBurst = 0, sqInter = 0;
  std::int64_t sumSpikes = 0, sqSpikes = 0;
  for (int k = 0; k < cycles; ++k) {
    if (!counted(k)) continue;
    // A burst from 100 to 160 ms followed by one at 300 ms has period 200, duration 60 and
    // interburst interval 140.
    const double period = table.start(k + 1) - table.start(k);
    const double duration = table.end(k) - table.start(k);
    const double inter = table.start(k + 1) - table.end(k);
    const std::int64_t spikes = static_cast<std::size_t>(k) < table.Burst_numspikes.size()
                                    ? table.Burst_numspikes[static_cast<std::size_t>(k)]
                                    : 0;
    s.starts.push_back(table.start(k));
    sumPeriod += period;
    sumBurst += duration;
    sumInter += inter;
    sumSpikes += spikes;
    sqPeriod += period * period;
    sqBurst += duration * duration;
    sqInter += inter * inter;
    sqSpikes += spikes * spikes;
    ++s.count;
    result.markX.push_back(wholeMs(table.start(k)));
    result.markY.push_back(threshold);
    result.markX.push_back(wholeMs(table.start(k + 1)));
    result.markY.push_back(nextPt);
  }
  // With no counted burst the statistics stay zero and stoppedEarly stays false, which tells this
  // case from cursors that leave no room.
  if (s.count > 0) {
    const double c = s.count;
    s.meanPeriod = sumPeriod / c;
    s.meanBurst = sumBurst / c;
    s.meanInter = sumInter / c;
    s.meanSpikes = static_cast<double>(sumSpikes) / c;
    s.stdevPeriod = deviation(s.meanPeriod, sqPeriod / c);
    s.stdevBurst = deviation(s.meanBurst, sqBurst / c);
    s.stdevInter = deviation(s.meanInter, sqInter / c);
    s.stdevSpikes = deviation(s.meanSpikes, static_cast<double>(sqSpikes) / c);
  }
  return result;
}

std::string burstStatisticsLine(const std::string& timeOfDay, const BurstRangeStats& s) {
  const char* format = "%s  %5.2f  %5.2f       %5.2f     %5.2f     %5.2f     %5.2f    %5.2f     %5.2f    %d";
  // The first call only measures the text. One character is added for the terminating zero and
  // removed at the end; a negative size from a failed call ends as an empty line. Both calls must
  // pass the same arguments, or the length is wrong.
  const int size =
      std::snprintf(nullptr, 0, format, timeOfDay.c_str(), s.meanPeriod, s.stdevPeriod, s.meanBurst,
                    s.stdevBurst, s.meanInter, s.stdevInter, s.meanSpikes, s.stdevSpikes, s.count);
  std::string line(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(line.data(), line.size(), format, timeOfDay.c_str(), s.meanPeriod, s.stdevPeriod, s.meanBurst,
                s.stdevBurst, s.meanInter, s.stdevInter, s.meanSpikes, s.stdevSpikes, s.count);
  line.pop_back();
  return line;
}

}  // namespace vantrel
