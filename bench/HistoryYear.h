#pragma once
// The calibration history's year of a laboratory for the benchmarks: 365 days from
// 2025-12-01, each a folder with three calibration runs among ten analyses (4,745
// chromatograms of about 40 kB).

#include "ChromatogramFolder.h"
#include "stgwrite/StgWrite.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

namespace mirelka::bench {

inline constexpr int kHistoryDays = 365;
inline constexpr int kHistoryCalibrations = 3;
inline constexpr int kHistoryAnalyses = 10;
inline constexpr int kHistorySamples = 10000;  // 40 kB of signal a file

// Writes the year below `root`; `calibrations` and `all` receive the paths written.
inline bool writeHistoryYear(const QString& root, QStringList* calibrations = nullptr, QStringList* all = nullptr) {
  stgwrite::ChromatogramInput plan = benchChromatogram(kHistorySamples, 1.0, 0.01);
  const QDateTime first(QDate(2025, 12, 1), QTime(8, 0));
  for (int d = 0; d < kHistoryDays; ++d) {
    const QDateTime day = first.addDays(d);
    const QString folder = QDir(root).filePath(day.date().toString(Qt::ISODate));
    if (!QDir().mkpath(folder)) return false;
    for (int r = 0; r < kHistoryCalibrations + kHistoryAnalyses; ++r) {
      const bool calibration = r < kHistoryCalibrations;
      plan.passport.isCalibration = calibration ? 1 : 0;
      plan.passport.sampleName =
          calibration ? QStringLiteral("Калибровка %1").arg(r + 1) : QStringLiteral("Проба %1").arg(r);
      plan.passport.analysisTime = day.addSecs(1800LL * r).toSecsSinceEpoch();
      plan.samples[150] = static_cast<float>(40.0 + (d % 7) + r);  // the methane peak's height
      const QString path = folder + QStringLiteral("/run_%1.stg").arg(r, 2, 10, QLatin1Char('0'));
      if (!stgwrite::writeChromatogram(path, plan)) return false;
      if (calibration && calibrations) *calibrations << path;
      if (all) *all << path;
    }
  }
  return true;
}

}  // namespace mirelka::bench
