// Start-up: the panels, the main window's controls, the start state, quit
// and the error panels' Ok buttons.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <set>

#include "gui_support.h"
#include "ui/tooltips.h"
#include "window/tool_panel.h"

namespace vantrel::test {
namespace {

using StartUp = GuiTest;

// The list holds twelve windows and the plot area is the thirteenth, added on its own because it
// must be a child widget and not a window.
TEST_F(StartUp, CreatesAllThirteenPanelsWithThePlotAreaInsideTheMainWindow) {
  const Panels& p = gui->panels;
  const std::vector<QWidget*> topLevel = {p.HMain,  p.HPWaveform, p.HWaveform, p.HSpikes,
                                          p.HError, p.HError2,    p.HTrigger,  p.HFilter,
                                          p.HPeak,  p.HFourier,   p.HPrint,    p.HDisplay};
  // The set merges equal pointers, so two members naming the same widget would leave fewer than
  // 13.
  std::set<QWidget*> distinct(topLevel.begin(), topLevel.end());
  distinct.insert(p.HPlot);
  EXPECT_EQ(distinct.size(), 13u);
  // A single null pointer would still count as one distinct entry, so the size check alone would
  // not catch it.
  EXPECT_EQ(distinct.count(nullptr), 0u);
  for (QWidget* panel : topLevel) EXPECT_TRUE(panel->isWindow());
  EXPECT_FALSE(p.HPlot->isWindow());
  EXPECT_TRUE(p.HMain->isAncestorOf(p.HPlot));
  // Only the main window is shown at start.
  EXPECT_TRUE(p.HMain->isVisible());
  EXPECT_FALSE(p.HSpikes->isVisible());
}

TEST_F(StartUp, StartsWithNothingOpenAndTheDefaultStartDirectory) {
  EXPECT_EQ(app.FileOpen, 0);
  EXPECT_TRUE(app.files.Filename.empty());
  EXPECT_EQ(app.files.Dir, defaultStartDirectory());
  EXPECT_EQ(gui->display.Plotted, 0);
  EXPECT_EQ(gui->display.NumOfWindows, 0);
  for (QLineEdit* box : main().CtrlID) EXPECT_EQ(box, nullptr);
  for (QCheckBox* box : main().CHECK) {
    // ASSERT leaves the test here on a null box, before the next line dereferences it.
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
  }
  EXPECT_TRUE(main().nextFile->isEnabled());
  EXPECT_TRUE(main().previousFile->isEnabled());
  // Qt compares a null string equal to an empty one, so this holds for a button without text.
  EXPECT_EQ(main().zoomIn->text(), QString());
}

TEST_F(StartUp, QuitMenuAndQuitButtonEndTheProgramWithStatusOneEvenWithARecordingOpen) {
  writeTvk(dir / "a.tvk", 2);
  ASSERT_EQ(openByDialog(dir / "a.tvk"), 1);
  // The test runs on after this trigger, so quitting here records a status instead of ending the
  // process. The menu item and the button each add a 1, giving {1, 1}.
  main().quitAction->trigger();
  QTest::mouseClick(main().quit, Qt::LeftButton);
  EXPECT_EQ(exitStatuses, (std::vector<int>{1, 1}));
  EXPECT_EQ(dialogs.shown.size(), 1u);  // only the open dialog: nothing is asked
}

TEST_F(StartUp, OkHidesItsOwnErrorPanelOnly) {
  gui->panels.HError->display();
  gui->panels.HError2->setMessage("something failed");
  gui->panels.HError2->display();
  // The spike panel is shown as a control: it must stay visible when either Ok is clicked.
  gui->panels.HSpikes->display();

  QTest::mouseClick(gui->panels.HError->ok, Qt::LeftButton);
  EXPECT_FALSE(gui->panels.HError->isVisible());
  EXPECT_TRUE(gui->panels.HError2->isVisible());
  EXPECT_TRUE(gui->panels.HSpikes->isVisible());
  EXPECT_TRUE(main().isVisible());

  QTest::mouseClick(gui->panels.HError2->ok, Qt::LeftButton);
  EXPECT_FALSE(gui->panels.HError2->isVisible());
  // Hiding the panel keeps its text, so the message can still be read after Ok.
  EXPECT_EQ(gui->panels.HError2->message(), "something failed");
}

TEST_F(StartUp, ToolMenuShowsItsPanelAndCloseHidesIt) {
  main().showFilterAction->trigger();
  EXPECT_TRUE(gui->panels.HFilter->isVisible());
  QTest::mouseClick(gui->panels.HFilter->close, Qt::LeftButton);
  EXPECT_FALSE(gui->panels.HFilter->isVisible());
}

TEST_F(StartUp, ZoomButtonsCarryTheirTips) {
  int state = 0;
  EXPECT_EQ(gui->toolTips->TT_GetItemAttribute(gui->mainToolTips, main().zoomIn, TT_ATTR_STATE, state), 0);
  // Both offsets start at 0, so the expected -30 and -15 can only come from the calls writing
  // through their last argument.
  int x = 0, y = 0;
  EXPECT_EQ(gui->toolTips->TT_GetItemAttribute(gui->mainToolTips, main().zoomOut, TT_ATTR_X_OFFSET, x), 0);
  EXPECT_EQ(gui->toolTips->TT_GetItemAttribute(gui->mainToolTips, main().zoomOut, TT_ATTR_Y_OFFSET, y), 0);
  EXPECT_EQ(x, -30);
  EXPECT_EQ(y, -15);
  int colour = 0;
  // The colour is asked of the tip set as a whole, so no widget is passed.
  EXPECT_EQ(gui->toolTips->TT_GetInfoAttribute(gui->mainToolTips, TT_ATTR_TEXT_COLOR, colour), 0);
  EXPECT_EQ(colour, 0xFF0000);
}

}  // namespace
}  // namespace vantrel::test
