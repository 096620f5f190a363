/*
 * Turns short test values into plans, signals and loaded peak tables. window() and
 * sampleChromatogram() only fill in plans; stgwrite makes bytes of them, and loadTable() reads
 * such bytes through the same StreamReader the program uses. computed() joins both halves by
 * writing the peaks as a table and loading it at once. No state is kept between calls.
 */
#include "ChromatogramFixtures.h"

#include "chromatogram/StreamReader.h"

#include <cmath>

namespace mirelka::test {

QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  // Only the low byte counts: 0xD0 is stored as that byte whether char is signed or not, and -1
  // becomes 0xFF.
  for (int v : values) out.append(static_cast<char>(v & 0xFF));
  return out;
}

CLattice lattice(std::vector<float> samples, double startTime, double step) {
  CLattice l;
  l.samples = std::move(samples);
  l.startTime = startTime;
  l.step = step;
  return l;
}

stgwrite::PeakInput window(double start, double end, std::int32_t next) {
  stgwrite::PeakInput p;
  p.startTime = start;
  p.endTime = end;
  p.nextPeak = next;
  return p;
}

CPeeksTable loadTable(const QByteArray& stream, const CLattice& signal) {
  CPeeksTable table;
  // The signal is set before Load, which receives only the reader and computes the peaks from
  // these samples. Just the address is stored, so the caller's signal must outlive any later use
  // through the table.
  table.signal = &signal;
  StreamReader reader(stream);
  table.Load(reader);
  return table;
}

CPeeksTable computed(const std::vector<stgwrite::PeakInput>& peaks, const CLattice& signal) {
  return loadTable(stgwrite::tableStream(2, peaks), signal);
}

stgwrite::ChromatogramInput sampleChromatogram(int samples, int tableVersion) {
  stgwrite::ChromatogramInput plan;
  plan.startTime = 0.25f;
  plan.step = 0.05f;
  // The time of the last sample, hence samples - 1 steps: 600 samples end at 0.25 + 599 * 0.05 =
  // 30.2, and 100 samples at 5.2.
  const double end = plan.startTime + plan.step * (samples - 1);
  auto gauss = [](double t, double centre, double width, double top) {
    return top * std::exp(-(t - centre) * (t - centre) / (2 * width * width));
  };
  for (int i = 0; i < samples; ++i) {
    const double t = plan.startTime + plan.step * i;
    plan.samples.push_back(static_cast<float>(3.0 + 0.01 * t + gauss(t, end * 0.2, 0.4, 120.0) +
                                              gauss(t, end * 0.5, 0.6, 75.5) +
                                              gauss(t, end * 0.56, 0.3, 20.0)));
  }
  // Windows are given as fractions of the end time, so they follow the Gaussian centres at any
  // length. With 600 samples, 0.1 to 0.3 is 3.02 to 9.06, around the first centre at 6.04.
  auto peak = [&](double from, double to, const char16_t* name, double concentration) {
    stgwrite::PeakInput p;
    p.startTime = end * from;
    p.endTime = end * to;
    p.name = QString::fromUtf16(name);
    p.concentration = concentration;
    return p;
  };
  plan.peaks.push_back(peak(0.1, 0.3, u"метан", 0.1));
  plan.peaks.push_back(peak(0.42, 0.53, u"этан", 1.0 / 3));
  plan.peaks.push_back(peak(0.53, 0.62, u"Пропилен \"A\"", 12.5));
  plan.peaks.push_back(peak(0.545, 0.575, u"", 0.0));  // nested in the previous one
  // The link is an index into plan.peaks. Peaks 1 and 2 share the border at 0.53, between the
  // overlapping Gaussians at 0.5 and 0.56.
  plan.peaks[1].nextPeak = 2;
  plan.peaks[1].flags = 7;
  plan.peaks[0].params = {{QStringLiteral("Канал"), QStringLiteral("1")},
                          {QStringLiteral("note"), QStringLiteral("first\tpeak")}};
  plan.tableVersion = tableVersion;
  plan.tableParams = {{QStringLiteral("Метод"), QStringLiteral("ПНД Ф")}};

  stgwrite::PassportInput& p = plan.passport;
  p.sampleName = QStringLiteral("Проба №3");
  p.extraText1 = QStringLiteral("воздух");
  p.volume = 2.5;
  p.dilution = 1.0;
  p.norm = 100.0;
  p.samplingTime = kMarch5th2021;
  p.samplingPoint = QStringLiteral("Цех 2");
  p.method = QStringLiteral("Углеводороды");
  p.duration = 12.75;
  p.channelCount = 2;
  p.seriesNumber = 4;
  p.isCalibration = 1;
  p.operatorName = QStringLiteral("Иванова");
  p.detector = QStringLiteral("ПИД");
  p.column = QStringLiteral("HP-PLOT");
  p.columnNumber = 3;
  p.columnDiameter = 0.32;
  p.columnLength = 30.0;
  p.grainSize = 0.1;
  p.columnTm = 150.0;
  p.eluent = QStringLiteral("гелий");
  p.eluentFlow = 1.5;
  p.eluentPressure = 0.7;
  p.eluentTemperature = 20.0;
  p.reagent = QStringLiteral("водород");
  p.reagentFlow = 30.0;
  p.reagentPressure = 0.9;
  p.reagentTemperature = 21.0;
  p.analysisTime = kMarch5th2021 + 3600;
  p.databaseNumber = 1207;
  p.extraText2 = QStringLiteral("доп.");
  p.comment = QStringLiteral("контроль");
  p.samplingPlace = QStringLiteral("Площадка Б");
  p.extraValue1 = 0.5;
  p.extraValue2 = -1.25;
  plan.passportVersion = 3;
  return plan;
}

}  // namespace mirelka::test
