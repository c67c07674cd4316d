// vantrel: the desktop viewer. Starts the GUI; an optional FILE argument is
// opened at start-up through the same open command as the menu.
// --quit-after-first-paint ends the program (status 0) right after the first
// paint that shows the traces (or the empty window without FILE), so that
// launch to first plot can be timed from outside. --help, --version and a
// wrong option are answered before Qt starts, so they need no display.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/start_up.h"
#include "app/version.h"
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

constexpr const char* kUsage =
    "usage: vantrel [FILE] [--qt-messages] [--quit-after-first-paint]\n"
    "       vantrel --help | --version\n"
    "Opens FILE (.tvk, .dat, .abf, .atf, .edf) in the viewer, or an empty window without it.\n"
    "  --qt-messages             let Qt's own console notices through to stderr\n"
    "  --quit-after-first-paint  exit (status 0) once the traces are first painted\n"
    "Qt's own options (-platform NAME, -style NAME, -geometry WxH+X+Y ...) are passed to Qt.\n"
    "Exit status: 0, or 2 for a wrong command line.\n";

// Qt's own command-line options, and whether each takes a value.
bool isQtOption(const std::string& a, bool& takesValue) {
  static const char* const withValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                          "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style",
                                          "-stylesheet", "-session", "-display", "-geometry", "-title"};
  static const char* const flags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
  for (const char* o : withValue) {
    if (a == o) return takesValue = true;
  }
  for (const char* o : flags) {
    if (a == o) return !(takesValue = false);
  }
  return false;
}

// Answers --help and --version and refuses what it does not know; the exit
// status to end with, or -1 to go on and start the viewer.
int answerCommandLine(int argc, char** argv, bool& qtMessages) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool takesValue = false;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("vantrel %s\n", VANTREL_VERSION);
      return 0;
    }
    if (a == "--quit-after-first-paint") continue;
    if (a == "--qt-messages") {
      qtMessages = true;
      continue;
    }
    if (isQtOption(a, takesValue)) {
      i += takesValue ? 1 : 0;
      continue;
    }
    if (a.starts_with("-") && a != "-") {
      std::fprintf(stderr, "error: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
    if (++files > 1) {
      std::fprintf(stderr, "error: give at most one recording, not also '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool qtMessages = false;
  if (const int status = answerCommandLine(argc, argv, qtMessages); status >= 0) return status;
  if (!qtMessages) qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrel"));

  // FILE is resolved against the directory vantrel was started in.
  StartupDialogs dialogs;
  std::error_code ec;
  bool quitAfterFirstPaint = false;
  for (const QString& argument : QApplication::arguments().mid(1)) {
    if (argument == QStringLiteral("--quit-after-first-paint")) {
      quitAfterFirstPaint = true;
    } else if (argument != QStringLiteral("--qt-messages") && dialogs.pending.empty()) {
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
