// One table of save round trips: every kind of recording the writers take,
// opened, then changed by what a user does between opening and saving
// (another active channel, the spike panel's Clear and the trigger panel's
// Reset after a cursor reading, a channel moved up, the active channel
// scaled), then saved by every save command and read back: each channel's
// name, unit and values still belong together, the comment is the file's.
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include <sstream>

#include "formats/recording_io.h"
#include "gui_support.h"
#include "panels/analysis/spikes_panel.h"
#include "panels/analysis/trigger_panel.h"
#include "panels/display/channel_layout.h"
#include "support/abf_builder.h"
#include "support/dat_builder.h"

namespace vantrel::test {
namespace {

std::int16_t count(int channel, int sample) {
  return static_cast<std::int16_t>((channel + 1) * 37 * ((sample % 50) - 25) + channel);
}

std::vector<std::int16_t> interleaved(int channels, int frames) {
  std::vector<std::int16_t> out;
  for (int j = 0; j < frames; ++j) {
    for (int c = 0; c < channels; ++c) out.push_back(count(c, j));
  }
  return out;
}

std::vector<std::string> numberedNames(int n, const std::string& stem) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

std::vector<std::uint8_t> clampBlockOf(const std::string& digits) {
  std::vector<std::uint8_t> block(27, 'p');
  for (char c : digits + "gsyn=1;") block.push_back(static_cast<std::uint8_t>(c));
  return block;
}

struct Kind {
  std::string name;
  std::string fileName;
  std::function<std::vector<std::uint8_t>()> bytes;
};

// 300 samples per channel at 3 kHz: the whole window ends at 100 ms, or
// 33.333... ms for the 3-channel files of 100 frames, which the time boxes
// cannot show exactly.
const Kind kKinds[] = {
    {"tvk735", "rec.tvk",
     [] {
       TvkImage i;
       i.channels = 3;
       i.rateHz = 3000;
       i.gains = {1, 2, 4, 1, 1, 1, 1, 1};
       i.names = {"Vm", "Nerve", "Im"};
       i.units = TvkUnits{{"mV", "uV", "nA"}, {4096000, 8192000, 4096000}};
       i.comment = "cell 4\nbath 2\n";
       i.samples = interleaved(3, 100);
       return i.bytes();
     }},
    {"tvk700", "rec.tvk",
     [] {
       TvkImage i;
       i.version = 700;
       i.channels = 3;
       i.rateHz = 3000;
       i.names = {"a", "b", "c"};
       i.comment = "old file\n";
       i.samples = interleaved(3, 100);
       return i.bytes();
     }},
    {"dynamicClamp10", "rec.tvk",
     [] {
       TvkImage i;
       i.programCode = 1;
       i.channels = 10;
       i.rateHz = 3000;
       i.word22 = 16;
       i.gains = {1, 2, 4, 8, 1, 2, 4, 8};
       i.names = numberedNames(8, "r");
       i.clampBlock = clampBlockOf("02");
       i.comment = "clamp\n";
       i.samples = interleaved(10, 100);
       return i.bytes();
     }},
    {"phaseResponse", "rec.tvk",
     [] {
       TvkImage i;
       i.programCode = 2;
       i.channels = 3;
       i.rateHz = 3000;
       i.names = {"x", "y", "phase"};
       i.comment = "prc\n";
       i.samples = interleaved(3, 100);
       return i.bytes();
     }},
    {"abf", "rec.abf",
     [] {
       AbfImage a;
       a.channels = 3;
       a.intervalUs = 100.0f;
       a.names[0] = "Vm";
       a.names[1] = "Im";
       a.names[2] = "Nerve";
       a.units[0] = "mV";
       a.units[1] = "pA";
       a.units[2] = "uV";
       a.newComment = "abf run";
       a.samples = interleaved(3, 100);
       return a.bytes();
     }},
    {"dat", "rec.dat",
     [] {
       DatImage d;
       d.header = {100, 0, 3, 3000, 100, 1, 3, 0, 0, 0, 0, 0};
       d.names = {"n0", "n1", "n2"};
       d.commentLines = {"line 1", "line 2", "line 3"};
       std::vector<std::vector<std::int16_t>> stretch(3);
       for (int c = 0; c < 3; ++c) {
         for (int j = 0; j < 300; ++j) stretch[static_cast<std::size_t>(c)].push_back(count(c, j));
       }
       d.addStretch(stretch);
       return d.bytes();
     }},
};

class SaveRoundTrip : public GuiTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // What the open recording showed, channel by channel, before the user's changes.
  struct Shown {
    std::vector<std::string> names, units;
    std::vector<std::vector<double>> values;
    std::string comment;
  };

  Shown snapshot() {
    Shown s;
    for (int c = 0; c < app.rec.NumChannels; ++c) {
      s.names.push_back(main().channelName(c));
      s.units.push_back(app.rec.Units[static_cast<std::size_t>(c)]);
      s.values.push_back(app.rec.Ch_in_mV[static_cast<std::size_t>(c)]);
    }
    s.comment = main().comment->toPlainText().toStdString();
    return s;
  }

  // Type 1 into the active box + Enter, a cursor reading written into the
  // comment, Clear and Reset, channel 1 moved up (it becomes channel 0 and
  // stays active), then that channel scaled by 2.
  void userChanges() {
    SpikeTool& tool = installSpikeTools(*gui);
    main().activeChannel->selectAll();
    QTest::keyClicks(main().activeChannel, "1");
    QTest::keyClick(main().activeChannel, Qt::Key_Return);
    ASSERT_EQ(main().activeChannel->value(), 1);
    WriteCursorVals(tool);
    Clear_spikes(tool);
    WriteCursorVals(tool);
    Reset(tool);
    QTest::mouseClick(main().moveUp, Qt::LeftButton);
    ASSERT_EQ(main().activeChannel->value(), 0);
    main().scaleFactor->setValue(2.0);
    ScaleCh(*gui);
  }

  void chooseFile(const std::filesystem::path& path, int status = 2) { dialogs.fileAnswers.push_back({status, path}); }

  static int from(int channel) { return channel == 0 ? 1 : channel == 1 ? 0 : channel; }

  static std::string asSaved(const std::string& comment) {
    return comment.empty() || comment.back() == '\n' ? comment : comment + "\n";
  }

  // The Tavik file read back holds the shown channels in their new order,
  // unscaled (the writers save the raw counts), from `firstFrame` on.
  void expectTavik(const Recording& back, const Shown& shown, std::size_t firstFrame = 0) {
    ASSERT_EQ(back.NumChannels, static_cast<int>(shown.names.size()));
    EXPECT_EQ(back.texts.comment, asSaved(shown.comment));
    for (int k = 0; k < back.NumChannels; ++k) {
      SCOPED_TRACE("channel " + std::to_string(k));
      const auto o = static_cast<std::size_t>(from(k));
      const auto c = static_cast<std::size_t>(k);
      if (k < 8) {
        EXPECT_EQ(back.texts.names[c], shown.names[o]);
      }
      EXPECT_EQ(back.Units[c], shown.units[o]);
      ASSERT_EQ(back.Ch_in_mV[c].size(), firstFrame + shown.values[o].size());
      for (std::size_t j = 0; j < shown.values[o].size(); ++j) {
        const double want = shown.values[o][j];
        ASSERT_NEAR(back.Ch_in_mV[c][firstFrame + j], want, 1e-6 * std::abs(want) + 1e-12) << j;
      }
    }
  }
};

TEST_P(SaveRoundTrip, EverySaveKeepsNamesUnitsCommentAndValuesTogether) {
  const Kind& kind = GetParam();
  writeBytes(dir / kind.fileName, kind.bytes());
  ASSERT_EQ(openByDialog(dir / kind.fileName), 1);
  const Shown shown = snapshot();
  const bool fromTavik = app.rec.fromTavikFile;
  userChanges();
  EXPECT_EQ(main().comment->toPlainText().toStdString(), shown.comment);
  dialogs.shown.clear();

  // The whole recording, and the visible window (the whole recording) of
  // every ticked channel: no sample is lost to the rounded time boxes.
  chooseFile(dir / "whole");
  main().saveTvkAction->trigger();
  chooseFile(dir / "range");
  main().saveTvkRangeAction->trigger();
  EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages()[0];
  for (const char* saved : {"whole.tvk", "range.tvk"}) {
    SCOPED_TRACE(saved);
    const Result<Recording> back = readRecording(dir / saved);
    ASSERT_TRUE(back.ok()) << back.error;
    expectTavik(back.value, shown);
  }

  // Appending the window to the saved file: recordings of other formats
  // match no Tavik file.
  std::filesystem::copy_file(dir / "whole.tvk", dir / "base.tvk");
  chooseFile(dir / "base.tvk", 1);
  main().appendRangeAction->trigger();
  if (fromTavik) {
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages()[0];
    const Result<Recording> back = readRecording(dir / "base.tvk");
    ASSERT_TRUE(back.ok()) << back.error;
    expectTavik(back.value, shown, shown.values[0].size());
  } else {
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "Error!!!|Header of the two files not matching.");
    dialogs.shown.clear();
  }

  // ABF export: names and units as the ABF header holds them (10 and 8 characters).
  chooseFile(dir / "export");
  main().saveAbfAction->trigger();
  {
    const Result<Recording> back = readRecording(dir / "export.abf");
    ASSERT_TRUE(back.ok()) << back.error;
    const Recording& r = back.value;
    ASSERT_EQ(r.NumChannels, static_cast<int>(shown.names.size()));
    const std::string firstLine = shown.comment.substr(0, shown.comment.find('\n'));
    EXPECT_EQ(r.texts.comment.rfind(firstLine, 0), 0u) << r.texts.comment;
    for (int k = 0; k < r.NumChannels; ++k) {
      SCOPED_TRACE("abf channel " + std::to_string(k));
      const auto o = static_cast<std::size_t>(from(k));
      const auto c = static_cast<std::size_t>(k);
      // The ABF name field is space-filled.
      std::string name = r.texts.names[c];
      name.erase(name.find_last_not_of(' ') + 1);
      EXPECT_EQ(name, shown.names[o].substr(0, 10));
      EXPECT_EQ(r.Units[c], shown.units[o].substr(0, 8));
      double span = 0.0;
      for (double v : shown.values[o]) span = std::max(span, std::abs(v));
      ASSERT_EQ(r.Ch_in_mV[c].size(), shown.values[o].size());
      for (std::size_t j = 0; j < shown.values[o].size(); ++j)
        ASSERT_NEAR(r.Ch_in_mV[c][j], shown.values[o][j], 1e-4 * span + 1e-12) << j;
    }
  }

  // Text export of the window: the shown values, the scaled channel scaled.
  main().saveAsciiCheckedRangeAction->trigger();
  {
    std::filesystem::path asc = dir / kind.fileName;
    asc.replace_extension(".asc");
    std::ifstream in(asc);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), shown.values[0].size());
    for (std::size_t j = 0; j < lines.size(); j += 37) {
      std::istringstream row(lines[j]);
      double t = 0;
      row >> t;
      for (std::size_t k = 0; k < shown.names.size(); ++k) {
        double v = 0;
        row >> v;
        const double want = shown.values[static_cast<std::size_t>(from(static_cast<int>(k)))][j] * (k == 0 ? 2 : 1);
        EXPECT_NEAR(v, want, 1e-5) << "line " << j << " channel " << k;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveRoundTrip, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel::test
