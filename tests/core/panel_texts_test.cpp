#include "core/panel_texts.h"

#include <gtest/gtest.h>

#include <map>

namespace vantrel {
namespace {

// Records what a reader shows on the main panel.
struct RecordingView : MainPanelView {
  std::string comment, fileName, date, time;
  std::map<int, std::string> names;
  std::map<int, bool> visible;
  double rateKHz = -1;
  int active = -1;
  // Only ticks are recorded, so a channel that was never ticked has no entry at all, and an empty
  // map means no call was made.
  std::map<int, bool> ticked;
  void setComment(const std::string& text) override { comment = text; }
  void setChannelName(int channel, const std::string& name) override { names[channel] = name; }
  void setSamplingRateKHz(double kHz) override { rateKHz = kHz; }
  void setFileName(const std::string& text) override { fileName = text; }
  void setDate(const std::string& text) override { date = text; }
  void setTime(const std::string& text) override { time = text; }
  void setActiveChannel(int channel) override { active = channel; }
  void setChannelCheckboxVisible(int channel, bool shown) override { visible[channel] = shown; }
  void tickChannel(int channel) override { ticked[channel] = true; }
};

TEST(ShowRecordingTexts, FillsThePanelAndKeepsAnActiveChannelThatExists) {
  Recording rec;
  rec.NumChannels = 3;
  rec.texts.comment = "c\n";
  rec.texts.names = {"a", "b", "c", "stale"};
  rec.texts.filename = "f.tvk";
  rec.texts.date = "2013-05-07";
  rec.texts.time = "01:02:03";
  rec.texts.samplingRateKHz = 8.0;
  struct Case {
    int before, after;
  };
  // With three channels, 2 is the last valid index and is kept. 3 is just past the end, 10 far
  // past it and -1 below it; all of these fall back to 0.
  for (const Case c : {Case{2, 2}, Case{3, 0}, Case{10, 0}, Case{-1, 0}}) {
    RecordingView view;
    EXPECT_EQ(showRecordingTexts(rec, view, c.before), c.after);
    EXPECT_EQ(view.active, c.after);
    // A reset active channel ticks channel 0, so the new recording's trace shows.
    const std::map<int, bool> ticked = c.before == c.after ? std::map<int, bool>{} : std::map<int, bool>{{0, true}};
    EXPECT_EQ(view.ticked, ticked);
    EXPECT_EQ(view.comment, "c\n");
    // The fourth name, "stale", lies beyond NumChannels and must not reach the view.
    EXPECT_EQ(view.names, (std::map<int, std::string>{{0, "a"}, {1, "b"}, {2, "c"}}));
    EXPECT_EQ(view.fileName, "f.tvk");
    EXPECT_EQ(view.date, "2013-05-07");
    EXPECT_EQ(view.time, "01:02:03");
    EXPECT_EQ(view.rateKHz, 8.0);
    // The size is asserted first because operator[] on a map inserts false for a missing key,
    // which would pass for a channel that was never hidden.
    ASSERT_EQ(view.visible.size(), 11u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(view.visible[i], i < 3) << i;
  }
}

// Fixed-width header fields pad names with blanks: shown without them, and
// saved as read while the user leaves the name alone.
TEST(ChannelNames, ShowWithoutTheirPaddingAndSaveAsRead) {
  Recording rec;
  rec.NumChannels = 2;
  rec.texts.names = {"Sine40    ", " Im \t"};
  RecordingView view;
  showRecordingTexts(rec, view, 0);
  // Trailing blanks and tabs go, but the leading blank of " Im" stays.
  EXPECT_EQ(view.names, (std::map<int, std::string>{{0, "Sine40"}, {1, " Im"}}));
  struct Case {
    const char* box;
    const char* recorded;
    const char* saved;
  };
  for (const Case& c : {Case{"Sine40", "Sine40    ", "Sine40    "}, Case{"Sine41", "Sine40    ", "Sine41"},
                        Case{"", "   ", "   "}, Case{"Vm", "Vm", "Vm"}, Case{"Vm ", "Vm", "Vm "}}) {
    // The box text is compared with the recorded name as shown. "Sine40" equals the trimmed name,
    // so the padded original is saved; "Sine41" differs and is saved as typed. "Vm " also counts
    // as a change, since the box text itself is not trimmed.
    EXPECT_EQ(savedName(c.box, c.recorded), c.saved) << c.box << "|" << c.recorded;
  }
}

// Only the readings come out: the file's comment and the user's lines stay,
// also a user's line that happens to equal a reading added earlier.
TEST(WithoutReadings, RemovesTheAppendedLinesOnly) {
  struct Case {
    std::string name, comment;
    std::vector<std::string> readings;
    std::string expect;
  };
  const Case cases[] = {
      {"file comment ending in a line feed", "cell 2\nbath\n\n1.0, 2.0", {"1.0, 2.0"}, "cell 2\nbath\n"},
      {"empty comment", "1.0, 2.0\n3.0, 4.0", {"1.0, 2.0", "3.0, 4.0"}, ""},
      {"user typed after", "cell\n1.0, 2.0\nnote", {"1.0, 2.0"}, "cell\nnote"},
      {"same line typed earlier", "1.0, 2.0\n1.0, 2.0", {"1.0, 2.0"}, "1.0, 2.0"},
      {"reading edited away", "cell\n1.5, 2.0", {"1.0, 2.0"}, "cell\n1.5, 2.0"},
      {"nothing appended", "cell\n", {}, "cell\n"},
  };
  // Each reading takes one line and one line feed with it: "cell\n1.0, 2.0\nnote" becomes
  // "cell\nnote". With two equal lines and one reading, one line remains.
  for (const Case& c : cases) EXPECT_EQ(withoutReadings(c.comment, c.readings), c.expect) << c.name;
}

}  // namespace
}  // namespace vantrel
