#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mirelka {

// Why a chromatogram file was not read completely. Two kinds, and callers treat them
// differently:
// - the system: the file could not be opened or its bytes could not be read (a missing
//   file, no permission, a folder, a file held by another opening, EIO, ENOMEM, ...). Its
//   bytes may be perfectly good; they were just not read, so nothing may be computed from
//   what was read;
// - the content: the bytes were read, but they are no chromatogram this program reads to
//   its end (not a compound file, a stream missing or damaged). What was read is kept.
struct ReadProblem {
  enum class Kind { None, System, Content };
  Kind kind = Kind::None;
  int error = 0;   // the system's error number, where the system gave one
  QString reason;  // for the operator: the system's reason, or what is damaged

  bool system() const { return kind == Kind::System; }
  bool content() const { return kind == Kind::Content; }
  explicit operator bool() const { return kind != Kind::None; }
  static ReadProblem ofSystem(int errorNumber);
  static ReadProblem ofSystem(QString why);
  static ReadProblem ofContent(QString why);
  static ReadProblem ofDamage(const QString& detail);  // "файл повреждён (detail)"
};

// A compound file (OLE structured storage) opened read-only, on libgsf's reader. While
// the object is open the file carries an exclusive advisory lock (flock), the nearest
// this platform offers to the exclusive sharing the data system's files are opened with:
// a second opening, in this process or another that locks, is refused until it closes.
class CompoundFile {
 public:
  CompoundFile();
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // What the opening learnt of the opened file's status, also when it then refused the
  // file; `known` is false when the file could not be opened at all.
  struct FileStatus {
    bool known = false;
    bool regular = false;
    bool directory = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedMs = 0;  // the last write, milliseconds since 1970 UTC
  };

  // False when the file is missing, is not a regular file, is locked by another opening,
  // or is not a compound file. A file of up to 1 MiB is parsed in memory, each page of it
  // read when libgsf first needs it; a larger one is read through a buffered stream.
  // `proceed`, when given, is asked once the file's status is known (a regular file, before
  // it is locked and read): false refuses the file. `whole` is for a network share, where
  // every request is a round trip: a file of up to 1 MiB is read whole, to its end, with
  // one read at the opening instead of page by page, and its status is taken from the
  // attributes the opening brought instead of being asked for again.
  // The size of the status is never trusted as the file's length: a share may answer with
  // its cached attributes of a file rewritten larger or smaller since. A file read page by
  // page that fails where a page lies beyond its real end (or its end beyond the pages) is
  // read again once, whole, to its end; a read that returns more or less than the status
  // said is no damage.
  bool open(const QString& path, FileStatus* status = nullptr,
            const std::function<bool(const FileStatus&)>& proceed = {}, bool whole = false);
  // The same for the file `name` of an open folder (a descriptor of it): the name is looked
  // up in that folder alone, so a walk over a share asks the server for no folder on the
  // way again. `name` is one name, never a path (EINVAL).
  bool openIn(int folder, const QString& name, FileStatus* status = nullptr,
              const std::function<bool(const FileStatus&)>& proceed = {}, bool whole = false);
  // Opens the file as openIn does, for reading one stream of its root storage and nothing
  // more (a folder's passports): libgsf's parsing is left until it is needed. readStream
  // then takes the stream straight from the file's pages when the file is laid out as
  // libgsf surely reads it, to the same bytes, and otherwise through libgsf, with the
  // results and problems of openIn and readStream; a file that is no compound file is then
  // told by readStream (FileError), not by the opening. A file over 1 MiB, or on a share
  // (`whole`), is opened as openIn opens it.
  bool openInForOneStream(int folder, const QString& name, FileStatus* status = nullptr,
                          const std::function<bool(const FileStatus&)>& proceed = {}, bool whole = false);
  // Whether the last readStream took its stream straight from the file's pages.
  bool readStraight() const;
  // Opens the file as `open` does, but reads it from its start to its end into memory first,
  // with reads as large as the file (its real end, whatever its status said), and parses the
  // compound file from those bytes: whoever needs the file's bytes too (their SHA-256) takes
  // them from bytesRead() instead of reading the file a second time. A file larger than
  // `limit` bytes is not held in memory: it is opened as `open` opens it and bytesRead()
  // stays empty. The errors are `open`'s, and a read of the system that fails fails the
  // opening with its reason.
  bool openWhole(const QString& path, std::uint64_t limit, FileStatus* status = nullptr);
  // All bytes of the file the last openWhole read, also when they proved to be no compound
  // file; null when it read none (a failure before or while reading, or a file beyond the
  // limit). Valid until the next opening or the end of the object; a copy of the QByteArray
  // shares them without copying.
  const QByteArray* bytesRead() const;
  // The last write of the file as it was after bytesRead() was read (seconds since 1970 UTC).
  std::int64_t modifiedAfterRead() const;
  bool isOpen() const;
  void close();
  // Why the last opening failed, or the first error of the system met while reading the
  // file since it was opened (a read libgsf retried or passed over included): a file read
  // with any such error is not read, whatever libgsf made of it. None after a refusal by
  // `proceed`.
  const ReadProblem& problem() const;

  // The size of a stream of the root storage; nullopt when there is no such stream (a
  // storage of that name does not count).
  std::optional<std::uint64_t> streamSize(const QString& name) const;
  // All bytes of a stream of the root storage. Throws FileError when the stream is
  // missing, claims more bytes than the file holds, or cannot be read whole,
  // SystemReadError when the system failed to read its bytes, and MemoryError when its
  // bytes cannot be allocated.
  QByteArray readStream(const QString& name) const;

 private:
  QByteArray readStreamOnce(const QString& name) const;
  bool openByName(int folder, const QString& name, FileStatus* status,
                  const std::function<bool(const FileStatus&)>& proceed, bool whole, bool deferParsing);
  bool openAt(int folder, const QString& path, FileStatus* status,
              const std::function<bool(const FileStatus&)>& proceed, bool whole,
              std::optional<std::uint64_t> wholeLimit, bool deferParsing = false);

  struct Impl;
  Impl* impl_;
};

// Sets up libgsf and GLib's message handling for the process. Done by the first opening
// otherwise; a program calls it at its start, before any thread, where an allocation that
// fails in it ends the program with its message (fatal::endOutOfMemory).
void prepareCompoundFiles();

}  // namespace mirelka
