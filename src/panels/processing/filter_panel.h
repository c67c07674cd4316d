// The filter panel (HFilter) and its commands: Butterworth and windowed-FIR
// filtering and normalising of one channel, either replacing it (values and
// raw samples) or previewed as a magenta trace over it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "core/value_buffer.h"
#include "dsp/filter.h"
#include "ui/graph.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace vantrel {

class Gui;

inline constexpr int kPreviewColour = 0xFF00FF;

// The controls of the filter panel, laid out in its body.
class FilterControls : public QWidget {
  Q_OBJECT
 public:
  explicit FilterControls(QWidget* parent = nullptr);

  // The settings as the controls hold them now.
  FilterSettings settings() const;

  QComboBox* type = nullptr;             // 0 none, 1 low-pass, 2 high-pass, 3 band-pass
  QComboBox* design = nullptr;           // 0 Butterworth, 1 windowed FIR
  QDoubleSpinBox* lowpassHz = nullptr;   // low-pass cut-off; a band-pass's upper edge
  QDoubleSpinBox* highpassHz = nullptr;  // high-pass cut-off; a band-pass's lower edge
  QSpinBox* order = nullptr;
  QComboBox* window = nullptr;  // FIR window codes 0 ... 4
  QSpinBox* taps = nullptr;
  QCheckBox* replace = nullptr;  // on: replace the channel; off: preview only

  QPushButton* filter = nullptr;
  QPushButton* normalize = nullptr;
  QPushButton* clear = nullptr;  // enabled while a preview is shown
};

// The filter tool: its controls and the preview it draws.
class FilterTool : public QObject {
  Q_OBJECT
 public:
  FilterTool(Gui& gui, QObject* parent);

  Gui& gui;
  FilterControls* controls = nullptr;  // body of HFilter
  // Plot handle of the preview trace, -1 when none; the graph it is on.
  ui::PlotHandle LPhandle = -1;
  QPointer<ui::Graph> previewGraph;
  // Display slot of the graph of the channel last processed (after a
  // preview: the graph holding it).
  int FilterGraphIndex = 0;
  // The preview's samples, referenced by its plot until the plot is deleted;
  // long ones in a file-backed mapping.
  ValueBuffer previewSamples;
};

// Builds the filter panel's controls into HFilter and connects them; the
// filter and normalise commands stay disabled until a recording is open,
// and opening another recording removes the preview. Once per Gui.
FilterTool& installFilterTool(Gui& gui);
// The tool installed for gui, or null.
FilterTool* filterTool(Gui& gui);

// Shows the filter panel. Close_filter hides it.
void Show_filter(Gui& gui);
void Close_filter(Gui& gui);

// Design selector: the order box for Butterworth, window and taps for FIR.
void Filtertype(Gui& gui);

// Filters `channel` with the panel's current settings: replaces it (Ch_in_mV
// and, saturated, the raw counts in Data) and redraws its graph, or previews
// the result in magenta, as the Replace switch says. Keeps the graph's time
// window and y range. Impossible settings: an "Error!" message box and
// nothing changed. No recording, a channel the recording does not have, or
// type none: nothing happens. A channel without a graph is replaced
// without drawing; its preview is refused with a message. The peak panel
// calls this with its own active channel.
void doFilter(Gui& gui, int channel);
// Normalises `channel` to zero mean and unit population standard deviation,
// replacing or previewing it as doFilter does.
void Normalize_channel(Gui& gui, int channel);

// The panel's commands: doFilter and Normalize_channel on the main window's
// active channel, and removing the preview.
void Filter(Gui& gui);
void Normalize_data(Gui& gui);
void Clear(Gui& gui);

}  // namespace vantrel
