/*
 * Reads a regular file into memory under a size limit. Type and size are checked on the open
 * descriptor, not on the path, so the checks and the reads concern the same file. The second
 * overload turns the first one's outcome into an errno value.
 */
#include "platform/WholeFile.h"

#include <QFile>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelka {

WholeFileRead readWholeRegularFile(const QString& path, qint64 limit, QByteArray& bytes) {
  bytes.clear();
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return WholeFileRead::SystemError;
  struct Close {
    int fd;
    ~Close() {
      const int kept = errno;  // the reason of a failure outlives the closing
      ::close(fd);
      errno = kept;
    }
  } closing{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return WholeFileRead::SystemError;
  if (S_ISDIR(st.st_mode)) return WholeFileRead::Folder;
  if (!S_ISREG(st.st_mode)) return WholeFileRead::NotRegular;
  if (st.st_size > limit) return WholeFileRead::TooLarge;
  try {
    bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // A signal came before any byte was read, so the read is repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return WholeFileRead::SystemError;
      if (n == 0) return WholeFileRead::Read;
      // Tested before appending, so bytes never holds more than limit; after a failure it may
      // still hold the part already read.
      if (bytes.size() + n > limit) return WholeFileRead::TooLarge;  // grown since its status
      bytes.append(buffer, static_cast<qsizetype>(n));
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return WholeFileRead::SystemError;
  }
}

bool readWholeRegularFile(const QString& path, qint64 limit, QByteArray& bytes, int* error) {
  int reason = 0;
  switch (readWholeRegularFile(path, limit, bytes)) {
    case WholeFileRead::Read: return true;
    case WholeFileRead::SystemError: reason = errno; break;
    case WholeFileRead::Folder: reason = EISDIR; break;
    case WholeFileRead::NotRegular:
    case WholeFileRead::TooLarge: reason = EFBIG; break;
  }
  // The pointer may be null; on success it is left untouched.
  if (error) *error = reason;
  errno = reason;
  return false;
}

}  // namespace mirelka
