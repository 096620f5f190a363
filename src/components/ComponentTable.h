#pragma once

#include "platform/Fingerprint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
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

// The five cells of a record as the file holds them (number, name, extra, K with six
// decimals and a decimal comma, group).
QStringList recordCells(const ComponentRecord& record);

// The component table file CompsTable.csv in the shared documents folder: a header line,
// kept byte for byte, then one record per line (id;name;extra;K;group, K with a decimal
// comma).
//
// Several operators share the file. It is read without any lock and replaced whole by
// the one who changes it, under the lock of a file beside it (TableLock), after a line in
// its log CompsTable.log (ComponentLog.h) records the change; a save compares the file
// with what was read and applies this operator's edits to what another operator saved
// meanwhile, or refuses when both changed a row.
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
  // setSourcePath), read with read rights only. Tells the operator, in one message naming
  // the path and the system's reason, why the file could not be read (missing, no rights,
  // no regular file, larger than 1 MiB, a read error, a write cut by a crash), and leaves
  // the table empty.
  bool Load();
  // Writes this operator's edits (what differs from the records last read) to the file.
  // When another operator saved meanwhile, edits in rows the other did not change are
  // applied to the current file, and `notice` says which rows changed under them (the
  // caller tells it once the new values are shown); a row both changed, or rows added or
  // removed on either side, refuse the save: the records then hold the current file with
  // this operator's edits on top (editedRows, conflictRows, conflicts with the file's
  // values and who set them), to be saved again or cancelled. Refused, with a message, when the table
  // was not read completely (see saveBlocker), a record cannot be written as it would read
  // back, or the change cannot be logged; a refused or failed save leaves the file as it was.
  bool Save();

  // Whether this process may change the table, in readOnly and readOnlyReason: the
  // installed table asks its service (the caller a member of the group mirelka, the service
  // reachable), any other the rights on the file and its folder. Load tells only the latter.
  void CheckWriteAccess();

  // The command line's changes: under the exclusive lock, `edit` changes the records of
  // the file as it is now (its SHA-256 given) and returns an empty text, or the refusal
  // to tell; the result is written and logged as by Save. No message is shown: the
  // refusal or failure is in lastError.
  bool Update(const std::function<QString(std::vector<ComponentRecord>& records, const QString& sha256)>& edit);
  // Writes back the logged version with this SHA-256 (the whole file, header included),
  // with a log line of its own. The refusal or failure is in lastError.
  bool Restore(const QString& sha256);

  // The records a table file's bytes hold, read as Load reads them (a version from the
  // table's log, say).
  static std::vector<ComponentRecord> RecordsOf(const QByteArray& bytes);

  // Reads and writes this file instead of the standard location (the command line's
  // --components), kept as an absolute path. An empty path restores the standard location.
  void setSourcePath(const QString& path);
  const QString& sourcePath() const { return sourcePath_; }
  // The absolute path the table is read from: the source path, else the standard location.
  QString filePath() const;

  // For whom changes are made, as their log lines record it: by default (a uid below 0)
  // this process's user and program; the table's service sets its caller here.
  struct Actor {
    qint64 uid = -1;
    QString user;
    QString program;
  };
  Actor actor;

  std::vector<ComponentRecord> records;
  int nextId = 1;
  int headerLength = -1;  // bytes of the first line with its CR LF; −1: no complete line
  bool modified = false;
  // Why writing the table back would lose something the file holds (a cut cell, a line
  // that is not a record); empty when the table can be written back.
  QString saveBlocker;

  // Of the last successful Load (or save): the bytes' SHA-256, size and last-write time.
  FileFingerprint fingerprint;
  // Of the last successful Load (or save): the SHA-256 of the last line of the table's log
  // (empty when there is no log, or it could not be read), which a report records to anchor
  // the log: a log rewritten or cut after it is seen by verify.
  QString logAnchor;
  // This process may not write the file: readOnlyReason is the operator's one line
  // ("Только чтение: нет прав на запись в …").
  bool readOnly = false;
  QString readOnlyReason;
  // Why the last Load, Save, Update or Restore failed or was refused; empty after success.
  QString lastError;
  // After a refused Save: the rows both operators changed, and the rows holding this
  // operator's edits. After a saved one: the rows another operator changed meanwhile.
  std::vector<int> conflictRows;
  std::vector<int> editedRows;
  std::vector<int> changedUnder;
  // After a refused Save, for each row both operators changed: the K in the file now and
  // who set it, when, at which line of the log (empty, 0 when the log does not say).
  struct Conflict {
    int row = -1;
    double file = 0.0;
    QString setBy;
    QString setAt;
    qint64 line = 0;
  };
  std::vector<Conflict> conflicts;
  // After a saved Save that took in another operator's changes of other rows (changedUnder):
  // what to tell the operator, once the table's new values are shown. Save does not show it.
  QString notice;

 private:
  struct Parsed;
  static Parsed parse(const QByteArray& bytes);
  // What a change writes, decided under the exclusive lock from the file as it is now:
  // false when nothing is to be written (lastError says why, unless it is empty).
  using Decision = std::function<bool(const Parsed& current, const QByteArray& currentBytes, QByteArray& after)>;
  QString resolvePath() const;
  bool read(const QString& path);
  bool commit(const QString& path, const Decision& decide);
  bool recover(const QString& path);
  // Save of the installed table: the edits sent to its service as new K and rows removed.
  bool saveThroughService(const QString& path);
  // Makes a file's bytes (of the SHA-256 given) what edits are compared with.
  void take(const Parsed& table, const QByteArray& bytes, const QString& sha256);
  bool refuse(const QString& why);

  QString sourcePath_;
  // The records as the file held them when last read or written: edits are what differ.
  std::vector<ComponentRecord> base_;
  QByteArray bytes_;
};

}  // namespace mirelka
