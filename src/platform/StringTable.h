#pragma once

#include <QString>

namespace mirelka {

// Texts of the program's string table, by their numbers.
namespace strings {
// 101: the main window's caption; %s is the version text.
inline constexpr const char16_t* kWindowTitle =
    u"Ровела    %s       Анализ атмосферного воздуха по ПНД Ф 13.1:2:3.25-99";
}  // namespace strings

// "ver<major>.<minor>" of the product version (1.13.0.0 gives ver1.13).
QString versionText();
// The main window's caption: string 101 with the version text.
QString mainWindowTitle();

}  // namespace mirelka
