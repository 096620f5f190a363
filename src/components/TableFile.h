#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace mirelka {

// One reading of the shared component table (or of its log), as several operators and
// several machines use it at once:
// - opened without blocking (a pipe or device put at the name never holds the program),
//   checked as a regular file on the opened descriptor (no race between a check and the
//   opening);
// - taken without any lock: a table is only ever replaced whole (TableReplacement), so a
//   reader sees the version before or the version after, and nobody who may read the file
//   can hold up anyone else by locking it;
// - read whole with every system error reported, never taken for the end of the file.
// Every error is one text in the operator's language: what failed, the path and the
// system's reason.
class TableFile {
 public:
  // A table larger than this is refused: a component table is a few kilobytes.
  static constexpr qint64 kMaxTableBytes = 1 << 20;

  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens the file to read it. False with error() when it is missing, no regular file or
  // not accessible.
  bool open(const QString& path);
  // Reads the whole file from its start; false (and error()) on any system error or when
  // it holds more than `limit` bytes.
  bool readAll(QByteArray& bytes, qint64 limit = kMaxTableBytes);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  const struct stat& status() const { return status_; }
  const QString& path() const { return path_; }
  const QString& error() const { return error_; }
  // The errno of the last failure (0 when none): ENOENT for a missing file.
  int errorNumber() const { return errno_; }

 private:
  bool fail(const QString& what, int errorNumber);

  int fd_ = -1;
  struct stat status_ {};
  QString path_;
  QString error_;
  int errno_ = 0;
};

// The lock of the one who changes the table: an exclusive flock on a file beside it
// (CompsTable.lock for CompsTable.csv), which readers never take. The lock file is made
// with the table's group and only the read rights of those who may write the table (0600
// beside a 0644 table, 0660 beside a 0664 one), so a user who may only read the table
// cannot open it, and so cannot hold up a save.
class TableLock {
 public:
  // How long the lock is waited for before the table is called busy.
  static constexpr int kWaitMs = 30'000;

  TableLock() = default;
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // Takes the lock of the table at `tablePath`, whose status is `table`: false with error()
  // when the lock file cannot be made or opened, or the lock is not had in time.
  bool acquire(const QString& tablePath, const struct stat& table);
  const QString& error() const { return error_; }

 private:
  int fd_ = -1;
  QString error_;
};

// The whole new table put in the place of the old one, atomically: a new file made in the
// table's folder under a temporary name (.CompsTable.csv.new) exclusively and without
// following links, given the owner, group and mode of the file it replaces, written and
// synced (prepare); then renamed over the table and the folder synced (commit). What lies
// between the two (the log line) is the caller's. A replacement neither committed nor
// kept is removed when it goes.
class TableReplacement {
 public:
  TableReplacement() = default;
  ~TableReplacement();
  TableReplacement(const TableReplacement&) = delete;
  TableReplacement& operator=(const TableReplacement&) = delete;

  // `keep`: the status of the table replaced (its owner, group and mode). False with
  // error() when the folder does not allow a replacement keeping them, or a write fails.
  bool prepare(const QString& tablePath, const struct stat& keep, const QByteArray& bytes);
  bool commit();
  // Whether the new table took the old one's place (a commit may still fail after it, when
  // the folder cannot be synced).
  bool renamed() const { return renamed_; }
  // Removes the temporary file (a replacement not wanted after all).
  void discard();
  const QString& error() const { return error_; }

 private:
  bool fail(const QString& what, int errorNumber);

  int folder_ = -1;
  QByteArray name_, temporary_;
  QString path_;
  bool made_ = false;
  bool renamed_ = false;
  QString error_;
};

// The lock file and the temporary file of the table at `tablePath`.
QString tableLockPath(const QString& tablePath);
QString tableTemporaryPath(const QString& tablePath);

// Whether this process may write the table at `path`; false with the one line the
// operator is shown ("Только чтение: нет прав на запись в …"). A file without any write
// permission is read-only for everyone, the administrator included. Writing replaces the
// file, so the folder must let this process put a file in it, and the file must be this
// process's own (or the process the administrator's), so that its owner is kept.
bool mayWriteTable(const QString& path, QString* why);

}  // namespace mirelka
