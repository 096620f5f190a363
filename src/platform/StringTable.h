#pragma once

#include <QString>

namespace mirelka {

// Texts of the program's string table, by their numbers.
namespace strings {
// 101: the main window's caption; %s is the version text.
inline constexpr const char16_t* kWindowTitle =
    u"Ровела    %s       Анализ атмосферного воздуха по ПНД Ф 13.1:2:3.25-99";
// 102: the passport summary the browser shows for a selected file.
inline constexpr const char16_t* kPassportSummary =
    u"ПРОБА: \t%s\r\n"
    u"Объём: %g        Разведение: %g        Норма: %g\r\n"
    u"Дата / Время: %s         Точка отбора:  %s\r\n"
    u"\r\n"
    u"АНАЛИЗ\r\n"
    u"Оператор: %s        Метод: %s\r\n"
    u"Продолжительность: %g мин        Номер в серии: %d\r\n"
    u"Дата / Время анализа: %s\r\n"
    u"Элюент: %s        Реагент: %s\r\n"
    u"\r\n"
    u"КОММЕНТАРИЙ: %s";
// 2080, 2082, 2083: the any-value items of the browser's method, place and point filters.
inline constexpr const char16_t* kAnyMethod = u"* (любой)";
inline constexpr const char16_t* kAnyPlace = u"* (любой)";
inline constexpr const char16_t* kAnyPoint = u"* (любая)";
}  // namespace strings

// "ver<major>.<minor>" of the product version (1.14.0.0 gives ver1.14).
QString versionText();
// The main window's caption: string 101 with the version text.
QString mainWindowTitle();

}  // namespace mirelka
