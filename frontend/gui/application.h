// CVerdaneApp: start-up of the window front end.
#pragma once

#include <memory>

#include <QStringList>

namespace verdane::gui {

class CMainFrame;

class CVerdaneApp {
 public:
  // Names the settings (the user's configuration directory: Verdane/Verdane.conf), builds the main
  // frame, shows the splash over it, shows the frame maximized and opens the data files named on
  // the command line (files).
  static std::unique_ptr<CMainFrame> InitInstance(bool splash = true, const QStringList& files = {});
};

}  // namespace verdane::gui
