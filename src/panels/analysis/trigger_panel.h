// The trigger panel (HTrigger) and triggered averaging from the GUI: the
// overlay of every event's window in the channels' colours, the averages,
// the cursor readings written into the main panel's comment, printing.
#pragma once

#include <QWidget>
#include <filesystem>
#include <span>

#include "core/recording.h"

class QDoubleSpinBox;
class QPushButton;

namespace vantrel {

class SpikeTool;

namespace ui {
class Graph;
}

inline constexpr int kEventLineColour = 0xFF00FF;
inline constexpr const char* kAverageSaveTitle = "Select tvk/abf filename";
inline constexpr const char* kAverageSavePattern = "*.tvk";

// The controls of the trigger panel, laid out in its body.
class TriggerControls : public QWidget {
 public:
  explicit TriggerControls(QWidget* parent = nullptr);

  ui::Graph* graph = nullptr;  // x: ms from the event; y: the channels' units
  QDoubleSpinBox* cursorX = nullptr;
  QDoubleSpinBox* cursorY = nullptr;
  QPushButton* averageAll = nullptr;
  QPushButton* readCursor = nullptr;   // SetTriggerCursorVals
  QPushButton* writeCursor = nullptr;  // WriteCursorVals
  QPushButton* reset = nullptr;
  QPushButton* saveAverages = nullptr;
  QPushButton* print = nullptr;
};

// The trigger command: clears the trigger graph, then trigger().
void Trigger(SpikeTool& tool);
// Picks the events of the trigger-source selector (spikes, or the bursts of
// an extracted range) and runs trigger_processing on them.
void trigger(SpikeTool& tool);
// Averages the switched-on channels around the events (ms), draws every
// event's window in the channel's colour and the event line, and shows the
// trigger panel.
void trigger_processing(SpikeTool& tool, std::span<const double> events);

void Average_all(SpikeTool& tool);
void SetTriggerCursorVals(SpikeTool& tool);
// Appends the trigger cursor's time and value to the main panel's comment
// box as a reading of its own line.
void WriteCursorVals(SpikeTool& tool);
// Clears the trigger graph and takes the readings out of the comment box.
void Reset(SpikeTool& tool);
// Prints the trigger panel after the print dialog; without any printer the
// page goes to a PDF file chosen in the file dialog.
void print(SpikeTool& tool);
// Renders the trigger panel onto one page of a PDF file; an error message
// names the file when it cannot be written.
Status printTriggerPanelToPdf(SpikeTool& tool, const std::filesystem::path& path);

}  // namespace vantrel
