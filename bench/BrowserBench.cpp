// The browser's folder scan: every Refresh reads the passport of every chromatogram of the
// folder. A folder of 1,000 chromatograms of about 100 kB each is made once, in a
// temporary folder, then scanned (on the thread pool, and on one thread for comparison),
// and one passport is read on its own.
//
//   build/bin/bench_browser [--benchmark_filter=...]

#include "browser/Catalogue.h"
#include "chromatogram/CPassport.h"
#include "stgwrite/StgWrite.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace mirelka;

namespace {

constexpr int kFiles = 1000;
constexpr int kSamples = 25000;  // 100 kB of signal a file

const QString& folder() {
  static std::unique_ptr<QTemporaryDir> dir = [] {
    auto made = std::make_unique<QTemporaryDir>();
    stgwrite::ChromatogramInput plan;
    plan.samples.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) plan.samples[static_cast<size_t>(i)] = static_cast<float>(std::sin(i * 0.01));
    plan.peaks.resize(2);
    plan.peaks[0] = {100, 200, 25.0, QStringLiteral("метан"), -1, 0, {}};
    plan.peaks[1] = {300, 420, 0.0, QStringLiteral("этан"), -1, 0, {}};
    for (int i = 0; i < kFiles; ++i) {
      plan.passport.sampleName = QStringLiteral("Проба воздуха %1").arg(i);
      plan.passport.method = i % 2 ? QStringLiteral("ПНД Ф 13.1:2:3.25-99") : QStringLiteral("ГОСТ Р 51945");
      plan.passport.samplingPlace = QStringLiteral("Цех %1").arg(i % 7);
      plan.passport.samplingPoint = QStringLiteral("Точка %1").arg(i % 5);
      plan.passport.analysisTime = 1765000000 + 600LL * i;
      plan.passport.isCalibration = i % 10 == 0;
      stgwrite::writeChromatogram(made->filePath(QStringLiteral("run_%1.stg").arg(i, 4, 10, QLatin1Char('0'))), plan);
    }
    return made;
  }();
  static const QString path = dir->path();
  return path;
}

void ScanFolderOfThousand(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int saved = QThreadPool::globalInstance()->maxThreadCount();
  if (threads > 0) QThreadPool::globalInstance()->setMaxThreadCount(threads);
  const QString& dir = folder();
  for (auto _ : state) {
    const std::vector<ChrmEntry> entries = ScanFolder(dir, AnyChromatogram);
    if (entries.size() != kFiles) state.SkipWithError("not every chromatogram was listed");
    benchmark::DoNotOptimize(entries.data());
  }
  QThreadPool::globalInstance()->setMaxThreadCount(saved);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
// 0: the thread pool as it is (one thread a core); 1: one thread, as a sequential scan.
BENCHMARK(ScanFolderOfThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadOnePassport(benchmark::State& state) {
  const QString path = QDir(folder()).filePath(QStringLiteral("run_0500.stg"));
  for (auto _ : state) {
    CPassport passport;
    if (!passport.ReadFromFile(path, QStringLiteral("Passport"))) state.SkipWithError("passport not read");
    benchmark::DoNotOptimize(passport.sampleName.size());
  }
}
BENCHMARK(ReadOnePassport)->Unit(benchmark::kMicrosecond);

}  // namespace
