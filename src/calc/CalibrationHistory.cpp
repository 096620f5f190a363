#include "calc/CalibrationHistory.h"

#include "browser/Catalogue.h"
#include "calc/CCalcSet.h"
#include "chromatogram/CChmFile.h"
#include "chromatogram/CPassport.h"
#include "chromatogram/StreamErrors.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "platform/Parallel.h"
#include "platform/Program.h"
#include "platform/SystemError.h"

#include <QDateTime>
#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace mirelka {

namespace {

// Files read in one batch between two progress reports and cancel checks.
constexpr int kBatch = 32;

const QString kFolderUnreadable = QStringLiteral("папка не читается");
const QString kFolderSeen = QStringLiteral("папка уже прочитана по другому пути (цикл символических ссылок)");
const QString kPassportUnreadable = QStringLiteral("паспорт не читается");
const QString kFileUnreadable = QStringLiteral("файл не читается");
const QString kNoMethane = QStringLiteral("нет пика метана с концентрацией выше 0");
const QString kOutsideCalendar = QStringLiteral("время анализа в паспорте не приходится ни на один день календаря");

bool isChromatogramName(const QString& name) { return name.endsWith(QStringLiteral(".stg"), Qt::CaseInsensitive); }

// A reason of the history with the system's words for it.
QString withReason(const QString& what, const QString& why) { return what + QStringLiteral(": ") + why; }

// Every chromatogram file below `root`. Each folder is read once, whatever the number of
// paths (symbolic links) that lead to it, so a link loop ends. A folder that cannot be
// opened or listed to its end is skipped with the system's reason, its files and folders
// with it (what it listed before the error is not used); `rootError` gets the reason when
// that folder is the root.
void collectFiles(const QString& root, QStringList& files, std::vector<HistorySkip>& skipped, QString& rootError) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<QString> pending{root};
  const auto unreadable = [&](const QString& folder, int error) {
    skipped.push_back({folder, withReason(kFolderUnreadable, systemErrorText(error))});
    if (folder == root) rootError = systemErrorText(error);
  };
  while (!pending.empty()) {
    const QString folder = pending.back();
    pending.pop_back();
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
      unreadable(folder, errno);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      unreadable(folder, ENOTDIR);
      continue;
    }
    if (!seen.insert({st.st_dev, st.st_ino}).second) {
      skipped.push_back({folder, kFolderSeen});
      continue;
    }
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
      unreadable(folder, errno != 0 ? errno : EIO);
      continue;
    }
    std::vector<QString> subfolders;
    QStringList found;
    int listingError = 0;
    for (;;) {
      // readdir tells its end and its errors apart only by errno.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) {
        listingError = errno;  // never taken for the end of the folder
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const QString path = joinPath(folder, QFile::decodeName(name));
      unsigned char type = entry->d_type;
      if (type == DT_LNK || type == DT_UNKNOWN) {
        // A link counts as what it leads to; a broken one is nothing.
        struct stat target {};
        if (::stat(QFile::encodeName(path).constData(), &target) != 0) continue;
        type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) subfolders.push_back(path);
      else if (type == DT_REG && isChromatogramName(path)) found << path;
    }
    ::closedir(dir);
    if (listingError != 0) {
      unreadable(folder, listingError);
      continue;
    }
    files << found;
    // Depth first, in name order.
    std::sort(subfolders.begin(), subfolders.end(), std::greater<>());
    pending.insert(pending.end(), subfolders.begin(), subfolders.end());
  }
  std::sort(files.begin(), files.end());
}

// A file, by its device and inode.
using FileId = std::pair<std::uint64_t, std::uint64_t>;

struct PassportLook {
  bool read = false;
  ReadProblem problem;
  bool calibration = false;
  std::int64_t analysisTime = 0;
  bool known = false;    // the opening learnt the file's device and inode
  FileId id;
  bool claimed = false;  // this path is the one the file was read by
};

// The files of a history already claimed for reading, by device and inode: a file reached
// by several names is read once (two readings side by side would meet each other's lock).
class FileClaims {
 public:
  bool claim(const FileId& id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return claimed_.insert(id).second;
  }

 private:
  std::mutex mutex_;
  std::set<FileId> claimed_;
};

// The calendar day of an analysis time (local time), or nothing when no day of the
// calendar the history writes (years 1 to 9999) holds it.
std::optional<QDate> analysisDay(std::int64_t seconds) {
  const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
  return date;
}

using CalibrationRead = HistoryReading::File;

CalibrationRead readCalibration(const QString& path) {
  CalibrationRead r;
  r.path = path;
  CChmFile chromatogram;
  r.complete = chromatogram.Open(path, &r.problem) != 0;
  const std::optional<double> k = methaneFactor(chromatogram);
  r.hasMethane = k.has_value();
  r.k = k.value_or(0.0);
  const PeakRecord* methane = methanePeak(chromatogram);
  r.rt = methane ? methane->retentionTime : std::nan("");
  // Only the peaks are needed for the day's figures: the signal is let go at once, so
  // memory follows the number of files, not their size.
  r.peaksOnly.peaks = std::move(chromatogram.peaks);
  return r;
}

// Runs `work` over `items` on up to `threads` threads, a batch at a time, reporting
// progress and stopping early when asked. Returns false when cancelled. The threads are
// its own, not Qt's pool's: one the system cannot make leaves its items to the others.
template <typename Result, typename Work>
bool mapInBatches(int threads, const QStringList& items, std::vector<Result>& out, Work work,
                  const HistoryOptions& options, int& done, int total) {
  out.reserve(static_cast<size_t>(items.size()));
  for (qsizetype start = 0; start < items.size(); start += kBatch) {
    if (options.cancel && options.cancel->load()) return false;
    const qsizetype count = std::min<qsizetype>(kBatch, items.size() - start);
    const size_t first = out.size();
    out.resize(first + static_cast<size_t>(count));
    forEachInParallel(static_cast<size_t>(count), threads, [&](size_t i) {
      out[first + i] = work(items[start + static_cast<qsizetype>(i)]);
    });
    done += static_cast<int>(count);
    if (options.progress) options.progress(done, total);
  }
  return true;
}

bool inRange(const QDate& date, const std::optional<QDate>& from, const std::optional<QDate>& to) {
  return (!from || date >= *from) && (!to || date <= *to);
}

bool shown(const QDate& date, const HistoryOptions& o) { return inRange(date, o.from, o.to); }

// A day of the reference period: the period given, or every day shown. The period may lie
// outside the days shown (the limits of last quarter over this month's days).
bool inReference(const QDate& date, const HistoryOptions& o) {
  if (!o.referenceFrom && !o.referenceTo) return shown(date, o);
  return inRange(date, o.referenceFrom, o.referenceTo);
}

}  // namespace

QString historyFlagName(HistoryFlag flag) {
  switch (flag) {
    case HistoryFlag::Warning: return QStringLiteral("warning");
    case HistoryFlag::Action: return QStringLiteral("action");
    case HistoryFlag::NoConvergence: return QStringLiteral("no convergence");
    case HistoryFlag::None: break;
  }
  return {};
}

QString historyRtFlagName(HistoryFlag flag) {
  switch (flag) {
    case HistoryFlag::Warning: return QStringLiteral("rt warning");
    case HistoryFlag::Action: return QStringLiteral("rt action");
    case HistoryFlag::NoConvergence:
    case HistoryFlag::None: break;
  }
  return {};
}

QString historyFlagText(HistoryFlag flag) {
  switch (flag) {
    case HistoryFlag::Warning: return QStringLiteral("предупреждение");
    case HistoryFlag::Action: return QStringLiteral("действие");
    case HistoryFlag::NoConvergence: return QStringLiteral("нет сходимости");
    case HistoryFlag::None: break;
  }
  return {};
}

QString historyNumber(double value, int decimals) {
  if (!std::isfinite(value)) return QStringLiteral("н/д");
  return QString::number(value, 'f', decimals).replace(u'.', u',');
}

ControlLimits controlLimits(const std::vector<double>& dailyValues) {
  ControlLimits limits;
  limits.referenceDays = static_cast<int>(dailyValues.size());
  if (dailyValues.size() < 2) return limits;
  double sum = 0.0;
  for (double v : dailyValues) sum += v;
  double movingRange = 0.0;
  for (size_t i = 1; i < dailyValues.size(); ++i) movingRange += std::fabs(dailyValues[i] - dailyValues[i - 1]);
  limits.centre = sum / static_cast<double>(dailyValues.size());
  limits.sigma = movingRange / static_cast<double>(dailyValues.size() - 1) / 1.128;
  limits.warningLow = limits.centre - 2 * limits.sigma;
  limits.warningHigh = limits.centre + 2 * limits.sigma;
  limits.actionLow = limits.centre - 3 * limits.sigma;
  limits.actionHigh = limits.centre + 3 * limits.sigma;
  limits.valid = std::isfinite(limits.centre) && std::isfinite(limits.sigma);
  return limits;
}

HistoryReading readCalibrationHistory(const QString& root, const HistoryOptions& options) {
  HistoryReading reading;
  reading.root = root;
  QStringList files;
  collectFiles(root, files, reading.skipped, reading.rootError);
  if (!reading.rootError.isEmpty()) return reading;  // nothing of the root could be read

  // Passports first: only calibration files are read whole. Each file is read by the
  // first of its names to reach it; the opening tells its device and inode.
  int done = 0;
  int total = static_cast<int>(files.size());
  std::vector<PassportLook> looks;
  FileClaims claims;
  const auto look = [claims = &claims](const QString& path) {
    PassportLook l;
    CPassport passport;
    CompoundFile::FileStatus status;
    try {
      l.read = passport.ReadFromFile(path, QStringLiteral("Passport"), &status, [&](const CompoundFile::FileStatus& known) {
        l.claimed = claims->claim({known.device, known.inode});
        return l.claimed;
      }, false, &l.problem);
    } catch (const MemoryError&) {
      l.read = false;  // a passport too large for memory is a passport that cannot be read
      l.problem = ReadProblem::ofSystem(ENOMEM);
    }
    l.known = status.known;
    l.id = {status.device, status.inode};
    l.calibration = passport.isCalibration != 0;
    l.analysisTime = passport.analysisTime;
    return l;
  };
  // Passports are small reads, mostly waiting for the disk or the network: on the folder
  // scan's pool of file reads.
  if (!mapInBatches(ScanReadPool().maxThreadCount(), files, looks, look, options, done, total)) {
    reading.cancelled = true;
    return reading;
  }
  // One file under several names: counted once, under its first path (the paths are in
  // order), with what the name that read it found, whichever name that was.
  std::map<FileId, size_t> firstName;
  std::vector<bool> another(looks.size(), false);
  for (size_t i = 0; i < looks.size(); ++i) {
    if (!looks[i].known) continue;
    const auto [first, isFirst] = firstName.emplace(looks[i].id, i);
    if (isFirst) continue;
    another[i] = true;
    if (looks[i].claimed) looks[first->second] = looks[i];
  }
  QStringList calibrations;
  std::vector<QDate> dates;
  for (qsizetype i = 0; i < files.size(); ++i) {
    if (another[static_cast<size_t>(i)]) continue;
    const PassportLook& l = looks[static_cast<size_t>(i)];
    if (!l.read) {
      // The system's reason where the system failed: the file may be a good one, not read.
      reading.skipped.push_back(
          {files[i], l.problem.system() ? withReason(kPassportUnreadable, l.problem.reason) : kPassportUnreadable});
      continue;
    }
    if (!l.calibration) continue;
    const std::optional<QDate> date = analysisDay(l.analysisTime);
    if (!date) {
      reading.skipped.push_back({files[i], kOutsideCalendar});
      continue;
    }
    if (!(shown(*date, options) || inReference(*date, options))) continue;
    calibrations << files[i];
    dates.push_back(*date);
  }

  total = done + static_cast<int>(calibrations.size());
  // Whole files, one a processor, so that the files in memory stay few.
  if (!mapInBatches(QThreadPool::globalInstance()->maxThreadCount(), calibrations, reading.files, readCalibration, options, done, total)) {
    reading.cancelled = true;
    reading.files.clear();
    return reading;
  }
  for (size_t i = 0; i < reading.files.size(); ++i) reading.files[i].date = dates[i];
  return reading;
}

CalibrationHistory finishCalibrationHistory(HistoryReading reading, const HistoryOptions& options) {
  CalibrationHistory history;
  history.root = reading.root;
  history.rootError = reading.rootError;
  history.skipped = std::move(reading.skipped);
  history.cancelled = reading.cancelled;
  if (history.cancelled) return history;
  const NumericConventionGuard conventions;  // the calculation switches them

  // The days, with each one's files in path order.
  std::map<QDate, std::vector<const CalibrationRead*>> byDay;
  for (const CalibrationRead& r : reading.files) {
    // A file the system could not read is no part of its day: skipped with the reason, as
    // a folder that could not be read (what was read of it says nothing).
    if (r.problem.system()) {
      history.skipped.push_back({r.path, withReason(kFileUnreadable, r.problem.reason)});
      continue;
    }
    if (r.complete && !r.hasMethane) {
      if (shown(r.date, options)) history.skipped.push_back({r.path, kNoMethane});
      continue;
    }
    byDay[r.date].push_back(&r);
  }
  for (auto& [date, files] : byDay) {
    HistoryDay day;
    day.date = date;
    // The day's K, spread and verdict are the calculation's own for its complete files.
    CCalcSet set;
    double rtSum = 0.0, rtLow = INFINITY, rtHigh = -INFINITY;
    int rtCount = 0;
    for (const CalibrationRead* r : files) {
      day.files.push_back({r->path, r->hasMethane ? r->k : std::nan(""), r->hasMethane ? r->rt : std::nan(""),
                           r->complete});
      if (!r->complete) continue;
      set.AddCalibrationChromatogram(r->path, r->peaksOnly);
      // The retention times of the same files whose factors make the day's K.
      rtSum += r->rt;
      rtLow = std::min(rtLow, r->rt);
      rtHigh = std::max(rtHigh, r->rt);
      ++rtCount;
    }
    if (!set.calibration.empty()) {
      set.Recalculate();
      day.hasK = set.outcome.calibrated;
      day.K = set.outcome.K;
      day.spread = set.outcome.spread;
      day.convergence = set.outcome.convergenceText;
      day.converged = calibrationConverges(day.spread);
    }
    if (rtCount > 0) {
      day.hasRt = true;
      day.rt = rtSum / rtCount;
      day.rtSpread = std::isfinite(day.rt) ? rtHigh - rtLow : std::nan("");
    }
    history.days.push_back(std::move(day));
  }
  std::sort(history.skipped.begin(), history.skipped.end(),
            [](const HistorySkip& a, const HistorySkip& b) { return a.path < b.path; });

  // The limits from the reference period, then the flags of every day shown.
  std::vector<double> reference, rtReference;
  for (const HistoryDay& day : history.days) {
    if (!inReference(day.date, options)) continue;
    if (day.hasK && std::isfinite(day.K)) reference.push_back(day.K);
    if (day.hasRt && std::isfinite(day.rt)) rtReference.push_back(day.rt);
  }
  history.limits = controlLimits(reference);
  history.rtLimits = controlLimits(rtReference);
  // Days read for the reference period only are not shown.
  std::erase_if(history.days, [&](const HistoryDay& day) { return !shown(day.date, options); });

  const ControlLimits& l = history.limits;
  for (HistoryDay& day : history.days) {
    if (!day.hasK) continue;
    // An action-limit breach outranks the day's own convergence, which outranks a warning.
    if (l.valid && (day.K < l.actionLow || day.K > l.actionHigh || !std::isfinite(day.K)))
      day.flag = HistoryFlag::Action;
    else if (!day.converged)
      day.flag = HistoryFlag::NoConvergence;
    else if (l.valid && (day.K < l.warningLow || day.K > l.warningHigh))
      day.flag = HistoryFlag::Warning;
  }
  // The retention time on its own chart: an action-limit breach outranks a warning.
  const ControlLimits& rl = history.rtLimits;
  for (HistoryDay& day : history.days) {
    if (!day.hasRt || !rl.valid) continue;
    if (day.rt < rl.actionLow || day.rt > rl.actionHigh || !std::isfinite(day.rt))
      day.rtFlag = HistoryFlag::Action;
    else if (day.rt < rl.warningLow || day.rt > rl.warningHigh)
      day.rtFlag = HistoryFlag::Warning;
  }
  return history;
}

CalibrationHistory computeCalibrationHistory(const QString& root, const HistoryOptions& options) {
  return finishCalibrationHistory(readCalibrationHistory(root, options), options);
}

}  // namespace mirelka
