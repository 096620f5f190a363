// The main window's work after every "Добавить" with 100 chromatograms of 4 MB in the set
// (and one calibration): the lists made afresh and the results recalculated and shown
// (RefreshLists and Recalculate, as Add runs them once the files are read). The goal is
// one frame, 16 ms. AddOneMore times a whole "Добавить" of one more file into that set,
// its reading included.
//
//   build/bin/bench_window [--benchmark_filter=...]

#include "ChromatogramFolder.h"
#include "app/DlgMain.h"
#include "browser/ui/COpenChrmDlg.h"
#include "platform/CodePage.h"
#include "stgwrite/StgWrite.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace mirelka;

namespace {

constexpr int kFiles = 100;
constexpr int kSamples = 1000000;  // 4 MB of signal a file

struct Day {
  QTemporaryDir dir;
  QStringList analyses;
  QString calibration;
  QString extra;
};

// The files, the settings folder and a component table, made once.
Day& day() {
  static Day* made = [] {
    auto* d = new Day;
    const QDir root(d->dir.path());
    root.mkpath(QStringLiteral("config"));
    root.mkpath(QStringLiteral("public/Documents/Spectrel/Mirelka"));
    root.mkpath(QStringLiteral("runs"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("PUBLIC", QFile::encodeName(root.filePath(QStringLiteral("public"))));
    QFile table(root.filePath(QStringLiteral("public/Documents/Spectrel/Mirelka/CompsTable.csv")));
    const QByteArray bytes = toAnsi(u"№;Компонент;Примечание;K;Группа\r\n1;метан;---;1;0\r\n2;этан;---;1,5;0\r\n");
    if (!table.open(QIODevice::WriteOnly) || table.write(bytes) != bytes.size()) qFatal("cannot write the table");
    table.close();
    stgwrite::ChromatogramInput plan = bench::benchChromatogram(kSamples, 1.0, 0.001);
    for (int i = 0; i <= kFiles + 1; ++i) {
      const QString path = root.filePath(QStringLiteral("runs/run_%1.stg").arg(i, 3, 10, QLatin1Char('0')));
      plan.passport.sampleName = QStringLiteral("Проба %1").arg(i);
      if (!stgwrite::writeChromatogram(path, plan)) qFatal("cannot write a chromatogram");
      if (i == 0) d->calibration = path;
      else if (i <= kFiles) d->analyses << path;
      else d->extra = path;
    }
    return d;
  }();
  return *made;
}

// A window with the calibration and the 100 analysis files added through its own command.
std::unique_ptr<DlgMain> filledWindow(benchmark::State& state) {
  Day& d = day();
  auto window = std::make_unique<DlgMain>();
  window->show();
  window->setBrowser([&d] { return DlgMain::BrowserResult{COpenChrmDlg::kOpen, {d.calibration}}; });
  window->Add(ChromatogramGroup::Calibration);
  window->setBrowser([&d] { return DlgMain::BrowserResult{COpenChrmDlg::kOpen, d.analyses}; });
  window->Add(ChromatogramGroup::WithoutCartridge);
  CCalcSet& set = window->calcSet();
  set.SetPressureGradText(QStringLiteral("750"));
  set.SetPressureAnText(QStringLiteral("748"));
  window->RefreshLists();
  window->Recalculate();
  if (set.withoutCartridge.size() != static_cast<size_t>(kFiles) || !set.outcome.calculated)
    state.SkipWithError("the set was not filled and calculated");
  return window;
}

void RecalculateAfterAddition(benchmark::State& state) {
  std::unique_ptr<DlgMain> window = filledWindow(state);
  for (auto _ : state) {
    window->RefreshLists();
    window->Recalculate();
    QApplication::processEvents();
  }
}
BENCHMARK(RecalculateAfterAddition)->Unit(benchmark::kMillisecond)->UseRealTime();

// One more file added and removed again, each iteration.
void AddOneMore(benchmark::State& state) {
  std::unique_ptr<DlgMain> window = filledWindow(state);
  Day& d = day();
  window->setBrowser([&d] { return DlgMain::BrowserResult{COpenChrmDlg::kOpen, {d.extra}}; });
  for (auto _ : state) {
    window->Add(ChromatogramGroup::WithoutCartridge);
    QApplication::processEvents();
    state.PauseTiming();
    window->calcSet().Remove(ChromatogramGroup::WithoutCartridge, d.extra);
    state.ResumeTiming();
  }
}
BENCHMARK(AddOneMore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
