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

class CVerdaneView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CVerdaneView(CVerdaneDoc* doc, QWidget* parent = nullptr);
  CVerdaneDoc* document() const { return doc_; }

 protected:
  void changeEvent(QEvent* event) override;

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
