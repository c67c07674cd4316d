// The main window as a user meets it, driven through real events offscreen:
// cursor readouts that belong to what is shown, the status bar and title,
// the spikes panel's threshold field, the zoom tips after re-layout, and a
// layout that fits 1024 x 640 without overlaps.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolTip>

#include "analysis/results.h"
#include "formats/status_texts.h"
#include "navigation_fixture.h"
#include "panels/display/cursors.h"
#include "spike_gui_fixture.h"
#include "ui/dialogs.h"
#include "ui/tooltips.h"

namespace vantrel::test {
namespace {

// What the readouts show: "" for a blank one.
QString shown(const QDoubleSpinBox* box) { return box->text().trimmed(); }

// Adds a two-channel recording and a blankness check to the navigation fixture, whose graph(),
// rightClick() and type() send the real input.
class MainWindow : public NavigationTest {
 protected:
  // Two channels of 1000 ms at 0.5 ms: channel 0 a rising ramp, channel 1
  // a constant 7.5 in another unit.
  void show2() {
    // The ramp runs from -80 at sample 0 to 419.75 at sample 1999 and channel 1 stays at 7.5, so a
    // reading taken from the wrong channel stands out. The unit is padded on both sides so that a
    // label such as "dY (pA)" shows that it was trimmed.
    show(
        2, 2000, 0.5, [](int c, int j) { return c == 0 ? 0.25 * j - 80.0 : 7.5; }, " pA ");
  }
  // Judges by the displayed text and not by value(), because a spin box still returns a number
  // while it displays nothing.
  bool readoutsBlank() {
    return shown(main().cursorTime).isEmpty() && shown(main().deltaT).isEmpty() &&
           shown(main().deltaY).isEmpty();
  }
};

TEST_F(MainWindow, CursorReadoutsGoBlankWhenNoCursorIsLeftToRead) {
  // The channel counts differ, 2 and 3, so the later check on NumChannels proves that the second
  // file was loaded before its readouts are judged.
  writeTvk(dir / "a.tvk", 2);
  writeTvk(dir / "b.tvk", 3);
  dialogs.chooseFile(dir / "a.tvk");
  main().openAction->trigger();
  EXPECT_TRUE(readoutsBlank());

  rightClick(graph(0));
  ASSERT_EQ(graph(0).cursorCount(), 1);
  EXPECT_FALSE(readoutsBlank());
  // The tolerance is half a unit in the sixth decimal, since a double spin box rounds its value to
  // its number of decimals.
  EXPECT_NEAR(main().deltaY->value(), graph(0).cursorPosition(1).y(), 5e-7);

  // A replot rebuilds the graphs without cursors.
  QTest::mouseClick(main().replot, Qt::LeftButton);
  // graph(0) looks the slot up anew at each call. A reference kept from before the replot would
  // point to a graph that has been replaced.
  ASSERT_EQ(graph(0).cursorCount(), 0);
  EXPECT_TRUE(readoutsBlank());

  // Opening another file shows nothing left over from the first.
  rightClick(graph(0));
  // The readouts have to be filled at this point, or the blank check after the second file is
  // opened would pass without showing anything.
  ASSERT_FALSE(readoutsBlank());
  dialogs.chooseFile(dir / "b.tvk");
  main().openAction->trigger();
  ASSERT_EQ(app.rec.NumChannels, 3);
  EXPECT_TRUE(readoutsBlank());

  // Right clicks back to no cursors blank them as well.
  rightClick(graph(0));
  // Right clicks step the cursor count from 0 to 1, then 2, then back to 0, so it takes three of
  // them to return to no cursors.
  rightClick(graph(0));
  rightClick(graph(0));
  ASSERT_EQ(graph(0).cursorCount(), 0);
  EXPECT_TRUE(readoutsBlank());
}

TEST_F(MainWindow, ChangingTheActiveChannelReadsItsOwnCursorsInItsTrimmedUnit) {
  show2();
  // The length 4 is given because a string built from the bare literal would stop at the NUL and
  // lose the padding. The unit is changed after the recording is shown, so the new label has to
  // come from the later change of channel.
  app.rec.Units[1] = std::string("mV\0 ", 4);  // as padded in a file
  EXPECT_EQ(main().deltaYLabel->text(), QStringLiteral("dY (pA)"));
  rightClick(graph(0));
  // 40 ms is sample 80, where the ramp of channel 0 is at 0.25 * 80 - 80 = -60 while channel 1 is
  // at 7.5.
  type(main().cursorTime, 40);
  EXPECT_EQ(main().deltaY->value(), graph(0).cursorPosition(1).y());

  type(main().activeChannel, 1);
  ASSERT_EQ(main().activeChannel->value(), 1);
  EXPECT_EQ(main().deltaYLabel->text(), QStringLiteral("dY (mV)"));
  EXPECT_EQ(main().deltaY->value(), graph(1).cursorPosition(1).y());
  EXPECT_EQ(main().cursorTime->value(), graph(1).cursorPosition(1).x());

  // A switched-off active channel has no cursor to read.
  main().CHECK[1]->click();
  // An index of -1 means that the channel has no graph, which the next two steps depend on.
  ASSERT_EQ(getGraphIndex(gui->display, 1), -1);
  // Makes the channel without a graph the active one and then refreshes the readouts directly, so
  // the case is reached whatever the click did to the active channel.
  main().setActiveChannel(1);
  Get_cursor_Values(*gui);
  EXPECT_TRUE(readoutsBlank());
}

TEST_F(MainWindow, TheSecondCursorAppearsAQuarterOfTheViewAwayFromTheFirst) {
  show2();
  // The view becomes 200 to 600 ms, 400 ms wide, so a quarter of it is the 100 ms expected between
  // the cursors.
  type(main().timeStart, 200);
  type(main().timeEnd, 600);
  rightClick(graph(0));
  rightClick(graph(0));
  ASSERT_EQ(graph(0).cursorCount(), 2);
  // Just graph 0 was clicked, but both graphs are checked: the cursors appear on the two of them
  // with the same spacing.
  for (int slot = 0; slot < 2; ++slot) {
    const double x1 = graph(slot).cursorPosition(1).x();
    const double x2 = graph(slot).cursorPosition(2).x();
    EXPECT_DOUBLE_EQ(x2 - x1, 100.0) << slot;
    EXPECT_GE(x2, 200.0);
    EXPECT_LE(x2, 600.0);
    // The distance on screen is checked as well, because 100 ms could still be a few pixels in a
    // wide view, too close to tell the cursors apart or to grab one of them.
    EXPECT_GT(pixelOf(graph(slot), x2, 0).x() - pixelOf(graph(slot), x1, 0).x(), 50) << slot;
  }
  EXPECT_EQ(main().deltaT->value(), 100.0);
}

TEST_F(MainWindow, TheStatusBarAndTitleTellWhatIsOpenAndWhatASaveWrote) {
  EXPECT_EQ(main().windowTitle(), QStringLiteral("Vantrel"));
  writeTvk(dir / "demo.tvk", 2, 400);
  dialogs.chooseFile(dir / "demo.tvk");
  main().openAction->trigger();
  EXPECT_EQ(main().windowTitle(), QStringLiteral("demo.tvk \u2014 Vantrel"));
  // The expected text is built from the bare file name, the length of the loaded recording and 2
  // channels. The check is thus on what the window passes on and displays, not on the wording.
  EXPECT_EQ(main().recordingInfo->text().toStdString(),
            recordingSummary("demo.tvk", app.rec.Max_t_in_data, 2));
  EXPECT_EQ(main().statusText().toStdString(), openedText("demo.tvk", app.rec.Max_t_in_data, 2));

  dialogs.chooseFile(dir / "copy.tvk");
  main().saveTvkAction->trigger();
  ASSERT_TRUE(std::filesystem::exists(dir / "copy.tvk"));
  // The copy lies in the directory of the open recording, so its bare name is enough here.
  EXPECT_EQ(main().statusText(), QStringLiteral("Saved copy.tvk (2 channels of 400 samples)"));

  // Outside the recording's directory the whole path is named.
  std::filesystem::create_directory(dir / "elsewhere");
  dialogs.chooseFile(dir / "elsewhere" / "x.abf");
  main().saveAbfAction->trigger();
  ASSERT_TRUE(std::filesystem::exists(dir / "elsewhere" / "x.abf"));
  EXPECT_EQ(main().statusText().toStdString(),
            "Saved " + (dir / "elsewhere" / "x.abf").string() + " (2 channels of 400 samples)");

  // The files written here have one sample per millisecond, so the window from 100 to 200 ms holds
  // 100 samples of each channel, with the one at the end not counted.
  type(main().timeStart, 100);
  type(main().timeEnd, 200);
  // The target is the copy saved earlier in this test, so the append finds a file with the same
  // two channels.
  dialogs.chooseFile(dir / "copy.tvk");
  main().appendRangeAction->trigger();
  EXPECT_EQ(main().statusText(), QStringLiteral("Appended 2 channels of 100 samples to copy.tvk"));

  // A failed save says so in a box and does not claim success.
  dialogs.chooseFile(dir / "missing" / "y.tvk");
  main().saveTvkAction->trigger();
  ASSERT_FALSE(dialogs.messages().empty());
  // The same text as before is expected on purpose: the line of the last command that succeeded
  // has to survive the failure.
  EXPECT_EQ(main().statusText(), QStringLiteral("Appended 2 channels of 100 samples to copy.tvk"));
}

// Where the zoom tip stands for a button: 30 left of and 15 above its
// top-left corner, kept inside the window.
QPoint expectedTipPosition(const QWidget& window, const QWidget& button, const QLabel& tip) {
  // Maps the button's corner into window coordinates, in which the tip is placed too. A corner at
  // (20, 10) would give (-10, -5) and is held at (0, 0). The tip must not be larger than the
  // window, as std::clamp needs an upper bound that is not below the lower one.
  const QPoint corner = button.mapTo(&window, QPoint(0, 0));
  return {std::clamp(corner.x() - 30, 0, window.width() - tip.width()),
          std::clamp(corner.y() - 15, 0, window.height() - tip.height())};
}

TEST_F(MainWindow, ZoomTipsShowOverTheButtonsAfterEveryResize) {
  show(4, 2000, 0.5, [](int c, int j) { return c + 0.01 * j; });
  main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
  // One label serves both buttons, so this pointer stays in use through the whole test while text
  // and position change.
  QLabel* tip = gui->toolTips->tipControl(gui->mainToolTips);
  ASSERT_NE(tip, nullptr);
  // The sizes go up and then down again, so tips are checked after the window has grown and after
  // it has shrunk.
  for (const QSize size : {QSize(1024, 640), QSize(1600, 1000), QSize(1100, 700)}) {
    main().resize(size);
    QApplication::processEvents();
    for (const auto& [button, text] : {std::pair{main().zoomIn, QStringLiteral("Zoom in")},
                                       std::pair{main().zoomOut, QStringLiteral("Zoom out")}}) {
      ASSERT_TRUE(button->isVisible());
      const QPoint centre = button->mapTo(&main(), button->rect().center());
      QTest::mouseMove(&main(), centre);
      QCursor::setPos(main().mapToGlobal(centre));
      // Calls the timer's callback by hand instead of waiting for the timer. The pointer has to be
      // in place before this call, since the tip is judged right after it.
      gui->toolTips->PollMousePosTimerCB();
      EXPECT_TRUE(tip->isVisible()) << size.width() << " " << text.toStdString();
      EXPECT_EQ(tip->text(), text);
      EXPECT_EQ(tip->pos(), expectedTipPosition(main(), *button, *tip)) << size.width();
      EXPECT_TRUE(main().rect().contains(tip->geometry())) << size.width();
    }
    // Away from the buttons the tip goes.
    QCursor::setPos(main().mapToGlobal(main().plotPanel->geometry().center()));
    gui->toolTips->PollMousePosTimerCB();
    EXPECT_FALSE(tip->isVisible());
  }
  // Folded away, the buttons have no tip.
  const QPoint centre = main().zoomIn->mapTo(&main(), main().zoomIn->rect().center());
  // The centre was taken while the button was still laid out, so the pointer returns to the very
  // spot where the tip used to appear.
  main().showControlsAction->trigger();
  QApplication::processEvents();
  QCursor::setPos(main().mapToGlobal(centre));
  gui->toolTips->PollMousePosTimerCB();
  EXPECT_FALSE(tip->isVisible());
}

// No visible label of the main window overlaps a visible sibling widget.
::testing::AssertionResult noLabelOverlaps(QWidget& root) {
  for (QLabel* label : root.findChildren<QLabel*>()) {
    // A label without text draws nothing that could collide, and one without a parent has no
    // siblings to compare with.
    if (!label->isVisible() || label->parentWidget() == nullptr || label->text().isEmpty()) continue;
    for (QObject* o : label->parentWidget()->children()) {
      auto* other = qobject_cast<QWidget*>(o);
      // Siblings share their parent's coordinates, so their geometries can be compared directly.
      // Child windows are left out because their geometry is in screen coordinates.
      if (other == nullptr || other == label || !other->isVisible() || other->isWindow()) continue;
      if (other->geometry().intersects(label->geometry())) {
        return ::testing::AssertionFailure() << "label \"" << label->text().toStdString() << "\" overlaps "
                                             << other->metaObject()->className();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(MainWindow, FitsALaptopScreenWithGraphsOfSixtyPixelsAndNothingOverlapping) {
  show(4, 2000, 0.5, [](int c, int j) { return c + 0.01 * j; });
  // Takes the larger of the layout's minimum and the explicitly set one in each direction, the
  // smallest size at which the layout has to hold.
  const QSize minimum = main().minimumSizeHint().expandedTo(main().minimumSize());
  EXPECT_LE(minimum.width(), 1024);
  EXPECT_LE(minimum.height(), 640);
  for (const QSize size : {QSize(1024, 640), QSize(1600, 1000), minimum}) {
    main().resize(size);
    QApplication::processEvents();
    // Qt raises a requested size to the window's minimum size, so the expected size is raised in
    // the same way.
    EXPECT_EQ(main().size(), size.expandedTo(main().minimumSize()));
    for (int slot = 0; slot < 4; ++slot) EXPECT_GE(graph(slot).height(), 60) << size.width() << " " << slot;
    // The control groups wrap without touching one another.
    const QList<QGroupBox*> groups =
        main().controlArea->widget()->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    // Guards the loops below, which would pass without checking anything if no groups were found.
    // The search takes direct children, since a nested group would naturally lie inside its
    // parent.
    ASSERT_GE(groups.size(), 8);
    for (QGroupBox* a : groups) {
      EXPECT_LE(a->geometry().right(), main().controlArea->viewport()->width()) << a->title().toStdString();
      for (QGroupBox* b : groups) {
        if (a == b) continue;
        EXPECT_FALSE(a->geometry().intersects(b->geometry())) << a->title().toStdString();
      }
    }
    EXPECT_TRUE(noLabelOverlaps(main())) << size.width();
  }
  // At full size no control is scrolled away.
  main().resize(1600, 1000);
  QApplication::processEvents();
  EXPECT_GE(main().controlArea->height(), main().controlArea->neededHeight());
}

TEST_F(MainWindow, ALongChannelNameIsCutShortBeforeTheButtonsWithTheWholeNameAsTooltip) {
  const std::string name = "Membrane voltage of cell 2 (mV)";
  writeTvk(dir / "long.tvk", 4, 200, 1000,
           [](int c, int j) { return static_cast<std::int16_t>(c * 10 + j % 7); }, {name, "Vm", "Im", "I"});
  dialogs.chooseFile(dir / "long.tvk");
  main().openAction->trigger();
  main().resize(1024, 640);
  QApplication::processEvents();
  ui::Graph& g = graph(0);
  // The label keeps the whole name and just the drawn text is shortened. The comparison stops at
  // the name's length, so the label may go on after it.
  ASSERT_EQ(g.label().substr(0, name.size()), name);
  EXPECT_TRUE(g.shownLabel().endsWith(QChar(0x2026))) << g.shownLabel().toStdString();
  EXPECT_EQ(graph(1).shownLabel().trimmed(), QStringLiteral("Vm"));
  // The plus button and the graph are siblings on the plot panel.
  const QRect plus = gui->display.Plus[0]->geometry().translated(-g.pos());
  // The button's rectangle was moved by the graph's position because labelBox() is in the graph's
  // own coordinates.
  EXPECT_FALSE(g.labelBox().intersects(plus));
  EXPECT_LE(g.labelBox().right(), g.rect().right());

  const QPoint over = g.labelBox().center();
  // The tooltip event is sent directly, which spares the test the hover delay. It carries the
  // position in the graph and on the screen.
  QHelpEvent help(QEvent::ToolTip, over, g.mapToGlobal(over));
  QApplication::sendEvent(&g, &help);
  EXPECT_EQ(QToolTip::text().toStdString().substr(0, name.size()), name);
  // The tooltip belongs to the whole application, so it is hidden here to keep its text out of
  // later tests.
  QToolTip::hideText();
}

// The name becomes part of the test's name, where GoogleTest wants unique names of letters and
// digits. This is why "Error!!!" goes by ErrorBang3.
struct KindCase {
  const char* name;
  const char* title;
  ui::MessageKind kind;
};

class MessageIcons : public ::testing::TestWithParam<KindCase> {};

TEST_P(MessageIcons, FollowTheTitle) { EXPECT_EQ(ui::messageKind(GetParam().title), GetParam().kind); }

// The word decides and not the exclamation marks: "Error" is critical with none, one or three of
// them, while "Message!!!" and "Area!!!" stay informational.
INSTANTIATE_TEST_SUITE_P(MainWindow, MessageIcons,
                         ::testing::Values(KindCase{"ErrorBang3", "Error!!!", ui::MessageKind::Critical},
                                           KindCase{"ErrorBang", "Error!", ui::MessageKind::Critical},
                                           KindCase{"Error", "Error", ui::MessageKind::Critical},
                                           KindCase{"WarningBang", "Warning!", ui::MessageKind::Warning},
                                           KindCase{"Warning", "Warning", ui::MessageKind::Warning},
                                           KindCase{"Saved", "SAVED", ui::MessageKind::Information},
                                           KindCase{"Message", "Message!!!", ui::MessageKind::Information},
                                           KindCase{"Area", "Area!!!", ui::MessageKind::Information}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the spikes panel ------------------------------------------------------------

class SpikesFeedback : public SpikeGuiTest {
 protected:
  ui::Graph& graph0() { return graphOf(0); }
  // Drops the active cursor of channel 0's graph at (t, v) with a click.
  void clickCursor(double t, double v) {
    ui::Graph& g = graph0();
    QTest::mouseClick(&g, Qt::LeftButton, {}, g.toPixel(QPointF(t, v)).toPoint());
  }
  QString field() { return spikes().thresholdInUse->text(); }
};

TEST_F(SpikesFeedback, TheThresholdInUseFollowsTheCursorsBeforeExtracting) {
  openExample();
  EXPECT_TRUE(field().isEmpty());
  QTest::mouseClick(&graph0(), Qt::RightButton, {}, graph0().rect().center());
  ASSERT_EQ(graph0().cursorCount(), 1);
  clickCursor(500.0, 2.0);
  // The height is read back from the cursor instead of being taken as 2.0, because a click lands
  // on a whole pixel and so only near the requested value.
  const double y1 = graph0().cursorPosition(1).y();
  EXPECT_EQ(field().toStdString(), thresholdText(y1, app.rec.Units[0], 1));
  EXPECT_TRUE(field().startsWith(QString::fromStdString(displayNumber(y1))));

  // Dragging cursor 2 makes it the one in use, shown while it moves.
  QTest::mouseClick(&graph0(), Qt::RightButton, {}, graph0().rect().center());
  ASSERT_EQ(graph0().cursorCount(), 2);
  ui::Graph& g = graph0();
  // Both ends of the drag are worked out before the press, as the cursor's own position changes
  // once it is dragged. The time is kept and just the height goes to 3.0.
  const QPoint from = g.toPixel(g.cursorPosition(2)).toPoint();
  const QPoint to = g.toPixel(QPointF(g.cursorPosition(2).x(), 3.0)).toPoint();
  QTest::mousePress(&g, Qt::LeftButton, {}, from);
  QTest::mouseMove(&g, to);
  // Read between move and release, so the field has to follow during the drag and not just after
  // it.
  const double y2 = g.cursorPosition(2).y();
  EXPECT_EQ(field().toStdString(), thresholdText(y2, app.rec.Units[0], 2));
  QTest::mouseRelease(&g, Qt::LeftButton, {}, to);

  // The extraction uses that threshold and says so.
  QTest::mouseClick(spikes().extract, Qt::LeftButton);
  EXPECT_EQ(tool->state.Threshold, g.cursorPosition(2).y());
  EXPECT_EQ(main().statusText().toStdString(),
            spikesFoundText(6, "ch0", 0, g.cursorPosition(2).y(), app.rec.Units[0], 2));
  // Checks the literal words too, as the comparison above takes its text from the same kind of
  // helper the window may use.
  EXPECT_TRUE(main().statusText().startsWith(QStringLiteral("6 spikes found on ch0 above ")));
}

TEST_F(SpikesFeedback, ReExtractingEmptiesTheRangeLinesAndSavingSaysWhere) {
  openExample();
  // Both cursors stand at the same height, 2.0, and enclose 50 to 950 ms, the range the burst line
  // is about.
  placeCursors(0, {QPointF(50.0, 2.0), QPointF(950.0, 2.0)});
  QTest::mouseClick(spikes().extract, Qt::LeftButton);
  QTest::mouseClick(spikes().extractRange[1], Qt::LeftButton);
  EXPECT_FALSE(spikes().rangeText[1]->toPlainText().isEmpty());
  EXPECT_EQ(main().statusText(), QStringLiteral("2 bursts between the cursors"));
  // A handle of 0 stands for no marks, so a nonzero one shows that the range extraction drew some,
  // which the next extraction has to remove.
  EXPECT_NE(tool->rangeMarks[1].handle, 0);

  // New spikes: the line and the cycle marks of the old ones go.
  QTest::mouseClick(spikes().extract, Qt::LeftButton);
  EXPECT_TRUE(spikes().rangeText[1]->toPlainText().isEmpty());
  EXPECT_EQ(tool->rangeMarks[1].handle, 0);

  QTest::mouseClick(spikes().saveData, Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(dir / "rec0012spike.txt"));
  EXPECT_EQ(main().statusText(), QStringLiteral("Results written to rec0012spike.txt"));
}

}  // namespace
}  // namespace vantrel::test
