#include "velmora/Velmora.h"

#include "platform/OnDemandLibrary.h"
#include "platform/Shell.h"
#include "platform/SystemError.h"
#include "platform/WholeFile.h"
#include "report/OutputFile.h"

#include <QDir>
#include <QSet>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace velmora {

namespace {

const QString kMimetype = QStringLiteral("mimetype");
const QString kContent = QStringLiteral("content.xml");

// libzip's functions, opened when the first package is read or written: the commands that
// make no ODT document (dump, scan, --version) never load it, nor the libcrypto it links.
struct Zip {
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_error_code_zip) error_code_zip = nullptr;
  decltype(&::zip_error_code_system) error_code_system = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_get_error) get_error = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_file_get_error) file_get_error = nullptr;
  decltype(&::zip_source_keep) source_keep = nullptr;
  decltype(&::zip_source_buffer) source_buffer = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_source_open) source_open = nullptr;
  decltype(&::zip_source_stat) source_stat = nullptr;
  decltype(&::zip_source_read) source_read = nullptr;
  decltype(&::zip_source_close) source_close = nullptr;
  decltype(&::zip_get_archive_comment) get_archive_comment = nullptr;
};

bool fillZip(mirelka::OnDemandLibrary& library, Zip& z) {
  return library.take(z.discard, "zip_discard") &&
         library.take(z.fclose, "zip_fclose") &&
         library.take(z.error_code_zip, "zip_error_code_zip") &&
         library.take(z.error_code_system, "zip_error_code_system") &&
         library.take(z.error_init, "zip_error_init") &&
         library.take(z.error_fini, "zip_error_fini") &&
         library.take(z.source_buffer_create, "zip_source_buffer_create") &&
         library.take(z.open_from_source, "zip_open_from_source") &&
         library.take(z.source_free, "zip_source_free") &&
         library.take(z.get_num_entries, "zip_get_num_entries") &&
         library.take(z.stat_init, "zip_stat_init") &&
         library.take(z.get_error, "zip_get_error") &&
         library.take(z.stat_index, "zip_stat_index") &&
         library.take(z.fopen_index, "zip_fopen_index") &&
         library.take(z.fread, "zip_fread") &&
         library.take(z.file_get_error, "zip_file_get_error") &&
         library.take(z.source_keep, "zip_source_keep") &&
         library.take(z.source_buffer, "zip_source_buffer") &&
         library.take(z.file_add, "zip_file_add") &&
         library.take(z.set_file_compression, "zip_set_file_compression") &&
         library.take(z.close, "zip_close") &&
         library.take(z.source_open, "zip_source_open") &&
         library.take(z.source_stat, "zip_source_stat") &&
         library.take(z.source_read, "zip_source_read") &&
         library.take(z.source_close, "zip_source_close") &&
         library.take(z.get_archive_comment, "zip_get_archive_comment");
}

mirelka::OnDemandFunctions<Zip>& zipFunctions() {
  static auto* functions = new mirelka::OnDemandFunctions<Zip>(MIRELKA_LIBZIP_SONAME, fillZip);
  return *functions;
}

// The functions, once readPackageBytes or writePackage has found them there (a package
// made or read is the proof): every use below follows one of those.
const Zip& zip() { return *zipFunctions().get(); }

struct ZipClose {
  void operator()(zip_t* archive) const { zip().discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip().fclose(file); }
};

// The name a placeholder's text gives: "<DateCreated>" names DateCreated.
std::string placeholderName(pugi::xml_node placeholder) {
  std::string text = placeholder.text().get();
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') text = text.substr(1, text.size() - 2);
  return text;
}

// Every placeholder below a node, in document order.
std::vector<pugi::xml_node> placeholdersBelow(pugi::xml_node node) {
  std::vector<pugi::xml_node> found;
  for (pugi::xpath_node n : node.select_nodes(".//text:placeholder")) found.push_back(n.node());
  return found;
}

// Replaces a placeholder by the text of the element it names below `data`; a name with no
// such element leaves the placeholder as it is. False when a node could not be made.
bool fill(pugi::xml_node placeholder, pugi::xml_node data) {
  const pugi::xml_node value = data.child(placeholderName(placeholder).c_str());
  if (!value) return true;
  pugi::xml_node parent = placeholder.parent();
  const std::string text = xmlText(value.text().get());
  if (!text.empty()) {
    pugi::xml_node made = parent.insert_child_before(pugi::node_pcdata, placeholder);
    if (!made || !made.set_value(text.c_str())) return false;
  }
  return parent.remove_child(placeholder);
}

// Whether libzip failed for want of memory (its own, or zlib's while inflating): no fault of
// the package.
bool outOfMemory(zip_error_t* error) {
  if (!error) return false;
  const int code = zip().error_code_zip(error);
  return code == ZIP_ER_MEMORY || (code == ZIP_ER_ZLIB && zip().error_code_system(error) == Z_MEM_ERROR);
}

// Whether every entry name of the package's central directory is free of NUL bytes. libzip
// turns such a byte into a space ("content.xml x"), which no other check refuses, while a
// reader that takes names as C strings sees "content.xml": two readers, two parts.
// A package whose directory cannot be walked here (ZIP64) is left to libzip's own checks.
bool namesFreeOfNul(const QByteArray& package) {
  const auto u16 = [&package](qsizetype at) {
    return static_cast<quint32>(static_cast<unsigned char>(package[at])) |
           static_cast<quint32>(static_cast<unsigned char>(package[at + 1])) << 8;
  };
  const auto u32 = [&u16](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
  const qsizetype size = package.size();
  if (size < 22) return true;
  qsizetype end = -1;
  for (qsizetype at = size - 22; at >= 0 && at >= size - 22 - 65535; --at)
    if (package[at] == 'P' && package[at + 1] == 'K' && package[at + 2] == 5 && package[at + 3] == 6) {
      end = at;
      break;
    }
  if (end < 0) return true;
  const quint32 entries = u16(end + 10);
  const quint32 offset = u32(end + 16);
  if (offset == 0xFFFFFFFFu || entries == 0xFFFFu) return true;
  qsizetype at = offset;
  for (quint32 i = 0; i < entries; ++i) {
    if (at + 46 > size || package[at] != 'P' || package[at + 1] != 'K' || package[at + 2] != 1 || package[at + 3] != 2)
      return true;  // not a directory libzip would accept either
    const qsizetype nameLength = u16(at + 28);
    const qsizetype rest = nameLength + u16(at + 30) + u16(at + 32);
    if (at + 46 + nameLength > size) return true;
    if (package.mid(at + 46, nameLength).contains('\0')) return false;
    at += 46 + rest;
  }
  return true;
}

// A name a part may have: relative, no "..", ".", or empty step, no backslash, no control
// character, no drive letter.
bool safeEntryName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || (name.size() > 1 && name[1] == u':'))
    return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  const QStringList steps = name.split(u'/');
  for (qsizetype i = 0; i < steps.size(); ++i) {
    const QString& step = steps[i];
    if (step == QStringLiteral("..") || step == QStringLiteral(".")) return false;
    if (step.isEmpty() && i + 1 != steps.size()) return false;  // "a//b"; a folder's name ends in "/"
  }
  return true;
}

}  // namespace

QByteArray saveXml(const pugi::xml_document& document, unsigned flags) {
  struct Writer : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override {
      bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
  } writer;
  document.save(writer, flags == pugi::format_raw ? "" : "\t", flags, pugi::encoding_utf8);
  return writer.bytes;
}

std::string xmlText(const std::string& text) {
  // UTF-8: the control characters are single bytes below 0x20, never part of a longer
  // sequence, so they can be dropped byte by byte.
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') kept += c;
  }
  return kept;
}

Status readPackage(const QString& path, std::vector<Part>& parts, int* systemError) {
  parts.clear();
  if (systemError) *systemError = 0;
  QByteArray package;
  // EFBIG: beyond the limit, or no regular file (a pipe, a device).
  int error = 0;
  if (!mirelka::readWholeRegularFile(path, kMaxPackageSize, package, &error)) {
    if (error == ENOENT || error == ENOTDIR) return kTemplateMissing;
    if (error == EFBIG) return kTemplateTooLarge;
    if (systemError) *systemError = error;
    return kTemplateUnreadable;
  }
  return readPackageBytes(package, parts);
}

QString packagesUnavailable() {
  QString problem;
  zipFunctions().get(&problem);
  // A failure a later load did not meet (memory that ran out then) is still the reason.
  return problem.isEmpty() ? zipFunctions().lastProblem() : problem;
}

namespace {

// Opens a package in memory with libzip (`flags`: ZIP_RDONLY, with ZIP_CHECKCONS for a strict
// reading); the archive, or null with the status why.
std::unique_ptr<zip_t, ZipClose> openPackage(const QByteArray& package, int flags, Status& status) {
  zip_error_t error;
  zip().error_init(&error);
  zip_source_t* source = zip().source_buffer_create(package.constData(), static_cast<zip_uint64_t>(package.size()), 0,
                                                  &error);
  if (!source) {
    zip().error_fini(&error);
    status = kOutOfMemory;
    return nullptr;
  }
  std::unique_ptr<zip_t, ZipClose> archive(zip().open_from_source(source, flags, &error));
  const bool noMemory = outOfMemory(&error);
  zip().error_fini(&error);
  if (!archive) {
    zip().source_free(source);  // not taken by an archive
    status = noMemory ? kOutOfMemory : kTemplateNotPackage;
  }
  return archive;
}

// Every entry of an open package in the order of its central directory, bounded by the
// limits; a folder entry (its name ends in "/") is kept, with no bytes, only when `folders`.
Status readEntries(zip_t* archive, std::vector<Part>& parts, bool folders) {
  const zip_int64_t count = zip().get_num_entries(archive, 0);
  qint64 total = 0;
  QSet<QString> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip().stat_init(&stat);
    const auto failed = [archive] { return outOfMemory(zip().get_error(archive)) ? kOutOfMemory : kTemplateNotPackage; };
    if (zip().stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !stat.name) return failed();
    const QString name = QString::fromUtf8(stat.name);
    // Every name once, and each a plain relative one: what this reader takes for a part is
    // what any other reader takes.
    if (!safeEntryName(name) || names.contains(name)) return kPackageUnsafe;
    names.insert(name);
    if (name.endsWith(u'/')) {  // a folder entry
      if (folders) parts.emplace_back(name, QByteArray());
      continue;
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip().fopen_index(archive, static_cast<zip_uint64_t>(i), 0));
    if (!file) return failed();
    // Read no more than the limits allow, whatever the entry claims: a part that goes on
    // inflating past them is refused before it can fill the memory.
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
      const zip_int64_t n = zip().fread(file.get(), buffer, sizeof buffer);
      if (n < 0) return outOfMemory(zip().file_get_error(file.get())) ? kOutOfMemory : kTemplateNotPackage;
      if (n == 0) break;
      total += n;
      if (bytes.size() + n > kMaxPartSize || total > kMaxPackageSize) return kTemplateTooLarge;
      bytes.append(buffer, static_cast<qsizetype>(n));
    }
    parts.emplace_back(name, bytes);
  }
  return kOk;
}

// The layout of a package as a document to be proved must have it, walked from its end: one
// end record exactly at the end, no archive comment, no ZIP64, one disk; the central
// directory right before it; each entry's local header where the directory says, of the same
// name and sizes, unencrypted; and the entries, the directory and its end covering every
// byte of the file, with nothing before, between or after them. Empty when it holds; else the
// first fault.
QString strictLayoutFault(const QByteArray& package) {
  const auto u16 = [&package](qsizetype at) {
    return static_cast<quint32>(static_cast<unsigned char>(package[at])) |
           static_cast<quint32>(static_cast<unsigned char>(package[at + 1])) << 8;
  };
  const auto u32 = [&u16](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
  const auto signature = [&package](qsizetype at, char a, char b) {
    return package[at] == 'P' && package[at + 1] == 'K' && package[at + 2] == a && package[at + 3] == b;
  };
  const qsizetype size = package.size();
  if (size < 22) return QStringLiteral("no end of the central directory");
  const qsizetype end = size - 22;
  if (!signature(end, 5, 6))
    return QStringLiteral("the end of the central directory is not the end of the file (an archive comment, or bytes after it)");
  if (u16(end + 4) != 0 || u16(end + 6) != 0 || u16(end + 8) != u16(end + 10))
    return QStringLiteral("the package spans several disks");
  const quint32 entries = u16(end + 10);
  const qsizetype directorySize = u32(end + 12);
  const qsizetype directory = u32(end + 16);
  if (entries == 0xFFFFu || u32(end + 12) == 0xFFFFFFFFu || u32(end + 16) == 0xFFFFFFFFu)
    return QStringLiteral("a ZIP64 package");
  if (directory + directorySize != end)
    return QStringLiteral("bytes between the central directory and its end");
  struct Span {
    qsizetype from, to;
  };
  std::vector<Span> spans;
  qsizetype at = directory;
  for (quint32 i = 0; i < entries; ++i) {
    if (at + 46 > end || !signature(at, 1, 2)) return QStringLiteral("the central directory is damaged");
    const quint32 flags = u16(at + 8);
    const quint32 method = u16(at + 10);
    const qsizetype compressed = u32(at + 20);
    const qsizetype nameLength = u16(at + 28);
    const qsizetype extra = u16(at + 30), comment = u16(at + 32);
    const qsizetype local = u32(at + 42);
    if (at + 46 + nameLength + extra + comment > end) return QStringLiteral("the central directory is damaged");
    const QByteArray name = package.mid(at + 46, nameLength);
    if (flags & 0x41u) return QStringLiteral("the entry %1 is encrypted").arg(QString::fromUtf8(name));
    if (method != 0 && method != 8)
      return QStringLiteral("the entry %1 is compressed with method %2").arg(QString::fromUtf8(name)).arg(method);
    if (comment != 0) return QStringLiteral("the entry %1 carries a comment").arg(QString::fromUtf8(name));
    // The local header: where the directory says, of the same name, method and sizes.
    if (local + 30 > directory || !signature(local, 3, 4))
      return QStringLiteral("no local header of the entry %1 where the directory says").arg(QString::fromUtf8(name));
    const qsizetype localName = u16(local + 26), localExtra = u16(local + 28);
    if (local + 30 + localName + localExtra > directory || package.mid(local + 30, localName) != name ||
        u16(local + 6) != flags || u16(local + 8) != method)
      return QStringLiteral("the local header of the entry %1 does not agree with the directory").arg(QString::fromUtf8(name));
    if (!(flags & 0x08u) && (u32(local + 18) != static_cast<quint32>(compressed) || u32(local + 14) != u32(at + 16) ||
                             u32(local + 22) != u32(at + 24)))
      return QStringLiteral("the local header of the entry %1 does not agree with the directory").arg(QString::fromUtf8(name));
    qsizetype to = local + 30 + localName + localExtra + compressed;
    if (flags & 0x08u) {  // a data descriptor follows, with or without its signature
      if (to + 4 <= directory && signature(to, 7, 8)) to += 4;
      to += 12;
    }
    if (to > directory) return QStringLiteral("the entry %1 runs into the central directory").arg(QString::fromUtf8(name));
    spans.push_back({local, to});
    at += 46 + nameLength + extra + comment;
  }
  if (at != end) return QStringLiteral("bytes between the central directory and its end");
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  qsizetype covered = 0;
  for (const Span& s : spans) {
    if (s.from != covered) return s.from > covered ? QStringLiteral("bytes outside the entries at offset %1").arg(covered)
                                                   : QStringLiteral("two entries overlap at offset %1").arg(s.from);
    covered = s.to;
  }
  if (covered != directory) return QStringLiteral("bytes outside the entries at offset %1").arg(covered);
  return QString();
}

}  // namespace

Status readPackageBytes(const QByteArray& package, std::vector<Part>& parts) {
  parts.clear();
  if (!zipFunctions().get()) return kLibraryUnavailable;
  Status status = kOk;
  std::unique_ptr<zip_t, ZipClose> archive = openPackage(package, ZIP_RDONLY, status);
  if (!archive) return status;
  if (!namesFreeOfNul(package)) return kPackageUnsafe;
  if (const Status read = readEntries(archive.get(), parts, false); read != kOk) return read;
  const bool hasContent =
      std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.first == kContent; });
  return hasContent ? kOk : kTemplateNotPackage;
}

Status readPackageStrict(const QByteArray& package, std::vector<Part>& entries, QString* problem) {
  entries.clear();
  if (problem) problem->clear();
  if (!zipFunctions().get()) return kLibraryUnavailable;
  if (const QString fault = strictLayoutFault(package); !fault.isEmpty()) {
    if (problem) *problem = fault;
    return kPackageNotStrict;
  }
  Status status = kOk;
  // libzip's own consistency check besides: every local header against the directory.
  std::unique_ptr<zip_t, ZipClose> archive = openPackage(package, ZIP_RDONLY | ZIP_CHECKCONS, status);
  if (!archive) {
    if (problem && status != kOutOfMemory) *problem = QStringLiteral("libzip's consistency check fails");
    return status == kOutOfMemory ? kOutOfMemory : kPackageNotStrict;
  }
  int commentLength = 0;
  if (zip().get_archive_comment(archive.get(), &commentLength, 0) && commentLength > 0) {
    if (problem) *problem = QStringLiteral("the package carries an archive comment");
    return kPackageNotStrict;
  }
  if (!namesFreeOfNul(package)) return kPackageUnsafe;
  const Status read = readEntries(archive.get(), entries, true);
  if (read == kTemplateNotPackage && problem) *problem = QStringLiteral("an entry cannot be read (its data or CRC is damaged)");
  return read == kTemplateNotPackage ? kPackageNotStrict : read;
}

Status writePackage(const QString& outputPath, const std::vector<Part>& parts, QString* reason) {
  const auto fail = [reason, &outputPath](const QString& text = QString()) {
    if (reason)
      *reason = text.isEmpty() ? QStringLiteral("Не удалось составить документ %1.").arg(QDir::toNativeSeparators(outputPath))
                               : text;
    return kOutputNotWritable;
  };
  // Everything before the writing is done in memory: libzip and zlib fail there only for
  // want of it.
  const auto outOfMemory = [reason, &outputPath] {
    if (reason)
      *reason = QStringLiteral("Не удалось составить документ %1: недостаточно памяти.")
                    .arg(QDir::toNativeSeparators(outputPath));
    return kOutOfMemory;
  };
  QString unavailable;
  if (!zipFunctions().get(&unavailable))
    return fail(QStringLiteral("Не удалось составить документ %1: %2.")
                    .arg(QDir::toNativeSeparators(outputPath), unavailable));
  // The package is made in memory, then written whole or not at all.
  zip_error_t error;
  zip().error_init(&error);
  zip_source_t* memory = zip().source_buffer_create(nullptr, 0, 0, &error);
  zip().error_fini(&error);
  if (!memory) return outOfMemory();
  struct SourceFree {
    void operator()(zip_source_t* source) const { zip().source_free(source); }
  };
  zip().source_keep(memory);  // it outlives the archive, which takes one reference
  std::unique_ptr<zip_source_t, SourceFree> keep(memory);
  zip().error_init(&error);
  std::unique_ptr<zip_t, ZipClose> archive(zip().open_from_source(memory, ZIP_TRUNCATE, &error));
  zip().error_fini(&error);
  if (!archive) return outOfMemory();
  // "mimetype" first and stored, as OpenDocument readers look for it; then the rest.
  std::vector<const Part*> ordered;
  for (const Part& p : parts)
    if (p.first == kMimetype) ordered.push_back(&p);
  for (const Part& p : parts)
    if (p.first != kMimetype) ordered.push_back(&p);
  for (const Part* p : ordered) {
    zip_source_t* source = zip().source_buffer(archive.get(), p->second.constData(),
                                             static_cast<zip_uint64_t>(p->second.size()), 0);
    if (!source) return outOfMemory();
    const QByteArray name = p->first.toUtf8();
    const zip_int64_t index = zip().file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip().source_free(source);
      return outOfMemory();
    }
    const zip_int32_t method = p->first == kMimetype ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip().set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), method, 0) != 0) return outOfMemory();
  }
  // The buffers must live until the archive is closed: `parts` outlives this call.
  if (zip().close(archive.get()) != 0) return outOfMemory();
  archive.release();  // closed
  QByteArray bytes;
  if (zip().source_open(memory) != 0) return outOfMemory();
  zip_stat_t stat;
  zip().stat_init(&stat);
  if (zip().source_stat(memory, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
      stat.size > static_cast<zip_uint64_t>(kMaxPackageSize) * 2) {
    zip().source_close(memory);
    return fail();
  }
  bytes.resize(static_cast<qsizetype>(stat.size));
  const zip_int64_t read = zip().source_read(memory, bytes.data(), stat.size);
  zip().source_close(memory);
  if (read != static_cast<zip_int64_t>(stat.size)) return outOfMemory();
  const mirelka::WriteOutcome written = mirelka::writeFileWhole(outputPath, bytes);
  if (!written) return fail(written.message);
  return kOk;
}

Status fillContent(QByteArray& content, pugi::xml_node root) {
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(content.constData(), static_cast<size_t>(content.size()), options, pugi::encoding_utf8);
  if (parsed.status == pugi::status_out_of_memory) return kOutOfMemory;
  if (!parsed) return kContentMalformed;
  // Lists first: a table named after a list element repeats its row of placeholders.
  for (pugi::xpath_node t : doc.select_nodes("//table:table[@table:name]")) {
    pugi::xml_node table = t.node();
    const pugi::xml_node list = root.child(table.attribute("table:name").value());
    if (!list) continue;
    pugi::xml_node templateRow;
    for (pugi::xpath_node r : table.select_nodes(".//table:table-row"))
      if (!placeholdersBelow(r.node()).empty()) {
        templateRow = r.node();
        break;
      }
    if (!templateRow) continue;
    for (pugi::xml_node item : list.children("row")) {
      pugi::xml_node copy = templateRow.parent().insert_copy_before(templateRow, templateRow);
      if (!copy) return kOutOfMemory;
      for (pugi::xml_node placeholder : placeholdersBelow(copy))
        if (!fill(placeholder, item)) return kOutOfMemory;
    }
    if (!templateRow.parent().remove_child(templateRow)) return kOutOfMemory;
    // A list with no rows whose table holds nothing else is no table at all (a table
    // without rows is not a valid document): it is left out.
    if (table.select_nodes(".//table:table-row").empty() && !table.parent().remove_child(table)) return kOutOfMemory;
  }
  for (pugi::xml_node placeholder : placeholdersBelow(doc))
    if (!fill(placeholder, root)) return kOutOfMemory;
  content = saveXml(doc, pugi::format_raw);
  if (content.isEmpty()) return kOutOfMemory;
  return kOk;
}

}  // namespace velmora

namespace velmora {

Status addToManifest(QByteArray& manifest, const std::vector<ExtraPart>& extra) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(manifest.constData(), static_cast<size_t>(manifest.size()));
  if (parsed.status == pugi::status_out_of_memory) return kOutOfMemory;
  if (!parsed) return kTemplateNotPackage;
  pugi::xml_node list = doc.child("manifest:manifest");
  if (!list) return kTemplateNotPackage;
  for (const ExtraPart& part : extra) {
    pugi::xml_node entry = list.append_child("manifest:file-entry");
    if (!entry || !entry.append_attribute("manifest:full-path").set_value(part.name.toUtf8().constData()) ||
        !entry.append_attribute("manifest:media-type").set_value(part.mediaType.toUtf8().constData()))
      return kOutOfMemory;
  }
  manifest = saveXml(doc, pugi::format_raw);
  if (manifest.isEmpty()) return kOutOfMemory;
  return kOk;
}

Status makeDocument(std::vector<Part>& parts, pugi::xml_node root, const std::vector<ExtraPart>& extra) {
  bool filled = false;
  for (Part& p : parts)
    if (p.first == kContent) {
      if (const Status s = fillContent(p.second, root); s != kOk) return s;
      filled = true;
    }
  if (!filled) return kTemplateNotPackage;
  if (!extra.empty()) {
    // Parts of the document's own, each listed in the manifest.
    bool listed = false;
    for (Part& p : parts)
      if (p.first == QStringLiteral("META-INF/manifest.xml")) {
        if (const Status s = addToManifest(p.second, extra); s != kOk)
          return s == kOutOfMemory ? kOutOfMemory : kTemplateNotPackage;
        listed = true;
      }
    if (!listed) return kTemplateNotPackage;
    for (const ExtraPart& part : extra) parts.emplace_back(part.name, part.bytes);
  }
  // In the order the package holds them: "mimetype" first, the rest as they came.
  std::stable_partition(parts.begin(), parts.end(), [](const Part& p) { return p.first == kMimetype; });
  return kOk;
}

namespace {

QString noMemoryFor(const QString& outputPath) {
  return QStringLiteral("Не удалось составить документ %1: недостаточно памяти.").arg(QDir::toNativeSeparators(outputPath));
}

}  // namespace

Status readTemplate(const QString& templatePath, const QString& outputPath, std::vector<Part>& parts, QString* reason) {
  const auto failed = [reason](Status status, const QString& text) {
    if (reason) *reason = text;
    return status;
  };
  const QString templateName = QDir::toNativeSeparators(templatePath);
  try {
    int systemError = 0;
    switch (readPackage(templatePath, parts, &systemError)) {
      case kOk:
        return kOk;
      case kTemplateMissing:
        return failed(kTemplateMissing, QStringLiteral("Не найден шаблон отчёта %1.").arg(templateName));
      case kTemplateTooLarge:
        return failed(kTemplateTooLarge, QStringLiteral("Шаблон отчёта %1 слишком велик.").arg(templateName));
      case kTemplateUnreadable:
        return failed(kTemplateUnreadable, QStringLiteral("Не удалось прочитать шаблон отчёта %1: %2.")
                                               .arg(templateName, mirelka::systemErrorText(systemError)));
      case kOutOfMemory:
        return failed(kOutOfMemory, noMemoryFor(outputPath));
      case kLibraryUnavailable:
        return failed(kLibraryUnavailable, QStringLiteral("Не удалось составить документ %1: %2.")
                                               .arg(QDir::toNativeSeparators(outputPath), packagesUnavailable()));
      default:
        return failed(kTemplateNotPackage, QStringLiteral("Шаблон отчёта %1 повреждён.").arg(templateName));
    }
  } catch (const std::bad_alloc&) {
    return failed(kOutOfMemory, noMemoryFor(outputPath));
  }
}

int exportFromTemplate(pugi::xml_node root, std::vector<Part> parts, const QString& templatePath,
                       const QString& outputPath, bool open, QString* reason, const std::vector<ExtraPart>& extra) {
  const auto failed = [reason](Status status, const QString& text) {
    if (reason) *reason = text;
    return status;
  };
  const QString damaged = QStringLiteral("Шаблон отчёта %1 повреждён.").arg(QDir::toNativeSeparators(templatePath));
  try {
    switch (makeDocument(parts, root, extra)) {
      case kOk: break;
      case kOutOfMemory: return failed(kOutOfMemory, noMemoryFor(outputPath));
      case kContentMalformed: return failed(kContentMalformed, damaged);
      default: return failed(kTemplateNotPackage, damaged);
    }
    if (const Status s = writePackage(outputPath, parts, reason); s != kOk) return s;
  } catch (const std::bad_alloc&) {
    return failed(kOutOfMemory, noMemoryFor(outputPath));
  }
  if (open) mirelka::shell().open(outputPath);
  return kOk;
}

int exportDocument(pugi::xml_node root, const QString& templatePath, const QString& outputPath, bool open,
                   QString* reason, const std::vector<ExtraPart>& extra) {
  std::vector<Part> parts;
  if (const Status read = readTemplate(templatePath, outputPath, parts, reason); read != kOk) return read;
  return exportFromTemplate(root, std::move(parts), templatePath, outputPath, open, reason, extra);
}

}  // namespace velmora

int Export(pugi::xml_node root, const wchar_t* templatePath, const wchar_t* outputPath, bool open) {
  if (!templatePath || !outputPath) return velmora::kTemplateMissing;
  return velmora::exportDocument(root, QString::fromWCharArray(templatePath), QString::fromWCharArray(outputPath), open,
                                 nullptr);
}
