#include "frontend/gui/child_frame.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include "frontend/gui/document.h"
#include "frontend/gui/texts.h"

namespace verdane::gui {

QFont FixedWidthFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(font).fixedPitch()) return font;
  font.setFamily(QStringLiteral("monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  if (QFontInfo(font).fixedPitch()) return font;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    font.setFamily(family);
    break;
  }
  return font;
}

CVerdaneView::CVerdaneView(CVerdaneDoc* doc, QWidget* parent) : QPlainTextEdit(parent), doc_(doc) {
  setDocument(doc->text());
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setFont(FixedWidthFont());
}

void CVerdaneView::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  // Tab stops every eight characters, as in a terminal, so tabbed columns line up too.
  if (event->type() == QEvent::FontChange) setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
}

CChildFrame::CChildFrame(CVerdaneDoc* doc, int window_number, QWidget* parent)
    : QMdiSubWindow(parent), view_(new CVerdaneView(doc)), number_(window_number) {
  setWidget(view_);
  setAttribute(Qt::WA_DeleteOnClose);
  connect(doc, &CVerdaneDoc::titleChanged, this, &CChildFrame::updateTitle);
  connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
    if (!isMaximized()) showMaximized();
  });
  updateTitle();
}

CVerdaneDoc* CChildFrame::document() const { return view_->document(); }

void CChildFrame::updateTitle() {
  QString title = document()->title();
  if (number_ > 0) title += QString(T::window_number).arg(number_);
  // The frame shows a maximized window's title in its own caption, so no placeholder is used.
  if (document()->isModified()) title += QString(T::modified_mark);
  setWindowTitle(title);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  bool allow = true;
  emit closing(this, &allow);
  if (allow)
    event->accept();
  else
    event->ignore();
}

}  // namespace verdane::gui
