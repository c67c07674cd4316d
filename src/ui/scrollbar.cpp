// The scroll bar component: geometry, drawing through a ScrollBarCanvas,
// attributes, mouse and keys, auto-repeat through deferred calls.
#include "ui/scrollbar.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "ui/event_loop.h"
#include "ui/graph.h"

namespace vantrel {

namespace {

constexpr int kBlack = 0x000000;
constexpr int kMaxSize = 32767;

// Canvas item calls return a negative number when drawing failed.
bool itemDrawn(int handle) { return handle >= 0; }

// The outline of a rectangle, light along the top and left, dark along the
// bottom and right. Handles in drawing order: top, left, bottom, right.
std::array<int, 4> drawBevel(ScrollBarCanvas& canvas, double x0, double y0, double x1, double y1, int light,
                             int dark) {
  // Braced initialisers are evaluated left to right, so the lines are drawn in the stated order.
  // y1 is the top edge because y grows upwards.
  return {canvas.drawLine(x0, y1, x1, y1, light), canvas.drawLine(x0, y0, x0, y1, light),
          canvas.drawLine(x0, y0, x1, y0, dark), canvas.drawLine(x1, y0, x1, y1, dark)};
}

// Rounds to the nearest integer, halves upwards.
int roundNearest(double x) { return static_cast<int>(std::floor(x + 0.5)); }

}  // namespace

// Each channel is cut to 0..63, then placed in the top quarter of the scale for the highlight and
// tripled for the shade. A channel of 128 becomes 32, giving 224 and 96; neither result can
// overflow into the next channel.
HiliteAndShade GetHiliteAndShade(int colour) {
  const int r = ((colour >> 16) & 0xFF) >> 2;
  const int g = ((colour >> 8) & 0xFF) >> 2;
  const int b = (colour & 0xFF) >> 2;
  HiliteAndShade out;
  out.hilite = ((0xC0 | r) << 16) | ((0xC0 | g) << 8) | (0xC0 | b);
  out.shade = ((3 * r) << 16) | ((3 * g) << 8) | (3 * b);
  return out;
}

// Works in whole pixels along the bar. A horizontal bar 120 wide with range 0..100 and view 50 has
// half 22, track 43 and start 37; value 25 puts the centre at 47.75, rounded to 48, so the thumb
// covers 26..70.
ThumbGeometry computeThumbGeometry(bool vertical, bool proportional, int width, int height, unsigned viewSize,
                                   unsigned minimum, unsigned maximum, unsigned value) {
  ThumbGeometry g;
  const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
  const double visible = std::min(static_cast<double>(viewSize), range);
  // With an empty range or view, g goes back as constructed, before drawn is set.
  if (range <= 0.0 || visible <= 0.0) return g;

  const int length = vertical ? height : width;
  // The thumb's outer edges may run from 15 to length - 18 on a horizontal bar and from 16 to
  // length - 17 on a vertical one, hence 33 less than the length.
  double track = length - 33.0;
  int half = 8;
  // The thumb's share of the trough equals the visible share of the range, but is at least 16
  // pixels. When the whole range is visible, the track left below is 0 or -1, which
  // UpdateScrollBarPosition treats as not draggable.
  if (proportional) half = std::max(8, static_cast<int>(visible / range * track / 2.0 + 0.5));
  track -= 2.0 * half;
  const double start = half + (vertical ? 17.0 : 15.0);
  // setAttribute stores values outside the range too: one below the minimum counts as 0 here, and
  // one above the maximum is pulled back when centre is clamped.
  const double fraction = value > minimum ? (static_cast<double>(value) - minimum) / range : 0.0;

  int centre = roundNearest(vertical ? height - start - fraction * track : start + fraction * track);
  const int low = vertical ? 16 + half : 15 + half;
  const int high = vertical ? height - 17 - half : length - 18 - half;
  // On a bar too short for its thumb low exceeds high; the lower bound wins.
  centre = std::max(low, std::min(high, centre));

  g.drawn = true;
  g.halfLength = half;
  g.trackLength = track;
  g.trackStart = start;
  g.centre = centre;
  g.start = centre - half;
  g.end = centre + half;
  return g;
}

ScrollBarPlatform qtScrollBarPlatform() {
  ScrollBarPlatform p;
  p.postDeferredCall = [](std::function<void()> fn) { ui::postDeferredCall(std::move(fn)); };
  p.clockTicks = [] {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cut to 32 bits makes the count wrap, so two readings may only be subtracted, as
    // ScrollBarDeferredCall does, not compared.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  };
  return p;
}

// Sizes the canvas but draws nothing; ScrollBar_Create calls DrawScrollBar afterwards. self_ is
// the only lasting owner of its pointer, so destroying the bar expires the weak copies held by
// queued repeats.
ScrollBar::ScrollBar(ScrollBarCanvas& canvas, bool vertical, ScrollBarCallback callback,
                     ScrollBarPlatform platform)
    : canvas_(canvas),
      platform_(std::move(platform)),
      callback_(std::move(callback)),
      self_(std::make_shared<ScrollBar*>(this)) {
  flags_ = kProportionalFlag | (vertical ? kVerticalFlag : 0u);
  width_ = vertical ? 16 : 120;
  height_ = vertical ? 120 : 16;
  canvas_.setSize(width_, height_);
}

ScrollBar::~ScrollBar() = default;

int ScrollBar::resize(int width, int height) {
  // The stored size changes only once the canvas has accepted it, so a refusal leaves the bar as
  // it was.
  if (!canvas_.setSize(width, height)) return ScrollBarBadValue;
  width_ = width;
  height_ = height;
  DrawScrollBar();
  return 0;
}

// Changes made here redraw but do not call the callback. A value outside the range is stored and
// drawn at the nearer end even though ScrollBarBadValue is returned; the other refusals change
// nothing.
int ScrollBar::setAttribute(int attribute, int value) {
  const auto u = static_cast<unsigned>(value);
  switch (attribute) {
    case ScrollBarValue:
      value_ = u;
      DrawScrollBarThumb();
      return (u < minimum_ || u > maximum_) ? ScrollBarBadValue : 0;
    case ScrollBarViewSize:
      viewSize_ = u;
      DrawScrollBarThumb();
      return 0;
    case ScrollBarMinimum:
      // The minimum must stay strictly below the maximum after each call, so order matters: to go
      // from 0..100 to 200..300, set the maximum first, since a minimum of 200 would be refused.
      if (u >= maximum_) return ScrollBarBadValue;
      minimum_ = u;
      DrawScrollBarThumb();
      return 0;
    case ScrollBarMaximum:
      if (u <= minimum_) return ScrollBarBadValue;
      maximum_ = u;
      DrawScrollBarThumb();
      return 0;
    case ScrollBarColour:
      if (value < 0 || value > 0xFFFFFF) return ScrollBarBadValue;
      colour_ = value;
      DrawScrollBar();
      return 0;
    case ScrollBarWidth:
      if (value > kMaxSize || value < (vertical() ? 16 : 64)) return ScrollBarBadValue;
      return resize(value, height_);
    case ScrollBarHeight:
      if (value > kMaxSize || value < (vertical() ? 64 : 16)) return ScrollBarBadValue;
      return resize(width_, value);
    case ScrollBarVertical: {
      const bool want = value != 0;
      if (want == vertical()) return 0;
      // The flag and both dimensions must all change before DrawScrollBar, which derives every
      // coordinate from them together.
      if (!canvas_.setSize(height_, width_)) return ScrollBarBadValue;
      flags_ ^= kVerticalFlag;
      std::swap(width_, height_);
      DrawScrollBar();
      return 0;
    }
    case ScrollBarProportional: {
      const bool want = value != 0;
      if (want == proportional()) return 0;
      flags_ ^= kProportionalFlag;
      DrawScrollBarThumb();
      return 0;
    }
    default:
      return ScrollBarBadAttribute;
  }
}

// On an unknown attribute, value is left untouched. Unsigned settings above the int range come
// back negative, and setAttribute turns them into the same unsigned number again.
int ScrollBar::getAttribute(int attribute, int& value) const {
  switch (attribute) {
    case ScrollBarValue:
      value = static_cast<int>(value_);
      return 0;
    case ScrollBarViewSize:
      value = static_cast<int>(viewSize_);
      return 0;
    case ScrollBarMinimum:
      value = static_cast<int>(minimum_);
      return 0;
    case ScrollBarMaximum:
      value = static_cast<int>(maximum_);
      return 0;
    case ScrollBarColour:
      value = colour_;
      return 0;
    case ScrollBarWidth:
      value = width_;
      return 0;
    case ScrollBarHeight:
      value = height_;
      return 0;
    case ScrollBarVertical:
      value = vertical() ? 1 : 0;
      return 0;
    case ScrollBarProportional:
      value = proportional() ? 1 : 0;
      return 0;
    default:
      return ScrollBarBadAttribute;
  }
}

// Buttons sit at the two ends of the axis range along the bar: on a
// horizontal bar x 0..13 (decrement) and W-16..W-3 (increment), separators at
// x 14 and W-17; a vertical bar has the decrement button at the top.
int ScrollBar::drawButton(int part, bool sunken) {
  const HiliteAndShade hs = GetHiliteAndShade(colour_);
  const double lo = vertical() ? 1.0 : 0.0;
  const double hi = vertical() ? height_ - 2.0 : width_ - 3.0;
  // The minimum is at the left of a horizontal bar but at the top of a vertical one, where y is
  // high, so the comparison flips with the orientation. On a vertical bar 120 high the decrement
  // button spans y 105..118 and the increment button 1..14.
  const bool atLowEnd = (part == PartDecrementButton) != vertical();
  const double a0 = atLowEnd ? lo : hi - 13.0;
  const double a1 = atLowEnd ? lo + 13.0 : hi;
  const double separator = atLowEnd ? lo + 14.0 : hi - 14.0;
  const double b0 = vertical() ? 0.0 : 1.0;
  const double b1 = vertical() ? width_ - 3.0 : height_ - 2.0;
  // a runs along the bar and b across it; only here do they become x and y.
  const double x0 = vertical() ? b0 : a0, x1 = vertical() ? b1 : a1;
  const double y0 = vertical() ? a0 : b0, y1 = vertical() ? a1 : b1;
  const int light = sunken ? hs.shade : hs.hilite;
  const int dark = sunken ? hs.hilite : hs.shade;
  const std::array<int, 4> edges = drawBevel(canvas_, x0, y0, x1, y1, light, dark);
  bool ok = std::all_of(edges.begin(), edges.end(), itemDrawn);
  if (vertical()) {
    // The call stands left of && so that the line is drawn even when an earlier item failed; the
    // other drawing steps do the same.
    ok = itemDrawn(canvas_.drawLine(b0, separator, b1, separator, kBlack)) && ok;
  } else {
    ok = itemDrawn(canvas_.drawLine(separator, b0, separator, b1, kBlack)) && ok;
  }
  return ok ? 0 : -1;
}

// A filled triangle 7 pixels across its base, drawn as seven lines fanning
// from the tip, pointing out of the bar.
int ScrollBar::drawArrow(int part) {
  const double lo = vertical() ? 1.0 : 0.0;
  const double hi = vertical() ? height_ - 2.0 : width_ - 3.0;
  const bool atLowEnd = (part == PartDecrementButton) != vertical();
  const double centreAlong = atLowEnd ? lo + 7.0 : hi - 6.0;
  const double centreAcross = vertical() ? std::floor((width_ - 3) / 2.0) : std::floor((height_ - 1) / 2.0);
  const double outward = atLowEnd ? -1.0 : 1.0;
  // On a horizontal bar 120 wide the decrement arrow has centre 7, tip 5 and base 8; the increment
  // arrow has centre 111, tip 113 and base 110.
  const double tip = centreAlong + 2.0 * outward;
  const double base = centreAlong - 1.0 * outward;
  bool ok = true;
  for (int k = -3; k <= 3; ++k) {
    const double across = centreAcross + k;
    const int h = vertical() ? canvas_.drawLine(centreAcross, tip, across, base, kBlack)
                             : canvas_.drawLine(tip, centreAcross, base, across, kBlack);
    ok = itemDrawn(h) && ok;
  }
  return ok ? 0 : -1;
}

// Rebuilds everything, with both buttons raised. The stored handles are reset once their items are
// gone, so that DrawScrollBarThumb does not delete them a second time. That call comes last
// because it ends by switching refresh back on.
int ScrollBar::DrawScrollBar() {
  canvas_.setRefresh(false);
  canvas_.deleteAllItems();
  std::fill(std::begin(thumbItems_), std::end(thumbItems_), -1);
  troughItem_ = -1;
  thumbStart_ = thumbEnd_ = -1;

  bool ok = itemDrawn(canvas_.fillRect(0.0, 1.0, width_ - 3.0, height_ - 2.0, colour_));
  for (int part : {PartDecrementButton, PartIncrementButton}) {
    ok = drawButton(part, false) == 0 && ok;
    ok = drawArrow(part) == 0 && ok;
  }
  ok = DrawScrollBarThumb() == 0 && ok;
  canvas_.setRefresh(true);
  return ok ? 0 : -1;
}

// Replaces only the trough and thumb, so a pressed button stays sunken while it repeats. It also
// records the thumb's edges for DoHitTest and the track for dragging, so it must run after any
// change to value, range, view or size.
int ScrollBar::DrawScrollBarThumb() {
  canvas_.setRefresh(false);
  for (int& item : thumbItems_) {
    if (item >= 0) canvas_.deleteItem(item);
    item = -1;
  }
  if (troughItem_ >= 0) canvas_.deleteItem(troughItem_);

  // The trough lies strictly between the two separators.
  const double lo = vertical() ? 1.0 : 0.0;
  const double hi = vertical() ? height_ - 2.0 : width_ - 3.0;
  troughItem_ = vertical() ? canvas_.fillRect(0.0, lo + 15.0, width_ - 3.0, hi - 15.0, colour_)
                           : canvas_.fillRect(lo + 15.0, 1.0, hi - 15.0, height_ - 2.0, colour_);
  bool ok = itemDrawn(troughItem_);
  thumbStart_ = thumbEnd_ = -1;

  const ThumbGeometry g = computeThumbGeometry(vertical(), proportional(), width_, height_, viewSize_,
                                               minimum_, maximum_, value_);
  if (g.drawn) {
    trackLength_ = g.trackLength;
    trackStart_ = g.trackStart;
    const HiliteAndShade hs = GetHiliteAndShade(colour_);
    double x0, x1, y0, y1;
    if (vertical()) {
      x0 = 0.0, x1 = width_ - 3.0, y0 = g.start, y1 = g.end;
    } else {
      x0 = g.start, x1 = g.end, y0 = 1.0, y1 = height_ - 2.0;
    }
    thumbItems_[0] = canvas_.fillRect(x0, y0, x1, y1, colour_);
    const std::array<int, 4> edges = drawBevel(canvas_, x0, y0, x1, y1, hs.hilite, hs.shade);
    // Slot 0 holds the face and the next four the edges. A failed item keeps its negative handle,
    // which the deletion loop above skips.
    std::copy(edges.begin(), edges.end(), thumbItems_ + 1);
    for (int item : thumbItems_) ok = itemDrawn(item) && ok;
    thumbStart_ = g.start;
    thumbEnd_ = g.end;
  }
  canvas_.setRefresh(true);
  return ok ? 0 : -1;
}

// Separators count as part of their buttons: on a horizontal bar 120 wide, 0..14 decrements and
// 103 upwards increments. Without a thumb there is nothing to scroll, so even the buttons give
// PartNone.
int ScrollBar::DoHitTest(double coordinate) const {
  if (thumbStart_ < 0 && thumbEnd_ < 0) return PartNone;
  const int p = roundNearest(coordinate);
  if (vertical()) {
    if (p > height_ - 17) return PartDecrementButton;
    if (p < 16) return PartIncrementButton;
    if (p >= thumbStart_ && p <= thumbEnd_) return PartThumb;
    return p > thumbEnd_ ? PartPageDecrement : PartPageIncrement;
  }
  if (p < 15) return PartDecrementButton;
  if (p > width_ - 18) return PartIncrementButton;
  if (p >= thumbStart_ && p <= thumbEnd_) return PartThumb;
  return p < thumbStart_ ? PartPageDecrement : PartPageIncrement;
}

void ScrollBar::UpdateScrollBarPosition(int part) {
  // Paging stops once the thumb reaches the mouse; a button stops repeating
  // once the mouse leaves it.
  if (part != PartThumb && DoHitTest(mouse_) != part) return;
  // Signed 64-bit copies let a step go below zero, for SetPositionAndNotify to clamp. A line is a
  // fiftieth of the view: a view of 1000 moves 20.
  const std::int64_t value = value_;
  const std::int64_t line = viewSize_ / 50;
  const std::int64_t page = viewSize_;
  switch (part) {
    case PartDecrementButton:
      SetPositionAndNotify(value - line, ScrollLineDecrement);
      return;
    case PartIncrementButton:
      SetPositionAndNotify(value + line, ScrollLineIncrement);
      return;
    case PartPageDecrement:
      SetPositionAndNotify(value - page, ScrollPageDecrement);
      return;
    case PartPageIncrement:
      SetPositionAndNotify(value + page, ScrollPageIncrement);
      return;
    case PartThumb: {
      // A bar too short for its thumb has no track to drag along.
      if (trackLength_ <= 0.0) return;
      // Adding the click offset gives the thumb's centre, so the thumb does not jump to the mouse.
      // With track start 23, track 71 and range 0..100, a thumb at 15..31 pressed at 30 has offset
      // -7; dragged to 60, m is 30 and the value 42.
      double m = roundNearest(mouse_) - trackStart_ + thumbClickOffset_;
      m = std::max(0.0, std::min(trackLength_, m));
      const double fraction = vertical() ? 1.0 - m / trackLength_ : m / trackLength_;
      const double range = static_cast<double>(maximum_) - static_cast<double>(minimum_);
      const auto proposed = static_cast<std::int64_t>(minimum_ + fraction * range);
      // A mouse move too small to change the value does not reach the callback.
      if (proposed == value) return;
      SetPositionAndNotify(proposed, ScrollMoveTo);
      return;
    }
    default:
      return;
  }
}

// Steps are computed in wide signed arithmetic, so a step below the minimum
// or past the largest unsigned value clamps instead of wrapping around.
void ScrollBar::SetPositionAndNotify(std::int64_t proposed, int event) {
  const auto clampToRange = [this](std::int64_t v) {
    return static_cast<unsigned>(std::clamp<std::int64_t>(v, minimum_, maximum_));
  };
  unsigned v = clampToRange(proposed);
  // The callback may veto the move by returning non-zero, or replace it through the pointer; the
  // replacement is clamped again. During the call value_ is still the old value. A step at the end
  // of the range is announced too, although nothing moves.
  if (callback_ && callback_(*this, event, v, &v) != 0) return;
  value_ = clampToRange(v);
  DrawScrollBarThumb();
}

// Reports the end of a movement. The callback's return value is ignored, as there is no move left
// to veto, but it can still put another value in v.
void ScrollBar::notifySettled() {
  unsigned v = value_;
  if (!callback_) return;
  callback_(*this, ScrollValueSettled, v, &v);
  if (v != value_) {
    value_ = v;
    DrawScrollBarThumb();
  }
}

// Each queued call carries the number of its press. If press 1 ends and press 2 begins before the
// call runs, 1 no longer matches; otherwise two chains would repeat at once.
void ScrollBar::postRepeat() {
  if (!platform_.postDeferredCall) return;
  std::weak_ptr<ScrollBar*> weak = self_;
  const std::uint64_t press = pressCount_;
  platform_.postDeferredCall([weak, press] {
    const auto alive = weak.lock();
    // A repeat left over from an earlier press stops by itself.
    if (alive && (*alive)->pressCount_ == press) (*alive)->ScrollBarDeferredCall();
  });
}

// Without a clock, elapsed time stays 0 and the repeat delay never passes.
std::uint32_t ScrollBar::now() const { return platform_.clockTicks ? platform_.clockTicks() : 0u; }

// Presses and drags both arrive here; pressedPart_ being PartNone marks a new press. While a
// button or page area is held, a drag only updates mouse_, which the next repeat reads.
void ScrollBar::mouseDownOrDrag(double coordinate) {
  mouse_ = coordinate;
  if (pressedPart_ == PartNone) {
    ++pressCount_;
    pressTime_ = now();
    pressedPart_ = DoHitTest(coordinate);
    // Must be taken before UpdateScrollBarPosition can move the thumb: it is the distance from the
    // click to the thumb's centre.
    thumbClickOffset_ = static_cast<int>(thumbStart_ + (thumbEnd_ - thumbStart_) / 2 - coordinate);
    if (pressedPart_ == PartDecrementButton || pressedPart_ == PartIncrementButton) {
      canvas_.setRefresh(false);
      drawButton(pressedPart_, true);
      canvas_.setRefresh(true);
    }
    // The first step happens at once; only the repeats wait for the delay.
    UpdateScrollBarPosition(pressedPart_);
    if (pressedPart_ != PartThumb && pressedPart_ != PartNone) postRepeat();
  } else if (pressedPart_ == PartThumb) {
    UpdateScrollBarPosition(PartThumb);
  }
}

// The full redraw raises a sunken button, and clearing pressedPart_ makes the next queued repeat
// end without posting another. The callback is told last, when the press is over, even if the
// value never changed.
void ScrollBar::mouseReleased() {
  canvas_.parkCursor(1.0, 1.0);
  mouse_ = 1.0;
  DrawScrollBar();
  pressedPart_ = PartNone;
  notifySettled();
}

// Returns whether the bar used the key. Escape, Tab and Enter are declined; unknown keys are
// claimed without any effect.
bool ScrollBar::keyPressed(ScrollBarKey key) {
  const unsigned before = value_;
  const std::int64_t value = value_;
  const std::int64_t line = viewSize_ / 50;
  const std::int64_t page = viewSize_;
  switch (key) {
    case ScrollBarKey::Escape:
    case ScrollBarKey::Tab:
    case ScrollBarKey::ShiftTab:
    case ScrollBarKey::Enter:
      return false;
    case ScrollBarKey::Left:
      SetPositionAndNotify(value - line, ScrollLineDecrement);
      break;
    case ScrollBarKey::Right:
      SetPositionAndNotify(value + line, ScrollLineIncrement);
      break;
    case ScrollBarKey::Home:
      SetPositionAndNotify(minimum_, ScrollMoveTo);
      break;
    case ScrollBarKey::End:
      SetPositionAndNotify(maximum_, ScrollMoveTo);
      break;
    case ScrollBarKey::PageUp:
      SetPositionAndNotify(value - page, ScrollPageDecrement);
      break;
    case ScrollBarKey::PageDown:
      SetPositionAndNotify(value + page, ScrollPageIncrement);
      break;
    case ScrollBarKey::Other:
      return true;
  }
  // A vetoed move, or one already at the end of the range, sends no settled event.
  if (value_ != before) notifySettled();
  return true;
}

// Posts itself again until the press ends, even before the delay has passed or while the mouse is
// off the part, so repeating resumes when the mouse returns.
void ScrollBar::ScrollBarDeferredCall() {
  if (pressedPart_ == PartNone) return;
  // Unsigned subtraction: a wrap of the tick counter does no harm.
  const std::uint32_t elapsed = now() - pressTime_;
  if (elapsed > kRepeatDelayTicks) UpdateScrollBarPosition(pressedPart_);
  postRepeat();
}

namespace {

const QString kRecordName = QStringLiteral("scrollBarRecord");

// Draws on a Graph whose axes map one unit to one pixel.
class GraphCanvas final : public ScrollBarCanvas {
 public:
  explicit GraphCanvas(ui::Graph& graph) : graph_(graph) {}
  bool setSize(int width, int height) override {
    graph_.resize(width, height);
    // The ranges must follow each resize to keep one unit per pixel: 120 by 16 gives x 0..117 and
    // y 1..14.
    graph_.setXRange(0.0, width - 3.0);
    graph_.setYRange(1.0, height - 2.0);
    return true;
  }
  int fillRect(double left, double bottom, double right, double top, int colour) override {
    return handleOrFailure(graph_.plotRectangle(left, bottom, right, top, colour, colour));
  }
  int drawLine(double x0, double y0, double x1, double y1, int colour) override {
    return handleOrFailure(graph_.plotLine(x0, y0, x1, y1, colour));
  }
  void deleteItem(int handle) override { graph_.deletePlot(handle); }
  void deleteAllItems() override { graph_.deleteAllPlots(); }
  void setRefresh(bool on) override { graph_.setRefreshEnabled(on); }
  void parkCursor(double x, double y) override { graph_.setCursorPosition(1, x, y); }

 private:
  // Turns 0 into a failure as well, since itemDrawn would accept it.
  static int handleOrFailure(ui::PlotHandle handle) { return handle > 0 ? handle : -1; }
  ui::Graph& graph_;
};

// The record attached to the graph: a child object, so it goes with it.
class GraphScrollBar final : public QObject {
 public:
  GraphScrollBar(ui::Graph& graph, bool vertical, ScrollBarCallback callback, ScrollBarPlatform platform)
      : QObject(&graph), canvas(graph), bar(canvas, vertical, std::move(callback), std::move(platform)) {
    setObjectName(kRecordName);
  }
  // Must be declared before bar: members are constructed in this order, and the bar's constructor
  // already calls setSize on the canvas.
  GraphCanvas canvas;
  ScrollBar bar;
};

// Sets a graph up as a bar: no frame, grid, tick labels or visible label,
// one invisible free-form cursor that tracks the mouse.
GraphScrollBar* InitScrollBar(ui::Graph& graph, bool vertical, ScrollBarCallback callback,
                              ScrollBarPlatform platform) {
  graph.setLabel("scroll bar");
  graph.setLabelVisible(false);
  graph.setFrameVisible(false);
  graph.setGridVisible(false, false);
  graph.setXTickLabelsVisible(false);
  graph.setYTickLabelsVisible(false);
  // Axis x [0, W - 3] and y [1, H - 2] then cover exactly one pixel per unit;
  // the margins show the background, which is the face colour.
  graph.setPlotAreaMargins(QMargins(0, 1, 3, 2));
  graph.setFocusPolicy(Qt::StrongFocus);
  graph.setCursorCount(1);
  ui::CursorAppearance look;
  look.style = ui::CursorStyle::Invisible;
  look.mode = ui::CursorMode::FreeForm;
  graph.setCursorAppearance(1, look);

  auto* record = new GraphScrollBar(graph, vertical, std::move(callback), std::move(platform));
  graph.setBackgroundColour(record->bar.colour());
  graph.setPlotAreaColour(record->bar.colour());
  // The raw pointer stays valid because the graph owns the record. Its address is also stored as
  // callback data, which is how recordOf finds it again.
  graph.setCallback(
      [record](ui::Graph&, ui::GraphEvent event, const ui::GraphEventArgs& args) -> int {
        ScrollBar& bar = record->bar;
        switch (event) {
          case ui::GraphEvent::ValueChanged:
            bar.mouseDownOrDrag(bar.vertical() ? args.position.y() : args.position.x());
            return 0;
          case ui::GraphEvent::Commit:
            bar.mouseReleased();
            return 0;
          case ui::GraphEvent::KeyPress:
            return bar.keyPressed(scrollBarKeyFromQt(args.key, args.modifiers)) ? 1 : 0;
          default:
            return 0;
        }
      },
      reinterpret_cast<std::intptr_t>(record));
  return record;
}

GraphScrollBar* recordOf(const ui::Graph* control) {
  if (control == nullptr) return nullptr;
  const auto* wanted = reinterpret_cast<const QObject*>(control->callbackData());
  // Compares addresses only, so a graph with other callback data is never misread.
  for (QObject* child : control->children()) {
    // The name confirms the type before the cast; qobject_cast is no option for a class without
    // Q_OBJECT.
    if (child == wanted && child->objectName() == kRecordName) return static_cast<GraphScrollBar*>(child);
  }
  return nullptr;
}

}  // namespace

ui::Graph* ScrollBar_Create(QWidget* panel, int top, int left, bool vertical, ScrollBarCallback callback,
                            ScrollBarPlatform platform) {
  if (panel == nullptr) return nullptr;
  auto* graph = new ui::Graph(panel);
  GraphScrollBar* record = InitScrollBar(*graph, vertical, std::move(callback), std::move(platform));
  graph->move(left, top);
  if (record->bar.DrawScrollBar() != 0) {
    // Deletes the record too, as the graph's child.
    delete graph;
    return nullptr;
  }
  // Qt keeps a child hidden when it is added to a panel already visible, unless it is shown
  // explicitly.
  graph->show();
  return graph;
}

ScrollBar* GetScrollBarPtr(const ui::Graph* control) {
  GraphScrollBar* record = recordOf(control);
  return record != nullptr ? &record->bar : nullptr;
}

int ScrollBar_SetAttribute(ui::Graph* control, int attribute, int value) {
  ScrollBar* bar = GetScrollBarPtr(control);
  if (bar == nullptr) return ScrollBarNotABar;
  const int result = bar->setAttribute(attribute, value);
  // The graph's margins show its background, so it has to follow the face colour;
  // ScrollBar::setAttribute recolours only the drawn items.
  if (attribute == ScrollBarColour && result == 0) {
    control->setBackgroundColour(value);
    control->setPlotAreaColour(value);
  }
  return result;
}

int ScrollBar_GetAttribute(const ui::Graph* control, int attribute, int& value) {
  const ScrollBar* bar = GetScrollBarPtr(control);
  if (bar == nullptr) return ScrollBarNotABar;
  return bar->getAttribute(attribute, value);
}

// Shift+Tab may arrive as Backtab or as Tab with the modifier, and the main and keypad Enter keys
// have separate codes, so each pair is merged.
ScrollBarKey scrollBarKeyFromQt(int key, int modifiers) {
  switch (key) {
    case Qt::Key_Escape:
      return ScrollBarKey::Escape;
    case Qt::Key_Tab:
      return (modifiers & Qt::ShiftModifier) ? ScrollBarKey::ShiftTab : ScrollBarKey::Tab;
    case Qt::Key_Backtab:
      return ScrollBarKey::ShiftTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ScrollBarKey::Enter;
    case Qt::Key_Left:
      return ScrollBarKey::Left;
    case Qt::Key_Right:
      return ScrollBarKey::Right;
    case Qt::Key_Home:
      return ScrollBarKey::Home;
    case Qt::Key_End:
      return ScrollBarKey::End;
    case Qt::Key_PageUp:
      return ScrollBarKey::PageUp;
    case Qt::Key_PageDown:
      return ScrollBarKey::PageDown;
    default:
      return ScrollBarKey::Other;
  }
}

}  // namespace vantrel
