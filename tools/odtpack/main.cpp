// Packs the ODT report template from its readable sources:
//   mirelka-odtpack OUTPUT SOURCE_FOLDER
// "mimetype" is written first and stored, every other part deflated.
#include "velmora/Velmora.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = application.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: mirelka-odtpack OUTPUT SOURCE_FOLDER\n");
    return 2;
  }
  const QDir source(args[2]);
  std::vector<velmora::Part> parts;
  QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "mirelka-odtpack: cannot read %s\n", qPrintable(path));
      return 1;
    }
    parts.emplace_back(source.relativeFilePath(path), file.readAll());
  }
  // The same bytes on every run: parts in name order (mimetype is put first on writing).
  std::sort(parts.begin(), parts.end(), [](const velmora::Part& a, const velmora::Part& b) { return a.first < b.first; });
  QString reason;
  if (velmora::writePackage(args[1], parts, &reason) != velmora::kOk) {
    std::fprintf(stderr, "mirelka-odtpack: cannot write %s: %s\n", qPrintable(args[1]), qPrintable(reason));
    return 1;
  }
  return 0;
}
