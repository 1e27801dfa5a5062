// CVerdaneView, the editor of a document (long lines wrap at the window's edge), and CChildFrame,
// the MDI child window that holds one view and is shown maximized whenever it is activated.
#pragma once

#include <QFont>
#include <QMdiSubWindow>
#include <QPlainTextEdit>

namespace verdane::gui {

class CVerdaneDoc;

// A font whose characters all have one width, so that the columns of a data file line up under
// its header: the system's fixed font when it is one, else the first fixed-pitch family found.
QFont FixedWidthFont();

// The existing file that a line of text names by its full path, as the result lines of a run
// summary do ("\t/data/trial.VAR."); empty when the line names none.
QString FileNamedOnLine(const QString& line);

class CVerdaneView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CVerdaneView(CVerdaneDoc* doc, QWidget* parent = nullptr);
  CVerdaneDoc* document() const { return doc_; }
  // The file named on the line of the text cursor (empty when none).
  QString fileAtCursor() const;

 signals:
  // The user asked for the file a line names (a double-click on the line, or "Open" in its
  // context menu).
  void openFileRequested(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CVerdaneDoc* doc_;
};

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  CChildFrame(CVerdaneDoc* doc, int window_number, QWidget* parent = nullptr);
  CVerdaneView* view() const { return view_; }
  CVerdaneDoc* document() const;
  void updateTitle();
  void setWindowNumber(int n) { number_ = n; updateTitle(); }

 signals:
  // Asks whether the window may close (the frame offers to save the last window of a document).
  void closing(CChildFrame* frame, bool* allow);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CVerdaneView* view_;
  int number_;
};

}  // namespace verdane::gui
