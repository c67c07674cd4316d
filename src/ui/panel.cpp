/*
 * Keeps the title in Qt's window title, and brings a panel forward, activating only top-level
 * ones.
 */
#include "ui/panel.h"

namespace vantrel::ui {

Panel::Panel(const std::string& title, QWidget* parent) : QWidget(parent) {
  setWindowTitle(QString::fromStdString(title));
}

void Panel::display() {
  show();
  raise();
  if (isWindow()) activateWindow();
}

std::string Panel::title() const { return windowTitle().toStdString(); }

}  // namespace vantrel::ui
