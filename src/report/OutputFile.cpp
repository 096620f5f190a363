/*
 * Replaces a file's content so that a regular file ends up with either its old bytes or all the
 * new ones. writeFileWhole resolves the path, looks at what stands there, then either writes
 * straight into a device or pipe, or goes through a temporary file, sync and rename. Failures
 * travel as errno values, which writeFailureText turns into the operator's sentence, so errno has
 * to be taken before another call can change it. createExclusively is separate and only claims a
 * name.
 */
#include "report/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelka {

namespace {

QString reasonText(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("на диске нет места");
    case EFBIG:
      return QStringLiteral("файл превысил допустимый размер");
    case EACCES:
    case EPERM:
      return QStringLiteral("нет прав на запись");
    case EROFS:
      return QStringLiteral("файловая система только для чтения");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("папка не найдена");
    case EISDIR:
      return QStringLiteral("это папка");
    case EIO:
      return QStringLiteral("ошибка ввода-вывода");
    default:
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

// Writes all bytes to the descriptor; errno is kept on failure.
bool writeAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    // One call takes at most 1 MiB and may write less, so the loop goes on from what was accepted:
    // 3000000 bytes fully taken go as 1048576, 1048576 and 902848.
    const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress and no error would loop for ever; EIO gives the caller a reason to report.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

QString writeFailureText(const QString& path, int error) {
  // Both values go in one arg call, so a "%2" inside the path is not taken for the reason's place.
  return QStringLiteral("Не удалось записать файл %1: %2.").arg(QDir::toNativeSeparators(path), reasonText(error));
}

bool createExclusively(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

WriteOutcome writeFileWhole(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return WriteOutcome::failure(QStringLiteral("Не указано имя файла."));
  QString target = QFileInfo(path).absoluteFilePath();
  // The operator's own link: the file it names is replaced, the link stays.
  const QFileInfo link(target);
  if (link.isSymLink()) {
    const QString resolved = link.canonicalFilePath();
    // canonicalFilePath is empty for a link whose target does not exist; the name the link holds
    // is then used, and the file is created there.
    target = resolved.isEmpty() ? QFileInfo(link.symLinkTarget()).absoluteFilePath() : resolved;
  }
  const QByteArray targetName = QFile::encodeName(target);
  struct stat existing {};
  const bool exists = ::stat(targetName.constData(), &existing) == 0;
  mode_t mode = 0;
  if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    // A device or a pipe (/dev/stdout) is written as it is: it cannot be replaced.
    const int fd = ::open(targetName.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return WriteOutcome::failure(writeFailureText(path, errno));
    if (!writeAll(fd, bytes.constData(), bytes.size())) {
      // close may overwrite errno, so the write's error is kept first.
      const int error = errno;
      ::close(fd);
      return WriteOutcome::failure(writeFailureText(path, error));
    }
    if (::close(fd) != 0) return WriteOutcome::failure(writeFailureText(path, errno));
    return {};
  }
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return WriteOutcome::failure(writeFailureText(path, EISDIR));
    // A read-only file is the operator's word that it stays, even for the superuser.
    if ((existing.st_mode & 0222) == 0 || ::access(targetName.constData(), W_OK) != 0)
      return WriteOutcome::failure(
          QStringLiteral("Файл %1 доступен только для чтения и не заменён.").arg(QDir::toNativeSeparators(path)));
    // Drops the file type bits and keeps the permissions: 0100644 gives 0644.
    mode = existing.st_mode & 07777;
  } else {
    // umask can only be read by setting it, hence the second call that restores it. With a mask of
    // 022 a new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  // A new name beside the target, so that the rename stays on one file system.
  const QString folder = QFileInfo(target).absolutePath();
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // 64 characters take at most 192 bytes in UTF-8 and the rest of the name 22, which stays under
    // the usual limit of 255.
    temporary = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral(".%1.%2.tmp")
                                  .arg(QFileInfo(target).fileName().left(64))
                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))));
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; other errors would repeat.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return WriteOutcome::failure(writeFailureText(path, errno));
  const auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.constData());
    return WriteOutcome::failure(writeFailureText(path, error));
  };
  if (!writeAll(fd, bytes.constData(), bytes.size())) return fail(errno);
  // The permissions on the open file, never by name (the folder may be shared).
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  // Cleared before the result is checked, so that fail does not close the descriptor twice.
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temporary.constData(), targetName.constData()) != 0) return fail(errno);
  // The new name itself made durable.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place here, so a folder that cannot be opened or synced does not
  // turn success into failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace mirelka
