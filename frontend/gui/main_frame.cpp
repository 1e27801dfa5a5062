/*
 * Builds the main window and ties together editor windows, documents, menus, recent files and
 * analysis runs. A Method command goes through OnMethodCommand to runMethod, which shows the
 * options dialog, then to startRun, which settles saving and the header check before the session
 * starts; the result, or a refusal, ends in runFinished. Menus follow the active editor window and
 * the state of the run. Because modal boxes can shift activation, the window the user picked is
 * remembered in chosen_ and put back after a box opened through runDialog, message or question.
 */
#include "frontend/gui/main_frame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

#include "frontend/core/catalog.h"
#include "frontend/core/textfile.h"
#include "frontend/gui/about_dlg.h"
#include "frontend/gui/child_frame.h"
#include "frontend/gui/console_pane.h"
#include "frontend/gui/dialogs/cluster_dlg.h"
#include "frontend/gui/dialogs/diallel_dlg.h"
#include "frontend/gui/dialogs/germplasm_dlg.h"
#include "frontend/gui/dialogs/linkage_map_dlg.h"
#include "frontend/gui/dialogs/microarray_dlg.h"
#include "frontend/gui/dialogs/qtl_dlg.h"
#include "frontend/gui/dialogs/seed_dlg.h"
#include "frontend/gui/dialogs/trial_dlg.h"
#include "frontend/gui/document.h"
#include "frontend/gui/help_viewer.h"
#include "frontend/gui/messages.h"
#include "frontend/gui/run_messages.h"
#include "frontend/gui/splash.h"
#include "platform/process.h"

namespace verdane::gui {

namespace {
// Both the number of menu slots and the cap on the stored list; updateRecentMenu puts entry i into
// slot i, so an entry beyond the slots could not be shown.
constexpr int kRecentFiles = 6;
// The settings key of the list. Renaming it would leave lists stored under the old key unread.
constexpr char kRecentKey[] = "Recent File List";
}  // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent),
      mdi_(new QMdiArea(this)),
      console_(new CConsolePane(this)),
      session_(new RunSession(this)),
      program_dir_(QString::fromStdString(executable_directory())) {
  setWindowTitle(T::app_title);
  setObjectName("mainFrame");
  setCentralWidget(mdi_);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(true);
  addDockWidget(Qt::BottomDockWidgetArea, console_);
  console_->hide();

  // The order matters: the menus and toolbar look up entries of actions_, the toolbar and status
  // bar add their toggles to view_menu_, and loadRecentFiles needs the recent actions and their
  // separator. updateMenus works on the finished menus, so it comes last.
  createActions();
  createMenus();
  createToolBar();
  createStatusBar();
  loadRecentFiles();
  updateMenus();

  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
    // A window activated while a message box or dialog is up, or as one closes, is not the
    // user's choice: the window system hands activation around then.
    if (w && !QApplication::activeModalWidget() && !restoring_ && modal_depth_ == 0) chosen_ = w;
    updateMenus();
    updateTitle();
  });
  // The line is echoed with its line end before it is sent, so a typed answer stands ahead of the
  // output it brings.
  connect(console_, &CConsolePane::lineEntered, this, [this](const QString& line) {
    console_->appendText(line + QLatin1Char('\n'));
    session_->sendLine(line);
  });
  connect(console_, &CConsolePane::cancelRequested, session_, &RunSession::cancel);
  connect(session_, &RunSession::output, console_, &CConsolePane::appendText);
  connect(session_, &RunSession::note, this, [this](const QString& line) {
    console_->appendNote(line);
    setStatus(line);
  });
  connect(session_, &RunSession::finished, this, &CMainFrame::runFinished);
}

CMainFrame::~CMainFrame() {
  destroying_ = true;  // the windows that go with the frame change no menu
  // A chain still running is ended before the method groups it uses go.
  delete session_;
  session_ = nullptr;
  // The editor windows and documents are child objects, deleted by the base class destructors
  // after this class's own members are gone. Their signals would then run handlers that use those
  // members, so the connections are cut while everything still exists.
  disconnect(mdi_, nullptr, this, nullptr);
  for (QMdiSubWindow* w : mdi_->subWindowList()) disconnect(w, nullptr, this, nullptr);
  for (CVerdaneDoc* doc : docs_) disconnect(doc, nullptr, this, nullptr);
  saveRecentFiles();
}

// Uses find because operator[] would add an empty entry for an unknown name; such a name gives
// nullptr here.
QAction* CMainFrame::action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::createActions() {
  // Creates an action, files it under its name and connects it. With document_only set it also
  // joins document_actions_, which updateMenus hides or disables while no editor window is open.
  auto make = [this](const char* name, QKeySequence key, auto slot, bool document_only = false) {
    const ActionText& t = action_text(name);
    auto* a = new QAction(t.text, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setStatusTip(t.tip);
    connect(a, &QAction::triggered, this, slot);
    actions_[name] = a;
    if (document_only) document_actions_ << a;
    return a;
  };
  auto* s = style();
  make("file.new", QKeySequence::New, [this] { newDocument(); })->setIcon(s->standardIcon(QStyle::SP_FileIcon));
  make("file.open", QKeySequence::Open, [this] { fileOpen(); })->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  make("file.close", {}, [this] { if (auto* d = activeDocument()) closeDocument(d); }, true);
  make("file.save", QKeySequence::Save, [this] { if (auto* d = activeDocument()) saveDocument(d); }, true)
      ->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
  make("file.saveAs", {}, [this] { if (auto* d = activeDocument()) saveDocumentAs(d); }, true);
  make("file.print", QKeySequence::Print, [this] { filePrint(); }, true)->setIcon(QIcon::fromTheme("document-print"));
  make("file.printPreview", {}, [this] { filePrintPreview(); }, true);
  make("file.printSetup", {}, [this] { filePrintSetup(); });
  make("file.exit", QKeySequence::Quit, [this] { close(); });

  // The edit commands differ only in the editor function they call, so that is passed as a member
  // pointer. The target window is looked up when the action fires, which lets one action serve
  // whichever editor is active then.
  auto edit = [this](const char* name, QList<QKeySequence> keys, void (QPlainTextEdit::*member)()) {
    const ActionText& t = action_text(name);
    QAction* a = actions_[name] = new QAction(t.text, this);
    a->setObjectName(name);
    a->setShortcuts(keys);
    a->setStatusTip(t.tip);
    connect(a, &QAction::triggered, this, [this, member] {
      if (auto* f = activeFrame()) (f->view()->*member)();
    });
    document_actions_ << a;
    return a;
  };
  edit("edit.undo", {QKeySequence::Undo, QKeySequence(Qt::ALT | Qt::Key_Backspace)}, &QPlainTextEdit::undo);
  edit("edit.cut", {QKeySequence::Cut, QKeySequence(Qt::SHIFT | Qt::Key_Delete)}, &QPlainTextEdit::cut)
      ->setIcon(QIcon::fromTheme("edit-cut"));
  edit("edit.copy", {QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::Key_Insert)}, &QPlainTextEdit::copy)
      ->setIcon(QIcon::fromTheme("edit-copy"));
  edit("edit.paste", {QKeySequence::Paste, QKeySequence(Qt::SHIFT | Qt::Key_Insert)}, &QPlainTextEdit::paste)
      ->setIcon(QIcon::fromTheme("edit-paste"));

  make("window.new", {}, [this] { if (auto* d = activeDocument()) newWindow(d); }, true);
  make("window.cascade", {}, [this] { mdi_->cascadeSubWindows(); }, true);
  make("window.tile", {}, [this] { mdi_->tileSubWindows(); }, true);
  make("window.arrange", {}, [this] { arrangeIcons(); }, true);
  make("window.next", QKeySequence(Qt::Key_F6), [this] { mdi_->activateNextSubWindow(); }, true);
  make("window.previous", QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { mdi_->activatePreviousSubWindow(); }, true);
  // These two are in no menu or toolbar, and a shortcut works only for an action that belongs to a
  // widget, so the frame itself takes them.
  addAction(actions_["window.next"]);
  addAction(actions_["window.previous"]);

  make("help.about", {}, [this] {
    CAboutDlg about(this);
    about.exec();
  })->setIcon(s->standardIcon(QStyle::SP_MessageBoxQuestion));
  make("help.method", QKeySequence::HelpContents, [this] { helpViewer()->showTopic("index.html"); }, true);

  // Each table entry gets an action, even one with an empty text that createMenus leaves out; it
  // can still be reached through action() by its "method.<command>" name. The command number is
  // copied into the handler because m lasts for one pass of the loop only.
  for (const MethodCommand& m : method_commands()) {
    const QString name = QStringLiteral("method.%1").arg(m.command);
    const QString text = m.text;
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    a->setStatusTip(text.trimmed());
    connect(a, &QAction::triggered, this, [this, c = m.command] { OnMethodCommand(c); });
    actions_[name] = a;
    method_actions_ << a;
  }

  // The slots are made once and start hidden. updateRecentMenu later fills in text and path, and
  // the handler reads the path from the action's data when it fires, so it follows the list as it
  // changes.
  for (int i = 0; i < kRecentFiles; ++i) {
    auto* a = new QAction(this);
    a->setVisible(false);
    a->setObjectName(QStringLiteral("file.recent%1").arg(i + 1));
    connect(a, &QAction::triggered, this, [this, a] { openDocument(a->data().toString()); });
    recent_actions_ << a;
    actions_[a->objectName()] = a;
  }
}

void CMainFrame::createMenus() {
  file_menu_ = menuBar()->addMenu(T::menu_file);
  for (const char* name : {"file.new", "file.open", "file.close", "file.save", "file.saveAs"})
    file_menu_->addAction(actions_[name]);
  file_menu_->addSeparator();
  for (const char* name : {"file.print", "file.printPreview", "file.printSetup"})
    file_menu_->addAction(actions_[name]);
  // Kept in a member because updateRecentMenu hides it together with an empty list.
  recent_separator_ = file_menu_->addSeparator();
  for (auto* a : recent_actions_) file_menu_->addAction(a);
  file_menu_->addSeparator();
  file_menu_->addAction(actions_["file.exit"]);

  edit_menu_ = menuBar()->addMenu(T::menu_edit);
  for (const char* name : {"edit.undo"}) edit_menu_->addAction(actions_[name]);
  edit_menu_->addSeparator();
  for (const char* name : {"edit.cut", "edit.copy", "edit.paste"}) edit_menu_->addAction(actions_[name]);

  view_menu_ = menuBar()->addMenu(T::menu_view);

  method_menu_ = menuBar()->addMenu(T::menu_method);
  std::map<QString, QMenu*> submenus;
  for (const MethodCommand& m : method_commands()) {
    if (QString(m.text).isEmpty()) continue;  // commands without a menu item
    QAction* a = actions_[QStringLiteral("method.%1").arg(m.command)];
    const QString sub = m.submenu;
    if (sub.isEmpty()) {
      method_menu_->addAction(a);
      continue;
    }
    // A reference into the map: the first command that names a submenu finds a null entry and the
    // new menu is stored through it, while later commands with the same name reuse it. Submenus
    // therefore appear in the order the table first mentions them.
    QMenu*& menu = submenus[sub];
    if (!menu) menu = method_menu_->addMenu(sub);
    menu->addAction(a);
  }

  window_menu_ = menuBar()->addMenu(T::menu_window);
  for (const char* name : {"window.new", "window.cascade", "window.tile", "window.arrange"})
    window_menu_->addAction(actions_[name]);
  // Then the open windows, the active one ticked.
  connect(window_menu_, &QMenu::aboutToShow, this, [this] {
    // The list is rebuilt at each opening, so titles and the tick are current. Deleting an action
    // also takes it out of the menu, and the separator is in the list too, so none pile up.
    for (QAction* a : window_list_) delete a;
    window_list_.clear();
    const auto windows = mdi_->subWindowList();
    if (!windows.isEmpty()) window_list_ << window_menu_->addSeparator();
    for (int i = 0; i < windows.size(); ++i) {
      QMdiSubWindow* w = windows[i];
      QAction* a = window_menu_->addAction(QString(T::numbered_item).arg(i + 1).arg(w->windowTitle()));
      a->setCheckable(true);
      a->setChecked(w == mdi_->activeSubWindow());
      connect(a, &QAction::triggered, this, [this, w] { choose(w); });
      window_list_ << a;
    }
  });

  help_menu_ = menuBar()->addMenu(T::menu_help);
  help_menu_->addAction(actions_["help.about"]);
  help_menu_->addAction(actions_["help.method"]);
}

void CMainFrame::createToolBar() {
  toolbar_ = addToolBar(T::toolbar_title);
  toolbar_->setObjectName("toolbar");
  for (const char* name : {"file.new", "file.open", "file.save"}) toolbar_->addAction(actions_[name]);
  toolbar_->addSeparator();
  for (const char* name : {"edit.cut", "edit.copy", "edit.paste"}) toolbar_->addAction(actions_[name]);
  toolbar_->addSeparator();
  toolbar_->addAction(actions_["file.print"]);
  toolbar_->addSeparator();
  toolbar_->addAction(actions_["help.about"]);
  // Qt's own toggle action stays in step with the toolbar however it is shown or hidden, so no
  // handler is needed.
  QAction* t = toolbar_->toggleViewAction();
  t->setText(T::view_toolbar);
  t->setObjectName("view.toolbar");
  actions_["view.toolbar"] = t;
  view_menu_->addAction(t);
}

void CMainFrame::createStatusBar() {
  // The lasting text ("Ready", or how the last run went); the prompts of the commands show over it
  // while the pointer is on them.
  status_ = new QLabel(T::ready, this);
  status_->setObjectName("status");
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long failure does not widen the frame
  // Widgets added this way are covered by temporary messages such as status tips; the indicators
  // below are added as permanent ones and stay visible.
  statusBar()->addWidget(status_, 1);
  for (const char* indicator : T::indicators) {
    auto* label = new QLabel(indicator, this);
    label->setEnabled(false);
    statusBar()->addPermanentWidget(label);
  }
  auto* a = new QAction(T::view_status_bar, this);
  a->setObjectName("view.statusBar");
  a->setCheckable(true);
  a->setChecked(true);
  connect(a, &QAction::toggled, statusBar(), &QWidget::setVisible);
  actions_["view.statusBar"] = a;
  view_menu_->addAction(a);
  // The console pane, once closed, comes back from here.
  QAction* c = console_->toggleViewAction();
  c->setText(T::view_console);
  c->setObjectName("view.console");
  actions_["view.console"] = c;
  view_menu_->addAction(c);
}

// The short menu while no document window is open; the document menu (with Edit, Method and
// Window) while one is.
void CMainFrame::updateMenus() {
  if (destroying_) return;
  // This one test decides between the short and the full menu, and it goes through the chosen
  // window first, so a passing loss of activation does not strip the menus.
  const bool has_doc = activeFrame() != nullptr;
  // Save and Print stay on the toolbar (disabled without a document) but leave the File menu.
  const QList<QAction*> on_toolbar = {actions_["file.save"], actions_["file.print"], actions_["edit.cut"],
                                      actions_["edit.copy"], actions_["edit.paste"]};
  for (auto* a : document_actions_) {
    // An action in on_toolbar stays visible but greyed without a document; the other document
    // actions vanish.
    a->setVisible(has_doc || on_toolbar.contains(a));
    a->setEnabled(has_doc);
  }
  // Save and Print are taken out and put back together, so looking for Save answers for both.
  // Without this check a repeated call with a document open would insert them again needlessly.
  const bool in_menu = file_menu_->actions().contains(actions_["file.save"]);
  if (!has_doc && in_menu) {
    file_menu_->removeAction(actions_["file.save"]);
    file_menu_->removeAction(actions_["file.print"]);
  } else if (has_doc && !in_menu) {
    // Each is inserted before its fixed neighbour, which restores the order createMenus gave: Save
    // before Save As, Print before Print Preview.
    file_menu_->insertAction(actions_["file.saveAs"], actions_["file.save"]);
    file_menu_->insertAction(actions_["file.printPreview"], actions_["file.print"]);
  }
  edit_menu_->menuAction()->setVisible(has_doc);
  method_menu_->menuAction()->setVisible(has_doc);
  window_menu_->menuAction()->setVisible(has_doc);
  // Method commands are also greyed during a run, so this function has to be called again when a
  // run starts and when it ends.
  for (auto* a : method_actions_) a->setEnabled(has_doc && !session_->running());
}

void CMainFrame::updateTitle() {
  if (destroying_) return;
  // A maximized editor window adds " - [<its title>]" to the caption by itself.
  setWindowTitle(T::app_title);
}

CVerdaneDoc* CMainFrame::activeDocument() const {
  auto* f = activeFrame();
  return f ? f->document() : nullptr;
}

// The user's remembered window comes first, then the area's active one. When neither exists but
// windows are open, the current window is used, since the area may report no active window while
// focus lies elsewhere. The result is nullptr without an editor window.
CChildFrame* CMainFrame::activeFrame() const {
  if (QMdiSubWindow* chosen = chosenWindow()) return qobject_cast<CChildFrame*>(chosen);
  QMdiSubWindow* w = mdi_->activeSubWindow();
  if (!w && !mdi_->subWindowList().isEmpty()) w = mdi_->currentSubWindow();
  return qobject_cast<CChildFrame*>(w);
}

QList<CChildFrame*> CMainFrame::framesOf(CVerdaneDoc* doc) const {
  QList<CChildFrame*> frames;
  // Creation order, unlike stacking order, does not change when windows are activated, so the
  // numbers given by renumberFrames and the first frame picked by openDocument stay stable.
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (auto* f = qobject_cast<CChildFrame*>(w); f && f->document() == doc) frames << f;
  return frames;
}

void CMainFrame::renumberFrames(CVerdaneDoc* doc) {
  const auto frames = framesOf(doc);
  // A single window gets 0 and two windows get 1 and 2, so the numbers change when a second window
  // opens or the last but one closes.
  for (int i = 0; i < frames.size(); ++i) frames[i]->setWindowNumber(frames.size() > 1 ? i + 1 : 0);
}

CChildFrame* CMainFrame::newWindow(CVerdaneDoc* doc) {
  auto* frame = new CChildFrame(doc, 0);
  mdi_->addSubWindow(frame);
  connect(frame->view(), &CVerdaneView::openFileRequested, this, [this](const QString& path) { openDocument(path); });
  connect(frame, &CChildFrame::closing, this, &CMainFrame::onFrameClosing);
  connect(frame, &QObject::destroyed, this, [this, doc] { onFrameDestroyed(doc); });
  connect(doc, &CVerdaneDoc::titleChanged, this, &CMainFrame::updateTitle);
  // Run after the new window is in the area, so that framesOf counts it; the document's earlier
  // windows are renumbered in the same pass.
  renumberFrames(doc);
  frame->showMaximized();
  // Records the window as the user's choice directly, because the activation handler ignores
  // windows activated while a modal box is up.
  choose(frame);
  updateMenus();
  updateTitle();
  return frame;
}

CVerdaneDoc* CMainFrame::newDocument() {
  auto* doc = new CVerdaneDoc(this);
  // The counter rises with each new document and is never lowered here, so a number is not used
  // twice in one session.
  doc->setNewNumber(++new_count_);
  docs_ << doc;
  newWindow(doc);
  return doc;
}

CVerdaneDoc* CMainFrame::openDocument(const QString& path) {
  // Documents are matched by absolute path text, so the same file given as a relative path is
  // found among those already open.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  for (auto* doc : docs_) {
    if (doc->pathName() == absolute) {
      // An open document is brought forward and not read again, which keeps unsaved edits. A
      // caller that wants the disk contents must load them first, as runFinished does.
      if (auto frames = framesOf(doc); !frames.isEmpty()) choose(frames.first());
      addRecentFile(absolute);
      return doc;
    }
  }
  auto* doc = new CVerdaneDoc(this);
  QString error;
  if (!doc->load(absolute, error)) {
    // The document is not yet in docs_ and has no window, so it can be deleted at once. The path
    // also leaves the recent list, since its entry would lead to the same failure.
    delete doc;
    message(QString(T::cannot_open).arg(absolute, error));
    recent_.removeAll(absolute);
    updateRecentMenu();
    return nullptr;
  }
  docs_ << doc;
  newWindow(doc);
  addRecentFile(absolute);
  // UTF-16 or UTF-32 text (or no text at all) shows as garbage: said now, not first at Run.
  if (const std::string why = frontend::NotPlainTextFile(absolute.toStdString()); !why.empty())
    message(QString(T::not_plain_text_shown).arg(QString::fromStdString(why)));
  return doc;
}

bool CMainFrame::saveDocument(CVerdaneDoc* doc) {
  if (doc->pathName().isEmpty()) return saveDocumentAs(doc);
  QString error;
  if (!doc->save(doc->pathName(), error)) {
    message(QString(T::cannot_save).arg(doc->pathName(), error));
    return false;
  }
  // Replaces what the status line said before, such as the outcome of the last run.
  setStatus(T::ready);
  return true;
}

bool CMainFrame::saveDocumentAs(CVerdaneDoc* doc, const QString& given) {
  // A path passed in skips the file dialog. With an empty one the user is asked, and cancelling
  // returns false, which also stops a close or a run that was waiting for the save.
  QString path = given;
  if (path.isEmpty()) {
    path = QFileDialog::getSaveFileName(this, T::save_as_caption, doc->pathName().isEmpty() ? doc->title() + ".txt" : doc->pathName(),
                                        T::doc_filter);
    if (path.isEmpty()) return false;
  }
  QString error;
  if (!doc->save(path, error)) {
    message(QString(T::cannot_save).arg(path, error));
    return false;
  }
  // Takes the path from the document, since save has just turned it into an absolute one, the form
  // in which openDocument adds and removes entries.
  addRecentFile(doc->pathName());
  return true;
}

// Returns false when the user cancels or the save fails, and then no window has been closed.
// Choosing No goes on and drops the edits.
bool CMainFrame::closeDocument(CVerdaneDoc* doc) {
  if (doc->isModified()) {
    switch (question(QString(T::save_on_close).arg(doc->title()))) {
      case QMessageBox::Yes:
        if (!saveDocument(doc)) return false;
        break;
      case QMessageBox::No:
        break;
      default:
        return false;
    }
  }
  doc->text()->setModified(false);  // answered: the windows close without asking again
  // framesOf returns a separate list, so windows leaving the area during the loop do not disturb
  // it.
  for (auto* f : framesOf(doc)) {
    f->close();
  }
  return true;
}

void CMainFrame::onFrameClosing(CChildFrame* frame, bool* allow) {
  CVerdaneDoc* doc = frame->document();
  // Another window still shows the document, or nothing would be lost: *allow keeps the caller's
  // value and no question is put. After closeDocument has cleared the modified flag, its windows
  // pass through here as well.
  if (framesOf(doc).size() > 1 || !doc->isModified()) return;
  switch (question(QString(T::save_on_close).arg(doc->title()))) {
    case QMessageBox::Yes:
      *allow = saveDocument(doc);
      break;
    case QMessageBox::No:
      break;
    default:
      *allow = false;
  }
}

void CMainFrame::onFrameDestroyed(CVerdaneDoc* doc) {
  if (destroying_) return;
  // Closing the last window of a document closes the document.
  if (framesOf(doc).isEmpty() && docs_.contains(doc)) {
    docs_.removeAll(doc);
    // Deletion waits for the event loop, so the document stays valid for code still running on the
    // way out of the window's destruction.
    doc->deleteLater();
  } else if (docs_.contains(doc)) {
    renumberFrames(doc);
  }
  updateMenus();
  updateTitle();
}

// Lines the minimized windows up along the bottom edge from left to right. With widths of 160 they
// land at x = 0, 160 and 320; windows that are not minimized take up no space in the row.
void CMainFrame::arrangeIcons() {
  int x = 0;
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, mdi_->viewport()->height() - w->height());
    x += w->width();
  }
}

void CMainFrame::filePrint() {
  auto* f = activeFrame();
  if (!f) return;
  // printer_ is shared by printing, preview and page setup, so settings made in one carry over to
  // the others.
  QPrintDialog dialog(&printer_, this);
  if (dialog.exec() == QDialog::Accepted) f->view()->print(&printer_);
}

void CMainFrame::filePrintPreview() {
  auto* f = activeFrame();
  if (!f) return;
  QPrintPreviewDialog preview(&printer_, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, f->view(), &QPlainTextEdit::print);
  preview.exec();
}

void CMainFrame::filePrintSetup() {
  QPageSetupDialog dialog(&printer_, this);
  dialog.exec();
}

void CMainFrame::loadRecentFiles() {
  QSettings settings;
  recent_ = settings.value(kRecentKey).toStringList();
  while (recent_.size() > kRecentFiles) recent_.removeLast();
  updateRecentMenu();
}

void CMainFrame::saveRecentFiles() const {
  QSettings settings;
  settings.setValue(kRecentKey, recent_);
}

void CMainFrame::addRecentFile(const QString& path) {
  // Removing the path first moves a known file to the top instead of listing it twice: with A, B,
  // C listed, opening C gives C, A, B. A seventh file pushes out the oldest.
  recent_.removeAll(path);
  recent_.prepend(path);
  while (recent_.size() > kRecentFiles) recent_.removeLast();
  updateRecentMenu();
  // Stored at each change and not only on exit, so the list does not depend on an orderly end of
  // the program.
  saveRecentFiles();
}

void CMainFrame::updateRecentMenu() {
  for (int i = 0; i < kRecentFiles; ++i) {
    QAction* a = recent_actions_[i];
    if (i < recent_.size()) {
      a->setText(QString(T::numbered_item).arg(i + 1).arg(QFileInfo(recent_[i]).fileName()));
      a->setData(recent_[i]);
      a->setStatusTip(recent_[i]);
      a->setVisible(true);
    } else {
      a->setVisible(false);
    }
  }
  recent_separator_->setVisible(!recent_.isEmpty());
}

CHelpViewer* CMainFrame::helpViewer() {
  // Created on first use and then reused, so later calls reach the same window and its page
  // history.
  if (!help_) help_ = new CHelpViewer(this);
  help_->setWindowFlag(Qt::Window);
  return help_;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Any dragged URL is accepted here; dropEvent then opens the ones that are local files and
  // passes over the rest.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) openDocument(url.toLocalFile());
  event->acceptProposedAction();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The run is asked about first but ended only after every document has agreed to close, so
  // cancelling at a later question leaves it going.
  if (session_->running() && question(T::close_while_running) != QMessageBox::Yes) {
    event->ignore();
    return;
  }
  // Loops over a copy, because closing a document's last window removes it from docs_ through
  // onFrameDestroyed.
  for (auto* doc : QList<CVerdaneDoc*>(docs_)) {
    if (!closeDocument(doc)) {
      event->ignore();  // the user stays, and so does the run
      return;
    }
  }
  session_->cancel();  // the frame goes: the running program is ended
  saveRecentFiles();
  event->accept();
}

void CMainFrame::setStatus(const QString& text) {
  status_->setText(text);
  // The label may be cut off, as it does not widen the frame, so the tooltip carries the full
  // text. The temporary message is cleared to uncover the label.
  status_->setToolTip(text);
  statusBar()->clearMessage();
}

QString CMainFrame::statusText() const { return status_->text(); }

// File > Open starts where the active document lies (the results of its runs lie beside it) and
// keeps the file kind chosen last.
void CMainFrame::fileOpen() {
  QString start;
  if (CVerdaneDoc* doc = activeDocument(); doc && !doc->pathName().isEmpty())
    start = QFileInfo(doc->pathName()).absolutePath();
  QFileDialog dialog(this, T::open_caption, start);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(items(T::open_filters));
  // An empty filter means no file has been chosen yet in this session, and the dialog then keeps
  // its own first choice. The member is updated only after an accepted dialog.
  if (!open_filter_.isEmpty()) dialog.selectNameFilter(open_filter_);
  if (runDialog(dialog) != QDialog::Accepted) return;
  open_filter_ = dialog.selectedNameFilter();
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) openDocument(chosen.first());
}

int CMainFrame::runDialog(QDialog& dialog) {
  // A counter and not a flag, because one box can open while another is up: a message shown from
  // inside a dialog takes it from 1 to 2 and back to 1, and activations stay ignored until it
  // reaches 0.
  ++modal_depth_;
  // A function set in dialog_runner_ takes the place of exec, and its result is treated as the
  // dialog's own.
  const int result = dialog_runner_ ? dialog_runner_(dialog) : dialog.exec();
  --modal_depth_;
  restoreChosen();
  return result;
}

void CMainFrame::message(const QString& text) {
  ++modal_depth_;
  show_message(this, text);
  --modal_depth_;
  restoreChosen();
}

int CMainFrame::question(const QString& text) {
  ++modal_depth_;
  const int answer = ask_question(this, text);
  --modal_depth_;
  restoreChosen();
  return answer;
}

void CMainFrame::choose(QMdiSubWindow* window) {
  // Set before the activation, so the choice holds even when the activation handler declines to
  // record it.
  chosen_ = window;
  mdi_->setActiveSubWindow(window);
}

QMdiSubWindow* CMainFrame::chosenWindow() const {
  // The remembered pointer is only compared with the windows now in the area, so one that has left
  // the area counts as no choice.
  const QObject* chosen = chosen_.data();
  if (!chosen) return nullptr;
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (w == chosen) return w;
  return nullptr;
}

void CMainFrame::restoreChosen() {
  QMdiSubWindow* chosen = destroying_ ? nullptr : chosenWindow();
  if (!chosen || mdi_->activeSubWindow() == chosen) return;
  // Marks the activation that follows as the program's own, so that the handler refreshes the
  // menus without taking it for a user's choice.
  restoring_ = true;
  mdi_->setActiveSubWindow(chosen);
  restoring_ = false;
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Back from a message box, a dialog or another program: the user's window is the active one,
  // whatever the window system activated on the way.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    restoreChosen();
    // Restored once now and once more after pending events, because the window system may still
    // activate another window after this event.
    QTimer::singleShot(0, this, [this] { restoreChosen(); });
  }
}

// Asks to save a document whose disk file is not what the window shows; false ends the request.
bool CMainFrame::offerSaveBeforeRun(CVerdaneDoc* doc) {
  if (doc->pathName().isEmpty()) {
    if (question(T::unsaved_document) != QMessageBox::Yes) return false;
    return saveDocumentAs(doc);
  }
  // An unmodified document that has a file needs no question; the run can read that file as it
  // stands.
  if (!doc->isModified()) return true;
  switch (question(QString(T::save_before_run).arg(doc->title()))) {
    case QMessageBox::Yes:
      return saveDocument(doc);
    case QMessageBox::No:
      return true;  // the run reads the file as it is on disk
    default:
      return false;
  }
}

// Opens the options dialog of a Method command and, on "Run", hands its records to the group.
template <class Dialog, class... Args>
void CMainFrame::runMethod(frontend::CAnalysisMethod& group, bool uses_document, Args... args) {
  Dialog dialog(args..., this);
  // A dialog whose choices the data file's header settles opens at what the header tells.
  if constexpr (requires { dialog.readHeader(std::string(), QString()); }) {
    if (CVerdaneDoc* doc = activeDocument()) {
      QTextBlock block = doc->text()->firstBlock();
      while (block.isValid() && block.text().trimmed().isEmpty()) block = block.next();
      // The header is the first line that is not blank, taken from the editor, so unsaved edits
      // count for the opening state. startRun checks the file on disk separately. A document of
      // blank lines passes an empty header.
      dialog.readHeader(block.isValid() ? block.text().toStdString() : std::string(), doc->title());
    }
  }
  if (runDialog(dialog) != QDialog::Accepted) return;
  // Set before startRun, because a refused start calls runFinished at once and that uses both
  // names to word the message.
  run_group_ = QString::fromUtf8(group.Name());
  run_dialog_ = dialog.windowTitle();
  int model = 0;
  // Dialogs without modelIndex run as model 0. Likewise, one without givenOptions leaves the set
  // empty, and startRun then skips the header check.
  if constexpr (requires { dialog.modelIndex(); }) model = dialog.modelIndex();
  std::set<std::string> given;
  if constexpr (requires { dialog.givenOptions(); }) given = dialog.givenOptions();
  startRun(group, model, dialog, uses_document, given);
}

void CMainFrame::OnMethodCommand(int command) {
  // updateMenus greys the Method actions during a run, but a command arriving another way is
  // stopped here.
  if (session_->running()) {
    message(T::run_busy);
    return;
  }
  const MethodCommand* m = nullptr;
  for (const auto& c : method_commands())
    if (c.command == command) m = &c;
  if (!m) return;
  switch (m->dialog) {
    case DialogKind::agronomy: return runMethod<CAgronomyDlg>(agronomy_, true, m->model);
    case DialogKind::animal: return runMethod<CAnimalDlg>(animal_, true, m->model);
    case DialogKind::seed: return runMethod<CSeedDlg>(seed_, true, m->model);
    case DialogKind::trial: return runMethod<CTrialDlg>(trial_, true, m->model);
    case DialogKind::trialR: return runMethod<CTrialRDlg>(trial_, true, m->model);
    case DialogKind::germplasm: return runMethod<CGermplasmDlg>(germplasm_, true);
    case DialogKind::linkage: return runMethod<CLinkageMapDlg>(linkage_, true, 0);
    case DialogKind::qtl: return runMethod<CQtlDlg>(qtl_, true, 0);
    case DialogKind::cluster: return runMethod<CClusterDlg>(cluster_, true);
    // The microarray dialog names its own data file; no document is needed.
    case DialogKind::microarray: return runMethod<CMicroarrayDlg>(microarray_, false);
  }
}

void CMainFrame::startRun(frontend::CAnalysisMethod& group, int model, const frontend::COptionSource& options,
                          bool uses_document, const std::set<std::string>& given) {
  std::string path;
  if (uses_document) {
    CVerdaneDoc* doc = activeDocument();
    // Having no document, or the user backing out of the save, ends the request silently: the
    // console is not touched and no result is reported.
    if (!doc || !offerSaveBeforeRun(doc)) return;
    path = doc->pathName().toStdString();
  }
  // The header of the file on disk against the dialog's choices, as the runner checks its options.
  if (const frontend::GroupEntry* entry = frontend::FindGroup(group.Name()); entry && !given.empty()) {
    // The check works on a copy of the dialog's records, while the session is given the dialog's
    // options unchanged.
    frontend::OptionRecords records;
    records.coefficients = options.GetCoefficients();
    records.selection = options.GetSelection();
    if (const frontend::HeaderFit fit = frontend::FitDataHeader(*entry, records, path, given); !fit.refusal.empty()) {
      RunReport refused;
      refused.refused = true;
      refused.message = QString::fromStdString(fit.refusal);
      // A refusal takes the same way out as a finished run. It happens before the console is
      // cleared, so output of the previous run stays in the pane.
      runFinished(refused);
      return;
    }
  }
  console_->clear();
  if (console_->isHidden()) {
    console_->show();
    // A quarter of the frame's height but at least 160: a height of 600 gives 160 and one of 900
    // gives 225. This applies only when the pane was hidden, so a size the user set on an open
    // pane is kept.
    resizeDocks({console_}, {std::max(160, height() / 4)}, Qt::Vertical);
  }
  console_->setRunning(true);
  if (!session_->start(group, model, options, path, program_dir_.toStdString())) return;
  setStatus(QString(T::run_started).arg(group.Name()));
  updateMenus();
}

void CMainFrame::runFinished(const RunReport& report) {
  // The pane's answer line and Cancel button go grey now; the keyboard goes back to the editor
  // window the user chose, rather than on to whatever window comes next in the focus chain (which
  // would bring that window to the front).
  if (QWidget* focus = QApplication::focusWidget(); focus && console_->isAncestorOf(focus)) {
    if (auto* chosen = qobject_cast<CChildFrame*>(chosenWindow())) chosen->view()->setFocus();
  }
  console_->setRunning(false);
  restoreChosen();
  updateMenus();
  // The core speaks of the runner's options; the window names them as its dialog shows them.
  const QString told = ForWindowUser(report.message, run_group_, run_dialog_);
  // The status line has room for one line only; the pane gets the whole text.
  const QString first_line = told.section(QLatin1Char('\n'), 0, 0);
  if (report.refused) {
    console_->appendNote(told);
    setStatus(QString(T::run_refused).arg(first_line));
    // A refusal also opens a message box, unlike a failed run, which is told in the pane and the
    // status line.
    message(told);
    return;
  }
  if (report.cancelled)
    console_->appendNote(T::run_cancelled);
  else if (!report.ok)
    console_->appendNote(told);
  else
    console_->appendNote(T::run_finished);
  // Success is not required: a failed run that names a summary file still opens it, while the
  // status line reports the failure. A cancelled run opens none.
  const bool shows_summary = !report.summaryPath.isEmpty() && !report.cancelled;
  setStatus(report.cancelled ? QString(T::run_cancelled)
            : !report.ok     ? QString(T::run_failed).arg(first_line)
            : shows_summary  ? QString(T::run_finished_summary)
                             : QString(T::run_finished));
  if (shows_summary) {
    // The summary opens in a window of its own; one left open from an earlier run is read anew.
    const QString path = QFileInfo(report.summaryPath).absoluteFilePath();
    for (auto* doc : docs_) {
      // openDocument does not read an open file again, so the reload is done here first. A copy
      // with unsaved edits is left alone and merely brought forward.
      if (doc->pathName() == path && !doc->isModified()) {
        QString error;
        doc->load(path, error);
      }
    }
    openDocument(path);
  }
}

}  // namespace verdane::gui
