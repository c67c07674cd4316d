// Deferred calls, timers, the mouse position over a control and the mouse
// pointer shape, on top of Qt's event loop. All of it runs on the GUI thread.
#pragma once

#include <QPoint>
#include <QTimer>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace vantrel::ui {

// Runs fn from the event loop after the current event has been handled. When
// a context object is given and is destroyed first, fn does not run.
void postDeferredCall(std::function<void()> fn, QObject* context = nullptr);

// A repeating timer calling tick every intervalMs while it lives; destroying
// it stops it.
std::unique_ptr<QTimer> startTimer(int intervalMs, std::function<void()> tick);

// The mouse position in the control's own pixel coordinates.
QPoint mousePosition(const QWidget& control);

enum class MousePointer { Default, Zoom, Wait };

// The pointer shape for the whole program. Default removes every override,
// so nested calls cannot leave a stale shape behind.
void setMousePointer(MousePointer shape);
MousePointer mousePointer();

}  // namespace vantrel::ui
