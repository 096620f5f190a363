/*
 * Runs a tabbed window in which each tab is one chart view, filled from files loaded here. The
 * ways of opening files end in addView, which adds the tab, names it and brings it to the front;
 * addToChart instead extends the chart in front and renames its tab. The window title is copied
 * from the current tab's text, so a tab must be named before updateTitle runs. Loading happens
 * directly in these calls, so the window waits until the files are read. The history window feeds
 * its chosen files back through openFile.
 */
#include "viewer/ViewerWindow.h"

#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "viewer/ChromatogramView.h"
#include "viewer/HistoryWindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>

namespace mirelka::viewer {

namespace {

// Gives one entry per path in the same order, whatever the load's outcome: nothing is filtered out
// here.
std::vector<std::shared_ptr<const LoadedChromatogram>> loadAll(const QStringList& paths) {
  std::vector<std::shared_ptr<const LoadedChromatogram>> files;
  for (const QString& path : paths) files.push_back(std::make_shared<LoadedChromatogram>(loadChromatogram(path)));
  return files;
}

}  // namespace

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent), tabs_(new QTabWidget(this)) {
  tabs_->setDocumentMode(true);
  tabs_->setTabsClosable(true);
  tabs_->setTabBarAutoHide(true);
  setCentralWidget(tabs_);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, &ViewerWindow::closeTab);
  // A status message belongs to the tab that sent it, so it goes when another tab comes to the
  // front.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    updateTitle();
    statusBar()->clearMessage();
  });

  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  QAction* open = file->addAction(QStringLiteral("&Открыть…"), this, &ViewerWindow::chooseFiles);
  open->setShortcut(QKeySequence::Open);
  QAction* add = file->addAction(QStringLiteral("&Добавить на график…"), this, &ViewerWindow::chooseFilesToAdd);
  add->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  add->setObjectName(QStringLiteral("addToChart"));
  QAction* compare = file->addAction(QStringLiteral("&Сравнить"), this, [this] { compareSession(); });
  compare->setObjectName(QStringLiteral("compareSession"));
  compare->setToolTip(QStringLiteral("Хроматограммы трёх списков главного окна на одном графике, с проверкой "
                                     "идентификации"));
  // With no tab open the index is -1, for which closeTab finds no page and does nothing.
  QAction* close = file->addAction(QStringLiteral("&Закрыть"), this, [this] { closeTab(tabs_->currentIndex()); });
  close->setShortcut(QKeySequence::Close);
  file->addSeparator();
  file->addAction(QStringLiteral("&История градуировки…"), this, &ViewerWindow::chooseHistoryFolder);
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("В&ыход"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  statusBar();
  resize(1440, 860);
  updateTitle();
}

ChromatogramView* ViewerWindow::addView(ChromatogramView* view) {
  const int index = tabs_->addTab(view, QString());
  // Views in background tabs may report too; only the one in front reaches the shared status bar.
  connect(view, &ChromatogramView::statusMessage, this, [this, view](const QString& text) {
    if (tabs_->currentWidget() == view) statusBar()->showMessage(text);
  });
  nameTab(view);
  tabs_->setCurrentIndex(index);
  // The first tab becomes current inside addTab, while its text is still empty, and
  // setCurrentIndex then signals no change. Without this call the window would keep its general
  // title.
  updateTitle();
  return view;
}

void ViewerWindow::nameTab(ChromatogramView* view) {
  const int index = tabs_->indexOf(view);
  const QStringList paths = view->paths();
  // An empty list gives an empty title, as value(0) does not fail. Three paths starting with a.stg
  // give "a.stg и ещё 2".
  QString title = QFileInfo(paths.value(0)).fileName();
  if (paths.size() > 1) title += QStringLiteral(" и ещё %1").arg(paths.size() - 1);
  tabs_->setTabText(index, title);
  QStringList full;
  for (const QString& path : paths) full << QFileInfo(path).absoluteFilePath();
  tabs_->setTabToolTip(index, full.join(u'\n'));
}

ChromatogramView* ViewerWindow::openFile(const QString& path) {
  auto data = std::make_shared<LoadedChromatogram>(loadChromatogram(path));
  return addView(new ChromatogramView(std::move(data), tabs_));
}

ChromatogramView* ViewerWindow::openFiles(const QStringList& paths) {
  if (paths.isEmpty()) return nullptr;
  if (paths.size() == 1) return openFile(paths.front());
  return addView(new ChromatogramView(loadAll(paths), tabs_));
}

ChromatogramView* ViewerWindow::addToChart(const QStringList& paths) {
  if (paths.isEmpty()) return currentView();
  ChromatogramView* view = currentView();
  // A tab without a plot has no chart to add to: it stays as it is and the files go to a new tab.
  if (view == nullptr || view->plot() == nullptr) return openFiles(paths);
  view->addChromatograms(loadAll(paths));
  nameTab(view);
  updateTitle();
  return view;
}

int ViewerWindow::fileCount() const { return tabs_->count(); }

// Null for an index out of range.
ChromatogramView* ViewerWindow::view(int index) const { return qobject_cast<ChromatogramView*>(tabs_->widget(index)); }

ChromatogramView* ViewerWindow::currentView() const { return qobject_cast<ChromatogramView*>(tabs_->currentWidget()); }

void ViewerWindow::chooseFiles() {
  const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Открыть хроматограммы"), QString(),
                                                          QStringLiteral("Хроматограммы (*.stg);;Все файлы (*)"));
  for (const QString& path : files) openFile(path);
}

void ViewerWindow::chooseFilesToAdd() {
  const QStringList files =
      chooser_ ? chooser_(this)
               : QFileDialog::getOpenFileNames(this, QStringLiteral("Добавить на график"), QString(),
                                               QStringLiteral("Хроматограммы (*.stg);;Все файлы (*)"));
  // A cancelled choice is an empty list, which leaves the chart unchanged.
  addToChart(files);
}

ChromatogramView* ViewerWindow::compareSession() {
  // The main window stores its lists whenever they change: the file is read afresh.
  settingsStore().flush();
  const SettingsStore::SessionFiles lists = settingsStore().sessionFiles();
  // The order matters: the first path names the tab. A file that stands in two lists is loaded and
  // laid on the chart twice.
  const QStringList paths = lists.calibration + lists.withoutCartridge + lists.withCartridge;
  if (paths.isEmpty()) {
    showMessage(QStringLiteral("В списках главного окна нет хроматограмм: добавьте их в главном окне программы, "
                               "затем выберите «Сравнить» ещё раз."),
                QStringLiteral("Mirelka"), MessageIcon::Information);
    return nullptr;
  }
  ChromatogramView* view = openFiles(paths);
  // The view is not null here: openFiles returns null only for an empty list, handled above.
  view->showCheck(true);
  return view;
}

void ViewerWindow::chooseHistoryFolder() {
  // The choice starts at the laboratory's root folder of chromatograms, as the browser's
  // "whole file system" view does (the per-machine "OpenPath"), where one is set.
  QString start = settingsStore().openPath();
  // The built-in default counts as no folder set, and a folder that no longer exists is passed
  // over too; both start at the home folder.
  if (start == defaultOpenPath() || !QFileInfo(start).isDir()) start = QDir::homePath();
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Папка хроматограмм лаборатории"), start);
  if (!folder.isEmpty()) showHistory(folder);
}

HistoryWindow* ViewerWindow::showHistory(const QString& root) {
  // The window is made on the first call and reused with the new root later. Connecting inside
  // this branch keeps it to one connection; a second would open each requested file twice.
  if (!history_) {
    history_ = new HistoryWindow(this);
    // A file of a day opens here, beside the chart.
    connect(history_, &HistoryWindow::openRequested, this, [this](const QString& path) {
      openFile(path);
      show();
      raise();
      activateWindow();
    });
  }
  history_->start(root);
  history_->show();
  history_->raise();
  return history_;
}

void ViewerWindow::closeTab(int index) {
  QWidget* page = tabs_->widget(index);
  if (page == nullptr) return;
  // removeTab only takes the page out of the tab widget, so the page is deleted separately, and
  // later, from the event loop, once calls still running in it have returned.
  tabs_->removeTab(index);
  page->deleteLater();
  // Closing the last tab closes the window.
  if (tabs_->count() == 0) close();
}

void ViewerWindow::updateTitle() {
  const int index = tabs_->currentIndex();
  const QString name = index >= 0 ? tabs_->tabText(index) : QString();
  setWindowTitle(name.isEmpty() ? QStringLiteral("Mirelka — просмотр хроматограмм")
                                : name + QStringLiteral(" — Mirelka"));
}

}  // namespace mirelka::viewer
