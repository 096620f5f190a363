#pragma once

#include "chromatogram/CPeeksTable.h"

#include <QAbstractTableModel>

#include <vector>

namespace mirelka::viewer {

// The peak table beside the plot, one row per peak in the file's order. Qt::UserRole
// gives each cell's value for sorting (numbers as numbers).
class PeakTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Ordinal, Name, Retention, Window, Area, Height, Concentration, ColumnCount };

  explicit PeakTableModel(std::vector<PeakRecord> peaks, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<PeakRecord> peaks_;
};

}  // namespace mirelka::viewer
