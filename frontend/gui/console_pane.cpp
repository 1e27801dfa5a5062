/*
 * Shows the text of a run in a dock pane and sends typed lines and cancel requests out as signals,
 * leaving the run itself to the receiver. Output and notes both go through appendText, while
 * setRunning opens the input controls only during a run.
 */
#include "frontend/gui/console_pane.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "frontend/gui/texts.h"

namespace verdane::gui {

CConsolePane::CConsolePane(QWidget* parent) : QDockWidget(T::console_title, parent) {
  setObjectName("console");
  auto* body = new QWidget(this);
  output_ = new QPlainTextEdit(body);
  output_->setReadOnly(true);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Beyond this many lines the oldest are dropped, which bounds memory on long runs.
  output_->setMaximumBlockCount(20000);
  input_ = new QLineEdit(body);
  input_->setPlaceholderText(T::console_input_hint);
  send_ = new QPushButton(T::console_send, body);
  cancel_ = new QPushButton(T::console_cancel, body);
  auto* row = new QHBoxLayout;
  row->addWidget(input_, 1);
  row->addWidget(send_);
  row->addWidget(cancel_);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(output_, 1);
  layout->addLayout(row);
  setWidget(body);

  auto send = [this] {
    // Copied before the field is cleared; an empty line is sent too.
    const QString line = input_->text();
    input_->clear();
    emit lineEntered(line);
  };
  connect(input_, &QLineEdit::returnPressed, this, send);
  connect(send_, &QPushButton::clicked, this, send);
  connect(cancel_, &QPushButton::clicked, this, &CConsolePane::cancelRequested);
  setRunning(false);
}

void CConsolePane::clear() { output_->clear(); }

// A separate cursor leaves the user's selection alone and can write although the editor is
// read-only.
void CConsolePane::appendText(const QString& text) {
  QTextCursor end(output_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
}

// Starts the note on its own line: after "50%" the note "Done" gives "50%", then "Done" below it.
void CConsolePane::appendNote(const QString& line) {
  QString text = line + QLatin1Char('\n');
  if (!output_->document()->isEmpty() && !output_->toPlainText().endsWith(QLatin1Char('\n')))
    text.prepend(QLatin1Char('\n'));
  appendText(text);
}

void CConsolePane::setRunning(bool running) {
  input_->setEnabled(running);
  send_->setEnabled(running);
  cancel_->setEnabled(running);
  if (running) input_->setFocus();
}

QString CConsolePane::text() const { return output_->toPlainText(); }

}  // namespace verdane::gui
