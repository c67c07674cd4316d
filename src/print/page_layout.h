// The print page's arithmetic, free of Qt: the time axis of each time unit,
// the placement of the page graphs and which samples each graph shows, page
// after page. The print panel and `vantrel-cli print` lay pages out with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/recording.h"

namespace vantrel {

inline constexpr int kTimeUnitCount = 5;              // codes 0 ms, 1 s, 2 min, 3 hours, 4 time of day
inline constexpr std::size_t kMaxPrintComment = 999;  // characters kept of a page comment

// Page geometry in pixels of the page panel.
inline constexpr int kPageBottomReserve = 42;  // below the graphs: the comment
inline constexpr int kPageTopReserve = 30;     // above the first graph: file name, start time, unit
inline constexpr int kStripGap = 22;           // the extra height of a strip's time-axis graph
inline constexpr int kPageGraphLeft = 7;
inline constexpr int kPageLabelInset = 60;  // label at W - 60 on the page ...
inline constexpr int kPageLabelDrop = 22;   // ... 22 pixels below the graph's top

// The page's state across one print run.
struct PrintState {
  int LastIndex = 0;    // sample where the next page starts
  int NumOfWin = 0;     // graphs on the page: strips x displayed channels
  int OldNumOfWin = 0;  // graphs of the previous layout
  int TimeUnit = 0;
  double Xinitial = 0.0;      // x of sample 0 in the page's unit
  double Xincrement = 0.0;    // x step per sample
  PerChannel<double> MinV{};  // y range of each display slot, captured from the main window
  PerChannel<double> MaxV{};
  int capturedSlots = 0;  // slots whose range was captured
  // Slots whose range the user fixed by hand (zoom, typed range, offset):
  // kept for every recording of a continuous run; the others take each
  // recording's own range.
  PerChannel<bool> fixedByHand{};
  std::string PrintComment;
};

// What the print settings hold for one layout.
struct PageSettings {
  int strips = 1;
  bool fit = false;           // the whole recording on one page
  double stripSeconds = 1.0;  // strip length when not fitting
  int timeUnit = 0;
  bool graphOption = false;  // grid lines on every page graph
};

struct TimeAxis {
  double Xinitial = 0.0;
  double Xincrement = 0.0;
  std::string unitText;  // "ms", "sec", "min", "hours", "Time of day"
};

// The start time of the recording in hours: hour + minute / 60 + second /
// 3600 from Specifications words 11, 12 and 13.
double startTimeHours(const std::array<std::int32_t, kHeaderMirrorWords>& header);
// "%d:%d:%d" of words 11, 12 and 13 (no leading zeros).
std::string startTimeText(const std::array<std::int32_t, kHeaderMirrorWords>& header);

// The axis of a time-unit code; codes outside 0..4 are taken as 0.
TimeAxis timeAxisFor(int timeUnit, double Dt, const std::array<std::int32_t, kHeaderMirrorWords>& header);

// Samples per strip: ceil(Ch_size / strips) when fitting (so that one page
// holds every sample), else trunc(1000 x seconds / Dt), also beyond the
// recording's end (the trace then ends inside the strip). 0 when no strip
// length holds a sample.
int stripSamples(const PageSettings& settings, double Dt, int Ch_size);

// Why the settings cannot lay a page out, or empty when they can.
std::string pageSettingsProblem(const PageSettings& settings, double Dt, int Ch_size, int displayedChannels);

struct PageGraphPlace {
  int top = 0, left = 0, width = 0, height = 0;
  int strip = 0;               // strips completed before this graph
  int slot = 0;                // display slot of the main window
  bool showsTimeAxis = false;  // the last graph of its strip
};

// Graph j of S x K: height h = (H - 22 S - 20) / (S K) with H = panel height
// - 42, width W - 14, top j h + 22 r + 30, left 7; the last graph of each
// strip is 22 pixels taller and alone shows the time axis labels.
std::vector<PageGraphPlace> pageGeometry(int strips, int displayedChannels, int panelWidth, int panelHeight);

struct PageGraphFill {
  bool empty = true;  // past the end of the recording
  int start = 0;      // first sample shown
  int count = 0;      // samples drawn
  double xMin = 0.0;  // the time axis: n samples from start, also for a short last strip
  double xMax = 0.0;
};

struct PageFill {
  std::vector<PageGraphFill> graphs;  // strip by strip, slot by slot
  int nextIndex = 0;                  // LastIndex after this page
};

// The samples of each graph of the page starting at lastIndex, n samples a
// strip. Strips past the end stay empty; the strip reaching the end is drawn
// short on a full-length axis.
PageFill fillPage(int lastIndex, int strips, int displayedChannels, int n, int Ch_size, const TimeAxis& axis);

// Pages a print run of the whole recording prints.
int pagesInRun(int strips, int n, int Ch_size);

}  // namespace vantrel
