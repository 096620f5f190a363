#pragma once

#include "calc/IdentificationCheck.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mirelka {

class CCalcSet;
struct ResultLine;

// What a calculation warns of, one rule for the window, the reports and the command line:
// results that stand, but that a chemist must see before signing them.
//   pressure        a pressure outside the usual bounds (a likely typing error);
//   convergence     the calibration's spread above the limit, or not a number;
//   incomplete      a chromatogram read only in part (damaged);
//   identification  the identification check over the analysis chromatograms of both
//                   lists (at least two files): a retention time beyond the threshold, two
//                   peaks of one name, or a time that is no number (a name missing from
//                   some files does not warn);
//   calibration-age the calendar dates (local time) of the latest calibration run and of an
//                   analysed sample lie more than the allowed days apart, either way.
inline constexpr const char* kWarningPressure = "pressure";
inline constexpr const char* kWarningConvergence = "convergence";
inline constexpr const char* kWarningIncomplete = "incomplete";
inline constexpr const char* kWarningIdentification = "identification";
inline constexpr const char* kWarningCalibrationAge = "calibration-age";

// The calibration may be this many calendar days older or younger than the samples.
inline constexpr int kDefaultCalibrationAgeDays = 1;
// The largest allowed number of days a setting or an option may give.
inline constexpr int kMaxCalibrationAgeDays = 36500;

// The settings the warnings are computed with; the reports record them.
struct WarningSettings {
  int calibrationAgeDays = kDefaultCalibrationAgeDays;
  double identificationThreshold = kDefaultIdentificationThreshold;  // per cent of the median retention time
  bool operator==(const WarningSettings&) const = default;
};

struct CalcWarning {
  QString kind;  // one of the kinds above
  QString text;  // Russian, with the decimal separator in force
  // The component an identification warning concerns (as the file names it); empty: the
  // warning concerns every result line.
  QString component;
  bool operator==(const CalcWarning&) const = default;
};

// The calendar date of a moment (seconds since 1970 UTC) where the laboratory is.
using LocalDate = std::function<QDate(std::int64_t)>;
// The date in the system's local time zone.
QDate systemLocalDate(std::int64_t seconds);

// The warnings of a set after its recalculation, in the order pressure, convergence,
// incomplete, identification, calibration-age; within a kind, in the order of the lists.
std::vector<CalcWarning> calculationWarnings(const CCalcSet& set, const LocalDate& localDate = systemLocalDate);

// The pressure warnings alone, from the typed texts and the pressures taken from them.
std::vector<CalcWarning> pressureWarnings(const QString& gradTyped, double grad, const QString& anTyped, double an);

// Whether a result line is one the warning concerns (identification: the lines of its
// component; every other kind: all lines).
bool warningConcerns(const CalcWarning& warning, const ResultLine& line);

// The operator's question before a report: every warning, one a line, then "Составить
// отчёт?".
QString warningsQuestion(const std::vector<CalcWarning>& warnings);

// The heading of the warnings block of the reports.
inline const QString kWarningsHeading = QStringLiteral("Предупреждения:");

// A number of days from a setting's or an option's text: a whole number from 0 to
// kMaxCalibrationAgeDays; nothing otherwise.
std::optional<int> calibrationAgeDaysOf(const QString& text);

}  // namespace mirelka
