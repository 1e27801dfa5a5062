/*
 * Routes the program's message and question boxes through two replaceable process-wide hooks,
 * falling back to modal Qt boxes while a hook is empty.
 */
#include "frontend/gui/messages.h"

#include <QMessageBox>

#include "frontend/gui/texts.h"

namespace verdane::gui {
namespace {
// Built on first call, so installing a hook never depends on static initialisation order.
MessageSink& sink() {
  static MessageSink s;
  return s;
}
QuestionAnswerer& answerer() {
  static QuestionAnswerer a;
  return a;
}
}  // namespace

void show_message(QWidget* parent, const QString& text) {
  if (sink()) {
    sink()(text);
    return;
  }
  QMessageBox::information(parent, T::app_title, text, QMessageBox::Ok);
}

// The answerer's result is returned unchanged, so it must use QMessageBox button values.
int ask_question(QWidget* parent, const QString& text) {
  if (answerer()) return answerer()(text);
  return QMessageBox::question(parent, T::app_title, text,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                               QMessageBox::Yes);
}

void set_message_sink(MessageSink s) { sink() = std::move(s); }
void set_question_answerer(QuestionAnswerer a) { answerer() = std::move(a); }

}  // namespace verdane::gui
