// CAboutDlg: the About box.
#pragma once

#include <QDialog>

namespace verdane::gui {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace verdane::gui
