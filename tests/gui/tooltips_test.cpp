// Tip sets on real widgets, offscreen: return codes, looks, and what one
// poll of the mouse shows or hides.
#include "ui/tooltips.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWidget>

namespace vantrel {
namespace {

// A main panel with the zoom and zoom-out buttons, a second panel, and a
// tip set polled with a mouse position and active panel set by the test.
struct Panels {
  // The members are destroyed in reverse order, so tips goes first, while both panels still exist.
  // The two buttons are children of main, which deletes them, and main must therefore be declared
  // before them.
  QWidget main;
  QWidget other;
  QPushButton* zoom = new QPushButton(QStringLiteral("Z"), &main);
  QPushButton* zoomOut = new QPushButton(QStringLiteral("O"), &main);
  ToolTips tips;
  // Read afresh through the lambda below at each poll. The position is in main's own coordinates,
  // the same ones the button geometry uses.
  QPoint mouse{0, 0};
  QWidget* active = &main;
  int handle = 0;

  Panels() {
    main.resize(400, 300);
    other.resize(200, 200);
    zoom->setGeometry(100, 50, 60, 25);
    zoomOut->setGeometry(200, 50, 60, 25);
    // Both lambdas capture this, so a Panels object must stay where it was built. Copying or
    // moving it would leave the sources reading the old object's mouse and active.
    tips.setActivePanelSource([this] { return active; });
    tips.setMousePositionSource([this](QWidget*) { return mouse; });
    // The settings start-up uses.
    handle = tips.TT_NewToolTipInfo(&main);
    // The checks here are EXPECT_ and not ASSERT_, because a fatal assertion returns from the
    // function and cannot be used in a constructor.
    EXPECT_EQ(tips.TT_SetInfoAttribute(handle, TT_ATTR_FONT, QStringLiteral("NIApp")), 0);
    EXPECT_EQ(tips.TT_SetInfoAttribute(handle, TT_ATTR_TEXT_COLOR, 0xFF0000), 0);
    EXPECT_EQ(tips.TT_SetInfoAttribute(handle, TT_ATTR_BG_COLOR, 0xFFFFFF), 0);
    EXPECT_EQ(tips.TT_SetInfoAttribute(handle, TT_ATTR_POINT_SIZE, 15), 0);
    EXPECT_EQ(tips.TT_EnableToolTips(handle), 0);
    // The last two numbers are the tip's x and y offsets from the control's top left corner, not
    // from the mouse.
    EXPECT_EQ(tips.TT_AttachControlTip(handle, zoom, QStringLiteral("Zoom in"), -30, -15), 0);
    EXPECT_EQ(tips.TT_AttachControlTip(handle, zoomOut, QStringLiteral("Zoom out"), -30, -15), 0);
    main.show();
  }
  QLabel* label() { return tips.tipControl(handle); }
  // Polls with the mouse at p; returns the text shown, or "" when hidden.
  QString pollAt(QPoint p) {
    mouse = p;
    // The callback is called directly, so a test decides when a tick happens and needs neither an
    // event loop nor a wait.
    tips.PollMousePosTimerCB();
    // An empty string stands for a hidden label, so a tip attached with an empty text could not be
    // told from no tip. The tests give their tips real texts.
    return label()->isVisible() ? label()->text() : QString();
  }
};

TEST(ToolTips, ZoomTipsFollowTheMouse) {
  Panels p;
  QLabel* label = p.label();
  ASSERT_NE(label, nullptr);
  // The set is enabled and has two tips, yet nothing shows before the first poll.
  EXPECT_FALSE(label->isVisible());

  EXPECT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom in"));
  // The control's corner plus the offsets: 100 - 30 = 70 and 50 - 15 = 35. The mouse position
  // plays no part in it.
  EXPECT_EQ(label->pos(), QPoint(70, 35));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(label->font().pointSize(), 15);

  // The set has one label for all its tips: the pointer taken at the top stays valid while the
  // text and place change. Here x is 200 - 30 = 170.
  EXPECT_EQ(p.pollAt({230, 60}), QStringLiteral("Zoom out"));
  EXPECT_EQ(label->pos(), QPoint(170, 35));
  // The label must have grown to the longer text. The check is a lower bound, since a margin may
  // add to the width.
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QStringLiteral("Zoom out")));

  // This point is still on the panel but over neither button.
  EXPECT_EQ(p.pollAt({300, 200}), QString());
}

TEST(ToolTips, SensitiveAreaIncludesBothEdges) {
  Panels p;
  // The right edge is x plus width, 100 + 60 = 160, and the bottom edge is 50 + 25 = 75. This is
  // one pixel more each way than QRect::contains would accept, whose right() for this geometry is
  // 159, so replacing the area test with it would fail the {160, 75} case.
  struct Case {
    QPoint at;
    bool shown;
  };
  // The zoom button covers x 100..160, y 50..75, both ends included.
  for (const Case& c : {Case{{100, 50}, true}, Case{{160, 75}, true}, Case{{99, 60}, false},
                        Case{{130, 76}, false}, Case{{161, 60}, false}, Case{{130, 49}, false}}) {
    EXPECT_EQ(!p.pollAt(c.at).isEmpty(), c.shown) << c.at.x() << "," << c.at.y();
  }
}

TEST(ToolTips, OverlappingTipsFirstAttachedWins) {
  Panels p;
  auto* wide = new QPushButton(&p.main);
  wide->setGeometry(90, 40, 200, 50);  // covers both zoom buttons
  ASSERT_EQ(p.tips.TT_AttachControlTip(p.handle, wide, QStringLiteral("wide"), 0, 0), 0);
  // Both areas contain this point. The zoom tip was attached in the Panels constructor, before the
  // wide one, so it is found first.
  EXPECT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom in"));
  // x = 180 falls in the gap between the two zoom buttons (160 to 200), which leaves the wide tip
  // as the only match.
  EXPECT_EQ(p.pollAt({180, 60}), QStringLiteral("wide"));
  // Only the tip is removed, the button itself stays. The search then runs on to the next tip
  // attached that covers the point.
  ASSERT_EQ(p.tips.TT_DiscardControlTip(p.handle, p.zoom), 0);
  EXPECT_EQ(p.pollAt({130, 60}), QStringLiteral("wide"));
}

TEST(ToolTips, AnotherActivePanelHidesTheTipAtTheNextTick) {
  Panels p;
  ASSERT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom in"));
  // The mouse stays over the button, so the hiding can come only from the change of active panel.
  p.active = &p.other;
  EXPECT_EQ(p.pollAt({130, 60}), QString());
  p.active = nullptr;  // no active panel at all
  // Polled without pollAt, so the mouse is still where the previous call left it, over the zoom
  // button.
  p.tips.PollMousePosTimerCB();
  EXPECT_FALSE(p.label()->isVisible());
  p.active = &p.main;
  // The set was never disabled: the tip comes back at the next poll without enabling or attaching
  // anything again.
  EXPECT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom in"));
}

TEST(ToolTips, TipStatesTextAndMovedControls) {
  Panels p;
  // A switched-off tip does not show; switching it back on shows the label at once.
  ASSERT_EQ(p.tips.TT_SetItemAttribute(p.handle, p.zoom, TT_ATTR_STATE, TT_STATE_DISABLED), 0);
  EXPECT_EQ(p.pollAt({130, 60}), QString());
  ASSERT_EQ(p.tips.TT_SetItemAttribute(p.handle, p.zoom, TT_ATTR_STATE, TT_STATE_ENABLED), 0);
  // No poll runs between the attribute call and this check, so the call itself must show the
  // label. The mouse is still at (130, 60) from the poll above.
  EXPECT_TRUE(p.label()->isVisible());

  ASSERT_EQ(p.tips.TT_SetItemAttribute(p.handle, p.zoom, TT_ATTR_X_OFFSET, 5), 0);
  ASSERT_EQ(p.tips.TT_SetItemAttribute(p.handle, p.zoom, TT_ATTR_Y_OFFSET, 30), 0);
  ASSERT_EQ(p.tips.TT_SetItemText(p.handle, p.zoom, QStringLiteral("Zoom!")), 0);
  EXPECT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom!"));
  // The new offsets count from the same corner: 100 + 5 = 105 and 50 + 30 = 80.
  EXPECT_EQ(p.label()->pos(), QPoint(105, 80));
  int value = 0;
  ASSERT_EQ(p.tips.TT_GetItemAttribute(p.handle, p.zoom, TT_ATTR_Y_OFFSET, value), 0);
  EXPECT_EQ(value, 30);

  // A moved control keeps its old area until its position is read again.
  p.zoom->move(10, 200);
  EXPECT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom!"));
  // The button really lies under this point now, but the poll compares with the stored area, which
  // still starts at (100, 50).
  EXPECT_EQ(p.pollAt({20, 210}), QString());
  ASSERT_EQ(p.tips.TT_UpdateControlPos(p.handle, p.zoom), 0);
  EXPECT_EQ(p.pollAt({130, 60}), QString());
  // After the update the area is x 10..70 and y 200..225, which contains (20, 210). The changed
  // text and offsets stay with the tip.
  EXPECT_EQ(p.pollAt({20, 210}), QStringLiteral("Zoom!"));

  // A control that has been deleted no longer shows its tip.
  delete p.zoomOut;
  // The point lies in the area the deleted button had. Deleting the button also takes it out of
  // main's children, so main does not delete it again, but p.zoomOut dangles from here on.
  EXPECT_EQ(p.pollAt({230, 60}), QString());
}

TEST(ToolTips, DisabledSetShowsNothing) {
  Panels p;
  ASSERT_EQ(p.pollAt({130, 60}), QStringLiteral("Zoom in"));
  ASSERT_EQ(p.tips.TT_DisableToolTips(p.handle), 0);
  // Disabling hides the label in the call itself. The poll after it checks that later ticks pass
  // the set by.
  EXPECT_FALSE(p.label()->isVisible());
  EXPECT_EQ(p.pollAt({130, 60}), QString());
}

TEST(ToolTips, HandlesAndErrorCodes) {
  Panels p;
  QWidget stranger;
  QPushButton* noTip = new QPushButton(&p.main);
  // A second set on another panel, used below to check that a control is matched against the panel
  // of the set it is given to.
  const int second = p.tips.TT_NewToolTipInfo(&p.other);
  EXPECT_EQ(second, p.handle + 1);
  EXPECT_EQ(p.tips.TT_NewToolTipInfo(nullptr), TT_ERR_CONTROL);

  int iv = 0;
  QString sv;
  // Only two sets exist here, with consecutive handles, so this number belongs to none. The calls
  // below pass an existing control, which leaves the handle as the only reason to refuse.
  const int bad = 999;
  EXPECT_EQ(p.tips.TT_SetInfoAttribute(bad, TT_ATTR_TEXT_COLOR, 0), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_GetInfoAttribute(bad, TT_ATTR_TEXT_COLOR, iv), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_EnableToolTips(bad), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_DisableToolTips(bad), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_AttachControlTip(bad, p.zoom, QStringLiteral("x"), 0, 0), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_SetItemText(bad, p.zoom, QStringLiteral("x")), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_UpdateControlPos(bad, p.zoom), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_DiscardControlTip(bad, p.zoom), TT_ERR_NO_SET);
  EXPECT_EQ(p.tips.TT_DiscardToolTipInfo(bad), TT_ERR_NO_SET);

  // Attribute numbers outside each list, 1001 among them.
  for (int attribute : {1001, 1006, 1009}) {
    EXPECT_EQ(p.tips.TT_SetInfoAttribute(p.handle, attribute, 1), TT_ERR_ATTRIBUTE) << attribute;
    EXPECT_EQ(p.tips.TT_GetInfoAttribute(p.handle, attribute, iv), TT_ERR_ATTRIBUTE) << attribute;
  }
  // The text overload does not take a colour attribute. The mismatch of type is reported as a
  // wrong attribute, not as a value that cannot be applied.
  EXPECT_EQ(p.tips.TT_SetInfoAttribute(p.handle, TT_ATTR_TEXT_COLOR, QStringLiteral("red")),
            TT_ERR_ATTRIBUTE);
  EXPECT_EQ(p.tips.TT_GetInfoAttribute(p.handle, TT_ATTR_TEXT_COLOR, sv), TT_ERR_ATTRIBUTE);
  for (int attribute : {1001, 1005, 1009}) {
    EXPECT_EQ(p.tips.TT_SetItemAttribute(p.handle, p.zoom, attribute, 1), TT_ERR_ATTRIBUTE) << attribute;
    EXPECT_EQ(p.tips.TT_GetItemAttribute(p.handle, p.zoom, attribute, iv), TT_ERR_ATTRIBUTE) << attribute;
  }
  // Values the tip label cannot take.
  EXPECT_EQ(p.tips.TT_SetInfoAttribute(p.handle, TT_ATTR_TEXT_COLOR, 0x1000000), TT_ERR_APPLY);
  EXPECT_EQ(p.tips.TT_SetInfoAttribute(p.handle, TT_ATTR_POINT_SIZE, 0), TT_ERR_APPLY);
  // 0x1000000 is one more than the largest 24-bit colour, 0xFFFFFF. A refused value must leave the
  // stored one alone, so the colour set in the Panels constructor is read back.
  ASSERT_EQ(p.tips.TT_GetInfoAttribute(p.handle, TT_ATTR_TEXT_COLOR, iv), 0);
  EXPECT_EQ(iv, 0xFF0000);

  // Controls without a tip, and controls that are not on the set's panel.
  EXPECT_EQ(p.tips.TT_SetItemText(p.handle, noTip, QStringLiteral("x")), TT_ERR_NO_TIP);
  // noTip is a child of the right panel, so what is missing is the tip and not the control. The
  // code differs from the one for a control of another panel.
  EXPECT_EQ(p.tips.TT_GetItemAttribute(p.handle, noTip, TT_ATTR_STATE, iv), TT_ERR_NO_TIP);
  EXPECT_EQ(p.tips.TT_UpdateControlPos(p.handle, noTip), TT_ERR_NO_TIP);
  EXPECT_EQ(p.tips.TT_DiscardControlTip(p.handle, noTip), TT_ERR_NO_TIP);
  EXPECT_EQ(p.tips.TT_AttachControlTip(p.handle, &stranger, QStringLiteral("x"), 0, 0), TT_ERR_CONTROL);
  EXPECT_EQ(p.tips.TT_AttachControlTip(p.handle, nullptr, QStringLiteral("x"), 0, 0), TT_ERR_CONTROL);
  // zoom has a tip, but in the set of main. The second set belongs to other, so the panel check
  // refuses it.
  EXPECT_EQ(p.tips.TT_AttachControlTip(second, p.zoom, QStringLiteral("x"), 0, 0), TT_ERR_CONTROL);

  // A discarded set is gone, with its label; handles are not reused.
  QPointer<QLabel> label = p.label();
  ASSERT_EQ(p.tips.TT_DiscardToolTipInfo(p.handle), 0);
  // QPointer turns null when its object is destroyed. No event loop has run since the discard, so
  // the label must be deleted within the call and not by deleteLater.
  EXPECT_TRUE(label.isNull());
  EXPECT_EQ(p.tips.TT_EnableToolTips(p.handle), TT_ERR_NO_SET);
  // second is the first handle plus one, so this is the first plus two. The refused call with a
  // null panel used up no number.
  EXPECT_EQ(p.tips.TT_NewToolTipInfo(&p.main), second + 1);
}

TEST(ToolTips, DefaultsComeFromTheSystemTooltipLook) {
  QWidget panel;
  ToolTips tips;
  const int h = tips.TT_NewToolTipInfo(&panel);
  QString font;
  // The colours start at -1, which no value masked to 24 bits can equal, so an output left
  // unwritten would show.
  int size = 0, background = -1, text = -1;
  ASSERT_EQ(tips.TT_GetInfoAttribute(h, TT_ATTR_FONT, font), 0);
  ASSERT_EQ(tips.TT_GetInfoAttribute(h, TT_ATTR_POINT_SIZE, size), 0);
  ASSERT_EQ(tips.TT_GetInfoAttribute(h, TT_ATTR_BG_COLOR, background), 0);
  ASSERT_EQ(tips.TT_GetInfoAttribute(h, TT_ATTR_TEXT_COLOR, text), 0);
  EXPECT_EQ(font, QStringLiteral("NIMenu"));
  EXPECT_EQ(size, 8);
  // rgb() carries the alpha in its top byte. The mask drops it, since the set stores colours as
  // 0xRRGGBB.
  EXPECT_EQ(background, static_cast<int>(QToolTip::palette().color(QPalette::ToolTipBase).rgb() & 0xFFFFFF));
  EXPECT_EQ(text, static_cast<int>(QToolTip::palette().color(QPalette::ToolTipText).rgb() & 0xFFFFFF));
  EXPECT_FALSE(tips.timerActive());  // a new set starts disabled

  const QString longName(300, QLatin1Char('f'));
  ASSERT_EQ(tips.TT_SetInfoAttribute(h, TT_ATTR_FONT, longName), 0);
  ASSERT_EQ(tips.TT_GetInfoAttribute(h, TT_ATTR_FONT, font), 0);
  // A name of 300 characters is cut to 256, and the call still returns 0: a long name is
  // shortened, not refused.
  EXPECT_EQ(font.size(), 256);
}

TEST(ToolTips, OneTimerRunsWhileAnySetIsEnabled) {
  QWidget a, b;
  ToolTips tips;
  const int ha = tips.TT_NewToolTipInfo(&a);
  const int hb = tips.TT_NewToolTipInfo(&b);
  ASSERT_EQ(tips.TT_EnableToolTips(ha), 0);
  ASSERT_EQ(tips.TT_EnableToolTips(hb), 0);
  EXPECT_TRUE(tips.timerActive());
  ASSERT_EQ(tips.TT_DisableToolTips(ha), 0);
  // The other set is still enabled and needs the ticks.
  EXPECT_TRUE(tips.timerActive());
  // The last enabled set is discarded without being disabled first, so the discard must also stop
  // the timer.
  ASSERT_EQ(tips.TT_DiscardToolTipInfo(hb), 0);
  EXPECT_FALSE(tips.timerActive());
}

TEST(ToolTips, TimerFollowsTheRealPointerOnTheActiveWindow) {
  // The default sources: the application's active window and the cursor.
  QWidget panel;
  panel.resize(300, 200);
  auto* button = new QPushButton(QStringLiteral("Z"), &panel);
  button->setGeometry(100, 50, 60, 25);
  ToolTips tips;
  const int h = tips.TT_NewToolTipInfo(&panel);
  ASSERT_EQ(tips.TT_AttachControlTip(h, button, QStringLiteral("Zoom in"), -30, -15), 0);
  ASSERT_EQ(tips.TT_EnableToolTips(h), 0);
  panel.show();
  panel.activateWindow();
  // The default source looks for the active window, so without activation no tip could show and
  // the checks below would mean nothing.
  if (!QTest::qWaitForWindowActive(&panel)) GTEST_SKIP() << "this platform cannot activate a window";

  QLabel* label = tips.tipControl(h);
  QTest::mouseMove(&panel, QPoint(120, 60));
  // qWaitFor runs the event loop, which lets the real timer fire. It returns as soon as the label
  // shows; the 2000 ms are only the limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, 2000));
  EXPECT_EQ(label->text(), QStringLiteral("Zoom in"));
  // The pointer stays inside the active panel but leaves the button, so the pointer position alone
  // must hide the tip.
  QTest::mouseMove(&panel, QPoint(10, 150));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !label->isVisible(); }, 2000));
}

}  // namespace
}  // namespace vantrel
