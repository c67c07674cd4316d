/*
 * Holds the context the commands share and small actions on it: status text and the changed mark
 * go to the main panel once it exists, and quitting asks a hook before it ends the process.
 */
#include "window/gui.h"

#include <cstdlib>

#include "ui/tooltips.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

Gui::Gui(AppState& appState, ui::Dialogs& dialogsIn)
    : app(appState), dialogs(dialogsIn), exitProcess([](int status) { std::exit(status); }) {}

Gui::~Gui() {
  // The graphs die with their panels; forget them first.
  display = DisplayState{};
}

void showStatus(Gui& gui, const std::string& text) {
  // Before the main panel exists the text is dropped.
  if (gui.panels.HMain != nullptr) gui.panels.HMain->showStatus(QString::fromStdString(text));
}

void setRecordingChanged(Gui& gui, bool changed) {
  gui.app.rec.samplesChanged = changed;
  if (gui.panels.HMain != nullptr) gui.panels.HMain->setRecordingChanged(changed);
}

void Quit(Gui& gui) {
  if (gui.mayDropRecording && !gui.mayDropRecording()) return;
  gui.exitProcess(1);
}
void Quit2(Gui& gui) { Quit(gui); }
void Ok(Gui& gui) { gui.panels.HError->hide(); }
void Ok2(Gui& gui) { gui.panels.HError2->hide(); }

}  // namespace vantrel
