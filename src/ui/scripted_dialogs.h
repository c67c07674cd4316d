// Dialogs for tests: answers come from queues filled by the test, and every
// dialog shown is recorded with its title and text or request.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace vantrel::ui {

class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { Message, Generic, FileSelect };
  struct Shown {
    Kind kind = Kind::Message;
    std::string title;
    std::string text;
    FileSelectRequest request;  // FileSelect only
  };

  // Answers used in order; an unanswered file dialog is cancelled and an
  // unanswered three-button box returns 1. `unanswered` counts those.
  std::deque<FileSelectResult> fileAnswers;
  std::deque<int> buttonAnswers;
  std::vector<Shown> shown;
  int unanswered = 0;

  // Queues choosing an existing file.
  void chooseFile(const std::filesystem::path& path) { fileAnswers.push_back({1, path}); }
  void cancelNextFileDialog() { fileAnswers.push_back({0, {}}); }

  // The messages shown so far, as "title|text".
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const Shown& s : shown) {
      if (s.kind != Kind::FileSelect) out.push_back(s.title + "|" + s.text);
    }
    return out;
  }

  void messagePopup(const std::string& title, const std::string& text) override {
    shown.push_back({Kind::Message, title, text, {}});
  }
  int genericMessagePopup(const std::string& title, const std::string& text, const std::string&,
                          const std::string&, const std::string&) override {
    shown.push_back({Kind::Generic, title, text, {}});
    if (buttonAnswers.empty()) {
      ++unanswered;
      return 1;
    }
    const int answer = buttonAnswers.front();
    buttonAnswers.pop_front();
    return answer;
  }
  FileSelectResult fileSelectPopup(const FileSelectRequest& request) override {
    shown.push_back({Kind::FileSelect, request.title, {}, request});
    if (fileAnswers.empty()) {
      ++unanswered;
      return {};
    }
    FileSelectResult answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
};

}  // namespace vantrel::ui
