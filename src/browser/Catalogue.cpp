#include "browser/Catalogue.h"

#include "chromatogram/CPassport.h"
#include "chromatogram/StreamErrors.h"
#include "platform/CodePage.h"
#include "platform/Names.h"
#include "platform/Parallel.h"
#include "platform/Program.h"
#include "platform/SystemError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <ctime>
#include <map>
#include <utility>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace mirelka {

namespace {

// What scanning one file gives: its entry and whether its passport calls it a calibration.
struct ScannedFile {
  ChrmEntry entry;
  ReadProblem problem;  // why the passport was not read
  bool calibration = false;
  bool listed = true;      // false: the name is a folder (a link to one), not a file
  qsizetype sameAs = -1;   // another name of a file read under an earlier-claimed name
};

// The files of one scan already being read, by device and inode: one file under several
// names (a symbolic or hard link beside it) is read once, since reading it twice side by
// side would meet its own lock.
class ReadClaims {
 public:
  // The index that reads this file: `index` when it is the first to ask.
  qsizetype claim(const CompoundFile::FileStatus& status, qsizetype index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return claims_.emplace(std::make_pair(status.device, status.inode), index).first->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, qsizetype> claims_;
};

// The file's status, its lock and its passport are taken together, with one opening, of
// its name in the open folder (`folderFd`; the folder's path is `folder`).
ScannedFile scanFile(int folderFd, const QString& folder, const QString& name, qsizetype index,
                     ReadClaims& claims, bool whole) {
  ScannedFile scanned;
  ChrmEntry& e = scanned.entry;
  e.file = name;
  e.name = e.file.left(e.file.size() - 4);  // without ".stg"
  CPassport passport;
  CompoundFile::FileStatus status;
  bool read = false;
  {
    CompoundFile file;
    // Opened for the passport alone: read straight from the file's pages where it can be.
    const bool opened = file.openInForOneStream(folderFd, name, &status,
                                              [&](const CompoundFile::FileStatus& known) {
                                                const qsizetype reader = claims.claim(known, index);
                                                if (reader == index) return true;
                                                scanned.sameAs = reader;
                                                return false;
                                              },
                                              whole);
    if (scanned.sameAs >= 0) return scanned;
    // A passport too large for memory is one the system could not read. The passport's
    // path is not kept: the entry names the file.
    if (opened) read = passport.ReadFromOpenFile(file, QStringLiteral("Passport"), QString(), &scanned.problem);
    else scanned.problem = file.problem();
  }
  if (read) {
    e.sample = passport.sampleName;
    e.method = passport.method;
    e.place = passport.samplingPlace;
    e.point = passport.samplingPoint;
    e.date = passport.analysisTime;
  } else {
    e.sample = QString::fromUtf16(kUnreadableSample);
    if (status.known) {
      scanned.listed = !status.directory;
      e.date = status.modifiedMs / 1000;  // as QDateTime counts seconds
    } else {
      // Not opened (vanished, no permission, a broken link): its status by name.
      const QFileInfo info(chrmFilePath(folder, name));
      scanned.listed = !info.isDir();
      e.date = info.lastModified().toSecsSinceEpoch();
    }
  }
  // The flag as the passport holds it after the read, also after a failed one: a stream
  // that broke off past the flag has set it.
  scanned.calibration = passport.isCalibration != 0;
  return scanned;
}

// Whether a folder is on a network file system (or a FUSE one, as network shares are often
// mounted): there every read is a round trip, and a chromatogram is read whole with one
// read rather than page by page.
bool onNetworkFileSystem(const QString& folder) {
  struct statfs fs {};
  if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x19830326:  // FhGFS/BeeGFS
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
    case 0x00C36400:  // Ceph
      return true;
    default:
      return false;
  }
}

// Reading passports is mostly waiting for the disk or, on a shared folder, for the
// network: up to this many files are read at once, sized for that, not for the processors.
constexpr int kScanReadThreads = 16;

// The threads of a scan. A share gets them all at once: every read there is a round trip.
// A local folder starts with one thread a processor, as many as can work on files in the
// page cache, and grows towards kScanReadThreads only while reads wait for a cold disk;
// a thread costs as much to make as reading a few passports from memory.
GrowingThreads scanThreads(bool onShare) {
  if (onShare) return {.most = kScanReadThreads, .first = kScanReadThreads};
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  return {.most = kScanReadThreads, .first = std::clamp(processors, 1, kScanReadThreads)};
}

// A folder's chromatograms as its listing names them: those it can list, and the names of
// those it cannot (not text in the system's file-name encoding; see
// UnlistedChromatogramNames).
struct FolderListing {
  std::vector<QString> files;  // by their names in the folder
  QStringList unlisted;
  int error = 0;  // errno: the folder could not be opened or listed to its end
  // The folder, open for the files to be opened by their names in it (no folder on the
  // way looked up again for each); null when it could not be listed.
  std::unique_ptr<DIR, int (*)(DIR*)> dir{nullptr, ::closedir};
};

// Whether a name ends in ".stg", in any letter case.
bool hasChromatogramExtension(const char* name, std::size_t length) {
  if (length < 4) return false;
  const char* extension = name + length - 4;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return extension[0] == '.' && lower(extension[1]) == 's' && lower(extension[2]) == 't' && lower(extension[3]) == 'g';
}

// The chromatograms of a folder in one pass over its listing (no status call for a name
// the listing calls a regular file or a folder): names ending in ".stg" in any letter case,
// folders left out, in name order so that entries of equal date come out the same way
// every time.
FolderListing listChromatograms(const QString& folder) {
  FolderListing listing;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) {
    listing.error = errno != 0 ? errno : EIO;
    return listing;
  }
  listing.dir.reset(dir);
  for (;;) {
    // readdir tells its end and its errors apart only by errno.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      if (errno != 0) listing.error = errno;  // never taken for the end of the folder
      break;
    }
    if (d->d_type == DT_DIR) continue;
    const std::size_t length = std::strlen(d->d_name);
    if (!hasChromatogramExtension(d->d_name, length)) continue;
    // Most names are ASCII, the same text in every encoding of file names.
    if (std::all_of(d->d_name, d->d_name + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      listing.files.push_back(QString::fromLatin1(d->d_name, static_cast<qsizetype>(length)));
      continue;
    }
    const QByteArray bytes(d->d_name, static_cast<qsizetype>(length));
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes) {
      listing.files.push_back(name);
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
    // Most often a name in the code page of the instrument's computer.
    listing.unlisted << fromAnsi(bytes);
  }
  if (listing.error != 0) {  // a listing cut short lists nothing
    listing.files.clear();
    listing.unlisted.clear();
    listing.dir.reset();
    return listing;
  }
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.unlisted.begin(), listing.unlisted.end());
  return listing;
}

bool keptByType(int typeFilter, bool calibration) {
  switch (typeFilter) {
    case AnyChromatogram:
      return true;
    case CalibrationChromatograms:
      return calibration;
    case AnalysisChromatograms:
      return !calibration;
    default:
      return false;
  }
}

}  // namespace

bool FolderCanBeListed(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && info.isReadable() && info.isExecutable();
}

int FolderListingError(const QString& folder) {
  if (FolderCanBeListed(folder)) return 0;
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return errno != 0 ? errno : ENOENT;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return EACCES;
}

bool OnNetworkFileSystem(const QString& folder) { return onNetworkFileSystem(folder); }

int ScanReadThreads() { return kScanReadThreads; }

std::vector<ChrmEntry> ScanFolder(const QString& folderPath, int typeFilter, QStringList* unlisted,
                                  ScanFailure* failure) {
  std::vector<ChrmEntry> entries;
  if (unlisted) unlisted->clear();
  if (failure) *failure = ScanFailure();
  const auto folderFailed = [failure](int error) {
    if (failure) {
      failure->folderError = error;
      failure->folderReason = systemErrorText(error);
    }
  };
  // No folder at all is the root of the file system, as chrmFilePath makes its files.
  const QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
  if (const int error = FolderListingError(folder)) {
    folderFailed(error);
    return entries;
  }
  FolderListing listing = listChromatograms(folder);
  if (listing.error != 0) {
    folderFailed(listing.error);
    return entries;
  }
  if (unlisted) *unlisted = std::move(listing.unlisted);
  const std::vector<QString>& files = listing.files;
  ReadClaims claims;
  const bool whole = onNetworkFileSystem(folder);
  // The files are read side by side, each into its own place, so the results stay in file
  // order without being gathered.
  std::vector<ScannedFile> scanned(files.size());
  // On threads of its own, not Qt's pool: a thread the system cannot make (out of memory)
  // leaves its files to the others instead of a scan that never ends.
  const int folderFd = ::dirfd(listing.dir.get());
  forEachInParallel(files.size(), scanThreads(whole), [&](std::size_t i) {
    scanned[i] = scanFile(folderFd, folder, files[i], static_cast<qsizetype>(i), claims, whole);
  });
  listing.dir.reset();
  for (size_t i = 0; i < files.size(); ++i) {
    // A name that vanished since the listing (or a broken link: the name leads nowhere) and a
    // file another program holds open are listed as unreadable, as ever; any other error
    // of the system is told, "no such file" for a file that is there included.
    const ReadProblem& problem = scanned[i].problem;
    const bool vanished = problem.error == ENOENT && !QFileInfo::exists(chrmFilePath(folder, files[i]));
    if (failure && problem.system() && !vanished && problem.error != EWOULDBLOCK && scanned[i].listed &&
        scanned[i].sameAs < 0)
      failure->files.push_back({scanned[i].entry.file, problem.reason});
    if (!scanned[i].listed) continue;
    // Another name of a file: the entry read under its first name, under this name.
    ScannedFile s = scanned[i].sameAs >= 0 ? scanned[static_cast<size_t>(scanned[i].sameAs)] : scanned[i];
    s.entry.file = scanned[i].entry.file;
    s.entry.name = scanned[i].entry.name;
    if (keptByType(typeFilter, s.calibration)) entries.push_back(s.entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ChrmEntry& a, const ChrmEntry& b) { return a.date > b.date; });
  return entries;
}

QStringList UnlistedChromatogramNames(const QString& folderPath) {
  return listChromatograms(folderPath.isEmpty() ? QStringLiteral("/") : folderPath).unlisted;
}

FilterValueLists FilterValues(const std::vector<ChrmEntry>& entries) {
  const auto collect = [&entries](QString ChrmEntry::*field) {
    QStringList values;
    for (const ChrmEntry& e : entries) {
      const QString& value = e.*field;
      if (value.isEmpty()) continue;
      const bool known = std::any_of(values.begin(), values.end(),
                                     [&value](const QString& v) { return namesEqual(v, value); });
      if (!known) values.push_back(value);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const QString& a, const QString& b) { return compareAlphabetically(a, b) < 0; });
    return values;
  };
  return {collect(&ChrmEntry::method), collect(&ChrmEntry::place), collect(&ChrmEntry::point)};
}

std::vector<int> SelectRows(const std::vector<ChrmEntry>& entries, const std::optional<QString>& method,
                            const std::optional<QString>& place, const std::optional<QString>& point) {
  const auto passes = [](const std::optional<QString>& filter, const QString& field) {
    return !filter || namesEqual(*filter, field);
  };
  std::vector<int> rows;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const ChrmEntry& e = entries[static_cast<size_t>(i)];
    if (passes(method, e.method) && passes(place, e.place) && passes(point, e.point)) rows.push_back(i);
  }
  return rows;
}

QString chrmFilePath(const QString& folder, const QString& file) {
  return joinPath(folder.isEmpty() ? QStringLiteral("/") : folder, file);
}

QStringList ChosenPaths(const QString& folder, const std::vector<ChrmEntry>& entries,
                        const std::vector<int>& indexes) {
  QStringList paths;
  for (int i : indexes)
    if (i >= 0 && i < static_cast<int>(entries.size())) paths << chrmFilePath(folder, entries[static_cast<size_t>(i)].file);
  return paths;
}

std::optional<QString> entryDateText(std::int64_t date) {
  constexpr std::int64_t kLast = 32535215999;  // 3000-12-31 23:59:59 UTC
  if (date < 0 || date > kLast) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(date);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%y", &local);
  return QString::fromLatin1(text);
}

}  // namespace mirelka
