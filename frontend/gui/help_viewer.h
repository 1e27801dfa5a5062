// The help window: our HTML pages (compiled into the program) in a browser with back, forward and
// contents.
#pragma once

#include <QMainWindow>

class QTextBrowser;

namespace verdane::gui {

class CHelpViewer : public QMainWindow {
  Q_OBJECT
 public:
  explicit CHelpViewer(QWidget* parent = nullptr);
  // Shows a page ("index.html", "methods.html#agronomy").
  void showTopic(const QString& page);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace verdane::gui
