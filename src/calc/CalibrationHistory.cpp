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

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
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

// A calibration file read whole from its opening (on a share it was read whole when it was
// opened: nothing is read again).
CalibrationRead readCalibration(const CompoundFile& file, const QString& path) {
  CalibrationRead r;
  r.path = path;
  CChmFile chromatogram;
  r.complete = chromatogram.Read(file, path, &r.problem) != 0;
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

bool inRange(const QDate& date, const std::optional<QDate>& from, const std::optional<QDate>& to);
bool shown(const QDate& date, const HistoryOptions& o);
bool inReference(const QDate& date, const HistoryOptions& o);

// A path's order as a walk of the tree in name order meets it: folder by folder, so that
// "b/x" comes before "b-again" ('/' before every other character).
bool walkedBefore(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == u'/') return true;
    if (b[i] == u'/') return false;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

// A folder held open while its files and folders are opened by their names in it: on a
// share, no folder on the way is asked for again.
struct OpenFolder {
  DIR* dir = nullptr;
  explicit OpenFolder(DIR* d) : dir(d) {}
  ~OpenFolder() { ::closedir(dir); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return ::dirfd(dir); }
};
using FolderRef = std::shared_ptr<const OpenFolder>;

// One chromatogram file of the tree: where it is, what its passport said, and the file
// read whole when it is a calibration of a day the history wants.
struct TreeFile {
  int folder = 0;  // its folder's node
  QString name;
  PassportLook look;
  std::optional<CalibrationRead> calibration;
};

// The walk of the tree below the root: folders listed side by side and every file read as
// soon as its folder is listed, on the pool of file reads. Each file costs one look-up (of
// its name in its open folder), one opening and, on a share, one read of the whole file:
// the passport and, for a calibration, the chromatogram come from the same opening. Files
// are started before further folders and deeper folders before shallower ones, so that
// the folders held open stay few.
class TreeWalk {
 public:
  TreeWalk(const QString& root, const HistoryOptions& options)
      : options_(options), tasks_(ScanReadThreads()), whole_(OnNetworkFileSystem(root)) {
    nodes_.push_back({-1, root});
  }

  // Walks the tree; returns when every folder and file is done (or given up, when
  // cancelled). Progress is told from the calling thread.
  void run() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      startFolder(0, nullptr, 0);
    }
    int told = -1;
    tasks_.run([this, &told] {
      std::unique_lock<std::mutex> lock(mutex_);
      const bool finished = pending_ == 0;
      if (options_.progress && done_ != told && (finished || done_ - told >= kBatch) && !cancelled()) {
        told = done_;
        const int done = done_, total = total_;
        lock.unlock();
        options_.progress(done, total);
      }
    });
  }

  bool cancelled() const { return options_.cancel && options_.cancel->load(); }

  // Every file found, by path in name order, and the folders skipped; the root's error.
  void finish(QStringList& paths, std::vector<TreeFile>& files, std::vector<HistorySkip>& skipped, QString& rootError) {
    std::vector<size_t> order(files_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<QString> filePaths(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) filePaths[i] = joinPath(pathOf(files_[i].folder), files_[i].name);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return filePaths[a] < filePaths[b]; });
    for (size_t i : order) {
      paths << filePaths[i];
      files.push_back(std::move(files_[i]));
      if (files.back().calibration) files.back().calibration->path = filePaths[i];
    }
    for (const auto& [node, reason] : folderSkips_) skipped.push_back({pathOf(node), reason});
    rootError = rootError_;
  }

 private:
  struct Node {
    int parent;    // -1 for the root
    QString name;  // the root's whole path
  };

  // Under the lock.
  QString pathOf(int node) const {
    const Node& n = nodes_[static_cast<size_t>(node)];
    return n.parent < 0 ? n.name : joinPath(pathOf(n.parent), n.name);
  }

  // Under the lock.
  void startFolder(int node, FolderRef parent, int depth) {
    ++pending_;
    tasks_.add([this, node, parent = std::move(parent), depth]() mutable {
      listFolder(node, std::move(parent), depth);
      done();
    }, std::min(depth, 1 << 20));
  }

  // Under the lock.
  void startFile(size_t index, FolderRef folder) {
    ++pending_;
    ++total_;
    tasks_.add([this, index, folder = std::move(folder)]() mutable {
      readFile(index, std::move(folder));
      done();
    }, std::numeric_limits<int>::max());
  }

  void done() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --pending_;
  }

  // A folder that cannot be opened or listed to its end is skipped with the system's
  // reason, its files and folders with it (what it listed before the error is not used);
  // the root's failure is the history's.
  void unreadable(int node, int error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    folderSkips_.push_back({node, withReason(kFolderUnreadable, systemErrorText(error))});
    if (node == 0) rootError_ = systemErrorText(error);
  }

  // The parent is let go once the folder is open: the folders held open are those being
  // listed and those whose files or folders wait to be opened.
  void listFolder(int node, FolderRef parent, int depth) {
    if (cancelled()) return;
    QByteArray native;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      native = QFile::encodeName(nodes_[static_cast<size_t>(node)].name);
    }
    // A folder by its name in its open parent (a link counts as what it leads to).
    const int fd = ::openat(parent ? parent->fd() : AT_FDCWD, native.constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    const int openError = errno;
    parent.reset();
    if (fd < 0) {
      unreadable(node, openError != 0 ? openError : EIO);
      return;
    }
    // Each folder is read once, whatever the number of paths (symbolic links) that lead to
    // it, so a link loop ends: by its device and inode as the opening brought them.
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0 || !(st.stx_mask & STATX_INO)) {
      const int error = errno != 0 ? errno : EIO;
      ::close(fd);
      unreadable(node, error);
      return;
    }
    const std::pair<std::uint64_t, std::uint64_t> id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto [known, first] = folders_.emplace(id, node);
      if (!first) {
        // Read under the path a walk in name order meets first; the other is told.
        int other = known->second;
        if (walkedBefore(pathOf(node), pathOf(other))) std::swap(nodes_[static_cast<size_t>(node)], nodes_[static_cast<size_t>(other)]);
        folderSkips_.push_back({node, kFolderSeen});
        ::close(fd);
        return;
      }
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int error = errno != 0 ? errno : EIO;
      ::close(fd);
      unreadable(node, error);
      return;
    }
    auto folder = std::make_shared<const OpenFolder>(dir);
    std::vector<QString> subfolders, found;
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
      unsigned char type = entry->d_type;
      if (type == DT_LNK || type == DT_UNKNOWN) {
        // A link counts as what it leads to; a broken one is nothing. Only where the
        // listing does not tell the type is it asked for.
        struct stat target {};
        if (::fstatat(folder->fd(), name, &target, 0) != 0) continue;
        type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      const QString decoded = QFile::decodeName(name);
      if (type == DT_DIR) subfolders.push_back(decoded);
      else if (type == DT_REG && isChromatogramName(decoded)) found.push_back(decoded);
    }
    if (listingError != 0) {
      unreadable(node, listingError);
      return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled()) return;
    for (QString& name : found) {
      files_.push_back({node, std::move(name), {}, std::nullopt});
      startFile(files_.size() - 1, folder);
    }
    for (QString& name : subfolders) {
      nodes_.push_back({node, std::move(name)});
      startFolder(static_cast<int>(nodes_.size() - 1), folder, depth + 1);
    }
  }

  // The passport, with one opening; a calibration of a day the history wants read whole
  // from the same opening. Each file is read by the first of its names to reach it.
  void readFile(size_t index, FolderRef folder) {
    if (cancelled()) return;
    QString name, path;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      name = files_[index].name;
      path = joinPath(pathOf(files_[index].folder), name);
    }
    PassportLook l;
    std::optional<CalibrationRead> calibration;
    CPassport passport;
    CompoundFile::FileStatus status;
    try {
      CompoundFile file;
      const bool opened = file.openIn(folder->fd(), name, &status,
                                      [&](const CompoundFile::FileStatus& known) {
                                        l.claimed = claims_.claim({known.device, known.inode});
                                        return l.claimed;
                                      },
                                      whole_);
      folder.reset();
      if (!opened) {
        l.read = false;
        l.problem = file.problem();
      } else {
        l.read = passport.ReadFromOpenFile(file, QStringLiteral("Passport"), path, &l.problem);
      }
      l.known = status.known;
      l.id = {status.device, status.inode};
      l.calibration = passport.isCalibration != 0;
      l.analysisTime = passport.analysisTime;
      if (l.read && l.calibration) {
        const std::optional<QDate> date = analysisDay(l.analysisTime);
        if (date && (shown(*date, options_) || inReference(*date, options_))) {
          {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++total_;
            ++done_;  // the passport
          }
          calibration = readCalibration(file, path);
        }
      }
    } catch (const MemoryError&) {
      l.read = false;  // a passport too large for memory is a passport that cannot be read
      l.problem = ReadProblem::ofSystem(ENOMEM);
      calibration.reset();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (calibration) {
      calibration->date = *analysisDay(l.analysisTime);
      ++done_;  // the whole file
    } else {
      ++done_;  // the passport
    }
    files_[index].look = l;
    files_[index].calibration = std::move(calibration);
  }

  const HistoryOptions& options_;
  // On threads of its own, not Qt's pool: a thread the system cannot make leaves its tasks
  // to the others instead of a walk that never ends.
  TaskGroup tasks_;
  const bool whole_;  // on a share: every file read whole at its opening
  FileClaims claims_;
  std::mutex mutex_;
  int pending_ = 0;  // folders and files started and not yet done
  int done_ = 0;     // passports and whole files read
  int total_ = 0;    // passports and whole files to read, as far as known
  std::deque<Node> nodes_;  // every folder met, the root first
  std::deque<TreeFile> files_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> folders_;  // folders read, by device and inode
  std::vector<std::pair<int, QString>> folderSkips_;
  QString rootError_;
};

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
  std::vector<TreeFile> read;
  {
    TreeWalk walk(root, options);
    walk.run();
    walk.finish(files, read, reading.skipped, reading.rootError);
    if (!reading.rootError.isEmpty()) return reading;  // nothing of the root could be read
    if (walk.cancelled()) {
      reading.cancelled = true;
      return reading;
    }
  }
  // One file under several names: counted once, under its first path (the paths are in
  // order), with what the name that read it found, whichever name that was.
  std::map<FileId, size_t> firstName;
  std::vector<bool> another(read.size(), false);
  for (size_t i = 0; i < read.size(); ++i) {
    if (!read[i].look.known) continue;
    const auto [first, isFirst] = firstName.emplace(read[i].look.id, i);
    if (isFirst) continue;
    another[i] = true;
    if (read[i].look.claimed) {
      TreeFile& kept = read[first->second];
      kept.look = read[i].look;
      kept.calibration = std::move(read[i].calibration);
      if (kept.calibration) kept.calibration->path = files[static_cast<qsizetype>(first->second)];
    }
  }
  for (qsizetype i = 0; i < files.size(); ++i) {
    if (another[static_cast<size_t>(i)]) continue;
    TreeFile& f = read[static_cast<size_t>(i)];
    const PassportLook& l = f.look;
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
    // A calibration of a day wanted (shown or of the reference period) was read whole.
    if (f.calibration) reading.files.push_back(std::move(*f.calibration));
  }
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
