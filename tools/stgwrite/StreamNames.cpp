/*
 * Checks stream names and orders them, with the order's zero result doubling as the duplicate
 * test, so "Table" and "TABLE" cannot share a file.
 */
#include "stgwrite/StreamNames.h"

namespace mirelka::stgwrite::detail {

namespace {
constexpr int kMaxNameUnits = 31;  // 32 with the terminator
}

bool validStreamName(const QString& name) {
  if (name.isEmpty() || name.size() > kMaxNameUnits) return false;
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

bool validStreamSet(const std::vector<Stream>& streams) {
  // An empty list passes.
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!validStreamName(streams[i].first)) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (compareStreamNames(streams[i].first, streams[j].first) == 0) return false;
  }
  return true;
}

int compareStreamNames(const QString& a, const QString& b) {
  // Length decides before any letter: "Table" (5) sorts ahead of "Passport" (8).
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (qsizetype i = 0; i < a.size(); ++i) {
    // Units are upper-cased singly, so surrogate halves stay unchanged and such pairs compare
    // case-sensitively.
    const char32_t ua = QChar::toUpper(char32_t(a[i].unicode()));
    const char32_t ub = QChar::toUpper(char32_t(b[i].unicode()));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return 0;
}

}  // namespace mirelka::stgwrite::detail
