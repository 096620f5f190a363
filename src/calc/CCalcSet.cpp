#include "calc/CCalcSet.h"

#include <QHash>

#include "platform/Messages.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "platform/Parallel.h"
#include "platform/Program.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirelka {

const QString CCalcSet::kNoMethaneWarning =
    QStringLiteral("В хроматограмме должен присутствовать метан с концентрацией больше нуля!");
const QString CCalcSet::kMethane = QStringLiteral("метан");
const QString CCalcSet::kHydrocarbons = QStringLiteral("углеводороды");

bool PathLess::operator()(const QString& a, const QString& b) const {
  const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
  const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
  return std::lexicographical_compare(pa, pa + a.size(), pb, pb + b.size());
}

namespace {

bool hasUsableMethane(const CChmFile& chromatogram) { return methaneFactor(chromatogram).has_value(); }

}  // namespace

ChromatogramMap& CCalcSet::groupMap(ChromatogramGroup group) {
  switch (group) {
    case ChromatogramGroup::Calibration: return calibration;
    case ChromatogramGroup::WithoutCartridge: return withoutCartridge;
    case ChromatogramGroup::WithCartridge: break;
  }
  return withCartridge;
}

const ChromatogramMap& CCalcSet::groupMap(ChromatogramGroup group) const {
  return const_cast<CCalcSet*>(this)->groupMap(group);
}

namespace {

// Files below this size are hashed on this thread after the parsing: handing them to
// another thread would cost more than it saves.
constexpr qsizetype kHashAlongsideFrom = 1024 * 1024;

FileFingerprint unreadFingerprint(const ReadProblem& problem) {
  FileFingerprint f;
  f.error = problem.error;
  f.problem = problem.reason;
  return f;
}

// What the set keeps of a chromatogram read for it: all but the samples.
CChmFile keptOf(CChmFile&& chromatogram) {
  chromatogram.signal.samples = std::vector<float>();
  return std::move(chromatogram);
}

CChmFile keptOf(const CChmFile& chromatogram) {
  CChmFile kept;
  kept.signal.startTime = chromatogram.signal.startTime;
  kept.signal.step = chromatogram.signal.step;
  kept.secondStep = chromatogram.secondStep;
  kept.passport = chromatogram.passport;
  kept.peaks = chromatogram.peaks;
  return kept;
}

// Why the fingerprint could not be taken; none when it was (or none was needed). A file
// without its fingerprint is never added: its report could not prove it.
ReadProblem fingerprintProblem(const std::optional<FileFingerprint>& print) {
  if (!print) return {};
  const FileFingerprint& f = *print;
  if (f.read && !f.sha256.isEmpty()) return {};
  ReadProblem problem = f.error != 0 ? ReadProblem::ofSystem(f.error) : ReadProblem::ofSystem(QString());
  problem.reason = QStringLiteral("SHA-256 не вычислен: %1")
                       .arg(f.problem.isEmpty() ? QStringLiteral("не удалось вычислить SHA-256") : f.problem);
  return problem;
}

}  // namespace

int readChromatogram(const QString& path, CChmFile& chromatogram, ReadProblem* problem, FileFingerprint* print,
                     std::uint64_t limit) {
  ReadProblem why;
  const auto done = [&](int status) {
    if (problem) *problem = std::move(why);
    return status;
  };
  if (!print) return done(chromatogram.Open(path, &why));
  // libcrypto is opened (the first time) here, on the calling thread, rather than by the
  // thread that hashes alongside the parsing: no library is loaded while another thread
  // of this reading runs.
  sha256Unavailable();
  CompoundFile file;
  file.openWhole(path, limit);
  const QByteArray* read = file.bytesRead();
  if (!read) {
    if (file.problem().system()) {
      // Nothing was read: no chromatogram and no fingerprint.
      *print = unreadFingerprint(file.problem());
      return done(chromatogram.Read(file, path, &why));
    }
    // Beyond the limit (or no regular file): read twice, side by side.
    Alongside<FileFingerprint> taken([&path] { return fingerprintOf(path); });
    const int status = chromatogram.Read(file, path, &why);
    *print = taken.result();
    return done(status);
  }
  // One reading: the bytes hashed as they lie in memory, while the chromatogram is parsed
  // from them on this thread. They stay in memory until both are done.
  const QByteArray bytes = *read;
  const QByteArrayView view(bytes);
  const std::int64_t modified = file.modifiedAfterRead();
  const auto take = [view, modified] { return fingerprintOfBytes(view, modified); };
  std::optional<Alongside<FileFingerprint>> hashed;
  if (bytes.size() >= kHashAlongsideFrom) hashed.emplace(take);
  const int status = chromatogram.Read(file, path, &why);
  *print = hashed ? hashed->result() : take();
  return done(status);
}

AddOutcome CCalcSet::addRead(ChromatogramGroup group, const QString& path) {
  ChromatogramMap& map = groupMap(group);
  // A file already in the group keeps the fingerprint of the bytes it was read from.
  const bool known = map.count(path) > 0;
  std::optional<FileFingerprint> print;
  if (!known) print.emplace();
  CChmFile chromatogram;
  ReadProblem problem;
  const int status = readChromatogram(path, chromatogram, &problem, print ? &*print : nullptr);
  return addReadChromatogram(group, path, std::move(chromatogram), status, std::move(problem), std::move(print));
}

AddOutcome CCalcSet::AddRead(ChromatogramGroup group, const QString& path, CChmFile chromatogram, int status,
                             ReadProblem problem, FileFingerprint print) {
  if (group == ChromatogramGroup::Calibration) setAllCategoriesRussian();
  return addReadChromatogram(group, path, std::move(chromatogram), status, std::move(problem), std::move(print));
}

AddOutcome CCalcSet::addReadChromatogram(ChromatogramGroup group, const QString& path, CChmFile chromatogram, int status,
                                         ReadProblem problem, std::optional<FileFingerprint> print) {
  ChromatogramMap& map = groupMap(group);
  const bool known = map.count(path) > 0;
  AddOutcome outcome;
  outcome.problem = std::move(problem);
  outcome.readCompletely = status != 0;
  // What the system could not read is no chromatogram at all: never taken, never judged.
  if (outcome.failed()) return outcome;
  if (ReadProblem unhashed = fingerprintProblem(print)) {
    outcome.problem = std::move(unhashed);
    return outcome;
  }
  // One fingerprint a path, whichever groups hold it (the reports record one): a path
  // another group holds already is taken only from the same bytes.
  if (print) {
    const auto held = fingerprints.find(path);
    if (held != fingerprints.end() && held->second.sha256 != print->sha256) {
      outcome.problem =
          ReadProblem::ofSystem(QStringLiteral("файл изменён после того, как был добавлен в другой список"));
      return outcome;
    }
  }
  if (group == ChromatogramGroup::Calibration && !hasUsableMethane(chromatogram)) {
    // A damaged file that cannot be read lacks methane. Several files may be added at once:
    // the warning names the one refused.
    showMessage(kNoMethaneWarning + QStringLiteral("\r\n") + path, programName(), MessageIcon::Warning);
    return outcome;
  }
  outcome.added = true;
  if (known || !print) return outcome;  // a path already present keeps its entry
  map.try_emplace(path, keptOf(std::move(chromatogram)));
  fingerprints[path] = std::move(*print);
  noteRead(path, outcome.problem);
  return outcome;
}

void CCalcSet::noteRead(const QString& path, const ReadProblem& problem) {
  if (problem.content()) incomplete[path] = problem.reason;
  else incomplete.erase(path);
}

AddOutcome CCalcSet::AddCalibration(const QString& path) {
  setAllCategoriesRussian();
  return addRead(ChromatogramGroup::Calibration, path);
}

bool CCalcSet::AddCalibrationChromatogram(const QString& path, const CChmFile& chromatogram) {
  setAllCategoriesRussian();
  if (!hasUsableMethane(chromatogram)) {
    showMessage(kNoMethaneWarning, programName(), MessageIcon::Warning);
    return false;
  }
  if (calibration.count(path) == 0) calibration.try_emplace(path, keptOf(chromatogram));
  return true;
}

AddOutcome CCalcSet::AddAnalysis(ChromatogramGroup group, const QString& path) { return addRead(group, path); }

void CCalcSet::AddAnalysisChromatogram(ChromatogramGroup group, const QString& path, const CChmFile& chromatogram) {
  ChromatogramMap& map = groupMap(group);
  if (map.count(path) == 0) map.try_emplace(path, keptOf(chromatogram));
}

void CCalcSet::Remove(ChromatogramGroup group, const QString& path) {
  groupMap(group).erase(path);
  forgetUnused();
}

void CCalcSet::Clear(ChromatogramGroup group) {
  groupMap(group).clear();
  forgetUnused();
}

void CCalcSet::forgetUnused() {
  std::erase_if(incomplete, [this](const auto& entry) {
    return calibration.count(entry.first) == 0 && withoutCartridge.count(entry.first) == 0 &&
           withCartridge.count(entry.first) == 0;
  });
}

void CCalcSet::SetPressureGradText(const QString& text) {
  pressureGradText = text;
  pressureGrad = parseLeadingDouble(text);
}

void CCalcSet::SetPressureAnText(const QString& text) {
  pressureAnText = text;
  pressureAn = parseLeadingDouble(text);
}

const PeakRecord* methanePeak(const CChmFile& chromatogram) {
  const PeakRecord* methane = nullptr;
  for (const PeakRecord& peak : chromatogram.peaks.peaks)
    if (namesEqual(peak.name, CCalcSet::kMethane) && peak.concentration > 0) methane = &peak;
  return methane;
}

std::optional<double> methaneFactor(const CChmFile& chromatogram) {
  const PeakRecord* methane = methanePeak(chromatogram);
  if (!methane) return std::nullopt;
  return methane->concentration / methane->area;
}

double usablePressure(double value) {
  return std::isfinite(value) && value > 0 ? value : CCalcSet::kPressureNotSet;
}

double pressureFromText(const QString& text) { return usablePressure(parseTypedNumber(text)); }

QString pressureProblem(const QString& text, double value) {
  const QString notSet = QStringLiteral("Давление не задано: рассчитывается только сходимость калибровки.");
  const QString number = text.trimmed();
  if (value == CCalcSet::kPressureNotSet || !std::isfinite(value) || value <= 0) {
    if (number.isEmpty() || number == QStringLiteral("-")) return notSet;
    if (std::isnan(parseTypedNumber(number))) return QStringLiteral("«%1» — не число. ").arg(number) + notSet;
    return QStringLiteral("Давление должно быть конечным числом больше 0 (мм рт.ст.). ") + notSet;
  }
  if (pressureOutsideUsual(value))
    return QStringLiteral("Давление %1 мм рт.ст. вне обычных пределов %2–%3 мм рт.ст.: проверьте, нет ли опечатки. "
                          "Результаты рассчитаны с этим давлением.")
        .arg(number.isEmpty() ? QString::number(value) : number)
        .arg(kUsualPressureLow)
        .arg(kUsualPressureHigh);
  return QString();
}

bool pressureOutsideUsual(double value) {
  return usablePressure(value) != CCalcSet::kPressureNotSet && (value < kUsualPressureLow || value > kUsualPressureHigh);
}

QString unusualPressureMark() {
  return QStringLiteral("(вне %1–%2 мм рт. ст.)").arg(kUsualPressureLow).arg(kUsualPressureHigh);
}

// ---- Texts ---------------------------------------------------------------------------------

bool calibrationConverges(double spread) { return spread <= 15; }

QString convergenceText(double spread, double K) {
  if (spread == 0) return {};  // a single file, or every file with the same factor
  if (calibrationConverges(spread))
    return formatNumbers(u"Сходимость калибровки есть (%.2f%%), K=%.2f", {spread, K});
  // Above the limit, or a spread that is not a number.
  return formatNumbers(u"НЕТ сходимости калибровки (%.2f%%), K=%.2f", {spread, K});
}

QString sumValueText(double sum) { return formatNumbers(u"%.4f±%.4f мг/м3", {sum, sum * 0.23}); }

QString componentValueText(double conc) { return formatNumbers(u"%.4f±%1.4f мг/м3", {conc, conc * 0.23}); }

// ---- Recalculation ------------------------------------------------------------------------

void CCalcSet::Recalculate() {
  // Every number from here on is shown with the decimal comma.
  setAllCategoriesRussian();
  outcome = CalcOutcome{};
  if (results.tableUnread) return;  // no component table, no calculation
  if (calibration.empty()) return;  // rows and sums keep the last complete calculation

  // --- Calibration on methane and its convergence ---
  const double ratio = pressureGrad / pressureAn;
  const double factor = mode != 0 ? 1.07 : 1.0;
  double minK = 1.7976931348623157e308;
  double maxK = 2.2250738585072014e-308;
  double sumInv = 0.0;
  int n = 0;
  for (const auto& [path, chromatogram] : calibration) {
    const std::optional<double> methane = methaneFactor(chromatogram);
    if (!methane) return;
    const double k = *methane;
    // Comparisons in this form keep the running extremes when k is not a number.
    minK = k < minK ? k : minK;
    maxK = k > maxK ? k : maxK;
    ++n;
    sumInv += 1.0 / k;
  }
  double K = 0.0;
  double spread = 0.0;
  if (sumInv != 0) {
    K = n / sumInv;  // the harmonic mean of the per-file factors
    spread = (maxK - minK) / K * 100;
  }
  outcome.K = K;
  outcome.spread = spread;
  outcome.ratio = ratio;
  outcome.factor = factor;
  outcome.calibrated = true;
  outcome.convergenceText = convergenceText(spread, K);
  if (pressureGrad == kPressureNotSet || pressureAn == kPressureNotSet) return;

  // --- Concentrations and sums ---
  for (CResultRow& row : results.rows) {
    row.nWithout = row.nWith = row.areaWithout = row.areaWith = 0;
  }
  // The rows of each name (letter case folded), in table order: a peak goes straight to
  // the rows of its name instead of being compared with every row. This runs at every
  // keystroke in a pressure box.
  QHash<QString, std::vector<CResultRow*>> rowsByName;
  for (CResultRow& row : results.rows) rowsByName[row.name.toCaseFolded()].push_back(&row);
  auto runningMeans = [&rowsByName](const ChromatogramMap& group, double CResultRow::*count,
                                    double CResultRow::*mean) {
    for (const auto& [path, chromatogram] : group) {
      for (const PeakRecord& peak : chromatogram.peaks.peaks) {
        const auto found = rowsByName.constFind(peak.name.toCaseFolded());
        if (found == rowsByName.constEnd()) continue;
        for (CResultRow* row : *found) {
          if (!namesEqual(row->name, peak.name)) continue;
          row->*mean = (row->*count * row->*mean + peak.area) / (row->*count + 1);
          row->*count = row->*count + 1;
        }
      }
    }
  };
  runningMeans(withoutCartridge, &CResultRow::nWithout, &CResultRow::areaWithout);
  runningMeans(withCartridge, &CResultRow::nWith, &CResultRow::areaWith);

  const bool cartridge = !withCartridge.empty();
  auto excluded = [&](const CResultRow& row) { return cartridge && namesEqual(row.name, kHydrocarbons); };
  double h = 0.0;
  double l = 0.0;
  for (CResultRow& row : results.rows) {
    if (row.group == 0) {
      h += row.areaWith;
      l += row.areaWithout;
    } else if (row.group == 1) {
      l += row.areaWithout;
    }
    if (!excluded(row)) row.conc = row.areaWithout * row.coef * K * ratio * factor;
  }
  saturatedSum = h * 0.75 * K * ratio * factor;
  unsaturatedSum = (l - h) * 0.88 * K * ratio * factor;

  if (cartridge) {
    outcome.lines.push_back({QStringLiteral("предельные углеводороды "), sumValueText(saturatedSum)});
    if (!withoutCartridge.empty())
      outcome.lines.push_back({QStringLiteral("непредельные углеводороды"), sumValueText(unsaturatedSum)});
  }
  for (const CResultRow& row : results.rows) {
    if (row.conc > 0 && !excluded(row)) outcome.lines.push_back({row.name, componentValueText(row.conc)});
  }
  outcome.calculated = true;
}

// ---- Life cycle with the settings ---------------------------------------------------------

void CCalcSet::Initialize(const SettingsStore& store, const QString& componentTablePath) {
  results.Build(componentTablePath);
  results.LoadParams(store);
}

QStringList CCalcSet::RestoreAtWindowOpening(const SettingsStore& store, std::vector<FailedFile>* failed) {
  mode = store.normalConditionsMode();
  if (auto p = store.pressureGrad()) pressureGrad = *p;
  if (auto p = store.pressureAn()) pressureAn = *p;
  auto text = [](double pressure) {
    return pressure > 0 ? formatNumbers(u"%.1f", {pressure}) : QStringLiteral(" - ");
  };
  pressureGradText = text(pressureGrad);
  pressureAnText = text(pressureAn);
  QStringList partial;
  for (const QString& path : store.calibrationFiles()) {
    const AddOutcome outcome = AddCalibration(path);
    if (outcome.added && !outcome.readCompletely) partial << path;
    if (outcome.failed() && failed) failed->push_back({path, outcome.problem.reason});
  }
  return partial;
}

void CCalcSet::StoreAtWindowClose(SettingsStore& store) const {
  store.setNormalConditionsMode(mode);
  QStringList paths;
  for (const auto& entry : calibration) paths << entry.first;
  store.setCalibrationFiles(paths);
}

void CCalcSet::StoreAtEnd(SettingsStore& store) const {
  store.setPressureGrad(pressureGrad);
  store.setPressureAn(pressureAn);
  results.SaveParams(store);
}

}  // namespace mirelka
