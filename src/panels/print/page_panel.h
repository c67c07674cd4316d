// The print page (the page of HDisplay): the displayed channels in strips of
// time with the file name, start time, time unit and comment; laying a page
// out (`FormatandCreate`), drawing it for a printer through Graph::render,
// and a print run of the whole recording (`PrintIt`) onto a printer or into
// a PDF file. Used by the print panel and by `vantrel-cli print`.
#pragma once

#include <QSize>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "core/recording.h"
#include "print/page_layout.h"

class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPrinter;

namespace vantrel {

class StopFlag;

namespace ui {
class Graph;
}

// The page in pixels: about the proportions of a portrait sheet.
inline constexpr QSize kPageSize(760, 1060);

class PageView : public QWidget {
  Q_OBJECT
 public:
  explicit PageView(QWidget* parent = nullptr);

  QLineEdit* fileName = nullptr;
  QLineEdit* startTime = nullptr;
  QLabel* timeUnit = nullptr;
  QPlainTextEdit* comment = nullptr;
  std::vector<ui::Graph*> GraphID;  // strip by strip, slot by slot

  // Drops every graph's plots: they reference samples about to be released.
  void forgetSamples();
  // Draws the page as printed into target, scaled to it with its proportions
  // kept: the texts, then every graph through Graph::render.
  void paintPage(QPainter& painter, const QRect& target) const;
};

// What a page shows of the open recording, taken from the main window (or,
// in the CLI, from the recording itself).
struct PageSource {
  const Recording* rec = nullptr;
  PerChannel<int> Chans{};  // display slot -> channel
  int NumOfWindows = 0;
  PerChannel<int> Colors{};
  PerChannel<std::string> names;  // per channel: the text of its name box
  std::string fileName;           // the main window's file-name field
};

// Lays out one page from state.LastIndex and advances it. Does nothing
// without a displayed channel or with settings no page can hold.
void FormatandCreate(PageView& page, const PageSource& source, const PageSettings& settings, PrintState& state);

struct PrintRunResult {
  int pages = 0;
  std::string error;  // empty on success
};

// `PrintIt`: every page of the recording from sample 0, each laid out and
// drawn onto the printer, while no stop is asked. The time axis follows the
// recording printed. LastIndex is 0 afterwards.
PrintRunResult PrintIt(PageView& page, const PageSource& source, const PageSettings& settings, PrintState& state,
                       const StopFlag& stop, QPrinter& printer);

// A print run into a PDF file: written beside it under a temporary name and
// renamed over it only when complete.
PrintRunResult printRunToPdf(PageView& page, const PageSource& source, const PageSettings& settings,
                             PrintState& state, const StopFlag& stop, const std::filesystem::path& path);

// Draws a widget onto one printer page, scaled to fit with its proportions.
// False when the printer or its output file could not be opened.
bool printWidget(QWidget& widget, QPrinter& printer);
// The same into a PDF file, through a temporary file renamed when complete.
Status printWidgetToPdf(QWidget& widget, const std::filesystem::path& path, bool landscape);

}  // namespace vantrel
