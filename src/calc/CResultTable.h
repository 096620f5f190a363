#pragma once

#include "components/ComponentTable.h"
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

  // What Follow found.
  struct Followed {
    bool changed = false;  // the rows now hold another version of the table
    // For the operator: who changed what ("Таблица компонентов изменена: пропан K 2,75 →
    // 2,80 (petrov, 10:42)"), or why the changed file could not be read; empty when the
    // file is the version the rows came from.
    QString message;
  };
  // The table's file checked against the version the rows came from (its SHA-256): when
  // another version is there now, it is read and the rows take its names and K, keeping
  // the operator's label, percent and group of every row whose number and name stay (a
  // new row starts with the table's values). A file that cannot be read leaves the rows
  // as they are, and says why. Nothing for rows that never came from a file.
  Followed Follow();

  std::vector<CResultRow> rows;
  // The component table the rows came from: its absolute path and the bytes read (none for
  // a table that was never a file).
  QString sourcePath;
  FileFingerprint source;
  QString sourceLogAnchor;  // the table's ComponentTable::logAnchor
  // The records of that version as the file holds them (before the operator's settings).
  std::vector<ComponentRecord> sourceRecords;
  // The component table was to be read from its file and could not be (missing, no rights,
  // a read error, ...; the operator was told why): there are no rows, and nothing may be
  // computed or reported, since zero results would look like a clean air sample.
  bool tableUnread = false;
};

}  // namespace mirelka
