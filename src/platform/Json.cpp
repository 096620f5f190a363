/*
 * Builds JSON text by appending to one string, with two flags deciding where commas go. Keys,
 * values and opening brackets pass through separate() before they append; closing brackets do not.
 * No stack of levels is kept, because a closed container simply counts as a value already written
 * in its parent.
 */
#include "platform/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mirelka {

std::string jsonNumber(double number) {
  if (!std::isfinite(number)) return "null";
  char buffer[64];
  // to_chars ignores the locale, so the point stays a point; it writes no terminating null, hence
  // the end taken from result.ptr.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

std::string jsonString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  std::string out = "\"";
  // Bytes from 0x80 up are UTF-8 sequences and pass unchanged; as a signed char they would be
  // negative and fall under the 0x20 test.
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// For {"a":1,"b":2}: key a finds first_ set, 1 clears afterKey_, key b gets the comma.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) out_ += ',';
  first_ = false;
}

JsonWriter& JsonWriter::beginObject() {
  separate();
  out_ += '{';
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  // Even after an empty container the next sibling needs a comma, as in [{},1].
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  separate();
  out_ += '[';
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::key(const char* name) {
  separate();
  out_ += jsonString(QString::fromUtf8(name));
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(const QString& text) {
  separate();
  out_ += jsonString(text);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  separate();
  out_ += jsonNumber(number);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  separate();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

}  // namespace mirelka
