/*
 * Shows a document's text in an editor inside an MDI window and lets the user open files that the
 * text names. The view edits the document's own text object, not a copy. A double-click or the
 * context menu passes the line under the mouse to FileNamedOnLine, and a path found leaves as
 * openFileRequested; the view opens nothing itself. The window rebuilds its caption from the
 * document's state and leaves the decision to close to whoever handles its closing signal.
 */
#include "frontend/gui/child_frame.h"

#include <memory>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>

#include "frontend/gui/document.h"
#include "frontend/gui/texts.h"

namespace verdane::gui {

// QFontInfo describes the font really matched, not the one asked for, so each choice is tested
// before it is returned. If no family has a fixed pitch, the monospace request is returned as it
// is.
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

QString FileNamedOnLine(const QString& line) {
  // A path begins with "/" at the start of the line's text or after a blank, a tab or a colon; it
  // may hold blanks itself, so the longest candidate that names a file wins. A sentence's closing
  // mark is not part of the name.
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] != QLatin1Char('/')) continue;
    if (i > 0 && !line[i - 1].isSpace() && line[i - 1] != QLatin1Char(':')) continue;
    QString candidate = line.mid(i).trimmed();
    while (!candidate.isEmpty()) {
      QString name = candidate;
      // The first round tries the name as written, the second without closing marks. In "See
      // /data/a b.txt, done" the cut at the last blank leaves "/data/a b.txt,", and the second
      // round finds the file.
      for (int round = 0; round < 2; ++round) {
        if (QFileInfo(name).isFile()) return QFileInfo(name).absoluteFilePath();
        while (!name.isEmpty() && QStringLiteral(".,;:").contains(name.back())) name.chop(1);
      }
      const qsizetype blank = candidate.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
      if (blank <= 0) break;
      candidate = candidate.left(blank).trimmed();
    }
  }
  return {};
}

CVerdaneView::CVerdaneView(CVerdaneDoc* doc, QWidget* parent) : QPlainTextEdit(parent), doc_(doc) {
  setDocument(doc->text());
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A changed font raises FontChange, where changeEvent sets the tab stops; they are stored in the
  // document, so setDocument comes first.
  setFont(FixedWidthFont());
}

void CVerdaneView::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  // Tab stops every eight characters, as in a terminal, so tabbed columns line up too.
  if (event->type() == QEvent::FontChange) setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
}

QString CVerdaneView::fileAtCursor() const { return FileNamedOnLine(textCursor().block().text()); }

void CVerdaneView::contextMenuEvent(QContextMenuEvent* event) {
  // The caller owns the standard menu; the added action is its child and goes with it.
  std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
  const QString path = FileNamedOnLine(cursorForPosition(event->pos()).block().text());
  if (!path.isEmpty()) {
    QAction* first = menu->actions().value(0);
    auto* open = new QAction(QString(T::open_named_file).arg(QFileInfo(path).fileName()), menu.get());
    open->setObjectName("view.openNamedFile");
    connect(open, &QAction::triggered, this, [this, path] { emit openFileRequested(path); });
    menu->insertAction(first, open);
    menu->insertSeparator(first);
  }
  menu->exec(event->globalPos());
}

void CVerdaneView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QString path = FileNamedOnLine(cursorForPosition(event->position().toPoint()).block().text());
  // Other double-clicks keep the editor's usual word selection.
  if (path.isEmpty() || event->button() != Qt::LeftButton) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    return;
  }
  event->accept();
  emit openFileRequested(path);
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
  // A number of 0 or less leaves the caption unnumbered.
  if (number_ > 0) title += QString(T::window_number).arg(number_);
  // The frame shows a maximized window's title in its own caption, so no placeholder is used.
  if (document()->isModified()) title += QString(T::modified_mark);
  setWindowTitle(title);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // Stays true if no slot objects. Slots must be connected directly, since they write to this
  // local through the pointer.
  bool allow = true;
  emit closing(this, &allow);
  if (allow)
    event->accept();
  else
    event->ignore();
}

}  // namespace verdane::gui
