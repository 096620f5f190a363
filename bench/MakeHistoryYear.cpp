// Writes the calibration history's year (bench/HistoryYear.h) into a folder, for scripts
// that time the history through other file systems (bench/slow-share-history.sh):
//
//   build/bin/bench_make_history_year FOLDER

#include "HistoryYear.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: bench_make_history_year FOLDER\n");
    return 2;
  }
  if (!mirelka::bench::writeHistoryYear(args[1])) {
    std::fprintf(stderr, "the year could not be written into %s\n", qPrintable(args[1]));
    return 1;
  }
  return 0;
}
