#pragma once

#include "viewer/ChromatogramLoad.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QTableView;

namespace mirelka::viewer {

class ChromatogramPlot;
class PeakTableModel;

// One chromatogram file: a warning bar when the file was read only in part, the plot, the
// peak table beside it (selecting a row selects the peak in the plot and the other way
// round) and the passport summary. A file with no chromatogram in it shows a message
// instead.
class ChromatogramView : public QWidget {
  Q_OBJECT

 public:
  explicit ChromatogramView(std::shared_ptr<const LoadedChromatogram> data, QWidget* parent = nullptr);

  const LoadedChromatogram& chromatogram() const { return *data_; }
  // Null for a file with no chromatogram.
  ChromatogramPlot* plot() const { return plot_; }
  QTableView* peakTable() const { return table_; }
  QPlainTextEdit* passportPanel() const { return passport_; }
  // Null when the file was read completely.
  QLabel* warningBar() const { return warning_; }
  // The message shown instead of the plot for a file with no chromatogram; null otherwise.
  QLabel* failureMessage() const { return failure_; }

  // Selects a peak (the file's index) in the table and the plot.
  void selectPeak(int index);
  // The selected peak (the file's index), -1 for none.
  int selectedPeak() const;

 private:
  void onTableSelection();

  std::shared_ptr<const LoadedChromatogram> data_;
  ChromatogramPlot* plot_ = nullptr;
  QTableView* table_ = nullptr;
  PeakTableModel* model_ = nullptr;
  QSortFilterProxyModel* proxy_ = nullptr;
  QPlainTextEdit* passport_ = nullptr;
  QLabel* warning_ = nullptr;
  QLabel* failure_ = nullptr;
};

}  // namespace mirelka::viewer
