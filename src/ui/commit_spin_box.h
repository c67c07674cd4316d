// Number boxes that report a user's commit: a value typed and entered (Enter
// or leaving the box after an edit) or a step with the arrows, keys or wheel.
// A value set by code is not a commit, as with every control of the program.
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

}  // namespace vantrel
