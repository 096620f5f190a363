#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace mirelka {

// What identifies the bytes of a file a calculation read: their SHA-256, the size and the
// last-write time when they were read.
struct FileFingerprint {
  bool read = false;          // the file could be read to its end
  QString sha256;             // lower-case hexadecimal, 64 digits
  std::int64_t size = -1;     // bytes
  std::int64_t modified = 0;  // last-write time, seconds since 1970 UTC
  // Why it could not be read (the system's reason; "SHA-256 …" when the hash itself
  // failed); empty when read.
  QString problem;
  int error = 0;  // the system's error number behind `problem`, where there is one
};

// Reads the file once from its start to its end. A file that cannot be read to its end
// gives read false, no hash, and the reason; never an empty hash with read true.
FileFingerprint fingerprintOf(const QString& path);

// The fingerprint of a whole file's bytes read already, `modified` its last write taken
// after the reading: what fingerprintOf gives for them, with its reasons when no hash can
// be taken.
FileFingerprint fingerprintOfBytes(QByteArrayView bytes, std::int64_t modified);

// The SHA-256 of bytes in memory, lower-case hexadecimal; empty when it could not be
// computed (no memory for the digest), which callers treat as a failure.
QString sha256Hex(QByteArrayView bytes);

// Whether a text is a SHA-256 as the program writes them: 64 lower-case hexadecimal digits
// (a recorded hash, a version named in a request). One that is not is refused before any
// path or lookup is made of it.
bool isSha256Text(const QString& text);

// Why no SHA-256 can be taken at all (libcrypto, opened at the first one, could not be
// loaded); empty when it can.
QString sha256Unavailable();

}  // namespace mirelka
