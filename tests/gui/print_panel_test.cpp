// The print panels driven as a user would: the page laid out from the main
// window, whole recordings printed into PDF files (one checked by rendering
// it with pdftoppm), and continuous printing over a directory where files
// appear while it runs.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <cstdlib>

#include "gui_support.h"
#include "panels/display/plot_commands.h"
#include "panels/print/page_panel.h"
#include "panels/print/print_panel.h"
#include "window/tool_panel.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

// Ten seconds at 1 kHz: a ramp on every channel.
void writeTenSeconds(const std::filesystem::path& path, int channels = 1,
                     std::vector<std::string> names = {}) {
  // Counts step up by one each 20 samples: channel 0 runs from 0 at j = 0 to 499 at j = 9999, and
  // each further channel lies 50 counts higher, so channel 2 runs from 100 to 599.
  writeTvk(path, channels, 10000, 1000, [](int c, int j) { return static_cast<std::int16_t>(c * 50 + j / 20); },
           std::move(names));
}

// Waits on the event loop until done() holds; false after the time limit.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = 15s) {
  // The limit is measured on the steady clock, so a change of the system time during a test cannot
  // shorten or stretch it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The deadline is looked at after done() has failed, so a condition that already holds
    // succeeds even with a limit of zero.
    if (std::chrono::steady_clock::now() > end) return false;
    // The wait has to process events: work that the print worker hands to the GUI thread would not
    // run during a plain sleep, and done() might never come true.
    QTest::qWait(5);
  }
  return true;
}

// Shared state for the print tests: a window from GuiTest, its print tool set to write PDF files
// into the test's own folder, and short accessors for the settings and the page.
class PrintPanel : public GuiTest {
 protected:
  // The base SetUp comes first because gui and dir are used right after it. A null tool ends the
  // set-up with a fatal failure, and googletest then leaves out the test body.
  void SetUp() override {
    GuiTest::SetUp();
    tool = printTool(*gui);
    ASSERT_NE(tool, nullptr);
    settings().output->setCurrentIndex(1);  // PDF files
    settings().pdfFolder->setText(QString::fromStdString((dir / "pdf").string()));
    std::filesystem::create_directory(dir / "pdf");
  }
  // The print is stopped before the base class takes the window down, so no worker is still
  // running against it. This also runs after tests that never started a print, so StopPrint has to
  // accept an idle tool.
  void TearDown() override {
    StopPrint(*tool);
    GuiTest::TearDown();
  }

  PrintControls& settings() { return *tool->settings; }
  PageView& page() { return *tool->display->page; }
  std::string status() { return tool->display->status->text().toStdString(); }
  // Fixes the time that one page covers: strips times seconds, so 3 strips of 2 s show 6 s. Fit
  // has to be off, because with it on the strip length comes from the recording and the seconds
  // box is disabled.
  void setStrips(int strips, double seconds) {
    settings().strips->setValue(strips);
    settings().fit->setChecked(false);
    settings().stripSeconds->setValue(seconds);
  }

  // Borrowed from the window through printTool; the fixture never deletes it.
  PrintTool* tool = nullptr;
};

TEST_F(PrintPanel, ThePageShowsEachSlotsChannelWithItsNameAndTheMainWindowsRange) {
  ShowDisplay(*tool);
  EXPECT_FALSE(gui->panels.HDisplay->isVisible()) << "nothing is open";

  writeTenSeconds(dir / "a.tvk", 3, {"Vm", "Nerve", "Im"});
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  // With channel 0 unticked, PlotData leaves two slots, Nerve and Im. The page must follow these
  // slots and not the channel numbers.
  main().CHECK[0]->setChecked(false);
  PlotData(*gui, 0.0, app.rec.Max_t_in_data);
  ASSERT_EQ(gui->display.NumOfWindows, 2);
  shownGraph(*gui, 1)->setYRange(-3.0, 7.0);
  setStrips(3, 2.0);
  // Index 1 is the entry that the page later shows as "sec".
  settings().timeUnit->setCurrentIndex(1);
  ShowDisplay(*tool);

  EXPECT_TRUE(gui->panels.HDisplay->isVisible());
  // Two slots in each of three strips make six graphs.
  ASSERT_EQ(page().GraphID.size(), 6u);
  for (std::size_t j = 0; j < 6; ++j) {
    // Graphs are ordered strip by strip and by slot within a strip: j / 2 is the strip and j % 2
    // the slot. For j = 3 that is strip 1, slot 1: Im from 2 to 4 s. Tick labels belong to the
    // lower graph of each pair.
    const ui::Graph& graph = *page().GraphID[j];
    EXPECT_EQ(graph.label(), j % 2 == 0 ? "Nerve" : "Im") << j;
    EXPECT_EQ(graph.xTickLabelsVisible(), j % 2 == 1) << j;
    EXPECT_DOUBLE_EQ(graph.xRange().min, 2.0 * static_cast<double>(j / 2)) << j;
    EXPECT_DOUBLE_EQ(graph.xRange().max, 2.0 * static_cast<double>(j / 2 + 1)) << j;
  }
  EXPECT_DOUBLE_EQ(page().GraphID[1]->yRange().min, -3.0);
  EXPECT_DOUBLE_EQ(page().GraphID[1]->yRange().max, 7.0);
  // Slot 0 was not given a range by hand, so its expected value is read from the main window
  // instead of being written here as a number.
  EXPECT_EQ(page().GraphID[0]->yRange().min, shownGraph(*gui, 0)->yRange().min);
  EXPECT_EQ(page().fileName->text().toStdString(), main().fileName->text().toStdString());
  EXPECT_EQ(page().startTime->text(), QStringLiteral("14:3:9"));
  EXPECT_EQ(page().timeUnit->text(), QStringLiteral("sec"));
  EXPECT_EQ(page().comment->toPlainText(), QStringLiteral("test recording"));
  // The end of the page as a sample index: 3 strips of 2 s at 1000 samples per second.
  EXPECT_EQ(tool->state.LastIndex, 6000);

  // Another recording replaces the samples the page graphs drew.
  writeTenSeconds(dir / "b.tvk", 1);
  ASSERT_EQ(open_the_file(*gui, 1), 1);
  for (const ui::Graph* graph : page().GraphID) EXPECT_EQ(graph->plotCount(), 0);
}

TEST_F(PrintPanel, SettingsThatCannotEndAPrintRunAreRefused) {
  writeTenSeconds(dir / "a.tvk");
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  // A strip of zero seconds would never move the print forward through the recording, so the page
  // is refused with a message and stays hidden.
  setStrips(2, 0.0);
  ShowDisplay(*tool);
  EXPECT_FALSE(gui->panels.HDisplay->isVisible());
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_NE(dialogs.messages()[0].find("strip length"), std::string::npos);

  settings().fit->setChecked(true);
  EXPECT_FALSE(settings().stripSeconds->isEnabled());
  ShowDisplay(*tool);
  EXPECT_TRUE(gui->panels.HDisplay->isVisible());
  // With fit on, the two strips share the whole recording, so the zero still standing in the
  // seconds box has no effect and the page ends at sample 10000.
  EXPECT_EQ(tool->state.LastIndex, 10000);
}

// Pixels of the trace colour (blue) in the upper and lower half of a page
// rendered by pdftoppm.
struct BlueHalves {
  int upper = 0, lower = 0;
};

BlueHalves blueOf(const QImage& image) {
  BlueHalves halves;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits leave out white paper, black text and grey lines, and also the palest edge
      // pixels of a smoothed trace. With an odd height the middle row counts as lower: for 5 rows,
      // 5 / 2 = 2 puts rows 0 and 1 in the upper half.
      if (c.blue() > 150 && c.red() < 120 && c.green() < 120) (y < image.height() / 2 ? halves.upper : halves.lower)++;
    }
  }
  return halves;
}

TEST_F(PrintPanel, PrintFileWritesThreePagesTheLastWithTwoEmptyStrips) {
  writeTenSeconds(dir / "rec.tvk");
  ASSERT_EQ(openByDialog(dir / "rec.tvk"), 1);
  // A page holds 4 s, so the 10 s split into 0 to 4, 4 to 8 and 8 to 10 s, which leaves half of
  // the third page without data.
  setStrips(4, 1.0);
  ShowDisplay(*tool);
  PrintFile(*tool);
  const std::filesystem::path pdf = dir / "pdf" / "rec.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf)) << status();
  // The .part name must be gone once the print has finished.
  EXPECT_FALSE(std::filesystem::exists(dir / "pdf" / "rec.pdf.part"));
  EXPECT_EQ(status(), "Printed 3 pages to " + pdf.string() + ".");
  EXPECT_TRUE(dialogs.messages().empty());

  // The checks above need no outside program and have already counted by now; a skip leaves out
  // just the look at the rendered pages.
  if (std::system("pdftoppm -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  const std::filesystem::path png = dir / "page";
  for (const int p : {1, 3}) {
    // With -singlefile no page number is added to the output name, so the command appends its own
    // and the images become page1.png and page3.png.
    const std::string command = "pdftoppm -r 40 -png -singlefile -f " + std::to_string(p) + " -l " +
                                std::to_string(p) + " '" + pdf.string() + "' '" + png.string() + std::to_string(p) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The status of a pipeline is that of its last command, so this gives 0 when grep finds the line
  // with exactly three pages.
  const std::string pages = "pdfinfo '" + pdf.string() + "' | grep -q '^Pages: *3$'";
  EXPECT_EQ(std::system(pages.c_str()), 0) << "three pages";
  const BlueHalves first = blueOf(QImage(QString::fromStdString(png.string() + "1.png")));
  const BlueHalves third = blueOf(QImage(QString::fromStdString(png.string() + "3.png")));
  EXPECT_GT(first.upper, 20);
  EXPECT_GT(first.lower, 20);
  // This check also gives the next one its meaning: an image that failed to load has no pixels, so
  // its lower count would be 0 as well.
  EXPECT_GT(third.upper, 20) << "8 to 10 s in the first two strips";
  EXPECT_EQ(third.lower, 0) << "the last two strips stay empty";
}

TEST_F(PrintPanel, APrintIntoAMissingFolderReportsItAndLeavesNoFile) {
  writeTenSeconds(dir / "rec.tvk");
  ASSERT_EQ(openByDialog(dir / "rec.tvk"), 1);
  settings().pdfFolder->setText(QString::fromStdString((dir / "missing").string()));
  ShowDisplay(*tool);
  PrintFile(*tool);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  // The recorded messages hold the dialog's title and text joined by a bar.
  EXPECT_EQ(dialogs.messages()[0], "Error!!!|Could not write " + (dir / "missing" / "rec.pdf").string() + ".");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(PrintPanel, AFileStillBeingWrittenIsPrintedOnlyWhenComplete) {
  writeTenSeconds(dir / "a.tvk");
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  ShowDisplay(*tool);
  // The steps are run here directly, without PrintAll or the worker, so the stop state is cleared
  // by hand first.
  tool->stop.clear();

  TvkImage growing;
  growing.version = 713;
  growing.channels = 1;
  growing.names = {"x"};
  growing.samples.assign(4000, 5);
  std::vector<std::uint8_t> bytes = growing.bytes();
  const std::vector<std::uint8_t> whole = bytes;
  // Takes the last 4000 bytes off the complete image, as if the recorder had not yet written them.
  bytes.resize(bytes.size() - 4000);
  writeBytes(dir / "b.tvk", bytes);
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::NotReady);
  // The file has grown but is still 3000 bytes short, so the second pass must wait too and neither
  // open nor skip it.
  bytes.resize(bytes.size() + 1000, 0);
  writeBytes(dir / "b.tvk", bytes);
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::NotReady);
  EXPECT_EQ(app.files.Filename_san_path, "a.tvk");
  EXPECT_FALSE(std::filesystem::exists(dir / "pdf" / "b.pdf"));

  writeBytes(dir / "b.tvk", whole);
  // The size has just changed again, yet a complete file is printed on the first pass that sees
  // it. The pass after that finds nothing new, so a printed recording is not taken twice.
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::Printed);
  EXPECT_EQ(app.files.Filename_san_path, "b.tvk");
  EXPECT_EQ(app.rec.Ch_size, 4000);
  EXPECT_TRUE(std::filesystem::exists(dir / "pdf" / "b.pdf"));
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::NoNewFile);
}

class ContinuousPrinting : public PrintPanel {
 protected:
  void SetUp() override {
    PrintPanel::SetUp();
    // Short waits keep the tests quick. They are set before a run starts; the second value is the
    // long wait between passes.
    tool->timing = ContinuousPrintTiming{5ms, 20ms, 20};
    writeTenSeconds(dir / "a.tvk");
    ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
    // Two strips of 5 s hold a ten-second recording on a single page.
    setStrips(2, 5.0);
    ShowDisplay(*tool);
  }
  bool printed(const std::string& name) { return std::filesystem::exists(dir / "pdf" / (name + ".pdf")); }
};

TEST_F(ContinuousPrinting, FollowsRecordingsAsTheyAppearUntilStopped) {
  // The answer is queued first because PrintAll asks its question before the run begins.
  dialogs.buttonAnswers.push_back(1);  // "Wait forever"
  PrintAll(*tool);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0], "Select|Select appropriate wait option for printing.");
  EXPECT_TRUE(tool->worker.running());
  EXPECT_FALSE(tool->display->printAll->isEnabled());
  ASSERT_TRUE(waitFor([&] { return printed("a"); }));

  QTest::qWait(60);  // a few idle passes
  writeTenSeconds(dir / "b.tvk");
  ASSERT_TRUE(waitFor([&] { return printed("b"); }));
  EXPECT_EQ(app.files.Filename_san_path, "b.tvk");
  writeTenSeconds(dir / "c.tvk", 2, {"p", "q"});
  ASSERT_TRUE(waitFor([&] { return printed("c"); }));
  EXPECT_EQ(app.rec.NumChannels, 2);
  EXPECT_TRUE(tool->worker.running());

  StopPrint(*tool);
  EXPECT_FALSE(tool->worker.running());
  EXPECT_EQ(tool->stop.StopPrinting.load(), 1);
  // The worker has ended by the time StopPrint returns, but the button may need the event loop to
  // run before it is enabled again.
  ASSERT_TRUE(waitFor([&] { return tool->display->printAll->isEnabled(); }));
  // The recording that was open at the start counts as well: a, b and c.
  EXPECT_EQ(tool->continuousPrinted, 3);
  EXPECT_EQ(dialogs.messages().size(), 1u) << "only the wait choice was shown";
}

// An unattended run never waits on a dialog: a file that cannot be opened
// is logged and left out, and the run goes on with the next one, whose page
// takes that recording's own y range (here ten times the first one's).
TEST_F(ContinuousPrinting, ABadFileIsLoggedAndSkippedAndEachRecordingGetsItsOwnRange) {
  tool->stop.clear();
  const double firstMax = tool->state.MaxV[0];
  writeBytes(dir / "b.tvk", std::vector<std::uint8_t>(3000, 0));
  writeTvk(dir / "c.tvk", 1, 10000, 1000, [](int, int j) { return static_cast<std::int16_t>(10 * (j / 20)); });
  const std::size_t shownBefore = dialogs.shown.size();
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::NotReady);  // b: size not yet seen twice
  // The size of b is unchanged since the last pass, so b is given up, and the same step goes on to
  // c and prints it.
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::Printed);
  EXPECT_EQ(dialogs.shown.size(), shownBefore);
  EXPECT_EQ(app.files.Filename_san_path, "c.tvk");
  EXPECT_TRUE(printed("c"));
  EXPECT_FALSE(printed("b"));
  const std::string log = tool->display->log->toPlainText().toStdString();
  EXPECT_NE(log.find("Skipped b.tvk"), std::string::npos) << log;
  EXPECT_NE(log.find("Error!!!: "), std::string::npos) << log;
  const ui::AxisRange shown = gui->display.Graphs[0]->yRange();
  EXPECT_EQ(tool->state.MinV[0], shown.min);
  EXPECT_EQ(tool->state.MaxV[0], shown.max);
  // The ramp of c is ten times as high as that of a; a factor of 5 leaves room for whatever margin
  // the automatic range adds.
  EXPECT_GT(tool->state.MaxV[0], 5 * firstMax);
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::NoNewFile);
}

// A range the user fixed by hand stays for every recording of the run.
TEST_F(ContinuousPrinting, ARangeFixedByHandStaysForTheWholeRun) {
  gui->display.Graphs[0]->setYRange(-1.0, 3.0);
  // Laying out the page again takes over the range just set. The next recording rises ten times as
  // high, so an automatic range would have replaced these limits.
  ShowDisplay(*tool);
  tool->stop.clear();
  writeTvk(dir / "b.tvk", 1, 10000, 1000, [](int, int j) { return static_cast<std::int16_t>(10 * (j / 20)); });
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::Printed);
  EXPECT_EQ(tool->state.MinV[0], -1.0);
  EXPECT_EQ(tool->state.MaxV[0], 3.0);
}

// Opening the next file would lose changed samples: the run stops instead.
TEST_F(ContinuousPrinting, ChangedSamplesStopTheRunRatherThanBeLost) {
  tool->stop.clear();
  writeTenSeconds(dir / "b.tvk");
  setRecordingChanged(*gui, true);
  EXPECT_EQ(tool->runStep(Step::OpenNextAndPrint), StepResult::Failed);
  EXPECT_EQ(app.files.Filename_san_path, "a.tvk");
  EXPECT_NE(tool->display->log->toPlainText().toStdString().find("unsaved changes"), std::string::npos);
}

TEST_F(ContinuousPrinting, DoNotWaitEndsAtTheFirstPassWithoutANewFile) {
  writeTenSeconds(dir / "b.tvk");
  dialogs.buttonAnswers.push_back(3);  // "Do not wait"
  PrintAll(*tool);
  // Both conditions are needed, since the worker can end before the GUI has dealt with the end of
  // the run.
  ASSERT_TRUE(waitFor([&] { return !tool->worker.running() && tool->display->printAll->isEnabled(); }));
  EXPECT_TRUE(printed("a"));
  EXPECT_TRUE(printed("b"));
  EXPECT_EQ(tool->continuousPrinted, 2);
  EXPECT_EQ(tool->stop.StopPrinting.load(), 1);
  EXPECT_NE(status().find("ended after 2 recordings"), std::string::npos) << status();
}

TEST_F(ContinuousPrinting, StopDuringTheLongWaitEndsItAtOnce) {
  // With an hour as the long wait, a stop that had to sit it out could not meet the limit of 5 s
  // below.
  tool->timing = ContinuousPrintTiming{5ms, 1h, 20};
  dialogs.buttonAnswers.push_back(2);  // "Wait for 20 minutes"
  PrintAll(*tool);
  ASSERT_TRUE(waitFor([&] { return printed("a"); }));
  QTest::qWait(50);  // the worker is in its long wait now
  ASSERT_TRUE(tool->worker.running());
  const auto asked = std::chrono::steady_clock::now();
  StopPrint(*tool);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_FALSE(tool->worker.running());
  // A file that appears after the stop must stay unprinted, which shows that no further pass runs.
  writeTenSeconds(dir / "b.tvk");
  QTest::qWait(50);
  EXPECT_FALSE(printed("b"));
}

}  // namespace
}  // namespace vantrel::test
