#include "ui/first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vantrel::ui {

namespace {

class FirstPaintWatcher : public QObject {
 public:
  FirstPaintWatcher(QWidget* widget, std::function<void()> then) : QObject(widget), then_(std::move(then)) {
    widget->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // The paint itself runs after this filter: the function runs once the
      // event loop is back, with the content painted.
      QTimer::singleShot(0, parent(), [then = std::move(then_)] { then(); });
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void afterFirstPaint(QWidget* widget, std::function<void()> then) {
  if (widget != nullptr) new FirstPaintWatcher(widget, std::move(then));
}

}  // namespace vantrel::ui
