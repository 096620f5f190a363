#include "components/TableFile.h"

#include "platform/SystemError.h"

#include <QThread>
#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mirelka {

TableFile::~TableFile() { close(); }

void TableFile::close() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

bool TableFile::fail(const QString& what, int errorNumber) {
  errno_ = errorNumber;
  error_ = QStringLiteral("%1 %2: %3").arg(what, path_, systemErrorText(errorNumber));
  close();
  return false;
}

bool TableFile::open(const QString& path, Mode mode) {
  close();
  path_ = path;
  error_.clear();
  errno_ = 0;
  const QByteArray name = path.toLocal8Bit();
  const int flags = (mode == Mode::Write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd;
  do fd = ::open(name.constData(), flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    errno_ = errno;
    error_ = QStringLiteral("Не удалось открыть файл %1: %2").arg(path_, systemErrorText(errno_));
    return false;
  }
  fd_ = fd;
  if (::fstat(fd_, &status_) != 0) return fail(QStringLiteral("Не удалось прочитать свойства файла"), errno);
  if (!S_ISREG(status_.st_mode)) {
    errno_ = EINVAL;
    error_ = QStringLiteral("%1 не является обычным файлом.").arg(path_);
    close();
    return false;
  }
  // A file without any write permission is read-only for everyone, the administrator
  // included, as a read-only file is on the systems that write these tables.
  if (mode == Mode::Write && (status_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return fail(QStringLiteral("Не удалось открыть для записи файл"), EACCES);
  // Reads and writes below block as ordinary file reads do.
  if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
    return fail(QStringLiteral("Не удалось открыть файл"), errno);

  // The lock, waited for a while: another operator's save takes milliseconds, a reader on
  // a slow share a little longer.
  const int operation = mode == Mode::Write ? LOCK_EX : LOCK_SH;
  QElapsedTimer waited;
  waited.start();
  int pause = 1;
  while (::flock(fd_, operation | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) return fail(QStringLiteral("Не удалось заблокировать файл"), e);
    if (waited.elapsed() > kLockWaitMs) {
      errno_ = EWOULDBLOCK;
      error_ = QStringLiteral("Файл %1 занят другим пользователем дольше %2 с; попробуйте ещё раз.")
                   .arg(path_)
                   .arg(kLockWaitMs / 1000);
      close();
      return false;
    }
    QThread::msleep(static_cast<unsigned long>(pause));
    pause = qMin(pause * 2, 50);
  }
  return true;
}

bool TableFile::readAll(QByteArray& bytes, qint64 limit) {
  bytes.clear();
  if (fd_ < 0) return false;
  // The size is checked before anything is allocated; the file may still grow while it is
  // read, so the read stops one byte past the limit.
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return fail(QStringLiteral("Не удалось прочитать свойства файла"), errno);
  const auto tooLarge = [&](qint64 size) {
    errno_ = EFBIG;
    error_ = QStringLiteral("Файл %1 слишком велик (%2 байт; допустимо не более %3).").arg(path_).arg(size).arg(limit);
    close();
    return false;
  };
  if (now.st_size > limit) return tooLarge(now.st_size);
  bytes.resize(static_cast<qsizetype>(now.st_size) + 1);
  qint64 done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done > limit) return tooLarge(done);
      bytes.resize(qMin<qsizetype>(bytes.size() * 2, static_cast<qsizetype>(limit) + 1));
    }
    const ssize_t n = ::pread(fd_, bytes.data() + done, static_cast<size_t>(bytes.size() - done), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      bytes.clear();
      return fail(QStringLiteral("Не удалось прочитать файл"), e);
    }
    if (n == 0) break;
    done += n;
  }
  if (done > limit) return tooLarge(done);
  bytes.truncate(static_cast<qsizetype>(done));
  return true;
}

bool TableFile::rewrite(qint64 from, const QByteArray& tail) {
  if (fd_ < 0) return false;
  qint64 done = 0;
  while (done < tail.size()) {
    const ssize_t n = ::pwrite(fd_, tail.constData() + done, static_cast<size_t>(tail.size() - done), from + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : ENOSPC;
      errno_ = e;
      error_ = QStringLiteral("Не удалось записать файл %1: %2").arg(path_, systemErrorText(e));
      return false;
    }
    done += n;
  }
  if (::ftruncate(fd_, from + tail.size()) != 0 || ::fsync(fd_) != 0) {
    errno_ = errno;
    error_ = QStringLiteral("Не удалось записать файл %1: %2").arg(path_, systemErrorText(errno_));
    return false;
  }
  return true;
}

bool mayWriteTable(const QString& path, QString* why) {
  const QByteArray name = path.toLocal8Bit();
  struct stat st {};
  const auto readOnly = [&](int e) {
    if (why) {
      *why = e == EACCES || e == EPERM ? QStringLiteral("Только чтение: нет прав на запись в %1").arg(path)
                                       : QStringLiteral("Только чтение: %1: %2").arg(path, systemErrorText(e));
    }
    return false;
  };
  if (::stat(name.constData(), &st) != 0) return readOnly(errno);
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return readOnly(EACCES);
  if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) return readOnly(errno);
  return true;
}

}  // namespace mirelka
