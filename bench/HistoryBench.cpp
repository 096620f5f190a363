// The calibration history over a year of a laboratory: 365 days, each a folder with three
// calibration runs among ten analyses (4,745 chromatograms of about 40 kB), made once in a
// temporary folder. The history reads every passport and only the calibration files whole;
// it is compared with reading the 1,095 calibration files alone (the same thread pool), the
// least any history could cost.
//
//   build/bin/bench_history [--benchmark_filter=...]

#include "ChromatogramFolder.h"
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
#include <memory>

using namespace mirelka;

namespace {

constexpr int kDays = 365;
constexpr int kCalibrations = 3;
constexpr int kAnalyses = 10;
constexpr int kSamples = 10000;  // 40 kB of signal a file

struct Tree {
  std::unique_ptr<QTemporaryDir> dir;
  QStringList calibrations;
  QStringList all;
};

const Tree& tree() {
  static const Tree made = [] {
    Tree t;
    t.dir = std::make_unique<QTemporaryDir>();
    stgwrite::ChromatogramInput plan = bench::benchChromatogram(kSamples, 1.0, 0.01);
    const QDateTime first(QDate(2025, 12, 1), QTime(8, 0));
    for (int d = 0; d < kDays; ++d) {
      const QDateTime day = first.addDays(d);
      const QString folder = t.dir->filePath(day.date().toString(Qt::ISODate));
      QDir().mkpath(folder);
      for (int r = 0; r < kCalibrations + kAnalyses; ++r) {
        const bool calibration = r < kCalibrations;
        plan.passport.isCalibration = calibration ? 1 : 0;
        plan.passport.sampleName = calibration ? QStringLiteral("Калибровка %1").arg(r + 1) : QStringLiteral("Проба %1").arg(r);
        plan.passport.analysisTime = day.addSecs(1800LL * r).toSecsSinceEpoch();
        plan.samples[150] = static_cast<float>(40.0 + (d % 7) + r);  // the methane peak's height
        const QString path = folder + QStringLiteral("/run_%1.stg").arg(r, 2, 10, QLatin1Char('0'));
        stgwrite::writeChromatogram(path, plan);
        if (calibration) t.calibrations << path;
        t.all << path;
      }
    }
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
