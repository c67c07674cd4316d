// The open command: the open dialog, next and previous through a directory,
// unknown extensions, and what a failed read leaves behind.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui_support.h"
#include "support/abf_builder.h"
#include "ui/graph.h"

namespace vantrel::test {
namespace {

using Open = GuiTest;

TEST_F(Open, AsksWithTheOpenDialogInTheCurrentDirectory) {
  writeTvk(dir / "a.tvk", 3);
  app.files.Dir = dir.path();
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);

  ASSERT_EQ(dialogs.shown.size(), 1u);
  const ui::FileSelectRequest& request = dialogs.shown[0].request;
  EXPECT_EQ(request.title, "Open Data File");
  EXPECT_EQ(request.defaultPattern, "*.dat;*.tvk;*.abf;*.atf;*.edf");
  EXPECT_EQ(request.startDirectory, dir.path());
  EXPECT_EQ(request.mode, ui::FileSelectMode::Load);

  EXPECT_EQ(app.FileOpen, 1);
  EXPECT_EQ(app.rec.NumChannels, 3);
  EXPECT_EQ(app.files.Filename, dir / "a.tvk");
  EXPECT_EQ(app.files.Dir, dir.path());
  EXPECT_EQ(app.files.Filename_san_path, "a.tvk");
  EXPECT_EQ(app.files.Filename_base, "a");
  EXPECT_EQ(app.files.Extension, "tvk");
  EXPECT_EQ(main().fileName->text().toStdString(), "a.tvk");
  EXPECT_EQ(main().channelName(2), "ch2");
  EXPECT_EQ(gui->display.NumOfWindows, 3);
  EXPECT_DOUBLE_EQ(main().timeEnd->value(), app.rec.Max_t_in_data);
  // The next dialog starts in the directory of the file just opened.
  dialogs.cancelNextFileDialog();
  open_the_file(*gui, 0);
  EXPECT_EQ(dialogs.shown.back().request.startDirectory, dir.path());
}

TEST_F(Open, CancellingTheDialogReadsNothingAndKeepsTheOpenRecording) {
  writeTvk(dir / "a.tvk", 2);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  ui::Graph* graph = gui->display.Graphs[0];

  dialogs.cancelNextFileDialog();
  EXPECT_EQ(open_the_file(*gui, 0), 0);
  EXPECT_EQ(app.rec.NumChannels, 2);
  EXPECT_EQ(app.files.Filename, dir / "a.tvk");
  EXPECT_EQ(gui->display.Graphs[0], graph);
  EXPECT_EQ(graph->plotCount(), 1);
  EXPECT_TRUE(dialogs.messages().empty());
}

struct BrowseCase {
  const char* name;
  const char* start;
  int direction;
  int result;
  const char* opened;  // the file open afterwards
  bool nextEnabled, previousEnabled;
};

class Browse : public GuiTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(Browse, StepsThroughFilesOfTheSameExtensionInNameOrder) {
  const BrowseCase& c = GetParam();
  // Written out of order, with a neighbour of another extension, a directory
  // that looks like a recording and a file whose extension differs in case.
  for (const char* name : {"c.tvk", "a.tvk", "b.tvk"}) writeTvk(dir / name, 1);
  writeTvk(dir / "ab.dat", 1);
  writeTvk(dir / "B.TVK", 1);
  std::filesystem::create_directory(dir / "bb.tvk");
  ASSERT_EQ(openByDialog(dir / c.start), 1);

  EXPECT_EQ(open_the_file(*gui, c.direction), c.result);
  EXPECT_EQ(app.files.Filename, dir / c.opened);
  EXPECT_EQ(main().nextFile->isEnabled(), c.nextEnabled);
  EXPECT_EQ(main().previousFile->isEnabled(), c.previousEnabled);
  EXPECT_TRUE(dialogs.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Directory, Browse,
    ::testing::Values(BrowseCase{"NextFromFirst", "a.tvk", 1, 1, "b.tvk", true, true},
                      BrowseCase{"NextFromMiddle", "b.tvk", 1, 1, "c.tvk", true, true},
                      BrowseCase{"NextFromLast", "c.tvk", 1, 0, "c.tvk", false, true},
                      BrowseCase{"PreviousFromLast", "c.tvk", -1, 1, "b.tvk", true, true},
                      BrowseCase{"PreviousFromFirst", "a.tvk", -1, 0, "a.tvk", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Open, NextTwiceOpensTheFileAfterTheNextAndAnOpenReEnablesTheButtons) {
  for (const char* name : {"a.tvk", "b.tvk", "c.tvk"}) writeTvk(dir / name, 1);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  QTest::mouseClick(main().nextFile, Qt::LeftButton);
  QTest::mouseClick(main().nextFile, Qt::LeftButton);
  EXPECT_EQ(app.files.Filename_san_path, "c.tvk");
  EXPECT_EQ(open_the_file(*gui, 1), 0);
  EXPECT_FALSE(main().nextFile->isEnabled());

  QTest::mouseClick(main().previousFile, Qt::LeftButton);
  EXPECT_EQ(app.files.Filename_san_path, "b.tvk");
  EXPECT_TRUE(main().nextFile->isEnabled());
}

TEST_F(Open, BrowsingBeforeAnyFileIsOpenFindsNothing) {
  EXPECT_EQ(open_the_file(*gui, 1), 0);
  EXPECT_EQ(open_the_file(*gui, -1), 0);
  EXPECT_EQ(app.FileOpen, 0);
  EXPECT_FALSE(main().nextFile->isEnabled());
  EXPECT_FALSE(main().previousFile->isEnabled());
}

TEST_F(Open, ANeighbourDeletedMeanwhileIsSkipped) {
  for (const char* name : {"a.tvk", "b.tvk", "c.tvk"}) writeTvk(dir / name, 1);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  std::filesystem::remove(dir / "b.tvk");
  EXPECT_EQ(open_the_file(*gui, 1), 1);
  EXPECT_EQ(app.files.Filename_san_path, "c.tvk");
}

struct UnknownCase {
  const char* name;
  const char* file;
  const char* message;
};

class UnknownExtension : public GuiTest, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownExtension, IsReportedAndNoReaderRuns) {
  writeTvk(dir / "a.tvk", 2);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  writeTvk(dir / GetParam().file, 5);

  EXPECT_EQ(openByDialog(dir / GetParam().file), 1);
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{GetParam().message});
  // The open recording, its names and its traces stay.
  EXPECT_EQ(app.rec.NumChannels, 2);
  EXPECT_EQ(app.files.Filename, dir / "a.tvk");
  EXPECT_EQ(gui->display.NumOfWindows, 2);
  EXPECT_EQ(gui->display.Graphs[0]->plotCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnknownExtension,
    ::testing::Values(UnknownCase{"UpperCaseTvk", "x.TVK", "Error!!!|File extension \".TVK\" unknown."},
                      UnknownCase{"ShortAbf", "data.ab", "Error!!!|File extension \"..ab\" unknown."},
                      UnknownCase{"Text", "notes.txt", "Error!!!|File extension \".txt\" unknown."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Open, AFailedReadKeepsThePreviousRecordingAndItsTracesTogether) {
  writeTvk(dir / "a.tvk", 2, 300);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  const double firstValue = app.rec.Ch_in_mV[0][0];
  // A file too short to hold even its header.
  writeBytes(dir / "broken.tvk", std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0});

  EXPECT_EQ(openByDialog(dir / "broken.tvk"), 0);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].rfind("Error!!!|", 0), 0u);
  EXPECT_EQ(app.rec.NumChannels, 2);
  EXPECT_EQ(app.rec.Ch_size, 300);
  EXPECT_DOUBLE_EQ(app.rec.Ch_in_mV[0][0], firstValue);
  EXPECT_EQ(app.files.Filename, dir / "a.tvk");
  EXPECT_EQ(main().fileName->text().toStdString(), "a.tvk");
  ASSERT_EQ(gui->display.NumOfWindows, 2);
  EXPECT_EQ(gui->display.Graphs[0]->plotCount(), 1);
  // Browsing still works from the recording that is open.
  writeTvk(dir / "b.tvk", 1);
  EXPECT_EQ(open_the_file(*gui, 1), 1);
  EXPECT_EQ(app.files.Filename_san_path, "b.tvk");
}

TEST_F(Open, AbfFilesShowTheReadersOwnMessagesUnderTheirOwnTitles) {
  writeTvk(dir / "a.tvk", 2);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  AbfImage old;
  old.version = 1.4f;  // read, with a warning
  old.channels = 3;
  old.samples.assign(300, 100);
  writeBytes(dir / "old.abf", old.bytes());
  AbfImage notAbf;
  notAbf.signature = "XYZ ";
  notAbf.samples.assign(10, 0);
  writeBytes(dir / "bad.abf", notAbf.bytes());

  EXPECT_EQ(openByDialog(dir / "bad.abf"), 0);
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Error|This is not a ABF file.",
                                                          "Error!!!|Problem opening header of the file."}));
  EXPECT_EQ(app.files.Filename_san_path, "a.tvk");
  EXPECT_EQ(gui->display.NumOfWindows, 2);

  dialogs.shown.clear();
  EXPECT_EQ(openByDialog(dir / "old.abf"), 1);
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Warning|Version of file is less than 1.5."});
  EXPECT_EQ(app.rec.NumChannels, 3);
  EXPECT_EQ(gui->display.NumOfWindows, 3);
  EXPECT_EQ(app.files.Extension, "abf");
}

TEST_F(Open, AFewerChannelRecordingReplacesEveryTraceOfTheLargerOne) {
  writeTvk(dir / "a.tvk", 8);
  writeTvk(dir / "b.tvk", 4, 50);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  ASSERT_EQ(openByDialog(dir / "b.tvk"), 1);
  EXPECT_EQ(gui->display.NumOfWindows, 4);
  for (int slot = 4; slot < kMaxChannels; ++slot)
    EXPECT_EQ(gui->display.Graphs[static_cast<std::size_t>(slot)], nullptr);
  EXPECT_DOUBLE_EQ(gui->display.Graphs[0]->xRange().max, 50.0);
  for (int c = 4; c < 8; ++c) EXPECT_TRUE(app.rec.Ch_in_mV[static_cast<std::size_t>(c)].empty());
}

// A recording whose file ends early opens with what it holds; the warning
// naming both sample counts follows once the traces are on screen.
TEST_F(Open, ATruncatedRecordingOpensAndThenWarns) {
  TvkImage image;
  image.channels = 2;
  image.names = {"a", "b"};
  image.samples.assign(60, 5);
  image.totalSamplesWord = 120;
  writeBytes(dir / "cut.tvk", image.bytes());
  ASSERT_EQ(openByDialog(dir / "cut.tvk"), 1);
  EXPECT_EQ(app.rec.Ch_size, 30);
  EXPECT_EQ(gui->display.NumOfWindows, 2);
  EXPECT_EQ(dialogs.messages(),
            (std::vector<std::string>{"Warning|" + (dir / "cut.tvk").string() +
                                      ": the file holds 60 samples but its header gives 120; only the samples "
                                      "in the file are shown."}));
}

// When the new recording has no channel of the active number, channel 0
// becomes active and is ticked, so its trace shows even after the user
// switched it off in the larger recording.
TEST_F(Open, AResetActiveChannelIsTickedAndShown) {
  writeTvk(dir / "four.tvk", 4);
  writeTvk(dir / "one.tvk", 1);
  ASSERT_EQ(openByDialog(dir / "four.tvk"), 1);
  main().CHECK[0]->click();
  main().activeChannel->setValue(2);
  ASSERT_EQ(app.Check[0], 0);
  ASSERT_EQ(openByDialog(dir / "one.tvk"), 1);
  EXPECT_EQ(main().activeChannel->value(), 0);
  EXPECT_TRUE(main().CHECK[0]->isChecked());
  EXPECT_EQ(app.Check[0], 1);
  EXPECT_EQ(gui->display.NumOfWindows, 1);
}

}  // namespace
}  // namespace vantrel::test
