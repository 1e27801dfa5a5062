// CMainFrame: the MDI main window with its menus, toolbar and status bar, the editor windows of
// the open documents, the nine method groups and the Method commands, which open a group's options
// dialog and hand its records and the active document to the group; the chain runs in the
// background with its output in the console pane.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <QMainWindow>
#include <QPointer>
#include <QPrinter>
#include <QStringList>

#include "frontend/core/groups.h"
#include "frontend/gui/run_session.h"
#include "frontend/gui/texts.h"

class QAction;
class QDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace verdane::gui {

class CChildFrame;
class CConsolePane;
class CHelpViewer;
class CVerdaneDoc;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Where the console programs are (default: the directory of this program).
  void setProgramDir(const QString& dir) { program_dir_ = dir; }
  QString programDir() const { return program_dir_; }
  // Tests replace the modal run of an options dialog (and may set its controls first).
  void setDialogRunner(std::function<int(QDialog&)> runner) { dialog_runner_ = std::move(runner); }

  // Document commands.
  CVerdaneDoc* newDocument();
  CVerdaneDoc* openDocument(const QString& path);  // activates an open one; null when it fails
  bool saveDocument(CVerdaneDoc* doc);              // Save As when it has no file
  bool saveDocumentAs(CVerdaneDoc* doc, const QString& path = QString());
  bool closeDocument(CVerdaneDoc* doc);             // false when the user cancelled
  CChildFrame* newWindow(CVerdaneDoc* doc);

  CVerdaneDoc* activeDocument() const;
  CChildFrame* activeFrame() const;
  QList<CVerdaneDoc*> documents() const { return docs_; }
  QMdiArea* mdiArea() const { return mdi_; }
  CConsolePane* consolePane() const { return console_; }
  RunSession* runSession() const { return session_; }
  CHelpViewer* helpViewer();
  QStringList recentFiles() const { return recent_; }
  QAction* action(const QString& name) const;  // by object name ("file.save", "method.32774")
  QMenu* methodMenu() const { return method_menu_; }
  // The lasting text of the status bar: "Ready", or how the last run went.
  QString statusText() const;

  // The Method command with the given number (as the menu item does).
  void OnMethodCommand(int command);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void createActions();
  void createMenus();
  void createToolBar();
  void createStatusBar();
  void updateMenus();
  void updateTitle();
  void addRecentFile(const QString& path);
  void loadRecentFiles();
  void saveRecentFiles() const;
  void updateRecentMenu();
  QList<CChildFrame*> framesOf(CVerdaneDoc* doc) const;
  void renumberFrames(CVerdaneDoc* doc);
  void onFrameClosing(CChildFrame* frame, bool* allow);
  void onFrameDestroyed(CVerdaneDoc* doc);
  bool offerSaveBeforeRun(CVerdaneDoc* doc);
  template <class Dialog, class... Args>
  void runMethod(frontend::CAnalysisMethod& group, bool uses_document, Args... args);
  // given: the options the dialog gives by the runner's names, which the data file's header is
  // checked against (none: not checked).
  void startRun(frontend::CAnalysisMethod& group, int model, const frontend::COptionSource& options,
                bool uses_document, const std::set<std::string>& given);
  void runFinished(const RunReport& report);
  void arrangeIcons();
  void fileOpen();
  void filePrint();
  void filePrintPreview();
  void filePrintSetup();
  int runDialog(QDialog& dialog);
  void setStatus(const QString& text);
  // The window the user chose stays the active one through message boxes and dialogs.
  void choose(QMdiSubWindow* window);
  void message(const QString& text);
  int question(const QString& text);
  QMdiSubWindow* chosenWindow() const;  // null when it is closed
  void restoreChosen();

  QMdiArea* mdi_;
  CConsolePane* console_;
  RunSession* session_;
  CHelpViewer* help_ = nullptr;
  QToolBar* toolbar_;
  QLabel* status_ = nullptr;
  QString open_filter_;  // the file kind chosen last in File > Open
  QMenu* file_menu_;
  QMenu* edit_menu_;
  QMenu* view_menu_;
  QMenu* method_menu_;
  QMenu* window_menu_;
  QMenu* help_menu_;
  QAction* recent_separator_;
  QList<QAction*> recent_actions_;
  QList<QAction*> document_actions_;  // shown only while a document window is open
  QList<QAction*> method_actions_;
  QList<QAction*> window_list_;
  std::map<QString, QAction*> actions_;
  QList<CVerdaneDoc*> docs_;
  QStringList recent_;
  int new_count_ = 0;
  bool destroying_ = false;
  QString program_dir_;
  QPrinter printer_;
  std::function<int(QDialog&)> dialog_runner_;
  QString run_group_;   // the method group of the run going or gone last
  QString run_dialog_;  // and the caption of its dialog
  QPointer<QObject> chosen_;  // the editor window the user activated last
  bool restoring_ = false;
  int modal_depth_ = 0;  // message boxes and dialogs of the frame that are up

  // The nine method groups, built with the frame.
  frontend::CAgronomyMethod agronomy_;
  frontend::CAnimalMethod animal_;
  frontend::CSeedMethod seed_;
  frontend::CTrialMethod trial_;
  frontend::CLinkageMapMethod linkage_;
  frontend::CQtlMethod qtl_;
  frontend::CClusterMethod cluster_;
  frontend::CGermplasmMethod germplasm_;
  frontend::CMicroarrayMethod microarray_;
};

}  // namespace verdane::gui
