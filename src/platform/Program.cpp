#include "platform/Program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace mirelka {

QString executablePath() {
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

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  const QChar sep = QDir::separator();
  QString native = QDir::toNativeSeparators(folder);
  if (native.endsWith(sep)) return native + name;
  return native + sep + name;
}

}  // namespace mirelka
