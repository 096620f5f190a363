// Writes the benchmarks' folder of chromatograms for scripts that time other programs over
// it (bench/slow-share.sh):
//
//   build/bin/bench_make_chromatograms FOLDER [COUNT]    (COUNT 1,000 unless given)

#include "ChromatogramFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  bool ok = true;
  const int count = args.size() > 2 ? args[2].toInt(&ok) : 1000;
  if (args.size() < 2 || args.size() > 3 || !ok || count < 0) {
    std::fprintf(stderr, "usage: bench_make_chromatograms FOLDER [COUNT]\n");
    return 2;
  }
  if (!QDir().mkpath(args[1])) {
    std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(args[1]));
    return 1;
  }
  mirelka::bench::makeChromatogramFolder(args[1], count);
  return 0;
}
