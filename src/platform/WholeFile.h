#pragma once

#include <QByteArray>
#include <QString>

namespace mirelka {

// How reading a whole file ended.
enum class WholeFileRead {
  Read,        // every byte, to the file's end
  SystemError, // the system failed to open or read it: errno tells why
  Folder,      // a folder
  NotRegular,  // a pipe, a device, a socket: never read
  TooLarge,    // more than the limit (by its status, or by what was read)
};

// Reads the whole regular file at `path` into `bytes`, at most `limit` bytes. The file is
// opened without blocking and checked on its descriptor, so a pipe or a device is refused
// without waiting; a read that fails is never taken for the end of the file. Running out of
// memory is a SystemError with errno ENOMEM.
WholeFileRead readWholeRegularFile(const QString& path, qint64 limit, QByteArray& bytes);

// The same for a caller that tells failures by errno alone: false with errno set (EISDIR
// for a folder, EFBIG for anything that is no regular file or is beyond the limit).
bool readWholeRegularFile(const QString& path, qint64 limit, QByteArray& bytes, int* error);

}  // namespace mirelka
