#include "chromatogram/CompoundFile.h"

#include "chromatogram/StreamErrors.h"
#include "platform/FatalFaults.h"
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

// While libgsf works on a file its warnings about damage (a broken sector chain, a child
// it cannot open) go nowhere: the chromatogram readers report only success or failure and
// show no messages. GLib's default handler is replaced once for the process: it discards
// only what libgsf says while this thread is inside a call of this class, and passes
// everything else on to GLib's own handler as before. The replacement is a swap of two
// pointers, which allocates nothing: a handler of a domain (g_log_set_handler) is
// allocated under GLib's message lock, and an allocation that failed there would report
// itself under the same lock, waiting on itself for ever. GLib's report of an allocation
// that failed (after which it aborts) ends the program as out of memory instead.
thread_local int t_quietCalls = 0;

constexpr GLogLevelFlags kQuietLevels = static_cast<GLogLevelFlags>(
    G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);

void logMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  if ((level & G_LOG_LEVEL_ERROR) && message && std::strstr(message, "failed to allocate")) fatal::endOutOfMemory();
  // libgsf's compound-file reader, and its generic parts (the default domain).
  const bool gsf = !domain || std::strcmp(domain, "libgsf:msole") == 0;
  if (t_quietCalls > 0 && gsf && (level & kQuietLevels)) return;
  g_log_default_handler(domain, level, message, data);
}

void setUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_default_handler(logMessage, nullptr);
    gsf_init();
  });
}

class QuietGsf {
 public:
  QuietGsf() {
    setUpOnce();
    ++t_quietCalls;
  }
  ~QuietGsf() { --t_quietCalls; }
  QuietGsf(const QuietGsf&) = delete;
  QuietGsf& operator=(const QuietGsf&) = delete;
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

// A stream of the root storage read straight from a compound file's pages, without libgsf's
// objects (a folder's passports: libgsf spends some 60,000 instructions a file on a stream
// of a few hundred bytes). It takes only a file that libgsf's reader (gsf-infile-msole.c,
// 1.14.50 with the fix of CVE-2024-36474/42415) opens without a warning and reads to the
// same bytes: it checks what that reader checks, in the same way, and declines (nullopt)
// everything that reader would warn about, pass over or refuse, so that libgsf reads it as
// before. A read of the system that fails is kept in the pages' error, as libgsf's are.
class StraightStreamReader {
 public:
  explicit StraightStreamReader(PagedBytes& pages)
      : pages_(pages), size_(static_cast<std::uint64_t>(pages.buffer.size())) {}

  std::optional<QByteArray> read(const QByteArray& utf8Name) {
    if (!readHeader()) return std::nullopt;
    std::optional<std::vector<std::uint32_t>> fat = readTable(tableSectorList_);
    if (!fat) return std::nullopt;
    fat_ = std::move(*fat);
    const std::optional<std::vector<std::uint32_t>> directory = chain(header_.directoryStart, fat_);
    if (!directory) return std::nullopt;
    directory_ = *directory;
    if (!readDirectory()) return std::nullopt;
    // Exactly one child of the root named so, a stream: libgsf's search by name finds it,
    // and no search ignoring letter case follows.
    const Entry* found = nullptr;
    for (const Entry& e : entries_) {
      if (e.parent != 0 || e.name != utf8Name) continue;
      if (found) return std::nullopt;
      found = &e;
    }
    if (!found || found->type != kStream || found->size == 0) return std::nullopt;
    return found->size < header_.threshold ? readSmallStream(*found) : readBigStream(*found);
  }

 private:
  static constexpr std::uint32_t kUnused = 0xFFFFFFFF;
  static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
  static constexpr std::uint32_t kSpecial = 0xFFFFFFFC;  // this and above mark special sectors
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
  static constexpr std::uint8_t kStorage = 1, kStream = 2, kRoot = 5;
  static constexpr std::uint64_t kHeaderSize = 512, kEntrySize = 128;
  static constexpr std::uint32_t kHeaderTableEntries = 109;
  static constexpr std::size_t kMostEntries = 4096;

  struct Header {
    unsigned shift = 0;  // of a sector
    std::uint64_t sector = 0;
    std::uint32_t tableSectors = 0, directoryStart = 0, threshold = 0, smallTableStart = 0, smallTableSectors = 0;
    std::uint64_t sectors = 0;  // as libgsf counts them: the file's size past the header, rounded up
  };
  struct Entry {
    std::uint32_t parent = 0;  // the index of its storage's entry
    std::uint8_t type = 0;
    QByteArray name;           // UTF-8
    std::uint32_t first = 0;   // its first sector
    std::uint32_t size = 0;
  };

  static std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
  static std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }

  // `length` bytes at `offset`, read when first needed; null beyond the file or when the
  // system fails to read them.
  const unsigned char* at(std::uint64_t offset, std::uint64_t length) {
    if (offset > size_ || length > size_ - offset || !pages_.load(offset, length)) return nullptr;
    return reinterpret_cast<const unsigned char*>(pages_.buffer.constData()) + offset;
  }

  // A whole sector, as libgsf reads one: within the sectors it counts and the file.
  const unsigned char* sector(std::uint32_t index) {
    if (index >= header_.sectors) return nullptr;
    return at(sectorOffset(index), header_.sector);
  }

  bool readHeader() {
    static constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const unsigned char* h = at(0, kHeaderSize);
    if (!h || std::memcmp(h, kSignature, sizeof kSignature) != 0) return false;
    const unsigned shift = u16(h + 0x1E);
    // The two sector sizes that are written (libgsf takes 64 bytes to 1 GiB).
    if ((shift != 9 && shift != 12) || u16(h + 0x20) != 6) return false;
    header_.shift = shift;
    header_.sector = std::uint64_t{1} << shift;
    if (size_ < header_.sector) return false;
    header_.tableSectors = u32(h + 0x2C);
    header_.directoryStart = u32(h + 0x30);
    header_.threshold = u32(h + 0x38);
    header_.smallTableStart = u32(h + 0x3C);
    header_.smallTableSectors = u32(h + 0x40);
    header_.sectors = (size_ - kHeaderSize + header_.sector - 1) / header_.sector;
    // No sector list beyond the header's (files of more than 109 table sectors), and table
    // sizes libgsf takes as they are.
    if (u32(h + 0x48) != 0) return false;
    if (header_.tableSectors == 0 || header_.tableSectors > kHeaderTableEntries ||
        header_.tableSectors >= header_.sectors || header_.smallTableSectors >= header_.sectors)
      return false;
    // libgsf warns of a small-block table with no sectors that still names one.
    if (header_.smallTableSectors == 0 && header_.smallTableStart != kEndOfChain && header_.smallTableStart != kUnused)
      return false;
    for (std::uint32_t i = 0; i < header_.tableSectors; ++i) tableSectorList_.push_back(u32(h + 0x4C + 4 * i));
    return true;
  }

  // A table of sector numbers from the sectors listed: every entry a sector of the table's
  // range or a mark (as libgsf requires of the allocation table).
  std::optional<std::vector<std::uint32_t>> readTable(const std::vector<std::uint32_t>& sectors) {
    std::vector<std::uint32_t> table;
    const std::uint64_t perSector = header_.sector / 4;
    const std::uint64_t entries = sectors.size() * perSector;
    table.reserve(static_cast<std::size_t>(entries));
    for (const std::uint32_t s : sectors) {
      const unsigned char* data = s == kUnused ? nullptr : sector(s);
      if (!data) return std::nullopt;
      for (std::uint64_t i = 0; i < perSector; ++i) {
        const std::uint32_t e = u32(data + 4 * i);
        if (e >= entries && e < kSpecial) return std::nullopt;
        table.push_back(e);
      }
    }
    return table;
  }

  // The sectors of a chain through a table; nullopt when it runs into itself or ends with
  // anything but the end-of-chain mark (libgsf reads on, with a warning).
  static std::optional<std::vector<std::uint32_t>> chain(std::uint32_t first, const std::vector<std::uint32_t>& table) {
    std::vector<std::uint32_t> sectors;
    std::vector<bool> used(table.size(), false);
    std::uint32_t s = first;
    while (s < table.size()) {
      if (used[s]) return std::nullopt;
      used[s] = true;
      sectors.push_back(s);
      s = table[s];
    }
    if (s != kEndOfChain) return std::nullopt;
    return sectors;
  }

  // An entry's name as libgsf makes it, when it surely takes it as UTF-16; nullopt when it
  // could take it as 8-bit text (a name stored as ASCII) or the units are no text.
  static std::optional<QByteArray> entryName(const unsigned char* e) {
    const std::uint16_t length = u16(e + 0x40);  // in bytes, with the terminating unit
    if (length < 4 || length > 64 || length % 2 != 0) return std::nullopt;
    // libgsf takes the name as 8-bit text when its bytes up to the first zero are valid
    // UTF-8 ending exactly at the stated length: a zero byte there is declined.
    const auto* zero = static_cast<const unsigned char*>(std::memchr(e, 0, length));
    if (!zero || zero - e == length - 1) return std::nullopt;
    const std::size_t units = length / 2 - 1;
    if (u16(e + 2 * units) != 0) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
      const char16_t unit = u16(e + 2 * i);
      if (unit == 0) return std::nullopt;
      text.push_back(unit);
    }
    const QString name = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // Unpaired surrogates make libgsf's conversion fail (an empty name).
    for (qsizetype i = 0; i < name.size(); ++i) {
      if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) ++i;
      else if (name[i].isSurrogate()) return std::nullopt;
    }
    return name.toUtf8();
  }

  // The directory's tree from the root, every entry libgsf would read checked as it checks
  // it; false at the first thing it would warn about or pass over.
  bool readDirectory() {
    const std::uint64_t count = (static_cast<std::uint64_t>(directory_.size()) << header_.shift) / kEntrySize + 1;
    std::vector<bool> seen(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMostEntries + 1)), false);
    struct Visit {
      std::uint32_t entry;
      std::uint32_t parent;  // kNoEntry for the root
    };
    std::vector<Visit> stack{{0, kNoEntry}};
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      if (v.entry == kNoEntry) continue;
      if (v.entry >= count || v.entry >= seen.size() || seen[v.entry] || entries_.size() >= kMostEntries) return false;
      seen[v.entry] = true;
      const std::uint64_t offset = std::uint64_t{v.entry} * kEntrySize;
      const std::uint64_t index = offset >> header_.shift;
      if (index >= directory_.size()) return false;
      const unsigned char* data = sector(directory_[static_cast<std::size_t>(index)]);
      if (!data) return false;
      const unsigned char* e = data + offset % header_.sector;
      const std::uint8_t type = e[0x42];
      if (v.parent == kNoEntry ? type != kRoot : type != kStorage && type != kStream) return false;
      const std::uint32_t size = u32(e + 0x78);
      if (type == kStream && size > size_) return false;
      const std::uint32_t child = u32(e + 0x4C);
      if (type == kStream && child != kNoEntry) return false;  // libgsf warns
      std::optional<QByteArray> name;
      if (v.parent != kNoEntry) {
        name = entryName(e);
        if (!name) return false;
      }
      entries_.push_back({v.parent, type, name.value_or(QByteArray()), u32(e + 0x74), size});
      if (v.parent == kNoEntry) {
        // libgsf would read the root's siblings too, as roots of their own.
        if (u32(e + 0x44) != kNoEntry || u32(e + 0x48) != kNoEntry) return false;
        rootFirst_ = u32(e + 0x74);
        rootSize_ = size;
      } else {
        stack.push_back({u32(e + 0x44), v.parent});
        stack.push_back({u32(e + 0x48), v.parent});
      }
      if (type != kStream) stack.push_back({child, v.entry});
    }
    return true;
  }

  // A stream below the threshold, from the small-block file (the root's chain) through the
  // small-block table, 64 bytes a block.
  std::optional<QByteArray> readSmallStream(const Entry& e) {
    const std::optional<std::vector<std::uint32_t>> root = chain(rootFirst_, fat_);
    const std::optional<std::vector<std::uint32_t>> tableSectors = chain(header_.smallTableStart, fat_);
    if (!root || !tableSectors) return std::nullopt;
    const std::optional<std::vector<std::uint32_t>> smallTable = readTable(*tableSectors);
    if (!smallTable) return std::nullopt;
    const std::optional<std::vector<std::uint32_t>> blocks = chain(e.first, *smallTable);
    if (!blocks) return std::nullopt;
    constexpr std::uint64_t kBlock = 64;
    return assemble(e.size, *blocks, kBlock, [&](std::uint32_t block, std::uint64_t n) -> std::optional<std::uint64_t> {
      const std::uint64_t offset = std::uint64_t{block} * kBlock;  // in the small-block file
      const std::uint64_t index = offset >> header_.shift;
      if (offset + n > rootSize_ || index >= root->size()) return std::nullopt;
      const std::uint32_t s = (*root)[static_cast<std::size_t>(index)];
      if (s >= header_.sectors) return std::nullopt;
      return sectorOffset(s) + offset % header_.sector;
    });
  }

  // A stream at or above the threshold, sector by sector through the allocation table.
  std::optional<QByteArray> readBigStream(const Entry& e) {
    const std::optional<std::vector<std::uint32_t>> sectors = chain(e.first, fat_);
    if (!sectors) return std::nullopt;
    return assemble(e.size, *sectors, header_.sector, [&](std::uint32_t s, std::uint64_t) -> std::optional<std::uint64_t> {
      if (s >= header_.sectors) return std::nullopt;
      return sectorOffset(s);
    });
  }

  // The file offset of a sector (the header's sector is padded to a whole sector).
  std::uint64_t sectorOffset(std::uint32_t s) const {
    return std::max(kHeaderSize, header_.sector) + (std::uint64_t{s} << header_.shift);
  }

  // `size` bytes from the blocks of a chain, `unit` bytes each (the last in part):
  // `offsetOf(block, bytes)` gives where a block's bytes lie in the file, or nothing when
  // libgsf would not read it there. A chain too short for the size is declined.
  std::optional<QByteArray> assemble(
      std::uint32_t size, const std::vector<std::uint32_t>& blocks, std::uint64_t unit,
      const std::function<std::optional<std::uint64_t>(std::uint32_t, std::uint64_t)>& offsetOf) {
    if (blocks.size() < (size + unit - 1) / unit) return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    std::uint64_t done = 0;
    for (const std::uint32_t block : blocks) {
      if (done == size) break;
      const std::uint64_t n = std::min<std::uint64_t>(unit, size - done);
      const std::optional<std::uint64_t> offset = offsetOf(block, n);
      const unsigned char* data = offset ? at(*offset, n) : nullptr;
      if (!data) return std::nullopt;
      std::memcpy(bytes.data() + done, data, static_cast<std::size_t>(n));
      done += n;
    }
    return bytes;
  }

  PagedBytes& pages_;
  const std::uint64_t size_;
  Header header_;
  std::vector<std::uint32_t> tableSectorList_;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> directory_;
  std::vector<Entry> entries_;
  std::uint32_t rootFirst_ = 0;
  std::uint32_t rootSize_ = 0;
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
  // Opened for one stream, its pages laid out but not yet parsed by libgsf.
  bool deferred = false;
  bool readStraight = false;  // the last stream was read straight from the pages
  const char* damage = nullptr;  // why the deferred parsing found no compound file

  void close() {
    dropInput();
    deferred = false;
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

  // libgsf's parsing, left by an opening for one stream, done now as that opening would have
  // done it; false, with `problem` as it would have been, and the file closed, when the file
  // is no compound file or could not be read.
  bool parseDeferred() {
    setUpOnce();
    deferred = false;
    bool parsed = false;
    errno = 0;
    try {
      parsed = parse(newPagedInput(paged));
      if (!parsed) parsed = readToEndAfterFailure();
    } catch (const std::bad_alloc&) {
      problem = ReadProblem::ofSystem(ENOMEM);
    }
    if (errno == ENOMEM && !problem) {  // an allocation of libgsf's failed: not damage (see openAt)
      problem = ReadProblem::ofSystem(ENOMEM);
      parsed = false;
    }
    if (systemError() == 0 && parsed) return true;
    if (!problem) {
      damage = fileSize == 0 ? "empty file" : "not a compound file";
      problem = ReadProblem::ofDamage(QString::fromLatin1(damage));
    }
    const ReadProblem kept = problem;
    close();
    problem = kept;
    return false;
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

bool CompoundFile::isOpen() const { return impl_->infile != nullptr || impl_->deferred; }

bool CompoundFile::readStraight() const { return impl_->readStraight; }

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
  return openByName(folder, name, status, proceed, whole, false);
}

bool CompoundFile::openInForOneStream(int folder, const QString& name, FileStatus* status,
                                      const std::function<bool(const FileStatus&)>& proceed, bool whole) {
  return openByName(folder, name, status, proceed, whole, true);
}

bool CompoundFile::openByName(int folder, const QString& name, FileStatus* status,
                              const std::function<bool(const FileStatus&)>& proceed, bool whole, bool deferParsing) {
  if (name.contains(u'/')) {  // a name of the folder, never a path leading elsewhere
    impl_->close();
    impl_->problem = ReadProblem::ofSystem(EINVAL);
    if (status) *status = FileStatus();
    return false;
  }
  return openAt(folder, name, status, proceed, whole, std::nullopt, deferParsing);
}

bool CompoundFile::openAt(int folder, const QString& path, FileStatus* status,
                          const std::function<bool(const FileStatus&)>& proceed, bool whole,
                          std::optional<std::uint64_t> wholeLimit, bool deferParsing) {
  QuietGsf quiet;
  impl_->close();
  impl_->problem = ReadProblem();
  impl_->wholeBytes = QByteArray();
  impl_->readWhole = false;
  impl_->readStraight = false;
  impl_->damage = nullptr;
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
  // Left to the reading of a stream: a file of up to 1 MiB read in pages. libgsf is set up
  // when a file is first parsed with it, so that a folder whose passports are all read
  // straight never needs it.
  const bool defer = deferParsing && !wholeLimit && !whole && size > 0 && size <= kPagedFileLimit;
  if (!defer) setUpOnce();
  bool parsed = false;
  errno = 0;  // libgsf's allocations that fail (g_try_malloc) leave ENOMEM, and nothing else
  try {
    if (defer) {
      impl_->mayReadToEnd = true;
      impl_->paged = std::make_shared<PagedBytes>(fd, size);
      impl_->deferred = true;  // parsed when a stream is read, unless it is read straight
      parsed = true;
    } else if (wholeLimit && size <= *wholeLimit) {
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
  // libgsf tells no allocation that failed (g_try_malloc): it takes the file for no compound
  // file, or leaves out a directory entry it could not hold and parses on. Memory that ran
  // out while it parsed (errno ENOMEM, which no allocation that succeeds sets) fails the
  // opening as the system's failure, never as damage of the file.
  if (parsed && !defer && errno == ENOMEM) {
    problem = ReadProblem::ofSystem(ENOMEM);
    parsed = false;
  }
  // A read that failed while libgsf parsed the file fails the opening, whatever libgsf
  // made of the rest.
  if (impl_->systemError() != 0 || !parsed) {
    if (!problem && !parsed && errno == ENOMEM) problem = ReadProblem::ofSystem(ENOMEM);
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
  if (impl_->deferred && !impl_->parseDeferred()) return std::nullopt;
  std::unique_ptr<GsfInput, GObjectDeleter> stream(impl_->findStream(name));
  if (!stream) return std::nullopt;
  const gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

QByteArray CompoundFile::readStream(const QString& name) const {
  QuietGsf quiet;
  impl_->readStraight = false;
  if (impl_->deferred) {
    try {
      if (std::optional<QByteArray> bytes = StraightStreamReader(*impl_->paged).read(name.toUtf8())) {
        impl_->readStraight = true;
        return *bytes;
      }
    } catch (const std::bad_alloc&) {
      throw MemoryError("out of memory for a stream");
    }
    // Anything else is read as the opening would have read it. A read of the system that
    // failed above is the pages' error, and fails the parsing as it fails an opening.
    if (!impl_->parseDeferred()) {
      if (impl_->problem.system()) throw SystemReadError("the file could not be read", impl_->problem.error);
      throw FileError(impl_->damage ? impl_->damage : "not a compound file");
    }
  }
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
  // A stream libgsf could not find or read for want of memory (a g_try_malloc that failed
  // leaves ENOMEM) is no damage of the file.
  const auto memoryFailure = [] {
    if (errno == ENOMEM) throw MemoryError("out of memory for a stream");
  };
  errno = 0;
  std::unique_ptr<GsfInput, GObjectDeleter> stream(impl_->findStream(name));
  if (!stream) {
    memoryFailure();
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
  errno = 0;
  if (!gsf_input_read(stream.get(), static_cast<size_t>(size),
                      reinterpret_cast<guint8*>(bytes.data()))) {
    memoryFailure();
    impl_->afterFailure();
    systemFailure();
    throw FileError("stream cannot be read");
  }
  // Bytes read after libgsf passed over a failed read are not the file's bytes.
  systemFailure();
  return bytes;
}

void prepareCompoundFiles() { setUpOnce(); }

}  // namespace mirelka
