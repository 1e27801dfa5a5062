// The main frame: menus, documents, recent files, dropped files, the splash, and a run from the
// Method menu with stand-in programs, its console pane and its summary.
#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QApplication>
#include <QTimer>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "tests/gui/qt_print.h"

#include "frontend/core/catalog.h"
#include "frontend/gui/application.h"
#include "frontend/gui/child_frame.h"
#include "frontend/gui/console_pane.h"
#include "frontend/gui/dialogs/diallel_dlg.h"
#include "frontend/gui/dialogs/microarray_dlg.h"
#include "frontend/gui/dialogs/qtl_dlg.h"
#include "frontend/gui/dialogs/trial_dlg.h"
#include "frontend/gui/document.h"
#include "frontend/gui/help_viewer.h"
#include "frontend/gui/main_frame.h"
#include "frontend/gui/messages.h"
#include "frontend/gui/run_messages.h"
#include "frontend/gui/texts.h"
#include "frontend/gui/splash.h"
#include "frontend/gui/texts.h"

namespace verdane::gui {
namespace {

QByteArray read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Hidden menus stay among the menu bar's actions, so the visibility test is what makes the list
// match what the user sees. The titles keep their ampersands.
QStringList visible_menus(CMainFrame& frame) {
  QStringList titles;
  for (QAction* a : frame.menuBar()->actions())
    if (a->isVisible()) titles << a->text();
  return titles;
}

// Gives the entries a user would see, in menu order: separators and hidden actions are left out,
// and a submenu stands under its own title. The menu must not be null.
QStringList menu_texts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    texts << (a->menu() ? a->menu()->title() : a->text());
  }
  return texts;
}

// Answers questions and collects messages instead of showing boxes.
struct Boxes {
  // Both lists grow in order of arrival and are not emptied between steps, so a test that counts
  // messages either counts from the start of the test or clears the list first.
  QStringList messages, questions;
  // This value is given to each question until a test changes it, so a test can refuse first and
  // agree later without installing another hook.
  int answer = QMessageBox::Yes;
  // The hooks are global and hold a pointer to this object, so it must stay at one address while
  // they are installed. A copy would leave them pointing at the first object.
  Boxes() {
    set_message_sink([this](const QString& t) { messages << t; });
    set_question_answerer([this](const QString& t) {
      questions << t;
      return answer;
    });
  }
  // Takes the hooks down before the lists go, as a message after that would write to a destroyed
  // object.
  ~Boxes() {
    set_message_sink(nullptr);
    set_question_answerer(nullptr);
  }
};

// The order of the members matters: they are destroyed from last to first, so a frame still alive
// goes while the hooks and the temporary folder are there.
struct Fixture : ::testing::Test {
  QTemporaryDir dir;
  Boxes boxes;
  std::unique_ptr<CMainFrame> frame;
  // The settings are cleared before the frame is built because a new frame takes its recent files
  // from them, and files of an earlier test would show up in this one.
  void SetUp() override {
    QSettings().clear();
    frame = std::make_unique<CMainFrame>();
    frame->setProgramDir(GUI_STUB_DIR);
    frame->resize(1000, 720);
    frame->show();
  }
  // Tests that destroy the frame themselves leave the pointer null, hence the early return.
  // Otherwise the documents are marked unmodified first, so that no unsaved change is left when
  // the frame goes.
  void TearDown() override {
    if (!frame) return;
    for (auto* d : frame->documents()) d->text()->setModified(false);
    frame.reset();
  }
  // Copies the sample data into the temporary folder under the given name and returns the path.
  // The content is that of diallel.txt whatever the name, so several documents in one test differ
  // by name alone. A failed copy is reported with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  QString dataFile(const QString& name = "diallel.txt") {
    const QString path = dir.filePath(name);
    // QFile::copy does not overwrite, so a second call with the same name would fail without this.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(QString(GUI_DATA_DIR) + "/diallel.txt", path));
    // The copy takes over the permissions of its source. If the source is read-only, the tests
    // that save the document would fail.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }
};

using Frame = Fixture;

TEST_F(Frame, WithoutADocumentTheMenuIsShortAndHasNoMethod) {
  EXPECT_EQ(visible_menus(*frame), (QStringList{"&File", "&View", "&Help"}));
  EXPECT_EQ(menu_texts(frame->findChildren<QMenu*>().isEmpty() ? nullptr : frame->menuBar()->actions()[0]->menu()),
            (QStringList{"&New", "&Open...", "P&rint Setup...", "E&xit"}));
  // One document is enough to bring in the Edit, Method and Window menus and the File items that
  // act on a document.
  frame->newDocument();
  EXPECT_EQ(visible_menus(*frame), (QStringList{"&File", "&Edit", "&View", "&Method", "&Window", "&Help"}));
  EXPECT_EQ(menu_texts(frame->menuBar()->actions()[0]->menu()),
            (QStringList{"&New", "&Open...", "&Close", "&Save", "Save &As...", "&Print...", "Print Pre&view",
                         "P&rint Setup...", "E&xit"}));
  EXPECT_EQ(menu_texts(frame->methodMenu()),
            (QStringList{"Agronomy", "Animal", "Seed", "Regional Trial", "Germplasm", "Linkage Map", "QTL Data",
                         "Cluster", "Microarray"}));
  QMenu* agronomy = frame->methodMenu()->actions()[0]->menu();
  EXPECT_EQ(menu_texts(agronomy), (QStringList{"    A Model", "   AD Model", "AD+AA Model", "  ADM Model",
                                               " ADMP Model", "  AMC Model"}));
  EXPECT_EQ(menu_texts(frame->methodMenu()->actions()[2]->menu()),
            (QStringList{"  ADM(3n) Model", "     GoGe Model", "GoCGm(2n) Model", "GoCGm(3n) Model",
                         "   GoGeGm Model", "  GoGeCGm Model"}));
  frame->closeDocument(frame->activeDocument());
  // Windows deleted with deleteLater go when a deferred-delete event is handled. The test does not
  // return to an event loop here, so it delivers those events by hand before it looks at the menus
  // again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(visible_menus(*frame), (QStringList{"&File", "&View", "&Help"}));
}

TEST_F(Frame, EveryCommandTakesItsTextAndPromptFromTheTextTable) {
  // The table drives the loop, so a command added to it is checked without a change here. A name
  // without an action stops the test at the ASSERT before the null pointer is used.
  for (const ActionText& t : action_texts()) {
    QAction* a = frame->action(t.name);
    ASSERT_NE(a, nullptr) << t.name;
    EXPECT_EQ(a->text(), t.text) << t.name;
    EXPECT_EQ(a->statusTip(), t.tip) << t.name;
  }
  // The prompts the status bar shows for the Method commands and the help command.
  EXPECT_EQ(frame->action("method.32771")->statusTip(), "A Model");
  EXPECT_EQ(frame->action("method.32772")->statusTip(), "AD Model");
  EXPECT_EQ(frame->action("method.32773")->statusTip(), "AD+AA Model");
  EXPECT_EQ(frame->action("help.method")->statusTip(), "help file about Methods");
  EXPECT_EQ(frame->action("help.about")->text(), "&About Verdane...");
}

TEST_F(Frame, EveryEditorWindowIsMaximizedAndNewWindowSharesTheDocument) {
  CVerdaneDoc* doc = frame->openDocument(dataFile());
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(frame->activeFrame()->isMaximized());
  EXPECT_EQ(frame->windowTitle(), "Verdane - [diallel.txt]");
  // A second window on the same document takes the number 2 after the file name, and typing in it
  // adds the star of a modified document.
  CChildFrame* second = frame->newWindow(doc);
  EXPECT_TRUE(second->isMaximized());
  EXPECT_EQ(second->windowTitle(), "diallel.txt:2");
  QTest::keyClicks(second->view(), "x");
  EXPECT_EQ(second->windowTitle(), "diallel.txt:2 *");
  // This compares pointers, not content: both windows must work on one text object, or an edit in
  // one would not reach the other.
  EXPECT_EQ(second->view()->document()->text(), doc->text());
  second->close();
  // Once the closed window is really deleted, the document must still be there, because the first
  // window keeps it open.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frame->documents().size(), 1);
}

TEST_F(Frame, OpenEditSaveThroughTheMenusKeepsTheBytes) {
  const QString path = dataFile();
  const QByteArray before = read_file(path);
  CVerdaneDoc* doc = frame->openDocument(path);
  ASSERT_NE(doc, nullptr);
  // Saves before any edit, to show that a save by itself changes no byte.
  frame->action("file.save")->trigger();
  EXPECT_EQ(read_file(path), before);
  auto* view = frame->activeFrame()->view();
  view->moveCursor(QTextCursor::End);
  QTest::keyClicks(view, "3 1 1 0 1 9.5 27");
  // Keys typed one after another form one undo step, so this takes back the whole line ending in
  // 27. The file must then hold the line ending in 28 once, with no trace of the first try.
  frame->action("edit.undo")->trigger();
  QTest::keyClicks(view, "3 1 1 0 1 9.5 28");
  QTest::keyClick(view, Qt::Key_Return);
  frame->action("file.save")->trigger();
  EXPECT_EQ(read_file(path), before + "3 1 1 0 1 9.5 28\n");
}

TEST_F(Frame, PrintPreviewShowsTheDocument) {
  frame->openDocument(dataFile());
  QString title;
  // The timer is set before the action because the trigger does not return while the preview is
  // up. It fires inside the dialog's own event loop, notes the class and closes it. If no dialog
  // comes, the title stays empty and the check fails.
  QTimer::singleShot(200, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      title = w->metaObject()->className();
      w->close();
    }
  });
  frame->action("file.printPreview")->trigger();
  EXPECT_EQ(title, "QPrintPreviewDialog");
}

TEST_F(Frame, RecentFilesKeepTheSixLatestAndSurviveARestart) {
  QStringList paths;
  // Seven files for six places: f1.txt is opened first and must drop out, which leaves f7 down to
  // f2, at indexes 6 to 1 of the list.
  for (int i = 1; i <= 7; ++i) paths << dataFile(QStringLiteral("f%1.txt").arg(i));
  for (const auto& p : paths) frame->openDocument(p);
  QStringList expected;
  for (int i = 6; i >= 1; --i) expected << paths[i];
  EXPECT_EQ(frame->recentFiles(), expected);
  EXPECT_EQ(frame->action("file.recent1")->text(), "&1 f7.txt");
  EXPECT_FALSE(frame->action("file.recent6")->text().isEmpty());
  for (auto* d : frame->documents()) d->text()->setModified(false);
  // The first frame must be gone before the second is built, since the second stands for the
  // program after a restart and knows the list from the settings alone.
  frame.reset();
  CMainFrame again;
  EXPECT_EQ(again.recentFiles(), expected);
  // The tests clear the settings, so the settings file is expected under the folder named in the
  // environment variable.
  EXPECT_TRUE(QSettings().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

TEST_F(Frame, ADroppedFileOpens) {
  const QString path = dataFile();
  // Both events hold a pointer to this object, so it must outlive them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  // Qt offers a drop to a widget that has accepted the drag, so the enter event comes first and
  // its acceptance is checked by itself.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(frame.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(frame.get(), &drop);
  ASSERT_EQ(frame->documents().size(), 1);
  EXPECT_EQ(frame->documents()[0]->pathName(), QFileInfo(path).absoluteFilePath());
}

TEST_F(Frame, AKeyPressHidesTheSplashAndGoesNoFurther) {
  CVerdaneDoc* doc = frame->newDocument();
  auto* view = frame->activeFrame()->view();
  view->setFocus();
  CSplashWnd::EnableSplashScreen(true);
  CSplashWnd::ShowSplashScreen(frame.get());
  ASSERT_NE(CSplashWnd::current(), nullptr);
  CSplashWnd::ShowSplashScreen(frame.get());  // one at a time
  QTest::keyClick(view, Qt::Key_X);
  QCoreApplication::processEvents();
  // The splash may be waiting for its deferred deletion after the key press, so the event is
  // delivered before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CSplashWnd::current(), nullptr);
  // The key that hides the splash must not reach the editor. The same key pressed again must,
  // which shows that the editor had the focus and the first key was really held back.
  EXPECT_TRUE(doc->text()->isEmpty());
  QTest::keyClick(view, Qt::Key_X);
  EXPECT_EQ(doc->text()->toPlainText(), "x");
  // Here the splash gets 50 milliseconds and no key. The wait allows far more, so that a slow
  // machine does not fail the test.
  CSplashWnd::ShowSplashScreen(frame.get(), 50);  // and it goes by itself
  EXPECT_TRUE(QTest::qWaitFor([] { return CSplashWnd::current() == nullptr; }, 3000));
}

TEST_F(Frame, MethodHelpShowsOurPages) {
  frame->newDocument();
  frame->action("help.method")->trigger();
  EXPECT_TRUE(frame->helpViewer()->isVisible());
  EXPECT_TRUE(frame->helpViewer()->browser()->toPlainText().contains("Verdane"));
  for (const char* page : {"methods.html", "models.html", "data-files.html", "reports.html"}) {
    frame->helpViewer()->showTopic(page);
    // A page that is missing or nearly empty would still leave the viewer open, so the length of
    // the shown text is checked as well.
    EXPECT_GT(frame->helpViewer()->browser()->toPlainText().size(), 200) << page;
  }
}

// Accepts each options dialog as it opens, after an optional set-up of its controls.
void accept_dialogs(CMainFrame& frame, std::function<void(QDialog&)> setup = nullptr) {
  frame.setDialogRunner([setup](QDialog& d) {
    if (setup) setup(d);
    d.accept();
    return d.result();
  });
}

TEST_F(Frame, AgronomyRunShowsOutputTakesAnAnswerAndOpensTheSummary) {
  const QString path = dataFile();
  frame->openDocument(path);
  accept_dialogs(*frame);
  frame->action("method.32774")->trigger();  // "  ADM Model"
  ASSERT_TRUE(frame->runSession()->running());
  EXPECT_TRUE(frame->consolePane()->isVisible());
  // The answer is typed after the prompt has arrived. The wait keeps the event loop going, which
  // is what lets the program's output reach the pane.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number for Env."); }, 10000))
      << frame->consolePane()->text().toStdString();
  // The window answers while the program waits: the editor takes typing.
  QTest::keyClicks(frame->activeFrame()->view(), "x");
  // The typed letter changes the document in memory and not the file, so the record counts below
  // are still those of the file.
  EXPECT_TRUE(frame->activeDocument()->isModified());
  QTest::keyClicks(frame->consolePane()->input(), "2");
  QTest::keyClick(frame->consolePane()->input(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  const QString console = frame->consolePane()->text();
  EXPECT_TRUE(console.contains("gen_add_dom_mat started")) << console.toStdString();
  EXPECT_TRUE(console.contains("Env = 2")) << console.toStdString();
  // The three start lines show that the chain went on by itself after the one answer, from the
  // generator to both fitting programs.
  EXPECT_TRUE(console.contains("fit_var_diallel_cell started"));
  EXPECT_TRUE(console.contains("fit_cov_diallel_cell started"));
  EXPECT_TRUE(console.contains("Analysis finished."));
  const QString summary = dir.filePath("diallel.VDN");
  ASSERT_TRUE(QFile::exists(summary));
  CVerdaneDoc* shown = frame->activeDocument();
  ASSERT_NE(shown, nullptr);
  // When the run ends the summary is opened and put in front, so it is the active document without
  // any action of the test.
  EXPECT_EQ(shown->pathName(), summary);
  const QString text = shown->text()->toPlainText();
  EXPECT_TRUE(text.contains("ADM model with fixed environment effect(s) for agronomic traits.")) << text.toStdString();
  // Eight records: the one with a lone "." as its yield is set aside.
  EXPECT_TRUE(text.contains("Total 8 line(s) in source file.")) << text.toStdString();
  EXPECT_TRUE(text.contains("7 line(s) accepted."));
  EXPECT_TRUE(text.contains("1 line(s) abandoned."));
  // The extension is accepted in capitals or small letters in the text, while the file on disk is
  // checked in capitals below.
  EXPECT_TRUE(text.contains("diallel.VAR") || text.contains("diallel.var")) << text.toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("diallel.VAR")));
  // The run works with a .bak file beside the data and has to remove it at the end.
  EXPECT_FALSE(QFile::exists(dir.filePath("diallel.bak")));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("|").toStdString();
}

// The suite's own programs, beside the front end in bin/ (skipped while they are not built).
TEST_F(Frame, TheDefaultAdmChainRunsWithTheProgramsBesideTheFrontEnd) {
  for (const char* program : {"gen_add_dom_mat", "fit_var_diallel_cell", "fit_cov_diallel_cell"})
    if (!QFileInfo(QString(VERDANE_BIN_DIR) + "/" + program).isExecutable()) GTEST_SKIP() << program << " is not built";
  frame->setProgramDir(VERDANE_BIN_DIR);
  const QString path = dir.filePath("adm.txt");
  ASSERT_TRUE(QFile::copy(QString(GUI_DATA_DIR) + "/adm_full.txt", path));
  frame->openDocument(path);
  accept_dialogs(*frame);
  frame->action("method.32774")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 120000));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("|").toStdString();
  EXPECT_TRUE(frame->consolePane()->text().contains("Analysis finished.")) << frame->consolePane()->text().toStdString();
  const QString summary = frame->activeDocument()->text()->toPlainText();
  // 4 parents in a full diallel, 2 environments, 2 blocks: 64 records.
  EXPECT_TRUE(summary.contains("64 line(s) accepted.")) << summary.toStdString();
  // A result file stands on its own line after a tab and before a full stop. The search for a file
  // name on a line, tested further down, relies on this form.
  EXPECT_TRUE(summary.contains("\t" + dir.filePath("adm.VAR") + ".")) << summary.toStdString();
  EXPECT_TRUE(summary.contains("\t" + dir.filePath("adm.COV") + "."));
  EXPECT_GT(QFileInfo(dir.filePath("adm.VAR")).size(), 0);
}

// The weighted trial from the window: trial_weighted asks for the trait weights in the console
// pane, which answers them, and no debug line of the programs reaches the user.
TEST_F(Frame, TheWeightedTrialTakesItsWeightsFromTheConsolePaneAndShowsNoDebugLines) {
  for (const char* program : {"gen_trial_factorial", "trial_single", "trial_weighted"})
    if (!QFileInfo(QString(VERDANE_BIN_DIR) + "/" + program).isExecutable()) GTEST_SKIP() << program << " is not built";
  frame->setProgramDir(VERDANE_BIN_DIR);
  const QString path = dir.filePath("trial.txt");
  ASSERT_TRUE(QFile::copy(QString(GUI_EXAMPLES_DIR) + "/trial.txt", path));
  frame->openDocument(path);
  accept_dialogs(*frame, [](QDialog& d) {
    // The runner is given whatever dialog the frame opens, so the cast is tested before the
    // control is used.
    if (auto* trial = qobject_cast<CTrialDlg*>(&d)) trial->multiple->setChecked(true);
  });
  frame->OnMethodCommand(32788);  // " Treat Model"
  for (int trait : {1, 2}) {
    // The prompt carries the number of the trait, so the second pass cannot be satisfied by the
    // first prompt, which is still in the pane.
    const QString prompt = QString("Weight for Trait %1:").arg(trait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains(prompt); }, 60000))
        << frame->consolePane()->text().toStdString();
    QTest::keyClicks(frame->consolePane()->input(), "0.5");
    QTest::keyClick(frame->consolePane()->input(), Qt::Key_Return);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 120000));
  const QString console = frame->consolePane()->text();
  EXPECT_TRUE(console.contains("Analysis finished.")) << console.toStdString();
  // A line with nt= stands for the debug output that must not be shown to the user.
  EXPECT_FALSE(console.contains("nt=")) << console.toStdString();
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("|").toStdString();
  // QDir matches name filters without regard to case unless told otherwise, so trial.VAR and
  // trial.COV are found by these patterns.
  QStringList reports = QDir(dir.path()).entryList({"trial.var", "trial.cov"}, QDir::Files);
  EXPECT_EQ(reports.size(), 2) << reports.join("|").toStdString();
}

// The window's summary states the numbers the programs read at its console, as the runner's summary
// states those it gave them: the same choices give the same summary and the same reports.
TEST_F(Frame, TheSummaryOfTheWindowStatesTheWeightsAndContrastsTypedInItsConsoleAsTheRunnerDoes) {
  for (const char* program : {"gen_trial_factorial", "trial_single", "trial_weighted", "verdane-run"})
    if (!QFileInfo(QString(VERDANE_BIN_DIR) + "/" + program).isExecutable()) GTEST_SKIP() << program << " is not built";
  frame->setProgramDir(VERDANE_BIN_DIR);
  // Window and runner each get a folder with the same data file name. The results then have the
  // same names and do not overwrite each other.
  QDir(dir.path()).mkpath("window");
  QDir(dir.path()).mkpath("runner");
  const QString window = dir.filePath("window"), runner = dir.filePath("runner");
  for (const QString& folder : {window, runner})
    ASSERT_TRUE(QFile::copy(QString(GUI_EXAMPLES_DIR) + "/trial.txt", folder + "/trial.txt"));

  frame->openDocument(window + "/trial.txt");
  accept_dialogs(*frame, [](QDialog& d) {
    // These three settings have their counterparts in the options given to the runner below. If
    // one side is changed, the other must follow, or the summaries differ.
    if (auto* trial = qobject_cast<CTrialDlg*>(&d)) {
      trial->ckTransform->setValue(1);
      trial->multiple->setChecked(true);
      trial->contrasts->setValue(1);
    }
  });
  frame->OnMethodCommand(32788);  // " Treat Model"
  // trial_single asks the contrast's coefficients of the four varieties; trial_weighted the two
  // weights, then the contrast again.
  struct Question {
    QString prompt;
    int seen;  // the prompt's occurrence in the console that this answer follows
    QString answer;
  };
  // The order is that of the programs' questions. The four variety prompts come twice, so a plain
  // search for the text would find the old prompt at once and the answer would be sent too early.
  // With seen at 2 the wait lasts until the prompt has been printed a second time.
  const Question questions[] = {{"Variety 1:", 1, "1"}, {"Variety 2:", 1, "1"}, {"Variety 3:", 1, "-1"},
                                {"Variety 4:", 1, "-1"}, {"Weight for Trait 1:", 1, "0.7"},
                                {"Weight for Trait 2:", 1, "0.3"}, {"Variety 1:", 2, "1"}, {"Variety 2:", 2, "1"},
                                {"Variety 3:", 2, "-1"}, {"Variety 4:", 2, "-1"}};
  for (const auto& q : questions) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().count(q.prompt) >= q.seen; }, 60000))
        << q.prompt.toStdString() << "\n" << frame->consolePane()->text().toStdString();
    QTest::keyClicks(frame->consolePane()->input(), q.answer);
    QTest::keyClick(frame->consolePane()->input(), Qt::Key_Return);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 120000));
  ASSERT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("|").toStdString();

  QProcess run;
  // The list passes the options as separate arguments without a shell, so a blank in a path needs
  // no quotes. The weights and the contrast are the numbers typed in the console above.
  run.start(QString(VERDANE_BIN_DIR) + "/verdane-run",
            {"trial", "--model", "Treat", "--ck-transform", "yes", "--multiple", "yes", "--weights", "0.7,0.3",
             "--contrast", "1,1,-1,-1", runner + "/trial.txt"});
  ASSERT_TRUE(run.waitForFinished(120000));
  // The exit code has a meaning only after the process has finished, hence the wait before it. On
  // failure the runner's error text goes into the test's output.
  ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

  // The runner's summary ends with a blank line and the options it was given; the rest names its own
  // folder.
  auto in_window = [&](QString text) { return text.replace(runner + "/", window + "/"); };
  QString expected = in_window(QString::fromUtf8(read_file(runner + "/trial.VDN")));
  // The search starts with the line break that makes the blank line. Of a text ending in "x", two
  // line breaks and the options, truncating here keeps "x" and its own line end, which is how the
  // window's summary must end.
  const qsizetype options = expected.indexOf("\nOptions given : ");
  ASSERT_GE(options, 0) << expected.toStdString();
  expected.truncate(options);
  const QString summary = QString::fromUtf8(read_file(window + "/trial.VDN"));
  EXPECT_EQ(summary.toStdString(), expected.toStdString());
  // Equal summaries could both lack the numbers, so the typed values are also looked for in the
  // text itself.
  EXPECT_TRUE(summary.contains("\t <3>Weights of the traits : 0.7, 0.3.\n"
                               "\t <4>Contrast coefficients of the varieties : \n\t\t1, 1, -1, -1.\n"))
      << summary.toStdString();
  // The reports alike but for the clock.
  auto without_clock = [](const QString& text) {
    QStringList lines = text.split('\n');
    // Lines holding a date or a time used differ from run to run, so they are dropped whole from
    // both sides before the comparison.
    lines.removeIf([](const QString& l) { return l.contains("Date and Time") || l.contains("Time Used"); });
    return lines.join('\n').toStdString();
  };
  for (const char* report : {"trial.VAR", "trial.COV"})
    EXPECT_EQ(without_clock(QString::fromUtf8(read_file(window + "/" + report))),
              without_clock(in_window(QString::fromUtf8(read_file(runner + "/" + report)))))
        << report;
}

TEST_F(Frame, CancelEndsTheRunningProgramAndTheChain) {
  frame->openDocument(dataFile());
  accept_dialogs(*frame);
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  frame->consolePane()->input()->setText("hang");
  QTest::keyClick(frame->consolePane()->input(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Env = hang"); }, 10000));
  // A second Method command while the chain runs is refused.
  frame->OnMethodCommand(32774);
  // The one message is the refusal of the second command. The first run goes on, which the cancel
  // below depends on.
  EXPECT_EQ(boxes.messages.size(), 1);
  QTest::mouseClick(frame->consolePane()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 10000));
  const QString console = frame->consolePane()->text();
  EXPECT_TRUE(console.contains("Analysis cancelled.")) << console.toStdString();
  // Cancelling must end the chain too, not just the program of the moment, so the next program may
  // not start.
  EXPECT_FALSE(console.contains("fit_var_diallel_cell started"));
  EXPECT_FALSE(frame->consolePane()->cancelButton()->isEnabled());
  // The run cleaned up after itself and left nothing beside the data: no summary is put in front.
  EXPECT_FALSE(QFile::exists(dir.filePath("diallel.bak")));
  // Hidden files are listed as well, so a work file with a leading dot would also be noticed.
  QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, (QStringList{"diallel.txt"}));
  ASSERT_NE(frame->activeDocument(), nullptr);
  EXPECT_EQ(QFileInfo(frame->activeDocument()->pathName()).fileName(), "diallel.txt");
  // The next run starts afresh: the flag of the cancelled one is down again.
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  // Sends the answer straight to the session, past the pane's input line.
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_TRUE(frame->consolePane()->text().contains("Analysis finished.")) << frame->consolePane()->text().toStdString();
}

TEST_F(Frame, QuittingDuringARunEndsTheRunningProgram) {
  frame->openDocument(dataFile());
  accept_dialogs(*frame);
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  // The answer is read when the question comes, so the first close is refused and the second goes
  // through with the same hook.
  boxes.answer = QMessageBox::No;
  EXPECT_FALSE(frame->close());  // the user keeps the run
  EXPECT_TRUE(frame->runSession()->running());
  boxes.answer = QMessageBox::Yes;
  EXPECT_TRUE(frame->close());
  // The pointer is null afterwards, and TearDown then has nothing left to do. The .bak file is
  // looked for after this, when the chain is sure to have ended.
  frame.reset();  // waits for the chain, which ends with the program
  EXPECT_FALSE(QFile::exists(dir.filePath("diallel.bak")));
}

// Mended: a quit that the user takes back at a save question leaves the run going.
TEST_F(Frame, AQuitTakenBackAtTheSaveQuestionKeepsTheRun) {
  frame->openDocument(dataFile());
  accept_dialogs(*frame);
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  // The edit makes the document modified, so that closing asks a second question after the one
  // about the run.
  QTest::keyClicks(frame->activeFrame()->view(), "x");
  QStringList asked;
  // This replaces the hook of the fixture, whose question list therefore stays empty here. The
  // size is taken after the question is added: 1 for the first gives Yes, 2 for the second gives
  // Cancel.
  set_question_answerer([&](const QString& q) {
    asked << q;
    return asked.size() == 1 ? QMessageBox::Yes : QMessageBox::Cancel;  // quit, then keep the changes
  });
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(asked, (QStringList{"An analysis is running. Cancel it and quit?", "Save changes to diallel.txt?"}));
  set_question_answerer([](const QString&) { return int(QMessageBox::No); });  // asked is going
  EXPECT_TRUE(frame->runSession()->running());
  // The program is still waiting for its number. If the quit had ended it, this answer could not
  // bring the run to its normal end.
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_TRUE(frame->consolePane()->text().contains("Analysis finished.")) << frame->consolePane()->text().toStdString();
}

TEST_F(Frame, AModifiedDocumentIsOfferedForSavingBeforeTheRun) {
  const QString path = dataFile();
  frame->openDocument(path);
  auto* view = frame->activeFrame()->view();
  view->moveCursor(QTextCursor::End);
  QTest::keyClicks(view, "3 3 3 0 1 10 20");
  QTest::keyClick(view, Qt::Key_Return);
  accept_dialogs(*frame);
  // Cancel at the save question must stop the command as a whole: nothing is started. The second
  // command, with Yes, saves first and then runs.
  boxes.answer = QMessageBox::Cancel;
  frame->OnMethodCommand(32774);
  EXPECT_EQ(boxes.questions.size(), 1);
  EXPECT_FALSE(frame->runSession()->running());
  boxes.answer = QMessageBox::Yes;
  frame->OnMethodCommand(32774);
  EXPECT_EQ(boxes.questions.size(), 2);
  // The file is read while the run has just begun, which shows that the edit was on disk before
  // the programs needed it.
  EXPECT_TRUE(read_file(path).endsWith("3 3 3 0 1 10 20\n"));
  ASSERT_TRUE(frame->runSession()->running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  // The sample has 7 usable records, as the run on the unchanged file shows, and the typed line is
  // the eighth. A run on the old file would report 7.
  EXPECT_TRUE(read_file(dir.filePath("diallel.VDN")).contains("8 line(s) accepted."));
}

TEST_F(Frame, APathWithABlankIsUsedWhole) {
  // There is a blank in the folder name and one in the file name, so a path cut at either would
  // lead to a missing file or to results in the wrong place.
  QDir(dir.path()).mkdir("my data");
  const QString path = dir.filePath("my data/trial 1.txt");
  QFile::copy(QString(GUI_DATA_DIR) + "/diallel.txt", path);
  frame->openDocument(path);
  accept_dialogs(*frame);
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("|").toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath("my data/trial 1.VAR")));
  EXPECT_TRUE(QFile::exists(dir.filePath("my data/trial 1.VDN")));
  EXPECT_FALSE(QFile::exists(dir.filePath("my data/trial 1.bak")));
}

// While a message box or an options dialog is up, the window system activates another editor
// window (as it does when the box closes under some window managers): the document the user chose
// stays the active one, and the next run analyses it.
TEST_F(Frame, TheChosenDocumentStaysActiveThroughMessageBoxesAndDialogs) {
  const QString a = dataFile("a.txt"), b = dataFile("b.txt"), c = dataFile("c.txt");
  frame->openDocument(a);
  frame->openDocument(b);
  frame->openDocument(c);
  // Opening a file that is already open brings its window to the front, which the next check
  // confirms before the test goes on.
  frame->openDocument(a);  // the user goes back to the first
  ASSERT_EQ(frame->activeDocument()->pathName(), a);
  QMdiSubWindow* other = nullptr;
  for (QMdiSubWindow* w : frame->mdiArea()->subWindowList())
    if (qobject_cast<CChildFrame*>(w)->document()->pathName() == c) other = w;
  ASSERT_NE(other, nullptr);
  // Sets a timer to fire while a box holds the program in its own event loop. It moves the
  // activation to the other window and then closes the box. It must be called before the step that
  // opens the box, because that step does not return until the box is gone.
  auto meanwhile = [&] {
    QTimer::singleShot(50, [&] {
      frame->mdiArea()->setActiveSubWindow(other);  // what the window system does
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
  };
  // A real message box: the refusal of a file that cannot be opened.
  set_message_sink(nullptr);
  meanwhile();
  EXPECT_EQ(frame->openDocument(dir.filePath("missing.txt")), nullptr);
  set_message_sink([this](const QString& t) { boxes.messages << t; });
  // Gives activation events that are still queued the time to take effect before the active
  // document is checked.
  QTest::qWait(50);
  ASSERT_NE(frame->activeDocument(), nullptr);
  EXPECT_EQ(frame->activeDocument()->pathName(), a);
  // The frame's own notion of the active window and that of the MDI area must agree, or a command
  // could act on one document while another is in front.
  EXPECT_EQ(frame->mdiArea()->activeSubWindow(), frame->activeFrame());
  // An options dialog: the run takes the chosen document.
  frame->setDialogRunner([&](QDialog& d) {
    // Moves the activation after the command was given and before the dialog is accepted. The
    // results must be named after a.txt, and none after c.txt.
    frame->mdiArea()->setActiveSubWindow(other);
    d.accept();
    return d.result();
  });
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_TRUE(QFile::exists(dir.filePath("a.VDN")));
  EXPECT_FALSE(QFile::exists(dir.filePath("c.VDN")));
}

TEST_F(Frame, TheConsolePaneComesBackFromTheViewMenu) {
  frame->consolePane()->show();
  frame->consolePane()->close();
  ASSERT_FALSE(frame->consolePane()->isVisible());
  QAction* console = frame->action("view.console");
  ASSERT_NE(console, nullptr);
  // The View menu is at index 2 although only File, View and Help are visible here: the hidden
  // Edit menu still counts in the list of actions.
  EXPECT_TRUE(menu_texts(frame->menuBar()->actions()[2]->menu()).contains(console->text()));
  console->trigger();
  EXPECT_TRUE(frame->consolePane()->isVisible());
}

TEST_F(Frame, TheDataEditorUsesAFixedWidthFontWithTabsEveryEightCharacters) {
  frame->openDocument(dataFile());
  auto* view = frame->activeFrame()->view();
  EXPECT_TRUE(QFontInfo(view->font()).fixedPitch()) << QFontInfo(view->font()).family().toStdString();
  QFontMetricsF metrics(view->font());
  // A narrow and a wide letter of the same width show that the font is fixed in fact, besides what
  // the font information says.
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
  // Eight blanks are the measure, so the tab distance has to be set again whenever the font
  // changes.
  EXPECT_DOUBLE_EQ(view->tabStopDistance(), 8 * metrics.horizontalAdvance(QLatin1Char(' ')));
}

TEST_F(Frame, CancellingADialogStartsNothing) {
  frame->openDocument(dataFile());
  frame->setDialogRunner([](QDialog& d) {
    // The runner returns the result of a rejected dialog, and the frame must then leave everything
    // alone, including the .bak file of a run.
    d.reject();
    return d.result();
  });
  frame->OnMethodCommand(32771);
  EXPECT_FALSE(frame->runSession()->running());
  EXPECT_FALSE(QFile::exists(dir.filePath("diallel.bak")));
}

TEST_F(Frame, EveryMethodCommandOpensItsDialog) {
  frame->openDocument(dataFile());
  QStringList seen;
  frame->setDialogRunner([&](QDialog& d) {
    seen << QString("%1 %2").arg(d.metaObject()->className(), d.windowTitle());
    d.reject();
    return d.result();
  });
  // Goes through the command table and not the menu, so that commands without a menu item are
  // covered. As each dialog is rejected, the commands can follow one another with no run between
  // them, and the list below must be in the order of the table.
  for (const MethodCommand& m : method_commands()) frame->OnMethodCommand(m.command);
  EXPECT_EQ(seen, (QStringList{
                      "verdane::gui::CAgronomyDlg A Model", "verdane::gui::CAgronomyDlg AD Model",
                      "verdane::gui::CAgronomyDlg AD+AA Model", "verdane::gui::CAgronomyDlg ADM Model",
                      "verdane::gui::CAgronomyDlg ADMP Model", "verdane::gui::CAgronomyDlg AMC Model",
                      "verdane::gui::CAgronomyDlg E-AD Model", "verdane::gui::CAnimalDlg Sex Model",
                      "verdane::gui::CAnimalDlg SexM Model", "verdane::gui::CSeedDlg 3nADM Model",
                      "verdane::gui::CSeedDlg GoGe Model", "verdane::gui::CSeedDlg 2nGoCGm Model",
                      "verdane::gui::CSeedDlg 3nGoCGm Model", "verdane::gui::CSeedDlg GoGeGm Model",
                      "verdane::gui::CSeedDlg GoGeCGm Model", "verdane::gui::CTrialDlg Test Model",
                      "verdane::gui::CTrialDlg Treat Model", "verdane::gui::CTrialRDlg TestR Model",
                      "verdane::gui::CTrialRDlg TreatR Model", "verdane::gui::CGermplasmDlg Germplasm",
                      "verdane::gui::CLinkageMapDlg Tessary", "verdane::gui::CQtlDlg QTL Data",
                      "verdane::gui::CClusterDlg Cluster", "verdane::gui::CMicroarrayDlg Microarray"}));
  EXPECT_FALSE(frame->runSession()->running());
  // Command 32777 ("E-AD Model") has no menu item.
  for (QAction* a : frame->methodMenu()->findChildren<QAction*>()) EXPECT_NE(a->objectName(), "method.32777");
}

// Mended: the cluster group's command had no menu item, so the analysis could not be reached.
TEST_F(Frame, TheClusterAnalysisIsAnItemOfTheMethodMenu) {
  frame->openDocument(dataFile());
  QAction* cluster = nullptr;
  for (QAction* a : frame->methodMenu()->actions())
    if (a->text() == "Cluster") cluster = a;
  ASSERT_NE(cluster, nullptr) << menu_texts(frame->methodMenu()).join("|").toStdString();
  EXPECT_TRUE(cluster->isVisible());
  EXPECT_TRUE(cluster->isEnabled());
  QString opened;
  // The runner notes which dialog was opened and rejects it, so the item is tested as far as the
  // dialog and no analysis starts.
  frame->setDialogRunner([&](QDialog& d) {
    opened = QString("%1 %2").arg(d.metaObject()->className(), d.windowTitle());
    d.reject();
    return d.result();
  });
  cluster->trigger();
  EXPECT_EQ(opened, "verdane::gui::CClusterDlg Cluster");
}

// Mended: after Cancel the first opened document came to the front, not the one that ran: the
// pane's answer line and Cancel button, which had the keyboard, went grey and the keyboard moved on
// to the first editor window.
TEST_F(Frame, AfterCancelTheDocumentThatRanStaysTheActiveOne) {
  const QStringList paths = {dataFile("a.txt"), dataFile("b.txt"), dataFile("c.txt")};
  for (const QString& p : paths) frame->openDocument(p);
  frame->activateWindow();
  // Keyboard focus moves between widgets only in an active window. Without this wait the focus
  // change that this test is about might not take place.
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  accept_dialogs(*frame);
  // The documents are run out of their opening order, and one of them twice, so neither the first
  // nor the last opened window can pass for the right one by chance.
  for (const QString& ran : {paths[1], paths[2], paths[1]}) {
    frame->openDocument(ran);  // the user brings it to the front
    frame->OnMethodCommand(32774);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
    QTest::keyClicks(frame->consolePane()->input(), "hang");
    QTest::keyClick(frame->consolePane()->input(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Env = hang"); }, 10000));
    QTest::mouseClick(frame->consolePane()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 10000));
    // The session is already over, but events that follow from the greyed controls may still be
    // queued. They have to be handled before the active window is checked.
    QTest::qWait(50);
    ASSERT_NE(frame->activeDocument(), nullptr);
    EXPECT_EQ(frame->activeDocument()->pathName(), ran);
    EXPECT_EQ(frame->mdiArea()->activeSubWindow(), frame->activeFrame());
    EXPECT_EQ(frame->statusText(), "Analysis cancelled.");
  }
}

// Mended: what a program wrote to its error stream without a line end (the jackknife's progress
// marks, some questions) reached the console pane only when the program ended.
TEST_F(Frame, TheConsolePaneShowsTheProgramsOutputAsItComes) {
  frame->openDocument(dataFile());
  accept_dialogs(*frame);
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  // The generator waits for its answer, and its progress mark is already in the pane.
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Jac 1 / 2:"); }, 5000))
      << frame->consolePane()->text().toStdString();
  EXPECT_TRUE(frame->runSession()->running());
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_TRUE(frame->consolePane()->text().contains("Analysis finished."));
}

// Mended: the status bar said "Ready" after a failed run.
TEST_F(Frame, AFailedOrRefusedRunSaysSoInTheStatusBar) {
  frame->openDocument(dataFile());
  accept_dialogs(*frame);
  EXPECT_EQ(frame->statusText(), "Ready");
  frame->OnMethodCommand(32774);
  EXPECT_TRUE(frame->statusText().startsWith("Running")) << frame->statusText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  frame->runSession()->sendLine("fail");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  // The status bar gives the program's own last message, not only its exit status.
  const QString failed = frame->statusText();
  EXPECT_TRUE(failed.startsWith("Analysis failed: The program gen_add_dom_mat ended with exit status 1: "))
      << failed.toStdString();
  EXPECT_TRUE(failed.endsWith("gen_add_dom_mat: the design is wrong")) << failed.toStdString();
  // After a failure the folder must be as it was before the run, with the data file alone.
  QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, (QStringList{"diallel.txt"}));
  EXPECT_TRUE(frame->consolePane()->text().contains("gen_add_dom_mat: the design is wrong"));
  // A command's prompt shows over it while the pointer is on the command, and goes.
  QStatusTipEvent tip("Open an existing document"), none("");
  QCoreApplication::sendEvent(frame.get(), &tip);
  QCoreApplication::sendEvent(frame.get(), &none);
  EXPECT_EQ(frame->statusText(), failed);
  // A run refused before it starts: a program is missing.
  frame->setProgramDir(dir.path());
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_TRUE(frame->statusText().startsWith("Analysis not started: This analysis needs the program gen_add_dom_mat"))
      << frame->statusText().toStdString();
  // The count covers both runs of this test, as the list is not cleared between them.
  EXPECT_EQ(boxes.messages.size(), 1);
}

// Mended: File > Open showed a UTF-16 file as garbage without a word; the run refused it only later.
TEST_F(Frame, FileOpenWarnsThatAFileIsNotPlainTextAndNamesItsEncoding) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* kind;  // "" for plain text
  };
  // Widens plain ASCII to UTF-16 by putting a zero byte before each character for big-endian or
  // after it for little-endian, so E becomes 00 45 or 45 00. The zero byte is built with a count
  // because a string literal would end at it. An empty mark gives a file that must be recognised
  // by its zero bytes alone.
  auto wide = [](const QByteArray& text, bool big, const QByteArray& mark) {
    QByteArray out = mark;
    for (char c : text) out += big ? QByteArray(1, '\0') + c : QByteArray(1, c) + '\0';
    return out;
  };
  const QByteArray text = "Env Female Male Cross Blk Yield\n1 1 2 1 1 12.5\n";
  const Case cases[] = {
      {"utf16le.txt", wide(text, false, "\xFF\xFE"), "UTF-16 (little-endian)"},
      {"utf16be.txt", wide(text, true, ""), "UTF-16 (big-endian)"},
      {"marked.txt", "\xEF\xBB\xBF" + text, ""},
      {"plain.txt", text, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.messages.clear();
    const QString path = dir.filePath(c.name);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    // Closed by hand because f lives to the end of the loop body, and bytes still in its buffer
    // would be missing when the frame opens the file.
    f.close();
    frame->openDocument(path);
    ASSERT_NE(frame->activeDocument(), nullptr);
    EXPECT_EQ(frame->activeDocument()->pathName(), QFileInfo(path).absoluteFilePath());  // shown all the same
    // A UTF-8 file counts as plain text with or without its mark, so these cases must pass without
    // a message.
    if (!*c.kind) {
      EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("|").toStdString();
      continue;
    }
    ASSERT_EQ(boxes.messages.size(), 1);
    const QString& said = boxes.messages.front();
    EXPECT_TRUE(said.contains(QFileInfo(path).absoluteFilePath() + " is not plain text: it looks like " + c.kind +
                              " text. Save it as plain text (UTF-8)"))
        << said.toStdString();
  }
}

// Mended: a refused run's box sent a window user to "verdane-run agronomy --help".
TEST_F(Frame, ARefusedRunSpeaksOfTheWindowsHelpAndNotOfTheRunner) {
  const QString path = dir.filePath("swapped.txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The header has Blk in column 4 and Cross in column 5, the reverse of the order in the encoding
  // test above. The refusal has to name column 4.
  f.write("Env Female Male Blk Cross Yield Height\n1 1 1 1 0 12.5 30\n1 1 2 1 1 13.0 31.5\n");
  f.close();
  frame->openDocument(path);
  accept_dialogs(*frame);
  frame->action("method.32774")->trigger();  // "  ADM Model"
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  ASSERT_EQ(boxes.messages.size(), 1);
  const QString& said = boxes.messages.front();
  EXPECT_TRUE(said.contains("column 4 is named Blk")) << said.toStdString();
  EXPECT_TRUE(said.contains("see the page \"Data files\" of Help > Method help")) << said.toStdString();
  EXPECT_FALSE(said.contains("verdane-run")) << said.toStdString();
  EXPECT_FALSE(said.contains("--")) << said.toStdString();
  EXPECT_FALSE(frame->consolePane()->text().contains("verdane-run"));
}

// A QTL data file in dir: the shipped example where text is empty.
QString qtl_file(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(text.isEmpty() ? read_file(QString(GUI_EXAMPLES_DIR) + "/qtl.txt") : text);
  return path;
}

// Mended: the QTL dialog opened at No / No whatever the header said. It opens at the layout the
// header settles by the runner's rule, and where the header does not settle it, leaves both choices
// open and Run waits for them.
TEST_F(Frame, TheQtlDialogOpensAtTheLayoutTheHeaderSettles) {
  struct Case {
    const char* name;
    QByteArray text;  // empty: the shipped example
    // 1 stands for Yes, 0 for No and -1 for a choice left open. Run is enabled from the start
    // where both are settled.
    int env, block;
    bool run;
    QString note;
  };
  const Case cases[] = {
      {"qtl.txt", {}, 1, 1, true, "Set as the header of qtl.txt tells: Env Blk Geno."},
      {"own.txt", "\xE7\x8E\xAF\xE5\xA2\x83 \xE9\x87\x8D\xE5\xA4\x8D \xE5\xAE\xB6\xE7\xB3\xBB Yield Height ;\n"
                  "1 1 1 41.32 92.28 ;\n1 1 2 41.78 88.32 ;\n",
       -1, -1, false,
       "The header of own.txt does not tell which design columns the data have: choose Have Environment Effect and "
       "Have Block Effect."},
      {"geno.txt", "Line Yield ;\n1 41.32 ;\n2 41.78 ;\n", 0, 0, true, "Set as the header of geno.txt tells: Line."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = qtl_file(dir, c.name, c.text);
    ASSERT_TRUE(frame->openDocument(path));
    // No case expects -2, so a runner that was not called, or was called with another dialog,
    // fails the checks below.
    int env = -2, block = -2;
    bool run = false;
    QString note;
    frame->setDialogRunner([&](QDialog& d) {
      auto* qtl = qobject_cast<CQtlDlg*>(&d);
      if (!qtl) return int(QDialog::Rejected);
      env = qtl->envEffect->value();
      block = qtl->blockEffect->value();
      run = qtl->runButton()->isEnabled();
      // The dialog is never shown here, so isVisible() would be false whatever the note's state.
      // isVisibleTo() tells whether the note would appear if the dialog were shown.
      note = qtl->layoutNote->isVisibleTo(qtl) ? qtl->layoutNote->text() : QString();
      if (!run) {
        // Run waits for both choices.
        qtl->envEffect->button(1)->click();
        EXPECT_FALSE(qtl->runButton()->isEnabled());
        qtl->blockEffect->button(0)->click();
        EXPECT_TRUE(qtl->runButton()->isEnabled());
      }
      // Both returns are of type int, as the lambda needs a single return type. Rejecting keeps
      // the analysis from starting.
      return int(QDialog::Rejected);
    });
    frame->action("method.32793")->trigger();  // "QTL Data"
    EXPECT_EQ(env, c.env);
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(run, c.run);
    EXPECT_EQ(note.toStdString(), c.note.toStdString());
  }
}

// Mended: Run pressed at No / No on the shipped QTL example told the user to move the genotype
// column, which is in its place. A refusal names the dialog's choices by their labels, and a column
// out of order is called so.
TEST_F(Frame, AQtlRefusalNamesTheDialogsChoicesAndMovesNoColumnInItsPlace) {
  struct Case {
    const char* name;
    QByteArray text;  // empty: the shipped example
    int env, block;
    QStringList said;
  };
  // In the second case the columns are Env, Geno, Blk and the dialog says Yes for the environment
  // and No for the block. The message must see from the names that Blk in column 3 comes after the
  // genotype in column 2.
  const Case cases[] = {
      {"qtl.txt", {}, 0, 0,
       {"\"Have Environment Effect: No\", but column 1 (Env) is an environment column: give \"Have Environment "
        "Effect: Yes\".",
        "The options named are those of the dialog \"QTL Data\"."}},
      {"swapped.txt", "Env Geno Blk Yield ;\n1 1 1 41.32 ;\n1 2 1 41.78 ;\n", 1, 0,
       {"The columns are out of order: column 3 (Blk) is named as the block, but it stands after the genotype in "
        "column 2 (Geno).",
        "As \"Have Environment Effect: Yes\" \"Have Block Effect: No\" give it, the layout is environment in column 1 "
        "(Env), no block column, genotype in column 2 (Geno)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.messages.clear();
    const QString path = qtl_file(dir, c.name, c.text);
    ASSERT_TRUE(frame->openDocument(path));
    accept_dialogs(*frame, [&](QDialog& d) {
      // The cast to a reference throws if another dialog is opened, so a wrong command cannot pass
      // unnoticed.
      auto& qtl = dynamic_cast<CQtlDlg&>(d);
      qtl.envEffect->setValue(c.env);
      qtl.blockEffect->setValue(c.block);
    });
    frame->action("method.32793")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
    ASSERT_EQ(boxes.messages.size(), 1);
    const QString& said = boxes.messages.front();
    for (const QString& part : c.said) EXPECT_TRUE(said.contains(part)) << said.toStdString();
    // These phrases would be advice to move a column or words of the command line. Neither may
    // appear in a box of the window.
    EXPECT_FALSE(said.contains("put it in column")) << said.toStdString();
    EXPECT_FALSE(said.contains("as the options stand")) << said.toStdString();
    EXPECT_FALSE(said.contains("--")) << said.toStdString();
    EXPECT_FALSE(said.contains("verdane-run")) << said.toStdString();
    // A refused run leaves no summary. The name is built from the case's own file, such as qtl.VDN
    // for qtl.txt.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QFileInfo(path).completeBaseName() + ".VDN")));
  }
}

// Mended: the microarray dialog's refusal mixed the runner's words into the window's ("Jackknife
// Kind Array (verdane-run: "Jackknife Kind: Array")").
TEST_F(Frame, TheMicroarrayRefusalBoxSpeaksInTheWindowsWords) {
  const QString path = dir.filePath("genes.txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The Rep column holds the values 1 and 2, so there are two replications. A jackknife over
  // replications needs at least 3, and the run is refused for that.
  f.write("Gene Array F1 F2 Dye Rep Value\n"
          "g1 A1 a x Cy3 1 1.5\ng1 A1 b x Cy5 1 1.6\ng1 A2 b x Cy3 2 1.4\ng1 A2 a x Cy5 2 1.7\n");
  f.close();
  // The run stops at the check of the design, before any program; the program need only be there.
  QTemporaryDir bin;
  ASSERT_TRUE(QFile::link(QString(GUI_STUB_DIR) + "/gen_add_dom_mat", bin.filePath("microarray")));
  frame->setProgramDir(bin.path());
  frame->newDocument();
  accept_dialogs(*frame, [&](QDialog& d) {
    auto& m = dynamic_cast<CMicroarrayDlg&>(d);
    // The document opened above is new and empty; the analysis reads the file given to the dialog
    // here.
    m.setDataFile(path);
    m.replication->setValue(0);    // "Have Replication: Yes"
    m.jackknifeKind->setValue(1);  // "Jackknife Kind: Replication"
  });
  frame->action("method.32797")->trigger();  // "Microarray"
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  ASSERT_EQ(boxes.messages.size(), 1);
  // The whole text is compared, not parts of it, so that no word of the command line can slip in
  // between the sentences.
  EXPECT_EQ(boxes.messages.front().toStdString(),
            "The number of replication is smaller than 3. It is not allowed to run Jackknife in replication type.\n"
            "Jackknife over arrays instead: \"Jackknife Kind: Array\".\n"
            "Please check the source file with certain topics in the help file.\n"
            "\nThe options named are those of the dialog \"Microarray\".");
}

// The runner's words in a message become the window's: each option by its label in the group's
// dialog, a model by its item of the Method menu, the runner's help by the help pages.
TEST(RunMessages, TheRunnersOptionsAreNamedByTheLabelsOfTheDialog) {
  // The group decides which labels apply, the dialog is the title named in the closing sentence,
  // core is the message as the runner words it, and window is the text expected after the change.
  struct Case {
    const char* group;
    const char* dialog;
    const char* core;
    const char* window;
  };
  // The closing sentence about the dialog is added where an option was replaced by a label. The
  // message that changes just the reference to the help goes without it. An option is recognised
  // with its value after a blank or after an equals sign.
  const Case cases[] = {
      {"qtl", "QTL Data",
       "--environment-effect yes, but column 1 (Geno) is not an environment column: give --environment-effect no. "
       "The QTL layout is [environment] [block] genotype, the traits, then \";\"; see verdane-run qtl --help.",
       "\"Have Environment Effect: Yes\", but column 1 (Geno) is not an environment column: give \"Have Environment "
       "Effect: No\". The QTL layout is [environment] [block] genotype, the traits, then \";\"; see the page \"Data "
       "files\" of Help > Method help.\nThe options named are those of the dialog \"QTL Data\"."},
      {"qtl", "QTL Data", "Give --environment-effect and --block-effect.",
       "Give \"Have Environment Effect\" and \"Have Block Effect\".\nThe options named are those of the dialog \"QTL "
       "Data\"."},
      {"agronomy", "AD Model",
       "The heterosis analysis is offered for the AD and AD+AA models with fixed environments only (--model AD or "
       "--model AD+AA, --environment fixed).",
       "The heterosis analysis is offered for the AD and AD+AA models with fixed environments only (the \"AD Model\" "
       "of the Method menu or the \"AD+AA Model\" of the Method menu, \"Environment Effect: Fixed\").\nThe options "
       "named are those of the dialog \"AD Model\"."},
      {"seed", "2nGoCGm Model", "Only with --model GoCGm2n and --het yes, not --block-effect=no.",
       "Only with the \"2nGoCGm Model\" of the Method menu and \"Het\" ticked, not \"Have Block Effect: No\".\nThe "
       "options named are those of the dialog \"2nGoCGm Model\"."},
      {"cluster", "Cluster", "--cluster-kind not-fast and --data-status balanced",
       "\"Cluster Type: Not Fast Cluster\" and \"Data Status: Balanced Data\"\nThe options named are those of the "
       "dialog \"Cluster\"."},
      {"trial", "Treat Model",
       "No line of the data file d.txt is a record of the trial layout (see verdane-run trial --help or the help page "
       "on data files), so nothing was started; line 2 holds 3 fields.",
       "No line of the data file d.txt is a record of the trial layout (see the page \"Data files\" of Help > Method "
       "help), so nothing was started; line 2 holds 3 fields."},
      // Options without a control in the window, and dashes that name no option, stay as they are.
      {"trial", "Treat Model", "Contrast 1 (--contrast or --contrast-file) gives 5 coefficients -- or -1.",
       "Contrast 1 (--contrast or --contrast-file) gives 5 coefficients -- or -1."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ForWindowUser(QString::fromUtf8(c.core), QString::fromUtf8(c.group), QString::fromUtf8(c.dialog))
                  .toStdString(),
              c.window)
        << c.core;
}

// Every option of the table is an option of the runner in its group, so that the table follows the
// runner's names.
TEST(RunMessages, EveryLabelledOptionIsAnOptionOfTheRunner) {
  for (const OptionLabel& label : option_labels()) {
    bool found = false;
    for (const auto& group : frontend::MethodGroups()) {
      // A label with an empty group belongs to any group, so it is looked for in all of them. The
      // others are looked for in the group they name.
      if (*label.group && group.name != label.group) continue;
      for (const auto& flag : group.flags)
        if (flag.name == label.option) {
          found = true;
          // The dialog offers the runner's choices, one text each.
          if (!label.choices.empty()) {
            // The labels replace the runner's choices one for one, so a choice added on one side
            // alone would shift or lose a text. The count is compared, not the wording.
            EXPECT_EQ(flag.choices.size(), label.choices.size()) << label.option;
          }
        }
    }
    EXPECT_TRUE(found) << (*label.group ? label.group : "any group") << " --" << label.option;
  }
}

// Mended: File > Open showed the *.txt files only, and the reports a run leaves beside them could
// not be opened.
TEST_F(Frame, FileOpenOffersTheResultFilesAndAllFilesBesideTheDataFiles) {
  const QString path = dataFile();
  // The names mix capitals and small letters in the extension, and notes has none at all. That one
  // must not be taken for a result file.
  for (const char* name : {"diallel.VAR", "diallel.VDN", "diallel.cgb", "trialC.VAR", "genes.mout", "genes.cid",
                           "notes"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(name) + " report\n");
  }
  // The open document sets the folder in which the file dialog starts, which is checked below.
  frame->openDocument(path);
  QStringList filters;
  QString directory;
  frame->setDialogRunner([&](QDialog& d) {
    auto* files = qobject_cast<QFileDialog*>(&d);
    if (!files) {
      d.reject();
      return d.result();
    }
    filters = files->nameFilters();
    directory = files->directory().absolutePath();
    // value() gives an empty string when the index is out of range, so a missing second filter
    // leads to the failed size check after the dialog and not to a crash inside it.
    files->selectNameFilter(filters.value(1));
    files->selectFile(dir.filePath("diallel.VAR"));
    d.accept();
    return d.result();
  });
  QTimer::singleShot(3000, [] {  // a file dialog that does not go through the frame's runner
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  frame->action("file.open")->trigger();
  ASSERT_EQ(filters.size(), 3) << filters.join("|").toStdString();
  EXPECT_EQ(filters[0], "Verd Files (*.txt)");
  EXPECT_EQ(filters[2], "All Files (*)");
  EXPECT_EQ(directory, QFileInfo(path).absolutePath());  // where the document and its results lie
  // The second kind shows every file a run leaves, whatever the case of its extension.
  const QString patterns = filters[1].section('(', 1).chopped(1);
  QStringList shown = QDir(dir.path()).entryList(patterns.split(' '), QDir::Files);
  // The sort puts capitals before small letters, which is why diallel.VAR and diallel.VDN come
  // ahead of diallel.cgb in the expected list.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"diallel.VAR", "diallel.VDN", "diallel.cgb", "genes.cid", "genes.mout", "trialC.VAR"}));
  ASSERT_NE(frame->activeDocument(), nullptr);
  EXPECT_EQ(frame->activeDocument()->pathName(), dir.filePath("diallel.VAR"));
  // The next Open offers the kind chosen last.
  QString selected;
  frame->setDialogRunner([&](QDialog& d) {
    if (auto* files = qobject_cast<QFileDialog*>(&d)) selected = files->selectedNameFilter();
    d.reject();
    return d.result();
  });
  // The second dialog is rejected, so this checks what is offered and leaves the open documents as
  // they are.
  frame->action("file.open")->trigger();
  EXPECT_EQ(selected, filters.value(1));
}

// Mended: the result paths of a run summary could not be opened from it.
TEST_F(Frame, AResultPathInTheSummaryOpensWithADoubleClickOrItsContextMenu) {
  frame->openDocument(dataFile());
  accept_dialogs(*frame);
  frame->OnMethodCommand(32774);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->consolePane()->text().contains("Input Number"); }, 10000));
  frame->runSession()->sendLine("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->runSession()->running(); }, 20000));
  EXPECT_EQ(frame->statusText(), "Analysis finished. Double-click a result file in the summary to open it.");
  ASSERT_EQ(frame->activeDocument()->pathName(), dir.filePath("diallel.VDN"));
  CVerdaneView* view = frame->activeFrame()->view();
  // Finds the first line that contains the text, or an invalid block. It refers to the variable
  // view and not to the window of the moment, so after view is set again it searches the new
  // window.
  auto line_of = [&](const QString& name) {
    for (QTextBlock b = view->document()->text()->firstBlock(); b.isValid(); b = b.next())
      if (b.text().contains(name)) return b;
    return QTextBlock();
  };
  QTextBlock var = line_of("diallel.VAR");
  ASSERT_TRUE(var.isValid()) << view->toPlainText().toStdString();
  view->setTextCursor(QTextCursor(var));
  // The cursor stands at the start of the line, before the path, so the name is taken from the
  // whole line and not from the word under the cursor.
  EXPECT_EQ(view->fileAtCursor(), dir.filePath("diallel.VAR"));
  // The click is aimed 30 pixels to the right of the line's start. Where on the line it falls does
  // not matter for a line that names a file.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(QTextCursor(var)).center() + QPoint(30, 0));
  ASSERT_NE(frame->activeDocument(), nullptr);
  EXPECT_EQ(frame->activeDocument()->pathName(), dir.filePath("diallel.VAR"));
  EXPECT_EQ(frame->activeDocument()->text()->toPlainText(), "variance report\n");
  // The context menu of the line offers the file by name.
  frame->openDocument(dir.filePath("diallel.VDN"));
  view = frame->activeFrame()->view();
  QTextBlock cov = line_of("diallel.COV");
  ASSERT_TRUE(cov.isValid());
  QStringList offered;
  // The timer is set before the event is sent, because the context menu holds the program until it
  // is closed. It notes the items, triggers the one that opens the file and closes the menu.
  QTimer::singleShot(100, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) offered << a->text();
      if (QAction* open = menu->findChild<QAction*>("view.openNamedFile")) open->trigger();
      menu->close();
    }
  });
  const QPoint at = view->cursorRect(QTextCursor(cov)).center() + QPoint(30, 0);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view->viewport(), &event);
  // If no menu came up the list is empty, and value(0) then gives an empty string that fails the
  // check.
  EXPECT_EQ(offered.value(0), "&Open diallel.COV");
  // Leaves time for an opening that takes place after the menu has closed.
  QTest::qWait(50);
  EXPECT_EQ(frame->activeDocument()->pathName(), dir.filePath("diallel.COV"));
  // A line that names no file keeps the editor's own double-click (it selects a word).
  frame->openDocument(dir.filePath("diallel.VDN"));
  view = frame->activeFrame()->view();
  QTextBlock total = line_of("line(s) accepted.");
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(QTextCursor(total)).center() + QPoint(2, 0));
  EXPECT_EQ(frame->activeDocument()->pathName(), dir.filePath("diallel.VDN"));
  // A selection shows that the double-click did reach the editor, so the document stayed in front
  // because the line names no file and not because the click was lost.
  EXPECT_FALSE(view->textCursor().selectedText().isEmpty());
}

TEST(FileNamedOnLine, FindsTheFileALineNamesByItsFullPath) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("my data");
  const QString plain = dir.filePath("x.COV"), spaced = dir.filePath("my data/trial 1.VAR");
  for (const QString& p : {plain, spaced}) {
    QFile f(p);
    // Opening for writing is enough to create the file. It must exist, since a path to a missing
    // file gives an empty result.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  struct Case {
    QString line, file;
  };
  // The full stop after a path is not part of the name, while the blanks inside it are. Text
  // before the path, with or without a blank between, is passed over.
  const Case cases[] = {
      {"\t" + plain + ".", plain},
      {"\t" + spaced + ".", spaced},
      {plain, plain},
      {" Results Are Stored In File " + spaced + ".", spaced},
      {"File:" + plain, plain},
      {"\t" + dir.filePath("missing.VAR") + ".", ""},
      {"\t" + dir.path() + ".", ""},  // a folder is not a file
      {"Result file(s) : ", ""},
      {"7 line(s) accepted.", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNamedOnLine(c.line), c.file) << c.line.toStdString();
}

TEST(Application, OpensTheDataFilesNamedOnTheCommandLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath("diallel.txt");
  ASSERT_TRUE(QFile::copy(QString(GUI_DATA_DIR) + "/diallel.txt", path));
  // This goes without the fixture: the frame is built by the application's own start-up code and
  // belongs to the test, which destroys it at the end.
  auto frame = CVerdaneApp::InitInstance(false, {path});
  ASSERT_EQ(frame->documents().size(), 1);
  ASSERT_NE(frame->activeDocument(), nullptr);
  EXPECT_EQ(frame->activeDocument()->pathName(), path);
}

TEST(Application, StartsMaximizedWithoutADocumentWithoutACommandLine) {
  auto frame = CVerdaneApp::InitInstance(false);
  EXPECT_TRUE(frame->isMaximized());
  EXPECT_TRUE(frame->documents().isEmpty());
  EXPECT_EQ(frame->windowTitle(), "Verdane");
  // A frame started this way looks for the programs in the folder of the running executable. The
  // fixture has to change that for its tests.
  EXPECT_EQ(frame->programDir(), QCoreApplication::applicationDirPath());
}

TEST_F(Frame, ScreenshotsOfTheMainWindowAndTheAgronomyDialog) {
  QDir().mkpath(GUI_SCREENSHOT_DIR);
  frame->openDocument(dataFile());
  frame->consolePane()->show();
  // The text is put into the pane by hand, so the picture shows a console in use without a run and
  // looks the same each time.
  frame->consolePane()->appendText(" Input Number for Env.  2\nEnv = 2\n");
  QCoreApplication::processEvents();
  const QString main_png = QString(GUI_SCREENSHOT_DIR) + "/main_window.png";
  ASSERT_TRUE(frame->grab().save(main_png));
  // The dialog has the frame as its parent but lives on the stack. It is destroyed when the test
  // body ends, before TearDown deletes the frame, so it is not deleted twice.
  CAgronomyDlg dialog(3, frame.get());
  dialog.show();
  QCoreApplication::processEvents();
  const QString dialog_png = QString(GUI_SCREENSHOT_DIR) + "/agronomy_dialog.png";
  ASSERT_TRUE(dialog.grab().save(dialog_png));
  // The other dialogs too, for a look at their layout.
  frame->setDialogRunner([](QDialog& d) {
    d.show();
    QCoreApplication::processEvents();
    // The file name is made of the class without its namespace and the title without blanks: the
    // dialog of the Treat Model gives CTrialDlg_TreatModel.png.
    d.grab().save(QString(GUI_SCREENSHOT_DIR) + "/" + QString(d.metaObject()->className()).section("::", -1) + "_" +
                  d.windowTitle().remove(' ') + ".png");
    d.reject();
    return d.result();
  });
  for (int command : {32778, 32782, 32788, 32790, 32796, 32792, 32793, 32795, 32797}) frame->OnMethodCommand(command);
  // The sizes are a rough check that the pictures hold something. What they look like is left to
  // the eye.
  EXPECT_GT(QFileInfo(main_png).size(), 1000);
  EXPECT_GT(QFileInfo(dialog_png).size(), 1000);
}

}  // namespace
}  // namespace verdane::gui
