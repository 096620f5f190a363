#pragma once

#include <QMainWindow>
#include <QStringList>

class QTabWidget;

namespace mirelka::viewer {

class ChromatogramView;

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

 private:
  void closeTab(int index);
  void updateTitle();

  QTabWidget* tabs_;
};

}  // namespace mirelka::viewer
