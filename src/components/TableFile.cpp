#include "components/TableFile.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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

bool TableFile::open(const QString& path) {
  close();
  path_ = path;
  error_.clear();
  errno_ = 0;
  const QByteArray name = path.toLocal8Bit();
  int fd;
  do fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
  // Reads below block as ordinary file reads do.
  if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
    return fail(QStringLiteral("Не удалось открыть файл"), errno);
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

namespace {

// A file beside the table: its folder and the name given.
QString beside(const QString& tablePath, const QString& name) {
  const QFileInfo info(tablePath);
  return info.dir().filePath(name);
}

// The mode of the lock file: the table's, with read rights only for those who may write.
mode_t lockMode(mode_t table) {
  mode_t mode = 0;
  if (table & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
  if (table & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (table & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return mode | S_IRUSR | S_IWUSR;
}

}  // namespace

QString tableLockPath(const QString& tablePath) {
  return beside(tablePath, QFileInfo(tablePath).completeBaseName() + QStringLiteral(".lock"));
}

QString tableTemporaryPath(const QString& tablePath) {
  return beside(tablePath, QStringLiteral(".") + QFileInfo(tablePath).fileName() + QStringLiteral(".new"));
}

TableLock::~TableLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

bool TableLock::acquire(const QString& tablePath, const struct stat& table) {
  const QString path = tableLockPath(tablePath);
  const QByteArray name = QFile::encodeName(path);
  const mode_t mode = lockMode(table.st_mode);
  const auto fail = [&](const QString& what, int e) {
    error_ = QStringLiteral("%1 %2: %3").arg(what, path, systemErrorText(e));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  };
  for (int attempt = 0; fd_ < 0; ++attempt) {
    fd_ = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0 || errno != ENOENT || attempt > 1) break;
    // Made by the first writer, with the table's group and the mode above whatever the umask.
    fd_ = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd_ >= 0) {
      (void)::fchown(fd_, static_cast<uid_t>(-1), table.st_gid);
      if (::fchmod(fd_, mode) != 0) return fail(QStringLiteral("Не удалось создать файл блокировки"), errno);
    } else if (errno != EEXIST) {
      return fail(QStringLiteral("Не удалось создать файл блокировки"), errno);
    }
  }
  if (fd_ < 0) return fail(QStringLiteral("Не удалось открыть файл блокировки"), errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(QStringLiteral("Не удалось открыть файл блокировки"), errno);
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("Не удалось открыть файл блокировки"), EINVAL);
  // A lock file that someone who may only read the table could open (made by hand, say) is
  // given the mode above where this process may.
  if ((st.st_mode & 0777 & ~mode) != 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd_, mode);

  // Another operator's save takes milliseconds, one on a slow share a little longer.
  QElapsedTimer waited;
  waited.start();
  int pause = 1;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) return fail(QStringLiteral("Не удалось заблокировать файл"), e);
    if (waited.elapsed() > kWaitMs) {
      error_ = QStringLiteral("Файл %1 занят другим пользователем дольше %2 с; попробуйте ещё раз.")
                   .arg(tablePath)
                   .arg(kWaitMs / 1000);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    QThread::msleep(static_cast<unsigned long>(pause));
    pause = qMin(pause * 2, 50);
  }
  return true;
}

TableReplacement::~TableReplacement() {
  discard();
  if (folder_ >= 0) ::close(folder_);
}

bool TableReplacement::fail(const QString& what, int errorNumber) {
  error_ = QStringLiteral("%1 %2: %3").arg(what, path_, systemErrorText(errorNumber));
  discard();
  return false;
}

void TableReplacement::discard() {
  if (made_ && folder_ >= 0) (void)::unlinkat(folder_, temporary_.constData(), 0);
  made_ = false;
}

bool TableReplacement::prepare(const QString& tablePath, const struct stat& keep, const QByteArray& bytes) {
  const QFileInfo info(tablePath);
  path_ = tablePath;
  name_ = QFile::encodeName(info.fileName());
  temporary_ = QFile::encodeName(QFileInfo(tableTemporaryPath(tablePath)).fileName());
  if (folder_ < 0) folder_ = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return fail(QStringLiteral("Не удалось открыть папку файла"), errno);
  // A file left by a save cut short is the caller's to deal with before (ComponentTable
  // completes or takes it back under the lock): here it is never written through.
  const int fd = ::openat(folder_, temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          S_IRUSR | S_IWUSR);
  if (fd < 0) return fail(QStringLiteral("Не удалось создать временный файл рядом с файлом"), errno);
  made_ = true;
  const auto failWith = [&](const QString& what, int e) {
    ::close(fd);
    return fail(what, e);
  };
  // The owner and group of the file replaced, then its mode (after the owner: a change of
  // owner clears the set-id bits), whatever the umask.
  if (::fchown(fd, keep.st_uid, keep.st_gid) != 0) {
    const int e = errno;
    ::close(fd);
    error_ = QStringLiteral("Папка файла %1 не позволяет заменить его, сохранив владельца и группу: %2")
                 .arg(path_, systemErrorText(e));
    discard();
    return false;
  }
  if (::fchmod(fd, keep.st_mode & 07777) != 0) return failWith(QStringLiteral("Не удалось задать права файла"), errno);
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failWith(QStringLiteral("Не удалось записать файл"), n < 0 ? errno : ENOSPC);
    done += n;
  }
  if (::fsync(fd) != 0) return failWith(QStringLiteral("Не удалось записать файл"), errno);
  if (::close(fd) != 0) return fail(QStringLiteral("Не удалось записать файл"), errno);
  return true;
}

bool TableReplacement::commit() {
  if (!made_) return false;
  if (::renameat(folder_, temporary_.constData(), folder_, name_.constData()) != 0)
    return fail(QStringLiteral("Не удалось заменить файл"), errno);
  made_ = false;
  renamed_ = true;
  if (::fsync(folder_) != 0) {
    error_ = QStringLiteral("Файл %1 заменён, но его папка не записана на диск: %2").arg(path_, systemErrorText(errno));
    return false;
  }
  return true;
}

bool mayWriteTable(const QString& path, QString* why) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  const auto readOnly = [&](int e, const QString& where) {
    if (why) {
      *why = e == EACCES || e == EPERM ? QStringLiteral("Только чтение: нет прав на запись в %1").arg(where)
                                       : QStringLiteral("Только чтение: %1: %2").arg(where, systemErrorText(e));
    }
    return false;
  };
  if (::lstat(name.constData(), &st) != 0) return readOnly(errno, path);
  // A link at the table's name would be replaced by a file: the table is written where it is.
  if (S_ISLNK(st.st_mode)) {
    if (why) *why = QStringLiteral("Только чтение: %1 — символическая ссылка; откройте файл, на который она указывает").arg(path);
    return false;
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return readOnly(EACCES, path);
  if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) return readOnly(errno, path);
  const QString folder = QFileInfo(path).path();
  if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0)
    return readOnly(errno, folder);
  if (::geteuid() != 0 && st.st_uid != ::geteuid()) {
    if (why) *why = QStringLiteral("Только чтение: файл %1 принадлежит другому пользователю; "
                                   "его владелец не сохранился бы при записи").arg(path);
    return false;
  }
  return true;
}

}  // namespace mirelka
