// The save and export commands of the main window: what they read from the
// panel (time boxes, checkboxes, name boxes, comment, active channel), the
// dialogs they show, and the files they leave, read back by our readers.
#include "panels/files/save_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "formats/abf_reader.h"
#include "formats/tvk_reader.h"
#include "gui_support.h"
#include "support/abf_builder.h"

namespace vantrel::test {
namespace {

// Raw counts that differ per channel and per sample, with negative values.
std::int16_t rampCount(int channel, int sample) {
  // The middle factor runs from -105 to 105 and repeats after 211 samples. Channel 0 starts at 37
  // * -105 = -3885 and channel 2 peaks at 111 * 105 + 2 = 11657. The result fits 16 bits up to
  // channel 7; higher channels would wrap.
  return static_cast<std::int16_t>((channel + 1) * 37 * ((sample % 211) - 105) + channel);
}

// Names without their directory, sorted because a directory iterator promises no order. Comparing
// the whole list also reveals leftover temporary files that a check for one name would miss.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Helpers that put the window into the state a user would leave before a save, and others that
// read the result back. Dialog answers are queued, so each must be pushed before the command that
// asks for it.
class Save : public GuiTest {
 protected:
  // Opens a version-713 recording of rampCount samples and forgets the open dialog.
  void openRecording(int channels, int samplesPerChannel, int rateHz, const std::string& name = "rec.tvk") {
    writeTvk(dir / name, channels, samplesPerChannel, rateHz, rampCount);
    ASSERT_EQ(openByDialog(dir / name), 1);
    dialogs.shown.clear();
  }
  // Status 2 stands for a file name that does not exist yet, as opposed to 1 for an existing file
  // and 0 for a cancelled dialog.
  void chooseNewFile(const std::filesystem::path& path) { dialogs.fileAnswers.push_back({2, path}); }
  // The time boxes as the user left them; no command runs on the change.
  void setWindow(double startMs, double endMs) {
    const QSignalBlocker quietStart(main().timeStart);
    const QSignalBlocker quietEnd(main().timeEnd);
    main().timeStart->setValue(startMs);
    main().timeEnd->setValue(endMs);
  }
  // Ticks exactly the given channels, in the boxes and in Check, as the
  // channel checkbox command leaves them.
  void tickOnly(const std::vector<int>& channels) {
    // Goes through the boxes of all possible channels, not just those of the recording, so no tick
    // from before remains. Check is written by hand because the blocked signals keep the checkbox
    // command from doing it.
    for (int i = 0; i < kMaxChannels; ++i) {
      const bool on = std::find(channels.begin(), channels.end(), i) != channels.end();
      const QSignalBlocker quiet(main().CHECK[static_cast<std::size_t>(i)]);
      main().CHECK[static_cast<std::size_t>(i)]->setChecked(on);
      app.Check[static_cast<std::size_t>(i)] = on ? 1 : 0;
    }
  }
  Recording readTvk(const std::filesystem::path& path) {
    Result<Recording> read = Open_tvk(path);
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // reported here and the test continues with whatever the reader left in the result.
    EXPECT_TRUE(read.ok()) << read.error;
    return std::move(read.value);
  }
  std::int16_t sourceCount(int channel, std::int64_t sample) const {
    // Samples are interleaved by channel: with 3 channels, sample 100 of channel 2 lies at 100 * 3
    // + 2 = 302. This reads the recording now open, so the meaning changes once a command reopens
    // a file.
    return app.rec.Data[static_cast<std::size_t>(sample * app.rec.NumChannels + channel)];
  }
};

TEST_F(Save, WholeRecordingWritesTheSamplesAndTheEditedTexts) {
  openRecording(3, 500, 1000);
  main().comment->setPlainText("edited comment\nsecond line");
  main().CtrlID[1]->setText("Vm");
  chooseNewFile(dir / "copy");  // the dialog restricts the extension: ".tvk" is added

  // Triggering the menu action also tests its connection to the command, which a direct call would
  // bypass.
  main().saveTvkAction->trigger();

  ASSERT_EQ(dialogs.shown.size(), 1u) << "only the file dialog, no message";
  const ui::FileSelectRequest& request = dialogs.shown[0].request;
  EXPECT_EQ(request.title, "Select tvk filename");
  EXPECT_EQ(request.defaultPattern, "*.tvk");
  EXPECT_EQ(request.startDirectory, dir.path());
  EXPECT_EQ(request.mode, ui::FileSelectMode::Save);

  const Recording back = readTvk(dir / "copy.tvk");
  EXPECT_EQ(back.NumChannels, 3);
  EXPECT_EQ(back.Dt, app.rec.Dt);
  EXPECT_EQ(back.Data, app.rec.Data);
  // The 26 characters are the 14 of the first line, the line break and the 11 of the second. What
  // follows them in the stored field is not compared.
  EXPECT_EQ(back.texts.comment.substr(0, 26), "edited comment\nsecond line");
  // The box of channel 0 was left alone, so the name from the file must come through beside the
  // edited one.
  EXPECT_EQ(back.texts.names[0], "ch0");
  EXPECT_EQ(back.texts.names[1], "Vm");
  // A save of the whole recording must leave these header words as they were; the edited comment
  // and name must not disturb them.
  for (int w = 1; w <= 21; ++w) EXPECT_EQ(back.Specifications[w], app.rec.Specifications[w]) << "word " << w;
}

TEST_F(Save, ASaveNeverReplacesAFileOfAnotherKindAndCancelWritesNothing) {
  openRecording(2, 100, 1000);
  const std::vector<std::uint8_t> other = {1, 2, 3};
  writeBytes(dir / "rec.abf", other);

  // The first save is cancelled and the second gets the name of the ABF file, so one listing at
  // the end covers both cases.
  dialogs.cancelNextFileDialog();
  SaveTVKCHECKED(*gui);
  chooseNewFile(dir / "rec.abf");
  SaveTVKCHECKED(*gui);

  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_EQ(readBytes(dir / "rec.abf"), other);
  // The ending is added to the chosen name instead of replacing .abf, which keeps the other file
  // intact and still saves the samples.
  EXPECT_EQ(readTvk(dir / "rec.abf.tvk").Data, app.rec.Data);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::filesystem::path>{"rec.abf", "rec.abf.tvk", "rec.tvk"}));
}

struct WindowCase {
  const char* name;
  double startMs, endMs;
  // The range is half open: last is the first sample no longer written, so last - first is the
  // count per channel.
  std::int64_t first, last;  // sample indices written; first == last: nothing to write
};

class RangedSave : public Save, public ::testing::WithParamInterface<WindowCase> {};

// 8 kHz (Dt = 0.125 ms), 2000 samples per channel = 250 ms; channels 0 and 2 of 3 ticked.
TEST_P(RangedSave, WritesTheTickedChannelsOfTheWindowHeldWithinTheRecording) {
  const WindowCase& c = GetParam();
  openRecording(3, 2000, 8000);
  tickOnly({0, 2});
  setWindow(c.startMs, c.endMs);
  chooseNewFile(dir / "part.tvk");

  main().saveTvkRangeAction->trigger();

  // An empty window must end in one error and leave the source as the only file, without an empty
  // recording under the chosen name.
  if (c.first == c.last) {
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].substr(0, 9), "Error!!!|");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::filesystem::path>{"rec.tvk"});
    return;
  }
  EXPECT_TRUE(dialogs.messages().empty());
  const Recording back = readTvk(dir / "part.tvk");
  ASSERT_EQ(back.NumChannels, 2);
  // This header word counts the samples of all written channels together: the window from 800 to
  // 1600 gives 2 * 800 = 1600, while Ch_size is the 800 of a single channel.
  EXPECT_EQ(back.Specifications[5], 2 * (c.last - c.first));
  ASSERT_EQ(back.Ch_size, c.last - c.first);
  for (std::int64_t j = c.first; j < c.last; ++j) {
    // Position in the two-channel output: for a window starting at 800, source sample 801 lies at
    // 2 for channel 0 and at 3 for channel 2.
    const auto at = static_cast<std::size_t>(2 * (j - c.first));
    ASSERT_EQ(back.Data[at], sourceCount(0, j)) << "sample " << j;
    ASSERT_EQ(back.Data[at + 1], sourceCount(2, j)) << "sample " << j;
  }
  // Names move with their channels: source channel 2 is the second one written, so its name stands
  // at index 1.
  EXPECT_EQ(back.texts.names[1], "ch2");
}

INSTANTIATE_TEST_SUITE_P(Windows, RangedSave,
                         ::testing::Values(WindowCase{"Inside", 100.0, 200.0, 800, 1600},
                                           WindowCase{"FractionalIndicesTruncate", 0.3, 0.9, 2, 7},
                                           WindowCase{"StartBeforeTheRecording", -50.0, 10.0, 0, 80},
                                           WindowCase{"EndAfterTheRecording", 240.0, 1e6, 1920, 2000},
                                           WindowCase{"BothOutside", -1e9, 1e9, 0, 2000},
                                           WindowCase{"StartNotBelowEnd", 200.0, 100.0, 0, 0},
                                           WindowCase{"WhollyAfterTheRecording", 300.0, 400.0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Save, AppendAddsTheWindowOfAllChannelsAndThenTheCount) {
  openRecording(3, 1000, 1000);
  // The target has other samples than the source but the same channel count and rate, which an
  // append demands.
  writeTvk(dir / "target.tvk", 3, 100, 1000, [](int c, int j) { return static_cast<std::int16_t>(c - j); });
  const auto before = std::filesystem::file_size(dir / "target.tvk");
  setWindow(100.0, 600.0);
  dialogs.chooseFile(dir / "target.tvk");

  main().appendRangeAction->trigger();

  EXPECT_TRUE(dialogs.messages().empty());
  // The dialog asks for a file to load, since an append needs one that already exists.
  EXPECT_EQ(dialogs.shown[0].request.mode, ui::FileSelectMode::Load);
  EXPECT_EQ(dialogs.shown[0].request.title, "Select tvk filename");
  // The window from 100 to 600 ms holds 500 samples of 3 channels at two bytes each, so the file
  // grows by exactly 3000 bytes and the header keeps its size.
  EXPECT_EQ(std::filesystem::file_size(dir / "target.tvk"), before + 500 * 3 * 2);
  const Recording back = readTvk(dir / "target.tvk");
  // The count in the header must grow with the data: 100 * 3 old samples and 500 * 3 new ones.
  EXPECT_EQ(back.Specifications[5], 300 + 1500);
  ASSERT_EQ(back.Ch_size, 600);
  // The same index serves both sides because the target held 100 samples and the window starts at
  // sample 100, so the first appended sample has the number it had in the source.
  for (int j = 100; j < 600; ++j) {
    for (int ch = 0; ch < 3; ++ch) {
      ASSERT_EQ(back.Data[static_cast<std::size_t>(j * 3 + ch)], sourceCount(ch, j)) << j << "/" << ch;
    }
  }
}

TEST_F(Save, AppendingToTheOpenFileItselfShowsTheGrownRecording) {
  openRecording(2, 1000, 1000);
  setWindow(0.0, 250.0);
  dialogs.chooseFile(dir / "rec.tvk");

  main().appendRangeAction->trigger();

  EXPECT_TRUE(dialogs.messages().empty());
  // The first 250 samples are added to the 1000 present, and the window must show the grown file
  // without being told to open it again.
  ASSERT_EQ(app.rec.Ch_size, 1250);
  for (int j = 0; j < 250; ++j) {
    // The ramp repeats after 211 samples and 1000 is not a multiple of that, so the appended start
    // differs from what a simple continuation of the ramp would give.
    for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(sourceCount(ch, 1000 + j), rampCount(ch, j)) << j << "/" << ch;
  }
  // The converted values must be rebuilt along with the raw counts, or plots and text exports
  // would still end at sample 1000.
  EXPECT_EQ(app.rec.Ch_in_mV[1].size(), 1250u);
  EXPECT_NE(main().statusText().indexOf("rec.tvk"), -1);
}

struct AppendRefusal {
  const char* name;
  int dialogStatus;  // 0 cancel, 1 existing file, 2 new file
  // Zero channels means that no target file is written before the command runs.
  int targetChannels, targetRateHz;
  const char* message;
};

class AppendRefused : public Save, public ::testing::WithParamInterface<AppendRefusal> {};

TEST_P(AppendRefused, ShowsWhyAndLeavesTheFileAsItWas) {
  const AppendRefusal& c = GetParam();
  openRecording(3, 1000, 1000);
  const auto target = dir / "target.tvk";
  if (c.targetChannels > 0) writeTvk(target, c.targetChannels, 100, c.targetRateHz, rampCount);
  const std::vector<std::uint8_t> before =
      c.targetChannels > 0 ? readBytes(target) : std::vector<std::uint8_t>{};
  dialogs.fileAnswers.push_back({c.dialogStatus, c.dialogStatus == 0 ? std::filesystem::path() : target});

  AppendRange(*gui);

  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{std::string("Error!!!|") + c.message});
  if (c.targetChannels > 0) {
    // A byte-for-byte comparison: a refusal must come before anything is written to the file, its
    // header included.
    EXPECT_EQ(readBytes(target), before);
  } else {
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

// The open recording has 3 channels at 1000 Hz. Each of the last two cases differs from it in a
// single respect, so each shows that the one difference is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AppendRefused,
    ::testing::Values(AppendRefusal{"Cancelled", 0, 0, 0, "No File selected."},
                      AppendRefusal{"NewFileName", 2, 0, 0, "You cannot create new file."},
                      AppendRefusal{"OtherRate", 1, 3, 2000, "Header of the two files not matching."},
                      AppendRefusal{"OtherChannelCount", 1, 2, 1000,
                                    "Header of the two files not matching."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Save, AbfExportReadsBackWithTheShownValuesAndNames) {
  openRecording(2, 400, 10000);
  main().CtrlID[0]->setText("Vm");
  main().comment->setPlainText("abf comment");
  chooseNewFile(dir / "out.abf");

  main().saveAbfAction->trigger();

  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].request.title, "Select abf filename");
  EXPECT_EQ(dialogs.shown[0].request.defaultPattern, "*.abf");
  EXPECT_EQ(dialogs.shown[0].request.mode, ui::FileSelectMode::Save);
  Result<Recording> read = readAbf(dir / "out.abf");
  ASSERT_TRUE(read.ok()) << read.error;
  const Recording& back = read.value;
  ASSERT_EQ(back.NumChannels, 2);
  ASSERT_EQ(back.Ch_size, app.rec.Ch_size);
  EXPECT_NEAR(back.Dt, app.rec.Dt, 1e-9);
  // Names are compared by their first characters alone, so padding in the stored field does not
  // matter.
  EXPECT_EQ(back.texts.names[0].substr(0, 2), "Vm");
  EXPECT_EQ(back.texts.names[1].substr(0, 3), "ch1");
  EXPECT_EQ(back.texts.comment.substr(0, 11), "abf comment");
  // 10 V / 4096 steps against 0.00244141 V per count: within 2 parts in a million.
  for (int ch = 0; ch < 2; ++ch) {
    for (std::size_t j = 0; j < back.Ch_in_mV[ch].size(); ++j) {
      const double shown = app.rec.Ch_in_mV[ch][j];
      // 10 / 4096 is 0.00244140625, about 1.5 parts in a million below 0.00244141, so the
      // allowance of 2 suffices. The small constant covers values at or near zero, where a
      // relative allowance vanishes.
      ASSERT_NEAR(back.Ch_in_mV[ch][j], shown, 2e-6 * std::abs(shown) + 1e-12) << ch << "/" << j;
    }
  }
}

// One line of a text export as printf formats it.
std::string expectedLine(const Recording& rec, const std::vector<int>& channels, std::int64_t first,
                         std::int64_t i) {
  char text[64];
  // Times count from the first line written, not from the start of the recording: with first = 20
  // and Dt = 0.5, sample 21 reads "0.50 ".
  std::snprintf(text, sizeof text, "%.2f ", static_cast<double>(i - first) * rec.Dt);
  std::string line = text;
  for (int c : channels) {
    // The space is dropped after the last channel of the recording, not after the last column
    // written. With channel 0 alone of three, the line therefore ends in a space.
    std::snprintf(text, sizeof text, c == rec.NumChannels - 1 ? "%.5f" : "%.5f ", rec.Ch_in_mV[c][i]);
    line += text;
  }
  return line;
}

std::vector<std::string> crlfLines(const std::filesystem::path& path) {
  // Binary mode keeps the carriage returns, which are part of what is checked.
  std::ifstream in(path, std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find("\r\n", at);
    if (end == std::string::npos) {
      // A last line without its ending is marked, so it cannot pass for a complete one. A file
      // that ends properly gives no extra empty line, so the number of lines equals the number of
      // samples.
      lines.push_back("<unterminated>" + all.substr(at));
      break;
    }
    lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct AsciiCase {
  const char* name;
  // A pointer to a member, so that the table can name a menu item before any window exists; the
  // test applies it to the panel of its own window.
  QAction* MainPanel::*command;  // the menu item
  std::vector<int> ticked;
  double startMs, endMs;
  std::vector<int> columns;  // channels written
  std::int64_t first, last;
};

class AsciiExport : public Save, public ::testing::WithParamInterface<AsciiCase> {};

// 3 channels at 2 kHz (Dt = 0.5 ms), 100 samples = 50 ms; the active channel is 1.
TEST_P(AsciiExport, WritesTheChosenChannelsAndSamplesBesideTheRecording) {
  const AsciiCase& c = GetParam();
  openRecording(3, 100, 2000, "rec01.tvk");
  tickOnly(c.ticked);
  setWindow(c.startMs, c.endMs);
  main().activeChannel->setValue(1);

  QAction* item = main().*c.command;
  item->trigger();
  // If the second export appended instead of overwriting, the file would have twice the expected
  // lines. Two equal messages show that it is not refused either.
  item->trigger();  // a second export overwrites the first

  const auto path = dir / "rec01.asc";
  const std::string saved = "Message!!!|Saved ASCII file " + path.string() + ".";
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{saved, saved}));
  const std::vector<std::string> lines = crlfLines(path);
  ASSERT_EQ(static_cast<std::int64_t>(lines.size()), c.last - c.first);
  for (std::int64_t i = c.first; i < c.last; ++i) {
    std::string expected;
    // The channel export has a format of its own: the bare value with six decimals, without a
    // time. It follows the active channel, 1 here, whatever is ticked.
    if (c.command == &MainPanel::saveChannelAction) {
      char text[64];
      std::snprintf(text, sizeof text, "%f", app.rec.Ch_in_mV[1][static_cast<std::size_t>(i)]);
      expected = text;
    } else {
      expected = expectedLine(app.rec, c.columns, c.first, i);
    }
    ASSERT_EQ(lines[static_cast<std::size_t>(i - c.first)], expected) << "line " << i - c.first;
  }
}

// Indices are the time divided by 0.5 ms, so 10 to 20 ms gives samples 20 to 39. The columns
// differ from the ticks in the first and last case, where the command must pay no heed to the
// boxes.
INSTANTIATE_TEST_SUITE_P(
    Commands, AsciiExport,
    ::testing::Values(
        AsciiCase{"AllChannelsWhateverIsTicked", &MainPanel::saveAsciiAction, {1}, 0, 50, {0, 1, 2}, 0, 100},
        AsciiCase{"TickedFirstAndLast", &MainPanel::saveAsciiCheckedAction, {0, 2}, 0, 50, {0, 2}, 0, 100},
        AsciiCase{
            "TickedFirstOnlyKeepsItsSpace", &MainPanel::saveAsciiCheckedAction, {0}, 0, 50, {0}, 0, 100},
        AsciiCase{"RangeStartsItsTimesAtZero",
                  &MainPanel::saveAsciiCheckedRangeAction,
                  {0, 1},
                  10,
                  20,
                  {0, 1},
                  20,
                  40},
        AsciiCase{
            "RangeOutsideIsHeldWithin", &MainPanel::saveAsciiCheckedRangeAction, {2}, -30, 1e6, {2}, 0, 100},
        AsciiCase{"ActiveChannelValuesOnly", &MainPanel::saveChannelAction, {0}, 0, 50, {1}, 0, 100}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteFailure {
  const char* name;
  void (*command)(Gui&);
  const char* extension;  // the dialog's
};

class UnwritableTarget : public Save, public ::testing::WithParamInterface<WriteFailure> {};

// The chosen directory is a plain file, so nothing can be created in it
// (permissions would not stop a test running as root).
TEST_P(UnwritableTarget, ShowsAClearMessageAndLeavesNoFile) {
  openRecording(2, 200, 1000);
  writeBytes(dir / "blocker", std::vector<std::uint8_t>{0});
  const auto target = dir / "blocker" / (std::string("out") + GetParam().extension);
  chooseNewFile(target);

  // Called without setting a window, so the ranged command works with the times that opening the
  // recording left in the boxes.
  GetParam().command(*gui);

  ASSERT_EQ(dialogs.messages().size(), 1u);
  const std::string message = dialogs.messages()[0];
  EXPECT_EQ(message.substr(0, 9), "Error!!!|");
  // The message has to name the path that failed, so the user can tell which target to change.
  EXPECT_NE(message.find(target.string()), std::string::npos) << message;
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::filesystem::path>{"blocker", "rec.tvk"}));
}

INSTANTIATE_TEST_SUITE_P(Writers, UnwritableTarget,
                         ::testing::Values(WriteFailure{"WholeTvk", SaveTVKCHECKED, ".tvk"},
                                           WriteFailure{"RangedTvk", SaveTVKCHECKEDRange, ".tvk"},
                                           WriteFailure{"Abf", save_abf_all, ".abf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Save, TextExportThatCannotBeWrittenIsNotReportedAsSaved) {
  openRecording(2, 200, 1000);
  // SaveASCII derives its path from the recording and asks for none, so the failure is brought
  // about by occupying that name.
  std::filesystem::create_directory(dir / "rec.asc");  // the export's name is taken by a directory

  SaveASCII(*gui);

  // Exactly one message, an error: a "Saved" message in addition would break this count.
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].substr(0, 9), "Error!!!|");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "rec.asc"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "rec.asc"));
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::filesystem::path>{"rec.asc", "rec.tvk"}));
}

// The ranged commands use the window's exact times: 1000 samples at 3 kHz
// end at 333.333... ms, shown as 333.333, and all 1000 are saved; a value
// the user types is taken as it reads.
TEST_F(Save, RangedSavesUseTheExactWindowOrTheTypedValue) {
  openRecording(1, 1000, 3000);
  // The box rounds to three decimals. Taken literally, 333.333 ms would come to 999.999 samples
  // and be cut to 999, losing the last one.
  ASSERT_DOUBLE_EQ(main().timeEnd->value(), 333.333);
  const auto ascLines = [&] {
    std::ifstream in(dir / "rec.asc");
    int lines = 0;
    // Lines are split at the line feed; the carriage return stays in the text but does not affect
    // the count.
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  main().saveAsciiCheckedRangeAction->trigger();
  EXPECT_EQ(ascLines(), 1000);
  chooseNewFile(dir / "range.tvk");
  main().saveTvkRangeAction->trigger();
  EXPECT_EQ(readTvk(dir / "range.tvk").Ch_size, 1000);

  // Set without blocking signals, as typing would do, so the command learns that the exact end no
  // longer applies.
  main().timeEnd->setValue(100.0);  // typed: 100 ms is sample 300
  main().saveAsciiCheckedRangeAction->trigger();
  // The same file now has 300 lines, so the shorter export has replaced the 1000 lines from
  // before.
  EXPECT_EQ(ascLines(), 300);
  chooseNewFile(dir / "typed.tvk");
  main().saveTvkRangeAction->trigger();
  EXPECT_EQ(readTvk(dir / "typed.tvk").Ch_size, 300);
}

// The parameter command: the clamp text beside the recording, or the
// refusal of a recording that is not a dynamic-clamp one.
TEST_F(Save, SaveParamWritesTheClampParametersBesideTheRecording) {
  TvkImage clamp;
  clamp.programCode = 1;
  clamp.channels = 2;
  // The block starts with 27 filler bytes followed by the parameter text. The expected file holds
  // both, but not the closing semicolon.
  std::vector<std::uint8_t> block(27, 'h');
  for (char c : std::string("01gsyn=4;")) block.push_back(static_cast<std::uint8_t>(c));
  clamp.clampBlock = block;
  clamp.samples.assign(40, 1);
  writeBytes(dir / "clamp.tvk", clamp.bytes());
  ASSERT_EQ(openByDialog(dir / "clamp.tvk"), 1);
  dialogs.shown.clear();
  main().saveParamAction->trigger();
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"SAVED|Saved Dynamic Clamp parameters in file " +
                                                          (dir / "clamp.prm").string() + "."}));
  const std::vector<std::uint8_t> text = readBytes(dir / "clamp.prm");
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string(27, 'h') + "01gsyn=4");

  // An ordinary recording replaces the clamp one, so the refusal must depend on the recording now
  // open and not on the one before it.
  openRecording(2, 100, 1000);
  main().saveParamAction->trigger();
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Error|This is not Dynamic Clamp File."}));
  EXPECT_FALSE(std::filesystem::exists(dir / "rec.prm"));
}

// A 2-channel ABF recording of a 16-bit converter with another range and
// resolution than Tavik's, with names, units and a scale factor.
AbfImage abfRecording(float version = 1.83f) {
  AbfImage image;
  image.version = version;
  image.channels = 2;
  image.intervalUs = 50.0f;  // per sample of both channels: Dt = 0.1 ms
  image.adcRange = 10.0f;
  image.adcResolution = 32768;
  image.names[0] = "Vm";
  image.names[1] = "Im";
  image.units[0] = "mV";
  image.units[1] = "pA";
  image.scale[0] = 0.01f;
  image.scale[1] = 0.5f;
  // Pushes one sample of each channel per turn, which gives interleaved data. Channel 0 rises from
  // -14000 to 15003 and channel 1 falls from 9000 to -9239, so both cross zero and stay within 16
  // bits.
  for (int j = 0; j < 300; ++j) {
    image.samples.push_back(static_cast<std::int16_t>(j * 97 - 14000));
    image.samples.push_back(static_cast<std::int16_t>(9000 - j * 61));
  }
  return image;
}

TEST_F(Save, AbfFilesOpenThroughTheOpenCommandWithTheirOwnMessages) {
  writeBytes(dir / "old.abf", abfRecording(1.4f).bytes());
  AbfImage notAbf = abfRecording();
  notAbf.signature = "ABX ";
  writeBytes(dir / "bad.abf", notAbf.bytes());

  ASSERT_EQ(openByDialog(dir / "old.abf"), 1);
  // An old version is a warning and not a refusal: the dialog is shown and the file opens all the
  // same.
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Warning|Version of file is less than 1.5."});
  EXPECT_EQ(app.rec.NumChannels, 2);
  EXPECT_EQ(main().channelName(0).substr(0, 2), "Vm");

  dialogs.shown.clear();
  EXPECT_EQ(openByDialog(dir / "bad.abf"), 0);
  // Two messages in this order: first what is wrong with the file, then that the open command gave
  // up. Nothing of the failed file may replace the recording already open.
  EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Error|This is not a ABF file.",
                                                          "Error!!!|Problem opening header of the file."}));
  EXPECT_EQ(app.files.Filename, dir / "old.abf") << "the open recording stays";
}

TEST_F(Save, AnAbfRecordingSavedAsTavikReadsBackWithTheShownValuesAndAppendsNowhere) {
  writeBytes(dir / "rec.abf", abfRecording().bytes());
  ASSERT_EQ(openByDialog(dir / "rec.abf"), 1);
  dialogs.shown.clear();
  chooseNewFile(dir / "copy.tvk");

  SaveTVKCHECKED(*gui);

  EXPECT_TRUE(dialogs.messages().empty());
  const Recording back = readTvk(dir / "copy.tvk");
  ASSERT_EQ(back.NumChannels, 2);
  ASSERT_EQ(back.Ch_size, app.rec.Ch_size);
  // The units must survive the change of format, or the matching numbers below would be read on
  // the wrong scale.
  EXPECT_EQ(back.Units[0], "mV");
  EXPECT_EQ(back.Units[1], "pA");
  for (int ch = 0; ch < 2; ++ch) {
    for (std::size_t j = 0; j < back.Ch_in_mV[ch].size(); ++j) {
      const double shown = app.rec.Ch_in_mV[ch][j];
      // Values are compared after conversion, since the raw counts of the two formats rest on
      // different ranges and resolutions. The absolute part of the allowance covers values near
      // zero.
      ASSERT_NEAR(back.Ch_in_mV[ch][j], shown, 2e-6 * std::abs(shown) + 1e-9) << ch << "/" << j;
    }
  }

  // Its header never matches a Tavik file, not even the one just written.
  const std::vector<std::uint8_t> before = readBytes(dir / "copy.tvk");
  dialogs.chooseFile(dir / "copy.tvk");
  AppendRange(*gui);
  EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Error!!!|Header of the two files not matching."});
  EXPECT_EQ(readBytes(dir / "copy.tvk"), before);
}

TEST_F(Save, WithoutARecordingNoCommandAsksOrWrites) {
  using Command = void (*)(Gui&);
  // The commands are called directly, with no dialog answers queued, because none of them may get
  // as far as asking.
  const Command commands[] = {SaveTVKCHECKED, SaveTVKCHECKEDRange, AppendRange,           save_abf_all,
                              SaveASCII,      SaveASCIICHECKED,    SaveASCIICHECKEDRange, SaveChannel};
  for (Command command : commands) command(*gui);
  // The list holds file dialogs and messages alike, so the commands must return silently, without
  // even an error.
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace vantrel::test
