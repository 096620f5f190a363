#pragma once

#include <QMainWindow>
#include <QStringList>

class QTabWidget;

namespace mirelka::viewer {

class ChromatogramView;
class HistoryWindow;

// The viewer's window: one tab per open file (the tab bar shows from the second file on).
class ViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ViewerWindow(QWidget* parent = nullptr);

  // Opens a file in a new tab and shows it; the tab shows a message when the file holds
  // no chromatogram.
  ChromatogramView* openFile(const QString& path);
  int fileCount() const;
  ChromatogramView* view(int index) const;
  // Asks for files to open.
  void chooseFiles();
  // "История градуировки…": asks for the laboratory's folder, then shows its history.
  void chooseHistoryFolder();
  // Shows the calibration history of a folder tree in the history window (one per viewer);
  // a file double-clicked there opens here.
  HistoryWindow* showHistory(const QString& root);

 private:
  void closeTab(int index);
  void updateTitle();

  QTabWidget* tabs_;
  HistoryWindow* history_ = nullptr;
};

}  // namespace mirelka::viewer
