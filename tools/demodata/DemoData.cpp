#include "demodata/DemoData.h"

#include "platform/CodePage.h"
#include "platform/SettingsStore.h"
#include "stgwrite/StgWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace mirelka::demo {

namespace {

// A small deterministic generator (the same bytes on every machine and library).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  double uniform() {  // [0, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
  }
  double normal() {  // Box–Muller
    const double u1 = 1.0 - uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
  }

 private:
  std::uint64_t state_;
};

// One hydrocarbon of the day: retention time (min), width (min), tailing (min), the
// coefficient and group of the component table, and a typical response.
struct Compound {
  const char16_t* name;
  double retention;
  double sigma;
  double tail;
  double coef;
  int group;
};

const Compound kCompounds[] = {
    {u"метан", 1.35, 0.020, 0.015, 0.0, -1},  // the calibration standard; not in the table
    {u"этан", 2.10, 0.025, 0.020, 1.87, 0},
    {u"этилен", 2.62, 0.026, 0.022, 1.74, 1},
    {u"пропан", 3.85, 0.030, 0.025, 2.75, 0},
    {u"пропилен", 4.40, 0.032, 0.028, 2.63, 1},
    {u"изобутан", 5.45, 0.036, 0.030, 3.62, 0},
    {u"н-бутан", 6.02, 0.038, 0.032, 3.62, 0},
    {u"бутен-1", 6.80, 0.040, 0.035, 3.50, 1},
    {u"н-пентан", 8.55, 0.045, 0.040, 4.49, 0},
    {u"н-гексан", 11.20, 0.052, 0.048, 5.37, 0},
    {u"бензол", 12.45, 0.055, 0.050, 4.87, 2},
};

constexpr float kStep = 0.005f;  // minutes between samples (0.3 s)
constexpr int kSamples = 3000;   // a 15-minute run
// How much later methane comes each day of the demo's leaking carrier-gas line (minutes).
constexpr double kLateADay = 0.007;

// An exponentially modified Gaussian of unit area at time t.
double tailedPeak(double t, double centre, double sigma, double tau) {
  const double z = (t - centre) / sigma;
  const double arg = sigma / tau - z;
  const double erfcPart = std::erfc(arg / std::sqrt(2.0));
  const double expo = 0.5 * (sigma / tau) * (sigma / tau) - (t - centre) / tau;
  if (expo > 700) return 0.0;
  return 0.5 / tau * std::exp(expo) * erfcPart;
}

struct Injection {
  const Compound* compound;
  double amount;  // area units
  double concentration;
};

// `late`: minutes every peak comes later than usual (a carrier-gas flow gone low);
// `wander`: how much the retention times wander run to run (a standard deviation, minutes).
stgwrite::ChromatogramInput makeRun(const std::vector<Injection>& injections, Random& random, double drift,
                                    double late = 0.0, double wander = 0.01) {
  stgwrite::ChromatogramInput plan;
  plan.startTime = 0.0f;
  plan.step = kStep;
  plan.samples.resize(kSamples);
  const double shift = wander * random.normal() + late;  // retention wanders a little run to run
  for (int i = 0; i < kSamples; ++i) {
    const double t = i * static_cast<double>(kStep);
    double y = 0.8 + drift * t + 0.015 * random.normal();
    for (const Injection& inj : injections)
      y += inj.amount * tailedPeak(t, inj.compound->retention + shift, inj.compound->sigma, inj.compound->tail);
    plan.samples[static_cast<std::size_t>(i)] = static_cast<float>(y);
  }
  for (const Injection& inj : injections) {
    stgwrite::PeakInput peak;
    const double centre = inj.compound->retention + shift;
    peak.startTime = centre - 4 * inj.compound->sigma;
    peak.endTime = centre + 4 * inj.compound->sigma + 5 * inj.compound->tail;
    peak.concentration = inj.concentration;
    peak.name = QString::fromUtf16(inj.compound->name);
    plan.peaks.push_back(peak);
  }
  plan.tableVersion = 3;
  return plan;
}

std::int64_t moscow(int hour, int minute) {
  // Minutes past 59 run on into the next hours (8:70 is 9:10).
  const QDateTime midnight(QDate(2026, 12, 14), QTime(0, 0), QTimeZone(3 * 3600));
  return midnight.addSecs((hour * 60LL + minute) * 60).toSecsSinceEpoch();
}

stgwrite::PassportInput passport(const QString& sample, bool calibration, int series, int hour, int minute) {
  stgwrite::PassportInput p;
  p.sampleName = sample;
  p.volume = calibration ? 1.0 : 2.0;
  p.samplingTime = moscow(hour, minute) - (calibration ? 0 : 40 * 60);
  p.analysisTime = moscow(hour, minute);
  p.samplingPlace = QStringLiteral("Цех полимеризации №3");
  p.samplingPoint = calibration ? QStringLiteral("Баллон ГСО 10532") : QStringLiteral("Т.2 у реактора Р-104");
  p.method = QStringLiteral("ПНД Ф 13.1:2:3.25-99");
  p.duration = kSamples * static_cast<double>(kStep);
  p.seriesNumber = series;
  p.isCalibration = calibration ? 1 : 0;
  p.operatorName = QStringLiteral("Кузнецова Е.П.");
  p.detector = QStringLiteral("ПИД");
  p.column = QStringLiteral("Al2O3/KCl PLOT 50 м");
  p.columnLength = 50;
  p.columnDiameter = 0.53;
  p.eluent = QStringLiteral("азот");
  p.eluentFlow = 30;
  p.reagent = QStringLiteral("водород");
  p.reagentFlow = 25;
  p.comment = calibration ? QStringLiteral("Калибровка по метану, ГСО 25 мг/м3")
                          : QStringLiteral("Отбор в мешок Тедлар, 2 л");
  return p;
}

}  // namespace

QByteArray demoComponentTable() {
  QByteArray bytes = toAnsi(u"№;Компонент;Примечание;K;Группа") + "\r\n";
  int id = 1;
  for (const Compound& c : kCompounds) {
    if (c.group < 0) continue;
    bytes += toAnsi(QStringLiteral("%1;%2;---;%3;%4")
                        .arg(id++)
                        .arg(QString::fromUtf16(c.name))
                        .arg(QString::number(c.coef, 'f', 6).replace(u'.', u','))
                        .arg(c.group)) +
             "\r\n";
  }
  return bytes;
}

bool writeDemoComponentTable(const QString& path, QString& error) {
  const QByteArray bytes = demoComponentTable();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  return true;
}

bool writeDemoDay(const QString& folder, DemoDay& day, QString& error) {
  day = DemoDay{};
  const QString root = QDir(folder).absolutePath();  // the settings name files by full path
  const QString tableFolder = root + QStringLiteral("/Documents/Spectrel/Mirelka");
  const QString runFolder = root + QStringLiteral("/Chromatograms/2026-12-14");
  if (!QDir().mkpath(tableFolder) || !QDir().mkpath(runFolder)) {
    error = QStringLiteral("cannot create folders under %1").arg(root);
    return false;
  }

  // The component table, in the code page of the laboratory's files.
  day.componentTable = tableFolder + QStringLiteral("/CompsTable.csv");
  if (!writeDemoComponentTable(day.componentTable, error)) return false;

  Random random(20261214);
  auto write = [&](const QString& name, const stgwrite::ChromatogramInput& plan, QStringList& list) {
    const QString path = runFolder + u'/' + name;
    if (!stgwrite::writeChromatogram(path, plan)) {
      error = QStringLiteral("cannot write %1").arg(path);
      return false;
    }
    list << path;
    return true;
  };

  // Three calibration runs of a methane standard of 25 mg/m3.
  const Compound& methane = kCompounds[0];
  const double calibrationAreas[] = {61.8, 59.9, 63.1};
  for (int i = 0; i < 3; ++i) {
    auto plan = makeRun({{&methane, calibrationAreas[i], 25.0}}, random, 0.004);
    plan.passport = passport(QStringLiteral("Калибровка CH4 25 мг/м3, ввод %1").arg(i + 1), true, i + 1, 8, 30 + 20 * i);
    if (!write(QStringLiteral("cal_%1.stg").arg(i + 1, 2, 10, QChar(u'0')), plan, day.calibration)) return false;
  }

  // Two samples, each analysed without the cartridge and with it: the cartridge holds the
  // unsaturated hydrocarbons back, so they nearly vanish from the second run.
  const double sampleAmounts[2][11] = {
      {140, 11.5, 6.2, 7.8, 3.1, 2.2, 3.4, 1.4, 1.9, 1.1, 0.9},
      {155, 12.9, 7.0, 8.4, 3.6, 2.5, 3.9, 1.6, 2.1, 1.3, 1.0},
  };
  int series = 4;
  for (int sample = 0; sample < 2; ++sample) {
    for (int cartridge = 0; cartridge < 2; ++cartridge) {
      std::vector<Injection> injections;
      for (int c = 0; c < 11; ++c) {
        double amount = sampleAmounts[sample][c] * (1.0 + 0.03 * random.normal());
        if (cartridge && kCompounds[c].group == 1) amount *= 0.04;
        if (cartridge && kCompounds[c].group == 0) amount *= 0.97;
        injections.push_back({&kCompounds[c], amount, 0.0});
      }
      auto plan = makeRun(injections, random, 0.006);
      const QString sampleName = QStringLiteral("Проба %1, %2").arg(sample + 1).arg(cartridge ? QStringLiteral("с патроном")
                                                                                               : QStringLiteral("без патрона"));
      plan.passport = passport(sampleName, false, series++, 10 + sample * 2, 15 + cartridge * 35);
      const QString name = QStringLiteral("sample%1_%2.stg").arg(sample + 1).arg(cartridge ? QStringLiteral("with")
                                                                                             : QStringLiteral("without"));
      if (!write(name, plan, cartridge ? day.withCartridge : day.withoutCartridge)) return false;
    }
  }
  // Four weeks of calibrations before the day, each working day's three runs in a folder of
  // its own, for the calibration history: one day whose runs disagree (no convergence), one
  // day the detector drifted, and in the last week a carrier-gas flow falling slowly (a
  // fitting that leaks), so that methane comes a little later day by day until the leak is
  // mended after 11 December: K never notices, its retention time crosses the warning limit
  // and then the action limit. Drawn from a random sequence of their own, so the day itself
  // keeps its bytes.
  {
    Random history(20261116);
    // The days' own wandering of the retention time (the room's temperature, the cylinder's
    // pressure), from a sequence of its own, so that K keeps its figures.
    Random retention(20261202);
    for (int back = 28; back >= 1; --back) {
      const QDate date = QDate(2026, 12, 14).addDays(-back);
      if (date.dayOfWeek() > 5) continue;
      const QString folder = root + QStringLiteral("/Chromatograms/") + date.toString(Qt::ISODate);
      if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
        return false;
      }
      const bool drifted = back == 10, disagreeing = back == 17;
      double level = 61.6 * (1.0 + 0.006 * history.normal());
      if (drifted) level *= 1.12;
      const qint64 leaking = QDate(2026, 12, 7).daysTo(date);  // from Tuesday 8 December
      const double late = 0.003 * retention.normal() +
                          (leaking > 0 && date <= QDate(2026, 12, 11) ? kLateADay * static_cast<double>(leaking) : 0.0);
      for (int i = 0; i < 3; ++i) {
        const double area = disagreeing ? level * (0.86 + 0.14 * i) : level * (1.0 + 0.01 * history.normal());
        auto plan = makeRun({{&methane, area, 25.0}}, history, 0.004, late, 0.002);
        plan.passport = passport(QStringLiteral("Калибровка CH4 25 мг/м3, ввод %1").arg(i + 1), true, i + 1, 8, 30 + 20 * i);
        const std::int64_t shift = back * 86400LL;  // Moscow time keeps no summer time
        plan.passport.analysisTime -= shift;
        plan.passport.samplingTime -= shift;
        const QString path = folder + QStringLiteral("/cal_%1.stg").arg(i + 1, 2, 10, QChar(u'0'));
        if (!stgwrite::writeChromatogram(path, plan)) {
          error = QStringLiteral("cannot write %1").arg(path);
          return false;
        }
        day.history << path;
      }
    }
  }

  // A second day of analyses (its own folder; the calibration of the day before serves): two
  // more samples without and with the cartridge, the column's retention a little later than
  // the day before. In the first analysis the data system put the names of пропан and
  // пропилен on each other's peaks, so the identification check and the overlay show a
  // misnamed peak. Drawn from a random sequence of its own, so the day before keeps its bytes.
  {
    Random secondDay(20261215);
    const QString folder = root + QStringLiteral("/Chromatograms/2026-12-15");
    if (!QDir().mkpath(folder)) {
      error = QStringLiteral("cannot create %1").arg(folder);
      return false;
    }
    const double amounts[2][11] = {
        {132, 10.8, 5.9, 8.1, 2.9, 2.0, 3.1, 1.3, 1.8, 1.0, 0.8},
        {148, 12.2, 6.6, 8.9, 3.4, 2.4, 3.6, 1.5, 2.0, 1.2, 0.9},
    };
    int series = 1;
    for (int sample = 0; sample < 2; ++sample) {
      for (int cartridge = 0; cartridge < 2; ++cartridge) {
        std::vector<Injection> injections;
        for (int c = 0; c < 11; ++c) {
          double amount = amounts[sample][c] * (1.0 + 0.03 * secondDay.normal());
          if (cartridge && kCompounds[c].group == 1) amount *= 0.04;
          if (cartridge && kCompounds[c].group == 0) amount *= 0.97;
          injections.push_back({&kCompounds[c], amount, 0.0});
        }
        auto plan = makeRun(injections, secondDay, 0.006, 0.012);
        const bool misnamed = sample == 0 && cartridge == 0;
        if (misnamed) std::swap(plan.peaks[3].name, plan.peaks[4].name);  // пропан and пропилен
        const QString sampleName =
            QStringLiteral("Проба %1, %2").arg(sample + 3).arg(cartridge ? QStringLiteral("с патроном")
                                                                        : QStringLiteral("без патрона"));
        plan.passport = passport(sampleName, false, series++, 9 + sample * 2, 40 + cartridge * 35);
        plan.passport.analysisTime += 86400;  // Moscow time keeps no summer time
        plan.passport.samplingTime += 86400;
        const QString path = folder + QStringLiteral("/sample%1_%2.stg")
                                          .arg(sample + 3)
                                          .arg(cartridge ? QStringLiteral("with") : QStringLiteral("without"));
        if (!stgwrite::writeChromatogram(path, plan)) {
          error = QStringLiteral("cannot write %1").arg(path);
          return false;
        }
        day.secondDay << path;
        if (misnamed) day.misnamed = path;
      }
    }
  }

  // The settings of the day's last session, so that the desktop program opens on the same
  // calibration: atmospheric air, the pressures of the day and the calibration files.
  setSettingsFolders(root + QStringLiteral("/config"), root + QStringLiteral("/config-machine"));
  {
    auto store = SettingsStore::openSystem(QStringLiteral("Norvane"), QStringLiteral("Rovozuvera"));
    store->setNormalConditionsMode(1);
    store->setPressureGrad(748.5);
    store->setPressureAn(752.0);
    store->setCalibrationFiles(day.calibration);
    // The browser opens on the day's folder, under the laboratory's root folder (the
    // per-machine "OpenPath", which the program itself only reads).
    store->setOpenDirType(0);
    store->setLastOpenPath2(runFolder);
    store->flush();
    auto machine = openQSettingsKey(QStringLiteral("Norvane"), QStringLiteral("Spectrel"), /*systemScope=*/true);
    machine->setValue(QString(), QStringLiteral("OpenPath"), root + QStringLiteral("/Chromatograms"));
    machine->flush();
  }
  return true;
}

}  // namespace mirelka::demo
