// The peak and peak-waveform panels from the GUI: the road from a cursor at
// the threshold to the saved table and the saved average, the cursor locks,
// the refusals and the re-initialisation when a recording is opened.
#include "panels/analysis/peaks_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cmath>

#include "analysis/peak_waveform.h"
#include "analysis/peaks.h"
#include "dsp/filter.h"
#include "panels/display/time_window.h"
#include "panels/processing/filter_panel.h"
#include "spike_gui_fixture.h"

namespace vantrel::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPeakSamples = 4000;  // 4 s at 1 kHz
constexpr int kPeriod = 200;        // samples: 5 Hz

class PeakPanel : public SpikeGuiTest {
 protected:
  void SetUp() override {
    SpikeGuiTest::SetUp();
    peaks = peakTool(*gui);
    ASSERT_NE(peaks, nullptr);
  }

  // Channel 0 a sine of 1000 counts (2.44 V), channel 1 a cosine of 500.
  void openSines() {
    writeTvk(dir / "sines.tvk", 2, kPeakSamples, 1000, [](int c, int j) {
      const double phase = 2 * kPi * j / kPeriod + 0.05;
      return static_cast<std::int16_t>(std::lround(c == 0 ? 1000 * std::sin(phase) : 500 * std::cos(phase)));
    });
    ASSERT_EQ(openByDialog(dir / "sines.tvk"), 1);
    main().showPeakAction->trigger();
  }

  PeakControls& p() { return *peaks->peak; }
  std::vector<std::string> resultLines() { return linesOf(p().results->toPlainText().toStdString() + "\n"); }

  PeakTool* peaks = nullptr;
};

// The peak panel's Filter runs the filter panel's settings on the peak
// active channel only (FilterPeakActiveChannel → doFilter).
TEST_F(PeakPanel, FilterRunsTheFilterPanelOnThePeakActiveChannel) {
  openSines();
  FilterControls& f = *filterTool(*gui)->controls;
  f.type->setCurrentIndex(1);  // low-pass
  f.lowpassHz->setValue(20);
  f.replace->setChecked(true);
  const std::vector<double> before0 = app.rec.Ch_in_mV[0];
  const std::vector<double> expected = filterChannel(app.rec.Ch_in_mV[1], app.rec.Dt, f.settings()).value;
  p().activeChannel->setValue(1);
  p().filter->click();
  EXPECT_EQ(app.rec.Ch_in_mV[1], expected);
  EXPECT_EQ(app.rec.Ch_in_mV[0], before0);
}

TEST_F(PeakPanel, TheRoadFromACursorAtTheLevelToTheSavedTable) {
  openSines();
  EXPECT_TRUE(gui->panels.HPeak->isVisible());
  EXPECT_FALSE(p().save->isEnabled());
  EXPECT_TRUE(p().filter->isEnabled());  // the main window wires it to the filter panel

  // One cursor on channel 0's graph at 100 ms, level 0: the boxes follow it.
  placeCursors(0, {QPointF(100.0, 0.0)});
  Get_cursor_Values(*gui);
  EXPECT_DOUBLE_EQ(p().thresholdTime->value(), 100.0);
  EXPECT_DOUBLE_EQ(p().thresholdValue->value(), 0.0);

  QTest::mouseClick(p().detect, Qt::LeftButton);
  const PeakState& s = app.peaks;
  // Crossings every 100 ms from 198 to 3898 ms, and the closing entry.
  ASSERT_EQ(s.NumThresholds, 39);
  const std::vector<std::string> lines = resultLines();
  ASSERT_EQ(lines.size(), 43u);
  EXPECT_EQ(lines[0], "sines");
  EXPECT_EQ(lines[1], "TIME\t\tPeak\tAvg\tType\tThreshT");
  EXPECT_EQ(lines[2], "   100.00\t-0.1221\t\tbase");
  EXPECT_EQ(lines.back().substr(0, 9), "  3999.00");
  EXPECT_EQ(peaks->PeakMarkerHandles.size(), 39u);
  EXPECT_GT(countPixels(graphOf(0), kPeakMinimumColour), 0);
  EXPECT_GT(countPixels(graphOf(0), kPeakMaximumColour), 0);
  EXPECT_TRUE(p().save->isEnabled());

  // The table goes beside the recording; the box then says where.
  p().suffix->setText("_a");
  QTest::mouseClick(p().save, Qt::LeftButton);
  const std::filesystem::path saved = dir / "sines_a_peaks.txt";
  EXPECT_EQ(linesOf(readText(saved)), lines);
  EXPECT_EQ(p().results->toPlainText().toStdString(), "Wrote file:\n" + saved.string());
  // A second save without a new detection writes what the box holds.
  QTest::mouseClick(p().save, Qt::LeftButton);
  EXPECT_EQ(linesOf(readText(saved)), (std::vector<std::string>{"Wrote file:", saved.string()}));
  EXPECT_EQ(p().results->toPlainText().toStdString(), "Wrote file:\n" + saved.string());

  // A detection again replaces the markers; the means plot when asked.
  p().showMeans->setChecked(true);
  const int before = graphOf(0).plotCount();
  QTest::mouseClick(p().detect, Qt::LeftButton);
  EXPECT_EQ(graphOf(0).plotCount(), before + 1);
  EXPECT_TRUE(peaks->PlotMean.handle > 0);
}

// A cursor locked to the data gives a level that is a sample value: the box
// shows it rounded, the detection uses it exactly. On a wave whose rising
// edges pass through that very value, the rounded level (just below it)
// would move every upward crossing.
TEST_F(PeakPanel, ALevelFromACursorLockedToTheDataIsUsedAtFullPrecision) {
  writeTvk(dir / "steps.tvk", 1, kPeakSamples, 1000, [](int, int j) {
    constexpr std::int16_t kWave[] = {-6, -3, 3, 9, 12, 9, 3, -3};
    return kWave[j % 8];
  });
  ASSERT_EQ(openByDialog(dir / "steps.tvk"), 1);
  main().showPeakAction->trigger();
  gui->cursors.Cursor_locked = 1;
  placeCursors(0, {QPointF(2.0, 0.0)});  // onto the sample of 3 counts
  Get_cursor_Values(*gui);
  const double exact = app.rec.Ch_in_mV[0][2];
  EXPECT_NE(p().thresholdValue->value(), exact);
  EXPECT_EQ(p().thresholdValue->exactValue(), exact);
  QTest::mouseClick(p().detect, Qt::LeftButton);

  PeakRequest request;
  request.level = exact;
  request.startMs = 2.0;
  request.endMs = main().timeEnd->value();
  request.delayMs = p().delay->value();
  request.deadTimeMs = p().deadTime->value();
  PeakState atExact;
  ASSERT_TRUE(detectPeaks(atExact, app.rec, request).ok());
  EXPECT_EQ(app.peaks.Threshidx, atExact.Threshidx);
  request.level = p().thresholdValue->value();
  PeakState atRounded;
  ASSERT_TRUE(detectPeaks(atRounded, app.rec, request).ok());
  EXPECT_NE(atRounded.Threshidx, atExact.Threshidx);
}

TEST_F(PeakPanel, TwoChannelsMarkBothGraphsAndReversedCursorsGiveTheSameTable) {
  openSines();
  p().thresholdChannel->setValue(1);
  SetPeakChan(*peaks);
  p().endAtCursor2->setChecked(true);
  placeCursors(1, {QPointF(300.0, 0.2), QPointF(1500.0, 0.0)});
  QTest::mouseClick(p().detect, Qt::LeftButton);
  const std::vector<std::string> inOrder = resultLines();
  ASSERT_GT(inOrder.size(), 5u);
  EXPECT_EQ(inOrder[1], "TIME\t\tPeak\tAvg\tType\tMinTh\tMaxTh\tAvgTh\tThreshT");
  EXPECT_EQ(inOrder.back().substr(0, 9), "  1500.00");
  EXPECT_TRUE(peaks->PeakMarkerHandles.empty());
  EXPECT_EQ(peaks->PeakMarkerHandlesActive.size(), peaks->PeakMarkerHandlesThreshold.size());
  EXPECT_GT(countPixels(graphOf(1), kThresholdMaximumColour), 0);

  placeCursors(1, {QPointF(1500.0, 0.0), QPointF(300.0, 0.2)});
  QTest::mouseClick(p().detect, Qt::LeftButton);
  EXPECT_EQ(resultLines(), inOrder);
}

TEST_F(PeakPanel, RefusalsLeaveTheResultsAsTheyWere) {
  openSines();
  QTest::mouseClick(p().detect, Qt::LeftButton);
  EXPECT_EQ(dialogs.messages().back(), std::string("Error!|") + kNeedAtleastOneCursor);
  EXPECT_EQ(app.peaks.NumThresholds, 0);

  // The threshold channel switched off.
  placeCursors(0, {QPointF(100.0, 0.0)});
  main().CHECK[1]->click();
  p().thresholdChannel->setValue(1);
  SetPeakChan(*peaks);
  QTest::mouseClick(p().detect, Qt::LeftButton);
  EXPECT_NE(dialogs.messages().back().find("not shown"), std::string::npos);

  // Zoom mode: the panel does not open.
  gui->panels.HPeak->hide();
  gui->timeWindow.ZoomIn = 1;
  main().showPeakAction->trigger();
  EXPECT_EQ(dialogs.messages().back(), std::string("Error!!!|") + kZoomIsOnMessage);
  EXPECT_FALSE(gui->panels.HPeak->isVisible());
}

TEST_F(PeakPanel, LockedCursorsReturnToTheLockedTimeAndValue) {
  openSines();
  placeCursors(0, {QPointF(100.0, 0.5)});
  Get_cursor_Values(*gui);
  p().lockTime->click();
  EXPECT_EQ(app.peaks.LockPeakCursorT, 1);
  ui::Graph& graph = graphOf(0);
  graph.setCursorPosition(1, 700.0, -1.0);
  Get_cursor_Values(*gui);
  EXPECT_DOUBLE_EQ(graph.cursorPosition(1).x(), 100.0);
  EXPECT_DOUBLE_EQ(graph.cursorPosition(1).y(), -1.0);
  EXPECT_DOUBLE_EQ(p().thresholdTime->value(), 100.0);
  EXPECT_DOUBLE_EQ(p().thresholdValue->value(), -1.0);

  p().lockValue->click();
  graph.setCursorPosition(1, 900.0, 2.0);
  Get_cursor_Values(*gui);
  EXPECT_EQ(graph.cursorPosition(1), QPointF(100.0, -1.0));

  // Opening a recording keeps the locks: the graph gets a single cursor at them.
  placeCursors(0, {QPointF(10.0, 0.0), QPointF(20.0, 0.0)});
  ASSERT_EQ(openByDialog(dir / "sines.tvk"), 1);
  ASSERT_EQ(graphOf(0).cursorCount(), 1);
  EXPECT_EQ(graphOf(0).cursorPosition(1), QPointF(100.0, -1.0));
}

TEST_F(PeakPanel, CutAndAveragePeakWaveformsThenSaveThem) {
  openSines();
  QTest::mouseClick(p().cut, Qt::LeftButton);
  EXPECT_EQ(dialogs.messages().back(), std::string("Error!|") + kNeedAtleastTwoCursors);
  placeCursors(0, {QPointF(150.0, 0.0), QPointF(2250.0, 0.0)});
  QTest::mouseClick(p().cut, Qt::LeftButton);
  EXPECT_EQ(dialogs.messages().back(), std::string("Error!|") + kDetectBeforeCut);

  QTest::mouseClick(p().detect, Qt::LeftButton);
  ASSERT_GT(app.peaks.NumThresholds, 20);
  QTest::mouseClick(p().cut, Qt::LeftButton);
  PeakWaveformControls& w = *peaks->waveform;
  EXPECT_TRUE(gui->panels.HPWaveform->isVisible());
  EXPECT_TRUE(w.extract->isEnabled());
  EXPECT_FALSE(w.save->isEnabled());
  EXPECT_EQ(w.cycleCount->value(), 10);
  EXPECT_DOUBLE_EQ(w.length->value(), 2000.0);
  EXPECT_EQ(app.peakWaveform.CycleDur, kPeriod);
  EXPECT_EQ(w.graph->plotCount(), 1);
  EXPECT_GT(countPixels(graphOf(0), kPredictedCrossingColour), 0);

  QTest::mouseClick(w.extract, Qt::LeftButton);
  EXPECT_TRUE(w.save->isEnabled());
  dialogs.fileAnswers.push_back({2, dir / "average"});
  QTest::mouseClick(w.save, Qt::LeftButton);
  const std::vector<std::string> rows = linesOf(readText(dir / "average.txt"));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPeriod));
  double t = -1, v = 0, extra = 0;
  EXPECT_EQ(std::sscanf(rows[50].c_str(), "%lf %lf %lf", &t, &v, &extra), 2) << rows[50];
  EXPECT_DOUBLE_EQ(t, 50.0);
  EXPECT_NEAR(v, 1000 * 0.00244141, 0.01);  // a quarter period after the upward crossing
  EXPECT_EQ(dialogs.messages().back().rfind("SAVED|", 0), 0u);

  // Cursors closer than two crossings of the direction.
  placeCursors(0, {QPointF(150.0, 0.0), QPointF(300.0, 0.0)});
  QTest::mouseClick(p().cut, Qt::LeftButton);
  EXPECT_EQ(dialogs.messages().back(), std::string("Error!|") + kCursorsTooClose);
  EXPECT_FALSE(w.extract->isEnabled());
}

TEST_F(PeakPanel, TheFilterCommandRunsTheHookTheMainWindowSets) {
  openSines();
  std::vector<int> filtered;
  setPeakFilter(*peaks, [&filtered](int channel) { filtered.push_back(channel); });
  EXPECT_TRUE(p().filter->isEnabled());
  p().activeChannel->setValue(1);
  SetPeakChan(*peaks);
  QTest::mouseClick(p().filter, Qt::LeftButton);
  EXPECT_EQ(filtered, std::vector<int>{1});
}

TEST_F(PeakPanel, OpeningARecordingReinitialisesTheDetection) {
  openSines();
  placeCursors(0, {QPointF(100.0, 0.0)});
  QTest::mouseClick(p().detect, Qt::LeftButton);
  ASSERT_GT(app.peaks.NumThresholds, 0);
  ASSERT_EQ(openByDialog(dir / "sines.tvk"), 1);
  EXPECT_EQ(app.peaks.NumThresholds, 0);
  EXPECT_TRUE(p().results->toPlainText().isEmpty());
  EXPECT_FALSE(p().save->isEnabled());
  EXPECT_FALSE(peaks->waveform->extract->isEnabled());
}

}  // namespace
}  // namespace vantrel::test
