/*
 * Lays recordings out on a page widget and draws that page, or another widget, onto a printer or
 * into a PDF file. FormatandCreate fills the page with graphs for the samples from state.LastIndex
 * on and advances that index; PrintIt repeats this, followed by paintPage, until the index reaches
 * the end of the recording. A caller of FormatandCreate has to put the time axis into the state
 * first, which PrintIt does for its own run. PDF output uses the same drawing code on a ".part"
 * file, renamed onto the target once the printer object is gone.
 */
#include "panels/print/page_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPicture>
#include <QPlainTextEdit>
#include <QPrinter>
#include <algorithm>
#include <span>
#include <system_error>

#include "print/continuous_print.h"
#include "ui/graph.h"

namespace vantrel {

namespace {

constexpr int kTextTop = 4;
constexpr int kTextHeight = 22;
constexpr int kLabelPointSize = 8;

// paintPage reads the text and geometry of these fields and draws the text itself, so the frame
// and colours set here matter on the screen only.
QLineEdit* pageField(QWidget* page, int left, int width) {
  auto* field = new QLineEdit(page);
  field->setReadOnly(true);
  field->setFrame(false);
  field->setGeometry(left, kTextTop, width, kTextHeight);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; }"));
  return field;
}

// A temporary name beside the target, in its directory, so that the rename
// stays on one file system.
std::filesystem::path partialName(const std::filesystem::path& path) {
  // "run.pdf" becomes "run.pdf.part": += extends the name, where / would add a path component.
  std::filesystem::path partial = path;
  partial += ".part";
  return partial;
}

Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) {
    // The temporary file is removed as well. The call takes ec again, so a failed removal neither
    // throws nor changes the failure reported below.
    std::filesystem::remove(from, ec);
    return Status::failure("Could not write " + to.string() + ".");
  }
  return Status::success();
}

void preparePdf(QPrinter& printer, const std::filesystem::path& file, bool landscape) {
  // The format is set explicitly because the file name ends in ".part", from which Qt would not
  // choose PDF by itself.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file.string()));
  printer.setResolution(600);
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// The scale and offset that fit `size` into `target` keeping its proportions.
void fitInto(QPainter& painter, const QSize& size, const QRect& target) {
  // The smaller ratio wins, so that neither side overflows. A size of 760 x 1060 in a target of
  // 4560 x 6890 gives min(6, 6.5) = 6: the drawing covers 4560 x 6360 from the top left corner and
  // 530 units stay blank at the bottom. Both sides of the size are divisors and must not be 0.
  const double scale = std::min(static_cast<double>(target.width()) / size.width(),
                                static_cast<double>(target.height()) / size.height());
  painter.translate(target.topLeft());
  painter.scale(scale, scale);
}

void drawTextIn(QPainter& painter, const QRect& box, const QString& text, int flags) {
  painter.drawText(box, flags, text);
}

}  // namespace

PageView::PageView(QWidget* parent) : QWidget(parent) {
  // The layout works from the page's width and height and printing fits size() onto the sheet, so
  // a fixed size makes the result independent of the window around it.
  setFixedSize(kPageSize);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  fileName = pageField(this, kPageGraphLeft, 330);
  startTime = pageField(this, 350, 160);
  timeUnit = new QLabel(QStringLiteral("ms"), this);
  timeUnit->setGeometry(530, kTextTop, 220, kTextHeight);
  comment = new QPlainTextEdit(this);
  comment->setGeometry(kPageGraphLeft, kPageSize.height() - kPageBottomReserve + 2,
                       kPageSize.width() - 2 * kPageGraphLeft, kPageBottomReserve - 4);
  comment->setFrameShape(QFrame::NoFrame);
  comment->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: black; }"));
}

void PageView::forgetSamples() {
  // The graphs stay in GraphID as empty frames; the next FormatandCreate replaces them.
  for (ui::Graph* graph : GraphID) graph->deleteAllPlots();
}

void PageView::paintPage(QPainter& target, const QRect& area) const {
  // Drawn into a picture in screen pixels first: replayed on a printer, its
  // point-sized fonts keep their size relative to the page, where drawing
  // straight onto a 600 dpi printer would scale them once more.
  QPicture picture;
  QPainter painter(&picture);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPointSizeF(9);
  painter.setFont(font);
  const int centred = Qt::AlignLeft | Qt::AlignVCenter;
  drawTextIn(painter, fileName->geometry(), fileName->text(), centred);
  drawTextIn(painter, startTime->geometry(), startTime->text(), centred);
  drawTextIn(painter, timeUnit->geometry(), timeUnit->text(), centred);
  drawTextIn(painter, comment->geometry(), comment->toPlainText(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
  for (const ui::Graph* graph : GraphID) {
    painter.save();
    // Each graph draws from its own origin, so the painter is moved to the graph's place; save and
    // restore keep these moves from adding up.
    painter.translate(graph->geometry().topLeft());
    graph->render(painter, QRect(QPoint(0, 0), graph->size()), false);
    painter.restore();
  }
  // The recording has to be finished before the picture can be replayed below.
  painter.end();
  target.save();
  fitInto(target, size(), area);
  // Replaying maps the picture's resolution to the device's: undo that, the
  // fit above already maps page pixels to the device.
  const QPaintDevice* device = target.device();
  if (device != nullptr && device->logicalDpiX() > 0 && device->logicalDpiY() > 0) {
    // With a picture at 96 dpi and a device at 600, the replay would enlarge by 6.25; scaling by
    // 96 / 600 = 0.16 cancels that.
    target.scale(static_cast<double>(picture.logicalDpiX()) / device->logicalDpiX(),
                 static_cast<double>(picture.logicalDpiY()) / device->logicalDpiY());
  }
  target.drawPicture(0, 0, picture);
  target.restore();
}

void FormatandCreate(PageView& page, const PageSource& source, const PageSettings& settings, PrintState& state) {
  const Recording& rec = *source.rec;
  const int S = settings.strips;
  const int K = source.NumOfWindows;
  // Returns without a message and before anything is changed: the old graphs and LastIndex stay.
  // Callers that want to tell the user run the same check themselves beforehand.
  if (!pageSettingsProblem(settings, rec.Dt, rec.Ch_size, K).empty()) return;
  state.NumOfWin = S * K;

  page.fileName->setText(QString::fromStdString(source.fileName));
  page.startTime->setText(QString::fromStdString(startTimeText(rec.Specifications)));
  page.comment->setPlainText(QString::fromStdString(state.PrintComment));

  // The graphs of the previous layout go; their plots reference samples.
  for (ui::Graph* graph : page.GraphID) {
    // deleteLater waits for the event loop, so the plots are dropped and the graph hidden at once;
    // otherwise it would hold on to samples and stay visible beside its successor.
    graph->deleteAllPlots();
    graph->hide();
    graph->deleteLater();
  }
  page.GraphID.clear();

  const std::vector<PageGraphPlace> places = pageGeometry(S, K, page.width(), page.height());
  const int n = stripSamples(settings, rec.Dt, rec.Ch_size);
  const TimeAxis axis{state.Xinitial, state.Xincrement, {}};
  const PageFill fill = fillPage(state.LastIndex, S, K, n, rec.Ch_size, axis);
  // Place j and fill entry j describe the same graph. The display slot leads through Chans to the
  // channel, which selects samples, colour and name, while the y ranges are kept by slot.
  for (std::size_t j = 0; j < places.size(); ++j) {
    const PageGraphPlace& place = places[j];
    auto* graph = new ui::Graph(&page);
    graph->setGeometry(place.left, place.top, place.width, std::max(1, place.height));
    graph->setBackgroundColour(0xFFFFFF);
    graph->setPlotAreaColour(0xFFFFFF);
    graph->setGridVisible(settings.graphOption, settings.graphOption);
    graph->setXDivisions(10);
    graph->setYDivisions(4);
    graph->setYTickPrecision(2);
    graph->setXTickLabelsVisible(place.showsTimeAxis);
    ui::LabelPlacement label;
    label.custom = true;
    label.topLeft = QPoint(page.width() - kPageLabelInset - kPageGraphLeft, kPageLabelDrop);
    label.background = 0xFFFFFF;
    // A long name moves left over the strip rather than being cut short.
    label.growLeft = std::max(0, place.width / 2);
    graph->setLabelPlacement(label);
    graph->setLabelVisible(true);

    const auto slot = static_cast<std::size_t>(place.slot);
    const int c = source.Chans[slot];
    const auto ch = static_cast<std::size_t>(c);
    const PageGraphFill& g = fill.graphs[j];
    if (!g.empty) {
      // Only the printed range is read (counts converted as drawn).
      const ChannelSamples values = rec.Ch_in_mV.view(ch);
      // Limits the start to the samples the view has, so that the slice never begins past its end.
      const std::size_t first = std::min(values.size(), static_cast<std::size_t>(g.start));
      // The curve starts at the time of its first sample: with Xinitial 0, Xincrement 0.1 and
      // start 20000 that is x = 2000.
      graph->plotWaveform(values.slice(first, static_cast<std::size_t>(g.count)),
                          axis.Xinitial + static_cast<double>(g.start) * axis.Xincrement, axis.Xincrement,
                          source.Colors[ch], ui::LineStyle::Thin, nullptr);
      graph->setXRange(g.xMin, g.xMax);
    }
    // Slots without a captured range, or with an empty one such as 0 to 0, get no explicit y
    // range.
    if (place.slot < state.capturedSlots && state.MinV[slot] < state.MaxV[slot]) {
      graph->setYRange(state.MinV[slot], state.MaxV[slot]);
    }
    graph->setLabel(source.names[ch]);
    {
      QFont small = graph->font();
      small.setPointSize(kLabelPointSize);
      graph->setFont(small);
    }
    graph->show();
    page.GraphID.push_back(graph);
  }
  state.OldNumOfWin = state.NumOfWin;
  // The next call continues here, so calling again without resetting LastIndex lays out the
  // following page.
  state.LastIndex = fill.nextIndex;
}

PrintRunResult PrintIt(PageView& page, const PageSource& source, const PageSettings& settings, PrintState& state,
                       const StopFlag& stop, QPrinter& printer) {
  PrintRunResult result;
  const Recording& rec = *source.rec;
  // Checked before the loop because FormatandCreate would return without advancing LastIndex, and
  // the loop relies on that advance to end.
  const std::string problem = pageSettingsProblem(settings, rec.Dt, rec.Ch_size, source.NumOfWindows);
  if (!problem.empty()) {
    result.error = problem;
    return result;
  }
  const TimeAxis axis = timeAxisFor(state.TimeUnit, rec.Dt, rec.Specifications);
  state.Xinitial = axis.Xinitial;
  state.Xincrement = axis.Xincrement;
  page.timeUnit->setText(QString::fromStdString(axis.unitText));
  state.LastIndex = 0;
  QPainter painter;
  while (!stop.stopped()) {
    FormatandCreate(page, source, settings, state);
    if (stop.stopped()) break;
    if (result.pages == 0) {
      // The printer is opened only after the first page is laid out and the stop flag tested
      // again, so a run stopped by then sends nothing. begin() already provides the first sheet:
      // three pages take one begin() and two newPage() calls.
      if (!painter.begin(&printer)) {
        result.error = "The printer could not be opened.";
        break;
      }
    } else if (!printer.newPage()) {
      result.error = "The printer refused a new page.";
      break;
    }
    page.paintPage(painter, printer.pageLayout().paintRectPixels(printer.resolution()));
    ++result.pages;
    if (state.LastIndex >= rec.Ch_size) break;
  }
  // end() runs whenever the painter is active, also after a refused page, but its failure is
  // reported only when no earlier error is there to keep.
  if (painter.isActive() && !painter.end() && result.error.empty()) result.error = "The printer failed.";
  state.LastIndex = 0;
  return result;
}

PrintRunResult printRunToPdf(PageView& page, const PageSource& source, const PageSettings& settings,
                             PrintState& state, const StopFlag& stop, const std::filesystem::path& path) {
  const std::filesystem::path partial = partialName(path);
  PrintRunResult result;
  {
    // The inner block destroys the printer before the file is renamed or removed, so that it no
    // longer holds the file open.
    QPrinter printer(QPrinter::HighResolution);
    preparePdf(printer, partial, false);
    result = PrintIt(page, source, settings, state, stop, printer);
  }
  std::error_code ec;
  if (!result.error.empty() || result.pages == 0) {
    std::filesystem::remove(partial, ec);
    // The text must match the one PrintIt sets; for a PDF file it is replaced by a message that
    // names the target.
    if (result.error == "The printer could not be opened.") result.error = "Could not write " + path.string() + ".";
    if (result.error.empty()) result.error = "Printing was stopped before a page was printed.";
    return result;
  }
  // A run stopped after at least one page carries no error, so its file is kept with the pages
  // drawn so far.
  const Status renamed = renameOver(partial, path);
  if (!renamed.ok()) result.error = renamed.error;
  return result;
}

bool printWidget(QWidget& widget, QPrinter& printer) {
  widget.ensurePolished();
  // A widget that was never laid out may have an empty size, which fitInto could not divide by;
  // its size hint is used instead.
  const QSize size = widget.size().isEmpty() ? widget.sizeHint() : widget.size();
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  fitInto(painter, size, printer.pageLayout().paintRectPixels(printer.resolution()));
  if (auto* page = qobject_cast<PageView*>(&widget)) {
    // The painter is already scaled to the sheet, so the page gets its own size as the area and
    // its inner fit has a scale of 1.
    page->paintPage(painter, QRect(QPoint(0, 0), size));
  } else {
    widget.render(&painter, QPoint(), QRegion(QRect(QPoint(), size)), QWidget::DrawChildren);
  }
  return painter.end();
}

Status printWidgetToPdf(QWidget& widget, const std::filesystem::path& path, bool landscape) {
  const std::filesystem::path partial = partialName(path);
  bool printed = false;
  {
    QPrinter printer(QPrinter::HighResolution);
    preparePdf(printer, partial, landscape);
    printed = printWidget(widget, printer);
  }
  if (!printed) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    return Status::failure("Could not write " + path.string() + ".");
  }
  return renameOver(partial, path);
}

}  // namespace vantrel
