// The curve-fit panel driven offscreen: the menu opens it, Fit fits the
// active channel between its graph's cursors as the kernel does, draws the
// curve over the trace and lists the result; typed and fixed start values
// hold; refusals say why; a new recording clears the fit.
#include "panels/analysis/fit_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>

#include "spike_gui_fixture.h"
#include "support/abf2_builder.h"

namespace vantrel::test {
namespace {

class FitPanel : public SpikeGuiTest {
 protected:
  void SetUp() override {
    SpikeGuiTest::SetUp();
    fit = fitTool(*gui);
    ASSERT_NE(fit, nullptr);
  }

  // Channel 0 rests at 2100 counts until 20 ms, then relaxes to 100 counts
  // with tau 8 ms (10 kHz, 200 ms); channel 1 is flat.
  void openDecay() {
    writeTvk(dir / "decay.tvk", 2, 2000, 10000, [](int c, int j) -> std::int16_t {
      if (c == 1) return 40;
      const double t = j * 0.1;
      return static_cast<std::int16_t>(
          std::lround(t < 20.0 ? 2100.0 : 100.0 + 2000.0 * std::exp(-(t - 20.0) / 8.0)));
    });
    ASSERT_EQ(openByDialog(dir / "decay.tvk"), 1);
    main().showFitAction->trigger();
  }

  FitControls& c() { return *fit->controls; }
  QString cell(int row, int column) { return c().parameters->item(row, column)->text(); }
  void choose(const char* function) {
    c().function->setCurrentIndex(c().function->findData(QString(function)));
  }

  FitTool* fit = nullptr;
};

TEST_F(FitPanel, FitsTheActiveChannelBetweenTheCursorsAndDrawsTheCurve) {
  openDecay();
  ASSERT_TRUE(fit->controls->isVisible());
  main().setActiveChannel(0);
  placeCursors(0, {QPointF(150.0, 0.0), QPointF(20.0, 0.0)});  // either order
  ui::Graph& graph = graphOf(0);
  const int plots = graph.plotCount();
  choose("exp1");
  ASSERT_EQ(c().parameters->rowCount(), 3);
  c().fit->click();

  // The kernel's fit of the same samples, times from the earlier cursor.
  const std::vector<double>& x = app.rec.Ch_in_mV[0];
  CurveFitRequest request;
  request.model = {FitFunction::Exp1, false};
  const CurveFit expected =
      fitCurve(std::span<const double>(x).subspan(200, 1301), {1301, 0.0, 0.1}, request);
  ASSERT_TRUE(expected.ok());
  ASSERT_TRUE(fit->last.ok());
  EXPECT_EQ(fit->last.fit.parameters, expected.fit.parameters);
  EXPECT_NEAR(fit->last.fit.parameters[1], 8.0, 0.01);
  EXPECT_EQ(cell(1, kFitName), "tau1");
  EXPECT_NEAR(cell(1, kFitValue).toDouble(), 8.0, 0.01);
  EXPECT_GT(cell(1, kFitError).toDouble(), 0.0);
  EXPECT_TRUE(c().results->toPlainText().contains("R²"));
  EXPECT_TRUE(main().statusText().startsWith("Fitted exp1 to channel 0 from 20 to 150 ms: R² "))
      << main().statusText().toStdString();

  // One curve over the trace, at the window's samples; a second fit replaces it.
  EXPECT_EQ(graph.plotCount(), plots + 1);
  ASSERT_EQ(fit->curve.size(), 1301u);
  EXPECT_NEAR(fit->curve[100], x[300], 1e-3 * std::abs(x[300]));
  c().fit->click();
  EXPECT_EQ(graph.plotCount(), plots + 1);

  // The summary goes to the comment box as a reading of its own.
  ASSERT_TRUE(c().copyToComment->isEnabled());
  c().copyToComment->click();
  EXPECT_TRUE(main().comment->toPlainText().contains(QString::fromStdString(fitSummary(*fit))));
  EXPECT_TRUE(main().comment->toPlainText().contains("Fit exp1 ch0 20-150 ms: a1="));
}

TEST_F(FitPanel, TypedStartValuesAndFixedParametersHold) {
  openDecay();
  main().setActiveChannel(0);
  placeCursors(0, {QPointF(20.0, 0.0), QPointF(150.0, 0.0)});
  choose("exp2");
  ASSERT_EQ(c().parameters->rowCount(), 5);
  c().guess->click();
  EXPECT_FALSE(cell(1, kFitStart).isEmpty());

  choose("exp1");
  c().parameters->item(1, kFitStart)->setText("10");
  c().parameters->item(1, kFitFixed)->setCheckState(Qt::Checked);
  c().fit->click();
  ASSERT_TRUE(fit->last.ok());
  EXPECT_EQ(fit->last.fit.parameters[1], 10.0);
  EXPECT_EQ(cell(1, kFitValue), "10");
  EXPECT_EQ(cell(1, kFitError).toDouble(), 0.0);

  // The offset fixed to a value; the delay adds t0.
  c().parameters->item(1, kFitFixed)->setCheckState(Qt::Unchecked);
  c().offsetMode->setCurrentIndex(1);
  c().offsetValue->setValue(0.5);
  c().delay->setChecked(true);
  ASSERT_EQ(c().parameters->rowCount(), 4);
  EXPECT_EQ(cell(2, kFitName), "t0");
  c().fit->click();
  ASSERT_TRUE(fit->last.ok());
  EXPECT_EQ(fit->last.fit.parameters.back(), 0.5);
}

TEST_F(FitPanel, RefusalsSayWhyAndANewRecordingClearsTheFit) {
  openDecay();
  main().setActiveChannel(0);
  placeCursors(0, {QPointF(20.0, 0.0)});
  c().fit->click();
  ASSERT_FALSE(dialogs.messages().empty());
  EXPECT_NE(dialogs.messages().back().find("two cursors"), std::string::npos);
  EXPECT_TRUE(main().statusText().startsWith("Fit not done: "));

  main().setActiveChannel(1);
  placeCursors(1, {QPointF(20.0, 0.0), QPointF(150.0, 0.0)});
  c().fit->click();
  EXPECT_NE(dialogs.messages().back().find("flat"), std::string::npos) << dialogs.messages().back();
  EXPECT_FALSE(c().copyToComment->isEnabled());

  choose("boltzmann");
  c().offsetMode->setCurrentIndex(2);
  EXPECT_FALSE(c().offsetMode->isEnabled());
  main().setActiveChannel(0);
  placeCursors(0, {QPointF(0.0, 0.0), QPointF(150.0, 0.0)});
  choose("exp1");
  c().fit->click();  // baseline asked for, but the window starts at the recording's start
  EXPECT_NE(dialogs.messages().back().find("baseline"), std::string::npos) << dialogs.messages().back();

  c().offsetMode->setCurrentIndex(0);
  placeCursors(0, {QPointF(20.0, 0.0), QPointF(150.0, 0.0)});
  c().fit->click();
  ASSERT_TRUE(c().copyToComment->isEnabled());
  openDecay();
  EXPECT_FALSE(c().copyToComment->isEnabled());
  EXPECT_TRUE(c().results->toPlainText().isEmpty());
  EXPECT_TRUE(fit->curve.empty());
}

// Three sweeps of 30 ms, each relaxing from 5 ms with its own tau (2, 4 and
// 8 ms): cursors placed in the second sweep fit the same stretch of every
// sweep; a sweep choice the recording lacks changes nothing.
TEST_F(FitPanel, FitsEverySweepOverTheWindowInEach) {
  Abf2Image image;
  image.operationMode = 5;
  image.dataFormat = 1;
  image.sweeps = {300, 300, 300};
  for (const double tau : {2.0, 4.0, 8.0}) {
    for (int j = 0; j < 300; ++j) {
      const double t = j * 0.1;
      image.floatSamples.push_back(static_cast<float>(t < 5.0 ? 110.0 : 10.0 + 100.0 * std::exp(-(t - 5.0) / tau)));
    }
  }
  writeBytes(dir / "decays.abf", image.bytes());
  ASSERT_EQ(openByDialog(dir / "decays.abf"), 1);
  main().showFitAction->trigger();
  main().setActiveChannel(0);
  placeCursors(0, {QPointF(35.0, 0.0), QPointF(58.0, 0.0)});
  choose("exp1");
  c().fitSweeps->click();
  ASSERT_EQ(fit->sweepFits.size(), 3u);
  const double taus[] = {2.0, 4.0, 8.0};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(fit->sweepFits[k].sweep, static_cast<int>(k));
    EXPECT_NEAR(fit->sweepFits[k].fit.fit.parameters[1], taus[k], taus[k] * 1e-4);
  }
  QTableWidget& table = *c().sweepTable;
  ASSERT_EQ(table.rowCount(), 3);
  EXPECT_EQ(table.horizontalHeaderItem(3)->text(), "tau1");
  EXPECT_EQ(table.item(2, 0)->text(), "3");
  EXPECT_EQ(table.item(2, 3)->text().toStdString(), fitNumber(fit->sweepFits[2].fit.fit.parameters[1]));
  EXPECT_EQ(main().statusText().toStdString(),
            "Fitted exp1 to 3 sweeps of channel 0 from 5 to 28 ms of each sweep; 3 converged");

  dialogs.chooseFile(dir / "fits");
  c().saveSweepTable->click();
  std::ifstream saved(dir / "fits.txt");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_EQ(text.str(), fitTableText(fit->sweepFits));

  c().sweeps->setText("2-4");
  c().fitSweeps->click();
  EXPECT_EQ(fit->sweepFits.size(), 3u);
  EXPECT_TRUE(main().statusText().startsWith("Fit not done: The sweep selection names sweep 4"))
      << main().statusText().toStdString();
}

}  // namespace
}  // namespace vantrel::test
