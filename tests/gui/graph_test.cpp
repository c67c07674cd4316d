// The Graph control: the min/max pyramid behind waveform plots, plot handles,
// axis ranges, cursors, the events sent to the callback, and rendering.
#include "ui/graph.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "ui/minmax_pyramid.h"

namespace vantrel::ui {
namespace {

// Builds a random walk: each sample adds a normally distributed step to a running sum, so
// neighbours stay close while distant stretches drift apart. An extreme taken from the wrong
// stretch is therefore likely to fall outside a narrow comparison. The fixed seed repeats the same
// trace on every run.
std::vector<double> randomTrace(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> v(n);
  double walk = 0.0;
  for (double& x : v) x = (walk += noise(rng));
  return v;
}

// Scans every sample as the reference for the pyramid. Both ends are floored and clamped to [0,
// size] before the cast, because converting a negative double to size_t is undefined. The scan is
// half-open: a window of -5000 to -4000 gives a = b = 0, adds nothing and returns the default
// Extremes.
Extremes bruteForce(const std::vector<double>& v, double from, double to) {
  Extremes e;
  const auto a = static_cast<std::size_t>(std::clamp(std::floor(from), 0.0, double(v.size())));
  const auto b = static_cast<std::size_t>(std::clamp(std::floor(to), 0.0, double(v.size())));
  for (std::size_t i = a; i < b; ++i) e.add(v[i]);
  return e;
}

TEST(MinMaxPyramid, ColumnsHoldEveryExtremeOnceAndNothingFromFarAway) {
  // An odd length leaves a partial last block at any even block size.
  const std::vector<double> v = randomTrace(300'001, 7);
  const MinMaxPyramid pyramid(v);
  EXPECT_EQ(pyramid.overall().min, *std::min_element(v.begin(), v.end()));
  EXPECT_EQ(pyramid.overall().max, *std::max_element(v.begin(), v.end()));

  // first is the sample index where column 0 starts and may be negative or fractional; perColumn
  // is the width of a column in samples.
  struct Case {
    double first, perColumn;
    int columns;
  };
  // Raw columns, each pyramid level, windows hanging off either end.
  for (const Case& c : {Case{0, 3.5, 400}, Case{1234.5, 40, 900}, Case{0, 187.5, 1600},
                        Case{99'000, 5000, 37}, Case{-5000, 1000, 400}, Case{250'000, 997, 1600}}) {
    std::vector<Extremes> columns(static_cast<std::size_t>(c.columns));
    pyramid.columnExtremes(c.first, c.perColumn, columns);
    Extremes all;
    for (int k = 0; k < c.columns; ++k) {
      const Extremes& e = columns[static_cast<std::size_t>(k)];
      const double from = c.first + k * c.perColumn, to = from + c.perColumn;
      // Columns wholly outside the data must be reported as empty. With first -5000 and 1000 per
      // column, column 4 ends at 0 and column 306 starts at 301'000, so both are empty, while
      // column 305 starts at 300'000 and still holds the last sample.
      if (to <= 0 || from >= double(v.size())) {
        EXPECT_TRUE(e.empty);
        continue;
      }
      ASSERT_FALSE(e.empty) << k;
      // Within the column widened by one block of the level used (float precision).
      const double slack = c.perColumn;
      // A block that straddles a column's edge may bring in samples from next door, so the
      // reference window reaches one column width further on both sides.
      const Extremes near = bruteForce(v, from - slack, to + slack);
      // The tolerance is relative, for float rounding of large values, plus a small absolute part
      // that keeps it above zero when the extreme is near 0. A minimum of -200 may be off by about
      // 0.02.
      EXPECT_GE(e.min, near.min - 1e-4 * std::abs(near.min) - 1e-6);
      EXPECT_LE(e.max, near.max + 1e-4 * std::abs(near.max) + 1e-6);
      all.add(e);
    }
    // Together the columns reach the extremes of the whole window.
    const Extremes window = bruteForce(v, c.first, c.first + c.perColumn * c.columns);
    // The checks per column only catch extremes that are too wide; a column that lost its peak
    // would pass them. Comparing the union of the columns with the whole window catches a lost
    // peak.
    EXPECT_NEAR(all.min, window.min, 1e-4 * std::abs(window.min) + 1e-6) << c.first << " " << c.perColumn;
    EXPECT_NEAR(all.max, window.max, 1e-4 * std::abs(window.max) + 1e-6);
  }
}

TEST(MinMaxPyramid, ASingleSpikeShowsInItsOwnColumn) {
  // The first sample, one close to it, the very last one and one in the middle. Integer division
  // names the column: 123'457 / 1000 is 123, and 999'999 falls in column 999, the last.
  for (std::size_t spikeAt : {0ul, 17ul, 999'999ul, 123'457ul}) {
    std::vector<double> v(1'000'000, 0.0);
    v[spikeAt] = 5.0;
    const MinMaxPyramid pyramid(v);
    std::vector<Extremes> columns(1000);
    pyramid.columnExtremes(0.0, 1000.0, columns);
    for (std::size_t k = 0; k < columns.size(); ++k)
      EXPECT_EQ(columns[k].max, k == spikeAt / 1000 ? 5.0 : 0.0) << k;
  }
}

// Envelopes built from interleaved raw counts, before any value exists, are
// the envelopes of the values those counts convert to: negative factors swap
// a block's extremes, offsets shift them, partial last blocks count.
TEST(MinMaxPyramid, FromCountsIsTheEnvelopeOfTheConvertedValues) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> count(-32768, 32767);
  for (int channels : {1, 2, 3, 4, 8, 11}) {
    // A single frame, a short run and a long one; both 17 and 70'001 are odd, so the last block is
    // cut short.
    for (std::size_t frames : {std::size_t{1}, std::size_t{17}, std::size_t{70'001}}) {
      std::vector<std::int16_t> counts(frames * static_cast<std::size_t>(channels));
      for (std::int16_t& x : counts) x = static_cast<std::int16_t>(count(rng));
      std::vector<CountConversion> conversions;
      // Signs alternate and the offset vanishes on every third channel, so the first four channels
      // cover each pairing of factor sign and offset: 0.01 with 0, -0.3 with 5, 0.03 with 5, -0.3
      // with 0. The even channels also differ in scale, which exposes a mix-up between them.
      for (int c = 0; c < channels; ++c) conversions.push_back({c % 2 == 0 ? 0.01 * (c + 1) : -0.3, c % 3 == 0 ? 0.0 : 5.0});
      const auto built = MinMaxPyramid::fromCounts(counts.data(), frames, channels, conversions);
      ASSERT_EQ(built.size(), static_cast<std::size_t>(channels));
      // Read from the file instead of the mapping (here a copy of the counts,
      // read in chunks): the same envelopes, byte for byte.
      struct CopyFile : CountFile {
        // Holds 16-bit counts despite its name, so its indices are counts and not byte offsets.
        std::vector<std::int16_t> bytes;
        // Here first is an index into the interleaved counts of all channels. Nothing is checked,
        // so first + out.size() must not pass the end of the copy.
        void read(std::size_t first, std::span<std::int16_t> out) const override {
          std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
        }
      } file;
      file.bytes = counts;
      const auto read = MinMaxPyramid::fromCounts(counts.data(), frames, channels, conversions, &file);
      for (std::size_t c = 0; c < built.size(); ++c) {
        std::vector<char> a, b;
        built[c]->save(a);
        read[c]->save(b);
        EXPECT_EQ(a, b) << channels << " channels, " << frames << " frames, channel " << c;
      }
      // Converts one channel the plain way, as the reference. Frames are interleaved, so channel c
      // of frame j sits at j * channels + c: with 3 channels, channel 2 of frame 4 is count 14.
      const auto valuesOf = [&](int c) {
        std::vector<double> values;
        for (std::size_t j = 0; j < frames; ++j)
          values.push_back(conversions[static_cast<std::size_t>(c)](counts[j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]));
        return values;
      };
      // Compares 120 columns starting at sample 3 with exact equality, since both sides should
      // round the same values alike. With a single frame the window lies past the data, so only
      // the empty flags are compared. A failed ASSERT leaves just this lambda, and the remaining
      // zooms and channels still run.
      const auto sameColumns = [](const MinMaxPyramid& p, const MinMaxPyramid& reference, double perColumn) {
        std::vector<Extremes> a(120), b(120);
        p.columnExtremes(3.0, perColumn, a);
        reference.columnExtremes(3.0, perColumn, b);
        for (std::size_t k = 0; k < a.size(); ++k) {
          ASSERT_EQ(a[k].empty, b[k].empty) << perColumn << " per column, column " << k;
          if (!a[k].empty) {
            ASSERT_EQ(a[k].min, b[k].min) << perColumn << " per column, column " << k;
            ASSERT_EQ(a[k].max, b[k].max) << perColumn << " per column, column " << k;
          }
        }
      };
      for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames, channel " << c);
        const std::vector<double> values = valuesOf(c);
        const MinMaxPyramid reference(values);
        const MinMaxPyramid& p = *built[static_cast<std::size_t>(c)];
        EXPECT_EQ(p.overall().min, reference.overall().min);
        EXPECT_EQ(p.overall().max, reference.overall().max);
        EXPECT_EQ(p.samples()[frames - 1], values.back());
        // The last width fits the whole recording into 50 columns, so the 120 columns asked for
        // also run far past the end.
        for (double perColumn : {0.7, 5.0, 40.0, 700.0, static_cast<double>(frames) / 50.0})
          sameColumns(p, reference, perColumn);
      }
      // Graph by graph at one zoom, as a repaint draws them: the channels
      // after the first take their columns from the first one's pass.
      for (double perColumn : {0.7, 5.0, 20.0}) {
        // The zoom is the outer loop here, unlike above, so that consecutive calls ask different
        // channels for the same window. Swapping the loops would no longer exercise the shared
        // pass.
        for (int c = 0; c < channels; ++c) {
          SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames, channel " << c);
          // The temporary vector from valuesOf lives until the end of this full expression, so it
          // outlasts the comparison that uses the reference pyramid.
          sameColumns(*built[static_cast<std::size_t>(c)], MinMaxPyramid(valuesOf(c)), perColumn);
        }
      }
    }
  }
}

// A channel of counts too long for the finest level starts one level up: it
// takes a sixteenth of the memory, draws wide columns from the same blocks,
// and narrow ones from the samples themselves, exactly.
TEST(MinMaxPyramid, ALongChannelOfCountsStartsOneLevelUp) {
  // Just over the limit, so that fromCounts drops the finest level.
  const std::size_t frames = MinMaxPyramid::kFineLevelLimit + 1'001;
  std::vector<std::int16_t> counts(frames);
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> count(-32768, 32767);
  for (std::int16_t& x : counts) x = static_cast<std::int16_t>(count(rng));
  const std::vector<CountConversion> conversion = {{-0.02, 1.5}};
  const auto built = MinMaxPyramid::fromCounts(counts.data(), frames, 1, conversion);
  const MinMaxPyramid& coarse = *built[0];
  // The reference is built by the constructor over the same counts and conversion, and keeps the
  // finest level whatever the length.
  const MinMaxPyramid fine(ChannelSamples{nullptr, counts.data(), 1, frames, conversion[0]});
  // Asking for a factor of 12 instead of the full 16 leaves some slack for memory that does not
  // shrink with the level.
  EXPECT_LT(coarse.memoryBytes() * 12, fine.memoryBytes());
  EXPECT_EQ(coarse.overall().min, fine.overall().min);
  EXPECT_EQ(coarse.overall().max, fine.overall().max);
  // The widths 511 and 600 lie on either side of 512, where the expected result changes from exact
  // samples to blocks.
  for (double perColumn : {0.7, 5.0, 100.0, 511.0, 600.0, 5'000.0, static_cast<double>(frames) / 100.0}) {
    SCOPED_TRACE(perColumn);
    // The 120 columns start 130 widths before the end and so stop ten widths short of it. At
    // frames / 100 per column the start is negative, which leaves the first 30 columns or so
    // before the data.
    const double first = static_cast<double>(frames) - 130.0 * perColumn;
    std::vector<Extremes> a(120), b(120);
    coarse.columnExtremes(first, perColumn, a);
    fine.columnExtremes(first, perColumn, b);
    for (std::size_t k = 0; k < a.size(); ++k) {
      Extremes want = b[k];
      // Wide columns must equal those of the finer pyramid. Narrow ones are recomputed from the
      // counts, because the finer pyramid may widen a column to its own block edges.
      if (perColumn < 512.0) {  // below two blocks of 256: the samples of the column
        want = {};
        const auto begin = static_cast<std::size_t>(std::floor(first + static_cast<double>(k) * perColumn));
        const auto end = static_cast<std::size_t>(std::floor(first + static_cast<double>(k + 1) * perColumn));
        // A column narrower than a sample can floor both ends to the same index; begin + 1 makes
        // it show that one sample. From 100.1 to 100.8, begin and end are both 100 and sample 100
        // is read.
        for (std::size_t j = begin; j < std::max(end, begin + 1); ++j) want.add(conversion[0](counts[j]));
      }
      ASSERT_EQ(a[k].empty, want.empty) << k;
      ASSERT_EQ(a[k].min, want.min) << k;
      ASSERT_EQ(a[k].max, want.max) << k;
    }
  }
}

TEST(MinMaxPyramid, TakesAtMostAnEighthOfTheSamplesMemoryAndSkipsNaN) {
  std::vector<double> v = randomTrace(1 << 20, 3);
  // Comparisons with NaN are false, so a NaN taken as the starting extreme would never be
  // replaced.
  v[10] = std::nan("");
  const MinMaxPyramid pyramid(v);
  // A double has 8 bytes, so the bound comes to one byte per sample: 1'048'576 bytes for this
  // trace.
  EXPECT_LE(pyramid.memoryBytes(), v.size() * sizeof(double) / 8);
  EXPECT_FALSE(std::isnan(pyramid.overall().min));
  const std::vector<double> empty;
  EXPECT_TRUE(MinMaxPyramid(empty).overall().empty);
}

TEST(Graph, PlotHandlesAreDistinctAndDeleteOnlyTheirPlot) {
  Graph g;
  const std::vector<double> y = {1, 2, 3};
  const PlotHandle a = g.plotWaveform(y, 0, 1, 0xFF0000);
  const PlotHandle b = g.plotLine(0, 0, 1, 1, 0);
  const PlotHandle c = g.plotRectangle(0, 0, 1, 1, 0);
  const PlotHandle d = g.plotPoint(1, 1, 0);
  const PlotHandle e = g.plotXY(y, y, 0, XYStyle::Markers);
  const std::vector<PlotHandle> handles = {a, b, c, d, e};
  for (PlotHandle h : handles) EXPECT_GT(h, 0);
  // A set drops duplicates, so equal sizes mean five different handles.
  EXPECT_EQ(std::set<PlotHandle>(handles.begin(), handles.end()).size(), handles.size());
  EXPECT_TRUE(g.deletePlot(c));
  // A handle that was already deleted is refused and does not remove another plot; the count of 4
  // below confirms it.
  EXPECT_FALSE(g.deletePlot(c));
  EXPECT_FALSE(g.deletePlot(-1));
  EXPECT_EQ(g.plotCount(), 4);
  EXPECT_TRUE(g.hasPlot(a));
  g.deleteAllPlots();
  EXPECT_EQ(g.plotCount(), 0);
  // A handle is never reused.
  EXPECT_GT(g.plotPoint(0, 0, 0), e);
}

TEST(Graph, AutoscaleCoversAllDataWithRoundEndsAndFixedRangesStay) {
  Graph g;
  const std::vector<double> y = {-61.3, -40.2, 12.7, -55.0};
  g.plotWaveform(y, 0.0, 0.5, 0);
  AxisRange r = g.yRange();
  EXPECT_LE(r.min, -61.3);
  EXPECT_GE(r.max, 12.7);
  // Rounding the ends outwards may not waste the view: the data span 74, so the range must stay
  // under 148.
  EXPECT_LT(r.max - r.min, 2 * (12.7 + 61.3));
  EXPECT_DOUBLE_EQ(g.xRange().min, 0.0);
  // Four samples 0.5 apart end at 3 * 0.5 = 1.5. The x range is expected to end exactly there,
  // while the y range may be rounded outwards.
  EXPECT_DOUBLE_EQ(g.xRange().max, 1.5);
  g.plotLine(0, 100, 1, 100, 0);  // every plot counts
  EXPECT_GE(g.yRange().max, 100.0);

  g.setYRange(-5, 20);
  // Added while the range is fixed, the point must not move it, yet it has to count once
  // autoscaling is back on.
  g.plotPoint(0, 1000, 0);
  EXPECT_FALSE(g.yAutoscale());
  EXPECT_EQ(g.yRange().min, -5);
  EXPECT_EQ(g.yRange().max, 20);
  g.setYAutoscale();
  EXPECT_GE(g.yRange().max, 1000.0);

  // Equal samples have no height of their own; the range has to open around 3.0, or there would be
  // nothing to divide the plot height by.
  Graph flat;
  const std::vector<double> same(10, 3.0);
  flat.plotWaveform(same, 0, 1, 0);
  EXPECT_LT(flat.yRange().min, 3.0);
  EXPECT_GT(flat.yRange().max, 3.0);
}

TEST(Graph, CursorsSnapToTheNearestSampleOrStayWhereTheyArePut) {
  Graph g;
  std::vector<double> y(40);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = double(i) * 10.0;
  g.plotWaveform(y, 0.0, 0.5, 0);
  g.setCursorCount(2);
  EXPECT_EQ(g.cursorCount(), 2);
  EXPECT_EQ(g.cursorAppearance(1).colour, 0x000000);
  EXPECT_EQ(g.cursorAppearance(2).colour, 0xFF0000);

  struct Case {
    double x, expectX, expectY;
  };
  // Samples lie 0.5 apart with y = 10 * index. 12.7 / 0.5 is 25.4 and snaps to sample 25 (12.5,
  // 250); 12.8 gives 25.6 and sample 26 (13.0, 260). Positions beyond the data take the first or
  // last sample, and the y passed in has no effect.
  for (const Case& c :
       {Case{12.7, 12.5, 250.0}, Case{12.8, 13.0, 260.0}, Case{-3.0, 0.0, 0.0}, Case{99.0, 19.5, 390.0}}) {
    g.setCursorPosition(1, c.x, 0.0);
    EXPECT_DOUBLE_EQ(g.cursorPosition(1).x(), c.expectX) << c.x;
    EXPECT_DOUBLE_EQ(g.cursorPosition(1).y(), c.expectY) << c.x;
  }
  // Read, change one field, write back: this way the cursor's other settings, such as its colour,
  // are kept.
  CursorAppearance free = g.cursorAppearance(2);
  free.mode = CursorMode::FreeForm;
  g.setCursorAppearance(2, free);
  g.setCursorPosition(2, 12.7, -8.0);
  EXPECT_EQ(g.cursorPosition(2), QPointF(12.7, -8.0));
  // Fewer cursors keep the first; more never exceed two.
  g.setCursorCount(1);
  EXPECT_DOUBLE_EQ(g.cursorPosition(1).x(), 19.5);
  g.setCursorCount(5);
  EXPECT_EQ(g.cursorCount(), 2);
  g.setCursorCount(0);
  // Cursors are numbered from 1, so 0 stands for no active cursor.
  EXPECT_EQ(g.activeCursor(), 0);
}

// A copy of one callback's arguments, kept so that a test can examine them after the events have
// run.
struct Recorded {
  GraphEvent event;
  std::intptr_t data;
  int cursor;
  QPointF position;
  int key;
};

// A shown 400 x 200 graph whose trace is y = x at 0 to 100, with both ranges fixed at 0 to 100.
// Pixel positions thus stay put during a test, and a snapped cursor has equal coordinates. The
// callback is set after the plot and the ranges; it records each event and returns 1 only while
// swallowKeys is set.
class GraphEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    g.resize(400, 200);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = double(i);
    g.plotWaveform(samples, 0.0, 1.0, 0);
    g.setXRange(0, 100);
    g.setYRange(0, 100);
    g.setCallback(
        [this](Graph&, GraphEvent e, const GraphEventArgs& a) {
          events.push_back({e, a.callbackData, a.cursor, a.position, a.key});
          return swallowKeys ? 1 : 0;
        },
        42);
    g.show();
  }
  // Rounds to a whole pixel, which covers at least a quarter of a unit in x and half a unit in y
  // here. Positions read back after a click therefore need a tolerance.
  QPoint pixelOf(double x, double y) { return g.toPixel(QPointF(x, y)).toPoint(); }
  std::vector<GraphEvent> kinds() const {
    std::vector<GraphEvent> k;
    for (const Recorded& r : events) k.push_back(r.event);
    return k;
  }

  Graph g;
  std::vector<double> samples = std::vector<double>(101);
  std::vector<Recorded> events;
  bool swallowKeys = false;
};

TEST_F(GraphEvents, DraggingACursorSendsClickValueChangesAndACommit) {
  g.setCursorCount(2);
  g.setCursorPosition(1, 20, 20);
  g.setCursorPosition(2, 80, 80);
  QTest::mousePress(&g, Qt::LeftButton, {}, pixelOf(79, 50));  // grabs cursor 2, the nearer
  QTest::mouseMove(&g, pixelOf(60, 50));
  QTest::mouseRelease(&g, Qt::LeftButton, {}, pixelOf(60, 50));

  // The order is part of the contract: the button first, then the changes while the cursor moves,
  // and one commit at the end.
  EXPECT_EQ(kinds(), (std::vector<GraphEvent>{GraphEvent::LeftClick, GraphEvent::ValueChanged,
                                              GraphEvent::ValueChanged, GraphEvent::Commit}));
  for (const Recorded& r : events) EXPECT_EQ(r.data, 42);
  EXPECT_EQ(events.back().cursor, 2);
  EXPECT_EQ(g.activeCursor(), 2);
  // Snapped to the sample nearest the release.
  EXPECT_NEAR(g.cursorPosition(2).x(), 60.0, 1.0);
  // The trace is y = x, so equal coordinates show that the cursor sits on a sample and did not
  // take the mouse's y of 50.
  EXPECT_DOUBLE_EQ(g.cursorPosition(2).y(), g.cursorPosition(2).x());
  EXPECT_EQ(events.back().position, g.cursorPosition(2));
  EXPECT_DOUBLE_EQ(g.cursorPosition(1).x(), 20.0);
}

TEST_F(GraphEvents, AClickAwayFromTheCursorsMovesTheActiveOne) {
  g.setCursorCount(1);
  CursorAppearance free = g.cursorAppearance(1);
  free.mode = CursorMode::FreeForm;
  g.setCursorAppearance(1, free);
  QTest::mouseClick(&g, Qt::LeftButton, {}, pixelOf(25, 75));
  EXPECT_EQ(kinds().back(), GraphEvent::Commit);
  EXPECT_NEAR(g.cursorPosition(1).x(), 25.0, 0.5);
  // A snapped cursor at x = 25 would have y = 25; 75 shows that the free-form cursor follows the
  // mouse in both directions.
  EXPECT_NEAR(g.cursorPosition(1).y(), 75.0, 1.0);
}

TEST_F(GraphEvents, WithoutCursorsClicksReportOnlyTheButton) {
  QTest::mouseClick(&g, Qt::LeftButton, {}, pixelOf(50, 50));
  QTest::mouseClick(&g, Qt::RightButton, {}, pixelOf(50, 50));
  EXPECT_EQ(kinds(), (std::vector<GraphEvent>{GraphEvent::LeftClick, GraphEvent::RightClick}));
  EXPECT_NEAR(events[0].position.x(), 50.0, 0.5);
}

TEST_F(GraphEvents, KeysReachTheCallbackWhichMaySwallowThem) {
  QTest::keyClick(&g, Qt::Key_Left);
  swallowKeys = true;
  QTest::keyClick(&g, Qt::Key_End);
  // The callback records before it returns, so the swallowed key appears here as well. ASSERT
  // guards the two indexed reads below.
  ASSERT_EQ(kinds(), (std::vector<GraphEvent>{GraphEvent::KeyPress, GraphEvent::KeyPress}));
  EXPECT_EQ(events[0].key, Qt::Key_Left);
  EXPECT_EQ(events[1].key, Qt::Key_End);
}

// The rows of a column that hold the colour.
std::vector<int> rowsOf(const QImage& image, int x, QRgb colour) {
  // The mask removes the alpha byte, and only exact matches count, so blended edge pixels are left
  // out. Rows run from top to bottom: front() is the highest point on the screen and back() the
  // lowest.
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if ((image.pixel(x, y) & 0xFFFFFF) == colour) rows.push_back(y);
  }
  return rows;
}

TEST(GraphRender, APlotOnTopIsDrawnOverTheOthersOnScreenAndInPrint) {
  // Two identical flat traces, so the red one has to cover the grey one completely.
  const std::vector<double> grey(100, 1.0), red(100, 1.0);
  Graph g;
  g.resize(400, 200);
  g.setXTickLabelsVisible(false);
  g.setYTickLabelsVisible(false);
  g.setXAutoscale();
  g.setYRange(0, 2);
  g.plotWaveform(grey, 0.0, 1.0, 0x808080);
  const AxisRange before = g.xRange();
  const PlotHandle top = g.plotWaveformOnTop(red, 0.0, 1.0, 0xFF0000);
  EXPECT_EQ(g.xRange().min, before.min);
  EXPECT_EQ(g.xRange().max, before.max);
  const QRectF area = g.plotArea(g.rect());
  // One column serves both pictures because widget and print have the same size.
  const int x = static_cast<int>(area.center().x());
  // On screen (the cached picture, then the plot on top) and in print.
  EXPECT_FALSE(rowsOf(g.grab().toImage(), x, 0xFF0000).empty());
  QImage printed(400, 200, QImage::Format_RGB32);
  QPainter painter(&printed);
  g.render(painter, printed.rect());
  painter.end();
  EXPECT_FALSE(rowsOf(printed, x, 0xFF0000).empty());
  EXPECT_TRUE(rowsOf(printed, x, 0x808080).empty());  // hidden under the red

  EXPECT_TRUE(g.deletePlot(top));
  const QImage after = g.grab().toImage();
  EXPECT_TRUE(rowsOf(after, x, 0xFF0000).empty());
  EXPECT_FALSE(rowsOf(after, x, 0x808080).empty());
  // A plot on top beyond the others widens the autoscaled range.
  const std::vector<double> longer(300, 1.0);
  g.plotWaveformOnTop(longer, 0.0, 1.0, 0xFF0000);
  // 300 samples reach x = 299, where the first trace ended at 99.
  EXPECT_GT(g.xRange().max, before.max);
}

TEST(GraphRender, AOneSampleSpikeInAMillionIsDrawnInTheWholeView) {
  std::vector<double> v(1'000'000, 0.0);
  v[654'321] = 10.0;
  Graph g;
  g.setXTickLabelsVisible(false);
  g.setYTickLabelsVisible(false);
  g.plotWaveform(v, 0.0, 1.0, 0x0000FF);
  g.setYRange(-1, 11);
  QImage image(800, 200, QImage::Format_RGB32);
  QPainter painter(&image);
  g.render(painter, image.rect());
  painter.end();

  const QRectF area = g.plotArea(image.rect());
  // Places the spike by its share of the x range, about 65% of the way across. Each pixel column
  // covers at least 1250 samples, so drawing every nth sample would most likely miss it.
  const int spikeColumn = static_cast<int>(area.left() + 654'321.0 / 1'000'000.0 * area.width());
  int tallest = 0, tallestAt = -1;
  for (int x = static_cast<int>(area.left()) + 1; x < static_cast<int>(area.right()); ++x) {
    const int n = static_cast<int>(rowsOf(image, x, 0x0000FF).size());
    if (n > tallest) tallest = n, tallestAt = x;
  }
  EXPECT_NEAR(tallestAt, spikeColumn, 1);
  // The y range of -1 to 11 is 12 units high and the spike rises from 0 to 10, so its line fills
  // 10/12 of the plot area, less a few pixels of rounding.
  EXPECT_GT(tallest, static_cast<int>(area.height() * 10 / 12) - 3);
}

TEST(GraphRender, AZoomedWindowDrawsTheSamplesThemselves) {
  // A square wave of period 20 samples, viewed 40 samples wide.
  std::vector<double> v(2'000'000);
  // Ten samples low, ten high. At 0.1 per sample each level lasts 1.0 in x.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i / 10) % 2 == 0 ? 0.0 : 1.0;
  Graph g;
  g.setXTickLabelsVisible(false);
  g.setYTickLabelsVisible(false);
  g.plotWaveform(v, 0.0, 0.1, 0xFF0000);
  g.setXRange(100'000.0, 100'004.0);
  g.setYRange(-0.5, 1.5);
  QImage image(400, 100, QImage::Format_RGB32);
  QPainter painter(&image);
  g.render(painter, image.rect());
  painter.end();
  const QRectF area = g.plotArea(image.rect());
  const int low = static_cast<int>(g.toPixel(QPointF(0, 0.0), area).y());
  const int high = static_cast<int>(g.toPixel(QPointF(0, 1.0), area).y());
  // Inside a low stretch only the low level is drawn, inside a high one only the high.
  const int lowX = static_cast<int>(g.toPixel(QPointF(100'000.5, 0), area).x());
  const int highX = static_cast<int>(g.toPixel(QPointF(100'001.5, 0), area).x());
  const std::vector<int> atLow = rowsOf(image, lowX, 0xFF0000);
  const std::vector<int> atHigh = rowsOf(image, highX, 0xFF0000);
  ASSERT_FALSE(atLow.empty());
  ASSERT_FALSE(atHigh.empty());
  EXPECT_NEAR(atLow.front(), low, 1);
  // With both the first and the last coloured row at the low level, no vertical line passes
  // through this column, as an envelope over many samples would draw.
  EXPECT_NEAR(atLow.back(), low, 1);
  EXPECT_NEAR(atHigh.front(), high, 1);
}

// name becomes part of the test's name, so it must be unique and made of letters and digits.
// divisions is a wish and not the number of ticks returned.
struct TickCase {
  const char* name;
  AxisRange range;
  int divisions;
  std::vector<double> ticks;
};

class AxisTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(AxisTicks, FallOnRoundValuesInsideTheRange) {
  const TickCase& c = GetParam();
  EXPECT_EQ(axisTicks(c.range, c.divisions), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Graph, AxisTicks,
    ::testing::Values(
        // A recording of 29990 ms in ten divisions: 0, 5000 ..., not 0, 2999, 5998.
        TickCase{"WholeRecording", {0.0, 29990.0}, 10, {0, 5000, 10000, 15000, 20000, 25000}},
        TickCase{"OffsetWindow",
                 {1234.5, 1734.5},
                 10,
                 {1250, 1300, 1350, 1400, 1450, 1500, 1550, 1600, 1650, 1700}},
        TickCase{"AcrossZero", {-0.3, 0.3}, 4, {-0.2, 0.0, 0.2}},
        TickCase{"TwoStep", {0.0, 8.0}, 4, {0, 2, 4, 6, 8}}, TickCase{"EmptyRange", {1.0, 1.0}, 4, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Graph, TicksNeverReadNegativeZeroAndSpreadWhenLabelsWouldTouch) {
  // Ticks are whole multiples of the step, so the middle one is exactly 0;
  // a value that rounds to zero reads without a sign.
  const std::vector<double> ticks = axisTicks({-0.3, 0.3}, 6);
  ASSERT_EQ(ticks.size(), 7u);
  EXPECT_EQ(tickText(ticks[3], 1), QStringLiteral("0.0"));
  EXPECT_EQ(tickText(-1e-17, 1), QStringLiteral("0.0"));
  EXPECT_EQ(tickText(-0.0, 2), QStringLiteral("0.00"));
  // The sign depends on the rounded value: -0.04 rounds to zero and loses it, -0.06 rounds to -0.1
  // and keeps it.
  EXPECT_EQ(tickText(-0.04, 1), QStringLiteral("0.0"));
  EXPECT_EQ(tickText(-0.06, 1), QStringLiteral("-0.1"));
  // A label needing 700 units of room takes a step of 1000, not 500.
  EXPECT_EQ(axisTicks({0.0, 3000.0}, 10, 700.0), (std::vector<double>{0, 1000, 2000, 3000}));
}

// Powers of a spectrum reach 1e8: fixed-point labels would run out of the
// room left of the plot area and lose their leading digits. Every label must
// fit, read back as its tick, and differ from its neighbours.
TEST(Graph, TickLabelsFitTheirRoomAndReadBackAsTheirTicks) {
  QFont font;
  font.setPointSizeF(7.5);
  const QFontMetrics fm(font);
  const double room = 51.0;  // the y labels' room in a graph with tick labels
  struct Case {
    const char* name;
    AxisRange range;
    int digits;
  };
  // The tiny case has a step of 1e-8, which six fixed decimals would print as 0.000000 for every
  // tick; the large ones overrun the room instead.
  for (const Case& c : {Case{"powers", {0.0, 1.2e8}, 0}, Case{"negative powers", {-3.5e9, 1e9}, 0},
                        Case{"tiny", {0.0, 6e-8}, 6}, Case{"ordinary", {-2.5, 2.5}, 1}}) {
    const std::vector<double> ticks = axisTicks(c.range, 6);
    ASSERT_GE(ticks.size(), 3u) << c.name;
    const std::vector<QString> labels = tickLabels(ticks, c.digits, fm, room);
    ASSERT_EQ(labels.size(), ticks.size()) << c.name;
    const double step = ticks[1] - ticks[0];
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      EXPECT_LE(fm.horizontalAdvance(labels[k]), room) << c.name << " " << labels[k].toStdString();
      bool ok = false;
      // The tolerance follows the step, so it suits ticks of 1e8 and 1e-8 alike. This call also
      // fills ok, which is why ok is checked afterwards: a failed conversion returns 0 and would
      // pass for the tick at 0.
      EXPECT_NEAR(labels[k].toDouble(&ok), ticks[k], step * 1e-6) << c.name << " " << labels[k].toStdString();
      EXPECT_TRUE(ok) << labels[k].toStdString();
      if (k > 0) {
        EXPECT_NE(labels[k], labels[k - 1]) << c.name;
      }
    }
  }
  // Fixed-point labels stay where they fit.
  EXPECT_EQ(tickLabels({-2.0, 0.0, 2.0}, 1, fm, room), (std::vector<QString>{"-2.0", "0.0", "2.0"}));
  EXPECT_EQ(scientificTickText(1.2e8, 1), QStringLiteral("1.2e8"));
  EXPECT_EQ(scientificTickText(-4e-7, 0), QStringLiteral("-4e-7"));
  // At one decimal 9.96 rounds to 10.0, so the mantissa goes back to 1 and the exponent rises from
  // 7 to 8; the trailing zero is dropped.
  EXPECT_EQ(scientificTickText(9.96e7, 1), QStringLiteral("1e8"));
}

TEST(Graph, ASecondCursorStandsAQuarterOfTheViewFromTheFirst) {
  Graph g;
  g.setXRange(0.0, 1000.0);
  g.setYRange(-1.0, 1.0);
  g.setCursorCount(1);
  EXPECT_EQ(g.cursorPosition(1).x(), 500.0);
  g.setCursorCount(2);
  EXPECT_EQ(g.cursorPosition(2).x(), 750.0);
  // Near the right end it goes to the left of cursor 1, inside the view.
  g.setCursorCount(1);
  // A quarter of the view is 250, and 900 + 250 would pass the right end at 1000, so the second
  // cursor goes to 900 - 250 = 650.
  g.setCursorPosition(1, 900.0, 0.0);
  g.setCursorCount(2);
  EXPECT_EQ(g.cursorPosition(2).x(), 650.0);
  // Both new at once: the middle and a quarter to its right.
  g.setCursorCount(0);
  // Removing both cursors must also forget the 900 set above, or cursor 1 would not return to the
  // middle.
  g.setCursorCount(2);
  EXPECT_EQ(g.cursorPosition(1).x(), 500.0);
  EXPECT_EQ(g.cursorPosition(2).x(), 750.0);
}

TEST(Graph, ALongLabelIsCutShortWithTheWholeNameAsItsTooltip) {
  Graph g;
  g.resize(300, 120);
  LabelPlacement placement;
  placement.custom = true;
  // Starting at x = 240 in a widget 300 wide leaves 60 pixels for the label: enough for the short
  // name, too little for the long one.
  placement.topLeft = QPoint(240, 22);
  placement.background = 0xFFFFFF;
  g.setLabelPlacement(placement);
  g.setLabel("Vm");
  EXPECT_EQ(g.shownLabel(), QStringLiteral("Vm"));

  const QString full = QStringLiteral("Voltage (membrane, electrode 2)");
  g.setLabel(full.toStdString());
  const QString shown = g.shownLabel();
  // 0x2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(g.labelBox().right(), g.rect().right());

  placement.maxWidth = 30;
  // The text is not set again, so a change of placement alone has to shorten the label anew.
  g.setLabelPlacement(placement);
  EXPECT_LE(g.labelBox().width(), 30);

  g.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
  const QPoint over = g.labelBox().center();
  QHelpEvent help(QEvent::ToolTip, over, g.mapToGlobal(over));
  // sendEvent delivers the event before it returns, so the tooltip's text can be read on the next
  // line.
  QApplication::sendEvent(&g, &help);
  EXPECT_EQ(QToolTip::text(), full);
  // The tooltip is shared by the whole application and would otherwise stay up for later tests.
  QToolTip::hideText();
}

}  // namespace
}  // namespace vantrel::ui
