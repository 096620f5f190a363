#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirelka {

// The 8-bit ("ANSI") code page of the files this program reads and writes: component
// table cells and 8-bit strings of chromatogram files. It is a process-wide setting whose
// default is Windows-1251, the code page of the Russian-language systems that write them.
inline constexpr const char* kDefaultAnsiCodePage = "WINDOWS-1251";

QByteArray ansiCodePage();
// Why a code page cannot serve (unknown to iconv, or not single-byte: every byte must be a
// character of its own that encodes back to it); empty when it can.
QString ansiCodePageProblem(const QByteArray& name);
// Sets the code page by its iconv name; a name with a problem is refused (false) and the
// code page in force stays.
bool setAnsiCodePage(const QByteArray& name);

// Where a laboratory's files come from systems with another 8-bit code page, the
// environment variable MIRELKA_ANSI_CODEPAGE names it (an iconv name such as CP1252).
// Applied at start-up; false (and the default kept) when the name is unknown. The code
// page's converters are loaded then, on the starting thread, and kept for the process.
inline constexpr const char* kAnsiCodePageVariable = "MIRELKA_ANSI_CODEPAGE";
bool applyAnsiCodePageFromEnvironment();

// 8-bit text in the code page in force to Unicode. A byte the code page does not define
// (0x98 in Windows-1251) becomes the character of the same number (U+0098), which toAnsi
// turns back into that byte, so text read and written unchanged keeps its bytes.
QString fromAnsi(QByteArrayView bytes);
// Unicode to 8-bit text in the code page in force; a character the code page cannot
// represent becomes '?', and `exact`, when given, is set to false.
QByteArray toAnsi(QStringView text, bool* exact = nullptr);

}  // namespace mirelka
