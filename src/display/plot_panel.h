// The plotting area (HPlot): a child of the main window holding one graph per
// shown channel, stacked top to bottom, with a plus and a minus button beside
// each. The graphs are placed by hand, as PlotData computes, and re-placed
// whenever the panel is resized.
#pragma once

#include <QWidget>
#include <functional>

namespace vantrel {

class PlotPanel : public QWidget {
  Q_OBJECT
 public:
  explicit PlotPanel(QWidget* parent = nullptr);

  // Called after every resize, with the new size; PlotData's layout hooks in
  // here.
  std::function<void(int width, int height)> onResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace vantrel
