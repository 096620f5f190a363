#include "calc/Fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace mirelka {

FileFingerprint fingerprintOf(const QString& path) {
  FileFingerprint f;
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return f;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file) || file.error() != QFileDevice::NoError) return f;
  f.read = true;
  f.sha256 = QString::fromLatin1(hash.result().toHex());
  f.size = file.size();
  f.modified = QFileInfo(file).lastModified().toSecsSinceEpoch();
  return f;
}

}  // namespace mirelka
