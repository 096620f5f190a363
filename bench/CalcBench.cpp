// The recalculation the main window runs after every keystroke in a pressure box: a
// calculation set of 100 analysis chromatograms of 200 peaks each (and three methane
// calibrations) against a component table of 100 components.
//
//   build/bin/bench_calc

#include "calc/CCalcSet.h"
#include "platform/CodePage.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace mirelka;

namespace {

constexpr int kComponents = 100;
constexpr int kChromatograms = 100;
constexpr int kPeaks = 200;

// The table and the peaks both take their names from here, so equal indices match by name; index 0
// is the methane of the calibrations.
QString componentName(int i) { return i == 0 ? QStringLiteral("метан") : QStringLiteral("углеводород %1").arg(i); }

PeakRecord peak(const QString& name, double area, double concentration = 0.0) {
  PeakRecord p;
  p.name = name;
  p.area = area;
  p.concentration = concentration;
  return p;
}

// The library may call this several times while settling the iteration count; each call rebuilds
// the table and the set, untimed, before the loop.
void Recalculate(benchmark::State& state) {
  QTemporaryDir dir;
  const QString table = dir.filePath(QStringLiteral("CompsTable.csv"));
  {
    QByteArray bytes = toAnsi(u"№;Компонент;Примечание;K;Группа") + "\r\n";
    // For example, i = 8 writes number 9, K 2 and group 2.
    for (int i = 0; i < kComponents; ++i)
      bytes += toAnsi(QStringLiteral("%1;%2;---;%3;%4").arg(i + 1).arg(componentName(i)).arg(1.0 + i % 7).arg(i % 3)) +
               "\r\n";
    // The file's scope ends before Initialize, because closing it flushes the buffered bytes the
    // table is read from.
    QFile file(table);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      state.SkipWithError("cannot write the component table");
      return;
    }
  }
  auto store = SettingsStore::inMemory();
  CCalcSet set;
  set.Initialize(*store, table);
  for (int c = 0; c < 3; ++c) {
    CChmFile calibration;
    calibration.peaks.peaks = {peak(componentName(0), 60.0 + c, 25.0)};
    set.AddCalibrationChromatogram(QStringLiteral("/lab/cal_%1.stg").arg(c), calibration);
  }
  for (int k = 0; k < kChromatograms; ++k) {
    CChmFile run;
    // Names come from 120 indices, 20 of them beyond the table. As 7 and 120 share no factor,
    // peaks 0 to 119 cover every index once and the last 80 repeat names: with k = 0, peaks 0 and
    // 120 are both methane.
    for (int p = 0; p < kPeaks; ++p)
      run.peaks.peaks.push_back(peak(componentName((p * 7 + k) % (kComponents + 20)), 1.0 + (p * 13 + k) % 50));
    set.AddAnalysisChromatogram(k % 2 ? ChromatogramGroup::WithCartridge : ChromatogramGroup::WithoutCartridge,
                                QStringLiteral("/lab/run_%1.stg").arg(k), run);
  }
  set.SetMode(1);
  set.pressureGrad = 748.5;
  set.pressureAn = 752.0;
  for (auto _ : state) {
    set.Recalculate();
    benchmark::DoNotOptimize(set.outcome.lines.data());
  }
  // Checked once after the loop, so the check costs no measured time.
  if (set.outcome.lines.size() < kComponents) state.SkipWithError("not every component was computed");
}
BENCHMARK(Recalculate)->Unit(benchmark::kMillisecond);

}  // namespace
