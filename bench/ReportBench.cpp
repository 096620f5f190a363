// What traceability costs: 100 chromatograms of 4 MB added to a calculation (each read and
// its SHA-256 taken), beside the same files only read as before, and the report data of
// such a set built. AddedAgainstReadAndFingerprints times in turn, in one run, the reading
// alone, the fingerprints alone and the adding with fingerprints, and gives the adding's
// ratio to the sum of the other two (the goal: at most 1.5).
//
//   build/bin/bench_report [--benchmark_filter=...]

#include "ChromatogramFolder.h"
#include "calc/CCalcSet.h"
#include "platform/Fingerprint.h"
#include "chromatogram/CChmFile.h"
#include "report/CXMLWrapper.h"
#include "report/ReportData.h"
#include "stgwrite/StgWrite.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <malloc.h>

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

// The three in turn, each iteration: the files read, fingerprinted, then added with their
// fingerprints to a fresh set; medians of each, and the adding over the sum of the two.
// Before each, the memory freed before is given back to the system (malloc_trim, not
// timed), so that every iteration pays what a program adding the files once pays: a set
// that kept the samples of the files used memory touched for the first time, which an
// iteration after the first would otherwise find ready.
void AddedAgainstReadAndFingerprints(benchmark::State& state) {
  const Files& f = files();
  std::vector<double> reads, prints, adds;
  const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  for (auto _ : state) {
    malloc_trim(0);
    const auto start = std::chrono::steady_clock::now();
    for (const QString& path : f.paths) {
      CChmFile chromatogram;
      if (chromatogram.Open(path) == 0) state.SkipWithError("a file was not read");
    }
    const auto read = std::chrono::steady_clock::now();
    malloc_trim(0);
    const auto startPrints = std::chrono::steady_clock::now();
    for (const QString& path : f.paths)
      if (!fingerprintOf(path).read) state.SkipWithError("a file was not fingerprinted");
    const auto printed = std::chrono::steady_clock::now();
    malloc_trim(0);
    auto set = std::make_unique<CCalcSet>();
    const auto startAdding = std::chrono::steady_clock::now();
    for (const QString& path : f.paths) set->AddAnalysis(ChromatogramGroup::WithoutCartridge, path);
    const auto added = std::chrono::steady_clock::now();
    if (set->fingerprints.size() != static_cast<size_t>(kFiles)) state.SkipWithError("not every file was added");
    set.reset();
    reads.push_back(ms(start, read));
    prints.push_back(ms(startPrints, printed));
    adds.push_back(ms(startAdding, added));
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double readMs = median(reads), printMs = median(prints), addMs = median(adds);
  state.counters["read_ms"] = readMs;
  state.counters["fingerprints_ms"] = printMs;
  state.counters["added_ms"] = addMs;
  state.counters["added_per_sum"] = readMs + printMs > 0 ? addMs / (readMs + printMs) : 0;
}
BENCHMARK(AddedAgainstReadAndFingerprints)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
