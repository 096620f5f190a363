#include "browser/Catalogue.h"

#include "chromatogram/CPassport.h"
#include "chromatogram/StreamErrors.h"
#include "platform/CodePage.h"
#include "platform/Names.h"
#include "platform/Program.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace mirelka {

namespace {

// What scanning one file gives: its entry and whether its passport calls it a calibration.
struct ScannedFile {
  ChrmEntry entry;
  bool calibration = false;
};

ScannedFile scanFile(const QFileInfo& info) {
  ScannedFile scanned;
  ChrmEntry& e = scanned.entry;
  e.file = info.fileName();
  e.name = e.file.left(e.file.size() - 4);  // without ".stg"
  CPassport passport;
  bool read = false;
  try {
    read = passport.ReadFromFile(info.filePath(), QStringLiteral("Passport"));
  } catch (const MemoryError&) {
    read = false;  // a passport too large for memory is a passport that cannot be read
  }
  if (read) {
    e.sample = passport.sampleName;
    e.method = passport.method;
    e.place = passport.samplingPlace;
    e.point = passport.samplingPoint;
    e.date = passport.analysisTime;
  } else {
    e.sample = QString::fromUtf16(kUnreadableSample);
    e.date = info.lastModified().toSecsSinceEpoch();
  }
  // The flag as the passport holds it after the read, also after a failed one: a stream
  // that broke off past the flag has set it.
  scanned.calibration = passport.isCalibration != 0;
  return scanned;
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

std::vector<ChrmEntry> ScanFolder(const QString& folderPath, int typeFilter) {
  std::vector<ChrmEntry> entries;
  // No folder at all is the root of the file system, as chrmFilePath makes its files.
  const QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
  if (!FolderCanBeListed(folder)) return entries;
  // Files only (a folder named *.stg is no chromatogram), in name order so that entries
  // of equal date come out the same way every time.
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("*.stg")}, QDir::Files | QDir::Hidden | QDir::System,
                                 QDir::Name);
  std::vector<QFileInfo> kept;
  for (const QFileInfo& info : files)
    if (info.suffix().compare(QStringLiteral("stg"), Qt::CaseInsensitive) == 0) kept.push_back(info);
  // One file under several names (a symbolic or hard link beside it) is read once: reading
  // it twice side by side would meet its own lock. The first name of each file is read.
  std::vector<size_t> readAs(kept.size());
  std::vector<QFileInfo> distinct;
  {
    std::map<std::pair<dev_t, ino_t>, size_t> seen;
    for (size_t i = 0; i < kept.size(); ++i) {
      struct stat st {};
      if (::stat(QFile::encodeName(kept[i].filePath()).constData(), &st) == 0) {
        const auto [at, added] = seen.emplace(std::make_pair(st.st_dev, st.st_ino), distinct.size());
        readAs[i] = at->second;
        if (!added) continue;
      } else {
        readAs[i] = distinct.size();
      }
      distinct.push_back(kept[i]);
    }
  }
  // Reading a passport is mostly waiting for the disk: the files are read side by side,
  // and the results are taken in file order.
  const std::vector<ScannedFile> scanned = QtConcurrent::blockingMapped<std::vector<ScannedFile>>(distinct, scanFile);
  for (size_t i = 0; i < kept.size(); ++i) {
    ScannedFile s = scanned[readAs[i]];
    // The entry under this name.
    s.entry.file = kept[i].fileName();
    s.entry.name = s.entry.file.left(s.entry.file.size() - 4);
    if (keptByType(typeFilter, s.calibration)) entries.push_back(s.entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ChrmEntry& a, const ChrmEntry& b) { return a.date > b.date; });
  return entries;
}

QStringList UnlistedChromatogramNames(const QString& folderPath) {
  QStringList names;
  const QString folder = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return names;
  while (const dirent* d = ::readdir(dir)) {
    const QByteArray bytes(d->d_name);
    if (bytes.size() < 4 || bytes.right(4).toLower() != ".stg") continue;
    // Names the system's file-name encoding reads back to the same bytes are listed.
    if (QFile::encodeName(QFile::decodeName(bytes)) == bytes) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
    // Most often a name in the code page of the instrument's computer.
    names << fromAnsi(bytes);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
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
