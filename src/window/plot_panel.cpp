/*
 * Gives the panel a white background and a size floor that follows the graphs, and passes its new
 * size to a callback, if one is set, after a resize.
 */
#include "window/plot_panel.h"

#include <QResizeEvent>
#include <algorithm>

namespace vantrel {

PlotPanel::PlotPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlotPanel::setGraphsMinimumHeight(int height) {
  graphsMinimumHeight_ = height;
  // Makes the parent layout ask for minimumSizeHint again; without it the old minimum would stay
  // in force.
  updateGeometry();
}

QSize PlotPanel::minimumSizeHint() const {
  return {200, std::max(kEmptyMinimumHeight, graphsMinimumHeight_)};
}

void PlotPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onResize) onResize(event->size().width(), event->size().height());
}

}  // namespace vantrel
