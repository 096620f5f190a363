#include "viewer/ViewerWindow.h"

#include "viewer/ChromatogramView.h"
#include "viewer/HistoryWindow.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTabWidget>

namespace mirelka::viewer {

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent), tabs_(new QTabWidget(this)) {
  tabs_->setDocumentMode(true);
  tabs_->setTabsClosable(true);
  tabs_->setTabBarAutoHide(true);
  setCentralWidget(tabs_);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, &ViewerWindow::closeTab);
  connect(tabs_, &QTabWidget::currentChanged, this, &ViewerWindow::updateTitle);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
  QAction* open = file->addAction(QStringLiteral("&Открыть…"), this, &ViewerWindow::chooseFiles);
  open->setShortcut(QKeySequence::Open);
  QAction* close = file->addAction(QStringLiteral("&Закрыть"), this, [this] { closeTab(tabs_->currentIndex()); });
  close->setShortcut(QKeySequence::Close);
  file->addSeparator();
  file->addAction(QStringLiteral("&История градуировки…"), this, &ViewerWindow::chooseHistoryFolder);
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("В&ыход"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  resize(1440, 860);
  updateTitle();
}

ChromatogramView* ViewerWindow::openFile(const QString& path) {
  auto data = std::make_shared<LoadedChromatogram>(loadChromatogram(path));
  auto* view = new ChromatogramView(std::move(data), tabs_);
  const int index = tabs_->addTab(view, QFileInfo(path).fileName());
  tabs_->setTabToolTip(index, QFileInfo(path).absoluteFilePath());
  tabs_->setCurrentIndex(index);
  updateTitle();
  return view;
}

int ViewerWindow::fileCount() const { return tabs_->count(); }

ChromatogramView* ViewerWindow::view(int index) const { return qobject_cast<ChromatogramView*>(tabs_->widget(index)); }

void ViewerWindow::chooseFiles() {
  const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Открыть хроматограммы"), QString(),
                                                          QStringLiteral("Хроматограммы (*.stg);;Все файлы (*)"));
  for (const QString& path : files) openFile(path);
}

void ViewerWindow::chooseHistoryFolder() {
  // The choice starts at the laboratory's root folder of chromatograms, as the browser's
  // "whole file system" view does (the per-machine "OpenPath"), where one is set.
  QString start = settingsStore().openPath();
  if (start == defaultOpenPath() || !QFileInfo(start).isDir()) start = QDir::homePath();
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Папка хроматограмм лаборатории"), start);
  if (!folder.isEmpty()) showHistory(folder);
}

HistoryWindow* ViewerWindow::showHistory(const QString& root) {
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
  tabs_->removeTab(index);
  page->deleteLater();
  if (tabs_->count() == 0) close();
}

void ViewerWindow::updateTitle() {
  const int index = tabs_->currentIndex();
  const QString name = index >= 0 ? tabs_->tabText(index) : QString();
  setWindowTitle(name.isEmpty() ? QStringLiteral("Mirelka — просмотр хроматограмм")
                                : name + QStringLiteral(" — Mirelka"));
}

}  // namespace mirelka::viewer
