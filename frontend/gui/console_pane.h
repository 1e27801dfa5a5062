// The console pane: what the running programs print, and a line for the answers the user types to
// them; "Cancel" ends the running program.
#pragma once

#include <QDockWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace verdane::gui {

class CConsolePane : public QDockWidget {
  Q_OBJECT
 public:
  explicit CConsolePane(QWidget* parent = nullptr);

  void clear();
  void appendText(const QString& text);  // as the program wrote it (no line end added)
  void appendNote(const QString& line);  // a line of the front end's own
  void setRunning(bool running);
  QString text() const;

  QPlainTextEdit* output() const { return output_; }
  QLineEdit* input() const { return input_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  void lineEntered(const QString& line);
  void cancelRequested();

 private:
  QPlainTextEdit* output_;
  QLineEdit* input_;
  QPushButton* send_;
  QPushButton* cancel_;
};

}  // namespace verdane::gui
