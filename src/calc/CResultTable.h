#pragma once

#include "platform/Fingerprint.h"

#include <QString>

#include <vector>

namespace mirelka {

class ComponentTable;
class SettingsStore;

// One component of the calculation: the values of its line of the component table, the
// per-component values kept in the settings, and what the last calculation found.
struct CResultRow {
  int id = 0;  // the record's number in the component table
  QString name;
  QString label;         // stored and restored only ("Param%d")
  double coef = 0.0;
  double conc = 0.0;     // mg/m3
  double percent = 5.0;  // stored and restored only ("Param%d_proc")
  double nWithout = 0.0;
  double nWith = 0.0;
  double areaWithout = 0.0;
  double areaWith = 0.0;
  int group = 0;
};

// One row per record of the component table, in the table's order.
class CResultTable {
 public:
  virtual ~CResultTable() = default;

  // Reads the component table (from its standard location, or from `sourcePath` when one
  // is given) and makes one row per record with its initial values.
  void Build(const QString& sourcePath = QString());
  // The same from a table already read; readFromFile: it was read from its file (the
  // standard location or its source path), whose path and bytes are then noted.
  void BuildFrom(const ComponentTable& table, bool readFromFile = false);
  // Per-component values from the settings, keyed by row position.
  void LoadParams(const SettingsStore& store);
  void SaveParams(SettingsStore& store) const;

  int count() const { return static_cast<int>(rows.size()); }

  std::vector<CResultRow> rows;
  // The component table the rows came from: its absolute path and the bytes read (none for
  // a table that was never a file).
  QString sourcePath;
  FileFingerprint source;
  QString sourceLogAnchor;  // the table's ComponentTable::logAnchor
  // The component table was to be read from its file and could not be (missing, no rights,
  // a read error, ...; the operator was told why): there are no rows, and nothing may be
  // computed or reported, since zero results would look like a clean air sample.
  bool tableUnread = false;
};

}  // namespace mirelka
