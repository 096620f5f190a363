#include "platform/Fingerprint.h"

#include "platform/OnDemandLibrary.h"
#include "platform/SystemError.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelka {

namespace {

// libcrypto's digest functions, opened when the first SHA-256 is taken: the commands that
// take none (dump, scan, --version) never load it.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) mdCtxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) mdCtxFree = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&::EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) digestFinal = nullptr;
  decltype(&::EVP_Digest) digest = nullptr;
};

bool fillCrypto(OnDemandLibrary& library, Crypto& c) {
  return library.take(c.mdCtxNew, "EVP_MD_CTX_new") && library.take(c.mdCtxFree, "EVP_MD_CTX_free") &&
         library.take(c.sha256, "EVP_sha256") && library.take(c.digestInit, "EVP_DigestInit_ex") &&
         library.take(c.digestUpdate, "EVP_DigestUpdate") && library.take(c.digestFinal, "EVP_DigestFinal_ex") &&
         library.take(c.digest, "EVP_Digest");
}

// The functions, or nullptr with `problem` telling why.
const Crypto* crypto(QString* problem = nullptr) {
  static auto* functions = new OnDemandFunctions<Crypto>(MIRELKA_LIBCRYPTO_SONAME, fillCrypto);
  return functions->get(problem);
}

struct DigestFree {
  const Crypto* c;
  void operator()(EVP_MD_CTX* context) const { c->mdCtxFree(context); }
};

}  // namespace

FileFingerprint fingerprintOf(const QString& path) {
  // OpenSSL's SHA-256 uses the processor's SHA instructions where there are any: hashing
  // a report's chromatograms then costs about as much as reading them.
  FileFingerprint f;
  const auto failed = [&f](int error, const QString& why = QString()) {
    f.error = error;
    f.problem = why.isEmpty() ? systemErrorText(error) : why;
    return f;
  };
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) return failed(ENOENT);
  // Non-blocking, so that a FIFO or a device at the path never holds the program; only a
  // regular file is read.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(errno);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closing{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(0, QStringLiteral("это не обычный файл"));
  QString unavailable;
  const Crypto* c = crypto(&unavailable);
  if (!c) return failed(0, unavailable);
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(c->mdCtxNew(), DigestFree{c});
  if (!context || c->digestInit(context.get(), c->sha256(), nullptr) != 1)
    return failed(ENOMEM, QStringLiteral("не удалось вычислить SHA-256"));
  std::vector<char> buffer;
  try {
    buffer.resize(1 << 20);
  } catch (const std::bad_alloc&) {
    return failed(ENOMEM);
  }
  std::int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);  // never taken for the end of the file
    if (n == 0) break;
    if (c->digestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) != 1)
      return failed(ENOMEM, QStringLiteral("не удалось вычислить SHA-256"));
    total += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (c->digestFinal(context.get(), digest, &length) != 1 || length == 0)
    return failed(ENOMEM, QStringLiteral("не удалось вычислить SHA-256"));
  // The last write as it is after the reading (a write meanwhile shows).
  if (::fstat(fd, &st) != 0) return failed(errno);
  f.read = true;
  f.sha256 = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
  f.size = total;
  f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return f;
}

FileFingerprint fingerprintOfBytes(QByteArrayView bytes, std::int64_t modified) {
  FileFingerprint f;
  f.sha256 = sha256Hex(bytes);
  if (f.sha256.isEmpty()) {
    const QString unavailable = sha256Unavailable();
    f.error = unavailable.isEmpty() ? ENOMEM : 0;
    f.problem = unavailable.isEmpty() ? QStringLiteral("не удалось вычислить SHA-256") : unavailable;
    return f;
  }
  f.read = true;
  f.size = bytes.size();
  f.modified = modified;
  return f;
}

QString sha256Unavailable() {
  QString problem;
  crypto(&problem);
  return problem;
}

QString sha256Hex(QByteArrayView bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const Crypto* c = crypto();
  if (!c) return {};
  if (c->digest(bytes.data(), static_cast<size_t>(bytes.size()), digest, &length, c->sha256(), nullptr) != 1)
    return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

bool isSha256Text(const QString& text) {
  if (text.size() != 64) return false;
  for (QChar c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

}  // namespace mirelka
