#pragma once
// A laboratory's folder of chromatograms for the browser's benchmarks: `count` files of
// about 100 kB each (25,000 samples unless given, two peaks), run_0000.stg onward, with
// passports of varying method, place and point, one in ten a calibration.

#include "stgwrite/StgWrite.h"

#include <QDir>
#include <QString>

#include <cmath>

namespace mirelka::bench {

// The benchmarks' chromatogram: `samples` samples of offset + sin(i * frequency), a methane
// peak of 25 and an ethane peak; no passport but the default one.
inline stgwrite::ChromatogramInput benchChromatogram(int samples, double offset, double frequency) {
  stgwrite::ChromatogramInput plan;
  plan.samples.resize(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i)
    plan.samples[static_cast<size_t>(i)] = static_cast<float>(offset + std::sin(i * frequency));
  plan.peaks.resize(2);
  plan.peaks[0] = {100, 200, 25.0, QStringLiteral("метан"), -1, 0, {}};
  plan.peaks[1] = {300, 420, 0.0, QStringLiteral("этан"), -1, 0, {}};
  return plan;
}

inline void makeChromatogramFolder(const QString& path, int count, int samples = 25000) {
  stgwrite::ChromatogramInput plan = benchChromatogram(samples, 0.0, 0.01);
  const QDir dir(path);
  for (int i = 0; i < count; ++i) {
    plan.passport.sampleName = QStringLiteral("Проба воздуха %1").arg(i);
    plan.passport.method = i % 2 ? QStringLiteral("ПНД Ф 13.1:2:3.25-99") : QStringLiteral("ГОСТ Р 51945");
    plan.passport.samplingPlace = QStringLiteral("Цех %1").arg(i % 7);
    plan.passport.samplingPoint = QStringLiteral("Точка %1").arg(i % 5);
    plan.passport.analysisTime = 1765000000 + 600LL * i;
    plan.passport.isCalibration = i % 10 == 0;
    stgwrite::writeChromatogram(dir.filePath(QStringLiteral("run_%1.stg").arg(i, 4, 10, QLatin1Char('0'))), plan);
  }
}

}  // namespace mirelka::bench
