#pragma once

#include <QByteArray>
#include <QString>

namespace mirelka {

// What became of writing a file: ok, or why not, as one Russian sentence for the operator
// (it names the file).
struct WriteOutcome {
  bool ok = true;
  QString message;
  explicit operator bool() const { return ok; }
  static WriteOutcome failure(QString text) { return {false, std::move(text)}; }
};

// Writes bytes as the whole new content of the file at path, or leaves the file as it was.
// The bytes go to a new file beside it (created exclusively, never through a link), every
// write, the final sync and the close are checked, and only then is it renamed into place.
// A symbolic link at path is followed to the file it names (the operator's own link); an
// existing file that may not be written (read-only) is refused and kept. The new file gets
// the permissions of the file it replaces, else those of a new file of the user.
WriteOutcome writeFileWhole(const QString& path, const QByteArray& bytes);

// The operator's message for a file that could not be written, with the reason of errno.
QString writeFailureText(const QString& path, int error);

// Creates an empty file at path exclusively: never through a symbolic link, never over an
// existing file. False when that is not possible.
bool createExclusively(const QString& path);

}  // namespace mirelka
