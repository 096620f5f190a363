#pragma once

#include "calc/CResultTable.h"
#include "calc/CalcWarnings.h"
#include "platform/Fingerprint.h"
#include "chromatogram/CChmFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mirelka {

class SettingsStore;

// Full paths ordered as sequences of 16-bit code units, case-sensitive.
struct PathLess {
  bool operator()(const QString& a, const QString& b) const;
};

using ChromatogramMap = std::map<QString, CChmFile, PathLess>;

// The three groups of chromatograms of an evaluation.
enum class ChromatogramGroup { Calibration, WithoutCartridge, WithCartridge };

// One line of the results list: a name and its value text.
struct ResultLine {
  QString name;
  QString value;
  bool operator==(const ResultLine&) const = default;
};

// What the last recalculation produced for the operator: the convergence text, the
// results list, and the calibration it stood on.
struct CalcOutcome {
  QString convergenceText;
  std::vector<ResultLine> lines;
  double K = 0.0;
  double spread = 0.0;
  double ratio = 0.0;   // pressure at calibration / pressure at analysis
  double factor = 1.0;  // normal-conditions factor
  bool calibrated = false;  // the calibration half ran to its end
  bool calculated = false;  // the concentration half ran
};

// The result of adding one file to a group.
struct AddOutcome {
  bool added = false;           // the file is in the group (now or already)
  bool readCompletely = false;  // the file opened without a failure
  // Why it was not read completely. Of the system (the file could not be opened or read,
  // or its fingerprint could not be taken): the file is not added, whatever it holds. Of
  // the content (a damaged file): added as far as it was read, and noted in `incomplete`.
  ReadProblem problem;
  bool failed() const { return problem.system(); }
};

// A file that could not be added, and why (the system's reason).
struct FailedFile {
  QString path;
  QString reason;
};

// Everything one evaluation works on: three groups of chromatograms, the pressures, the
// normal-conditions mode and one result row per component.
class CCalcSet {
 public:
  static constexpr double kPressureNotSet = -1.0;
  // The warning of a calibration file without a usable methane peak.
  static const QString kNoMethaneWarning;
  // The name of the methane peak of calibration chromatograms.
  static const QString kMethane;
  // A component with this name is neither computed nor listed while the group with the
  // cartridge holds chromatograms.
  static const QString kHydrocarbons;

  virtual ~CCalcSet() = default;

  // Opens the file and adds it to the calibration group when it has a peak named methane
  // with a concentration above 0; otherwise warns the operator, naming the file, and
  // leaves the group as it was. A file the system could not read (or hash) is not added
  // and not warned about: the outcome's problem tells why, for the caller to tell. Numbers
  // are Russian from here on.
  AddOutcome AddCalibration(const QString& path);
  // Opens the file and adds it to an analysis group, whatever it holds, unless the system
  // could not read (or hash) it.
  AddOutcome AddAnalysis(ChromatogramGroup group, const QString& path);
  // The same for a chromatogram already read (the file is not opened again). The set keeps
  // what the calculation and the reports use of a chromatogram: its passport, time axis and
  // peak table, never its samples (a group's entries have none), so that a set of many
  // large files holds no signal and nothing of it is copied when a file is added.
  bool AddCalibrationChromatogram(const QString& path, const CChmFile& chromatogram);
  void AddAnalysisChromatogram(ChromatogramGroup group, const QString& path, const CChmFile& chromatogram);
  void Remove(ChromatogramGroup group, const QString& path);
  void Clear(ChromatogramGroup group);
  ChromatogramMap& groupMap(ChromatogramGroup group);
  const ChromatogramMap& groupMap(ChromatogramGroup group) const;

  // The mode from the index of its choice (0 working-zone air, 1 atmospheric air).
  void SetMode(int index) { mode = index; }
  // A pressure from the text of its box: the leading number under the numeric
  // convention in force (no number gives 0); the text is kept.
  void SetPressureGradText(const QString& text);
  void SetPressureAnText(const QString& text);

  // Calibration on methane and convergence, then concentrations and sums.
  void Recalculate();

  // ---- Life cycle with the settings ---------------------------------------------------
  // Construction of the main window: the result table from the component table, then
  // the per-component values from the settings.
  void Initialize(const SettingsStore& store, const QString& componentTablePath = QString());
  // Opening of the main window: mode, pressures and their texts, then the calibration
  // files of the last run (each through AddCalibration, so one without methane is
  // dropped with its warning). Returns the files taken that could not be read completely;
  // `failed`, when given, receives the files the system could not read (not taken).
  QStringList RestoreAtWindowOpening(const SettingsStore& store, std::vector<FailedFile>* failed = nullptr);
  // Closing of the main window's window: mode and the calibration list.
  void StoreAtWindowClose(SettingsStore& store) const;
  // End of the program: pressures and per-component values.
  void StoreAtEnd(SettingsStore& store) const;
  // The components dialog closed with OK: rows afresh from the table, without the stored
  // per-component values.
  void RebuildResults(const QString& componentTablePath = QString()) { results.Build(componentTablePath); }

  double pressureGrad = kPressureNotSet;
  double pressureAn = kPressureNotSet;
  double saturatedSum = 0.0;
  double unsaturatedSum = 0.0;
  ChromatogramMap calibration;
  ChromatogramMap withoutCartridge;
  ChromatogramMap withCartridge;
  CResultTable results;
  int mode = 0;
  QString pressureGradText;
  QString pressureAnText;

  // The outcome of the last recalculation.
  CalcOutcome outcome;
  // What its warnings are computed with (calculationWarnings); the reports record it.
  WarningSettings warningSettings;

  // Adds a chromatogram already read by readChromatogram (its status, problem and the
  // fingerprint of its bytes) as AddCalibration or AddAnalysis adds the file they read: for a
  // caller that reads each file once for several uses (verify).
  AddOutcome AddRead(ChromatogramGroup group, const QString& path, CChmFile chromatogram, int status,
                     ReadProblem problem, FileFingerprint print);

  // The bytes each file added by path was read from (files added as chromatograms
  // already read have none), for the reports' traceability.
  std::map<QString, FileFingerprint, PathLess> fingerprints;

  // The files of the groups whose content could be read only in part (damaged), with
  // what is damaged: the reports mark them.
  std::map<QString, QString, PathLess> incomplete;
  bool isComplete(const QString& path) const { return incomplete.count(path) == 0; }

 private:
  // Reads the file (and its fingerprint, unless the group has it already) and adds it.
  AddOutcome addRead(ChromatogramGroup group, const QString& path);
  AddOutcome addReadChromatogram(ChromatogramGroup group, const QString& path, CChmFile chromatogram, int status,
                                 ReadProblem problem, std::optional<FileFingerprint> print);
  void noteRead(const QString& path, const ReadProblem& problem);
  void forgetUnused();  // notes of files no group holds any more
};

// Files up to this size are read once, into memory, for both their chromatogram and their
// fingerprint; a larger one is read twice, each reading in pieces.
inline constexpr std::uint64_t kOneReadLimit = std::uint64_t{256} * 1024 * 1024;

// Reads a chromatogram as CChmFile::Open does (the same status and `problem`) and, when
// `print` is given, the fingerprint of the bytes it was read from. A file of up to `limit`
// bytes is read once: its bytes are hashed on another thread while the chromatogram is
// parsed from the same bytes. A larger file is read by CChmFile::Open while fingerprintOf
// reads it on another thread. A file the system could not read gives the fingerprint
// read false with the reason.
int readChromatogram(const QString& path, CChmFile& chromatogram, ReadProblem* problem, FileFingerprint* print,
                     std::uint64_t limit = kOneReadLimit);

// A pressure typed by the operator (mm Hg): the number the whole text writes, with a
// decimal comma or point, spaces around it allowed. A text that is no finite number
// above 0 ("", "abc", "0", "1e400") gives kPressureNotSet: no results are computed from it.
double pressureFromText(const QString& text);
// The pressure itself when it is a finite number above 0, else kPressureNotSet.
double usablePressure(double value);
// The pressures of the air at the workplace and outdoors lie within these bounds (mm Hg).
inline constexpr double kUsualPressureLow = 400.0;
inline constexpr double kUsualPressureHigh = 900.0;
// What is wrong with a pressure, for the operator: empty when nothing is. `value` is the
// pressure taken from `text` (kPressureNotSet when none was). A pressure outside the usual
// bounds is computed with all the same, and told as a likely typing error.
QString pressureProblem(const QString& text, double value);
// Whether a pressure is set (a finite number above 0) but lies outside the usual bounds:
// computed with all the same, and marked in the window, asked about before a report, and
// marked in the reports ("(вне 400–900 мм рт. ст.)").
bool pressureOutsideUsual(double value);
// The mark the reports print beside such a pressure: "(вне 400–900 мм рт. ст.)".
QString unusualPressureMark();

// The methane peak the calibration takes from a chromatogram: the last peak named methane
// with a concentration above 0; null when there is none.
const PeakRecord* methanePeak(const CChmFile& chromatogram);
// The methane factor of one calibration chromatogram, as the calibration takes it: the
// concentration over the computed area of that peak; nothing when there is none.
std::optional<double> methaneFactor(const CChmFile& chromatogram);

// The texts of the results list and of the convergence field: one place for the main
// window, the reports and the command line.
QString convergenceText(double spread, double K);
// Whether the calibration converges at this spread of its files' factors (percent): at
// most 15 %; a spread that is not a number does not.
bool calibrationConverges(double spread);
QString sumValueText(double sum);
QString componentValueText(double conc);

}  // namespace mirelka
