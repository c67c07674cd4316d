/*
 * Gives the panel a white background, a minimum size and an expanding size policy, then reports
 * each new size through onResize after QWidget has handled the event.
 */
#include "display/plot_panel.h"

#include <QResizeEvent>

namespace vantrel {

PlotPanel::PlotPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setMinimumSize(200, 150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlotPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onResize) onResize(event->size().width(), event->size().height());
}

}  // namespace vantrel
