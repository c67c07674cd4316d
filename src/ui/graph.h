// Graph: our plotting control. Waveform, x-y, line, point and rectangle plots
// with handles, fixed or autoscaled axes, up to two cursors, and one callback
// that receives every user event. Screen, printing and image export all draw
// through render().
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/minmax_pyramid.h"

namespace vantrel::ui {

// Colours are 0xRRGGBB; kTransparent leaves a rectangle unfilled.
inline constexpr int kTransparent = -1;

// A plot handle: positive for a live plot; 0 and negative never name one.
using PlotHandle = int;

enum class GraphEvent {
  Commit,        // a cursor was released after a click or a drag
  ValueChanged,  // a cursor was placed by a press or moved by a drag
  LeftClick,     // the left button went down (sent before ValueChanged)
  RightClick,    // the right button went down
  KeyPress,      // a key while the graph has focus; key holds the Qt key
};

struct GraphEventArgs {
  std::intptr_t callbackData = 0;
  int key = 0;        // Qt::Key for KeyPress
  int modifiers = 0;  // Qt::KeyboardModifiers for KeyPress
  QPointF position;   // axis units: the mouse, or the moved cursor
  int cursor = 0;     // 1 or 2: the cursor moved (0 when none)
};

// Returns non-zero to swallow a key press (0: pass it on to the parent).
class Graph;
using GraphCallback = std::function<int(Graph& graph, GraphEvent event, const GraphEventArgs& args)>;

enum class LineStyle { Thin, Thick };
enum class XYStyle { Lines, Markers };
enum class PointStyle { Dot, Cross, Square, EmptySquare, Circle };

enum class CursorStyle {
  CrossHair,  // vertical and horizontal lines through the point and a marker on it
  Invisible,  // tracks the mouse but draws nothing
};
enum class CursorMode {
  SnapToData,  // placed or released on the nearest sample of the first data plot
  FreeForm,    // stays where the user puts it
};

struct CursorAppearance {
  int colour = 0x000000;
  CursorStyle style = CursorStyle::CrossHair;
  PointStyle marker = PointStyle::EmptySquare;
  CursorMode mode = CursorMode::SnapToData;
};

struct AxisRange {
  double min = 0.0;
  double max = 1.0;
};

// Where the label stands. Default: centred above the plot area. Custom: its
// top-left corner at a point of the widget, in pixels. The room to its right
// ends maxWidth pixels on (0: no limit) or at the widget's right edge; a label
// wider than that room moves left by up to growLeft pixels, and what still
// does not fit is cut short with an ellipsis, the full text then being the
// tooltip over it.
struct LabelPlacement {
  bool custom = false;
  QPoint topLeft;
  int background = kTransparent;
  int maxWidth = 0;
  int growLeft = 0;
};

// Tick values of an axis showing [min, max]: the multiples of a 1, 2 or 5
// times a power of ten step that lie inside the range. The step is the
// smallest such number at least (max - min) / divisions and at least
// minStep (the span one label needs, in axis units).
std::vector<double> axisTicks(const AxisRange& range, int divisions, double minStep = 0.0);
// A tick label with the given digits after the point; never "-0".
QString tickText(double value, int digits);
// A tick label in scientific notation, "1.2e8", "-5e-6": the mantissa with at
// most the given decimals, trailing zeros dropped.
QString scientificTickText(double value, int decimals);
// The labels of an axis's ticks, each at most `room` pixels wide in fm:
// tickText with `digits` when every label fits, else scientific labels with
// the digits that tell neighbouring ticks apart (as a power of 1.2e8 reads
// "1.2e8" where "120000000" would run out of the graph).
std::vector<QString> tickLabels(const std::vector<double>& ticks, int digits, const QFontMetrics& fm, double room);

class Graph : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxCursors = 2;

  explicit Graph(QWidget* parent = nullptr);
  ~Graph() override;

  // --- plots ---------------------------------------------------------------
  // The samples are referenced, not copied: they must outlive the plot (the
  // owner rebuilds the plot whenever it replaces or resizes them). A min/max
  // pyramid is built here once, so a repaint costs O(pixels).
  PlotHandle plotWaveform(std::span<const double> samples, double firstX, double xStep, int colour,
                          LineStyle style = LineStyle::Thin);
  // The same for samples that may be raw counts with their conversion; a
  // pyramid already built for them (see MinMaxPyramid::fromCounts) is shared.
  PlotHandle plotWaveform(ChannelSamples samples, double firstX, double xStep, int colour, LineStyle style,
                          std::shared_ptr<const MinMaxPyramid> pyramid);
  // Copies the points (x-y plots are small: analysis results, marks).
  PlotHandle plotXY(std::span<const double> x, std::span<const double> y, int colour,
                    XYStyle style = XYStyle::Lines, PointStyle marker = PointStyle::Dot);
  PlotHandle plotLine(double x0, double y0, double x1, double y1, int colour);
  PlotHandle plotPoint(double x, double y, int colour, PointStyle style = PointStyle::Dot);
  // Corners in axis units; fill kTransparent for an outline only.
  PlotHandle plotRectangle(double x0, double y0, double x1, double y1, int frameColour,
                           int fillColour = kTransparent);
  // A waveform drawn over the others and kept out of the cached picture of
  // the traces: adding, moving or deleting it repaints without redrawing
  // them (a highlighted sweep over many), unless it changes the autoscaled
  // ranges.
  PlotHandle plotWaveformOnTop(std::span<const double> samples, double firstX, double xStep, int colour,
                               LineStyle style = LineStyle::Thin);
  // Deleting an unknown handle does nothing and returns false.
  bool deletePlot(PlotHandle handle);
  void deleteAllPlots();
  int plotCount() const { return static_cast<int>(plots_.size()); }
  bool hasPlot(PlotHandle handle) const;
  // Plot-memory of the graph itself (pyramids, copied x-y points), in bytes.
  std::size_t plotMemoryBytes() const;

  // --- axes ----------------------------------------------------------------
  void setXRange(double min, double max);  // fixed range
  void setYRange(double min, double max);
  void setXAutoscale();
  void setYAutoscale();
  bool xAutoscale() const { return xAuto_; }
  bool yAutoscale() const { return yAuto_; }
  // The range in force: the fixed one, or the one autoscaling chose over all
  // plotted data (readable right after plotting).
  AxisRange xRange() const;
  AxisRange yRange() const;
  void setXDivisions(int n);
  void setYDivisions(int n);
  int xDivisions() const { return xDivisions_; }
  int yDivisions() const { return yDivisions_; }
  void setXTickLabelsVisible(bool on);
  void setYTickLabelsVisible(bool on);
  bool xTickLabelsVisible() const { return xTickLabels_; }
  bool yTickLabelsVisible() const { return yTickLabels_; }
  void setYTickPrecision(int digits);  // digits after the point; -1 chooses
  void setXTickPrecision(int digits);
  // The x tick labels read x - origin (ticks on round values of that), e.g.
  // time from a sweep's start while the axis spans the whole recording's time.
  void setXLabelOrigin(double origin);
  double xLabelOrigin() const { return xOrigin_; }
  void setGridVisible(bool x, bool y);
  // Pixels around the plot area; by default they follow what is shown
  // (tick labels, label, frame). Zero margins and no frame map one axis unit
  // per pixel when the axes span the widget size.
  void setPlotAreaMargins(const QMargins& margins);
  void setAutomaticMargins();
  void setFrameVisible(bool on);

  // --- look ----------------------------------------------------------------
  void setLabel(const std::string& text);
  std::string label() const { return label_; }
  void setLabelVisible(bool on);
  void setLabelPlacement(const LabelPlacement& placement);
  // The label as drawn on screen (cut short when it does not fit) and its
  // box in widget pixels; empty when no label is shown.
  QString shownLabel() const;
  QRect labelBox() const;
  QFontMetrics labelMetrics() const;
  void setBackgroundColour(int colour);  // around the plot area
  void setPlotAreaColour(int colour);

  // --- cursors -------------------------------------------------------------
  // Cursors are numbered 1 and 2; existing ones keep their positions. A new
  // cursor 1 starts at the middle of the axes; a new cursor 2 a quarter of
  // the x range right of cursor 1 (left of it when that would leave the
  // axis), at mid height, so that the two never stand on top of each other.
  void setCursorCount(int n);
  int cursorCount() const { return cursorCount_; }
  void setCursorAppearance(int cursor, const CursorAppearance& appearance);
  CursorAppearance cursorAppearance(int cursor) const;
  QPointF cursorPosition(int cursor) const;
  // Moves a cursor from code; FreeForm cursors keep (x, y), snapping ones go
  // to the nearest sample. Sends no event.
  void setCursorPosition(int cursor, double x, double y);
  // The cursor moved last, 1 or 2; 0 without cursors.
  int activeCursor() const { return cursorCount_ == 0 ? 0 : activeCursor_; }
  void setActiveCursor(int cursor);

  // --- events --------------------------------------------------------------
  void setCallback(GraphCallback callback, std::intptr_t callbackData = 0);
  std::intptr_t callbackData() const { return callbackData_; }

  // --- drawing -------------------------------------------------------------
  // Screen refresh off batches changes; on repaints once.
  void setRefreshEnabled(bool on);
  bool refreshEnabled() const { return refresh_; }
  // Draws the whole graph (and, when asked, the cursors) into rect.
  void render(QPainter& painter, const QRect& rect, bool withCursors = true) const;
  // Plot area of a widget-sized rect, and the mapping to and from it.
  QRectF plotArea(const QRect& rect) const;
  QPointF toPixel(QPointF value, const QRectF& area) const;
  QPointF toValue(QPointF pixel, const QRectF& area) const;
  QPointF toValue(QPointF widgetPixel) const { return toValue(widgetPixel, plotArea(rect())); }
  QPointF toPixel(QPointF value) const { return toPixel(value, plotArea(rect())); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Kind { Waveform, XY, Line, Point, Rectangle };
  struct Plot {
    PlotHandle handle = 0;
    Kind kind = Kind::Line;
    int colour = 0;
    int fill = kTransparent;
    LineStyle line = LineStyle::Thin;
    XYStyle xyStyle = XYStyle::Lines;
    PointStyle marker = PointStyle::Dot;
    // Waveform: referenced samples and their pyramid.
    ChannelSamples samples;
    double firstX = 0.0;
    double xStep = 1.0;
    std::shared_ptr<const MinMaxPyramid> pyramid;
    // Everything else: copied coordinates.
    std::vector<double> x, y;
    // Data extent, for autoscaling.
    double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
    bool hasExtent = false;
    bool onTop = false;  // drawn over the cached traces (plotWaveformOnTop)
  };
  struct Cursor {
    QPointF position;
    CursorAppearance look;
  };

  PlotHandle addPlot(Plot plot);
  static Plot waveformPlot(ChannelSamples samples, double firstX, double xStep, int colour, LineStyle style,
                           std::shared_ptr<const MinMaxPyramid> pyramid);
  void changed(bool tracesToo = true);
  // Which plots drawTraces draws: every one, those of the cached picture,
  // or those on top of it.
  enum class Layer { All, Cached, Top };
  void drawTraces(QPainter& painter, const QRectF& area, const AxisRange& xr, const AxisRange& yr,
                  Layer layer = Layer::All) const;
  // The background, the plots of `layer`, the frame and the axes.
  void renderLayer(QPainter& painter, const QRect& rect, Layer layer) const;
  // After a plot on top came or went: repaints, redrawing the cached
  // traces only when the autoscaled ranges moved.
  void topChanged(const AxisRange& xBefore, const AxisRange& yBefore);
  void drawWaveform(QPainter& painter, const Plot& plot, const QRectF& area, const AxisRange& xr,
                    const AxisRange& yr) const;
  void drawFrameAndAxes(QPainter& painter, const QRect& rect, const QRectF& area, const AxisRange& xr,
                        const AxisRange& yr) const;
  void drawCursors(QPainter& painter, const QRectF& area) const;
  QMargins marginsFor() const;
  // The label's text as it fits, and its box, for a graph drawn into rect.
  QString fittedLabel(const QRect& rect, const QFontMetrics& fm, QRect& box) const;
  QPointF snap(QPointF value) const;
  int cursorNear(QPointF widgetPixel) const;
  void moveCursorByMouse(QPointF widgetPixel);
  void send(GraphEvent event, GraphEventArgs args);
  AxisRange autoRange(bool xAxis) const;

  std::vector<Plot> plots_;
  PlotHandle nextHandle_ = 1;

  bool xAuto_ = true, yAuto_ = true;
  AxisRange xFixed_, yFixed_;
  mutable AxisRange xAutoCache_, yAutoCache_;
  mutable bool autoCacheValid_ = false;
  int xDivisions_ = 10, yDivisions_ = 10;
  bool xTickLabels_ = true, yTickLabels_ = true;
  int xPrecision_ = -1, yPrecision_ = -1;
  double xOrigin_ = 0.0;
  bool xGrid_ = false, yGrid_ = false;
  bool autoMargins_ = true;
  QMargins margins_;
  bool frame_ = true;

  std::string label_;
  bool labelVisible_ = true;
  LabelPlacement labelPlacement_;
  int background_ = 0xFFFFFF;
  int plotAreaColour_ = 0xFFFFFF;

  std::array<Cursor, kMaxCursors> cursors_{};
  int cursorCount_ = 0;
  int activeCursor_ = 1;
  int dragging_ = 0;  // the cursor under the held left button, 0 when none

  GraphCallback callback_;
  std::intptr_t callbackData_ = 0;

  bool refresh_ = true;
  // The traces layer: re-rendered only when plots, ranges or size change, so
  // moving a cursor repaints the cached image plus the cursors.
  mutable QImage traceCache_;
  mutable bool traceCacheValid_ = false;
};

}  // namespace vantrel::ui
