// verdane: the window front end of the suite.
#include <QApplication>

#include "frontend/gui/application.h"
#include "frontend/gui/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto frame = verdane::gui::CVerdaneApp::InitInstance(true, QApplication::arguments().mid(1));
  return app.exec();
}
