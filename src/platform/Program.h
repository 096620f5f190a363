#pragma once

#include <QString>

namespace mirelka {

// The path of the running executable.
QString executablePath();
// The program's name as its messages show it: the executable's file name without its
// extension.
QString programName();
// A file beside the executable (the style sheet, the ODT template).
QString fileBesideExecutable(const QString& fileName);
// Joins two path parts with the native separator, without doubling it.
QString joinPath(const QString& folder, const QString& name);

}  // namespace mirelka
