// The scroll bar the trace display draws itself on a Graph: geometry of the
// thumb, hit testing, attributes, mouse and key handling and auto-repeat.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace vantrel {

namespace ui {
class Graph;
}

// Attribute numbers of ScrollBar::setAttribute / getAttribute.
enum ScrollBarAttribute : int {
  ScrollBarValue = 1,
  ScrollBarViewSize = 2,
  ScrollBarMinimum = 3,
  ScrollBarMaximum = 4,
  ScrollBarColour = 5,
  ScrollBarWidth = 6,
  ScrollBarHeight = 7,
  ScrollBarVertical = 8,
  ScrollBarProportional = 9,
};

// Events the client callback receives. 1 to 5 arrive before the value
// changes and carry the proposed value; 6 carries the settled value.
enum ScrollBarEvent : int {
  ScrollLineDecrement = 1,
  ScrollLineIncrement = 2,
  ScrollPageDecrement = 3,
  ScrollPageIncrement = 4,
  ScrollMoveTo = 5,
  ScrollValueSettled = 6,
};

// The part of the bar under the mouse.
enum ScrollBarPart : int {
  PartDecrementButton = 0,
  PartIncrementButton = 1,
  PartPageDecrement = 2,  // trough before the thumb
  PartPageIncrement = 3,  // trough after the thumb
  PartThumb = 4,
  PartNone = 5,  // idle: no button held, or no thumb drawn
};

// Keys the bar reacts to; the Graph adapter maps toolkit keys onto these.
enum class ScrollBarKey {
  Escape,
  Tab,
  ShiftTab,
  Enter,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Other,
};

// Return codes of the attribute calls.
inline constexpr int ScrollBarBadValue = -3;
inline constexpr int ScrollBarBadAttribute = -4;

// Highlight and shadow colours derived from a face colour (0xRRGGBB): with
// c the top six bits of a channel, highlight 0xC0 | c and shadow 3c.
struct HiliteAndShade {
  int hilite = 0;
  int shade = 0;
};
HiliteAndShade GetHiliteAndShade(int colour);

// Where the thumb goes. Coordinates are pixels along the bar in axis units
// (x from 0 on a horizontal bar, y from 1 upwards on a vertical one).
struct ThumbGeometry {
  bool drawn = false;        // false when the range or the visible part is 0
  int halfLength = 0;        // h
  double trackLength = 0.0;  // pixels over which the thumb's centre travels
  double trackStart = 0.0;   // centre at the minimum (horizontal); see below
  int centre = 0;
  int start = -1;  // trunc(centre - h)
  int end = -1;    // trunc(centre + h)
};
ThumbGeometry computeThumbGeometry(bool vertical, bool proportional, int width, int height, unsigned viewSize,
                                   unsigned minimum, unsigned maximum, unsigned value);

// The surface a scroll bar draws on. Units are axis units, one per pixel:
// x runs 0 .. width - 3 left to right, y runs 1 .. height - 2 bottom to top.
// Item calls return a handle >= 0, or a negative number when drawing failed.
class ScrollBarCanvas {
 public:
  virtual ~ScrollBarCanvas() = default;
  // Resizes the control and maps its axes to x [0, width - 3], y [1, height - 2].
  virtual bool setSize(int width, int height) = 0;
  virtual int fillRect(double left, double bottom, double right, double top, int colour) = 0;
  virtual int drawLine(double x0, double y0, double x1, double y1, int colour) = 0;
  virtual void deleteItem(int handle) = 0;
  virtual void deleteAllItems() = 0;
  // Batches drawing: nothing reaches the screen between off and on.
  virtual void setRefresh(bool on) = 0;
  // Moves the invisible tracking cursor (the bar parks it after a release).
  virtual void parkCursor(double x, double y) = 0;
};

// Deferred calls (run by the event loop between events) and the clock the
// auto-repeat measures with. Tests replace both to drive the repeat by hand.
struct ScrollBarPlatform {
  std::function<void(std::function<void()>)> postDeferredCall;
  std::function<std::uint32_t()> clockTicks;  // 1000 ticks per second, wraps
};
// Deferred calls through the Qt event loop and a steady millisecond clock.
ScrollBarPlatform qtScrollBarPlatform();

class ScrollBar;
// Client callback: (bar, event, proposed or settled value, pointer through
// which the client may change it). A non-zero result refuses events 1 to 5.
using ScrollBarCallback = std::function<int(ScrollBar& bar, int event, unsigned value, unsigned* valuePtr)>;

class ScrollBar {
 public:
  static constexpr int kDefaultColour = 0xC0C0C0;
  static constexpr std::uint32_t kRepeatDelayTicks = 500;

  // InitScrollBar: a horizontal bar starts 120 x 16, a vertical one 16 x 120.
  // The bar does not draw itself here; call DrawScrollBar.
  ScrollBar(ScrollBarCanvas& canvas, bool vertical, ScrollBarCallback callback, ScrollBarPlatform platform);
  ~ScrollBar();
  ScrollBar(const ScrollBar&) = delete;
  ScrollBar& operator=(const ScrollBar&) = delete;

  // 0, ScrollBarBadValue (value refused; the value attribute is stored anyway)
  // or ScrollBarBadAttribute.
  int setAttribute(int attribute, int value);
  int getAttribute(int attribute, int& value) const;

  // The whole bar, or only the thumb and the trough. 0, or -1 when a drawing
  // call failed.
  int DrawScrollBar();
  int DrawScrollBarThumb();

  // The part under an along-the-bar coordinate, with the thumb as last drawn.
  int DoHitTest(double coordinate) const;

  // Events of the graph. mouseDownOrDrag: the button went down or the mouse
  // moved with it held (the tracking cursor is at `coordinate` along the
  // bar). mouseReleased: the button went up. keyPressed returns false for the
  // keys passed on (Escape, Tab, Shift+Tab, Enter) and true for the rest.
  void mouseDownOrDrag(double coordinate);
  void mouseReleased();
  bool keyPressed(ScrollBarKey key);

  // The deferred function of the auto-repeat (posted by a button or trough press).
  void ScrollBarDeferredCall();

  bool vertical() const { return (flags_ & kVerticalFlag) != 0; }
  bool proportional() const { return (flags_ & kProportionalFlag) != 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  int colour() const { return colour_; }
  unsigned value() const { return value_; }
  unsigned viewSize() const { return viewSize_; }
  unsigned minimum() const { return minimum_; }
  unsigned maximum() const { return maximum_; }
  int pressedPart() const { return pressedPart_; }
  int thumbStart() const { return thumbStart_; }
  int thumbEnd() const { return thumbEnd_; }
  double trackLength() const { return trackLength_; }
  double trackStart() const { return trackStart_; }

 private:
  static constexpr unsigned kVerticalFlag = 1u;
  static constexpr unsigned kProportionalFlag = 2u;

  int resize(int width, int height);
  int drawButton(int part, bool sunken);
  int drawArrow(int part);
  int barLength() const { return vertical() ? height_ : width_; }
  void UpdateScrollBarPosition(int part);
  void SetPositionAndNotify(std::int64_t proposed, int event);
  void notifySettled();
  void postRepeat();
  std::uint32_t now() const;

  ScrollBarCanvas& canvas_;
  ScrollBarPlatform platform_;
  ScrollBarCallback callback_;

  unsigned flags_ = 0;
  int height_ = 0;
  int width_ = 0;
  int colour_ = kDefaultColour;
  unsigned viewSize_ = 10;
  unsigned minimum_ = 0;
  unsigned maximum_ = 100;
  unsigned value_ = 0;
  int thumbItems_[5] = {-1, -1, -1, -1, -1};
  int troughItem_ = -1;
  int thumbEnd_ = -1;
  int thumbStart_ = -1;
  int pressedPart_ = PartNone;
  double trackLength_ = 0.0;
  double trackStart_ = 0.0;
  int thumbClickOffset_ = 0;
  std::uint32_t pressTime_ = 0;
  double mouse_ = 1.0;  // along-the-bar position of the tracking cursor
  std::uint64_t pressCount_ = 0;

  // Deferred calls hold a weak reference, so a repeat still queued when the
  // bar is destroyed does nothing.
  std::shared_ptr<ScrollBar*> self_;
};

// The program's scroll bar: a Graph set up as the bar's drawing surface,
// carrying its ScrollBar. Creates it on `panel` at (top, left), horizontal
// 120 x 16 or vertical 16 x 120, colour 0xC0C0C0, drawn and shown; null
// when the panel is missing or drawing failed (the graph is then discarded).
// The ScrollBar lives as long as the graph.
ui::Graph* ScrollBar_Create(QWidget* panel, int top, int left, bool vertical, ScrollBarCallback callback,
                            ScrollBarPlatform platform = qtScrollBarPlatform());
// The ScrollBar of a graph made by ScrollBar_Create; null for any other control.
ScrollBar* GetScrollBarPtr(const ui::Graph* control);
// As ScrollBar::setAttribute / getAttribute; ScrollBarNotABar for a control
// that is not a scroll bar.
inline constexpr int ScrollBarNotABar = -1;
int ScrollBar_SetAttribute(ui::Graph* control, int attribute, int value);
int ScrollBar_GetAttribute(const ui::Graph* control, int attribute, int& value);
// A Qt key and keyboard modifiers as the bar sees them.
ScrollBarKey scrollBarKeyFromQt(int key, int modifiers);

}  // namespace vantrel
