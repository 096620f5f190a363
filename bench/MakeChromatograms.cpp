// Writes the benchmarks' folder of chromatograms for scripts that time other programs over
// it (bench/slow-share.sh):
//
//   build/bin/bench_make_chromatograms FOLDER [COUNT [SAMPLES]]
//
// COUNT files (1,000 unless given) of SAMPLES samples each (25,000, about 100 kB, unless
// given; a million makes about 4 MB).

#include "ChromatogramFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  bool ok = true;
  const int count = args.size() > 2 ? args[2].toInt(&ok) : 1000;
  bool samplesOk = true;
  const int samples = args.size() > 3 ? args[3].toInt(&samplesOk) : 25000;
  if (args.size() < 2 || args.size() > 4 || !ok || count < 0 || !samplesOk || samples < 1000 || samples > 50000000) {
    std::fprintf(stderr, "usage: bench_make_chromatograms FOLDER [COUNT [SAMPLES]] (SAMPLES from 1000 to 50000000)\n");
    return 2;
  }
  if (!QDir().mkpath(args[1])) {
    std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(args[1]));
    return 1;
  }
  mirelka::bench::makeChromatogramFolder(args[1], count, samples);
  return 0;
}
