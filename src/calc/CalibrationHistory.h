#pragma once

#include "chromatogram/CChmFile.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace mirelka {

// The calibration history of a laboratory: every calibration chromatogram below a root
// folder, grouped by the calendar day of its analysis, each day's methane factor K and
// spread computed exactly as the calculation computes them for that day's files, and the
// control limits of a Shewhart chart of individual values over the days' K. Beside K, the
// retention time of the methane peak the calculation uses (a column that ages, a carrier-gas
// flow that drifts or a leak moves it long before K moves), with a chart of its own.

// One calibration chromatogram of a day.
struct HistoryFile {
  QString path;
  double K = 0.0;         // methane's concentration over its computed area
  double rt = 0.0;        // the retention time of that methane peak, minutes (NaN: none)
  bool complete = true;   // false: the file could not be read completely and is left
                          // out of the day's figures
};

// What a day is flagged for on the control chart.
enum class HistoryFlag { None, Warning, Action, NoConvergence };
// The flag's name as the command line writes it: "", "warning", "action", "no convergence".
QString historyFlagName(HistoryFlag flag);
// The retention-time chart's flag (Warning or Action) as the command line writes it: "",
// "rt warning", "rt action".
QString historyRtFlagName(HistoryFlag flag);
// The flag as the operator reads it: "", "предупреждение", "действие", "нет сходимости".
QString historyFlagText(HistoryFlag flag);
// A figure of the history as the operator reads it: `decimals` decimals with the decimal
// comma, "н/д" for none (not a finite number).
QString historyNumber(double value, int decimals);

// One calendar day (local time of the passports' analysis times).
struct HistoryDay {
  QDate date;
  std::vector<HistoryFile> files;  // in path order
  bool hasK = false;               // at least one complete file gave the day a K
  double K = 0.0;                  // the calculation's K of the day's complete files
  double spread = 0.0;             // and its spread, in percent
  QString convergence;             // the convergence text the main window shows for them
  bool converged = true;           // the spread is within the convergence limit
  HistoryFlag flag = HistoryFlag::None;
  // The retention time of methane over the same complete files: their mean and their
  // spread (the largest less the smallest), minutes; and the day's flag on its own chart
  // (None, Warning or Action).
  bool hasRt = false;
  double rt = 0.0;
  double rtSpread = 0.0;
  HistoryFlag rtFlag = HistoryFlag::None;
};

// The centre line and limits of the chart of individual values: the mean of the
// reference days' K, and ±2 s (warning) and ±3 s (action), s being the mean moving range
// of consecutive reference days divided by 1.128.
struct ControlLimits {
  bool valid = false;  // at least two reference days with a K
  int referenceDays = 0;
  double centre = 0.0;
  double sigma = 0.0;
  double warningLow = 0.0, warningHigh = 0.0;
  double actionLow = 0.0, actionHigh = 0.0;
};

// Computes the limits from the days' values (K, or the retention time), in day order.
ControlLimits controlLimits(const std::vector<double>& dailyValues);

// A file or folder the history could not use, with the reason, for the operator.
struct HistorySkip {
  QString path;
  QString reason;
};

struct CalibrationHistory {
  QString root;
  // Why the root folder itself could not be opened or listed to its end (then there are no
  // days); empty when it was. Folders below it that fail are skipped with their reasons.
  QString rootError;
  std::vector<HistoryDay> days;  // in date order
  ControlLimits limits;          // of the days' K
  ControlLimits rtLimits;        // of the days' retention time
  std::vector<HistorySkip> skipped;  // folders and files passed over, in path order
  bool cancelled = false;
};

struct HistoryOptions {
  std::optional<QDate> from, to;                 // the days shown (inclusive)
  std::optional<QDate> referenceFrom, referenceTo;  // the reference period of the limits
  // Told how far the work has come (files done of files to read), on the thread that
  // reads; may be empty.
  std::function<void(int done, int total)> progress;
  // Set from another thread to stop early; the result then has cancelled set.
  const std::atomic<bool>* cancel = nullptr;
};

// What the reading of the files gathered: the calibration files of the days shown, each
// with its day and its peak table.
struct HistoryReading {
  struct File {
    QString path;
    QDate date;
    bool complete = false;
    ReadProblem problem;  // why it was not read completely; of the system: not used at all
    bool hasMethane = false;
    double k = 0.0;
    double rt = 0.0;  // the retention time of the methane peak of k
    CChmFile peaksOnly;  // the peak table (areas computed), without the signal
  };
  QString root;
  QString rootError;        // see CalibrationHistory::rootError
  std::vector<File> files;  // in path order
  std::vector<HistorySkip> skipped;
  bool cancelled = false;
};

// The reading: walks `root` recursively (a folder reached twice through symbolic links is
// read once; unreadable folders are skipped and listed), reads every chromatogram's
// passport, then reads whole only the calibration files of the days shown, in parallel.
// A file is known by its device and inode: one reached by several names (symbolic or hard
// links) is read once and counted once, under the first of its paths. A calibration file
// whose analysis time falls on no calendar day (beyond the year 9999, or no time at all)
// is listed as skipped. Safe to run on a worker thread.
HistoryReading readCalibrationHistory(const QString& root, const HistoryOptions& options = {});
// The figures: each day's K, spread and verdict through the calculation itself, its
// retention time of methane, then the limits and the flags of both charts. Runs on the thread that owns the numeric conventions (the
// calculation switches them); they are restored afterwards.
CalibrationHistory finishCalibrationHistory(HistoryReading reading, const HistoryOptions& options = {});
// Both, one after the other.
CalibrationHistory computeCalibrationHistory(const QString& root, const HistoryOptions& options = {});

}  // namespace mirelka
