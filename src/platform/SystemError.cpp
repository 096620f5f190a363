#include "platform/SystemError.h"

#include <clocale>
#include <cstring>
#include <locale.h>

namespace mirelka {

namespace {

// One locale object for the whole process, made on first use (newlocale is thread-safe,
// a function-local static is made once).
locale_t russianMessages() {
  static const locale_t russian = [] {
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "C.UTF-8"})
      if (locale_t l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    return static_cast<locale_t>(nullptr);
  }();
  return russian;
}

}  // namespace

QString systemErrorText(int errorNumber) {
  if (const locale_t l = russianMessages()) return QString::fromUtf8(strerror_l(errorNumber, l));
  char buffer[256];
  return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

}  // namespace mirelka
