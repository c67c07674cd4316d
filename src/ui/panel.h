// Panel: the base of every window of the program, a resizable top-level (or
// child) widget whose contents follow its size through Qt layouts.
#pragma once

#include <QWidget>
#include <string>

namespace vantrel::ui {

class Panel : public QWidget {
  Q_OBJECT
 public:
  explicit Panel(const std::string& title, QWidget* parent = nullptr);

  void display();  // shows the panel and brings it to the front
  std::string title() const;
};

}  // namespace vantrel::ui
