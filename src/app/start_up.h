// Start-up: the one place that creates every panel of the program and wires
// its commands into the main window. It sits above every panel folder.
#pragma once

#include <memory>

#include "core/app_state.h"
#include "ui/dialogs.h"
#include "window/gui.h"

namespace vantrel {

// Creates the thirteen panels, connects every control to its command,
// attaches the zoom tips and shows the main window. The caller then runs the
// event loop.
std::unique_ptr<Gui> startUp(AppState& app, ui::Dialogs& dialogs);

}  // namespace vantrel
