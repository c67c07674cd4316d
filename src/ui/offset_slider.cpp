/*
 * Ties a double to Qt's integer handle position in both directions. Code sets value_ and places
 * the handle through positionOf, with placing_ raised so that followHandle ignores the signal this
 * causes. A user's move passes that check, sets value_ from the position and is reported.
 */
#include "ui/offset_slider.h"

#include <QPalette>
#include <algorithm>
#include <cmath>

namespace vantrel {

OffsetSlider::OffsetSlider(QWidget* parent) : QSlider(Qt::Vertical, parent) {
  QSlider::setRange(0, kSteps);
  setSingleStep(10);
  setPageStep(100);
  connect(this, &QSlider::valueChanged, this, &OffsetSlider::followHandle);
}

void OffsetSlider::setRange(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  placing_ = true;
  QSlider::setValue(positionOf(value_));
  placing_ = false;
}

void OffsetSlider::setValue(double value) {
  value_ = value;
  placing_ = true;
  QSlider::setValue(positionOf(value));
  placing_ = false;
}

void OffsetSlider::setFillColour(int rgb) {
  fill_ = rgb & 0xFFFFFF;
  QPalette p = palette();
  p.setColor(QPalette::Highlight, QColor::fromRgb(static_cast<QRgb>(fill_) | 0xFF000000u));
  setPalette(p);
}

int OffsetSlider::positionOf(double value) const {
  const double span = maximum_ - minimum_;
  // The negated test also catches a NaN span. In the range [-2, 2], value 1 gives 0.75 and
  // position 750.
  if (!(span > 0.0) || !std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp((value - minimum_) / span, 0.0, 1.0) * kSteps));
}

void OffsetSlider::followHandle(int position) {
  if (placing_) return;
  value_ = minimum_ + (maximum_ - minimum_) * position / kSteps;
  emit valueChangedTo(value_);
}

}  // namespace vantrel
