// Every modal interaction of the program goes through Dialogs: message boxes,
// the three-button box and file selection. QtDialogs shows real dialogs;
// ScriptedDialogs (scripted_dialogs.h) answers from a script in tests.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel::ui {

enum class FileSelectMode { Load, Save };

struct FileSelectRequest {
  std::filesystem::path startDirectory;
  std::string defaultPattern;  // e.g. "*.dat;*.tvk;*.abf"
  std::string title;
  FileSelectMode mode = FileSelectMode::Load;
};

// status: 0 cancelled, 1 an existing file was chosen, 2 a new file.
struct FileSelectResult {
  int status = 0;
  std::filesystem::path path;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void messagePopup(const std::string& title, const std::string& text) = 0;
  // Returns the button pressed: 1, 2 or 3; Escape presses the last one.
  virtual int genericMessagePopup(const std::string& title, const std::string& text,
                                  const std::string& button1, const std::string& button2,
                                  const std::string& button3) = 0;
  virtual FileSelectResult fileSelectPopup(const FileSelectRequest& request) = 0;
};

// Real Qt dialogs, not the desktop's native ones, so behaviour is the same
// everywhere.
class QtDialogs : public Dialogs {
 public:
  void messagePopup(const std::string& title, const std::string& text) override;
  int genericMessagePopup(const std::string& title, const std::string& text, const std::string& button1,
                          const std::string& button2, const std::string& button3) override;
  FileSelectResult fileSelectPopup(const FileSelectRequest& request) override;
};

// The icon of a message box, chosen by its title: the failure titles
// ("Error!!!", "Error!", "Error") are critical, the warnings ("Warning!",
// "Warning") a warning, everything else (confirmations, results) information.
enum class MessageKind { Information, Warning, Critical };
MessageKind messageKind(const std::string& title);

// "*.dat;*.tvk;*.abf" as a Qt name filter: "*.dat *.tvk *.abf".
std::string nameFilterFromPattern(const std::string& pattern);

}  // namespace vantrel::ui
