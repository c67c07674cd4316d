// Measuring every sweep in the sweep panel: the table holds what the kernel
// measures on the sweeps chosen, it is saved as the kernel's text, the
// average is saved as a recording (Tavik, or ABF and opened), a bad choice changes nothing, and on a
// real step protocol the plot takes the command levels as its x axis.
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableWidget>

#include "analysis/sweeps.h"
#include "formats/abf_protocol.h"
#include "formats/recording_io.h"
#include "gui_support.h"
#include "panels/analysis/sweep_measure.h"
#include "panels/display/sweep_view.h"
#include "support/abf2_builder.h"
#include "support/paths.h"
#include "ui/graph.h"
#include "window/tool_panel.h"

namespace vantrel {
namespace {

class SweepMeasure : public test::GuiTest {
 protected:
  SweepMeasurePanel& panel() { return *gui->panels.HSweeps->findChild<SweepMeasurePanel*>(); }
  // Sweeps of 200, 300 and 100 samples at 10 kHz, each a ramp from its start.
  void openEpisodic() {
    test::Abf2Image image;
    image.operationMode = 1;
    image.sweeps = {200, 300, 100};
    for (int j = 0; j < 600; ++j) image.samples.push_back(static_cast<std::int16_t>(j % 100 * (j < 200 ? 1 : 2)));
    test::writeBytes(dir / "ep.abf", image.bytes());
    ASSERT_EQ(openByDialog(dir / "ep.abf"), 1);
    QApplication::processEvents();
  }
};

TEST_F(SweepMeasure, TableSaveAndAverageOfTheChosenSweeps) {
  openEpisodic();
  SweepMeasurePanel& p = panel();
  // Windows set to fit the shortest sweep (10 ms): baseline 0-1 ms, window 1-10 ms.
  EXPECT_DOUBLE_EQ(p.baselineTo->value(), 1.0);
  EXPECT_DOUBLE_EQ(p.windowTo->value(), 10.0);
  p.sweeps->setText(QStringLiteral("1,3"));
  ASSERT_TRUE(p.measure());
  ASSERT_EQ(p.table->rowCount(), 2);
  EXPECT_EQ(p.table->item(1, 0)->text(), "3");

  const std::vector<Sweep> sweeps = app.rec.sweeps();
  const std::vector<Sweep> chosen = {sweeps[0], sweeps[2]};
  const Result<std::vector<SweepMeasurement>> expected =
      measureSweeps(app.rec.Ch_in_mV[0], chosen, app.rec.Dt, SweepTimes{0.0, 1.0}, SweepTimes{1.0, 10.0});
  ASSERT_TRUE(expected.ok()) << expected.error;
  for (int r = 0; r < 2; ++r) {
    EXPECT_DOUBLE_EQ(p.rows[static_cast<std::size_t>(r)].peak, expected.value[static_cast<std::size_t>(r)].peak);
    // shown with 6 significant digits
    EXPECT_EQ(p.table->item(r, 2)->text(), QString::number(expected.value[static_cast<std::size_t>(r)].peak, 'g', 6));
  }
  EXPECT_EQ(main().statusText().toStdString(), "Measured 2 sweeps of channel 0");
  EXPECT_EQ(p.plot->plotCount(), 3);  // the line and its two points

  p.copyTable();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), sweepTableText(p.rows, p.unit));
  dialogs.chooseFile(dir / "table");
  p.saveTable();
  std::ifstream saved(dir / "table.txt");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_EQ(text.str(), sweepTableText(p.rows, p.unit));
  EXPECT_EQ(main().statusText().toStdString(), "Saved the table of 2 sweeps in " + (dir / "table.txt").string());

  // A sweep the recording does not have: nothing measured, the table kept.
  p.sweeps->setText(QStringLiteral("2-4"));
  EXPECT_FALSE(p.measure());
  EXPECT_EQ(p.table->rowCount(), 2);
  EXPECT_EQ(main().statusText().toStdString(),
            "Not measured: the sweep selection names sweep 4 but the recording has 3 sweeps (1 to 3).");

  // The average of sweeps 1 and 2 over the shorter one, 200 samples.
  p.sweeps->setText(QStringLiteral("1-2"));
  dialogs.chooseFile(dir / "mean.tvk");
  p.saveAverage();
  EXPECT_EQ(main().statusText().toStdString(), "Saved the average of 2 sweeps in " + (dir / "mean.tvk").string());
  const Result<Recording> mean = readRecording(dir / "mean.tvk");
  ASSERT_TRUE(mean.ok()) << mean.error;
  EXPECT_EQ(mean.value.Ch_size, 200);
  const double expectedMean = (app.rec.Ch_in_mV[0][150] + app.rec.Ch_in_mV[0][350]) / 2.0;
  EXPECT_NEAR(mean.value.Ch_in_mV[0][150], expectedMean, 1e-2);

  // As ABF, opened at once: it becomes the recording on screen.
  p.averageFormat->setCurrentIndex(1);
  p.openAverage->setChecked(true);
  dialogs.chooseFile(dir / "mean");
  p.saveAverage();
  EXPECT_EQ(main().statusText().toStdString(),
            "Saved the average of 2 sweeps in " + (dir / "mean.abf").string() + ", now the open recording");
  EXPECT_EQ(app.files.Filename, dir / "mean.abf");
  EXPECT_EQ(app.rec.Ch_size, 200);
  EXPECT_NEAR(app.rec.Ch_in_mV[0][150], expectedMean, 1e-2);
}

TEST_F(SweepMeasure, OverlayFollowsTheActiveChannel) {
  test::writeTvk(dir / "two.tvk", 2, 500);
  ASSERT_EQ(openByDialog(dir / "two.tvk"), 1);
  auto* overlay = gui->panels.HSweeps->findChild<SweepOverlay*>();
  overlay->toggle->setChecked(true);
  EXPECT_EQ(overlay->channel, 0);
  main().activeChannel->setValue(1);
  EXPECT_EQ(overlay->channel, 1);
  EXPECT_EQ(overlay->graph->plotCount(), 1);
}

TEST_F(SweepMeasure, PlotsAgainstTheCommandLevelOfARealStepProtocol) {
  const std::filesystem::path file = test::fixturesDir() / "abf2" / "171116sh_0011.abf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "the shared fixture " << file << " is absent";
  ASSERT_EQ(openByDialog(file), 1);
  SweepMeasurePanel& p = panel();
  // Only the outputs that step are offered.
  const Result<CommandWaveforms> all = readCommandWaveforms(file, app.rec);
  ASSERT_TRUE(all.ok());
  const auto stepped = std::count_if(all.value.outputs.begin(), all.value.outputs.end(),
                                     [](const CommandOutput& o) { return o.stepped; });
  ASSERT_LT(stepped, static_cast<long>(all.value.outputs.size()));
  ASSERT_EQ(p.plotAgainst->count(), 1 + stepped);
  ASSERT_GT(p.plotAgainst->count(), 1);
  p.plotAgainst->setCurrentIndex(1);
  ASSERT_TRUE(p.measure());
  const int dac = p.plotAgainst->currentData().toInt();
  const Result<CommandWaveforms> waves = readCommandWaveforms(file, app.rec, dac);
  ASSERT_TRUE(waves.ok());
  const std::vector<double> levels =
      commandLevels(waves.value.output(dac)->sweeps, app.rec.Dt, SweepTimes{p.windowFrom->value(), p.windowTo->value()});
  ASSERT_EQ(p.commandLevel.size(), levels.size());
  for (std::size_t k = 0; k < levels.size(); ++k) EXPECT_DOUBLE_EQ(p.commandLevel[k], levels[k]);
  EXPECT_GT(p.plot->plotCount(), 1);
}

}  // namespace
}  // namespace vantrel
