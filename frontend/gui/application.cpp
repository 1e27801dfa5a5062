#include "frontend/gui/application.h"

#include <QApplication>

#include "frontend/gui/main_frame.h"
#include "frontend/gui/splash.h"
#include "frontend/gui/texts.h"

namespace verdane::gui {

std::unique_ptr<CMainFrame> CVerdaneApp::InitInstance(bool splash, const QStringList& files) {
  QCoreApplication::setOrganizationName(T::app_title);
  QCoreApplication::setApplicationName(T::app_title);
  // No display name: the window system would add " — Verdane" to every caption, which already
  // names the program ("Verdane - [trial.txt]").
  QApplication::setWindowIcon(QIcon(CSplashWnd::picture().scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  auto frame = std::make_unique<CMainFrame>();
  frame->showMaximized();
  CSplashWnd::EnableSplashScreen(splash);
  CSplashWnd::ShowSplashScreen(frame.get());
  for (const QString& file : files) frame->openDocument(file);
  return frame;
}

}  // namespace verdane::gui
