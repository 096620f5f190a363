#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mirelka {

// A bounds-checked reader of the values packed in the "Table" and "Passport" streams
// (little-endian, no padding). Every read checks its length against the bytes that remain
// before touching them (in 64-bit arithmetic, so the check itself cannot overflow) and
// raises EndOfFileError when the stream is too short; every count and string length is
// checked the same way before anything is allocated for it.
class StreamReader {
 public:
  StreamReader() = default;
  explicit StreamReader(QByteArray bytes);

  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return pos_; }
  std::uint64_t remaining() const { return size_ - pos_; }
  // Moves to an absolute position, at most the size.
  void seek(std::uint64_t position);
  void skip(std::uint64_t count);
  // Throws EndOfFileError unless `count` bytes remain.
  void require(std::uint64_t count) const;
  // Throws EndOfFileError unless `count` items of `itemSize` bytes each can still follow.
  void requireItems(std::uint64_t count, std::uint64_t itemSize) const;

  std::uint8_t readByte();
  std::uint16_t readUInt16();
  std::int32_t readInt32();
  std::uint32_t readUInt32();
  std::int64_t readInt64();
  std::uint64_t readUInt64();
  float readFloat();
  double readDouble();
  // A time in seconds since 1970-01-01 UTC: a 4-byte signed value, or the escape
  // 0x8000000A followed by the 8-byte value.
  std::int64_t readTime();
  // A length-prefixed string of 8-bit characters (decoded through the ANSI code page) or
  // of UTF-16 characters.
  QString readString();
  // `count` bytes as they are.
  QByteArray readBytes(std::uint64_t count);

  // A checked view of `length` bytes from the current position; the reader moves past them.
  StreamReader subReader(std::uint64_t length);

 private:
  const unsigned char* take(std::uint64_t count);

  QByteArray bytes_;
  std::uint64_t offset_ = 0;  // where this reader's bytes begin inside bytes_
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

}  // namespace mirelka
