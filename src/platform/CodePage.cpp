#include "platform/CodePage.h"

#include <QtGlobal>

#include <cerrno>
#include <iconv.h>
#include <algorithm>
#include <memory>
#include <mutex>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

namespace mirelka {

namespace {

// Static data, not a copy: nothing is allocated before main.
QByteArray g_codePage = QByteArray::fromRawData(kDefaultAnsiCodePage, static_cast<qsizetype>(std::strlen(kDefaultAnsiCodePage)));

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)), error_(ok() ? 0 : errno) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  // A converter that could not be set up for a reason of the system (no memory, no file
  // descriptors for its module), not because the code page is unknown (EINVAL): text
  // decoded or encoded without it would be wrong text, so that is an error of its own.
  void throwIfSystemFailure() const {
    if (ok() || error_ == EINVAL) return;
    if (error_ == ENOMEM || error_ == 0) throw std::bad_alloc();
    throw std::system_error(error_, std::generic_category(), "iconv_open");
  }

 private:
  iconv_t cd_;
  int error_;
};

}  // namespace

QByteArray ansiCodePage() { return g_codePage; }

namespace {

// What one byte decodes to in a code page: a character, a byte the page leaves undefined,
// or the start of a longer sequence (the page is not single-byte).
enum class ByteKind { Character, Undefined, Incomplete };

ByteKind decodeByte(iconv_t cd, char byte, char16_t (&unit)[4], qsizetype& produced) {
  char* in = &byte;
  size_t inLeft = 1;
  char* outPtr = reinterpret_cast<char*>(unit);
  size_t outLeft = sizeof unit;
  const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  produced = static_cast<qsizetype>((sizeof unit - outLeft) / 2);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) {
    const bool incomplete = errno == EINVAL;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return incomplete ? ByteKind::Incomplete : ByteKind::Undefined;
  }
  return ByteKind::Character;
}

// How every byte of one code page decodes, worked out once per thread and code page: text
// is decoded a byte at a time from the table, with no converter set up per string.
struct DecodeTable {
  QByteArray codePage;
  bool known = false;  // false: iconv does not know the code page
  struct Byte {
    ByteKind kind = ByteKind::Undefined;
    qsizetype produced = 0;
    char16_t unit[4] = {};
  };
  Byte bytes[256];
  qsizetype widest = 1;  // the most UTF-16 units one byte gives

  explicit DecodeTable(const QByteArray& name) : codePage(name) {
    Iconv cd("UTF-16LE", name.constData());
    cd.throwIfSystemFailure();  // never a table of the wrong characters, kept for the thread
    known = cd.ok();
    if (!known) return;
    for (int b = 0; b < 256; ++b) {
      bytes[b].kind = decodeByte(cd.get(), static_cast<char>(b), bytes[b].unit, bytes[b].produced);
      widest = std::max(widest, bytes[b].produced);
    }
  }
};

// The table of the code page in force, for this thread.
const DecodeTable& decodeTable() {
  thread_local std::unique_ptr<DecodeTable> table;
  if (!table || table->codePage != g_codePage) table = std::make_unique<DecodeTable>(g_codePage);
  return *table;
}

// The converter from UTF-16 to the code page in force, for this thread.
iconv_t encoder() {
  thread_local std::unique_ptr<Iconv> cd;
  thread_local QByteArray codePage;
  if (!cd || codePage != g_codePage) {
    auto made = std::make_unique<Iconv>(g_codePage.constData(), "UTF-16LE");
    made->throwIfSystemFailure();  // never text encoded as Latin-1 for want of memory
    cd = std::move(made);
    codePage = g_codePage;
  }
  if (!cd->ok()) return reinterpret_cast<iconv_t>(-1);
  iconv(cd->get(), nullptr, nullptr, nullptr, nullptr);  // the initial state
  return cd->get();
}

// Whether the byte is one the code page in force leaves undefined.
bool undefinedByte(unsigned char byte) {
  const DecodeTable& table = decodeTable();
  return table.known && table.bytes[byte].kind == ByteKind::Undefined;
}

}  // namespace

QString ansiCodePageProblem(const QByteArray& name) {
  Iconv decode("UTF-16LE", name.constData());
  Iconv encode(name.constData(), "UTF-16LE");
  if (name.isEmpty() || !decode.ok() || !encode.ok()) return QStringLiteral("неизвестная кодовая страница");
  // Every byte must be a character of its own (or undefined), and each character must
  // encode back to its byte: otherwise the next save would change names on disk.
  for (int b = 0; b < 256; ++b) {
    char16_t unit[4];
    qsizetype produced = 0;
    const ByteKind kind = decodeByte(decode.get(), static_cast<char>(b), unit, produced);
    if (kind == ByteKind::Incomplete) return QStringLiteral("многобайтовая кодировка, нужна однобайтовая");
    if (kind == ByteKind::Undefined) continue;
    char back[8];
    char* in = reinterpret_cast<char*>(unit);
    size_t inLeft = static_cast<size_t>(produced * 2);
    char* outPtr = back;
    size_t outLeft = sizeof back;
    const size_t rc = iconv(encode.get(), &in, &inLeft, &outPtr, &outLeft);
    iconv(encode.get(), nullptr, nullptr, nullptr, nullptr);
    if (rc == static_cast<size_t>(-1) || sizeof back - outLeft != 1 || static_cast<unsigned char>(back[0]) != b)
      return QStringLiteral("байт %1 не читается обратно тем же байтом").arg(b);
  }
  return QString();
}

namespace {

// iconv loads a code page's converters (shared libraries) when a converter is first set
// up, and may let them go when the last one is closed. They are loaded here, on the thread
// that starts the program, and kept loaded for its life by converters never closed: the
// threads that decode passports side by side (a folder scan) then never load a library.
void keepConvertersLoaded(const QByteArray& name) {
  struct Kept {
    QByteArray name;
    iconv_t decode;
    iconv_t encode;
  };
  static std::mutex mutex;
  // Never destroyed, so that no thread still decoding at the process's end loses its
  // converter; the handles stay reachable from here for the process's life.
  static auto* kept = new std::vector<Kept>;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const Kept& k : *kept)
    if (k.name == name) return;
  const auto failed = reinterpret_cast<iconv_t>(-1);
  const iconv_t decode = iconv_open("UTF-16LE", name.constData());
  const iconv_t encode = iconv_open(name.constData(), "UTF-16LE");
  if (decode != failed && encode != failed) {
    kept->push_back({name, decode, encode});
    return;
  }
  if (decode != failed) iconv_close(decode);
  if (encode != failed) iconv_close(encode);
}

}  // namespace

bool setAnsiCodePage(const QByteArray& name) {
  if (!ansiCodePageProblem(name).isEmpty()) return false;
  g_codePage = name;
  keepConvertersLoaded(name);
  return true;
}

bool applyAnsiCodePageFromEnvironment() {
  if (!qEnvironmentVariableIsSet(kAnsiCodePageVariable)) {
    keepConvertersLoaded(g_codePage);
    return true;
  }
  return setAnsiCodePage(qgetenv(kAnsiCodePageVariable));
}

QString fromAnsi(QByteArrayView bytes) {
  if (bytes.isEmpty()) return {};
  const DecodeTable& table = decodeTable();
  if (!table.known) return QString::fromLatin1(bytes.data(), bytes.size());
  // Written in place (a passport's texts are decoded for every file a folder scan lists):
  // room for the most units the bytes can give, cut to those given.
  QString out(bytes.size() * table.widest, Qt::Uninitialized);
  char16_t* const start = reinterpret_cast<char16_t*>(out.data());
  char16_t* to = start;
  for (char byte : bytes) {
    const DecodeTable::Byte& decoded = table.bytes[static_cast<unsigned char>(byte)];
    if (decoded.kind == ByteKind::Character) {
      to = std::copy_n(decoded.unit, decoded.produced, to);
    } else {
      // A byte the code page leaves undefined becomes the character of the same number,
      // as the systems that write these files decode it, and encodes back to itself.
      *to++ = static_cast<unsigned char>(byte);
    }
  }
  out.truncate(to - start);
  return out;
}

QByteArray toAnsi(QStringView text, bool* exact) {
  if (exact) *exact = true;
  if (text.isEmpty()) return {};
  const iconv_t cd = encoder();
  if (cd == reinterpret_cast<iconv_t>(-1)) return text.toLatin1();
  QByteArray out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    // One character at a time (a surrogate pair is one character).
    qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size() &&
                     text[i + 1].isLowSurrogate())
                        ? 2
                        : 1;
    char buffer[16];
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data() + i));
    size_t inLeft = static_cast<size_t>(len * 2);
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const char16_t u = text[i].unicode();
      if (len == 1 && u >= 0x80 && u <= 0xFF && undefinedByte(static_cast<unsigned char>(u))) {
        out.append(static_cast<char>(u));  // an undefined byte read earlier, written back as it was
      } else {
        out.append('?');
        if (exact) *exact = false;
      }
    } else {
      out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
    }
    i += len;
  }
  return out;
}

}  // namespace mirelka
