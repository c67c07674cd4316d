// Runs a function once, right after a widget has first been painted: the
// moment its content is on screen.
#pragma once

#include <functional>

class QWidget;

namespace vantrel::ui {

// `then` runs from the event loop after the first paint of `widget` that
// follows this call; not at all if the widget is destroyed first.
void afterFirstPaint(QWidget* widget, std::function<void()> then);

}  // namespace vantrel::ui
