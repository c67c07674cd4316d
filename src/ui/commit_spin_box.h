// Number boxes that report a user's commit: a value typed and entered (Enter
// or leaving the box after an edit) or a step with the arrows, keys or wheel.
// A value set by code is not a commit, as with every control of the program.
// Also a box that keeps the exact value behind its rounded text.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

namespace vantrel {

class CommitSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit CommitSpinBox(QWidget* parent = nullptr);
  void stepBy(int steps) override;

 signals:
  void committed();

 private:
  bool edited_ = false;  // typed into since the last commit
};

class CommitDoubleSpinBox : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit CommitDoubleSpinBox(QWidget* parent = nullptr);
  void stepBy(int steps) override;

 signals:
  void committed();

 private:
  bool edited_ = false;
};

// A number box that shows a value rounded to its decimals but gives back the
// exact value code set, until the shown value changes (a cursor's level of
// 0.123456789 reads 0.1235 and is used as 0.123456789).
class ExactDoubleSpinBox : public QDoubleSpinBox {
 public:
  explicit ExactDoubleSpinBox(QWidget* parent = nullptr) : QDoubleSpinBox(parent) {}
  // Sets the value without emitting valueChanged, as code sets every control.
  void setExactQuietly(double value);
  double exactValue() const;

 private:
  double exact_ = 0.0;
  double shown_ = 0.0;
  bool hasExact_ = false;
};

}  // namespace vantrel
