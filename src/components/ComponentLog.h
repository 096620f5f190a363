#pragma once

#include "components/ComponentTable.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct stat;

namespace mirelka {
class JsonWriter;
}

namespace mirelka {

// One changed cell of the component table, or a row added or removed ("строка"): the
// record's number (column 1), its name, the field, and the cell texts before and after as
// the file holds them (none for a row that was not there).
struct TableChange {
  int number = 0;
  QString name;
  QString field;  // "номер", "имя", "доп", "K", "группа" or "строка"
  std::optional<QString> oldValue;
  std::optional<QString> newValue;
  bool operator==(const TableChange&) const = default;
};

// One line of the table's log, CompsTable.log beside the table (JSON Lines, UTF-8): who
// saved the table, when, from which version to which (SHA-256 of the whole file), what
// changed, and the whole file after, so any logged version can be rebuilt and proved.
struct TableLogEntry {
  QString time;  // ISO 8601 with the UTC offset
  QString user;
  qint64 uid = -1;
  QString host;
  QString program;
  QString before;  // empty: none (the first line of a log)
  QString after;
  std::vector<TableChange> changes;
  // The line records a version found on disk that no line recorded (the table before the
  // first save of a log, or a table changed by another program): before is then the last
  // logged version, changes the difference from it.
  bool found = false;
  QByteArray table;  // the file's bytes after, when they were asked for
  qint64 line = 0;   // the line's number in the log, from 1
  // The chain of lines: the SHA-256 of the previous line's bytes (its line feed left out);
  // empty in a log's first line and in lines written before the chain (1.14 and earlier).
  QString previousLine;
  // The SHA-256 of this line's own bytes, as read (not written).
  QString lineSha256;
  // A change too long to list within a line (kMaxLineBytes) records instead the table
  // before, whole, and how many rows changed; `changes` is then empty.
  QByteArray tableBefore;  // when it was asked for
  qint64 changedRows = -1;  // -1: the changes are listed
};

// How many rows a list of changes touches (rows added or removed included).
qint64 changedRowCount(const std::vector<TableChange>& changes);

// The log's chains checked line after line: the versions (each line's before is the
// previous line's after), the lines (each line's previousLine is the previous line's hash,
// from the first line that records one on) and, when the lines come with their tables, each
// line's changes against the difference of its table from the previous line's. A removed,
// inserted or edited line breaks one of them where the lines after it were not rewritten.
class LogChainCheck {
 public:
  // The problem of this line, in the operator's words; empty when it continues the chains.
  QString next(const TableLogEntry& line);

 private:
  bool first_ = true;
  QString after_;
  QString lineSha_;
  bool chained_ = false;
  std::optional<std::vector<ComponentRecord>> records_;
};

// The log of the table at `tablePath`: the same name with the extension .log.
QString tableLogPath(const QString& tablePath);

// The changes from one list of records to another, matched by number (column 1; repeated
// numbers by their order): changed cells, rows removed and rows added.
std::vector<TableChange> tableChanges(const std::vector<ComponentRecord>& before,
                                      const std::vector<ComponentRecord>& after);

// The entry as one JSON object, the table's bytes in base64 only `withTable`.
void writeLogEntry(JsonWriter& writer, const TableLogEntry& entry, bool withTable);

// A log line for the entry, with its moment and host filled in now, and its user and
// program where the entry has none (a uid below 0). A line
// that would be longer than TableLog::kMaxLineBytes lists no changes but records the table
// before (`before`, the bytes whose SHA-256 the entry's before is) and the count of rows
// changed: what is written can always be read.
QByteArray newLogLine(TableLogEntry entry, const QByteArray& before = QByteArray());
QByteArray logLine(const TableLogEntry& entry);

class TableLog {
 public:
  // A line longer than this is no line of ours, and none is written: a 1 MiB table in
  // base64 with its changes listed, or with the table before instead, fits within it.
  static constexpr qint64 kMaxLineBytes = 4 << 20;

  // Reads every line in order, handing each to `visit` (false from visit stops). The
  // decoded table is filled in only when `withTables`. False with `error` on a system
  // error or a line that is no log line; `missing` tells that there is no log at all.
  static bool read(const QString& logPath, bool withTables, const std::function<bool(TableLogEntry&&)>& visit,
                   QString* error, bool* missing = nullptr);
  // The last `count` lines (fewer when the log is shorter), oldest first, with tables.
  // `systemError` tells a failure of the system (the log there but not read) from a log
  // that is missing or holds something else than log lines.
  static bool readLast(const QString& logPath, int count, std::vector<TableLogEntry>& lines, QString* error,
                       bool* missing = nullptr, bool* systemError = nullptr);
  // The bytes of the logged version whose SHA-256 is `sha256`, proved by their hash, from a
  // line before the first break of the chains (LogChainCheck, without the changes): a version
  // recorded only off the chain (a line put in by hand) proves nothing.
  // With `anchor` (the SHA-256 of a line, as a report records it), only from that line or one
  // before it, on chains intact up to it.
  static std::optional<QByteArray> version(const QString& logPath, const QString& sha256, QString* error,
                                           const QString& anchor = QString());
  // Whether the log holds the line `anchor` on chains intact up to it; false with the
  // operator's reason ("журнал прерывается …", "журнал переписан или обрезан после строки N").
  static bool reaches(const QString& logPath, const QString& anchor, QString* error);

  // The last line that set the K of the row numbered `number` and named `name` (changed
  // it, or added the row), without its table; nothing when no line did or the log cannot
  // be read.
  static std::optional<TableLogEntry> lastChangeOfK(const QString& logPath, int number, const QString& name);

  // Appends `lines` to the log and syncs them to the disk; the caller holds the table's
  // exclusive lock. `create`: the caller found no log, which is made now with the group and
  // mode of the table (`tableStatus`), and refused if one is there after all; otherwise the
  // log must be there. False with `error` (nothing appended) when it cannot be written.
  bool append(const QString& logPath, const QByteArray& lines, const struct stat& tableStatus, bool create,
              QString* error);
  // Takes back what the last append added (the table could not be written after it);
  // false when the log could not be cut back.
  bool undo();
  ~TableLog();

 private:
  int fd_ = -1;
  qint64 sizeBefore_ = -1;
  bool created_ = false;
  QString path_;
};

}  // namespace mirelka
