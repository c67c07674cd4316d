// Trace plotting: which channels get graphs, their sizes and places, labels,
// y ranges, colours, the channel-name boxes and the active channel.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "gui_support.h"
#include "panels/display/plot_commands.h"
#include "ui/graph.h"

namespace vantrel::test {
namespace {

class Plot : public GuiTest {
 protected:
  // Opens an n-channel recording and switches off the given channels.
  void openWithChannelsOff(int n, std::vector<int> off) {
    writeTvk(dir / "r.tvk", n);
    ASSERT_EQ(openByDialog(dir / "r.tvk"), 1);
    for (int c : off) main().CHECK[static_cast<std::size_t>(c)]->setChecked(false);
    PlotData(*gui, 0.0, app.rec.Max_t_in_data);
  }
  // Puts an n-channel recording straight into the model and shows it, as a
  // reader does: Tavik files cannot hold more than 8 channels.
  void showInMemory(int n, int samples) {
    Recording rec;
    rec.NumChannels = static_cast<std::int16_t>(n);
    rec.Ch_size = samples;
    rec.Dt = 0.5;
    rec.Max_t_in_data = samples * rec.Dt;
    for (int c = 0; c < n; ++c) {
      rec.Ch_in_mV[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(samples), double(c));
    }
    app.rec = std::move(rec);
    set_channel_labels(*gui, static_cast<short>(n));
    for (int c = 0; c < n; ++c) main().setChannelName(c, "ch" + std::to_string(c));
    PlotData(*gui, 0.0, app.rec.Max_t_in_data);
  }
  ui::Graph& graph(int slot) { return *gui->display.Graphs[static_cast<std::size_t>(slot)]; }
};

TEST_F(Plot, SwitchedOffChannelsGetNoGraph) {
  openWithChannelsOff(6, {1, 3, 4});
  const DisplayState& d = gui->display;
  EXPECT_EQ(d.NumOfWindows, 3);
  EXPECT_EQ(d.Chans, (PerChannel<int>{0, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(getGraphIndex(d, 0), 0);
  EXPECT_EQ(getGraphIndex(d, 2), 1);
  EXPECT_EQ(getGraphIndex(d, 5), 2);
  EXPECT_EQ(getGraphIndex(d, 1), -1);
  EXPECT_EQ(getGraphIndex(d, 10), -1);
  for (int slot = 3; slot < kMaxChannels; ++slot)
    EXPECT_EQ(d.Graphs[static_cast<std::size_t>(slot)], nullptr);
  EXPECT_EQ(graph(1).label(), "ch2");
  // Only the bottom graph shows time labels.
  EXPECT_FALSE(graph(0).xTickLabelsVisible());
  EXPECT_FALSE(graph(1).xTickLabelsVisible());
  EXPECT_TRUE(graph(2).xTickLabelsVisible());
  EXPECT_EQ(graph(2).xDivisions(), 10);
  EXPECT_EQ(graph(2).yDivisions(), main().yDivisions->value());
}

TEST_F(Plot, TheLowestShownChannelBecomesActive) {
  openWithChannelsOff(4, {0, 1});
  EXPECT_EQ(main().activeChannel->value(), 2);
  const ui::AxisRange y = graph(0).yRange();
  EXPECT_DOUBLE_EQ(main().yMinimum->value(), y.min);
  EXPECT_DOUBLE_EQ(main().yMaximum->value(), y.max);
}

TEST_F(Plot, WithNoChannelOnThePlotAreaStaysHiddenAndEmpty) {
  openWithChannelsOff(2, {0, 1});
  EXPECT_EQ(gui->display.NumOfWindows, 0);
  EXPECT_EQ(gui->display.Plotted, 0);
  EXPECT_FALSE(plotPanel().isVisible());
  for (ui::Graph* g : gui->display.Graphs) EXPECT_EQ(g, nullptr);
  // Switching one back on brings its graph.
  main().CHECK[1]->setChecked(true);
  PlotData(*gui, 0.0, app.rec.Max_t_in_data);
  EXPECT_EQ(gui->display.NumOfWindows, 1);
  EXPECT_TRUE(plotPanel().isVisible());
  EXPECT_EQ(main().activeChannel->value(), 1);
}

TEST(GraphHeight, IsTruncatedAndLeavesThreePercentFree) {
  struct Case {
    int height, n, expected;
  };
  for (const Case& c :
       {Case{600, 11, 52}, Case{600, 1, 582}, Case{1000, 3, 323}, Case{99, 2, 48}, Case{600, 0, 0}}) {
    EXPECT_EQ(graphHeight(c.height, c.n), c.expected) << c.height << " / " << c.n;
  }
}

TEST_F(Plot, GraphsAndTheirButtonsStackAndFollowTheWindowSize) {
  showInMemory(11, 100);
  ASSERT_EQ(gui->display.NumOfWindows, 11);
  ui::Graph* top = &graph(0);
  for (const QSize size : {QSize(800, 600), QSize(1200, 400)}) {
    plotPanel().resize(size);
    const int h = graphHeight(size.height(), 11);
    for (int slot = 0; slot < 11; ++slot) {
      const auto s = static_cast<std::size_t>(slot);
      EXPECT_EQ(graph(slot).geometry(), QRect(7, slot * h, size.width() - 14, h)) << slot;
      EXPECT_EQ(gui->display.Plus[s]->pos(), QPoint(size.width() - 21, slot * h + h / 4));
      EXPECT_EQ(gui->display.Minus[s]->pos(), QPoint(size.width() - 21, slot * h + h / 2));
      EXPECT_TRUE(gui->display.Plus[s]->isVisible());
    }
  }
  EXPECT_EQ(graphHeight(600, 11), 52);
  // Re-laying out keeps the graphs and their plots.
  EXPECT_EQ(&graph(0), top);
  EXPECT_EQ(graph(0).plotCount(), 1);
}

TEST_F(Plot, OneGraphFillsNinetySevenPercentAndShowsTimeLabels) {
  writeTvk(dir / "r.tvk", 1);
  ASSERT_EQ(openByDialog(dir / "r.tvk"), 1);
  plotPanel().resize(900, 500);
  EXPECT_EQ(graph(0).height(), 485);
  EXPECT_TRUE(graph(0).xTickLabelsVisible());
}

TEST_F(Plot, YRangesAreReadBackAfterAutoscaling) {
  // Channel 0 ramps from -200 to 199 counts, channel 1 is flat at 40 counts.
  writeTvk(dir / "r.tvk", 2, 400, 2000,
           [](int c, int j) { return static_cast<std::int16_t>(c == 0 ? j - 200 : 40); });
  ASSERT_EQ(openByDialog(dir / "r.tvk"), 1);
  const DisplayState& d = gui->display;
  for (int c = 0; c < 2; ++c) {
    const auto ch = static_cast<std::size_t>(c);
    const ui::AxisRange y = graph(c).yRange();
    EXPECT_EQ(d.Minv[ch], y.min);
    EXPECT_EQ(d.Maxv[ch], y.max);
    EXPECT_DOUBLE_EQ(d.Offset[ch], y.min + (y.max - y.min) / 2);
    const auto [lo, hi] = std::minmax_element(app.rec.Ch_in_mV[ch].begin(), app.rec.Ch_in_mV[ch].end());
    EXPECT_LE(d.Minv[ch], *lo);
    EXPECT_GE(d.Maxv[ch], *hi);
    EXPECT_LT(d.Minv[ch], d.Maxv[ch]);
    EXPECT_TRUE(graph(c).yAutoscale());
  }
  // The time axis shows exactly the requested window.
  EXPECT_DOUBLE_EQ(graph(0).xRange().min, 0.0);
  EXPECT_DOUBLE_EQ(graph(0).xRange().max, 200.0);
  PlotData(*gui, 25.0, 75.0);
  EXPECT_DOUBLE_EQ(graph(1).xRange().min, 25.0);
  EXPECT_DOUBLE_EQ(graph(1).xRange().max, 75.0);
}

TEST_F(Plot, LabelsComeFromTheNameBoxesCutTo49Characters) {
  writeTvk(dir / "r.tvk", 2);
  ASSERT_EQ(openByDialog(dir / "r.tvk"), 1);
  main().CtrlID[0]->setText(QString(60, QLatin1Char('x')));
  main().CtrlID[1]->setText(QStringLiteral("Vm"));
  PlotData(*gui, 0.0, app.rec.Max_t_in_data);
  EXPECT_EQ(graph(0).label(), std::string(49, 'x'));
  EXPECT_EQ(graph(1).label(), "Vm");
}

TEST_F(Plot, NameBoxesFollowTheChannelCountAndKeepTheirPlaces) {
  writeTvk(dir / "eight.tvk", 8);
  writeTvk(dir / "four.tvk", 4);
  ASSERT_EQ(openByDialog(dir / "eight.tvk"), 1);
  const auto before = main().CtrlID;
  ASSERT_EQ(openByDialog(dir / "four.tvk"), 1);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(main().CtrlID[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
  for (int i = 4; i < kMaxChannels; ++i) EXPECT_EQ(main().CtrlID[static_cast<std::size_t>(i)], nullptr);
  EXPECT_EQ(main().activeChannel->maximum(), 3);

  showInMemory(11, 10);
  EXPECT_EQ(main().activeChannel->maximum(), 10);
  // Four rows, filled column by column: 4, 4 and 3 boxes.
  for (int i = 0; i < kMaxChannels; ++i) {
    QLineEdit* box = main().CtrlID[static_cast<std::size_t>(i)];
    ASSERT_NE(box, nullptr);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    main().channelNameGrid->getItemPosition(main().channelNameGrid->indexOf(box), &row, &column, &rowSpan,
                                            &columnSpan);
    EXPECT_EQ(row, i % 4) << i;
    EXPECT_EQ(column, i / 4) << i;
    EXPECT_EQ(box->size(), QSize(66, 22));
    EXPECT_EQ(box->text().toStdString(), "ch" + std::to_string(i));
  }
}

// Counts the pixels of exactly this colour in a graph's picture.
int pixelsOfColour(ui::Graph& g, int rgb) {
  const QImage image = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == static_cast<QRgb>(rgb);
  }
  return n;
}

TEST_F(Plot, ChosenColoursStayForTheNextRecording) {
  writeTvk(dir / "a.tvk", 2);
  writeTvk(dir / "b.tvk", 2);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  EXPECT_GT(pixelsOfColour(graph(1), 0xFF0000), 50);  // channel 1 starts red
  gui->display.Colors[1] = 0x00C0C0;
  ASSERT_EQ(openByDialog(dir / "b.tvk"), 1);
  EXPECT_EQ(gui->display.Colors[1], 0x00C0C0);
  EXPECT_GT(pixelsOfColour(graph(1), 0x00C0C0), 50);
  EXPECT_EQ(pixelsOfColour(graph(1), 0xFF0000), 0);
}

}  // namespace
}  // namespace vantrel::test
