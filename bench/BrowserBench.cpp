// The browser's folder scan: every Refresh reads the passport of every chromatogram of the
// folder. A folder of 1,000 chromatograms of about 100 kB each is made once, in a
// temporary folder, then scanned (a local folder: the scan starts a thread a processor and
// grows only while reads wait), and one passport is read on its own. The floor to compare
// the scan with: opening each file of the folder and reading its first 8 KiB, one file
// after the other; alone, and timed in turn with the scan (ScanAgainstFloor, whose
// counters give the ratio).
//
//   build/bin/bench_browser [--benchmark_filter=...]

#include "browser/Catalogue.h"
#include "chromatogram/CPassport.h"
#include "ChromatogramFolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <memory>

using namespace mirelka;

namespace {

constexpr int kFiles = 1000;

const QString& folder() {
  static std::unique_ptr<QTemporaryDir> dir = [] {
    auto made = std::make_unique<QTemporaryDir>();
    bench::makeChromatogramFolder(made->path(), kFiles);
    return made;
  }();
  static const QString path = dir->path();
  return path;
}

void ScanFolderOfThousand(benchmark::State& state) {
  const QString& dir = folder();
  for (auto _ : state) {
    const std::vector<ChrmEntry> entries = ScanFolder(dir, AnyChromatogram);
    if (entries.size() != kFiles) state.SkipWithError("not every chromatogram was listed");
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(ScanFolderOfThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadOnePassport(benchmark::State& state) {
  const QString path = QDir(folder()).filePath(QStringLiteral("run_0500.stg"));
  for (auto _ : state) {
    CPassport passport;
    if (!passport.ReadFromFile(path, QStringLiteral("Passport"))) state.SkipWithError("passport not read");
    benchmark::DoNotOptimize(passport.sampleName.size());
  }
}
BENCHMARK(ReadOnePassport)->Unit(benchmark::kMicrosecond);

// The floor: each file of the folder opened and its first 8 KiB read, one after the other.
void openAndRead8KiBOfEach(const std::vector<QByteArray>& paths, benchmark::State& state) {
  char buffer[8192];
  for (const QByteArray& path : paths) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer))
      state.SkipWithError("a file cannot be read");
    if (fd >= 0) ::close(fd);
  }
  benchmark::DoNotOptimize(buffer);
}

std::vector<QByteArray> folderPaths() {
  std::vector<QByteArray> paths;
  for (int i = 0; i < kFiles; ++i)
    paths.push_back(QFile::encodeName(QDir(folder()).filePath(QStringLiteral("run_%1.stg").arg(i, 4, 10, QLatin1Char('0')))));
  return paths;
}

void OpenAndRead8KiBOfEach(benchmark::State& state) {
  const std::vector<QByteArray> paths = folderPaths();
  for (auto _ : state) openAndRead8KiBOfEach(paths, state);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(OpenAndRead8KiBOfEach)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan against its floor in the same moments: each iteration times the floor and then
// the scan, so that a machine that is slower for a while slows both. Counters: the medians
// of both, in milliseconds, and the scan's time as a multiple of the floor's.
void ScanAgainstFloor(benchmark::State& state) {
  const std::vector<QByteArray> paths = folderPaths();
  const QString& dir = folder();
  std::vector<double> floors, scans;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    openAndRead8KiBOfEach(paths, state);
    const auto between = std::chrono::steady_clock::now();
    const std::vector<ChrmEntry> entries = ScanFolder(dir, AnyChromatogram);
    const auto end = std::chrono::steady_clock::now();
    if (entries.size() != kFiles) state.SkipWithError("not every chromatogram was listed");
    floors.push_back(std::chrono::duration<double, std::milli>(between - start).count());
    scans.push_back(std::chrono::duration<double, std::milli>(end - between).count());
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double floorMs = median(floors), scanMs = median(scans);
  state.counters["floor_ms"] = floorMs;
  state.counters["scan_ms"] = scanMs;
  state.counters["scan_per_floor"] = floorMs > 0 ? scanMs / floorMs : 0;
}
BENCHMARK(ScanAgainstFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
