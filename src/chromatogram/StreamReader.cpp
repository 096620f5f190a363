/*
 * Decodes little-endian values from a byte array held in memory. Every typed read goes through
 * take, which checks the length, hands out a pointer and then moves pos_, so a read too long for
 * the stream throws and leaves the position where it was. readTime and readString are built from
 * several such reads and can fail after some of their parts are consumed. subReader cuts out a
 * nested block as a reader of its own over the same bytes.
 */
#include "chromatogram/StreamReader.h"

#include "chromatogram/StreamErrors.h"
#include "platform/CodePage.h"

#include <QtEndian>

#include <bit>
#include <cstring>
#include <new>

namespace mirelka {

namespace {

constexpr std::uint32_t kTimeEscape = 0x8000000Au;
constexpr std::uint64_t kMaxStringLength = 0x7FFFFFFFu;

}  // namespace

StreamReader::StreamReader(QByteArray bytes)
    : bytes_(std::move(bytes)), size_(static_cast<std::uint64_t>(bytes_.size())) {}

void StreamReader::seek(std::uint64_t position) {
  if (position > size_) throw EndOfFileError("seek past the end of the stream");
  pos_ = position;
}

void StreamReader::skip(std::uint64_t count) { take(count); }

void StreamReader::require(std::uint64_t count) const {
  // pos_ <= size_ always holds, so the subtraction cannot wrap.
  if (count > size_ - pos_) throw EndOfFileError("unexpected end of stream");
}

// Dividing the remaining bytes keeps a huge count from wrapping, as count * itemSize could. With
// 10 bytes left and 4-byte items, 10 / 4 gives 2, so a count of 3 throws.
void StreamReader::requireItems(std::uint64_t count, std::uint64_t itemSize) const {
  if (itemSize != 0 && count > (size_ - pos_) / itemSize)
    throw EndOfFileError("the stream cannot hold the announced number of items");
}

const unsigned char* StreamReader::take(std::uint64_t count) {
  require(count);
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(bytes_.constData()) + offset_ + pos_;
  pos_ += count;
  return p;
}

std::uint8_t StreamReader::readByte() { return *take(1); }

std::uint16_t StreamReader::readUInt16() { return qFromLittleEndian<quint16>(take(2)); }

std::int32_t StreamReader::readInt32() { return qFromLittleEndian<qint32>(take(4)); }

std::uint32_t StreamReader::readUInt32() { return qFromLittleEndian<quint32>(take(4)); }

std::int64_t StreamReader::readInt64() { return qFromLittleEndian<qint64>(take(8)); }

std::uint64_t StreamReader::readUInt64() { return qFromLittleEndian<quint64>(take(8)); }

float StreamReader::readFloat() { return std::bit_cast<float>(readUInt32()); }

double StreamReader::readDouble() { return std::bit_cast<double>(readUInt64()); }

std::int64_t StreamReader::readTime() {
  const std::int32_t value = readInt32();
  // The escape has its top bit set and is negative as an int32, so the cast compares bit patterns.
  // That one value can therefore be stored only in the 8-byte form.
  if (static_cast<std::uint32_t>(value) == kTimeEscape) return readInt64();
  return value;
}

QString StreamReader::readString() {
  // The length prefix: a byte, then (after 0xFF) a word, a double word and a quad word,
  // each form taken when it is below its own all-ones value. A word of 0xFFFE right after
  // the first 0xFF marks UTF-16 characters and restarts the length with a byte.
  bool utf16 = false;
  // The bytes FF 2C 01 announce 300 8-bit characters; FF FE FF 03 announce three UTF-16
  // characters, six bytes.
  std::uint64_t length = readByte();
  if (length == 0xFF) {
    std::uint16_t word = readUInt16();
    if (word == 0xFFFE) {
      utf16 = true;
      length = readByte();
      if (length == 0xFF) word = readUInt16();  // a length now, even 0xFFFE
    }
    if (length == 0xFF) {
      length = word;
      if (word == 0xFFFF) {
        const std::uint32_t dword = readUInt32();
        length = dword;
        if (dword == 0xFFFFFFFFu) {
          length = readUInt64();
          if (length > kMaxStringLength) throw ArchiveError("string length out of range");
        }
      }
    }
  }
  if (length == 0) return {};
  const std::uint64_t width = utf16 ? 2 : 1;
  requireItems(length, width);  // before anything is allocated
  // requireItems has bounded length by the bytes that remain, so length * width cannot wrap.
  const unsigned char* p = take(length * width);
  try {
    if (!utf16)
      return fromAnsi(QByteArrayView(reinterpret_cast<const char*>(p),
                                     static_cast<qsizetype>(length)));
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::uint64_t i = 0; i < length; ++i) out[i] = qFromLittleEndian<quint16>(p + 2 * i);
    return text;
  } catch (const std::bad_alloc&) {
    throw MemoryError("out of memory for a string");
  }
}

QByteArray StreamReader::readBytes(std::uint64_t count) {
  const unsigned char* p = take(count);
  return QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(count));
}

// Offsets add up for nested readers: at offset_ 100 and pos_ 20 the sub-reader starts at byte 120
// of bytes_. Its size_ is length, so its reads stop at the block's end even where the parent has
// more bytes.
StreamReader StreamReader::subReader(std::uint64_t length) {
  require(length);
  StreamReader sub;
  sub.bytes_ = bytes_;
  sub.offset_ = offset_ + pos_;
  sub.size_ = length;
  pos_ += length;
  return sub;
}

}  // namespace mirelka
