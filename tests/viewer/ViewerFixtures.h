#pragma once

#include "stgwrite/StgWrite.h"

#include <QString>

#include <cmath>

namespace mirelka::test {

// A 10-minute chromatogram (step 0.01 min) on a sloping baseline with four peaks: one
// alone, two sharing a chain baseline, and one more alone.
inline stgwrite::ChromatogramInput viewerChromatogram() {
  stgwrite::ChromatogramInput plan;
  plan.startTime = 0.0f;
  plan.step = 0.01f;
  struct Peak {
    double centre, sigma, height;
  };
  const Peak shapes[] = {{1.5, 0.08, 120}, {3.4, 0.09, 80}, {4.1, 0.1, 60}, {6.5, 0.12, 200}};
  plan.samples.resize(1001);
  for (std::size_t i = 0; i < plan.samples.size(); ++i) {
    const double t = 0.01 * static_cast<double>(i);
    double y = 5.0 + 0.8 * t;
    for (const Peak& p : shapes) y += p.height * std::exp(-0.5 * std::pow((t - p.centre) / p.sigma, 2));
    plan.samples[i] = static_cast<float>(y);
  }
  const char16_t* names[] = {u"метан", u"этан", u"этилен", u"пропан"};
  const double windows[][2] = {{1.1, 1.9}, {3.0, 3.75}, {3.75, 4.6}, {6.0, 7.1}};
  for (int i = 0; i < 4; ++i) {
    stgwrite::PeakInput peak;
    peak.startTime = windows[i][0];
    peak.endTime = windows[i][1];
    peak.name = QString::fromUtf16(names[i]);
    peak.concentration = 10.0 * (i + 1);
    if (i == 1) peak.nextPeak = 2;  // the two middle peaks share one baseline
    plan.peaks.push_back(peak);
  }
  plan.passport.sampleName = QStringLiteral("Проба для просмотра");
  plan.passport.operatorName = QStringLiteral("Иванова");
  plan.tableVersion = 3;
  return plan;
}

}  // namespace mirelka::test
