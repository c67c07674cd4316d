// vantrel: the desktop viewer. Starts the GUI; an optional FILE argument is
// opened at start-up through the same open command as the menu.
// --quit-after-first-paint ends the program (status 0) right after the first
// paint that shows the traces (or the empty window without FILE), so that
// launch to first plot can be timed from outside.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "app/start_up.h"
#include "core/app_state.h"
#include "panels/files/open_commands.h"
#include "ui/dialogs.h"
#include "ui/first_paint.h"
#include "window/main_panel.h"

namespace {

// Opens FILE as if the user had chosen it in the open dialog.
class StartupDialogs : public vantrel::ui::QtDialogs {
 public:
  std::filesystem::path pending;
  vantrel::ui::FileSelectResult fileSelectPopup(const vantrel::ui::FileSelectRequest& request) override {
    if (pending.empty()) return QtDialogs::fileSelectPopup(request);
    vantrel::ui::FileSelectResult chosen{1, pending};
    pending.clear();
    return chosen;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrel"));

  // FILE is resolved against the directory vantrel was started in.
  StartupDialogs dialogs;
  std::error_code ec;
  bool quitAfterFirstPaint = false;
  for (const QString& argument : QApplication::arguments().mid(1)) {
    if (argument == QStringLiteral("--quit-after-first-paint")) {
      quitAfterFirstPaint = true;
    } else if (dialogs.pending.empty()) {
      dialogs.pending = std::filesystem::absolute(argument.toStdString(), ec);
    }
  }

  vantrel::AppState app;
  // The start directory becomes the working directory; a missing one is not
  // reported.
  std::filesystem::current_path(app.files.Dir, ec);

  std::unique_ptr<vantrel::Gui> gui = vantrel::startUp(app, dialogs);
  auto quit = [] { QApplication::exit(0); };
  if (!dialogs.pending.empty()) {
    QTimer::singleShot(0, [&gui, quitAfterFirstPaint, quit] {
      vantrel::open_the_file(*gui, 0);
      if (!quitAfterFirstPaint) return;
      QWidget* traces = gui->display.Graphs[0];
      vantrel::ui::afterFirstPaint(traces != nullptr ? traces : gui->panels.HMain, quit);
    });
  } else if (quitAfterFirstPaint) {
    vantrel::ui::afterFirstPaint(gui->panels.HMain, quit);
  }
  return QApplication::exec();
}
