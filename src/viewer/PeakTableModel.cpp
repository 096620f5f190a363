/*
 * Serves a list of peaks to a Qt view, as formatted text for showing and as raw values for
 * sorting. The constructor takes the list over and nothing here changes it later, so no reset or
 * change signals are sent. The Column values tie data and headerData together: a new column needs
 * a case in both switches of data and in the header's.
 */
#include "viewer/PeakTableModel.h"

#include "viewer/ChromatogramLoad.h"

#include <QLocale>

#include <cmath>

namespace mirelka::viewer {

namespace {

// NaN and the infinities are caught first, as the locale would write them its own way. The rest
// get a decimal comma whatever the system's language: 12.3456 with 'f' and 3 gives "12,346".
QString number(double v, char format, int precision) {
  if (std::isnan(v)) return QStringLiteral("н/д");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
  return QLocale(QLocale::Russian).toString(v, format, precision);
}

}  // namespace

PeakTableModel::PeakTableModel(std::vector<PeakRecord> peaks, QObject* parent)
    : QAbstractTableModel(parent), peaks_(std::move(peaks)) {}

// A valid parent is a cell, and cells of a flat table have no children.
int PeakTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(peaks_.size());
}

int PeakTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant PeakTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PeakRecord& p = peaks_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Ordinal: return QString::number(p.ordinal);
      case Name: return p.name;
      case Retention: return number(p.retentionTime, 'f', 3);
      case Window: return number(p.startTime, 'f', 3) + QStringLiteral(" – ") + number(p.endTime, 'f', 3);
      case Area: return number(p.area, 'g', 6);
      case Height: return number(p.height, 'g', 6);
      case Concentration: return number(p.concentration, 'g', 6);
      default: return {};
    }
  }
  // Sorting by the shown text would put "10,200" before "9,500"; the bare numbers keep 9.5 first.
  // A window sorts by its start alone.
  if (role == Qt::UserRole) {
    switch (index.column()) {
      case Ordinal: return p.ordinal;
      case Name: return p.name;
      case Retention: return p.retentionTime;
      case Window: return p.startTime;
      case Area: return p.area;
      case Height: return p.height;
      case Concentration: return p.concentration;
      default: return {};
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() != Name)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  return {};
}

QVariant PeakTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Rows get no header text, in place of the base class's running numbers.
  if (orientation != Qt::Horizontal) return {};
  const QString unit = QString::fromUtf16(kTimeUnit);
  if (role == Qt::DisplayRole) {
    switch (section) {
      case Ordinal: return QStringLiteral("№");
      case Name: return QStringLiteral("Компонент");
      case Retention: return QStringLiteral("tR, ") + unit;
      case Window: return QStringLiteral("Окно, ") + unit;
      case Area: return QStringLiteral("Площадь");
      case Height: return QStringLiteral("Высота");
      case Concentration: return QStringLiteral("Конц.");
      default: return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    switch (section) {
      case Ordinal: return QStringLiteral("Номер пика в файле");
      case Retention: return QStringLiteral("Время удерживания");
      case Window: return QStringLiteral("Начало и конец окна пика");
      case Concentration: return QStringLiteral("Концентрация");
      default: return {};
    }
  }
  return {};
}

}  // namespace mirelka::viewer
