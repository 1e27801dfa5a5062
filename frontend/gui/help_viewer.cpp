/*
 * Shows the built-in help pages in a text browser, with toolbar actions for the contents page and
 * for moving through the pages visited.
 */
#include "frontend/gui/help_viewer.h"

#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include "frontend/gui/texts.h"

namespace verdane::gui {

CHelpViewer::CHelpViewer(QWidget* parent) : QMainWindow(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(T::help_caption);
  setCentralWidget(browser_);
  browser_->setSearchPaths({QStringLiteral(":/help")});
  browser_->setOpenExternalLinks(false);
  auto* bar = addToolBar(T::help_toolbar);
  bar->addAction(T::help_contents, this, [this] { showTopic("index.html"); });
  auto* back = bar->addAction(T::help_back, browser_, &QTextBrowser::backward);
  auto* forward = bar->addAction(T::help_forward, browser_, &QTextBrowser::forward);
  // Nothing has been visited yet, so both start disabled; the browser's availability signals
  // switch them from then on.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  resize(760, 600);
}

void CHelpViewer::showTopic(const QString& page) {
  browser_->setSource(QUrl(QStringLiteral("qrc:/help/") + page));
  // show alone would not bring an already open window forward, hence the raise and the activation.
  show();
  raise();
  activateWindow();
}

}  // namespace verdane::gui
