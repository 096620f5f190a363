#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace mirelka {

// A small writer of one JSON document: objects, arrays, strings, numbers in their shortest
// round-trip form (a number that is not finite is null), integers and booleans. The
// caller writes keys and values in order; commas are placed by the writer.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(const char* name);
  JsonWriter& value(const QString& text);
  JsonWriter& value(double number);
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();

  // The document, ended by a line feed.
  std::string str() const { return out_ + "\n"; }

 private:
  void separate();
  std::string out_;
  bool first_ = true;      // no value yet at the current level
  bool afterKey_ = false;  // a key was just written
};

// The shortest text that reads back to the same double; "null" when not finite.
std::string jsonNumber(double number);
// A JSON string literal with every control character escaped.
std::string jsonString(const QString& text);

}  // namespace mirelka
