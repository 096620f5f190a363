/*
 * Turns the state of a recalculated set into warning texts for the operator. Pressures are judged
 * first from their typed texts and values, then four helpers append to the same vector, so the
 * order of the calls is the order of the list. The convergence check reads the outcome stored in
 * the set, so the recalculation has to come first. The set is only read, and a check without
 * enough data adds nothing. The resulting list can then be matched to result lines or joined into
 * the question asked before a report.
 */
#include "calc/CalcWarnings.h"

#include "calc/CCalcSet.h"
#include "calc/IdentificationCheck.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace mirelka {

namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
QString fileName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString dateText(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }

void addConvergence(const CCalcSet& set, std::vector<CalcWarning>& out) {
  // A spread counts only once the calibration half has run to its end; before that the field holds
  // no result to judge.
  if (!set.outcome.calibrated || calibrationConverges(set.outcome.spread)) return;
  const double spread = set.outcome.spread;
  const QString why = std::isfinite(spread) ? formatNumbers(u"%.2f %% > 15 %%", {spread})
                                            : QStringLiteral("разброс не число");
  out.push_back({QString::fromLatin1(kWarningConvergence), QStringLiteral("НЕТ сходимости калибровки (%1)").arg(why), {}});
}

void addIncomplete(const CCalcSet& set, std::vector<CalcWarning>& out) {
  for (ChromatogramGroup group :
       {ChromatogramGroup::Calibration, ChromatogramGroup::WithoutCartridge, ChromatogramGroup::WithCartridge})
    for (const auto& [path, chromatogram] : set.groupMap(group)) {
      // Looked up per group, so a damaged file held by two groups is told twice.
      const auto damaged = set.incomplete.find(path);
      if (damaged == set.incomplete.end()) continue;
      out.push_back({QString::fromLatin1(kWarningIncomplete),
                     QStringLiteral("%1: файл прочитан не полностью (%2)").arg(fileName(path), damaged->second), {}});
    }
}

void addIdentification(const CCalcSet& set, std::vector<CalcWarning>& out) {
  // Both vectors grow together: index f means the same file in each, and in the entries of a
  // component below. The pointers lead into the set's own maps, which must not change while the
  // check runs.
  std::vector<const std::vector<PeakRecord>*> peaks;
  std::vector<QString> names;
  for (const ChromatogramMap* group : {&set.withoutCartridge, &set.withCartridge})
    for (const auto& [path, chromatogram] : *group) {
      peaks.push_back(&chromatogram.peaks.peaks);
      names.push_back(fileName(path));
    }
  if (peaks.size() < 2) return;
  const IdentificationCheck check = checkIdentification(peaks, set.warningSettings.identificationThreshold);
  for (const IdCheckComponent& component : check.components)
    for (size_t f = 0; f < component.entries.size() && f < names.size(); ++f) {
      const IdCheckEntry& e = component.entries[f];
      if (!e.flagged) continue;
      QString what;
      // Two peaks of one name are told first, whatever the deviation. Only then does a finite
      // deviation get its number: 3.5 gets an explicit plus, while -3.5 brings its own minus.
      if (e.twice())
        what = QStringLiteral("%1 пика одного имени (%2)").arg(e.peaks).arg(names[f]);
      else if (std::isfinite(e.deviationPercent))
        what = QStringLiteral("время удерживания %1%2 от медианы (%3)")
                   .arg(e.deviationPercent >= 0 ? QStringLiteral("+") : QString(),
                        formatNumbers(u"%.2f %%", {e.deviationPercent}), names[f]);
      else
        what = QStringLiteral("время удерживания не число (%1)").arg(names[f]);
      // The component name is what later limits this warning to that component's result lines.
      out.push_back({QString::fromLatin1(kWarningIdentification), component.name + QStringLiteral(": ") + what,
                     component.name});
    }
}

void addCalibrationAge(const CCalcSet& set, const LocalDate& localDate, std::vector<CalcWarning>& out) {
  if (set.calibration.empty() || (set.withoutCartridge.empty() && set.withCartridge.empty())) return;
  // A file read only in part may have no analysis time of its own (its incomplete warning
  // says so), and a time of 0 is none recorded: neither is dated.
  const auto dated = [&set](const QString& path, const CChmFile& chromatogram) {
    return set.isComplete(path) && chromatogram.passport.analysisTime > 0;
  };
  std::int64_t latest = 0;
  for (const auto& [path, chromatogram] : set.calibration)
    if (dated(path, chromatogram)) latest = std::max(latest, chromatogram.passport.analysisTime);
  if (latest == 0) return;
  const QDate calibrated = localDate(latest);
  // A negative setting becomes 0, which accepts only samples of the calibration's own day.
  const int allowed = std::clamp(set.warningSettings.calibrationAgeDays, 0, kMaxCalibrationAgeDays);
  // A set, so that several samples of one day give one date, in ascending order.
  std::set<QDate> apart;
  for (const ChromatogramMap* group : {&set.withoutCartridge, &set.withCartridge})
    for (const auto& [path, chromatogram] : *group) {
      if (!dated(path, chromatogram)) continue;
      const QDate sampled = localDate(chromatogram.passport.analysisTime);
      // Validity is tested first because daysTo gives 0 for an invalid date, which would pass as
      // the same day. With 1 day allowed, a calibration on the 10th and a sample on the 8th give
      // -2, so 2 > 1 and the date is listed.
      if (!calibrated.isValid() || !sampled.isValid() || std::llabs(calibrated.daysTo(sampled)) > allowed)
        apart.insert(sampled);
    }
  if (apart.empty()) return;
  QStringList dates;
  for (const QDate& d : apart) dates << (d.isValid() ? dateText(d) : QStringLiteral("?"));
  out.push_back({QString::fromLatin1(kWarningCalibrationAge),
                 QStringLiteral("градуировка %1, пробы %2")
                     .arg(calibrated.isValid() ? dateText(calibrated) : QStringLiteral("?"), dates.join(QStringLiteral(", "))),
                 {}});
}

}  // namespace

QDate systemLocalDate(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).date(); }

std::vector<CalcWarning> pressureWarnings(const QString& gradTyped, double grad, const QString& anTyped, double an) {
  std::vector<CalcWarning> out;
  const auto one = [&out](const char16_t* which, const QString& typed, double value) {
    if (!pressureOutsideUsual(value)) return;
    out.push_back({QString::fromLatin1(kWarningPressure),
                   QStringLiteral("давление %1 %2 мм рт. ст. вне обычных пределов %3–%4 мм рт. ст.")
                       .arg(QString::fromUtf16(which), typed.trimmed())
                       .arg(kUsualPressureLow)
                       .arg(kUsualPressureHigh),
                   {}});
  };
  one(u"при градуировке", gradTyped, grad);
  one(u"при анализе", anTyped, an);
  return out;
}

std::vector<CalcWarning> calculationWarnings(const CCalcSet& set, const LocalDate& localDate) {
  std::vector<CalcWarning> out = pressureWarnings(set.pressureGradText, set.pressureGrad, set.pressureAnText, set.pressureAn);
  addConvergence(set, out);
  addIncomplete(set, out);
  addIdentification(set, out);
  // An empty function would throw when called, so it is replaced by the system's local date.
  addCalibrationAge(set, localDate ? localDate : LocalDate(systemLocalDate), out);
  return out;
}

bool warningConcerns(const CalcWarning& warning, const ResultLine& line) {
  if (warning.component.isEmpty()) return true;
  return namesEqual(line.name, warning.component);
}

QString warningsQuestion(const std::vector<CalcWarning>& warnings) {
  QStringList lines;
  lines << QStringLiteral("Результаты расчёта под предупреждениями:");
  for (const CalcWarning& w : warnings) lines << QStringLiteral("• ") + w.text;
  lines << QString() << QStringLiteral("Составить отчёт?");
  return lines.join(QStringLiteral("\r\n"));
}

// Out-of-range numbers are refused here, not clamped: " 7 " gives 7, while "", "1.5", "-1" and
// "36501" give nothing.
std::optional<int> calibrationAgeDaysOf(const QString& text) {
  bool ok = false;
  const int days = text.trimmed().toInt(&ok);
  if (!ok || days < 0 || days > kMaxCalibrationAgeDays) return std::nullopt;
  return days;
}

}  // namespace mirelka
