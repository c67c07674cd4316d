// The spikes panel from the GUI: the road from a cursor at the threshold to
// the saved results, the enabling of the result commands, the refusals, the
// marks on the graphs and the clearing of the results.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "formats/recording_io.h"
#include "panels/display/channel_layout.h"
#include "panels/display/time_window.h"
#include "spike_gui_fixture.h"
#include "support/paths.h"

namespace vantrel::test {
namespace {

using SpikesPanel = SpikeGuiTest;

template <typename... Args>
std::string format(const char* f, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, f, args...);
  return text;
}

std::int16_t expectedCount(double value) {
  const double t = std::trunc(409.6 * value);
  return static_cast<std::int16_t>(std::clamp(t, -32768.0, 32767.0));
}

bool allEnabled(const SpikesControls& s, bool on) {
  for (QPushButton* b : s.resultCommands()) {
    if (b->isEnabled() != on) return false;
  }
  return true;
}

TEST_F(SpikesPanel, TheRoadFromACursorAtTheThresholdToTheSavedResults) {
  openExample();
  main().showSpikesAction->trigger();
  EXPECT_TRUE(gui->panels.HSpikes->isVisible());
  EXPECT_TRUE(allEnabled(spikes(), false));

  // One cursor, dragged with the mouse to 1.5 V on channel 0's graph.
  placeCursors(0, {QPointF(500.0, 3.0)});
  ui::Graph& graph = graphOf(0);
  const QPoint to = graph.toPixel(QPointF(500.0, 1.5)).toPoint();
  QTest::mousePress(&graph, Qt::LeftButton, {}, graph.toPixel(graph.cursorPosition(1)).toPoint());
  QTest::mouseMove(&graph, to);
  QTest::mouseRelease(&graph, Qt::LeftButton, {}, to);
  const double threshold = graph.cursorPosition(1).y();
  ASSERT_NEAR(threshold, 1.5, 0.3);

  spikes().deadTime->setValue(1.0);
  spikes().burstInterval->setValue(50.0);
  QTest::mouseClick(spikes().extract, Qt::LeftButton);
  const SpikeAnalysis& s = tool->state;
  ASSERT_EQ(s.Num_spikes, 6);
  for (std::size_t i = 0; i < kExampleSpikesMs.size(); ++i)
    EXPECT_NEAR(s.Spike_times[i], kExampleSpikesMs[i], 1e-9);
  EXPECT_DOUBLE_EQ(s.Threshold, threshold);
  EXPECT_EQ(s.bursts.Num_cycles, 3);
  EXPECT_EQ(graph.plotCount(), 2);
  EXPECT_GT(countPixels(graph, kSpikeMarkerColour), 0);
  EXPECT_TRUE(allEnabled(spikes(), true));

  // Between the cursors, cursor 2 left of cursor 1: the worked example.
  placeCursors(0, {QPointF(950.4, 1.0), QPointF(50.7, 1.0)});
  QTest::mouseClick(spikes().extractRange[1], Qt::LeftButton);
  const std::string expectedLine =
      format("%s  %5.2f  %5.2f       %5.2f     %5.2f     %5.2f     %5.2f    %5.2f     %5.2f    %d",
             main().time->text().toStdString().c_str(), 400.0, 100.0, 12.5, 7.5, 387.5, 107.5, 2.5, 0.5, 2);
  EXPECT_EQ(spikes().rangeText[1]->toPlainText().toStdString(), expectedLine);
  EXPECT_EQ(graph.plotCount(), 3);  // the cycle marks
  QTest::mouseClick(spikes().extractRange[1], Qt::LeftButton);
  EXPECT_EQ(graph.plotCount(), 3);  // replaced, not added
  EXPECT_EQ(spikes().triggerSource->currentIndex(), 2);
  EXPECT_DOUBLE_EQ(spikes().windowAfter->value(), 400.0);
  EXPECT_DOUBLE_EQ(spikes().windowBefore->value(), 0.0);

  // Trigger on the two bursts: 4000 samples from each burst start.
  QTest::mouseClick(spikes().trigger, Qt::LeftButton);
  EXPECT_TRUE(gui->panels.HTrigger->isVisible());
  const TriggerAverages& a = s.trigger;
  ASSERT_EQ(a.Num_pts_in_window, 4000);
  const std::vector<double>& x1 = app.rec.Ch_in_mV[1];
  for (int i = 0; i < 4000; i += 499) {
    EXPECT_NEAR(a.Spike_average[1][static_cast<std::size_t>(i)], (x1[1000 + i] + x1[4000 + i]) / 2, 1e-12)
        << i;
  }
  EXPECT_EQ(triggerPanel().graph->plotCount(), 2 * 2 + 1);  // two events on two channels, the event line

  // The result file beside the recording, named after it.
  QTest::mouseClick(spikes().saveData, Qt::LeftButton);
  const std::vector<std::string> lines = linesOf(readText(dir / "rec0012spike.txt"));
  ASSERT_EQ(lines.size(), 21u + kExampleSpikesMs.size());
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "MEANS \t\t<1\t1->2\t>2");
  EXPECT_EQ(lines[2], "cycles \t\t0\t2\t0");
  EXPECT_EQ(lines[3], format("period \t\t%4.1f\t%4.1f\t%4.1f", 0.0, 400.0, 0.0));
  EXPECT_EQ(lines[7], "STDEVs \t\t<1\t1->2\t>2");
  EXPECT_EQ(lines[10], format("interburst \t%4.1f\t%4.1f\t%4.1f", 0.0, 107.5, 0.0));
  EXPECT_EQ(lines[12], "Total Number of Bursts = 3");
  EXPECT_EQ(lines[13], "Bbeg\tBend\tBdur\tPer");
  EXPECT_EQ(lines[14], "100.0\t120.0\t20.0\t300.0");
  EXPECT_EQ(lines[15], "400.0\t405.0\t5.0\t500.0");
  EXPECT_EQ(lines[16], format("900.0\t900.0\t0.0\t%.1f", app.rec.Max_t_in_data + 1.0 - 900.0));
  EXPECT_EQ(lines[19], "Total Number of Spikes = 6");
  EXPECT_EQ(lines[20], "Spike times (ms)");
  EXPECT_EQ(lines[21], "100.00");
  EXPECT_EQ(lines.back(), "900.00");
  // A second save keeps the first file and takes the next number.
  QTest::mouseClick(spikes().saveData, Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::exists(dir / "rec0012spike1.txt"));
  EXPECT_EQ(readText(dir / "rec0012spike1.txt"), readText(dir / "rec0012spike.txt"));

  // The averages as a Tavik recording of raw counts, and their listing.
  dialogs.fileAnswers.push_back({2, dir / "average.tvk"});
  const std::size_t askedAt = dialogs.shown.size();
  QTest::mouseClick(triggerPanel().saveAverages, Qt::LeftButton);
  ASSERT_GT(dialogs.shown.size(), askedAt);
  const ui::FileSelectRequest& request = dialogs.shown[askedAt].request;
  EXPECT_EQ(request.title, "Select tvk/abf filename");
  EXPECT_EQ(request.defaultPattern, "*.tvk");
  EXPECT_EQ(request.mode, ui::FileSelectMode::Save);
  EXPECT_EQ(request.startDirectory, dir.path());
  const Result<Recording> saved = readRecording(dir / "average.tvk");
  ASSERT_TRUE(saved.ok()) << saved.error;
  ASSERT_EQ(saved.value.NumChannels, 2);
  ASSERT_EQ(saved.value.Ch_size, 4000);
  for (std::size_t i = 0; i < 4000; i += 333) {
    for (std::size_t c = 0; c < 2; ++c)
      EXPECT_EQ(saved.value.Data[i * 2 + c], expectedCount(a.Spike_average[c][i]));
  }
  const std::vector<std::string> listing = linesOf(readText(dir / "test2.txt"));
  ASSERT_EQ(listing.size(), 4000u);
  std::istringstream row(listing[1500]);
  double v0 = 0, volts0 = 0, v1 = 0, volts1 = 0;
  int raw0 = 0, raw1 = 0;
  row >> v0 >> raw0 >> volts0 >> v1 >> raw1 >> volts1;
  EXPECT_EQ(raw1, expectedCount(a.Spike_average[1][1500]));
  EXPECT_NEAR(v1, a.Spike_average[1][1500], 1e-4);
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"SAVED|Saved the averages in " +
                                                          (dir / "average.tvk").string() + " and their listing in " +
                                                          (dir / "test2.txt").string() + "."}));
}

// The demo recording: a bursting neuron with a 4 s cycle over 60 s.
TEST_F(SpikesPanel, FindsTheDemoNeuronsBurstsEveryFourSeconds) {
  const std::filesystem::path demo = dir / "demo.tvk";
  const std::string command = cliPath().string() + " demo " + demo.string() + " > /dev/null";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(demo))
    GTEST_SKIP() << "vantrel-cli demo failed";
  ASSERT_EQ(openByDialog(demo), 1);
  placeCursors(0, {QPointF(30000.0, -20.0)});  // mV: only spikes rise through it
  spikes().deadTime->setValue(2.0);
  spikes().burstInterval->setValue(300.0);
  Extract_spikes(*tool);
  ASSERT_GT(tool->state.Num_spikes, 100);
  const int bursts = tool->state.bursts.Num_cycles;
  EXPECT_EQ(bursts, static_cast<int>(app.rec.Max_t_in_data / 4000.0));

  placeCursors(0, {QPointF(1000.0, 0.0), QPointF(app.rec.Max_t_in_data - 1000.0, 0.0)});
  Extract_data_between(*tool);
  const BurstRangeState& between = tool->state.range(BurstRange::Between);
  EXPECT_EQ(between.count, bursts - 2);  // not the first (before 1 s), not the last of the table
  EXPECT_NEAR(between.meanPeriod, 4000.0, 25.0);
  Trigger(*tool);
  EXPECT_EQ(tool->state.trigger.Num_pts_in_window, static_cast<int>(spikes().windowAfter->value() * 10));
  save_data(*tool);
  EXPECT_TRUE(std::filesystem::exists(dir / "demospike.txt"));
  EXPECT_TRUE(dialogs.messages().empty());
}

struct Refusal {
  const char* name;
  int cursors;  // on channel 0's graph before the command
  bool zoom;    // zoom mode switched on first
  void (*command)(SpikeTool&);
  const char* message;  // "title|text"
};

class Refusals : public SpikeGuiTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ShowTheirMessageAndChangeNothing) {
  const Refusal& r = GetParam();
  openExample();
  extractAt(1.0);
  ASSERT_EQ(tool->state.Num_spikes, 6);
  const std::vector<double> spikesBefore = tool->state.Spike_times;
  dialogs.shown.clear();

  std::vector<QPointF> at;
  for (int k = 0; k < r.cursors; ++k) at.push_back(QPointF(100.0 + 600.0 * k, 2.0));
  placeCursors(0, at);
  if (r.zoom) Zoom_In(*gui);
  r.command(*tool);

  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0], r.message);
  EXPECT_EQ(tool->state.Spike_times, spikesBefore);
  EXPECT_EQ(graphOf(0).plotCount(), 2);  // the trace and the markers, no cycle marks
  for (const BurstRangeState& range : tool->state.ranges) EXPECT_EQ(range.click, 0);
  EXPECT_TRUE(allEnabled(spikes(), true));
}

const std::string kZoom = std::string("Error!!!|") + kZoomIsOnMessage;
const std::string kOne = std::string("Error!!!|") + kNeedOneCursor;
const std::string kTwo = std::string("Error!!!|") + kNeedTwoCursors;

INSTANTIATE_TEST_SUITE_P(
    SpikesPanel, Refusals,
    ::testing::Values(Refusal{"ExtractWithoutCursor", 0, false, Extract_spikes, kOne.c_str()},
                      Refusal{"ExtractInZoomMode", 1, true, Extract_spikes, kZoom.c_str()},
                      Refusal{"BeforeWithOneCursor", 1, false, Extract_data_before, kTwo.c_str()},
                      Refusal{"BetweenWithOneCursor", 1, false, Extract_data_between, kTwo.c_str()},
                      Refusal{"AfterWithOneCursor", 1, false, Extract_data_after, kTwo.c_str()},
                      // Zoom mode leaves every graph its one zoom cursor.
                      Refusal{"BetweenInZoomMode", 2, true, Extract_data_between, kTwo.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpikesPanel, ANewExtractionWithoutCrossingShowsTheErrorPanelAndKeepsTheResults) {
  openExample();
  extractAt(1.0);
  placeCursors(0, {QPointF(50.0, 1.0), QPointF(950.0, 1.0)});
  Extract_data_between(*tool);
  ASSERT_EQ(tool->state.range(BurstRange::Between).click, 1);

  placeCursors(0, {QPointF(500.0, 6.0)});  // above every sample
  Extract_spikes(*tool);
  EXPECT_TRUE(gui->panels.HError->isVisible());
  EXPECT_EQ(tool->state.Num_spikes, 6);
  EXPECT_EQ(tool->state.bursts.Num_cycles, 3);
  EXPECT_EQ(tool->state.range(BurstRange::Between).click, 1);
  EXPECT_EQ(graphOf(0).plotCount(), 3);
  EXPECT_TRUE(allEnabled(spikes(), true));

  // Negative times are refused with a message.
  spikes().deadTime->setValue(-1.0);
  placeCursors(0, {QPointF(500.0, 1.0)});
  Extract_spikes(*tool);
  ASSERT_FALSE(dialogs.messages().empty());
  EXPECT_EQ(dialogs.messages().back(), "Error!!!|The dead time and the burst interval must not be negative.");
  EXPECT_EQ(tool->state.Num_spikes, 6);
}

TEST_F(SpikesPanel, TooManyBurstsWarnsAndKeepsTheCompleteOnes) {
  // A spike every 0.6 ms, each its own burst with a 0.1 ms burst interval.
  std::vector<double> train;
  for (double t = 1.0; t < 999.0; t += 0.6) train.push_back(t);
  openExample(train);
  extractAt(1.0, 0.0, 0.1);
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Warning!|Number of bursts exceeds the limit."});
  EXPECT_EQ(tool->state.Num_spikes, static_cast<int>(train.size()));
  EXPECT_EQ(tool->state.bursts.Num_cycles, 1499);
  EXPECT_TRUE(allEnabled(spikes(), true));
}

TEST_F(SpikesPanel, MarkersMoveToTheGraphOfTheLastExtraction) {
  openExample();
  extractAt(1.0);
  ASSERT_EQ(graphOf(0).plotCount(), 2);
  // Channel 1 made active without the active-channel box (as a click on its graph does).
  main().setActiveChannel(1);
  // The threshold comes from the active cursor, here cursor 2 (cursor 1 lies above every sample).
  placeCursors(1, {QPointF(100.0, 5.0), QPointF(500.0, 0.001)});  // just above a sample lying at 0
  Extract_spikes(*tool);
  EXPECT_EQ(graphOf(0).plotCount(), 1);
  EXPECT_EQ(graphOf(1).plotCount(), 2);
  EXPECT_EQ(tool->state.Num_spikes, kSamples / 1000);
  EXPECT_EQ(tool->Plot.slot, getGraphIndex(gui->display, 1));

  // A hidden active channel has no graph to take a threshold from.
  {
    const QSignalBlocker quiet(main().CHECK[1]);
    main().CHECK[1]->setChecked(false);
  }
  PlotData(*gui, 0.0, app.rec.Max_t_in_data);
  main().setActiveChannel(1);
  Extract_spikes(*tool);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_NE(dialogs.messages()[0].find("not shown"), std::string::npos);
}

TEST_F(SpikesPanel, ClearingEmptiesTablesMarksAndLinesButKeepsCounts) {
  openExample();
  extractAt(1.0);
  placeCursors(0, {QPointF(50.0, 1.0), QPointF(950.0, 1.0)});
  Extract_data_between(*tool);
  Extract_data_after(*tool);
  ASSERT_EQ(graphOf(0).plotCount(), 3);  // after counts nothing: no marks
  main().comment->setPlainText("typed by the user");
  main().appendReading("12.5, 3.0");

  QTest::mouseClick(spikes().clear, Qt::LeftButton);
  EXPECT_EQ(graphOf(0).plotCount(), 1);
  EXPECT_EQ(tool->state.Num_spikes, 6);
  EXPECT_EQ(tool->state.Spike_times, std::vector<double>(6, 0.0));
  EXPECT_EQ(tool->state.range(BurstRange::Between).count, 2);
  for (QPlainTextEdit* box : spikes().rangeText) EXPECT_TRUE(box->toPlainText().isEmpty());
  EXPECT_EQ(main().comment->toPlainText().toStdString(), "typed by the user");  // only the reading goes
  EXPECT_TRUE(allEnabled(spikes(), false));
}

TEST_F(SpikesPanel, OpeningAndChoosingAnotherChannelClearTheResultsButNotTheAverages) {
  openExample();
  extractAt(1.0);
  Trigger(*tool);  // on the spikes
  const std::vector<double> average = tool->state.trigger.Spike_average[1];
  ASSERT_FALSE(average.empty());

  writeSpikeRecording(dir / "other.tvk", {300.0});
  ASSERT_EQ(openByDialog(dir / "other.tvk"), 1);
  EXPECT_EQ(tool->state.Num_spikes, 0);
  EXPECT_EQ(tool->state.bursts.Num_cycles, 0);
  EXPECT_TRUE(allEnabled(spikes(), false));
  EXPECT_EQ(tool->state.trigger.Spike_average[1], average);
  EXPECT_EQ(main().comment->toPlainText().toStdString(), "test recording");  // the new file's comment

  extractAt(1.0);
  ASSERT_EQ(tool->state.Num_spikes, 1);
  main().activeChannel->setValue(1);
  Set_Channel(*gui);
  EXPECT_EQ(tool->state.Num_spikes, 0);
  EXPECT_EQ(graphOf(0).plotCount(), 1);
  EXPECT_TRUE(allEnabled(spikes(), false));
}

TEST_F(SpikesPanel, SavingResultsReportsWhatCannotBeWritten) {
  // No recording: no name to save under.
  save_data(*tool);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].rfind("Error!!!|", 0), 0u);

  // A legacy file's name field with directory parts: a plain name beside the recording.
  openExample();
  main().fileName->setText(QStringLiteral("..\\..\\old/rec7.dat"));
  save_data(*tool);
  EXPECT_TRUE(std::filesystem::exists(dir / "rec7spike.txt"));
  EXPECT_EQ(dialogs.messages().size(), 1u);

  // The recording's directory has gone.
  app.files.Dir = dir / "gone";
  save_data(*tool);
  ASSERT_EQ(dialogs.messages().size(), 2u);
  EXPECT_NE(dialogs.messages()[1].find("gone"), std::string::npos);

  // Averages: cancelled dialog, nothing triggered yet, a missing directory.
  dialogs.cancelNextFileDialog();
  SaveSpikeAverage(*tool);
  EXPECT_EQ(dialogs.messages().size(), 2u);
  dialogs.fileAnswers.push_back({2, dir / "avg.tvk"});
  SaveSpikeAverage(*tool);
  ASSERT_EQ(dialogs.messages().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir / "avg.tvk"));
  extractAt(1.0);
  Trigger(*tool);
  dialogs.fileAnswers.push_back({2, dir / "missing" / "avg.tvk"});
  SaveSpikeAverage(*tool);
  ASSERT_EQ(dialogs.messages().size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A name without extension gets ".tvk", as every save does, so the Open
// dialog shows the file and the reader takes it; the listing goes beside
// it, not into the working directory, and the message says where both went.
TEST_F(SpikesPanel, SavedAveragesGetTheirExtensionAndTheListingBesideThem) {
  openExample();
  extractAt(1.0);
  Trigger(*tool);
  std::filesystem::create_directory(dir / "out");
  dialogs.fileAnswers.push_back({2, dir / "out" / "avg"});
  dialogs.shown.clear();
  SaveSpikeAverage(*tool);
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"SAVED|Saved the averages in " +
                                                          (dir / "out" / "avg.tvk").string() +
                                                          " and their listing in " +
                                                          (dir / "out" / "test2.txt").string() + "."}));
  const Result<Recording> back = readRecording(dir / "out" / "avg.tvk");
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.value.texts.comment, "test recording\n");
  EXPECT_EQ(back.value.texts.names[0], "ch0");
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "test2.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "test2.txt"));
}

}  // namespace
}  // namespace vantrel::test
