#pragma once

#include <QString>

namespace mirelka {

// The system's own words for an error number (strerror), in Russian where the C library
// carries that translation (the ru_RU.UTF-8 locale and its messages installed), else in
// the C library's default language.
QString systemErrorText(int errorNumber);

}  // namespace mirelka
