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

  // The height the graphs need (60 pixels each, PlotData sets it): the
  // window's layout never gives the panel less, so a short window takes the
  // room from the controls instead.
  void setGraphsMinimumHeight(int height);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kEmptyMinimumHeight = 150;
  int graphsMinimumHeight_ = 0;
};

}  // namespace vantrel
