#pragma once

#include <QString>

namespace mirelka {

// The path of the running executable.
QString executablePath();
// The program's name as its messages show it: the executable's file name without its
// extension.
QString programName();
// A file beside the executable.
QString fileBesideExecutable(const QString& fileName);
// One of the program's own data files (the style sheet, the ODT template): beside the
// executable where it lies there (the build tree), else in the installation's data folder
// share/mirelka/, found from the executable's folder (bin/../share/mirelka, so a moved or
// staged installation finds its own files) and then at the folder the build was configured
// to install into. When it is nowhere, the path in the configured data folder is returned,
// so that a message names where the file was expected.
QString programDataFile(const QString& fileName);
// Joins two path parts with the native separator, without doubling it.
QString joinPath(const QString& folder, const QString& name);

}  // namespace mirelka
