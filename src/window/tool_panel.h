// The secondary windows: a tool panel (title, a body its tool fills, and a
// close button) and the two small error panels with their Ok buttons.
#pragma once

#include <string>

#include "ui/panel.h"

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class ToolPanel : public ui::Panel {
  Q_OBJECT
 public:
  explicit ToolPanel(const std::string& title);

  QVBoxLayout* body = nullptr;  // the tool's own controls go here
  QPushButton* close = nullptr;  // hides the panel
};

// HError carries a fixed text; HError2 a message box its callers fill before
// showing it. Ok hides the panel.
class ErrorPanel : public ui::Panel {
  Q_OBJECT
 public:
  ErrorPanel(const std::string& title, const std::string& fixedText, bool withMessageBox);

  void setMessage(const std::string& text);
  std::string message() const;

  QPlainTextEdit* messageBox = nullptr;  // null on the fixed-text panel
  QPushButton* ok = nullptr;
};

}  // namespace vantrel
