// The stream value encoding of the "Table" and "Passport" streams: little-endian values
// packed without padding, strings with a length prefix.

#include "stgwrite/StgWrite.h"

#include "platform/CodePage.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace mirelka::stgwrite {

namespace {

constexpr std::uint32_t kTimeEscape = 0x8000000Au;
constexpr std::uint16_t kUtf16Marker = 0xFFFE;

template <typename T>
void appendLittleEndian(QByteArray& out, T value) {
  static_assert(std::is_unsigned_v<T>);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// The narrowest form that can carry an 8-bit string of `length` characters. The word form
// cannot carry 0xFFFE: a reader takes that word for the UTF-16 marker.
PrefixForm shortestAnsiForm(std::uint64_t length) {
  if (length < 0xFFu) return PrefixForm::Byte;
  if (length < 0xFFFEu) return PrefixForm::Word;
  if (length < 0xFFFFFFFFu) return PrefixForm::Dword;
  return PrefixForm::Qword;
}

}  // namespace

StreamBuilder& StreamBuilder::int32(std::int32_t v) { return uint32(static_cast<std::uint32_t>(v)); }

StreamBuilder& StreamBuilder::uint32(std::uint32_t v) {
  appendLittleEndian(bytes_, v);
  return *this;
}

StreamBuilder& StreamBuilder::uint16(std::uint16_t v) {
  appendLittleEndian(bytes_, v);
  return *this;
}

StreamBuilder& StreamBuilder::uint64(std::uint64_t v) {
  appendLittleEndian(bytes_, v);
  return *this;
}

StreamBuilder& StreamBuilder::byte(std::uint8_t v) {
  bytes_.append(static_cast<char>(v));
  return *this;
}

StreamBuilder& StreamBuilder::float32(float v) {
  std::uint32_t bits = 0;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  return uint32(bits);
}

StreamBuilder& StreamBuilder::float64(double v) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  return uint64(bits);
}

StreamBuilder& StreamBuilder::time(std::int64_t secondsSince1970, bool escaped) {
  const bool fits = secondsSince1970 >= std::numeric_limits<std::int32_t>::min() &&
                    secondsSince1970 <= std::numeric_limits<std::int32_t>::max();
  if (!escaped && fits && static_cast<std::uint32_t>(secondsSince1970) != kTimeEscape)
    return int32(static_cast<std::int32_t>(secondsSince1970));
  uint32(kTimeEscape);
  return uint64(static_cast<std::uint64_t>(secondsSince1970));
}

StreamBuilder& StreamBuilder::ansiString(const QString& text, PrefixForm form) {
  return ansiBytes(toAnsi(text), form);
}

// A form too narrow for the length is widened to the narrowest one that carries it, so the
// stream always decodes to the bytes given.
StreamBuilder& StreamBuilder::ansiBytes(const QByteArray& bytes, PrefixForm form) {
  const auto length = static_cast<std::uint64_t>(bytes.size());
  const PrefixForm shortest = shortestAnsiForm(length);
  if (form == PrefixForm::Shortest || static_cast<int>(form) < static_cast<int>(shortest)) form = shortest;
  switch (form) {
    case PrefixForm::Shortest:
    case PrefixForm::Byte:
      byte(static_cast<std::uint8_t>(length));
      break;
    case PrefixForm::Word:
      byte(0xFF).uint16(static_cast<std::uint16_t>(length));
      break;
    case PrefixForm::Dword:
      byte(0xFF).uint16(0xFFFF).uint32(static_cast<std::uint32_t>(length));
      break;
    case PrefixForm::Qword:
      byte(0xFF).uint16(0xFFFF).uint32(0xFFFFFFFFu).uint64(length);
      break;
  }
  bytes_.append(bytes);
  return *this;
}

StreamBuilder& StreamBuilder::utf16String(const QString& text, bool wordLength) {
  const auto length = static_cast<std::uint64_t>(text.size());
  byte(0xFF).uint16(kUtf16Marker);
  if (length < 0xFFu && !wordLength) {
    byte(static_cast<std::uint8_t>(length));
  } else if (length < 0xFFFFu) {
    // After the marker a word is always a length, 0xFFFE included.
    byte(0xFF).uint16(static_cast<std::uint16_t>(length));
  } else if (length < 0xFFFFFFFFu) {
    byte(0xFF).uint16(0xFFFF).uint32(static_cast<std::uint32_t>(length));
  } else {
    byte(0xFF).uint16(0xFFFF).uint32(0xFFFFFFFFu).uint64(length);
  }
  for (const QChar c : text) uint16(c.unicode());
  return *this;
}

StreamBuilder& StreamBuilder::raw(const QByteArray& bytes) {
  bytes_.append(bytes);
  return *this;
}

}  // namespace mirelka::stgwrite
