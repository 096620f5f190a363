#pragma once

#include <QString>

#include <limits>
#include <vector>

namespace mirelka {

// One component the calculation knows: a line of CompsTable.csv.
struct ComponentRecord {
  static constexpr double kCoefNotSet = std::numeric_limits<double>::lowest();
  static constexpr int kGroupNotSet = std::numeric_limits<int>::min();

  int id = 0;
  QString name;
  QString extra;  // column 3, carried unchanged
  double coef = 0.0;
  int group = 0;

  // A record the operator has just added: the given identifier, a name to be replaced,
  // no coefficient and no group yet.
  static ComponentRecord newRecord(int id);
};

// The component table file CompsTable.csv in the shared documents folder: a header line,
// kept byte for byte, then one record per line (id;name;extra;K;group, K with a decimal
// comma).
class ComponentTable {
 public:
  static constexpr const char16_t* kFileName = u"CompsTable.csv";

  // The standard location, always an absolute path: $PUBLIC/Documents/Spectrel/Mirelka/<fileName>
  // where PUBLIC is set (a relative PUBLIC is taken from the working folder), otherwise
  // <fileName> in the machine-wide folder shared by every user (/var/lib/mirelka).
  static QString StandardPath(const QString& fileName);
  // The standard location when a file is found there; otherwise the operator is told the
  // file was not found and the result is empty.
  static QString Path(const QString& fileName);

  // Replaces the records from the file at the standard location (or at the path given with
  // setSourcePath). Reports a missing or unreadable file and leaves the table empty.
  bool Load();
  // Writes the records back after the header line. Refused, with a message, when the
  // table was not read completely (see saveBlocker) or a record cannot be written as it
  // would read back; a refused or failed save leaves the file as it was.
  bool Save();

  // Reads and writes this file instead of the standard location (the command line's
  // --components), kept as an absolute path. An empty path restores the standard location.
  void setSourcePath(const QString& path);
  const QString& sourcePath() const { return sourcePath_; }

  std::vector<ComponentRecord> records;
  int nextId = 1;
  int headerLength = -1;  // bytes of the first line with its CR LF; −1: no complete line
  bool modified = false;
  // Why writing the table back would lose something the file holds (a cut cell, a line
  // that is not a record); empty when the table can be written back.
  QString saveBlocker;

 private:
  QString resolvePath() const;
  QString sourcePath_;
};

}  // namespace mirelka
