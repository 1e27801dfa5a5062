// Message boxes of the front end, through one door so that tests can read them instead of
// clicking them away.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace verdane::gui {

// Shows text in a modal box with an OK button (the title is the application's).
void show_message(QWidget* parent, const QString& text);

// Asks a yes/no/cancel question; returns QMessageBox::StandardButton values.
int ask_question(QWidget* parent, const QString& text);

// Tests replace the boxes: the sink receives every text; the answerer gives the button.
using MessageSink = std::function<void(const QString&)>;
using QuestionAnswerer = std::function<int(const QString&)>;
void set_message_sink(MessageSink sink);
void set_question_answerer(QuestionAnswerer answerer);

}  // namespace verdane::gui
