// The spontaneous-event panel driven offscreen: the menu opens it, Detect
// finds the events of the active channel as the kernel does and marks them,
// the review keys step, zoom, reject and add, the statistics follow, the
// average is shown, saved and taken as the next template, the table and
// summary are saved, and bad input is refused with nothing changed.
#include "panels/analysis/events_panel.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <functional>
#include <random>

#include "formats/recording_io.h"
#include "spike_gui_fixture.h"
#include "support/abf2_builder.h"

namespace vantrel::test {
namespace {

// Downward biexponential events (rise 0.5 ms, decay 3 ms, about 400 counts)
// every 50 ms from 20 ms in noise of 40 counts SD, 10 kHz for 1 s; channel 1
// is flat.
const std::vector<double> kOnsetsMs = {20,  70,  120, 170, 220, 270, 320, 370, 420, 470,
                                       520, 570, 620, 670, 720, 770, 820, 870, 920};

class EventsPanel : public SpikeGuiTest {
 protected:
  void SetUp() override {
    SpikeGuiTest::SetUp();
    events = eventsTool(*gui);
    ASSERT_NE(events, nullptr);
  }

  void openEvents() {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<double> x(10000, 1000.0);
    for (double& v : x) v += noise(rng);
    for (const double onset : kOnsetsMs) {
      const auto at = static_cast<std::size_t>(std::lround(onset * 10.0));
      for (std::size_t k = 0; at + k < x.size() && k < 300; ++k) {
        const double t = static_cast<double>(k) * 0.1;
        x[at + k] -= 850.0 * (1.0 - std::exp(-t / 0.5)) * std::exp(-t / 3.0);
      }
    }
    writeTvk(dir / "minis.tvk", 2, 10000, 10000, [&x](int c, int j) -> std::int16_t {
      return c == 1 ? std::int16_t{40}
                    : static_cast<std::int16_t>(std::lround(x[static_cast<std::size_t>(j)]));
    });
    ASSERT_EQ(openByDialog(dir / "minis.tvk"), 1);
    main().showEventsAction->trigger();
    main().setActiveChannel(0);
    c().threshold->setValue(5.0);
    c().minDistanceMs->setValue(5.0);
  }

  EventsControls& c() { return *events->controls; }
  // Detection runs on a worker thread: its result arrives through the event loop.
  void waitForDetection() {
    for (int k = 0; k < 3000 && detectionRunning(*events); ++k) QTest::qWait(10);
    ASSERT_FALSE(detectionRunning(*events)) << "the detection did not finish";
  }
  void detect() {
    c().detect->click();
    waitForDetection();
  }
  QWidget& panel() { return *c().parentWidget(); }
  std::string status() { return main().statusText().toStdString(); }
  void key(Qt::Key k) { QTest::keyClick(&panel(), k); }

  EventsTool* events = nullptr;
};

TEST_F(EventsPanel, DetectsMarksReviewsAveragesAndSaves) {
  openEvents();
  ASSERT_TRUE(panel().isVisible());
  ui::Graph& trace = graphOf(0);
  const int plots = trace.plotCount();
  // The template over the data before detecting, at cursor 1.
  placeCursors(0, {QPointF(300.0, 0.0)});
  c().showTemplate->click();
  EXPECT_EQ(trace.plotCount(), plots + 1);
  EXPECT_EQ(status(), "Template of 150 samples shown at 300 ms on channel 0");
  ASSERT_EQ(events->shownTemplate.size(), 150u);
  EXPECT_DOUBLE_EQ(events->shownTemplate[0], app.rec.Ch_in_mV[0][3000]);
  EXPECT_LT(events->shownTemplate[10], events->shownTemplate[0]);  // downward, as the events
  detect();

  // The kernel's detection of the same samples.
  EventDetectionRequest request;
  request.templ = biexponentialTemplate(0.5, 3.0, 15.0, 0.1, EventPolarity::Negative).value;
  request.threshold = 5.0;
  request.minDistanceMs = 5.0;
  const std::vector<double>& x = app.rec.Ch_in_mV[0];
  const Result<EventDetection> kernel = detectEvents(x, 0.1, 0, x.size(), request);
  ASSERT_TRUE(kernel.ok()) << kernel.error;
  ASSERT_EQ(events->events.size(), kOnsetsMs.size()) << status();
  for (std::size_t k = 0; k < kOnsetsMs.size(); ++k) {
    EXPECT_EQ(events->events[k].onset, kernel.value.events[k].onset) << k;
    EXPECT_NEAR(events->events[k].onsetMs, kOnsetsMs[k], 1.0) << k;
  }
  EXPECT_EQ(
      status().rfind("Found 19 events on channel 0 from 0 to 1000 ms (clements-bekkers, threshold 5)", 0), 0u)
      << status();
  EXPECT_EQ(c().table->rowCount(), 19);
  EXPECT_EQ(c().table->item(3, kEventAccepted)->text(), "yes");
  EXPECT_EQ(trace.plotCount(), plots + 2);  // accepted markers and the reviewed onset
  EXPECT_EQ(c().graph->plotCount(), 2);     // criterion and threshold line
  EXPECT_TRUE(c().statistics->toPlainText().contains("count\t19\n"));

  // Review from the keyboard: next zooms on event 2; reject; the statistics follow.
  panel().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
  key(Qt::Key_N);
  EXPECT_EQ(events->current, 1);
  EXPECT_NEAR(trace.xRange().min, 70.0 - 15.0, 1.0);
  EXPECT_NEAR(trace.xRange().max, 70.0 + 30.0, 1.0);
  EXPECT_EQ(status().rfind("Event 2 of 19 at 70", 0), 0u) << status();
  key(Qt::Key_R);
  EXPECT_FALSE(events->events[1].accepted);
  EXPECT_EQ(c().table->item(1, kEventAccepted)->text(), "no");
  EXPECT_NEAR(events->events[2].intervalMs, 100.0, 1.0);
  EXPECT_TRUE(c().statistics->toPlainText().contains("count\t18\n"));
  EXPECT_EQ(trace.plotCount(), plots + 3);  // rejected markers too
  key(Qt::Key_P);
  EXPECT_EQ(events->current, 0);

  // An event added at cursor 1 (45 ms, where there is none).
  placeCursors(0, {QPointF(45.0, 0.0)});
  key(Qt::Key_I);
  ASSERT_EQ(events->events.size(), 20u);
  EXPECT_EQ(events->events[1].onset, 450u);
  EXPECT_EQ(events->current, 1);
  EXPECT_EQ(status().rfind("Added an event at 45 ms", 0), 0u) << status();
  key(Qt::Key_I);  // twice at one place is refused
  EXPECT_EQ(events->events.size(), 20u);
  EXPECT_EQ(dialogs.messages().back(),
            std::string(kEventsErrorTitle) + "|There is an event at cursor 1 already.");

  // The average of the 19 accepted events, shown, saved as a recording.
  c().average->click();
  EXPECT_EQ(events->average.count, 19u);
  EXPECT_EQ(c().view->currentIndex(), kViewAverage);
  EXPECT_EQ(c().graph->plotCount(), 1);
  dialogs.fileAnswers.push_back({2, dir / "average.tvk"});
  c().saveAverage->click();
  EXPECT_EQ(status(), "Saved the average of 19 events to " + (dir / "average.tvk").string());
  const Result<Recording> saved = readRecording(dir / "average.tvk");
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(saved.value.NumChannels, 1);
  ASSERT_EQ(saved.value.Ch_in_mV[0].size(), events->average.values.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < events->average.values.size(); ++i)
    worst = std::max(worst, std::abs(saved.value.Ch_in_mV[0][i] - events->average.values[i]));
  EXPECT_LT(worst, 1e-3 * std::abs(events->average.values[0]));

  // The table and summary, named on the status line.
  dialogs.fileAnswers.push_back({2, dir / "minis_events.tsv"});
  c().saveTable->click();
  EXPECT_EQ(status(), "Saved 19 events to " + (dir / "minis_events.tsv").string() + " and the summary to " +
                          (dir / "minis_events_summary.tsv").string());
  EXPECT_EQ(linesOf(readText(dir / "minis_events.tsv")).size(), 20u);
  EXPECT_NE(readText(dir / "minis_events_summary.tsv").find("count\t19\n"), std::string::npos);

  // The cumulative distributions.
  c().view->setCurrentIndex(kViewAmplitudes);
  EXPECT_EQ(c().graph->plotCount(), 1);
  EXPECT_EQ(events->distributionX.size(), 19u);
  EXPECT_DOUBLE_EQ(events->distributionY.back(), 1.0);
  // Exported as text from the button beside the plot, saying where.
  dialogs.fileAnswers.push_back({2, dir / "minis_distributions.tsv"});
  c().exportDistributions->click();
  EXPECT_EQ(status(), "Saved the cumulative distributions of amplitude and interval in " +
                          (dir / "minis_distributions.tsv").string());
  EXPECT_EQ(readText(dir / "minis_distributions.tsv"), eventDistributionText(events->events));
  EXPECT_EQ(linesOf(readText(dir / "minis_distributions.tsv")).size(), 1u + 19u + 18u);

  // The average as the next template finds the same events.
  c().useAverage->click();
  EXPECT_EQ(c().templateKind->currentIndex(), kTemplateAverage);
  detect();
  ASSERT_EQ(events->events.size(), kOnsetsMs.size()) << status();
  for (std::size_t k = 0; k < kOnsetsMs.size(); ++k)
    EXPECT_NEAR(events->events[k].onsetMs, kOnsetsMs[k], 1.0) << k;
}

TEST_F(EventsPanel, BadInputIsRefusedAndLeavesTheEventsAlone) {
  openEvents();
  detect();
  ASSERT_EQ(events->events.size(), 19u);
  const std::size_t messages = dialogs.messages().size();

  struct Case {
    const char* name;
    std::function<void()> set;
    const char* message;
  };
  const Case cases[] = {
      {"zero rise", [this] { c().riseMs->setValue(0.0); }, "the rise time constant must be above 0 ms"},
      {"template longer than the stretch",
       [this] {
         c().stretch->setCurrentIndex(1);
         placeCursors(0, {QPointF(100.0, 0.0), QPointF(105.0, 0.0)});
       },
       "longer than the data"},
      {"one cursor for a stretch",
       [this] {
         c().stretch->setCurrentIndex(1);
         placeCursors(0, {QPointF(100.0, 0.0)});
       },
       "Place two cursors"},
      {"no template file", [this] { c().templateKind->setCurrentIndex(kTemplateFile); },
       "Choose a template file first."},
  };
  for (const Case& k : cases) {
    c().riseMs->setValue(0.5);
    c().stretch->setCurrentIndex(0);
    c().templateKind->setCurrentIndex(kTemplateBiexponential);
    k.set();
    c().detect->click();
    ASSERT_GT(dialogs.messages().size(), messages) << k.name;
    EXPECT_NE(dialogs.messages().back().find(k.message), std::string::npos)
        << k.name << ": " << dialogs.messages().back();
    EXPECT_EQ(status().rfind("Detection not done: ", 0), 0u) << k.name << ": " << status();
    EXPECT_EQ(events->events.size(), 19u) << k.name;
  }

  // A template file with a word in it.
  std::ofstream(dir / "t.txt") << "0\n-1\nminus\n";
  c().templateKind->setCurrentIndex(kTemplateBiexponential);
  dialogs.chooseFile(dir / "t.txt");
  c().loadTemplate->click();
  EXPECT_NE(dialogs.messages().back().find("t.txt: line 3 is not a number"), std::string::npos)
      << dialogs.messages().back();
  EXPECT_EQ(c().templateKind->currentIndex(), kTemplateBiexponential);

  // A new recording forgets the events.
  ASSERT_EQ(openByDialog(dir / "minis.tvk"), 1);
  EXPECT_TRUE(events->events.empty());
  EXPECT_EQ(c().table->rowCount(), 0);
  c().average->click();
  EXPECT_EQ(dialogs.messages().back(), std::string(kEventsErrorTitle) + "|Detect events first.");
}

// An episodic recording: each chosen sweep on its own, intervals within a
// sweep, one criterion piece per sweep under the threshold line.
TEST_F(EventsPanel, ChosenSweepsEachOnTheirOwn) {
  Abf2Image image;
  image.operationMode = 1;
  image.sweeps = {3000, 3000, 2500};
  const std::vector<std::vector<double>> onsetsMs = {{30, 120}, {50, 150, 250}, {40, 200}};
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> x(static_cast<std::size_t>(image.sweeps[k]), 500.0);
    for (double& v : x) v += noise(rng);
    for (const double onset : onsetsMs[k]) {
      const auto at = static_cast<std::size_t>(std::lround(onset * 10.0));
      for (std::size_t j = 0; at + j < x.size() && j < 300; ++j) {
        const double t = static_cast<double>(j) * 0.1;
        x[at + j] -= 900.0 * (1.0 - std::exp(-t / 0.5)) * std::exp(-t / 3.0);
      }
    }
    for (const double v : x) image.samples.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
  writeBytes(dir / "episodic.abf", image.bytes());
  ASSERT_EQ(openByDialog(dir / "episodic.abf"), 1);
  main().showEventsAction->trigger();
  main().setActiveChannel(0);
  c().threshold->setValue(8.0);
  c().minDistanceMs->setValue(5.0);
  c().stretch->setCurrentIndex(2);
  detect();
  EXPECT_EQ(status(), "Found 7 events on channel 0 in 3 sweeps (clements-bekkers, threshold 8)");
  ASSERT_EQ(events->events.size(), 7u);
  const double starts[] = {0.0, 300.0, 600.0};
  std::size_t n = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t j = 0; j < onsetsMs[k].size(); ++j, ++n) {
      const DetectedEvent& e = events->events[n];
      EXPECT_EQ(e.sweep, static_cast<int>(k)) << n;
      EXPECT_NEAR(e.onsetMs, starts[k] + onsetsMs[k][j], 1.0) << n;
      EXPECT_EQ(std::isnan(e.intervalMs), j == 0) << n;
    }
  }
  EXPECT_EQ(events->count, 8500u);
  EXPECT_EQ(c().graph->plotCount(), 4);  // three criterion pieces and the threshold line

  // Chosen sweeps, numbered from 1 as the panel shows them.
  c().sweeps->setText("3,1");
  detect();
  EXPECT_EQ(status(), "Found 4 events on channel 0 in 2 sweeps (clements-bekkers, threshold 8)");
  ASSERT_EQ(events->events.size(), 4u);
  EXPECT_EQ(events->events[1].sweep, 0);
  EXPECT_EQ(events->events[2].sweep, 2);
  EXPECT_NEAR(events->events[2].onsetMs, 640.0, 1.0);
  EXPECT_TRUE(std::isnan(events->events[2].intervalMs));
  c().sweeps->setText("4");
  c().detect->click();
  EXPECT_EQ(events->events.size(), 4u);
  EXPECT_EQ(status().rfind("Detection not done: Sweeps: ", 0), 0u) << status();
}

// The detection on its worker: the controls wait, a second Detect is
// refused, Cancel drops the result, a recording opened meanwhile drops it
// too, and the result fills the table when it arrives.
TEST_F(EventsPanel, DetectionRunsOnAWorkerAndCanBeCancelledOrOutrun) {
  openEvents();
  c().detect->click();
  ASSERT_TRUE(detectionRunning(*events));  // until its result is handled by the event loop
  EXPECT_EQ(c().detect->text(), "Cancel");
  EXPECT_FALSE(c().threshold->isEnabled());
  EXPECT_FALSE(c().table->isEnabled());
  EXPECT_FALSE(c().progress->isHidden());
  DetectSpontaneousEvents(*events);  // a second Detect while running
  EXPECT_EQ(status(), "Detection not done: a detection is running; cancel it or wait for it.");
  waitForDetection();
  EXPECT_EQ(c().table->rowCount(), 19);
  EXPECT_EQ(status().rfind("Found 19 events on channel 0", 0), 0u) << status();
  EXPECT_EQ(c().detect->text(), "Detect");
  EXPECT_TRUE(c().threshold->isEnabled());
  EXPECT_TRUE(c().progress->isHidden());

  // Cancel: the events stay as they were, the late result is dropped.
  c().threshold->setValue(3.0);
  c().detect->click();
  c().detect->click();
  EXPECT_FALSE(detectionRunning(*events));
  EXPECT_EQ(status(), "Detection cancelled");
  QTest::qWait(300);
  EXPECT_EQ(events->events.size(), 19u);
  EXPECT_DOUBLE_EQ(events->threshold, 5.0);

  // A recording opened while the detection runs: nothing of the old one comes back.
  c().detect->click();
  ASSERT_TRUE(detectionRunning(*events));
  ASSERT_EQ(openByDialog(dir / "minis.tvk"), 1);
  EXPECT_FALSE(detectionRunning(*events));
  QTest::qWait(300);
  EXPECT_TRUE(events->events.empty());
  EXPECT_EQ(c().table->rowCount(), 0);
  EXPECT_TRUE(c().threshold->isEnabled());

  // And detection works again afterwards, right after a cancelled one.
  c().detect->click();
  c().detect->click();
  detect();
  EXPECT_DOUBLE_EQ(events->threshold, 3.0);
  EXPECT_EQ(c().table->rowCount(), static_cast<int>(events->events.size()));
}

}  // namespace
}  // namespace vantrel::test
