// The browser's folder scan: every Refresh reads the passport of every chromatogram of the
// folder. A folder of 1,000 chromatograms of about 100 kB each is made once, in a
// temporary folder, then scanned (on the scan's pool, and on one thread for comparison),
// and one passport is read on its own. The floor to compare the scan with: opening each
// file of the folder and reading its first 8 KiB, one file after the other.
//
//   build/bin/bench_browser [--benchmark_filter=...]

#include "browser/Catalogue.h"
#include "chromatogram/CPassport.h"
#include "ChromatogramFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <QFile>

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
  const int threads = static_cast<int>(state.range(0));
  const int saved = ScanReadPool().maxThreadCount();
  if (threads > 0) ScanReadPool().setMaxThreadCount(threads);
  const QString& dir = folder();
  for (auto _ : state) {
    const std::vector<ChrmEntry> entries = ScanFolder(dir, AnyChromatogram);
    if (entries.size() != kFiles) state.SkipWithError("not every chromatogram was listed");
    benchmark::DoNotOptimize(entries.data());
  }
  ScanReadPool().setMaxThreadCount(saved);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
// 0: the scan's pool of file reads as it is (16 threads); 1: one thread, as a sequential scan.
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

void OpenAndRead8KiBOfEach(benchmark::State& state) {
  std::vector<QByteArray> paths;
  for (int i = 0; i < kFiles; ++i)
    paths.push_back(QFile::encodeName(QDir(folder()).filePath(QStringLiteral("run_%1.stg").arg(i, 4, 10, QLatin1Char('0')))));
  char buffer[8192];
  for (auto _ : state) {
    for (const QByteArray& path : paths) {
      const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer))
        state.SkipWithError("a file cannot be read");
      if (fd >= 0) ::close(fd);
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(OpenAndRead8KiBOfEach)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
