/*
 * Lays out the two kinds of secondary panel, with the controls as Qt children that the panel
 * deletes. ToolPanel leaves body empty for its tool, while ErrorPanel creates a message box only
 * on request, and its text methods depend on that choice.
 */
#include "window/tool_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

ToolPanel::ToolPanel(const std::string& title) : ui::Panel(title) {
  auto* column = new QVBoxLayout(this);
  body = new QVBoxLayout;
  // Stretch 1 gives body the spare height, which keeps the Close row at the bottom.
  column->addLayout(body, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  close = new QPushButton(tr("Close"), this);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  resize(360, 240);
}

ErrorPanel::ErrorPanel(const std::string& title, const std::string& fixedText, bool withMessageBox)
    : ui::Panel(title) {
  auto* column = new QVBoxLayout(this);
  if (!fixedText.empty()) column->addWidget(new QLabel(QString::fromStdString(fixedText), this));
  if (withMessageBox) {
    messageBox = new QPlainTextEdit(this);
    messageBox->setReadOnly(true);
    column->addWidget(messageBox, 1);
  }
  ok = new QPushButton(tr("Ok"), this);
  column->addWidget(ok, 0, Qt::AlignRight);
  resize(320, withMessageBox ? 160 : 100);
}

void ErrorPanel::setMessage(const std::string& text) {
  // On a panel without a message box the text is dropped, and message() returns an empty string.
  if (messageBox != nullptr) messageBox->setPlainText(QString::fromStdString(text));
}

std::string ErrorPanel::message() const {
  return messageBox != nullptr ? messageBox->toPlainText().toStdString() : std::string();
}

}  // namespace vantrel
