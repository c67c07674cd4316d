/*
 * Number boxes that tell a typed edit from a value set by code through one flag, edited_, which
 * both the line edit's signal and stepBy work on, and a box that hands back an unrounded value
 * while its shown one stands.
 */
#include "ui/commit_spin_box.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace vantrel {

namespace {

// Typing marks the box edited; Enter or leaving it then commits once.
template <typename Box>
void commitTypedValues(Box* box, bool& edited) {
  QObject::connect(box->template findChild<QLineEdit*>(), &QLineEdit::textEdited, box,
                   [&edited] { edited = true; });
  QObject::connect(box, &QAbstractSpinBox::editingFinished, box, [box, &edited] {
    if (!edited) return;
    edited = false;
    emit box->committed();
  });
}

}  // namespace

CommitSpinBox::CommitSpinBox(QWidget* parent) : QSpinBox(parent) {
  // Without tracking, typing 250 does not report 2 and 25 on the way.
  setKeyboardTracking(false);
  commitTypedValues(this, edited_);
}

void CommitSpinBox::stepBy(int steps) {
  const int before = value();
  // Left set, the flag would make the next focus loss commit a second time.
  edited_ = false;
  QSpinBox::stepBy(steps);
  if (value() != before) emit committed();
}

CommitDoubleSpinBox::CommitDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
  setKeyboardTracking(false);
  commitTypedValues(this, edited_);
}

void CommitDoubleSpinBox::stepBy(int steps) {
  const double before = value();
  edited_ = false;
  QDoubleSpinBox::stepBy(steps);
  if (value() != before) emit committed();
}

void ExactDoubleSpinBox::setExactQuietly(double value) {
  const QSignalBlocker quiet(this);
  setValue(value);
  exact_ = value;
  // Read back after rounding and clamping, since exactValue compares against what the box holds.
  shown_ = this->value();
  hasExact_ = true;
}

double ExactDoubleSpinBox::exactValue() const {
  return hasExact_ && value() == shown_ ? exact_ : value();
}

}  // namespace vantrel
