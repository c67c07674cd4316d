// The scroll-bar component on a recording canvas with a hand-driven clock
// and deferred-call queue: geometry, attributes, keys, mouse and repeat.
#include "ui/scrollbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "ui/graph.h"

namespace vantrel {
namespace {

// One recorded drawing call. For a rectangle the fields hold left, bottom, right and top in that
// order; for a line they are its two end points as the bar passed them, so x0 may be compared with
// x1 but nothing sorts them.
struct Item {
  bool rect = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int colour = 0;
};

// Keeps what is currently drawn in a map from handle to item, so a test can look at the final
// picture as well as at which items survived a redraw. Sizes are accepted without a check; the
// range rules under test belong to the bar.
class FakeCanvas : public ScrollBarCanvas {
 public:
  bool setSize(int w, int h) override {
    width = w;
    height = h;
    return true;
  }
  int fillRect(double l, double b, double r, double t, int c) override { return add({true, l, b, r, t, c}); }
  int drawLine(double x0, double y0, double x1, double y1, int c) override {
    return add({false, x0, y0, x1, y1, c});
  }
  void deleteItem(int h) override { items.erase(h); }
  void deleteAllItems() override { items.clear(); }
  // Counts on as +1 and off as -1. A balance of 0 after a call means each switch-off was paired
  // with a switch-on, also when drawing broke off half-way.
  void setRefresh(bool on) override { refreshBalance += on ? 1 : -1; }
  void parkCursor(double x, double y) override { parked = {x, y}; }

  // Stores the item and returns its handle, or returns -1 and stores nothing once the budget in
  // failAfter is used up. With failAfter 3, three items get handles and the fourth call fails, as
  // do those after it until a test sets the budget again. A negative budget passes both checks
  // untouched.
  int add(const Item& item) {
    if (failAfter == 0) return -1;
    if (failAfter > 0) --failAfter;
    items[next] = item;
    return next++;
  }

  std::map<int, Item> items;
  // Grows with each stored item and is not reset by deletions, so a handle is not reused. A handle
  // found both before and after a redraw therefore proves that the item was left alone.
  int next = 0;
  int width = 0, height = 0;
  int refreshBalance = 0;
  int failAfter = -1;  // number of items to accept before failing; -1 never fails
  // Starts at a place the tests do not expect, so that the comparison with (1, 1) after a release
  // shows that the bar really parked the cursor.
  std::pair<double, double> parked{-1, -1};
};

// A bar wired to the fake canvas, a client that records and can object, and a platform whose queue
// and clock move only when the test moves them. The lambdas capture this, so a Fixture has to stay
// where it was built.
struct Fixture {
  FakeCanvas canvas;
  std::deque<std::function<void()>> deferred;
  std::uint32_t clock = 1000;
  struct Seen {
    int event;
    unsigned proposed;
    // The bar's own value read inside the callback, which shows whether the client is asked before
    // or after the change is stored.
    unsigned valueBefore;
  };
  std::vector<Seen> events;
  int refuse = 0;                   // result the client returns
  std::optional<unsigned> rewrite;  // value the client writes back …
  int rewriteOn = 0;                // … on this event
  // Declared last on purpose: members are built in declaration order, and the bar already sets the
  // canvas size while it is being constructed. Moved above the canvas, it would write to an object
  // that does not exist yet. It is also destroyed first, before what its callbacks use.
  ScrollBar bar;

  explicit Fixture(bool vertical = false)
      : bar(
            canvas, vertical,
            [this](ScrollBar& b, int event, unsigned value, unsigned* valuePtr) {
              // The proposed value is recorded before any rewrite, so events show what the bar
              // suggested, not what the client turned it into.
              events.push_back({event, value, b.value()});
              if (rewrite && event == rewriteOn) *valuePtr = *rewrite;
              return refuse;
            },
            ScrollBarPlatform{[this](std::function<void()> fn) { deferred.push_back(std::move(fn)); },
                              [this] { return clock; }}) {}

  // One pass of the event loop over the calls queued before it started.
  void runDeferredPass() {
    // The queue is moved out before its calls run. A held button posts itself again from within
    // its call; that new call lands in the emptied queue and waits for the next pass. Looping
    // until the queue is empty would not end while a button is held. The clear is needed because a
    // moved-from deque has no specified content.
    auto pending = std::move(deferred);
    deferred.clear();
    for (auto& fn : pending) fn();
  }

  // The 300-pixel bar over [0, 1000] the geometry cases use.
  void make300(unsigned view, unsigned value) {
    // The maximum has to be raised before the value is set: a new bar ends at 100, so a value of
    // 500 would be answered with ScrollBarBadValue. The events are cleared at the end so that a
    // test counts from its own first action.
    EXPECT_EQ(bar.setAttribute(ScrollBarWidth, 300), 0);
    EXPECT_EQ(bar.setAttribute(ScrollBarMaximum, 1000), 0);
    EXPECT_EQ(bar.setAttribute(ScrollBarViewSize, static_cast<int>(view)), 0);
    EXPECT_EQ(bar.setAttribute(ScrollBarValue, static_cast<int>(value)), 0);
    EXPECT_EQ(bar.DrawScrollBar(), 0);
    events.clear();
  }
};

TEST(ScrollBarGeometry, ThumbPlacement) {
  // The expected columns hang together: start and end are the centre minus and plus half. For view
  // 100 at value 0 the centre is 28, giving 15 and 41; at value 1000 it is 28 + 241 = 269, giving
  // 256 and 282. A larger thumb shortens the track by its own length: half 13 leaves 241 pixels,
  // half 67 leaves 133, and 26 + 241 equals 134 + 133.
  struct Case {
    bool vertical, proportional;
    int length;
    unsigned view, value;
    int half, start, end;
    double track, trackStart;
  };
  const Case cases[] = {
      // The 300-pixel bar at its start, at its end, and with half the range visible.
      {false, true, 300, 100, 0, 13, 15, 41, 241, 28},
      {false, true, 300, 100, 1000, 13, 256, 282, 241, 28},
      {false, true, 300, 500, 0, 67, 15, 149, 133, 82},
      // Half-way: centre 28 + 0.5 * 241 = 148.5, rounded up to 149.
      {false, true, 300, 100, 500, 13, 136, 162, 241, 28},
      // A fixed thumb is 8 pixels either side of its centre.
      {false, false, 300, 500, 0, 8, 15, 31, 251, 23},
      // A value past the maximum is drawn against the increment button.
      {false, true, 300, 100, 5000, 13, 256, 282, 241, 28},
      // Vertical: the minimum is at the top (large y), the maximum at the bottom.
      {true, true, 300, 100, 0, 13, 257, 283, 241, 30},
      {true, true, 300, 100, 1000, 13, 16, 42, 241, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vertical " << c.vertical << " view " << c.view << " value "
                                    << c.value);
    // The length goes to whichever side runs along the bar; the other side has the default
    // thickness of 16.
    const int width = c.vertical ? 16 : c.length;
    const int height = c.vertical ? c.length : 16;
    const ThumbGeometry g =
        computeThumbGeometry(c.vertical, c.proportional, width, height, c.view, 0, 1000, c.value);
    ASSERT_TRUE(g.drawn);
    EXPECT_EQ(g.halfLength, c.half);
    EXPECT_EQ(g.start, c.start);
    EXPECT_EQ(g.end, c.end);
    EXPECT_DOUBLE_EQ(g.trackLength, c.track);
    EXPECT_DOUBLE_EQ(g.trackStart, c.trackStart);
  }
}

TEST(ScrollBarGeometry, NoThumbWithoutRangeOrView) {
  // Two separate reasons for no thumb: a view size of 0, and a range whose minimum and maximum are
  // both 5, where a relative position would mean dividing by zero.
  EXPECT_FALSE(computeThumbGeometry(false, true, 300, 16, 0, 0, 1000, 0).drawn);
  EXPECT_FALSE(computeThumbGeometry(false, true, 300, 16, 10, 5, 5, 5).drawn);

  Fixture f;
  f.make300(100, 0);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarViewSize, 0), 0);
  // Without a thumb both ends read -1, which no drawn thumb of this bar can have, since its trough
  // begins at 15.
  EXPECT_EQ(f.bar.thumbStart(), -1);
  EXPECT_EQ(f.bar.thumbEnd(), -1);
  EXPECT_EQ(f.bar.DoHitTest(150), PartNone);
  // A press where no thumb is drawn neither moves nor starts a repeat.
  f.bar.mouseDownOrDrag(290);
  EXPECT_EQ(f.bar.value(), 0u);
  EXPECT_TRUE(f.deferred.empty());
}

TEST(ScrollBarGeometry, HiliteAndShadeColours) {
  // The expected colours follow per channel from the face value divided by 4 in whole numbers: the
  // shade is three times that quarter, the highlight is 192 plus it. For 0x12 = 18 the quarter is
  // 4, so the shade is 12 = 0x0C and the highlight 196 = 0xC4. Dividing first matters: 0xFF gives
  // 63 and a shade of 189 = 0xBD, where 255 * 3 / 4 would give 191.
  struct Case {
    int face, hilite, shade;
  };
  for (const Case& c : {Case{0xC0C0C0, 0xF0F0F0, 0x909090}, Case{0xFF0000, 0xFFC0C0, 0xBD0000},
                        Case{0x000000, 0xC0C0C0, 0x000000}, Case{0x123456, 0xC4CDD5, 0x0C273F}}) {
    const HiliteAndShade hs = GetHiliteAndShade(c.face);
    EXPECT_EQ(hs.hilite, c.hilite) << std::hex << c.face;
    EXPECT_EQ(hs.shade, c.shade) << std::hex << c.face;
  }
}

TEST(ScrollBarGeometry, HitTestAlongHorizontalAndVerticalBars) {
  Fixture h;
  h.make300(100, 0);  // thumb 15..41
  // Positions are fractional because mouse coordinates are. The pair 14.4 and 14.6 sits on either
  // side of the rounding point: the second counts as pixel 15, the first pixel of the thumb.
  struct Case {
    double p;
    int part;
  };
  for (const Case& c : {Case{0, PartDecrementButton}, Case{14.4, PartDecrementButton}, Case{14.6, PartThumb},
                        Case{41, PartThumb}, Case{42, PartPageIncrement}, Case{282, PartPageIncrement},
                        Case{283, PartIncrementButton}, Case{297, PartIncrementButton}}) {
    EXPECT_EQ(h.bar.DoHitTest(c.p), c.part) << "horizontal " << c.p;
  }
  ASSERT_EQ(h.bar.setAttribute(ScrollBarValue, 500), 0);  // thumb 136..162
  EXPECT_EQ(h.bar.DoHitTest(100), PartPageDecrement);

  // In a vertical bar the coordinate grows upwards while the value grows downwards, so the parts
  // come in reverse: large positions hit the decrement button and small ones the increment button.
  // The thumb ends are read from the bar, and the cases next to them check that both end pixels
  // belong to the thumb.
  Fixture v(true);
  ASSERT_EQ(v.bar.setAttribute(ScrollBarHeight, 300), 0);
  ASSERT_EQ(v.bar.setAttribute(ScrollBarMaximum, 1000), 0);
  ASSERT_EQ(v.bar.setAttribute(ScrollBarViewSize, 100), 0);
  ASSERT_EQ(v.bar.setAttribute(ScrollBarValue, 500), 0);
  const int s = v.bar.thumbStart(), e = v.bar.thumbEnd();
  for (const Case& c :
       {Case{298, PartDecrementButton}, Case{284, PartDecrementButton}, Case{283, PartPageDecrement},
        Case{e + 1.0, PartPageDecrement}, Case{double(e), PartThumb}, Case{double(s), PartThumb},
        Case{s - 1.0, PartPageIncrement}, Case{16, PartPageIncrement}, Case{15, PartIncrementButton},
        Case{1, PartIncrementButton}}) {
    EXPECT_EQ(v.bar.DoHitTest(c.p), c.part) << "vertical " << c.p;
  }
}

// Runs with the default range of 0 to 100, so the later value of 60 is valid without setting a
// maximum.
TEST(ScrollBarDrawing, WholeBarStaysInsideTheAxesAndThumbRedrawKeepsTheRest) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    Fixture f(vertical);
    ASSERT_EQ(f.bar.setAttribute(vertical ? ScrollBarHeight : ScrollBarWidth, 300), 0);
    ASSERT_EQ(f.bar.DrawScrollBar(), 0);
    EXPECT_EQ(f.canvas.refreshBalance, 0);
    const int w = f.canvas.width, h = f.canvas.height;
    for (const auto& [handle, it] : f.canvas.items) {
      // The usable area is smaller than the widget: for a 300-pixel bar x may run from 0 to 297,
      // and for a thickness of 16 the y values from 1 to 14.
      for (double x : {it.x0, it.x1}) EXPECT_TRUE(x >= 0 && x <= w - 3) << handle;
      for (double y : {it.y0, it.y1}) EXPECT_TRUE(y >= 1 && y <= h - 2) << handle;
    }
    // Moving the thumb replaces its five items and the trough, nothing else.
    const auto before = f.canvas.items;
    ASSERT_EQ(f.bar.setAttribute(ScrollBarValue, 60), 0);
    // An equal count alone would also hold if the whole bar were redrawn. The count of surviving
    // handles rules that out, since each redrawn item gets a new one.
    EXPECT_EQ(f.canvas.items.size(), before.size());
    int kept = 0;
    for (const auto& entry : before) kept += f.canvas.items.count(entry.first) ? 1 : 0;
    EXPECT_EQ(kept, static_cast<int>(before.size()) - 6);
    EXPECT_EQ(f.canvas.refreshBalance, 0);
  }
}

TEST(ScrollBarDrawing, ThumbEdgesUseHighlightAndShadow) {
  Fixture f;
  f.make300(100, 0);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarColour, 0x4080C0), 0);
  const HiliteAndShade hs = GetHiliteAndShade(0x4080C0);
  // The thumb spans x 15..41: its top and left edges are light, bottom and right dark.
  int light = 0, dark = 0;
  for (const auto& entry : f.canvas.items) {
    const Item& it = entry.second;
    if (it.rect) continue;
    // Picks the lines belonging to the thumb's outline: they lie wholly within 15 to 41 and either
    // touch one of its ends or are vertical. A line running along the whole bar goes past 41 and
    // drops out.
    const bool onThumb = it.x0 >= 15 && it.x1 <= 41 && (it.x0 == 15 || it.x1 == 41 || it.x0 == it.x1);
    if (!onThumb) continue;
    if (it.colour == hs.hilite && ((it.y0 == 14 && it.y1 == 14) || (it.x0 == 15 && it.x1 == 15))) ++light;
    if (it.colour == hs.shade && ((it.y0 == 1 && it.y1 == 1) || (it.x0 == 41 && it.x1 == 41))) ++dark;
  }
  // Exactly two of each: one horizontal and one vertical edge per colour. A missing edge or one
  // drawn twice would change the count.
  EXPECT_EQ(light, 2);
  EXPECT_EQ(dark, 2);
}

TEST(ScrollBarDrawing, FailedDrawingReportsMinusOne) {
  Fixture f;
  // Three items succeed and the fourth is refused, so the failure comes in the middle of drawing.
  // Refresh must be back in balance even then, or the canvas would stay frozen after an error.
  f.canvas.failAfter = 3;
  EXPECT_EQ(f.bar.DrawScrollBar(), -1);
  EXPECT_EQ(f.canvas.refreshBalance, 0);
  f.canvas.failAfter = 0;
  EXPECT_EQ(f.bar.DrawScrollBarThumb(), -1);
  EXPECT_EQ(f.canvas.refreshBalance, 0);
}

TEST(ScrollBarAttributes, RulesAndReturnCodes) {
  struct Case {
    // Each row is set on a new bar and read back, so a refused row shows the default that stayed
    // in force: minimum 0, maximum 100, length 120, thickness 16. The value is the exception, as
    // 101 is kept. Minimum and maximum may not meet: 99 is accepted below 100, but 100 is not. The
    // length must be 64 to 32767 and the thickness at least 16, and which of width and height is
    // which depends on the orientation.
    bool vertical;
    int attribute, value, result, readBack;
  };
  const Case cases[] = {
      {false, ScrollBarValue, 50, 0, 50},
      {false, ScrollBarValue, 101, ScrollBarBadValue, 101},  // stored although refused
      {false, ScrollBarViewSize, 0, 0, 0},
      {false, ScrollBarViewSize, 12345, 0, 12345},
      {false, ScrollBarMinimum, 99, 0, 99},
      {false, ScrollBarMinimum, 100, ScrollBarBadValue, 0},
      {false, ScrollBarMaximum, 1, 0, 1},
      // A recording shorter than 1 ms asks for maximum 0: refused, the range stays usable.
      {false, ScrollBarMaximum, 0, ScrollBarBadValue, 100},
      {false, ScrollBarColour, 0xFFFFFF, 0, 0xFFFFFF},
      {false, ScrollBarColour, 0x1000000, ScrollBarBadValue, 0xC0C0C0},
      {false, ScrollBarColour, -1, ScrollBarBadValue, 0xC0C0C0},
      {false, ScrollBarWidth, 64, 0, 64},
      {false, ScrollBarWidth, 63, ScrollBarBadValue, 120},
      {false, ScrollBarWidth, 32767, 0, 32767},
      {false, ScrollBarWidth, 32768, ScrollBarBadValue, 120},
      {false, ScrollBarHeight, 16, 0, 16},
      {false, ScrollBarHeight, 15, ScrollBarBadValue, 16},
      {true, ScrollBarWidth, 16, 0, 16},
      {true, ScrollBarWidth, 15, ScrollBarBadValue, 16},
      {true, ScrollBarHeight, 64, 0, 64},
      {true, ScrollBarHeight, 63, ScrollBarBadValue, 120},
      {false, ScrollBarProportional, 0, 0, 0},
      {false, ScrollBarProportional, 7, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " value " << c.value);
    Fixture f(c.vertical);
    EXPECT_EQ(f.bar.setAttribute(c.attribute, c.value), c.result);
    // A value no row expects, so that a getAttribute that returned 0 without writing its result
    // would be noticed.
    int got = -12345;
    EXPECT_EQ(f.bar.getAttribute(c.attribute, got), 0);
    EXPECT_EQ(got, c.readBack);
  }
  Fixture f;
  int got = 0;
  // Numbers that name no attribute give the same code for setting and for reading.
  for (int attribute : {0, 10, -1}) {
    EXPECT_EQ(f.bar.setAttribute(attribute, 1), ScrollBarBadAttribute);
    EXPECT_EQ(f.bar.getAttribute(attribute, got), ScrollBarBadAttribute);
  }
}

TEST(ScrollBarAttributes, SizesAndOrientationReachTheCanvas) {
  Fixture f;
  // The canvas already has the default size before any attribute is set, so the constructor passes
  // it on.
  EXPECT_EQ(f.canvas.width, 120);
  EXPECT_EQ(f.canvas.height, 16);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarWidth, 300), 0);
  EXPECT_EQ(f.canvas.width, 300);
  // Turning the bar vertical exchanges its width and height.
  ASSERT_EQ(f.bar.setAttribute(ScrollBarVertical, 1), 0);
  EXPECT_TRUE(f.bar.vertical());
  EXPECT_EQ(f.canvas.width, 16);
  EXPECT_EQ(f.canvas.height, 300);
  int v = 0;
  ASSERT_EQ(f.bar.getAttribute(ScrollBarHeight, v), 0);
  EXPECT_EQ(v, 300);
  // Setting the orientation it already has must leave the sizes alone. A swap on each call would
  // turn the 300-pixel bar back to a height of 16 here.
  ASSERT_EQ(f.bar.setAttribute(ScrollBarVertical, 1), 0);  // unchanged: no second swap
  EXPECT_EQ(f.canvas.height, 300);
}

TEST(ScrollBarKeys, StepsEventsAndSettling) {
  // A line step is the view size divided by 50 in whole numbers, so 100 and 149 both step by 2 and
  // 40 does not step at all; a page step is the view size itself. The values are unsigned, so 1 -
  // 2 computed directly would come out near 4.29 thousand million; the expected 0 needs the limit
  // to be applied before subtracting. Keys with handled false are left to the caller, whereas
  // Other is consumed without an event.
  struct Case {
    ScrollBarKey key;
    unsigned view, start;
    bool handled;
    unsigned expected;
    int event;  // 0: no client event
  };
  const Case cases[] = {
      {ScrollBarKey::Left, 40, 500, true, 500, ScrollLineDecrement},  // 40 / 50 is 0
      {ScrollBarKey::Left, 100, 500, true, 498, ScrollLineDecrement},
      {ScrollBarKey::Right, 100, 500, true, 502, ScrollLineIncrement},
      {ScrollBarKey::Right, 149, 500, true, 502, ScrollLineIncrement},
      {ScrollBarKey::PageUp, 100, 500, true, 400, ScrollPageDecrement},
      {ScrollBarKey::PageDown, 100, 500, true, 600, ScrollPageIncrement},
      {ScrollBarKey::Home, 100, 500, true, 0, ScrollMoveTo},
      {ScrollBarKey::End, 100, 500, true, 1000, ScrollMoveTo},
      // Steps past either end stop at it rather than wrapping around.
      {ScrollBarKey::Left, 100, 1, true, 0, ScrollLineDecrement},
      {ScrollBarKey::PageUp, 100, 30, true, 0, ScrollPageDecrement},
      {ScrollBarKey::PageDown, 100, 950, true, 1000, ScrollPageIncrement},
      {ScrollBarKey::Right, 100, 1000, true, 1000, ScrollLineIncrement},
      {ScrollBarKey::Escape, 100, 500, false, 500, 0},
      {ScrollBarKey::Tab, 100, 500, false, 500, 0},
      {ScrollBarKey::ShiftTab, 100, 500, false, 500, 0},
      {ScrollBarKey::Enter, 100, 500, false, 500, 0},
      {ScrollBarKey::Other, 100, 500, true, 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key) << " view " << c.view << " from "
                                    << c.start);
    Fixture f;
    f.make300(c.view, c.start);
    EXPECT_EQ(f.bar.keyPressed(c.key), c.handled);
    EXPECT_EQ(f.bar.value(), c.expected);
    const bool moved = c.expected != c.start;
    // The client is asked even when the step leads nowhere, as with Right at 1000, but the settled
    // event follows only a real change. A moving key therefore gives two events, a step of 0 gives
    // one, and a key that does nothing gives none.
    ASSERT_EQ(f.events.size(), (c.event ? 1u : 0u) + (moved ? 1u : 0u));
    if (c.event) {
      EXPECT_EQ(f.events[0].event, c.event);
      EXPECT_EQ(f.events[0].proposed, c.expected);
      EXPECT_EQ(f.events[0].valueBefore, c.start);  // asked before the value changes
    }
    if (moved) {
      EXPECT_EQ(f.events[1].event, ScrollValueSettled);
      EXPECT_EQ(f.events[1].proposed, c.expected);
    }
  }
}

// The client has two ways to interfere: a non-zero result rejects the change, and writing through
// the pointer replaces the proposed value.
TEST(ScrollBarConsent, ClientRefusesOrRewritesTheValue) {
  Fixture f;
  f.make300(100, 500);
  f.refuse = 1;
  f.bar.keyPressed(ScrollBarKey::PageDown);
  EXPECT_EQ(f.bar.value(), 500u);
  ASSERT_EQ(f.events.size(), 1u);  // refused: no settled event either

  // A value written back is clamped into the range before it is stored.
  f.refuse = 0;
  f.rewrite = 5000;
  f.rewriteOn = ScrollPageIncrement;
  f.events.clear();
  // The bar proposes 600 and the client answers 5000, which is cut to the maximum of 1000. The
  // rewrite is tied to the page event, so the settled event that follows leaves the value alone.
  f.bar.keyPressed(ScrollBarKey::PageDown);
  EXPECT_EQ(f.bar.value(), 1000u);

  // On release the client's replacement is stored as given and the thumb follows.
  f.rewrite = 200;
  f.rewriteOn = ScrollValueSettled;
  f.bar.mouseReleased();
  EXPECT_EQ(f.bar.value(), 200u);
  // The thumb position is computed afresh for 200 and compared with the bar's, which shows that
  // the replacement also reached the geometry and not just the stored value.
  const ThumbGeometry g = computeThumbGeometry(false, true, 300, 16, 100, 0, 1000, 200);
  EXPECT_EQ(f.bar.thumbStart(), g.start);
}

TEST(ScrollBarMouse, HeldIncrementButtonRepeatsAfterHalfASecond) {
  Fixture f;
  f.make300(100, 0);
  f.bar.mouseDownOrDrag(290);  // increment button
  EXPECT_EQ(f.bar.pressedPart(), PartIncrementButton);
  EXPECT_EQ(f.bar.value(), 2u);  // one line step at once
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].event, ScrollLineIncrement);

  // Nothing for half a second, although the repeat keeps itself queued.
  for (std::uint32_t t : {0u, 100u, 499u, 500u}) {
    f.clock = 1000 + t;
    f.runDeferredPass();
    EXPECT_EQ(f.bar.value(), 2u) << t;
    EXPECT_EQ(f.deferred.size(), 1u);
  }
  // Then one line step per pass of the event loop.
  f.clock = 1501;
  for (unsigned pass = 1; pass <= 3; ++pass) {
    // Every pass adds one step of 100 / 50 = 2 to the 2 from the press, so three passes end at 8.
    f.runDeferredPass();
    EXPECT_EQ(f.bar.value(), 2u + 2u * pass);
  }
  // The client hears no settled value until the release.
  for (const auto& seen : f.events) EXPECT_EQ(seen.event, ScrollLineIncrement);
  f.bar.mouseReleased();
  ASSERT_EQ(f.events.back().event, ScrollValueSettled);
  EXPECT_EQ(f.events.back().proposed, 8u);
  EXPECT_EQ(f.bar.pressedPart(), PartNone);
  EXPECT_EQ(f.canvas.parked, std::make_pair(1.0, 1.0));
  // The queued repeat finds the button released and stops.
  f.runDeferredPass();
  EXPECT_TRUE(f.deferred.empty());
  EXPECT_EQ(f.bar.value(), 8u);
}

// Elapsed time has to be taken as a 32-bit unsigned difference: 200 - 0xFFFFFF00 wraps round to
// 456 and 300 - 0xFFFFFF00 to 556. In a wider signed type both would be negative and a button held
// across the wrap would not repeat.
TEST(ScrollBarMouse, RepeatSurvivesAClockWrap) {
  Fixture f;
  f.make300(100, 500);
  f.clock = 0xFFFFFF00u;     // 256 ticks before the counter wraps
  f.bar.mouseDownOrDrag(5);  // decrement button
  EXPECT_EQ(f.bar.value(), 498u);
  f.clock = 200;  // 456 ticks later
  f.runDeferredPass();
  EXPECT_EQ(f.bar.value(), 498u);
  f.clock = 300;  // 556 ticks later
  f.runDeferredPass();
  EXPECT_EQ(f.bar.value(), 496u);
}

TEST(ScrollBarMouse, MovingOffAButtonStopsItsRepeat) {
  Fixture f;
  f.make300(100, 500);
  f.bar.mouseDownOrDrag(290);
  ASSERT_EQ(f.bar.value(), 502u);
  // The half second is already over, so from here on it is the mouse position alone that decides
  // whether a pass makes a step.
  f.clock += 600;
  f.bar.mouseDownOrDrag(200);  // dragged into the trough while held
  f.runDeferredPass();
  EXPECT_EQ(f.bar.value(), 502u);
  f.bar.mouseDownOrDrag(290);  // back on the button
  f.runDeferredPass();
  // The return to the button and the pass give one step between them, from 502 to 504. The time
  // spent off the button is not made up for.
  EXPECT_EQ(f.bar.value(), 504u);
}

// Each page step is 100. At value 200 the centre is 28 + 0.2 * 241 = 76 and the thumb covers 63 to
// 89, still short of the mouse at 100; at 300 the centre is 100 and the thumb is under it. The 20
// passes are far more than needed, so a repeat that did not stop would run on to the maximum.
TEST(ScrollBarMouse, TroughPagingStopsWhenTheThumbReachesTheMouse) {
  Fixture f;
  f.make300(100, 0);  // thumb 15..41
  f.bar.mouseDownOrDrag(100);
  EXPECT_EQ(f.bar.pressedPart(), PartPageIncrement);
  EXPECT_EQ(f.bar.value(), 100u);
  f.clock += 501;
  for (int pass = 0; pass < 20; ++pass) f.runDeferredPass();
  // Pixel 100 is under the thumb from value 300 on (thumb 87..113).
  EXPECT_EQ(f.bar.value(), 300u);
  EXPECT_EQ(f.bar.DoHitTest(100), PartThumb);
  f.bar.mouseReleased();
  EXPECT_EQ(f.events.back().event, ScrollValueSettled);
  EXPECT_EQ(f.events.back().proposed, 300u);
}

TEST(ScrollBarMouse, DraggingTheThumbFollowsTheMouseWithoutRepeat) {
  Fixture f;
  f.make300(100, 0);          // thumb 15..41, centre 28, track 241 from 28
  f.bar.mouseDownOrDrag(20);  // grabbed 8 pixels left of its middle
  EXPECT_EQ(f.bar.pressedPart(), PartThumb);
  EXPECT_TRUE(f.deferred.empty());
  EXPECT_EQ(f.bar.value(), 0u);
  EXPECT_TRUE(f.events.empty());  // the grab alone does not move it

  // The mouse is rounded to a whole pixel before the formula applies. Both 140.2 and 140.4 become
  // 140, giving 120 / 241 * 1000 = 497.9, cut to 497; 260.6 becomes 261 and gives 241 / 241, the
  // full 1000. The 8 is the distance from the grab point to the thumb's middle, kept for the whole
  // drag so that the thumb does not jump under the mouse. The last position gives a negative
  // result, which must be held at 0 before it becomes unsigned.
  struct Step {
    double mouse;
    unsigned value;
  };
  // value = trunc((mouse - 28 + 8) / 241 * 1000), held within [0, 1000].
  for (const Step& s :
       {Step{140.2, 497}, Step{140.4, 497}, Step{260.6, 1000}, Step{600, 1000}, Step{-50, 0}}) {
    f.bar.mouseDownOrDrag(s.mouse);
    EXPECT_EQ(f.bar.value(), s.value) << s.mouse;
  }
  for (const auto& seen : f.events) EXPECT_EQ(seen.event, ScrollMoveTo);
  f.bar.mouseReleased();
  EXPECT_EQ(f.events.back().event, ScrollValueSettled);
}

TEST(ScrollBarMouse, VerticalDragPutsTheMinimumAtTheTop) {
  Fixture f(true);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarHeight, 300), 0);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarMaximum, 1000), 0);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarViewSize, 100), 0);
  // The thumb spans 257 to 283 at value 0. Grabbing it exactly in the middle leaves no grab
  // distance to account for in the drag that follows.
  const int middle = (f.bar.thumbStart() + f.bar.thumbEnd()) / 2;  // at the top: 270
  f.bar.mouseDownOrDrag(middle);
  ASSERT_EQ(f.bar.pressedPart(), PartThumb);
  f.bar.mouseDownOrDrag(16);  // dragged to the bottom of the trough
  EXPECT_EQ(f.bar.value(), 1000u);
  f.bar.mouseDownOrDrag(middle);
  // One pixel of the 241-pixel track is worth about 4.1, so the limit of 5 allows for being one
  // pixel off through rounding, but no more.
  EXPECT_LE(f.bar.value(), 5u);
}

// A view of 100 equals the default range, so the thumb fills the trough and the track length is
// zero or less. Turning a drag into a value divides by that length, so this case has to be caught
// first; the value stays at 0 although the mouse moves 10 pixels.
TEST(ScrollBarMouse, ShortBarWithWholeRangeVisibleDoesNotMove) {
  Fixture f;
  ASSERT_EQ(f.bar.setAttribute(ScrollBarWidth, 64), 0);
  ASSERT_EQ(f.bar.setAttribute(ScrollBarViewSize, 100), 0);
  // Makes sure a thumb is drawn at all. With the -1 of a missing thumb the press below would miss
  // it and the test would pass without trying a drag.
  ASSERT_GE(f.bar.thumbStart(), 15);
  EXPECT_LE(f.bar.trackLength(), 0.0);
  const int middle = (f.bar.thumbStart() + f.bar.thumbEnd()) / 2;
  f.bar.mouseDownOrDrag(middle);
  f.bar.mouseDownOrDrag(middle + 10);
  EXPECT_EQ(f.bar.value(), 0u);
}

TEST(ScrollBarMouse, QueuedRepeatOutlivingTheBarIsHarmless) {
  // Declared outside the inner block so that it outlives the bar, as an event loop does. The
  // queued call must find out by itself that its bar is gone.
  std::deque<std::function<void()>> queue;
  {
    FakeCanvas canvas;
    // No client is given here, so pressing also has to work with an empty callback.
    ScrollBar bar(canvas, false, nullptr,
                  ScrollBarPlatform{[&queue](std::function<void()> fn) { queue.push_back(std::move(fn)); },
                                    [] { return 0u; }});
    ASSERT_EQ(bar.DrawScrollBar(), 0);
    bar.mouseDownOrDrag(115);    // increment button of the 120-pixel bar
    EXPECT_EQ(bar.value(), 0u);  // view 10: a line step of 0
    ASSERT_EQ(queue.size(), 1u);
  }
  queue.front()();  // the bar is gone: nothing runs and nothing is posted
  // The call was run in place and not taken out, so 1 means that it posted no successor.
  EXPECT_EQ(queue.size(), 1u);
}

TEST(ScrollBarMouse, APressStartsOneRepeatChainOnly) {
  Fixture f;
  // Two presses give two immediate steps, 2 and 4, and the call queued by the first press is still
  // waiting when the second comes. The clock has not moved between them, so both would be due at
  // 501: two live chains would reach 8 in one pass instead of 6, and leave two calls queued.
  f.make300(100, 0);
  f.bar.mouseDownOrDrag(290);
  f.bar.mouseReleased();
  f.bar.mouseDownOrDrag(290);  // pressed again before the first repeat ran
  EXPECT_EQ(f.bar.value(), 4u);
  f.clock += 501;
  f.runDeferredPass();
  EXPECT_EQ(f.bar.value(), 6u);
  EXPECT_EQ(f.deferred.size(), 1u);
}

// The bar on a real Graph, driven by mouse and key events offscreen. The
// clock is the test's; deferred calls go through the Qt event loop.
struct OnGraph {
  QWidget panel;
  std::uint32_t clock = 0;
  std::vector<std::pair<int, unsigned>> events;
  ui::Graph* graph = nullptr;

  OnGraph() {
    panel.resize(400, 100);
    panel.show();
    // The first number is the top and the second the left edge, so 50, 10 ends up at x 10, y 50.
    // Just the clock of the Qt platform is replaced; the real deferred call is kept, so repeats
    // need processEvents to run.
    graph = ScrollBar_Create(
        &panel, 50, 10, false,
        [this](ScrollBar&, int event, unsigned value, unsigned*) {
          events.emplace_back(event, value);
          return 0;
        },
        ScrollBarPlatform{qtScrollBarPlatform().postDeferredCall, [this] { return clock; }});
  }
  // Widget pixel of an along-the-bar coordinate, mid-height.
  QPoint at(double x) const { return graph->toPixel(QPointF(x, 8.0)).toPoint(); }
  unsigned value() const { return GetScrollBarPtr(graph)->value(); }
};

TEST(ScrollBarOnGraph, CreateAttributesAndLookup) {
  OnGraph g;
  ASSERT_NE(g.graph, nullptr);
  EXPECT_EQ(g.graph->geometry(), QRect(10, 50, 120, 16));
  EXPECT_TRUE(g.graph->isVisible());
  int v = 0;
  ASSERT_EQ(ScrollBar_GetAttribute(g.graph, ScrollBarColour, v), 0);
  EXPECT_EQ(v, 0xC0C0C0);
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarWidth, 300), 0);
  EXPECT_EQ(g.graph->width(), 300);
  // One axis unit per pixel along the bar.
  EXPECT_EQ(g.at(0).x(), 0);
  EXPECT_EQ(g.at(297).x(), 297);
  EXPECT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarMaximum, 0), ScrollBarBadValue);
  EXPECT_EQ(ScrollBar_SetAttribute(g.graph, 42, 0), ScrollBarBadAttribute);

  // A graph that is not a scroll bar, even one carrying callback data, is refused.
  ui::Graph plain(&g.panel);
  plain.setCallback([](ui::Graph&, ui::GraphEvent, const ui::GraphEventArgs&) { return 0; },
                    reinterpret_cast<std::intptr_t>(GetScrollBarPtr(g.graph)));
  // The plain graph carries a pointer to a real bar as its callback data, so recognising a bar by
  // that data alone would wrongly accept it.
  EXPECT_EQ(GetScrollBarPtr(&plain), nullptr);
  EXPECT_EQ(ScrollBar_SetAttribute(&plain, ScrollBarValue, 1), ScrollBarNotABar);
  EXPECT_EQ(ScrollBar_GetAttribute(nullptr, ScrollBarValue, v), ScrollBarNotABar);
  EXPECT_EQ(ScrollBar_Create(nullptr, 0, 0, false, nullptr), nullptr);
}

TEST(ScrollBarOnGraph, HeldButtonRepeatsThroughTheEventLoopAndSettlesOnRelease) {
  OnGraph g;
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarWidth, 300), 0);
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarMaximum, 1000), 0);
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarViewSize, 100), 0);
  QTest::mousePress(g.graph, Qt::LeftButton, {}, g.at(290));
  EXPECT_EQ(g.value(), 2u);
  // The clock still reads 0, so however many times the loop turns, the half second does not pass.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(g.value(), 2u);  // within the first half second
  g.clock = 501;
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const unsigned held = g.value();
  // How many repeats five rounds of the event loop deliver is not fixed, so the test asks just for
  // some progress in whole steps of 2. The value reached is then used as the expected settled
  // value.
  EXPECT_GT(held, 2u);
  EXPECT_EQ(held % 2, 0u);
  for (const auto& [event, value] : g.events) EXPECT_EQ(event, ScrollLineIncrement);

  QTest::mouseRelease(g.graph, Qt::LeftButton, {}, g.at(290));
  ASSERT_FALSE(g.events.empty());
  EXPECT_EQ(g.events.back(), std::make_pair(int(ScrollValueSettled), held));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Further rounds of the event loop after the release must change nothing, which shows that a
  // call still queued at that moment has no effect.
  EXPECT_EQ(g.value(), held);
}

TEST(ScrollBarOnGraph, ThumbDragAndKeys) {
  OnGraph g;
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarWidth, 300), 0);
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarMaximum, 1000), 0);
  ASSERT_EQ(ScrollBar_SetAttribute(g.graph, ScrollBarViewSize, 100), 0);
  // Grab the thumb (15..41) at its middle and drag it 120 of the track's 241
  // pixels: trunc(120 / 241 * 1000).
  QTest::mousePress(g.graph, Qt::LeftButton, {}, g.at(28));
  QTest::mouseMove(g.graph, g.at(148));
  EXPECT_EQ(g.value(), 497u);
  QTest::mouseRelease(g.graph, Qt::LeftButton, {}, g.at(148));
  ASSERT_FALSE(g.events.empty());
  EXPECT_EQ(g.events.back(), std::make_pair(int(ScrollValueSettled), 497u));

  g.graph->setFocus();
  // Drops the events of the drag, since the list below is compared as a whole, including its
  // order: each key that moves the bar gives its own event and then the settled one, and Up adds
  // nothing.
  g.events.clear();
  QTest::keyClick(g.graph, Qt::Key_PageDown);
  EXPECT_EQ(g.value(), 597u);
  QTest::keyClick(g.graph, Qt::Key_End);
  EXPECT_EQ(g.value(), 1000u);
  QTest::keyClick(g.graph, Qt::Key_Left);
  EXPECT_EQ(g.value(), 998u);
  QTest::keyClick(g.graph, Qt::Key_Up);  // swallowed without effect
  EXPECT_EQ(g.value(), 998u);
  const std::vector<std::pair<int, unsigned>> expected = {
      {ScrollPageIncrement, 597}, {ScrollValueSettled, 597},  {ScrollMoveTo, 1000},
      {ScrollValueSettled, 1000}, {ScrollLineDecrement, 998}, {ScrollValueSettled, 998}};
  EXPECT_EQ(g.events, expected);
}

// Qt usually reports Shift+Tab as Key_Backtab, but Key_Tab with the shift modifier is accepted as
// well. Return and the keypad's Enter are different Qt keys that give the same bar key.
TEST(ScrollBarOnGraph, QtKeysMapToBarKeys) {
  struct Case {
    int key, modifiers;
    ScrollBarKey expected;
  };
  for (const Case& c :
       {Case{Qt::Key_Tab, 0, ScrollBarKey::Tab}, Case{Qt::Key_Tab, Qt::ShiftModifier, ScrollBarKey::ShiftTab},
        Case{Qt::Key_Backtab, Qt::ShiftModifier, ScrollBarKey::ShiftTab},
        Case{Qt::Key_Return, 0, ScrollBarKey::Enter}, Case{Qt::Key_Enter, 0, ScrollBarKey::Enter},
        Case{Qt::Key_Escape, 0, ScrollBarKey::Escape}, Case{Qt::Key_PageUp, 0, ScrollBarKey::PageUp},
        Case{Qt::Key_Up, 0, ScrollBarKey::Other}, Case{Qt::Key_A, 0, ScrollBarKey::Other}}) {
    EXPECT_EQ(scrollBarKeyFromQt(c.key, c.modifiers), c.expected) << c.key;
  }
}

}  // namespace
}  // namespace vantrel
