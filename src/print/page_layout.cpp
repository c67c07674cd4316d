/*
 * Works out in plain numbers what each printed page shows. pageSettingsProblem screens the
 * settings, stripSamples gives the samples per strip and timeAxisFor the x scale; pageGeometry
 * then places the graphs, and fillPage assigns their samples and returns the index where the next
 * page starts. Both number the graphs strip by strip and slot by slot, so entry j of one belongs
 * to entry j of the other. Nothing is kept between calls.
 */
#include "print/page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vantrel {

namespace {

constexpr int kWordHours = 11;
constexpr int kWordMinutes = 12;
constexpr int kWordSeconds = 13;

}  // namespace

double startTimeHours(const std::array<std::int32_t, kHeaderMirrorWords>& header) {
  // The divisors are floating point to keep the fractions: 14, 30 and 36 give 14 + 0.5 + 0.01 =
  // 14.51.
  return header[kWordHours] + header[kWordMinutes] / 60.0 + header[kWordSeconds] / 3600.0;
}

std::string startTimeText(const std::array<std::int32_t, kHeaderMirrorWords>& header) {
  char text[48];
  std::snprintf(text, sizeof text, "%d:%d:%d", header[kWordHours], header[kWordMinutes],
                header[kWordSeconds]);
  return text;
}

TimeAxis timeAxisFor(int timeUnit, double Dt, const std::array<std::int32_t, kHeaderMirrorWords>& header) {
  switch (timeUnit) {
    case 1:
      return {0.0, Dt / 1000.0, "sec"};
    case 2:
      return {0.0, Dt / 60000.0, "min"};
    case 3:
      return {0.0, Dt / 3600000.0, "hours"};
    case 4:
      // The only axis that does not start at 0. It does not wrap at midnight: a start at 23.5 runs
      // on to 24.5 after an hour.
      return {startTimeHours(header), Dt / 3600000.0, "Time of day"};
    default:
      return {0.0, Dt, "ms"};
  }
}

int stripSamples(const PageSettings& settings, double Dt, int Ch_size) {
  if (Ch_size <= 0 || settings.strips < 1) return 0;
  // Rounds up so that no sample is left over: 1000 samples on 3 strips give 1002 / 3 = 334.
  if (settings.fit) return (Ch_size + settings.strips - 1) / settings.strips;
  if (!(Dt > 0.0) || !std::isfinite(settings.stripSeconds)) return 0;
  const double n = std::trunc(1000.0 * settings.stripSeconds / Dt);
  // Written as a negation so that a NaN is refused as well.
  if (!(n >= 1.0)) return 0;
  // Not cut to the recording: a recording shorter than one strip ends
  // inside it, so that every page of an experiment keeps one time scale.
  return static_cast<int>(std::min(n, static_cast<double>(std::numeric_limits<int>::max())));
}

std::string pageSettingsProblem(const PageSettings& settings, double Dt, int Ch_size, int displayedChannels) {
  if (settings.strips < 1) return "The number of strips must be at least 1.";
  if (displayedChannels < 1) return "No channel is displayed: switch on a channel to print it.";
  if (Ch_size < 1) return "The recording holds no samples.";
  if (settings.timeUnit < 0 || settings.timeUnit >= kTimeUnitCount) return "The time unit must be 0 to 4.";
  // Asks the layout's own function, so the check and the layout cannot disagree. The tests above
  // leave only the strip length or Dt as the cause of a 0.
  if (stripSamples(settings, Dt, Ch_size) < 1) {
    return "The strip length must be at least one sampling interval (" + std::to_string(Dt / 1000.0) + " s).";
  }
  return {};
}

std::vector<PageGraphPlace> pageGeometry(int strips, int displayedChannels, int panelWidth, int panelHeight) {
  std::vector<PageGraphPlace> places;
  if (strips < 1 || displayedChannels < 1) return places;
  const int count = strips * displayedChannels;
  const int H = panelHeight - kPageBottomReserve;
  // For 2 strips of 3 channels on a panel 1000 high, H is 958 and h = (958 - 44 - 20) / 6 = 149.
  // Graph 2 has its top at 328 and is 171 high, so it ends at 499, exactly where graph 3 begins.
  const int h = (H - kStripGap * strips - 20) / count;
  const int w = panelWidth - 2 * kPageGraphLeft;
  places.reserve(static_cast<std::size_t>(count));
  for (int j = 0; j < count; ++j) {
    PageGraphPlace p;
    p.strip = j / displayedChannels;
    p.slot = j % displayedChannels;
    p.showsTimeAxis = (j + 1) % displayedChannels == 0;
    p.top = j * h + kStripGap * p.strip + kPageTopReserve;
    p.left = kPageGraphLeft;
    p.width = w;
    p.height = p.showsTimeAxis ? h + kStripGap : h;
    places.push_back(p);
  }
  return places;
}

PageFill fillPage(int lastIndex, int strips, int displayedChannels, int n, int Ch_size,
                  const TimeAxis& axis) {
  PageFill page;
  if (strips < 1 || displayedChannels < 1) {
    // The index does not advance here, so a loop over pages must check the layout first.
    page.nextIndex = lastIndex;
    return page;
  }
  page.graphs.resize(static_cast<std::size_t>(strips) * static_cast<std::size_t>(displayedChannels));
  // 64-bit while adding, so that a run near INT_MAX samples cannot wrap.
  std::int64_t start = lastIndex;
  for (int r = 0; r < strips && start < Ch_size && n > 0; ++r) {
    const std::int64_t end = start + n;
    // With 1000 samples, n = 400 and 3 strips, the last strip starts at 800 and draws 200 samples,
    // while its axis runs on to sample 1200.
    const int count = static_cast<int>(std::min<std::int64_t>(n, Ch_size - start));
    for (int s = 0; s < displayedChannels; ++s) {
      PageGraphFill& g = page.graphs[static_cast<std::size_t>(r * displayedChannels + s)];
      g.empty = false;
      g.start = static_cast<int>(start);
      g.count = count;
      g.xMin = axis.Xinitial + static_cast<double>(start) * axis.Xincrement;
      g.xMax = axis.Xinitial + static_cast<double>(end) * axis.Xincrement;
    }
    start = end;
  }
  // Counts empty strips too, so after the last page the index may lie past the recording's end.
  const std::int64_t next = static_cast<std::int64_t>(lastIndex) + static_cast<std::int64_t>(strips) * n;
  page.nextIndex = static_cast<int>(std::min<std::int64_t>(next, std::numeric_limits<int>::max()));
  return page;
}

int pagesInRun(int strips, int n, int Ch_size) {
  if (strips < 1 || n < 1 || Ch_size < 1) return 0;
  const std::int64_t perPage = static_cast<std::int64_t>(strips) * n;
  // Rounds up: 1000 samples at 600 a page give 1599 / 600 = 2 pages.
  return static_cast<int>((Ch_size + perPage - 1) / perPage);
}

}  // namespace vantrel
