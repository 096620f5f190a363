#include "chromatogram/CompoundFile.h"

#include "chromatogram/StreamErrors.h"
#include "platform/SystemError.h"

#include <QFile>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace mirelka {

namespace {

void initGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// While libgsf works on a file its warnings about damage (a broken sector chain, a child
// it cannot open) go nowhere: the chromatogram readers report only success or failure and
// show no messages. The handlers are installed once for the process and discard only what
// comes while this thread is inside a call of this class; everything else goes on to
// GLib's default handler as before.
thread_local int t_quietCalls = 0;

class QuietGsf {
 public:
  QuietGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
      for (const char* domain : kDomain) g_log_set_handler(domain, kLevels, handle, nullptr);
    });
    ++t_quietCalls;
  }
  ~QuietGsf() { --t_quietCalls; }
  QuietGsf(const QuietGsf&) = delete;
  QuietGsf& operator=(const QuietGsf&) = delete;

 private:
  // libgsf's compound-file reader, and its generic parts (the default domain).
  static constexpr const char* kDomain[] = {"libgsf:msole", nullptr};
  static constexpr GLogLevelFlags kLevels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
      G_LOG_LEVEL_DEBUG);
  static void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (t_quietCalls == 0) g_log_default_handler(domain, level, message, data);
  }
};

// A file up to this size is parsed from memory that holds only the parts libgsf reads,
// each read from the file when first needed, in pages: the header, the allocation tables
// and the directory, and the sectors of the streams read (a passport read costs a few
// kilobytes of a file of any size). A larger file is read through a buffered stream.
constexpr std::uint64_t kPagedFileLimit = 1024 * 1024;
constexpr std::uint64_t kPage = 8192;
// Pages read at once past a page read just before (a stream read from start to end).
constexpr std::size_t kReadAhead = 8;

// The buffer of the last file read on this thread, kept for the next one: a folder scan
// reads many files of about one size, each into memory that is already there.
thread_local QByteArray t_spareBuffer;

// What reading a range of a file gave.
enum class ReadResult { Read, SystemError, EndOfFile };

// Reads exactly `length` bytes at `offset`: SystemError (errno tells why) on a read error,
// EndOfFile when the file ends before (it is shorter than its status said).
ReadResult preadAll(int fd, char* to, std::uint64_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, to, static_cast<size_t>(length), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::SystemError;
    if (got == 0) return ReadResult::EndOfFile;
    to += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  return ReadResult::Read;
}

// Whether the file holds a byte at `offset`; nothing when it cannot be read there.
std::optional<bool> hasByteAt(int fd, std::uint64_t offset) {
  char byte = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, &byte, 1, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    return got == 1;
  }
}

// The length of a file whose status claimed `claimed` bytes: the claim, when a read at its
// end finds nothing more (one read); otherwise, the file having grown since the status was
// taken (a share's cached attributes), its end sought by reads of a byte, doubling the
// distance and then halving it.
std::uint64_t fileLength(int fd, std::uint64_t claimed) {
  if (!hasByteAt(fd, claimed).value_or(false)) return claimed;
  constexpr std::uint64_t kFarthest = std::uint64_t{1} << 62;
  std::uint64_t low = claimed + 1;  // the file holds at least this many bytes
  std::uint64_t step = std::max<std::uint64_t>(claimed, kPagedFileLimit);
  std::uint64_t high = low + step;  // and fewer than this many, once the search below ends
  while (high < kFarthest && hasByteAt(fd, high - 1).value_or(false)) {
    low = high;
    step *= 2;
    high = low + step;
  }
  while (high - low > 1) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (hasByteAt(fd, middle - 1).value_or(false)) low = middle;
    else high = middle;
  }
  return low;
}

enum class WholeRead { Read, Failed, TooLarge };

// Reads a file from its start to its end into `bytes`, at most kPagedFileLimit bytes
// (TooLarge beyond). `expected` is the size its status gave: a guess only, since on a
// network share the status may be the share's cached attributes of a file rewritten since.
// The first read asks for a page more than expected, so a file of the expected size or a
// little larger costs one read; a read that returns less than it asked for has met the end
// of the file.
WholeRead readToEnd(int fd, std::uint64_t expected, QByteArray& bytes) {
  bytes = std::exchange(t_spareBuffer, QByteArray());
  std::uint64_t capacity = std::min(expected + kPage, kPagedFileLimit + 1);
  std::uint64_t total = 0;
  for (;;) {
    bytes.resize(static_cast<qsizetype>(capacity));
    const std::uint64_t asked = capacity - total;
    const ssize_t got = ::pread(fd, bytes.data() + total, static_cast<size_t>(asked), static_cast<off_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return WholeRead::Failed;
    total += static_cast<std::uint64_t>(got);
    if (total > kPagedFileLimit) return WholeRead::TooLarge;
    if (static_cast<std::uint64_t>(got) < asked) break;  // the end of the file
    capacity = std::min(capacity * 2, kPagedFileLimit + 1);
  }
  bytes.resize(static_cast<qsizetype>(total));
  return WholeRead::Read;
}

// A file read whole for a calculation may be far larger than one read for its passport: the
// buffer of such a file is kept for the next one up to this size (a day's chromatograms of
// about one size are read into memory that is already there, without the first touch of
// fresh pages that costs more than the reading itself).
constexpr qsizetype kSpareLimit = qsizetype{64} * 1024 * 1024;

// The buffer kept for the next file, unless another holder still shares it: writing into
// shared bytes would copy them first.
QByteArray takeSpareBuffer() {
  QByteArray bytes = std::exchange(t_spareBuffer, QByteArray());
  if (!bytes.isDetached()) bytes = QByteArray();
  return bytes;
}

// Reads a file from its start to its end into `bytes`, at most `limit` bytes (TooLarge
// beyond), whatever its status said (`expected`, a guess): the reads go on until one meets
// the end of the file. Memory is grown by doubling, each byte read once, where it stays.
WholeRead readAll(int fd, std::uint64_t expected, std::uint64_t limit, QByteArray& bytes) {
  bytes = takeSpareBuffer();
  // A page more than expected: a file of the expected size ends with the second read.
  std::uint64_t capacity = std::min(expected + kPage, limit + 1);
  std::uint64_t total = 0;
  for (;;) {
    if (total == capacity) capacity = std::min(capacity * 2, limit + 1);
    bytes.resize(static_cast<qsizetype>(capacity));
    const std::uint64_t asked = capacity - total;
    const ssize_t got = ::pread(fd, bytes.data() + total, static_cast<size_t>(asked), static_cast<off_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return WholeRead::Failed;
    if (got == 0) break;  // the end of the file
    total += static_cast<std::uint64_t>(got);
    if (total > limit) return WholeRead::TooLarge;
  }
  bytes.resize(static_cast<qsizetype>(total));
  return WholeRead::Read;
}

// A file's bytes, loaded page by page as they are asked for.
struct PagedBytes {
  int fd = -1;  // the locked descriptor, owned by CompoundFile
  QByteArray buffer;
  std::vector<bool> loaded;  // one flag a page
  int error = 0;             // the first error of the system a read met (errno)

  PagedBytes(int descriptor, std::uint64_t size)
      : fd(descriptor), buffer(std::exchange(t_spareBuffer, QByteArray())) {
    buffer.resize(static_cast<qsizetype>(size));
    loaded.assign(static_cast<size_t>((size + kPage - 1) / kPage), false);
  }
  // The bytes of a file read whole: every page present.
  PagedBytes(int descriptor, QByteArray whole) : fd(descriptor), buffer(std::move(whole)) {
    loaded.assign(static_cast<size_t>((static_cast<std::uint64_t>(buffer.size()) + kPage - 1) / kPage), true);
  }
  ~PagedBytes() {
    if (t_spareBuffer.capacity() < buffer.capacity() && buffer.capacity() <= kSpareLimit)
      t_spareBuffer = std::move(buffer);
  }
  PagedBytes(const PagedBytes&) = delete;
  PagedBytes& operator=(const PagedBytes&) = delete;

  // Reads bytes [from, to) of the file into place; a read error of the system is kept.
  bool readRange(std::uint64_t from, std::uint64_t to) {
    const ReadResult result = preadAll(fd, buffer.data() + from, to - from, from);
    if (result == ReadResult::SystemError && error == 0) error = errno != 0 ? errno : EIO;
    return result == ReadResult::Read;
  }

  // Makes bytes [offset, offset + length) present; false when the file cannot give them.
  bool load(std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return true;
    if (offset + length > static_cast<std::uint64_t>(buffer.size())) return false;
    const size_t last = static_cast<size_t>((offset + length - 1) / kPage);
    size_t page = static_cast<size_t>(offset / kPage);
    while (page <= last) {
      if (loaded[page]) {
        ++page;
        continue;
      }
      size_t end = page;
      while (end <= last && !loaded[end]) ++end;
      if (page > 0 && loaded[page - 1]) {  // reading on from the page before
        const size_t ahead = std::min(loaded.size(), page + kReadAhead);
        while (end < ahead && !loaded[end]) ++end;
      }
      const std::uint64_t from = page * kPage;
      const std::uint64_t to = std::min<std::uint64_t>(end * kPage, static_cast<std::uint64_t>(buffer.size()));
      if (!readRange(from, to)) return false;
      std::fill(loaded.begin() + static_cast<std::ptrdiff_t>(page), loaded.begin() + static_cast<std::ptrdiff_t>(end), true);
      page = end;
    }
    return true;
  }
};

// libgsf's view of PagedBytes: a memory input whose pages are read when first touched.
// Duplicates (libgsf makes one for each stream it opens) share the pages.
struct MirelkaPagedInput {
  GsfInput base;
  std::shared_ptr<PagedBytes>* bytes;
};
struct MirelkaPagedInputClass {
  GsfInputClass base;
};

G_DEFINE_TYPE(MirelkaPagedInput, mirelka_paged_input, GSF_INPUT_TYPE)

GsfInput* newPagedInput(std::shared_ptr<PagedBytes> bytes) {
  const auto size = static_cast<gsf_off_t>(bytes->buffer.size());
  auto* input = static_cast<MirelkaPagedInput*>(g_object_new(mirelka_paged_input_get_type(), nullptr));
  input->bytes = new std::shared_ptr<PagedBytes>(std::move(bytes));
  // Set in place, as an input sets its own size: gsf_input_set_size would also notify the
  // "size" property, a look-up under GObject's locks that nobody listens to on an object
  // just made (and libgsf makes one of these for every stream it opens).
  input->base.size = size;
  return &input->base;
}

void mirelka_paged_input_init(MirelkaPagedInput* input) { input->bytes = nullptr; }

void pagedFinalize(GObject* object) {
  delete reinterpret_cast<MirelkaPagedInput*>(object)->bytes;
  G_OBJECT_CLASS(mirelka_paged_input_parent_class)->finalize(object);
}

const guint8* pagedRead(GsfInput* input, size_t count, guint8* buffer) {
  PagedBytes& bytes = **reinterpret_cast<MirelkaPagedInput*>(input)->bytes;
  const auto offset = static_cast<std::uint64_t>(input->cur_offset);
  if (!bytes.load(offset, count)) return nullptr;
  const auto* at = reinterpret_cast<const guint8*>(bytes.buffer.constData()) + offset;
  if (!buffer) return at;
  std::memcpy(buffer, at, count);
  return buffer;
}

gboolean pagedSeek(GsfInput*, gsf_off_t, GSeekType) { return FALSE; }  // gsf_input_seek keeps the offset

GsfInput* pagedDup(GsfInput* input, GError**) {
  return newPagedInput(*reinterpret_cast<MirelkaPagedInput*>(input)->bytes);
}

void mirelka_paged_input_class_init(MirelkaPagedInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pagedFinalize;
  GsfInputClass* input = GSF_INPUT_CLASS(klass);
  input->Read = pagedRead;
  input->Seek = pagedSeek;
  input->Dup = pagedDup;
}

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

}  // namespace

struct CompoundFile::Impl {
  FILE* file = nullptr;  // owns the locked descriptor of a large file
  int fd = -1;           // the locked descriptor of a file read in pages
  QByteArray path;       // the native path, for libgsf's buffered stream
  std::uint64_t fileSize = 0;
  GsfInput* input = nullptr;
  GsfInfile* infile = nullptr;
  std::shared_ptr<PagedBytes> paged;  // the pages of a file read in pages
  int stdioError = 0;                 // errno after a failed read of a large file
  ReadProblem problem;
  // The pages were laid out by the size the status gave, which may have gone stale (a
  // share's cached attributes of a file rewritten since): a failure may be read again
  // once, whole, to the end of the file.
  bool mayReadToEnd = false;
  // The bytes openWhole read, and the last write after they were read (seconds).
  QByteArray wholeBytes;
  bool readWhole = false;
  std::int64_t modifiedAfterRead = 0;

  void close() {
    dropInput();
    if (file) std::fclose(file);  // also releases the lock
    file = nullptr;
    stdioError = 0;
    if (fd >= 0) ::close(fd);
    fd = -1;
    fileSize = 0;
    mayReadToEnd = false;
  }

  void dropInput() {
    if (infile) g_object_unref(infile);
    if (input) g_object_unref(input);
    infile = nullptr;
    input = nullptr;
    paged.reset();
  }

  // The compound file over `input` (taken); false when it is none. An input that could not
  // be made is the want of memory.
  bool parse(GsfInput* made) {
    input = made;
    if (!input) {
      problem = ReadProblem::ofSystem(ENOMEM);
      return false;
    }
    GError* error = nullptr;
    infile = gsf_infile_msole_new(input, &error);
    if (!infile) afterFailure();
    if (error) g_error_free(error);
    return infile != nullptr;
  }

  // The compound file over pages of the locked descriptor.
  bool parsePaged(std::shared_ptr<PagedBytes> pages) {
    paged = std::move(pages);
    return parse(newPagedInput(paged));
  }

  // A file larger than kPagedFileLimit, through a buffered stream on the locked descriptor.
  bool parseLarge() {
    // A regular file reads the same with O_NONBLOCK; only the buffered stream of a large
    // one is given the descriptor as a blocking one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
      problem = ReadProblem::ofSystem(errno != 0 ? errno : ENOMEM);
      return false;
    }
    file = stream;  // now owns the descriptor
    fd = -1;
    GsfInput* made = gsf_input_stdio_new_FILE(path.constData(), file, TRUE);
    if (made) {
      // libgsf takes the size from the status too, which may be a share's cached one of a
      // file grown since; a file that shrank reads to its real end all the same.
      const auto claimed = static_cast<std::uint64_t>(std::max<gsf_off_t>(gsf_input_size(made), 0));
      const std::uint64_t length = fileLength(::fileno(file), claimed);
      if (length != claimed) gsf_input_set_size(made, static_cast<gsf_off_t>(length));
      fileSize = std::max(fileSize, length);
    }
    return parse(made);
  }

  // The file read from its start to its end, whatever the size its status gave, and parsed
  // from those bytes (or, beyond kPagedFileLimit, through the buffered stream).
  bool parseWhole(std::uint64_t expected) {
    QByteArray bytes;
    const WholeRead read = readToEnd(fd, expected, bytes);
    return parseRead(read, std::move(bytes));
  }

  bool parseRead(WholeRead read, QByteArray bytes) {
    if (read == WholeRead::Failed) {
      problem = ReadProblem::ofSystem(errno != 0 ? errno : EIO);
      return false;
    }
    if (read == WholeRead::TooLarge) {
      t_spareBuffer = std::move(bytes);
      fileSize = kPagedFileLimit + 1;  // at least; libgsf's stream tells the rest
      return parseLarge();
    }
    fileSize = static_cast<std::uint64_t>(bytes.size());
    if (bytes.isEmpty()) return false;  // no compound file
    return parsePaged(std::make_shared<PagedBytes>(fd, std::move(bytes)));
  }

  // The file read from its start to its end into memory (up to `limit` bytes, beyond it
  // through the buffered stream), the bytes kept for the caller, and parsed from them.
  bool parseAllRead(std::uint64_t expected, std::uint64_t limit) {
    QByteArray bytes;
    const WholeRead read = readAll(fd, expected, limit, bytes);
    if (read == WholeRead::Failed) {
      problem = ReadProblem::ofSystem(errno != 0 ? errno : EIO);
      return false;
    }
    if (read == WholeRead::TooLarge) {
      bytes = QByteArray();  // nothing kept of a file too large to hold
      fileSize = std::max(fileSize, limit + 1);  // at least; libgsf's stream tells the rest
      return parseLarge();
    }
    // The last write as it is after the reading: a write meanwhile shows.
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MTIME, &st) != 0 ||
        (st.stx_mask & STATX_MTIME) == 0) {
      problem = ReadProblem::ofSystem(errno != 0 ? errno : EIO);
      return false;
    }
    modifiedAfterRead = static_cast<std::int64_t>(st.stx_mtime.tv_sec);
    wholeBytes = bytes;  // shared with the pages below, not copied
    readWhole = true;
    fileSize = static_cast<std::uint64_t>(bytes.size());
    if (bytes.isEmpty()) return false;  // no compound file
    return parsePaged(std::make_shared<PagedBytes>(fd, std::move(bytes)));
  }

  // After a failure of a file read in pages: the file read again whole, to its end, when its
  // length is not the one the pages were laid out by. True when it was, and parsed anew.
  bool readToEndAfterFailure() {
    if (!mayReadToEnd || fd < 0) return false;
    mayReadToEnd = false;
    // A read the system failed is no sign of a stale size: the failure stands.
    if (systemError() != 0) return false;
    QByteArray bytes;
    const WholeRead read = readToEnd(fd, fileSize, bytes);
    if (read == WholeRead::Failed) {
      problem = ReadProblem::ofSystem(errno != 0 ? errno : EIO);
      t_spareBuffer = std::move(bytes);
      return false;
    }
    if (read == WholeRead::Read && static_cast<std::uint64_t>(bytes.size()) == fileSize) {
      t_spareBuffer = std::move(bytes);
      return false;  // the size was right: the failure is the file's own
    }
    dropInput();
    return parseRead(read, std::move(bytes));
  }

  // Notes the error number right after a call of libgsf failed: a large file's stream
  // keeps its own error flag, but not why.
  void afterFailure() {
    if (file && std::ferror(file) && stdioError == 0) stdioError = errno != 0 ? errno : EIO;
  }

  // The first error of the system met while reading the file, 0 when none; kept in
  // `problem` once met.
  int systemError() {
    if (problem.system()) return problem.error;
    int error = 0;
    if (paged && paged->error != 0) error = paged->error;
    else if (file && std::ferror(file)) error = stdioError != 0 ? stdioError : EIO;
    if (error != 0) problem = ReadProblem::ofSystem(error);
    return error;
  }

  // The child of the root storage that is a stream named `name`: the exact name first,
  // then (as the structured-storage API compares names) ignoring letter case.
  GsfInput* findStream(const QString& name) const {
    if (!infile) return nullptr;
    const QByteArray utf8 = name.toUtf8();
    GsfInput* child = gsf_infile_child_by_name(infile, utf8.constData());
    if (!child) {
      const int children = gsf_infile_num_children(infile);
      for (int i = 0; i < children && !child; ++i) {
        const char* childName = gsf_infile_name_by_index(infile, i);
        if (childName && QString::fromUtf8(childName).compare(name, Qt::CaseInsensitive) == 0)
          child = gsf_infile_child_by_index(infile, i);
      }
    }
    if (!child) return nullptr;
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      g_object_unref(child);  // a storage, not a stream
      return nullptr;
    }
    return child;
  }
};

CompoundFile::CompoundFile() : impl_(new Impl) {}

CompoundFile::~CompoundFile() {
  close();
  delete impl_;
}

bool CompoundFile::isOpen() const { return impl_->infile != nullptr; }

const ReadProblem& CompoundFile::problem() const { return impl_->problem; }

ReadProblem ReadProblem::ofSystem(int errorNumber) {
  return {Kind::System, errorNumber, systemErrorText(errorNumber)};
}

ReadProblem ReadProblem::ofSystem(QString why) { return {Kind::System, 0, std::move(why)}; }

ReadProblem ReadProblem::ofContent(QString why) { return {Kind::Content, 0, std::move(why)}; }

ReadProblem ReadProblem::ofDamage(const QString& detail) {
  // The reader's own words for the damage follow the operator's.
  return ofContent(QStringLiteral("файл повреждён (%1)").arg(detail));
}

void CompoundFile::close() {
  QuietGsf quiet;
  impl_->close();
}

const QByteArray* CompoundFile::bytesRead() const { return impl_->readWhole ? &impl_->wholeBytes : nullptr; }

std::int64_t CompoundFile::modifiedAfterRead() const { return impl_->modifiedAfterRead; }

bool CompoundFile::open(const QString& path, FileStatus* status,
                       const std::function<bool(const FileStatus&)>& proceed, bool whole) {
  return openAt(AT_FDCWD, path, status, proceed, whole, std::nullopt);
}

bool CompoundFile::openWhole(const QString& path, std::uint64_t limit, FileStatus* status) {
  return openAt(AT_FDCWD, path, status, {}, false, limit);
}

bool CompoundFile::openIn(int folder, const QString& name, FileStatus* status,
                         const std::function<bool(const FileStatus&)>& proceed, bool whole) {
  if (name.contains(u'/')) {  // a name of the folder, never a path leading elsewhere
    impl_->close();
    impl_->problem = ReadProblem::ofSystem(EINVAL);
    if (status) *status = FileStatus();
    return false;
  }
  return openAt(folder, name, status, proceed, whole, std::nullopt);
}

bool CompoundFile::openAt(int folder, const QString& path, FileStatus* status,
                          const std::function<bool(const FileStatus&)>& proceed, bool whole,
                          std::optional<std::uint64_t> wholeLimit) {
  initGsf();
  QuietGsf quiet;
  impl_->close();
  impl_->problem = ReadProblem();
  impl_->wholeBytes = QByteArray();
  impl_->readWhole = false;
  impl_->modifiedAfterRead = 0;
  ReadProblem& problem = impl_->problem;
  if (status) *status = FileStatus();
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) {
    problem = ReadProblem::ofSystem(ENOENT);
    return false;
  }
  // Non-blocking, so that opening a FIFO or a device never waits; only a regular file is
  // read.
  int fd = ::openat(folder, native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    problem = ReadProblem::ofSystem(errno);
    return false;
  }
  // On a network share the opening has just brought the file's attributes (its look-up, or
  // the open's own revalidation), and asking the server again is one more round trip: the
  // status is taken as the opening left it. Elsewhere this makes no difference.
  struct statx st {};
  const int statusFlags = AT_EMPTY_PATH | (whole ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT);
  constexpr unsigned kStatusFields = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;
  if (::statx(fd, "", statusFlags, kStatusFields, &st) != 0 || (st.stx_mask & kStatusFields) != kStatusFields) {
    problem = ReadProblem::ofSystem(errno != 0 ? errno : EIO);
    ::close(fd);
    return false;
  }
  FileStatus known;
  known.known = true;
  known.regular = S_ISREG(st.stx_mode);
  known.directory = S_ISDIR(st.stx_mode);
  known.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  known.inode = st.stx_ino;
  known.modifiedMs = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
  if (status) *status = known;
  if (!known.regular) {
    // A folder is no file at all; a pipe or a device is no chromatogram file.
    problem = known.directory ? ReadProblem::ofSystem(EISDIR) : ReadProblem::ofContent(QStringLiteral("это не обычный файл"));
    ::close(fd);
    return false;
  }
  if (proceed && !proceed(known)) {
    ::close(fd);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    problem = ReadProblem::ofSystem(QStringLiteral("файл открыт другой программой"));
    problem.error = EWOULDBLOCK;
    ::close(fd);  // held by another opening
    return false;
  }  // a file system without locks: read it unlocked
  const auto size = static_cast<std::uint64_t>(st.stx_size);
  impl_->fd = fd;  // closed (and unlocked) with the object
  impl_->path = native;
  impl_->fileSize = size;
  bool parsed = false;
  try {
    if (wholeLimit && size <= *wholeLimit) {
      parsed = impl_->parseAllRead(size, *wholeLimit);
    } else if (wholeLimit) {
      parsed = impl_->parseLarge();  // too large to hold: read as `open` reads it
    } else if (whole && size <= kPagedFileLimit) {
      // One read for the whole file, to its end: the status may be the share's cached
      // attributes of a file rewritten since.
      parsed = impl_->parseWhole(size);
    } else if (size <= kPagedFileLimit) {
      impl_->mayReadToEnd = true;
      parsed = size > 0 && impl_->parsePaged(std::make_shared<PagedBytes>(fd, size));
      if (!parsed) parsed = impl_->readToEndAfterFailure();
    } else {
      parsed = impl_->parseLarge();
    }
  } catch (const std::bad_alloc&) {
    problem = ReadProblem::ofSystem(ENOMEM);
    parsed = false;
  }
  // A read that failed while libgsf parsed the file fails the opening, whatever libgsf
  // made of the rest.
  if (impl_->systemError() != 0 || !parsed) {
    if (!problem) {
      problem = impl_->fileSize == 0 ? ReadProblem::ofDamage(QStringLiteral("empty file"))
                                     : ReadProblem::ofDamage(QStringLiteral("not a compound file"));
    }
    const ReadProblem kept = problem;
    impl_->close();
    impl_->problem = kept;
    return false;
  }
  return true;
}

std::optional<std::uint64_t> CompoundFile::streamSize(const QString& name) const {
  QuietGsf quiet;
  std::unique_ptr<GsfInput, GObjectDeleter> stream(impl_->findStream(name));
  if (!stream) return std::nullopt;
  const gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

QByteArray CompoundFile::readStream(const QString& name) const {
  QuietGsf quiet;
  try {
    return readStreamOnce(name);
  } catch (const FileError&) {
    // Pages laid out by a stale size (a file rewritten behind a share's cached attributes)
    // fail where the file itself is sound: read once more, whole, to its end.
    if (!impl_->readToEndAfterFailure()) {
      if (const int error = impl_->systemError()) throw SystemReadError("the stream could not be read", error);
      throw;
    }
  }
  return readStreamOnce(name);
}

QByteArray CompoundFile::readStreamOnce(const QString& name) const {
  const auto systemFailure = [this] {
    if (const int error = impl_->systemError()) throw SystemReadError("the stream could not be read", error);
  };
  std::unique_ptr<GsfInput, GObjectDeleter> stream(impl_->findStream(name));
  if (!stream) {
    impl_->afterFailure();
    systemFailure();
    throw FileError("no such stream");
  }
  const gsf_off_t size = gsf_input_size(stream.get());
  // No stream can hold more bytes than the whole file: a larger size is a damaged
  // directory entry, refused before anything is allocated for it.
  if (size < 0 || static_cast<std::uint64_t>(size) > impl_->fileSize)
    throw FileError("stream size beyond the file");
  QByteArray bytes;
  try {
    bytes.resize(static_cast<qsizetype>(size));
  } catch (const std::bad_alloc&) {
    throw MemoryError("out of memory for a stream");
  }
  if (size == 0) {
    systemFailure();
    return bytes;
  }
  if (!gsf_input_read(stream.get(), static_cast<size_t>(size),
                      reinterpret_cast<guint8*>(bytes.data()))) {
    impl_->afterFailure();
    systemFailure();
    throw FileError("stream cannot be read");
  }
  // Bytes read after libgsf passed over a failed read are not the file's bytes.
  systemFailure();
  return bytes;
}

}  // namespace mirelka
