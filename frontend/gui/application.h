// CVerdaneApp: start-up of the window front end.
#pragma once

#include <memory>

namespace verdane::gui {

class CMainFrame;

class CVerdaneApp {
 public:
  // Names the settings (the user's configuration directory: Verdane/Verdane.conf), builds the main
  // frame, shows the splash over it and shows the frame maximized. No document is opened, not even
  // one named on the command line.
  static std::unique_ptr<CMainFrame> InitInstance(bool splash = true);
};

}  // namespace verdane::gui
