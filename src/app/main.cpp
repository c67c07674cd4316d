// vantrel: the desktop viewer. Starts the GUI; an optional FILE argument is
// opened at start-up through the same open command as the menu.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "core/app_state.h"
#include "window/main_commands.h"
#include "formats/open_commands.h"
#include "ui/dialogs.h"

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
  const QStringList arguments = QApplication::arguments();
  std::error_code ec;
  if (arguments.size() > 1) dialogs.pending = std::filesystem::absolute(arguments.at(1).toStdString(), ec);

  vantrel::AppState app;
  // The start directory becomes the working directory; a missing one is not
  // reported.
  std::filesystem::current_path(app.files.Dir, ec);

  std::unique_ptr<vantrel::Gui> gui = vantrel::startUp(app, dialogs);
  if (!dialogs.pending.empty()) {
    QTimer::singleShot(0, [&gui] { vantrel::open_the_file(*gui, 0); });
  }
  return QApplication::exec();
}
