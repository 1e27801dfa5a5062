// CSplashWnd: the start-up picture over the main frame. It goes after 3000 ms or at the first key
// or mouse-button press, which it swallows.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace verdane::gui {

class CSplashWnd : public QWidget {
  Q_OBJECT
 public:
  // Shows the splash over owner unless showing is off or a splash is already on screen.
  static void ShowSplashScreen(QWidget* owner, int milliseconds = 3000);
  static void EnableSplashScreen(bool enable) { enabled_ = enable; }
  static CSplashWnd* current() { return current_; }
  // The picture (drawn here: the suite's name and version).
  static QPixmap picture();

  void hideSplash();

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit CSplashWnd(QWidget* owner);
  ~CSplashWnd() override;
  QPixmap pixmap_;
  static inline bool enabled_ = true;
  static inline QPointer<CSplashWnd> current_;
};

}  // namespace verdane::gui
