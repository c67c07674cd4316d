#include "formats/panel_texts.h"

#include <gtest/gtest.h>

#include <map>

namespace vantrel {
namespace {

// Records what a reader shows on the main panel.
struct RecordingView : MainPanelView {
  std::string comment, fileName, date, time;
  std::map<int, std::string> names;
  std::map<int, bool> visible;
  // Here and in active, -1 means not set yet; the test expects neither value.
  double rateKHz = -1;
  int active = -1;
  void setComment(const std::string& text) override { comment = text; }
  void setChannelName(int channel, const std::string& name) override { names[channel] = name; }
  void setSamplingRateKHz(double kHz) override { rateKHz = kHz; }
  void setFileName(const std::string& text) override { fileName = text; }
  void setDate(const std::string& text) override { date = text; }
  void setTime(const std::string& text) override { time = text; }
  void setActiveChannel(int channel) override { active = channel; }
  void setChannelCheckboxVisible(int channel, bool shown) override { visible[channel] = shown; }
};

TEST(ShowRecordingTexts, FillsThePanelAndKeepsAnActiveChannelThatExists) {
  Recording rec;
  rec.NumChannels = 3;
  rec.texts.comment = "c\n";
  // One name more than NumChannels; the fourth must not reach the view.
  rec.texts.names = {"a", "b", "c", "stale"};
  rec.texts.filename = "f.tvk";
  rec.texts.date = "2013-05-07";
  rec.texts.time = "01:02:03";
  rec.texts.samplingRateKHz = 8.0;
  struct Case {
    int before, after;
  };
  // Channels run from 0 to 2, so 2 is kept, while 3, 10 and -1 fall back to 0.
  for (const Case c : {Case{2, 2}, Case{3, 0}, Case{10, 0}, Case{-1, 0}}) {
    RecordingView view;
    EXPECT_EQ(showRecordingTexts(rec, view, c.before), c.after);
    EXPECT_EQ(view.active, c.after);
    EXPECT_EQ(view.comment, "c\n");
    EXPECT_EQ(view.names, (std::map<int, std::string>{{0, "a"}, {1, "b"}, {2, "c"}}));
    EXPECT_EQ(view.fileName, "f.tvk");
    EXPECT_EQ(view.date, "2013-05-07");
    EXPECT_EQ(view.time, "01:02:03");
    EXPECT_EQ(view.rateKHz, 8.0);
    // Checked before the loop, because operator[] would insert a missing channel as false and pass
    // for a hidden checkbox.
    ASSERT_EQ(view.visible.size(), 11u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(view.visible[i], i < 3) << i;
  }
}

}  // namespace
}  // namespace vantrel
