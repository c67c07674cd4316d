// OffsetSlider: a slider whose value is a double in [minimum, maximum], for
// the active channel's vertical offset. A value set by code is kept exactly;
// a value chosen with the mouse or keys is the handle's place on a fine
// integer scale mapped onto the range.
#pragma once

#include <QSlider>

namespace vantrel {

class OffsetSlider : public QSlider {
  Q_OBJECT
 public:
  static constexpr int kSteps = 1000;  // handle positions across the range

  explicit OffsetSlider(QWidget* parent = nullptr);

  void setRange(double minimum, double maximum);
  double minimumValue() const { return minimum_; }
  double maximumValue() const { return maximum_; }
  // A value set by code: kept exactly, not reported.
  void setValue(double value);
  double value() const { return value_; }
  void setDefaultValue(double value) { default_ = value; }
  double defaultValue() const { return default_; }
  void setFillColour(int rgb);
  int fillColour() const { return fill_; }

 signals:
  // The user moved the handle (dragged, clicked or stepped with keys).
  void valueChangedTo(double value);

 private:
  int positionOf(double value) const;
  void followHandle(int position);

  double minimum_ = 0.0;
  double maximum_ = 1.0;
  double value_ = 0.0;
  double default_ = 0.0;
  int fill_ = 0x0000FF;
  bool placing_ = false;  // moving the handle for a value set by code
};

}  // namespace vantrel
