// The GUI's shared context (Gui: the application state, the dialogs, the
// display state and the thirteen panels), the status line, and the main
// window's own commands: quit and the error panels' Ok buttons. Start-up, which
// creates the panels and wires them in, lives above every panel (app/).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "ui/dialogs.h"
#include "ui/graph.h"
#include "window/display_state.h"
#include "window/navigation_state.h"

namespace vantrel {

class ErrorPanel;
class MainPanel;
class PlotPanel;
class ToolPanel;
class ToolTips;

// Every panel of the program, in the order start-up creates them. HPlot is a
// child of HMain; the others are top-level windows owned by Gui.
struct Panels {
  MainPanel* HMain = nullptr;
  ToolPanel* HPWaveform = nullptr;
  ToolPanel* HWaveform = nullptr;
  ToolPanel* HSpikes = nullptr;
  ErrorPanel* HError = nullptr;
  ErrorPanel* HError2 = nullptr;
  ToolPanel* HTrigger = nullptr;
  ToolPanel* HFilter = nullptr;
  ToolPanel* HPeak = nullptr;
  ToolPanel* HFourier = nullptr;
  ToolPanel* HPrint = nullptr;
  ToolPanel* HDisplay = nullptr;
  ToolPanel* HSweeps = nullptr;
  PlotPanel* HPlot = nullptr;
};

// What the commands of the GUI share. One instance, made by startUp and
// passed by reference; tests build their own.
class Gui {
 public:
  Gui(AppState& app, ui::Dialogs& dialogs);
  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  AppState& app;
  ui::Dialogs& dialogs;
  DisplayState display;
  TimeWindowState timeWindow;
  CursorState cursors;
  ChannelLayoutState channelLayout;
  Panels panels;
  std::unique_ptr<ToolTips> toolTips;
  int mainToolTips = 0;  // the main panel's tip set

  // Where the subsystems built on the main window plug in.
  // Events of every trace graph (a left click makes its channel active, a
  // right click cycles the cursors ...); the slot number is the callback data.
  ui::GraphCallback graphCallback;
  // Clicks on a graph's plus and minus buttons, with the graph's slot.
  std::function<void(int slot)> plusClick;
  std::function<void(int slot)> minusClick;
  // Run when a newly read recording is about to replace the open one: the
  // resets that belong to zoom, cursors, filters and results.
  std::vector<std::function<void()>> onClearParameters;
  // Run at the end of Initialize, after the recording has been plotted.
  std::vector<std::function<void()>> onInitialize;
  // Run after a successful open (the scroll bar is set up here).
  std::vector<std::function<void()>> afterOpen;
  // The detected results an EDF+ export writes as annotations (spikes,
  // peaks ...): each analysis adds one source giving its current results.
  std::vector<std::function<std::vector<Annotation>()>> annotationSources;

  // While set (continuous printing opening a file), the messages of opening
  // go here instead of message boxes: an unattended run never waits on one.
  std::function<void(const std::string& title, const std::string& text)> unattended;

  // Ends the process; std::exit unless a test replaces it.
  std::function<void(int status)> exitProcess;
  // Asked before the open recording is dropped (quit, closing the window):
  // true when it may go. Set by the file commands, which offer to save
  // changed samples first; empty means it may always go.
  std::function<bool()> mayDropRecording;

 // Keeps a top-level panel alive as long as the Gui.
  template <class PanelType>
  PanelType* own(PanelType* panel) {
    ownedPanels_.emplace_back(panel);
    return panel;
  }

 private:
  std::vector<std::unique_ptr<QWidget>> ownedPanels_;
};

// Shows what a command did on the main window's status bar, where it stays
// until the next command: "Saved demo_range.tvk (…)". Every command that
// finishes with something to tell calls it.
void showStatus(Gui& gui, const std::string& text);

// Marks the open recording's samples as changed (or saved) and shows it in
// the main window's title with "*".
void setRecordingChanged(Gui& gui, bool changed);

// End the program with status 1, saving nothing; with changed samples the
// user is first asked whether to save them (mayDropRecording), and Cancel
// keeps the program running.
void Quit(Gui& gui);
void Quit2(Gui& gui);
// Hide the two error panels.
void Ok(Gui& gui);
void Ok2(Gui& gui);

}  // namespace vantrel
