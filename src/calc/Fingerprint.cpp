/*
 * Turns a file's content or a block of bytes in memory into lower-case hexadecimal SHA-256 text. A
 * file passes through one digest context in pieces of at most 1 MiB, so memory use does not grow
 * with its size. The result is filled in only after the final digest step, so each early return
 * gives back the fingerprint as constructed.
 */
#include "calc/Fingerprint.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace mirelka {

namespace {

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

FileFingerprint fingerprintOf(const QString& path) {
  // OpenSSL's SHA-256 uses the processor's SHA instructions where there are any: hashing
  // a report's chromatograms then costs about as much as reading them.
  FileFingerprint f;
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return f;
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return f;
  std::vector<char> buffer(1 << 20);
  std::int64_t total = 0;
  for (;;) {
    const qint64 n = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
    if (n < 0) return f;
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) != 1) return f;
    total += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return f;
  f.read = true;
  f.sha256 = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
  // The bytes hashed, not a size asked of the file system, so size and digest describe the same
  // content.
  f.size = total;
  f.modified = QFileInfo(file).lastModified().toSecsSinceEpoch();
  return f;
}

QString sha256Hex(QByteArrayView bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Empty input still has a digest of 64 characters; an empty string comes back only when hashing
  // fails.
  if (EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
    return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace mirelka
