/*
 * Draws plots, axes, a label and cursors in data coordinates, and turns mouse and key input into
 * callback events. Plots sit in one list; an axis range is either fixed or computed from their
 * extents and cached. Painting goes through an image holding the axes, label and ordinary plots,
 * while on-top plots and cursors are drawn over it at each paint. Setters report through
 * changed(), which drops those caches when more than a cursor moved. Cursors are numbered from 1,
 * and 0 stands for no cursor.
 */
#include "ui/graph.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::ui {

namespace {

QColor rgb(int colour) { return QColor::fromRgb(static_cast<QRgb>(colour) | 0xFF000000u); }

// Below this many samples per pixel column a waveform is drawn as a true
// polyline through its samples; above it as one min-max bar per column.
constexpr double kPolylineSamplesPerColumn = 4.0;

// 1, 2 or 5 times a power of ten, at least x.
double niceStep(double x) {
  // Written as a negated test so that NaN falls in here too, besides zero and negative numbers;
  // log10 has no use for them.
  if (!(x > 0.0) || !std::isfinite(x)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  // f lies from 1 up to 10. For x = 0.3, p is 0.1 and f is 3, so the result is 0.5.
  const double f = x / p;
  if (f <= 1.0) return p;
  if (f <= 2.0) return 2.0 * p;
  if (f <= 5.0) return 5.0 * p;
  return 10.0 * p;
}

// An autoscaled range: the data's extent widened to whole steps of a round
// number, so the tick labels are readable. An empty or flat extent gets a
// span of 2 around its value.
AxisRange niceRange(double lo, double hi, int divisions) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
  if (hi <= lo) return {lo - 1.0, lo + 1.0};
  // From 0.3 to 9.2 in 5 divisions the raw step is 1.78, rounded up to 2, and the range becomes 0
  // to 10.
  const double step = niceStep((hi - lo) / std::max(1, divisions));
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

// Digits after the point that tell neighbouring ticks apart.
int autoPrecision(double step) {
  if (!(step > 0.0) || !std::isfinite(step)) return 0;
  // A step of 0.5 needs 1 digit, 0.02 needs 2, and 20 needs none. The small subtraction keeps a
  // logarithm that comes out just above a whole number from costing an extra digit; 6 digits are
  // the limit.
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

// Pixels between neighbouring tick labels.
constexpr double kTickLabelGap = 8.0;
// Shared by the drawing and by labelMetrics, so that the tooltip and labelBox measure the label at
// the size it is painted.
constexpr double kLabelPointSize = 9.0;

}  // namespace

// Ticks are the multiples of a round step that lie in the range. From 0 to 1 with 5 divisions the
// step is 0.2 and six ticks result. minStep forces a coarser step when labels need more room. An
// empty, reversed or non-finite range has no ticks.
std::vector<double> axisTicks(const AxisRange& range, int divisions, double minStep) {
  std::vector<double> ticks;
  const double span = range.max - range.min;
  if (!(span > 0.0) || !std::isfinite(span)) return ticks;
  const double step = niceStep(std::max(span / std::max(1, divisions), minStep));
  // The tolerance keeps a tick at the very end of the range when the division lands just beside a
  // whole number.
  const double first = std::ceil(range.min / step - 1e-9);
  const double last = std::floor(range.max / step + 1e-9);
  // Counting whole steps and multiplying avoids the error that adding up the step would gather.
  for (double k = first; k <= last; k += 1.0) {
    const double v = k * step;
    // A tick that lands on zero by rounding is zero, not -1e-17.
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  }
  return ticks;
}

QString tickText(double value, int digits) {
  QString text = QString::number(value, 'f', std::max(0, digits));
  // Rounding can leave a sign on zero: -0.04 with one digit prints as "-0.0" and becomes "0.0".
  if (text.startsWith(QLatin1Char('-'))) {
    bool allZero = true;
    for (const QChar ch : QStringView(text).mid(1)) {
      if (ch != QLatin1Char('0') && ch != QLatin1Char('.')) allZero = false;
    }
    if (allZero) text.remove(0, 1);
  }
  return text;
}

// Gives 12500 with two decimals as "1.25e4". Zero has no logarithm and is written "0", as are
// values that are not finite.
QString scientificTickText(double value, int decimals) {
  if (value == 0.0 || !std::isfinite(value)) return QStringLiteral("0");
  int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
  double mantissa = value / std::pow(10.0, exponent);
  QString digits = QString::number(mantissa, 'f', std::max(0, decimals));
  if (std::abs(digits.toDouble()) >= 10.0) {  // 9.96 shown with one decimal is 10.0
    ++exponent;
    // The exponent has grown by one, so one decimal less keeps the same resolution: 9.96 with one
    // decimal becomes "1e1".
    digits = QString::number(value / std::pow(10.0, exponent), 'f', std::max(0, decimals - 1));
  }
  // Zeros are cut only after a point, so "2.50" becomes "2.5" and "2.00" becomes "2", but a whole
  // "10" would keep its zero.
  if (digits.contains(QLatin1Char('.'))) {
    while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    if (digits.endsWith(QLatin1Char('.'))) digits.chop(1);
  }
  return digits + QLatin1Char('e') + QString::number(exponent);
}

// Tries fixed notation first. If one label is wider than room, or two neighbours read the same,
// the whole axis changes to scientific notation, so the two styles do not mix on one axis.
std::vector<QString> tickLabels(const std::vector<double>& ticks, int digits, const QFontMetrics& fm, double room) {
  std::vector<QString> labels;
  labels.reserve(ticks.size());
  bool fits = true;
  for (const double value : ticks) {
    labels.push_back(tickText(value, digits));
    if (fm.horizontalAdvance(labels.back()) > room) fits = false;
    // Steps finer than the fixed digits can show.
    if (labels.size() > 1 && labels.back() == labels[labels.size() - 2]) fits = false;
  }
  if (fits || ticks.empty()) return labels;
  // Scientific: each mantissa keeps the digits down to the step's decade.
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : std::abs(ticks[0]);
  // For ticks 10000, 12000 and 14000 the step 2000 has decade 3 and the values decade 4, so one
  // decimal is kept: "1e4", "1.2e4", "1.4e4". The tolerance guards a step that comes out just
  // below a power of ten.
  const int stepDecade = step > 0.0 ? static_cast<int>(std::floor(std::log10(step) + 1e-9)) : 0;
  labels.clear();
  for (const double value : ticks) {
    const int decade = value != 0.0 ? static_cast<int>(std::floor(std::log10(std::abs(value)))) : stepDecade;
    labels.push_back(scientificTickText(value, decade - stepDecade));
  }
  return labels;
}

namespace {

void drawMarker(QPainter& p, QPointF c, PointStyle style, int colour) {
  // Markers reach 3 pixels from their centre, apart from the smaller dot; the clip margin in
  // drawCursors leaves room for this.
  const double r = 3.0;
  p.setPen(QPen(rgb(colour), 1));
  switch (style) {
    case PointStyle::Dot:
      p.setBrush(rgb(colour));
      p.drawEllipse(c, 1.5, 1.5);
      break;
    case PointStyle::Cross:
      p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
      p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
      break;
    case PointStyle::Square:
      p.setBrush(rgb(colour));
      p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
      break;
    case PointStyle::EmptySquare:
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
      break;
    case PointStyle::Circle:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, r, r);
      break;
  }
  // The painter is shared with the traces, so a filled marker must not leave its brush behind for
  // the next shape.
  p.setBrush(Qt::NoBrush);
}

}  // namespace

Graph::Graph(QWidget* parent) : QWidget(parent) {
  // Key presses reach keyPressEvent only while the graph has the focus, which a click gives it.
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent covers the whole widget, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (int i = 0; i < kMaxCursors; ++i) {
    cursors_[static_cast<std::size_t>(i)].look.colour = i == 0 ? 0x000000 : 0xFF0000;
  }
}

Graph::~Graph() = default;

// --- plots -----------------------------------------------------------------

PlotHandle Graph::addPlot(Plot plot) {
  // The counter only goes up here and in plotWaveformOnTop, so the handle of a deleted plot is not
  // handed out again.
  plot.handle = nextHandle_++;
  plots_.push_back(std::move(plot));
  changed();
  return plots_.back().handle;
}

PlotHandle Graph::plotWaveform(std::span<const double> samples, double firstX, double xStep, int colour,
                               LineStyle style) {
  return plotWaveform(ChannelSamples::of(samples.data(), samples.size()), firstX, xStep, colour, style, nullptr);
}

PlotHandle Graph::plotWaveform(ChannelSamples samples, double firstX, double xStep, int colour, LineStyle style,
                               std::shared_ptr<const MinMaxPyramid> pyramid) {
  return addPlot(waveformPlot(samples, firstX, xStep, colour, style, std::move(pyramid)));
}

// Builds the plot without adding it, so that ordinary and on-top waveforms share the code while
// invalidating different caches.
Graph::Plot Graph::waveformPlot(ChannelSamples samples, double firstX, double xStep, int colour, LineStyle style,
                                std::shared_ptr<const MinMaxPyramid> pyramid) {
  Plot p;
  p.kind = Kind::Waveform;
  p.colour = colour;
  p.line = style;
  p.samples = samples;
  p.firstX = firstX;
  // Later code divides by the step, so zero, negative or NaN becomes 1.
  p.xStep = xStep > 0.0 ? xStep : 1.0;
  // A ready-made pyramid is used only if it covers the same number of samples; otherwise one is
  // built here, which means a pass over the samples.
  p.pyramid = pyramid && pyramid->size() == samples.size() ? std::move(pyramid)
                                                             : std::make_shared<const MinMaxPyramid>(samples);
  const Extremes e = p.pyramid->overall();
  if (!samples.empty()) {
    p.xMin = firstX;
    // The extent ends at the last sample, not one step after it: 1000 samples from 0 in steps of
    // 0.1 end at 99.9.
    p.xMax = firstX + p.xStep * static_cast<double>(samples.size() - 1);
    p.yMin = e.empty ? 0.0 : e.min;
    p.yMax = e.empty ? 0.0 : e.max;
    // Without extremes the plot stays in the list but does not take part in autoscaling.
    p.hasExtent = !e.empty;
  }
  return p;
}

PlotHandle Graph::plotXY(std::span<const double> x, std::span<const double> y, int colour, XYStyle style,
                         PointStyle marker) {
  Plot p;
  p.kind = Kind::XY;
  p.colour = colour;
  p.xyStyle = style;
  p.marker = marker;
  // Unequal lengths are cut to the shorter one, so x and y can be indexed together everywhere.
  const std::size_t n = std::min(x.size(), y.size());
  p.x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  p.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // One NaN or infinity would spoil the autoscaled range. Such a point is left out of the extent
    // but stays in p.x and p.y.
    if (!std::isfinite(p.x[i]) || !std::isfinite(p.y[i])) continue;
    if (!p.hasExtent) {
      p.xMin = p.xMax = p.x[i];
      p.yMin = p.yMax = p.y[i];
      p.hasExtent = true;
    }
    p.xMin = std::min(p.xMin, p.x[i]);
    p.xMax = std::max(p.xMax, p.x[i]);
    p.yMin = std::min(p.yMin, p.y[i]);
    p.yMax = std::max(p.yMax, p.y[i]);
  }
  return addPlot(std::move(p));
}

PlotHandle Graph::plotLine(double x0, double y0, double x1, double y1, int colour) {
  Plot p;
  p.kind = Kind::Line;
  p.colour = colour;
  p.x = {x0, x1};
  p.y = {y0, y1};
  p.xMin = std::min(x0, x1), p.xMax = std::max(x0, x1);
  p.yMin = std::min(y0, y1), p.yMax = std::max(y0, y1);
  p.hasExtent = true;
  return addPlot(std::move(p));
}

PlotHandle Graph::plotPoint(double x, double y, int colour, PointStyle style) {
  Plot p;
  p.kind = Kind::Point;
  p.colour = colour;
  p.marker = style;
  p.x = {x};
  p.y = {y};
  p.xMin = p.xMax = x;
  p.yMin = p.yMax = y;
  p.hasExtent = true;
  return addPlot(std::move(p));
}

PlotHandle Graph::plotRectangle(double x0, double y0, double x1, double y1, int frameColour, int fillColour) {
  Plot p;
  p.kind = Kind::Rectangle;
  p.colour = frameColour;
  p.fill = fillColour;
  // Corners may come in either order; sorted, index 0 is the lower end and index 1 the upper, as
  // drawTraces expects.
  p.x = {std::min(x0, x1), std::max(x0, x1)};
  p.y = {std::min(y0, y1), std::max(y0, y1)};
  p.xMin = p.x[0], p.xMax = p.x[1];
  p.yMin = p.y[0], p.yMax = p.y[1];
  p.hasExtent = true;
  return addPlot(std::move(p));
}

PlotHandle Graph::plotWaveformOnTop(std::span<const double> samples, double firstX, double xStep, int colour,
                                    LineStyle style) {
  // Both ranges must be read before the plot joins the list, since topChanged compares them with
  // the ranges afterwards.
  const AxisRange xBefore = xRange(), yBefore = yRange();
  Plot p = waveformPlot(ChannelSamples::of(samples.data(), samples.size()), firstX, xStep, colour, style, nullptr);
  p.onTop = true;
  // addPlot is bypassed because it would drop the cached image, which does not contain this plot.
  p.handle = nextHandle_++;
  plots_.push_back(std::move(p));
  topChanged(xBefore, yBefore);
  return plots_.back().handle;
}

// Called after an on-top plot came or went. The cached image stays good unless an axis moved: with
// both axes fixed nothing but the overlay is redrawn, while an autoscaled axis that grew forces
// the ordinary traces to be drawn again.
void Graph::topChanged(const AxisRange& xBefore, const AxisRange& yBefore) {
  autoCacheValid_ = false;
  const AxisRange x = xRange(), y = yRange();
  const bool moved = x.min != xBefore.min || x.max != xBefore.max || y.min != yBefore.min || y.max != yBefore.max;
  changed(moved);
}

bool Graph::deletePlot(PlotHandle handle) {
  const auto it =
      std::find_if(plots_.begin(), plots_.end(), [&](const Plot& p) { return p.handle == handle; });
  if (it == plots_.end()) return false;
  if (it->onTop) {
    // Read before the erase, for the comparison in topChanged; the erase also makes the iterator
    // unusable.
    const AxisRange xBefore = xRange(), yBefore = yRange();
    plots_.erase(it);
    topChanged(xBefore, yBefore);
    return true;
  }
  plots_.erase(it);
  changed();
  return true;
}

void Graph::deleteAllPlots() {
  plots_.clear();
  changed();
}

bool Graph::hasPlot(PlotHandle handle) const {
  return std::any_of(plots_.begin(), plots_.end(), [&](const Plot& p) { return p.handle == handle; });
}

// Counts reserved capacity, not just the elements in use. The samples of a waveform are not
// included, only its pyramid.
std::size_t Graph::plotMemoryBytes() const {
  std::size_t bytes = plots_.capacity() * sizeof(Plot);
  for (const Plot& p : plots_) {
    if (p.pyramid) bytes += p.pyramid->memoryBytes();
    bytes += (p.x.capacity() + p.y.capacity()) * sizeof(double);
  }
  return bytes;
}

// --- axes ------------------------------------------------------------------

void Graph::setXRange(double min, double max) {
  xAuto_ = false;
  xFixed_ = {min, max};
  changed();
}

void Graph::setYRange(double min, double max) {
  yAuto_ = false;
  yFixed_ = {min, max};
  changed();
}

void Graph::setXAutoscale() {
  xAuto_ = true;
  changed();
}

void Graph::setYAutoscale() {
  yAuto_ = true;
  changed();
}

// Works out both axes in one pass over the plots and keeps them until changed() or topChanged()
// clears the flag, so the many xRange and yRange calls during drawing and mouse moves stay cheap.
AxisRange Graph::autoRange(bool xAxis) const {
  if (!autoCacheValid_) {
    // Starting from reversed infinities, the first extent replaces them; if they are still
    // reversed after the loop, no plot had an extent and both axes run from 0 to 1.
    double xl = std::numeric_limits<double>::infinity(), xh = -xl, yl = xl, yh = -xl;
    for (const Plot& p : plots_) {
      if (!p.hasExtent) continue;
      xl = std::min(xl, p.xMin), xh = std::max(xh, p.xMax);
      yl = std::min(yl, p.yMin), yh = std::max(yh, p.yMax);
    }
    if (xl > xh) {
      xAutoCache_ = {0.0, 1.0};
      yAutoCache_ = {0.0, 1.0};
    } else {
      // Time runs over exactly the data; values get round ends.
      xAutoCache_ = xh > xl ? AxisRange{xl, xh} : AxisRange{xl - 1.0, xl + 1.0};
      yAutoCache_ = niceRange(yl, yh, yDivisions_);
    }
    autoCacheValid_ = true;
  }
  return xAxis ? xAutoCache_ : yAutoCache_;
}

AxisRange Graph::xRange() const { return xAuto_ ? autoRange(true) : xFixed_; }
AxisRange Graph::yRange() const { return yAuto_ ? autoRange(false) : yFixed_; }

void Graph::setXDivisions(int n) {
  xDivisions_ = std::max(1, n);
  changed();
}

void Graph::setYDivisions(int n) {
  // The number of divisions also feeds niceRange, so it can move an autoscaled y axis and not just
  // its ticks.
  yDivisions_ = std::max(1, n);
  changed();
}

void Graph::setXTickLabelsVisible(bool on) {
  xTickLabels_ = on;
  changed();
}

void Graph::setYTickLabelsVisible(bool on) {
  yTickLabels_ = on;
  changed();
}

void Graph::setYTickPrecision(int digits) {
  // A negative number leaves the choice to the tick step. Otherwise it is a minimum: a finer step
  // still gets the digits it needs.
  yPrecision_ = digits;
  changed();
}

void Graph::setXLabelOrigin(double origin) {
  // Setting the same origin again would redraw the traces for nothing. NaN is refused, as it would
  // reach the tick values.
  if (origin == xOrigin_ || !std::isfinite(origin)) return;
  xOrigin_ = origin;
  changed();
}

void Graph::setXTickPrecision(int digits) {
  xPrecision_ = digits;
  changed();
}

void Graph::setGridVisible(bool x, bool y) {
  xGrid_ = x;
  yGrid_ = y;
  changed();
}

void Graph::setPlotAreaMargins(const QMargins& margins) {
  autoMargins_ = false;
  margins_ = margins;
  changed();
}

void Graph::setAutomaticMargins() {
  autoMargins_ = true;
  changed();
}

void Graph::setFrameVisible(bool on) {
  frame_ = on;
  changed();
}

// --- look ------------------------------------------------------------------

void Graph::setLabel(const std::string& text) {
  label_ = text;
  changed();
}

void Graph::setLabelVisible(bool on) {
  labelVisible_ = on;
  changed();
}

void Graph::setLabelPlacement(const LabelPlacement& placement) {
  labelPlacement_ = placement;
  changed();
}

void Graph::setBackgroundColour(int colour) {
  background_ = colour;
  changed();
}

void Graph::setPlotAreaColour(int colour) {
  plotAreaColour_ = colour;
  changed();
}

// --- cursors ---------------------------------------------------------------

void Graph::setCursorCount(int n) {
  n = std::clamp(n, 0, kMaxCursors);
  const AxisRange xr = xRange(), yr = yRange();
  const double midY = (yr.min + yr.max) / 2.0;
  // Cursors already shown keep their positions; this loop places the new ones, in rising order, so
  // the first stands before the second is placed relative to it.
  for (int i = cursorCount_; i < n; ++i) {
    Cursor& c = cursors_[static_cast<std::size_t>(i)];
    double x = (xr.min + xr.max) / 2.0;
    if (i == 1) {
      const double first = cursors_[0].position.x();
      const double quarter = (xr.max - xr.min) / 4.0;
      // The second cursor goes a quarter of the range to the right, or to the left if that would
      // leave the range. On 0 to 100, a first cursor at 50 puts it at 75, one at 90 puts it at 65.
      x = first + quarter <= xr.max ? first + quarter : first - quarter;
      x = std::clamp(x, xr.min, xr.max);
    }
    c.position = QPointF(x, midY);
    if (c.look.mode == CursorMode::SnapToData) c.position = snap(c.position);
  }
  cursorCount_ = n;
  // An active cursor that is no longer shown hands over to the first.
  if (activeCursor_ > n) activeCursor_ = 1;
  // Cursors are not part of the cached image, so the traces need no redraw.
  changed(false);
}

// Takes cursors that are not shown yet, so their mode can be set before setCursorCount places
// them. Choosing SnapToData does not move a cursor already placed; it snaps the next time it is
// positioned.
void Graph::setCursorAppearance(int cursor, const CursorAppearance& appearance) {
  if (cursor < 1 || cursor > kMaxCursors) return;
  cursors_[static_cast<std::size_t>(cursor - 1)].look = appearance;
  changed(false);
}

CursorAppearance Graph::cursorAppearance(int cursor) const {
  if (cursor < 1 || cursor > kMaxCursors) return {};
  return cursors_[static_cast<std::size_t>(cursor - 1)].look;
}

QPointF Graph::cursorPosition(int cursor) const {
  if (cursor < 1 || cursor > cursorCount_) return {};
  return cursors_[static_cast<std::size_t>(cursor - 1)].position;
}

// Sends no event, unlike a move by mouse. A free cursor may be put outside the visible range, for
// nothing is clamped here.
void Graph::setCursorPosition(int cursor, double x, double y) {
  if (cursor < 1 || cursor > cursorCount_) return;
  Cursor& c = cursors_[static_cast<std::size_t>(cursor - 1)];
  c.position = QPointF(x, y);
  if (c.look.mode == CursorMode::SnapToData) c.position = snap(c.position);
  changed(false);
}

void Graph::setActiveCursor(int cursor) {
  if (cursor >= 1 && cursor <= cursorCount_) activeCursor_ = cursor;
}

// The first plot in the list that is a waveform with samples or an XY plot with points decides;
// later plots, lines, points and rectangles have no say. Without such a plot the value comes back
// unchanged.
QPointF Graph::snap(QPointF value) const {
  for (const Plot& p : plots_) {
    if (p.kind == Kind::Waveform) {
      if (p.samples.empty()) continue;
      const double last = static_cast<double>(p.samples.size() - 1);
      // With firstX 0 and a step of 0.5, x = 1.3 lies at index 2.6, rounds to 3 and snaps to 1.5.
      // The clamp sends positions beyond either end to the first or last sample.
      const double index = std::clamp(std::round((value.x() - p.firstX) / p.xStep), 0.0, last);
      const auto i = static_cast<std::size_t>(index);
      return QPointF(p.firstX + index * p.xStep, p.samples[i]);
    }
    if (p.kind == Kind::XY && !p.x.empty()) {
      std::size_t best = 0;
      // XY points need not be sorted, so they are all compared; of two equally near points the
      // earlier one wins.
      for (std::size_t i = 1; i < p.x.size(); ++i) {
        if (std::abs(p.x[i] - value.x()) < std::abs(p.x[best] - value.x())) best = i;
      }
      return QPointF(p.x[best], p.y[best]);
    }
  }
  return value;
}

// --- events ----------------------------------------------------------------

void Graph::setCallback(GraphCallback callback, std::intptr_t callbackData) {
  callback_ = std::move(callback);
  callbackData_ = callbackData;
}

void Graph::send(GraphEvent event, GraphEventArgs args) {
  if (!callback_) return;
  // args is a copy, so filling in the caller's data here leaves the event handler's own args
  // untouched.
  args.callbackData = callbackData_;
  callback_(*this, event, args);
}

int Graph::cursorNear(QPointF widgetPixel) const {
  // Grabs the nearest cursor line within a few pixels, else none.
  int best = 0;
  // Counts horizontal pixels only, since a cursor is taken by its vertical line. Equal distances
  // go to the later cursor, which is also the one drawn on top.
  double bestDistance = 6.0;
  for (int i = 1; i <= cursorCount_; ++i) {
    const QPointF px = toPixel(cursors_[static_cast<std::size_t>(i - 1)].position);
    const double d = std::abs(px.x() - widgetPixel.x());
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Needs dragging_ to be at least 1, as it is used as an index. The caller sends the event, because
// a press and a move fill in their own args.
void Graph::moveCursorByMouse(QPointF widgetPixel) {
  Cursor& c = cursors_[static_cast<std::size_t>(dragging_ - 1)];
  const QRectF area = plotArea(rect());
  // Clamped in pixels, so a drag that leaves the plot area holds the cursor at its edge.
  const QPointF clamped(std::clamp(widgetPixel.x(), area.left(), area.right()),
                        std::clamp(widgetPixel.y(), area.top(), area.bottom()));
  QPointF value = toValue(clamped);
  if (c.look.mode == CursorMode::SnapToData) value = snap(value);
  c.position = value;
  activeCursor_ = dragging_;
  changed(false);
}

void Graph::mousePressEvent(QMouseEvent* event) {
  // The callback may destroy the graph; this pointer then turns null, and no member may be touched
  // any more.
  const QPointer<Graph> alive(this);
  GraphEventArgs args;
  args.position = toValue(event->position());
  if (event->button() == Qt::RightButton) {
    send(GraphEvent::RightClick, args);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // Sent before a cursor is grabbed, so the callback gets the raw position of the press and can
  // still change the cursors.
  send(GraphEvent::LeftClick, args);
  if (!alive || cursorCount_ == 0) return;
  // A press near a cursor grabs it; elsewhere the active cursor jumps to the
  // press.
  dragging_ = cursorNear(event->position());
  if (dragging_ == 0) dragging_ = activeCursor();
  moveCursorByMouse(event->position());
  args.cursor = dragging_;
  // Replaces the position of the press with the cursor's own, which may have been clamped or
  // snapped.
  args.position = cursorPosition(dragging_);
  send(GraphEvent::ValueChanged, args);
}

void Graph::mouseMoveEvent(QMouseEvent* event) {
  // dragging_ is 0 unless a press in this graph took a cursor, so plain hovering ends here.
  if (dragging_ == 0 || !(event->buttons() & Qt::LeftButton)) return;
  moveCursorByMouse(event->position());
  GraphEventArgs args;
  args.cursor = dragging_;
  args.position = cursorPosition(dragging_);
  send(GraphEvent::ValueChanged, args);
}

void Graph::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || dragging_ == 0) return;
  GraphEventArgs args;
  args.cursor = dragging_;
  args.position = cursorPosition(dragging_);
  // The drag ends before the callback runs, and nothing is touched after it; args was filled while
  // the number was still known.
  dragging_ = 0;
  send(GraphEvent::Commit, args);
}

void Graph::keyPressEvent(QKeyEvent* event) {
  int swallowed = 0;
  if (callback_) {
    // Calls the callback directly, not through send, because its return value counts here:
    // anything but 0 means the key was used.
    GraphEventArgs args;
    args.callbackData = callbackData_;
    args.key = event->key();
    args.modifiers = static_cast<int>(event->modifiers());
    swallowed = callback_(*this, GraphEvent::KeyPress, args);
  }
  // The base class ignores the key, which lets the parent widget have it.
  if (swallowed == 0) QWidget::keyPressEvent(event);
}

// --- drawing ---------------------------------------------------------------

void Graph::changed(bool tracesToo) {
  // The image holds axes and label as well as traces, so tracesToo stays true for those changes;
  // cursor changes pass false. The flags are cleared even while refreshing is off, so nothing is
  // lost until it is switched on again.
  if (tracesToo) {
    traceCacheValid_ = false;
    autoCacheValid_ = false;
  }
  if (refresh_) update();
}

void Graph::setRefreshEnabled(bool on) {
  refresh_ = on;
  // One repaint makes up for the changes made while refreshing was off.
  if (on) update();
}

QMargins Graph::marginsFor() const {
  if (!autoMargins_) return margins_;
  const int base = frame_ ? 4 : 0;
  const bool labelAbove = labelVisible_ && !labelPlacement_.custom && !label_.empty();
  // The right margin does not depend on the x tick labels, so that stacked
  // graphs with and without them keep their time axes aligned.
  return QMargins(yTickLabels_ ? 56 : base, labelAbove ? 18 : base, frame_ ? 16 : 0,
                  xTickLabels_ ? 20 : base);
}

QRectF Graph::plotArea(const QRect& rect) const {
  const QRect r = rect.marginsRemoved(marginsFor());
  // At least one pixel each way, however small the widget, so that conversions dividing by this
  // width and height have a divisor above zero.
  return QRectF(r.left(), r.top(), std::max(1, r.width()), std::max(1, r.height()));
}

QPointF Graph::toPixel(QPointF value, const QRectF& area) const {
  const AxisRange xr = xRange(), yr = yRange();
  // A flat range has no scale. With 0 in its place, values land on the left or bottom edge instead
  // of dividing by zero.
  const double xs = xr.max != xr.min ? area.width() / (xr.max - xr.min) : 0.0;
  const double ys = yr.max != yr.min ? area.height() / (yr.max - yr.min) : 0.0;
  // Pixels count downwards and values upwards, hence the subtraction from the bottom. With the
  // area starting at 56 and 400 wide, x = 2.5 on a range of 0 to 10 lands at 156.
  return QPointF(area.left() + (value.x() - xr.min) * xs, area.bottom() - (value.y() - yr.min) * ys);
}

// The inverse of toPixel for ranges that are not flat; a pixel outside the area gives a value
// outside the range.
QPointF Graph::toValue(QPointF pixel, const QRectF& area) const {
  const AxisRange xr = xRange(), yr = yRange();
  return QPointF(xr.min + (pixel.x() - area.left()) / area.width() * (xr.max - xr.min),
                 yr.min + (area.bottom() - pixel.y()) / area.height() * (yr.max - yr.min));
}

void Graph::drawWaveform(QPainter& painter, const Plot& plot, const QRectF& area, const AxisRange& xr,
                         const AxisRange& yr) const {
  const std::size_t n = plot.samples.size();
  if (n == 0 || xr.max <= xr.min || yr.max <= yr.min) return;
  const double columns = std::ceil(area.width());
  // The fractional sample index at the left edge; negative when the data starts inside the view.
  const double firstSample = (xr.min - plot.firstX) / plot.xStep;
  const double samplesPerColumn = (xr.max - xr.min) / plot.xStep / area.width();
  const double ys = area.height() / (yr.max - yr.min);
  auto yPixel = [&](double v) { return area.bottom() - (v - yr.min) * ys; };
  painter.setPen(QPen(rgb(plot.colour), plot.line == LineStyle::Thick ? 2.0 : 1.0));

  if (samplesPerColumn <= kPolylineSamplesPerColumn) {
    // Few samples per pixel: a polyline through the visible samples and one
    // beyond each edge.
    const double lastVisible = firstSample + samplesPerColumn * columns;
    // Both ends are clamped to the same limits and so stay in order. Samples 10.3 to 20.6 give
    // indices 10 to 22; data wholly out of view shrinks to one end sample, which the clip hides.
    const auto from = static_cast<std::size_t>(std::clamp(std::floor(firstSample), 0.0, double(n - 1)));
    const auto to = static_cast<std::size_t>(std::clamp(std::ceil(lastVisible) + 1.0, 0.0, double(n - 1)));
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(to - from + 1));
    const double xs = area.width() / (xr.max - xr.min);
    for (std::size_t i = from; i <= to; ++i) {
      const double x = plot.firstX + plot.xStep * static_cast<double>(i);
      points.append(QPointF(area.left() + (x - xr.min) * xs, yPixel(plot.samples[i])));
    }
    // A polyline needs two points to show anything.
    if (points.size() == 1) {
      painter.drawPoint(points.front());
    } else {
      painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
    }
    return;
  }

  // Many samples per pixel: one vertical min-max bar per column, each bar
  // stretched to touch its neighbour so that steep edges stay joined.
  std::vector<Extremes> bars(static_cast<std::size_t>(columns));
  // The pyramid answers per column from its stored extremes, instead of each paint walking over
  // the visible samples.
  plot.pyramid->columnExtremes(firstSample, samplesPerColumn, bars);
  QList<QLineF> lines;
  lines.reserve(static_cast<qsizetype>(bars.size()));
  Extremes previous;
  for (std::size_t c = 0; c < bars.size(); ++c) {
    Extremes e = bars[c];
    if (e.empty) {
      // A column without data ends the join, so no bar is stretched across a gap.
      previous = e;
      continue;
    }
    if (!previous.empty) {
      // After a bar from 1 to 2, one from 5 to 6 is drawn from 2 to 6.
      if (e.min > previous.max) e.min = previous.max;
      if (e.max < previous.min) e.max = previous.min;
    }
    // Remembers the bar as measured, not as stretched; otherwise one stretch would lead to the
    // next.
    previous = bars[c];
    // Half a pixel puts the bar in the middle of its column.
    const double x = area.left() + static_cast<double>(c) + 0.5;
    lines.append(QLineF(x, yPixel(e.min), x, yPixel(e.max)));
  }
  painter.drawLines(lines.constData(), static_cast<int>(lines.size()));
}

void Graph::drawTraces(QPainter& painter, const QRectF& area, const AxisRange& xr, const AxisRange& yr,
                       Layer layer) const {
  painter.save();
  // One pixel more on each side keeps a trace that runs exactly along the edge visible.
  painter.setClipRect(area.adjusted(-1, -1, 1, 1));
  auto px = [&](double x, double y) { return toPixel(QPointF(x, y), area); };
  for (const Plot& p : plots_) {
    // Cached leaves out the on-top plots, Top leaves out the others, and All draws both in the
    // order they were added.
    if ((layer == Layer::Cached && p.onTop) || (layer == Layer::Top && !p.onTop)) continue;
    switch (p.kind) {
      case Kind::Waveform:
        drawWaveform(painter, p, area, xr, yr);
        break;
      case Kind::XY: {
        if (p.xyStyle == XYStyle::Lines) {
          QList<QPointF> points;
          points.reserve(static_cast<qsizetype>(p.x.size()));
          for (std::size_t i = 0; i < p.x.size(); ++i) points.append(px(p.x[i], p.y[i]));
          painter.setPen(QPen(rgb(p.colour), 1));
          painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
        } else {
          for (std::size_t i = 0; i < p.x.size(); ++i)
            drawMarker(painter, px(p.x[i], p.y[i]), p.marker, p.colour);
        }
        break;
      }
      case Kind::Line:
        painter.setPen(QPen(rgb(p.colour), 1));
        painter.drawLine(px(p.x[0], p.y[0]), px(p.x[1], p.y[1]));
        break;
      case Kind::Point:
        drawMarker(painter, px(p.x[0], p.y[0]), p.marker, p.colour);
        break;
      case Kind::Rectangle: {
        // The upper y comes first because it is the top edge on screen; normalized puts the
        // corners right if a fixed range is reversed.
        const QRectF r = QRectF(px(p.x[0], p.y[1]), px(p.x[1], p.y[0])).normalized();
        if (p.fill != kTransparent) painter.fillRect(r, rgb(p.fill));
        painter.setPen(QPen(rgb(p.colour), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        break;
      }
    }
  }
  painter.restore();
}

void Graph::drawFrameAndAxes(QPainter& painter, const QRect& rect, const QRectF& area, const AxisRange& xr,
                             const AxisRange& yr) const {
  const QColor ink(0x30, 0x30, 0x30);
  const QColor gridInk(0xD0, 0xD0, 0xD0);
  QFont font = painter.font();
  font.setPointSizeF(7.5);
  painter.setFont(font);
  const QFontMetrics fm(font);

  // Ticks stand on round values; the divisions ask for about that many
  // intervals, fewer when their labels would touch.
  const double xSpan = xr.max - xr.min;
  const double ySpan = yr.max - yr.min;
  // x ticks are chosen and labelled in label units (x - origin).
  const AxisRange xl{xr.min - xOrigin_, xr.max - xOrigin_};
  // The step is not known yet, so label width is estimated with the digits of the requested
  // division.
  const int xGuessDigits = xPrecision_ >= 0 ? xPrecision_ : autoPrecision(xSpan / xDivisions_);
  const double widestX = std::max(fm.horizontalAdvance(tickText(xl.min, xGuessDigits)),
                                  fm.horizontalAdvance(tickText(xl.max, xGuessDigits)));
  // Turns a label's width in pixels into x units. A label of 40 pixels plus the gap of 8, on a
  // span of 10 across 400 pixels, asks for at least 1.2, which axisTicks rounds up to 2.
  const double xMinStep =
      xTickLabels_ ? (widestX + kTickLabelGap) * xSpan / std::max(1.0, area.width()) : 0.0;
  const double yMinStep = yTickLabels_ ? (fm.height() + 2.0) * ySpan / std::max(1.0, area.height()) : 0.0;
  const std::vector<double> xTicks = axisTicks(xl, xDivisions_, xMinStep);
  const std::vector<double> yTicks = axisTicks(yr, yDivisions_, yMinStep);
  const double xStep = xTicks.size() > 1 ? xTicks[1] - xTicks[0] : xSpan;
  const double yStep = yTicks.size() > 1 ? yTicks[1] - yTicks[0] : ySpan;
  const int xDigits = xPrecision_ >= 0 ? std::max(xPrecision_, autoPrecision(xStep)) : autoPrecision(xStep);
  const int yDigits = yPrecision_ >= 0 ? std::max(yPrecision_, autoPrecision(yStep)) : autoPrecision(yStep);
  for (const double value : xTicks) {
    // The origin is added back, because toPixel works in data units and the tick is in label
    // units.
    const double x = toPixel(QPointF(value + xOrigin_, yr.min), area).x();
    // A grid line on the edge would lie over the frame, so those within half a pixel are left out.
    if (xGrid_ && x > area.left() + 0.5 && x < area.right() - 0.5) {
      painter.setPen(gridInk);
      painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    if (frame_) {
      painter.setPen(ink);
      painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
    }
    if (xTickLabels_) {
      const QString text = tickText(value, xDigits);
      const double w = fm.horizontalAdvance(text);
      painter.setPen(ink);
      // drawText takes the baseline, so the ascent is added to hang the text below the axis.
      painter.drawText(QPointF(x - w / 2, area.bottom() + 4 + fm.ascent()), text);
    }
  }
  // The labels stand left of the plot area, inside the widget.
  const std::vector<QString> yLabels =
      tickLabels(yTicks, yDigits, fm, std::max(0.0, area.left() - 5.0 - rect.left()));
  for (std::size_t k = 0; k < yTicks.size(); ++k) {
    const double value = yTicks[k];
    const double y = toPixel(QPointF(xr.min, value), area).y();
    if (yGrid_ && y > area.top() + 0.5 && y < area.bottom() - 0.5) {
      painter.setPen(gridInk);
      painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    if (frame_) {
      painter.setPen(ink);
      painter.drawLine(QPointF(area.left() - 3, y), QPointF(area.left(), y));
    }
    if (yTickLabels_) {
      const QString& text = yLabels[k];
      const double w = fm.horizontalAdvance(text);
      painter.setPen(ink);
      // Centred on its tick, but kept inside the graph so that the end labels
      // of stacked graphs never run into each other.
      const double baseline = std::clamp(y + fm.ascent() / 2.0 - 1, rect.top() + double(fm.ascent()),
                                         std::max(rect.top() + double(fm.ascent()), rect.bottom() + 1.0 - fm.descent()));
      painter.drawText(QPointF(area.left() - 5 - w, baseline), text);
    }
  }
  if (frame_) {
    painter.setPen(ink);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
  }
  QFont labelFont = painter.font();
  labelFont.setPointSizeF(kLabelPointSize);
  QRect box;
  // Measured for the painter's own device, whose resolution can differ from the screen's.
  const QString text = fittedLabel(rect, QFontMetrics(labelFont, painter.device()), box);
  if (!text.isEmpty()) {
    painter.setFont(labelFont);
    if (labelPlacement_.background != kTransparent) painter.fillRect(box, rgb(labelPlacement_.background));
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, text);
  }
}

// Returns the label as it fits into rect and sets box to where it goes. Drawing, the tooltip,
// shownLabel and labelBox all use it, so they agree on what is shown. A hidden or empty label
// gives an empty text and a null box.
QString Graph::fittedLabel(const QRect& rect, const QFontMetrics& fm, QRect& box) const {
  box = QRect();
  if (!labelVisible_ || label_.empty()) return {};
  const QString full = QString::fromStdString(label_);
  QString text = full;
  // The two pixels on either side are why the elided text below gets 4 pixels less than the box.
  box = fm.boundingRect(text).adjusted(-2, 0, 2, 0);
  if (labelPlacement_.custom) {
    box.moveTopLeft(rect.topLeft() + labelPlacement_.topLeft);
    int room = rect.right() + 1 - box.left();
    if (labelPlacement_.maxWidth > 0) room = std::min(room, labelPlacement_.maxWidth);
    // A label too wide for its room first moves left, by growLeft at most, and is cut only if that
    // is not enough. A box of 120 in a room of 80 with growLeft 30 moves by 30 and is cut to 110.
    const int shift = std::clamp(box.width() - room, 0, std::max(0, labelPlacement_.growLeft));
    box.translate(-shift, 0);
    room += shift;
    if (box.width() > room) {
      text = fm.elidedText(full, Qt::ElideRight, std::max(0, room - 4));
      box.setWidth(std::max(0, room));
    }
  } else {
    if (box.width() > rect.width()) {
      text = fm.elidedText(full, Qt::ElideRight, std::max(0, rect.width() - 4));
      box.setWidth(rect.width());
    }
    box.moveTopLeft(QPoint(rect.left() + (rect.width() - box.width()) / 2, rect.top() + 2));
  }
  // If nothing is left of the text, no background is to be painted and no tooltip offered.
  if (text.isEmpty()) box = QRect();
  return text;
}

QFontMetrics Graph::labelMetrics() const {
  QFont labelFont = font();
  labelFont.setPointSizeF(kLabelPointSize);
  return QFontMetrics(labelFont, this);
}

QString Graph::shownLabel() const {
  QRect box;
  return fittedLabel(rect(), labelMetrics(), box);
}

QRect Graph::labelBox() const {
  QRect box;
  fittedLabel(rect(), labelMetrics(), box);
  return box;
}

// Over a label cut short, the tooltip gives the whole text.
bool Graph::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    QRect box;
    const QString shown = fittedLabel(rect(), labelMetrics(), box);
    const QString full = QString::fromStdString(label_);
    if (!shown.isEmpty() && shown != full && box.contains(help->pos())) {
      // Passing the box makes the tooltip vanish once the mouse leaves the label.
      QToolTip::showText(help->globalPos(), full, this, box);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void Graph::drawCursors(QPainter& painter, const QRectF& area) const {
  painter.save();
  // Wider than the clip of the traces, so that the marker of a cursor on the edge is not cut in
  // half.
  painter.setClipRect(area.adjusted(-4, -4, 4, 4));
  for (int i = 0; i < cursorCount_; ++i) {
    const Cursor& c = cursors_[static_cast<std::size_t>(i)];
    // An invisible cursor keeps its position and is merely not painted.
    if (c.look.style == CursorStyle::Invisible) continue;
    const QPointF p = toPixel(c.position, area);
    painter.setPen(QPen(rgb(c.look.colour), 1, Qt::DotLine));
    painter.drawLine(QPointF(p.x(), area.top()), QPointF(p.x(), area.bottom()));
    painter.drawLine(QPointF(area.left(), p.y()), QPointF(area.right(), p.y()));
    drawMarker(painter, p, c.look.marker, c.look.colour);
  }
  painter.restore();
}

// Draws straight to the given painter, without the cached image, and lays everything out for rect
// instead of the widget's own size.
void Graph::render(QPainter& painter, const QRect& rect, bool withCursors) const {
  renderLayer(painter, rect, Layer::All);
  if (withCursors) drawCursors(painter, plotArea(rect));
}

void Graph::renderLayer(QPainter& painter, const QRect& rect, Layer layer) const {
  const QRectF area = plotArea(rect);
  const AxisRange xr = xRange(), yr = yRange();
  painter.fillRect(rect, rgb(background_));
  painter.fillRect(area, rgb(plotAreaColour_));
  // The traces come before the axes, so grid lines and frame lie over them. On-top plots are
  // painted later by paintEvent and lie over the grid.
  drawTraces(painter, area, xr, yr, layer);
  drawFrameAndAxes(painter, rect, area, xr, yr);
}

void Graph::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // In device pixels: 400 by 300 at a ratio of 1.5 needs an image of 600 by 450. Comparing this
  // size also catches a change of ratio.
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if (!traceCacheValid_ || traceCache_.size() != pixels) {
    traceCache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Lets renderLayer keep working in widget coordinates while the image holds the finer pixels.
    traceCache_.setDevicePixelRatio(ratio);
    QPainter cachePainter(&traceCache_);
    renderLayer(cachePainter, rect(), Layer::Cached);
    traceCacheValid_ = true;
  }
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), traceCache_);
  const QRectF area = plotArea(rect());
  // Skips the second pass over the plots when none is on top, so moving a cursor costs little more
  // than copying the image.
  if (std::any_of(plots_.begin(), plots_.end(), [](const Plot& p) { return p.onTop; }))
    drawTraces(painter, area, xRange(), yRange(), Layer::Top);
  drawCursors(painter, area);
}

void Graph::resizeEvent(QResizeEvent* event) {
  traceCacheValid_ = false;
  QWidget::resizeEvent(event);
}

}  // namespace vantrel::ui
