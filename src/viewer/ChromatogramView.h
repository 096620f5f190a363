#pragma once

#include "viewer/ChromatogramLoad.h"

#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QTreeWidget;

namespace mirelka::viewer {

class ChromatogramPlot;
class IdCheckPanel;
class PeakTableModel;

// One chart of one or more chromatogram files: a warning bar when a file was read only in
// part (or could not be shown at all), the plot, the peak table beside it (selecting a row
// selects the peak in the plot and the other way round) and the passport summary. With
// several files the traces lie over each other: a list beside the plot shows and hides
// them and chooses the one whose peak table, passport and peak windows are shown;
// "Смещение" and "Нормировать" stack and scale them. "Проверка идентификации" shows the
// identification check of the traces shown, below the plot. When no file holds a
// chromatogram, a message is shown instead.
class ChromatogramView : public QWidget {
  Q_OBJECT

 public:
  explicit ChromatogramView(std::shared_ptr<const LoadedChromatogram> data, QWidget* parent = nullptr);
  explicit ChromatogramView(const std::vector<std::shared_ptr<const LoadedChromatogram>>& files,
                            QWidget* parent = nullptr);

  // The current trace's file (the first file's, when none holds a chromatogram).
  const LoadedChromatogram& chromatogram() const;
  // Every file given, in order (those with no chromatogram in them too).
  QStringList paths() const;
  // Lays more files on the chart; a file with no chromatogram in it is named in the warning
  // bar instead. Returns how many were laid on the chart (none on a view without a plot).
  int addChromatograms(const std::vector<std::shared_ptr<const LoadedChromatogram>>& files);
  int traceCount() const;
  int currentTrace() const;
  void setCurrentTrace(int index);

  // Null for a view with no chromatogram.
  ChromatogramPlot* plot() const { return plot_; }
  QTableView* peakTable() const { return table_; }
  QPlainTextEdit* passportPanel() const { return passport_; }
  // The list of the traces (shown from the second file on).
  QTreeWidget* traceList() const { return traces_; }
  QCheckBox* offsetBox() const { return offset_; }
  QCheckBox* normaliseBox() const { return normalise_; }
  QPushButton* checkButton() const { return checkButton_; }
  IdCheckPanel* checkPanel() const { return check_; }
  // Shows or hides the identification check below the plot.
  void showCheck(bool shown);
  // Null when every file was read completely.
  QLabel* warningBar() const { return warning_; }
  // The message shown instead of the plot when no file holds a chromatogram; null otherwise.
  QLabel* failureMessage() const { return failure_; }

  // Selects a peak (the current file's index) in the table and the plot.
  void selectPeak(int index);
  // The selected peak (the current file's index), -1 for none.
  int selectedPeak() const;

 signals:
  // A text for the window's status bar (the ruler's measurement).
  void statusMessage(const QString& text);
  // The traces changed (added, shown, hidden, or another one chosen).
  void tracesChanged();

 private:
  void build();
  void onTableSelection();
  void showCurrentTrace();
  void syncTraceList();
  void updateWarnings();
  void updateCheck();

  // Every file given, in order (those with no chromatogram too), and the problems to tell.
  std::vector<std::shared_ptr<const LoadedChromatogram>> files_;
  ChromatogramPlot* plot_ = nullptr;
  QTableView* table_ = nullptr;
  QGroupBox* tableBox_ = nullptr;
  QGroupBox* passportBox_ = nullptr;
  QGroupBox* traceBox_ = nullptr;
  PeakTableModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QPlainTextEdit* passport_ = nullptr;
  QTreeWidget* traces_ = nullptr;
  QCheckBox* offset_ = nullptr;
  QCheckBox* normalise_ = nullptr;
  QPushButton* checkButton_ = nullptr;
  IdCheckPanel* check_ = nullptr;
  QSplitter* rows_ = nullptr;  // the chart and its tables above, the check below
  QLabel* warning_ = nullptr;
  QLabel* failure_ = nullptr;
  const LoadedChromatogram* shownData_ = nullptr;  // whose peaks and passport are shown
  bool syncing_ = false;
};

}  // namespace mirelka::viewer
