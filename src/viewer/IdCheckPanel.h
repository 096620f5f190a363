#pragma once

#include "calc/IdentificationCheck.h"

#include <QString>
#include <QWidget>

#include <vector>

class QDoubleSpinBox;
class QLabel;
class QTableWidget;

namespace mirelka::viewer {

// "Проверка идентификации": the identification check of the chromatograms on a chart, as a
// table: one row per component name (in the order of the median retention time), its
// median, and one column per file with the peak's retention time and its deviation from the
// median. A deviation above the threshold and a file with two peaks of the name are marked
// red; a name absent from some files is marked amber, the files without it showing "нет".
// The threshold (per cent of the median) is the program's setting, changed here.
class IdCheckPanel : public QWidget {
  Q_OBJECT

 public:
  // One checked file: its column's title and tooltip, its peaks (kept alive by the caller
  // while shown) and what the caller calls it (the trace).
  struct File {
    QString title;
    QString tooltip;
    const std::vector<PeakRecord>* peaks = nullptr;
    int id = -1;
  };

  explicit IdCheckPanel(QWidget* parent = nullptr);

  // Checks these files, in this order, and shows the table.
  void setFiles(std::vector<File> files);
  const IdentificationCheck& check() const { return check_; }
  // The caller's id of the file shown in a column of files (0 for the first file's column).
  int fileId(int fileColumn) const;

  QTableWidget* table() const { return table_; }
  QDoubleSpinBox* thresholdBox() const { return threshold_; }
  QLabel* summary() const { return summary_; }

  // The columns before the files' ones.
  static constexpr int kNameColumn = 0, kMedianColumn = 1, kFirstFileColumn = 2;
  // The most names the table shows (a damaged file may name any number of peaks); the
  // summary tells how many more there are.
  static constexpr int kMostRows = 2000;

 signals:
  // A cell of a file was double-clicked: its id and the index of the name's first peak in
  // it (-1 where the name is absent).
  void peakRequested(int fileId, int peak);

 private:
  void recompute();
  void fill();

  std::vector<File> files_;
  IdentificationCheck check_;
  QDoubleSpinBox* threshold_;
  QLabel* summary_;
  QTableWidget* table_;
};

}  // namespace mirelka::viewer
