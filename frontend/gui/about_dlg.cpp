/*
 * Builds the About box in its constructor: an icon, the text and a default OK button side by side,
 * with the button closing the dialog through accept.
 */
#include "frontend/gui/about_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "frontend/gui/texts.h"

namespace verdane::gui {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(T::about_caption);
  auto* icon = new QLabel(this);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  // Without a window icon the pixmap is null, so a standard icon of the style takes its place.
  if (icon->pixmap().isNull())
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
  auto* text = new QLabel(T::about_text, this);
  auto* ok = new QPushButton(T::ok, this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(text, 1);
  row->addWidget(ok);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(row);
}

}  // namespace verdane::gui
