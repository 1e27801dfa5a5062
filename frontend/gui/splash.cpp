#include "frontend/gui/splash.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "frontend/gui/texts.h"

namespace verdane::gui {

QPixmap CSplashWnd::picture() {
  QPixmap pm(420, 240);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, pm.height());
  g.setColorAt(0, QColor(34, 102, 51));
  g.setColorAt(1, QColor(168, 204, 102));
  p.fillRect(pm.rect(), g);
  p.setPen(Qt::white);
  QFont big = p.font();
  big.setPointSize(32);
  big.setBold(true);
  p.setFont(big);
  p.drawText(QRect(0, 40, pm.width(), 80), Qt::AlignCenter, T::app_title);
  QFont small = p.font();
  small.setPointSize(11);
  small.setBold(false);
  p.setFont(small);
  p.drawText(QRect(0, 120, pm.width(), 30), Qt::AlignCenter, T::splash_subtitle);
  p.drawText(QRect(0, 180, pm.width(), 30), Qt::AlignCenter, T::about_text);
  return pm;
}

void CSplashWnd::ShowSplashScreen(QWidget* owner, int milliseconds) {
  if (!enabled_ || current_) return;
  auto* splash = new CSplashWnd(owner);
  current_ = splash;
  splash->show();
  splash->raise();
  QTimer::singleShot(milliseconds, splash, &CSplashWnd::hideSplash);
}

CSplashWnd::CSplashWnd(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint), pixmap_(picture()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setCursor(Qt::ArrowCursor);
  setFixedSize(pixmap_.size());
  // A frame shown maximized fills its screen's work area, but the window system may not have
  // grown it yet: the splash is centred on that area, not on the frame's first size.
  QScreen* screen = owner && owner->isMaximized() ? owner->screen() : nullptr;
  QRect area = screen ? screen->availableGeometry()
               : owner && owner->isVisible() ? owner->geometry()
               : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                  : QRect(0, 0, 800, 600);
  move(area.center() - rect().center());
  qApp->installEventFilter(this);
}

CSplashWnd::~CSplashWnd() {
  qApp->removeEventFilter(this);
  if (current_ == this) current_ = nullptr;
}

void CSplashWnd::hideSplash() {
  qApp->removeEventFilter(this);
  QWidget* owner = parentWidget();
  close();
  if (owner) owner->update();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, pixmap_);
}

bool CSplashWnd::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      event->accept();  // no shortcut fires: the key press that follows ends the splash
      return true;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      hideSplash();
      return true;  // the press ends the splash and goes no further
    default:
      return false;
  }
}

}  // namespace verdane::gui
