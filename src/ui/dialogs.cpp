/*
 * Shows the program's message boxes and file selection as blocking Qt dialogs over the active
 * window. Titles pick the icon, patterns become Qt name filters, and the user's answer is turned
 * into the plain numbers the Dialogs interface promises.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace vantrel::ui {

std::string nameFilterFromPattern(const std::string& pattern) {
  QStringList parts = QString::fromStdString(pattern).split(';', Qt::SkipEmptyParts);
  for (QString& p : parts) p = p.trimmed();
  return parts.join(' ').toStdString();
}

namespace {
// Null when no window of the program is active; the dialog then has no parent.
QWidget* dialogParent() { return QApplication::activeWindow(); }
}  // namespace

MessageKind messageKind(const std::string& title) {
  // rfind from position 0 tests the beginning of the title alone, and case matters: "Error!" is
  // critical, "Read Error" is information.
  if (title.rfind("Error", 0) == 0) return MessageKind::Critical;
  if (title.rfind("Warning", 0) == 0) return MessageKind::Warning;
  return MessageKind::Information;
}

void QtDialogs::messagePopup(const std::string& title, const std::string& text) {
  const QString t = QString::fromStdString(title);
  const QString body = QString::fromStdString(text);
  switch (messageKind(title)) {
    case MessageKind::Critical:
      QMessageBox::critical(dialogParent(), t, body);
      break;
    case MessageKind::Warning:
      QMessageBox::warning(dialogParent(), t, body);
      break;
    case MessageKind::Information:
      QMessageBox::information(dialogParent(), t, body);
      break;
  }
}

int QtDialogs::genericMessagePopup(const std::string& title, const std::string& text,
                                   const std::string& button1, const std::string& button2,
                                   const std::string& button3) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::NoButton, dialogParent());
  // Slot i belongs to label i, and an empty label leaves its slot null. The answer keeps the
  // label's position: with labels "Yes", "" and "Cancel", Cancel still answers 3.
  QPushButton* buttons[3] = {nullptr, nullptr, nullptr};
  const std::string* labels[3] = {&button1, &button2, &button3};
  for (int i = 0; i < 3; ++i) {
    if (!labels[i]->empty()) {
      buttons[i] = box.addButton(QString::fromStdString(*labels[i]), QMessageBox::AcceptRole);
    }
  }
  // Escape or closing the box answers with the last button, the one that
  // leaves things as they are ("Cancel").
  for (int i = 2; i >= 0; --i) {
    if (buttons[i] != nullptr) {
      box.setEscapeButton(buttons[i]);
      break;
    }
  }
  box.exec();
  for (int i = 0; i < 3; ++i) {
    if (buttons[i] != nullptr && box.clickedButton() == buttons[i]) return i + 1;
  }
  // With three empty labels no slot matches the clicked button, and the answer is 1.
  return 1;
}

FileSelectResult QtDialogs::fileSelectPopup(const FileSelectRequest& request) {
  QFileDialog dialog(dialogParent(), QString::fromStdString(request.title),
                     QString::fromStdString(request.startDirectory.string()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QString filter = QString::fromStdString(nameFilterFromPattern(request.defaultPattern));
  QStringList filters;
  if (!filter.isEmpty()) filters << filter;
  // The catch-all comes last, so the request's own pattern is the one selected at first.
  filters << QStringLiteral("*");
  dialog.setNameFilters(filters);
  if (request.mode == FileSelectMode::Load) {
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  } else {
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
  }
  // A default result has status 0, which means cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  FileSelectResult result;
  result.path = std::filesystem::path(dialog.selectedFiles().front().toStdString());
  std::error_code ec;
  // The error code keeps exists from throwing; a check that fails counts as a new file, status 2.
  result.status = std::filesystem::exists(result.path, ec) ? 1 : 2;
  return result;
}

}  // namespace vantrel::ui
