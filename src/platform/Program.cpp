/*
 * Locates the running executable and, from its folder, the files that belong to the program. Each
 * function works the path out afresh through executablePath() and keeps no state.
 */
#include "platform/Program.h"

#include "mirelka_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mirelka {

QString executablePath() {
  // applicationFilePath() needs the application object; before that exists, Linux's link to the
  // running executable is resolved instead.
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#else
  return {};
#endif
}

QString programName() { return QFileInfo(executablePath()).completeBaseName(); }

QString fileBesideExecutable(const QString& fileName) {
  return joinPath(QFileInfo(executablePath()).absolutePath(), fileName);
}

QString programDataFile(const QString& fileName) {
  const QString beside = fileBesideExecutable(fileName);
  // The first place that holds the file wins; the last one is returned without a look.
  if (QFileInfo::exists(beside)) return beside;
  const QString binDir = QFileInfo(executablePath()).absolutePath();
  const QString relative =
      QDir::cleanPath(joinPath(joinPath(binDir, QStringLiteral(MIRELKA_DATA_DIR_FROM_BINDIR)), fileName));
  if (QFileInfo::exists(relative)) return relative;
  const QString configured = joinPath(QStringLiteral(MIRELKA_DATA_DIR), fileName);
  return configured;
}

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  const QChar sep = QDir::separator();
  QString native = QDir::toNativeSeparators(folder);
  // A root such as "/" already ends with the separator: "/" and "a" give "/a".
  if (native.endsWith(sep)) return native + name;
  return native + sep + name;
}

}  // namespace mirelka
