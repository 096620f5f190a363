// What traceability costs: 100 chromatograms of 4 MB added to a calculation (each read and
// its SHA-256 taken), beside the same files only read as before, and the report data of
// such a set built.
//
//   build/bin/bench_report [--benchmark_filter=...]

#include "ChromatogramFolder.h"
#include "calc/CCalcSet.h"
#include "calc/Fingerprint.h"
#include "chromatogram/CChmFile.h"
#include "report/CXMLWrapper.h"
#include "report/ReportData.h"
#include "stgwrite/StgWrite.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace mirelka;

namespace {

constexpr int kFiles = 100;
constexpr int kSamples = 1000000;  // 4 MB of signal a file

struct Files {
  std::unique_ptr<QTemporaryDir> dir;
  QStringList paths;
};

const Files& files() {
  static const Files made = [] {
    Files f;
    f.dir = std::make_unique<QTemporaryDir>();
    stgwrite::ChromatogramInput plan = bench::benchChromatogram(kSamples, 1.0, 0.001);
    for (int i = 0; i < kFiles; ++i) {
      const QString path = f.dir->filePath(QStringLiteral("run_%1.stg").arg(i, 3, 10, QLatin1Char('0')));
      plan.passport.sampleName = QStringLiteral("Проба %1").arg(i);
      stgwrite::writeChromatogram(path, plan);
      f.paths << path;
    }
    return f;
  }();
  return made;
}

// As before traceability: every file read into a chromatogram, nothing more.
void ReadOnly(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    for (const QString& path : f.paths) {
      CChmFile chromatogram;
      benchmark::DoNotOptimize(chromatogram.Open(path));
    }
  }
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the calculation adds them now: read, and the bytes' SHA-256 taken.
void AddedWithFingerprints(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    CCalcSet set;
    for (const QString& path : f.paths) set.AddAnalysis(ChromatogramGroup::WithoutCartridge, path);
    benchmark::DoNotOptimize(set.fingerprints.size());
  }
}
BENCHMARK(AddedWithFingerprints)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the calculation added them before traceability: read and kept, no hash.
void AddedWithoutFingerprints(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    CCalcSet set;
    for (const QString& path : f.paths) {
      CChmFile chromatogram;
      chromatogram.Open(path);
      set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, path, chromatogram);
    }
    benchmark::DoNotOptimize(set.withoutCartridge.size());
  }
}
BENCHMARK(AddedWithoutFingerprints)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fingerprints alone.
void FingerprintsAlone(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state)
    for (const QString& path : f.paths) benchmark::DoNotOptimize(fingerprintOf(path).size);
}
BENCHMARK(FingerprintsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
