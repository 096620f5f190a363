#pragma once

#include "viewer/ChromatogramLoad.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTabWidget;

namespace mirelka::viewer {

class ChromatogramView;
class HistoryWindow;

// The viewer's window: one tab per chart (the tab bar shows from the second tab on); a
// chart holds one file, or several laid over each other.
class ViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ViewerWindow(QWidget* parent = nullptr);

  // Opens a file in a new tab and shows it; the tab shows a message when the file holds
  // no chromatogram.
  ChromatogramView* openFile(const QString& path);
  // Opens several files laid over each other on one chart, in a new tab (one file: as
  // openFile).
  ChromatogramView* openFiles(const QStringList& paths);
  // Lays files on the current tab's chart (a new tab when there is no chart).
  ChromatogramView* addToChart(const QStringList& paths);
  int fileCount() const;  // the tabs
  ChromatogramView* view(int index) const;
  ChromatogramView* currentView() const;
  // Asks for files to open, each in its own tab.
  void chooseFiles();
  // "Добавить на график…": asks for files with the chooser (the program's browser, with
  // several files chosen at once), then lays them on the current chart.
  void chooseFilesToAdd();
  // The chooser of "Добавить на график…": returns the chosen paths (none when cancelled).
  // By default a file dialog; the program sets its browser.
  void setFileChooser(std::function<QStringList(QWidget*)> chooser) { chooser_ = std::move(chooser); }
  // "Сравнить": the main window's three lists of its last session (from the settings) on
  // one chart, with the identification check shown. Nothing but a message when the lists
  // are empty.
  ChromatogramView* compareSession();
  // "История градуировки…": asks for the laboratory's folder, then shows its history.
  void chooseHistoryFolder();
  // Shows the calibration history of a folder tree in the history window (one per viewer);
  // a file double-clicked there opens here.
  HistoryWindow* showHistory(const QString& root);

 private:
  ChromatogramView* addView(ChromatogramView* view);
  // The tab's text (its first file, and how many more lie on its chart) and tooltip.
  void nameTab(ChromatogramView* view);
  void closeTab(int index);
  void updateTitle();

  QTabWidget* tabs_;
  HistoryWindow* history_ = nullptr;
  std::function<QStringList(QWidget*)> chooser_;
};

}  // namespace mirelka::viewer
