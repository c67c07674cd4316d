// Page arithmetic of the print page: time axes, graph placement and the
// samples each graph shows, page after page.
#include "print/page_layout.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The recording's header words with only its start time of day set.
std::array<std::int32_t, kHeaderMirrorWords> headerStartingAt(int hours, int minutes, int seconds) {
  std::array<std::int32_t, kHeaderMirrorWords> header{};
  // Code that took the start time from any other word would get -1 and fail the expected times.
  header.fill(-1);
  header[11] = hours;
  header[12] = minutes;
  header[13] = seconds;
  return header;
}

// Every page of a run, as fillPage lays them out from LastIndex 0.
std::vector<PageFill> run(int strips, int channels, int n, int samples, const TimeAxis& axis) {
  std::vector<PageFill> pages;
  int last = 0;
  // The page cap ends the loop if fillPage ever stops advancing, so such an error fails a test
  // instead of hanging it.
  while (last < samples && pages.size() < 1000) {
    pages.push_back(fillPage(last, strips, channels, n, samples, axis));
    last = pages.back().nextIndex;
  }
  return pages;
}

TEST(PageFill, TenSecondsInStripsOfOneSecondTakeThreePagesTheLastHalfEmpty) {
  const TimeAxis ms = timeAxisFor(0, 1.0, headerStartingAt(0, 0, 0));
  PageSettings settings;
  settings.strips = 4;
  settings.stripSeconds = 1.0;
  const int n = stripSamples(settings, 1.0, 10000);
  ASSERT_EQ(n, 1000);
  // A page holds 4 strips of 1000 samples, and 10000 / 4000 = 2.5 is rounded up to 3.
  EXPECT_EQ(pagesInRun(4, n, 10000), 3);

  const std::vector<PageFill> pages = run(4, 1, n, 10000, ms);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1].graphs[0].start, 4000);
  const PageFill& third = pages[2];
  ASSERT_EQ(third.graphs.size(), 4u);
  EXPECT_FALSE(third.graphs[0].empty);
  // Two full pages of 4000 samples lie before it.
  EXPECT_EQ(third.graphs[0].start, 8000);
  EXPECT_EQ(third.graphs[0].count, 1000);
  EXPECT_DOUBLE_EQ(third.graphs[0].xMin, 8000.0);
  EXPECT_DOUBLE_EQ(third.graphs[0].xMax, 9000.0);
  EXPECT_EQ(third.graphs[1].start, 9000);
  EXPECT_DOUBLE_EQ(third.graphs[1].xMax, 10000.0);
  EXPECT_TRUE(third.graphs[2].empty);
  EXPECT_TRUE(third.graphs[3].empty);
  // Only reaching the end matters: the run loop compares with less-than, so an index beyond the
  // last sample ends it just as well.
  EXPECT_GE(third.nextIndex, 10000);
}

TEST(PageFill, TheStripReachingTheEndIsShortOnAFullLengthAxisForEveryChannel) {
  const TimeAxis seconds = timeAxisFor(1, 1.0, headerStartingAt(0, 0, 0));
  const PageFill page = fillPage(8000, 2, 2, 1000, 9500, seconds);
  ASSERT_EQ(page.graphs.size(), 4u);
  for (int slot = 0; slot < 2; ++slot) {
    // Graphs are ordered strip by strip, so the second strip of two channels has indexes 2 and 3.
    const PageGraphFill& last = page.graphs[static_cast<std::size_t>(2 + slot)];
    EXPECT_EQ(last.start, 9000);
    // The strip begins at 8000 + 1000 and 9500 samples exist, so 500 are left. The axis still
    // spans all 1000, from 9.0 to 10.0 seconds.
    EXPECT_EQ(last.count, 500);
    EXPECT_DOUBLE_EQ(last.xMin, 9.0);
    EXPECT_DOUBLE_EQ(last.xMax, 10.0);
  }
}

TEST(PageFill, FitPutsTheWholeRecordingOnOnePageInThreeStrips) {
  // 9001 and 9002 do not divide by 3. Rounded down to 3000 a strip, the page would hold 9000
  // samples and the rest would need a second page. With 2 samples, one strip at least stays empty.
  for (const int samples : {9000, 9001, 9002, 2}) {
    PageSettings settings;
    settings.strips = 3;
    settings.fit = true;
    const int n = stripSamples(settings, 0.1, samples);
    EXPECT_EQ(pagesInRun(3, n, samples), 1) << samples;
    const PageFill page = fillPage(0, 3, 1, n, samples, timeAxisFor(0, 0.1, headerStartingAt(0, 0, 0)));
    int shown = 0;
    // An empty graph adds nothing, whatever its count field holds.
    for (const PageGraphFill& g : page.graphs) shown += g.empty ? 0 : g.count;
    EXPECT_EQ(shown, samples) << samples;
    EXPECT_GE(page.nextIndex, samples) << samples;
  }
  PageSettings fit3;
  fit3.strips = 3;
  fit3.fit = true;
  // An exact division must not be rounded up to 3001.
  EXPECT_EQ(stripSamples(fit3, 0.1, 9000), 3000);
}

// A recording shorter than one strip keeps the strip's time scale: the trace
// ends inside it, as on the last strip of a long recording.
TEST(PageRun, ARecordingShorterThanAStripKeepsTheStripLength) {
  PageSettings settings;
  settings.strips = 4;
  settings.stripSeconds = 5.0;
  const int n = stripSamples(settings, 0.1, 20000);  // 2 s at 10 kHz
  // 5 s at 0.1 ms per sample, although only 20000 samples exist.
  EXPECT_EQ(n, 50000);
  EXPECT_EQ(pagesInRun(4, n, 20000), 1);
  const PageFill page = fillPage(0, 4, 1, n, 20000, timeAxisFor(1, 0.1, headerStartingAt(0, 0, 0)));
  ASSERT_FALSE(page.graphs[0].empty);
  EXPECT_EQ(page.graphs[0].count, 20000);
  EXPECT_DOUBLE_EQ(page.graphs[0].xMin, 0.0);
  EXPECT_DOUBLE_EQ(page.graphs[0].xMax, 5.0);  // seconds
  EXPECT_TRUE(page.graphs[1].empty);
}

TEST(TimeAxis, EachUnitScalesTheSamplingIntervalAndTimeOfDayStartsAtTheRecordingStart) {
  const auto header = headerStartingAt(14, 30, 0);
  struct Case {
    int code;
    double initial, increment;
    const char* text;
  };
  // Increments are the 2 ms interval in the axis unit, so minutes divide by 60000 and hours by
  // 3600000. Time of day counts in hours from 14 + 30/60 = 14.5. Code 9 has no unit of its own and
  // falls back to ms.
  for (const Case& c : {Case{0, 0.0, 2.0, "ms"}, Case{1, 0.0, 0.002, "sec"},
                        Case{2, 0.0, 2.0 / 60000.0, "min"}, Case{3, 0.0, 2.0 / 3600000.0, "hours"},
                        Case{4, 14.5, 2.0 / 3600000.0, "Time of day"}, Case{9, 0.0, 2.0, "ms"}}) {
    const TimeAxis axis = timeAxisFor(c.code, 2.0, header);
    EXPECT_DOUBLE_EQ(axis.Xinitial, c.initial) << c.code;
    EXPECT_DOUBLE_EQ(axis.Xincrement, c.increment) << c.code;
    EXPECT_EQ(axis.unitText, c.text) << c.code;
  }
  const PageFill page = fillPage(0, 1, 1, 10, 10, timeAxisFor(4, 2.0, header));
  EXPECT_DOUBLE_EQ(page.graphs[0].xMin, 14.5);
  // The parts are written without leading zeros.
  EXPECT_EQ(startTimeText(header), "14:30:0");
  // 9 + 15/60 + 36/3600 = 9.26.
  EXPECT_DOUBLE_EQ(startTimeHours(headerStartingAt(9, 15, 36)), 9.26);
}

TEST(PageGeometry, GraphsStackStripByStripAndOnlyTheLastOfAStripShowsTime) {
  // 2 strips of 3 channels on an 800 x 1000 panel: h = (958 - 44 - 20) / 6.
  const std::vector<PageGraphPlace> places = pageGeometry(2, 3, 800, 1000);
  ASSERT_EQ(places.size(), 6u);
  // (958 - 44 - 20) / 6 = 894 / 6 = 149, with no remainder to lose.
  const int h = 149;
  for (int j = 0; j < 6; ++j) {
    const PageGraphPlace& p = places[static_cast<std::size_t>(j)];
    EXPECT_EQ(p.strip, j / 3) << j;
    EXPECT_EQ(p.slot, j % 3) << j;
    // Each strip before this one adds 22 pixels for its time axis. Graph 2 starts at 298 + 30 =
    // 328 and is 171 high, so it ends at 499, just where graph 3 starts: 447 + 22 + 30.
    EXPECT_EQ(p.top, j * h + 22 * (j / 3) + 30) << j;
    EXPECT_EQ(p.left, 7);
    EXPECT_EQ(p.width, 786);
    EXPECT_EQ(p.showsTimeAxis, j % 3 == 2) << j;
    EXPECT_EQ(p.height, j % 3 == 2 ? h + 22 : h) << j;
  }
  EXPECT_TRUE(pageGeometry(0, 3, 800, 1000).empty());
  EXPECT_TRUE(pageGeometry(2, 0, 800, 1000).empty());
}

TEST(PageSettings, RefusesLayoutsThatCannotPrintOrWouldNeverEnd) {
  struct Case {
    const char* name;
    int strips;
    bool fit;
    double seconds;
    int channels;
    int samples;
    bool ok;
  };
  // At 1 ms per sample, 0.0001 s is a tenth of a sample, so a strip would hold none and the pages
  // would not advance. 1e12 s is 1e15 samples, more than a 32-bit int holds, and must still be
  // accepted.
  for (const Case& c :
       {Case{"plain", 4, false, 1.0, 1, 10000, true}, Case{"no strips", 0, false, 1.0, 1, 10000, false},
        Case{"no channel", 2, false, 1.0, 0, 10000, false},
        Case{"shorter than a sample", 2, false, 0.0001, 1, 10000, false},
        Case{"zero length", 2, false, 0.0, 1, 10000, false},
        Case{"negative length", 2, false, -1.0, 1, 10000, false},
        Case{"fit ignores the length", 3, true, 0.0, 1, 2, true},
        Case{"longer than the recording", 2, false, 1e12, 1, 10000, true}}) {
    PageSettings s;
    s.strips = c.strips;
    s.fit = c.fit;
    s.stripSeconds = c.seconds;
    // An empty problem text means the settings can print.
    EXPECT_EQ(pageSettingsProblem(s, 1.0, c.samples, c.channels).empty(), c.ok) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
