/*
 * Thin helpers over Qt's event queue, timers and the stack of override cursors. The pointer
 * functions keep no state of their own: setMousePointer empties Qt's stack and puts at most one
 * shape on it, and mousePointer reads the shape back from there.
 */
#include "ui/event_loop.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

namespace vantrel::ui {

void postDeferredCall(std::function<void()> fn, QObject* context) {
  QObject* target = context != nullptr ? context : QCoreApplication::instance();
  // Queued even on the GUI thread, where a direct call would run fn at once, inside the caller.
  QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

std::unique_ptr<QTimer> startTimer(int intervalMs, std::function<void()> tick) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(intervalMs);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(tick));
  timer->start();
  return timer;
}

// Can be negative or beyond the size when the mouse is outside the control.
QPoint mousePosition(const QWidget& control) { return control.mapFromGlobal(QCursor::pos()); }

void setMousePointer(MousePointer shape) {
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  switch (shape) {
    case MousePointer::Default:
      break;
    case MousePointer::Zoom:
      QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
      break;
    case MousePointer::Wait:
      QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      break;
  }
}

MousePointer mousePointer() {
  const QCursor* c = QGuiApplication::overrideCursor();
  if (c == nullptr) return MousePointer::Default;
  // An override shape other than the wait cursor reads as Zoom.
  return c->shape() == Qt::WaitCursor ? MousePointer::Wait : MousePointer::Zoom;
}

}  // namespace vantrel::ui
