// The calibration history over a year of a laboratory: 365 days, each a folder with three
// calibration runs among ten analyses (4,745 chromatograms of about 40 kB), made once in a
// temporary folder. The history reads every passport and only the calibration files whole;
// it is compared with reading the 1,095 calibration files alone (the same thread pool), the
// least any history could cost.
//
//   build/bin/bench_history [--benchmark_filter=...]

#include "HistoryYear.h"
#include "calc/CalibrationHistory.h"
#include "chromatogram/CChmFile.h"
#include "chromatogram/CPassport.h"
#include "stgwrite/StgWrite.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace mirelka;

namespace {

constexpr int kDays = bench::kHistoryDays;
constexpr int kCalibrations = bench::kHistoryCalibrations;
constexpr int kAnalyses = bench::kHistoryAnalyses;

struct Tree {
  std::unique_ptr<QTemporaryDir> dir;
  QStringList calibrations;
  QStringList all;
};

const Tree& tree() {
  static const Tree made = [] {
    Tree t;
    t.dir = std::make_unique<QTemporaryDir>();
    if (!bench::writeHistoryYear(t.dir->path(), &t.calibrations, &t.all)) std::abort();
    return t;
  }();
  return made;
}

void HistoryOfAYear(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    const CalibrationHistory history = computeCalibrationHistory(t.dir->path());
    if (history.days.size() != kDays) state.SkipWithError("not every day was found");
    benchmark::DoNotOptimize(history.limits.centre);
  }
  state.counters["files"] = kDays * (kCalibrations + kAnalyses);
}
BENCHMARK(HistoryOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the calibration files alone, read whole on the same pool, nothing else.
void CalibrationFilesAlone(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    const QList<int> opened = QtConcurrent::blockingMapped<QList<int>>(t.calibrations, [](const QString& path) {
      CChmFile chromatogram;
      return chromatogram.Open(path);
    });
    benchmark::DoNotOptimize(opened.data());
  }
  state.counters["files"] = static_cast<double>(t.calibrations.size());
}
BENCHMARK(CalibrationFilesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other part of the history's reading: every passport, on the same pool.
void PassportsAlone(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    const QList<int> read = QtConcurrent::blockingMapped<QList<int>>(t.all, [](const QString& path) {
      CPassport passport;
      return passport.ReadFromFile(path, QStringLiteral("Passport")) ? passport.isCalibration : -1;
    });
    benchmark::DoNotOptimize(read.data());
  }
  state.counters["files"] = static_cast<double>(t.all.size());
}
BENCHMARK(PassportsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
