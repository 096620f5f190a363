#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace mirelka {

// One opening of the shared component table (or of its log), as several operators and
// several machines use it at once:
// - opened without blocking (a pipe or device put at the name never holds the program),
//   checked as a regular file on the opened descriptor (no race between a check and the
//   opening);
// - locked with flock: shared by readers, exclusive by the one who writes, so nobody reads
//   a table half-written (on NFS and SMB mounts the client maps flock to the server's
//   whole-file byte-range locks);
// - read whole and written in place with every system error reported, never taken for
//   the end of the file.
// Every error is one text in the operator's language: what failed, the path and the
// system's reason.
class TableFile {
 public:
  enum class Mode { Read, Write };
  // A table larger than this is refused: a component table is a few kilobytes.
  static constexpr qint64 kMaxTableBytes = 1 << 20;
  // How long a lock is waited for before the table is called busy.
  static constexpr int kLockWaitMs = 30'000;

  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens the file and takes its lock (shared to read, exclusive to write). False with
  // error() when it is missing, no regular file, not accessible, or the lock is not had
  // in time.
  bool open(const QString& path, Mode mode);
  // Reads the whole file from its start; false (and error()) on any system error or when
  // it holds more than `limit` bytes.
  bool readAll(QByteArray& bytes, qint64 limit = kMaxTableBytes);
  // Replaces everything from byte `from` on with `tail`, cuts the file after it and syncs
  // it to the disk.
  bool rewrite(qint64 from, const QByteArray& tail);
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

// Whether this process may write the table at `path`; false with the one line the
// operator is shown ("Только чтение: нет прав на запись в …"). A file without any write
// permission is read-only for everyone, the administrator included.
bool mayWriteTable(const QString& path, QString* why);

}  // namespace mirelka
