#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelka {

// One chromatogram file of a folder, as the browser lists it.
struct ChrmEntry {
  QString name;    // the file name without its extension ("Проба 12" for "Проба 12.stg")
  QString file;    // the file's own name, extension as it is on disk ("b.STG" stays "b.STG")
  QString sample;  // the passport's sample name; "????" when the passport cannot be read
  QString method;  // the passport's method, sampling place and point; empty when unreadable
  QString place;
  QString point;
  std::int64_t date = 0;  // the analysis time (seconds since 1970 UTC); the file's
                          // last-write time when the passport cannot be read
};

// What kept a scan from reading a folder as it is.
struct ScanFailure {
  // The system's error number when the folder could not be opened or listed to its end (a
  // listing cut short is no listing: then there are no entries); 0 when it was listed.
  int folderError = 0;
  QString folderReason;  // the system's words for it
  // Chromatograms whose passports the system could not read (EIO, no rights, ...): listed
  // like damaged ones, with kUnreadableSample, but their entries say nothing of the file.
  struct File {
    QString file;    // the file's own name
    QString reason;  // the system's reason
  };
  std::vector<File> files;
  explicit operator bool() const { return folderError != 0 || !files.empty(); }
};

// The type filter: every file, calibrations only, analyses only.
enum ChrmTypeFilter : int { AnyChromatogram = 0, CalibrationChromatograms = 1, AnalysisChromatograms = 2 };

// The sample shown for a file whose passport cannot be read.
inline constexpr const char16_t* kUnreadableSample = u"????";

// The chromatograms (*.stg, extension in any letter case) of a folder that pass the type
// filter, newest first; entries of equal date in the order of their file names. Every
// passport is read from disk, up to ScanReadThreads() files at once (the result is that of
// a sequential scan).
// A file whose passport cannot be read is listed with kUnreadableSample and its
// last-write time; it counts as a calibration only when its flag was read before the
// passport broke off. A folder that cannot be read gives no entries; folders named *.stg
// are not files and are skipped. Any other type filter value keeps nothing. An empty
// folder is the file-system root, as chrmFilePath makes its files. `unlisted`, when given,
// receives the names UnlistedChromatogramNames gives, from the same pass over the folder.
// `failure`, when given, receives what the system could not read: the folder (then no
// entries) or passports (in file name order).
std::vector<ChrmEntry> ScanFolder(const QString& folder, int typeFilter, QStringList* unlisted = nullptr,
                                  ScanFailure* failure = nullptr);

// How many files ScanFolder reads at once at most: 16 whatever the number of processors,
// since a read mostly waits for the disk or the network.
int ScanReadThreads();

// Whether a folder lies on a network file system (NFS, SMB, a FUSE mount, ...), where every
// request is a round trip: there ScanFolder reads each chromatogram whole at its opening.
bool OnNetworkFileSystem(const QString& folder);

// The chromatogram files (*.stg) of a folder that ScanFolder cannot list: their names are
// not text in the system's file-name encoding (names copied from a Windows computer in its
// code page, on a UTF-8 system), so they cannot be opened by a name of this program. Each
// name decoded with the code page of 8-bit text, for a warning; sorted. None when the
// folder cannot be read.
QStringList UnlistedChromatogramNames(const QString& folder);

// The system's error number that keeps a folder from being listed, as FolderCanBeListed
// finds it (ENOENT, ENOTDIR, EACCES); 0 when it can be.
int FolderListingError(const QString& folder);

// Whether a folder exists and its entries can be listed.
bool FolderCanBeListed(const QString& folder);

// The values of the three value filters: every non-empty method, place and point of the
// entries once (values equal ignoring letter case are one value, in the form met first),
// each list in alphabetical order.
struct FilterValueLists {
  QStringList methods;
  QStringList places;
  QStringList points;
};
FilterValueLists FilterValues(const std::vector<ChrmEntry>& entries);

// The indexes of the entries that pass the value filters, in entry order. A filter given
// as nullopt is on its any item; an active one passes an entry whose field equals its
// value ignoring letter case (so an empty field never passes it).
std::vector<int> SelectRows(const std::vector<ChrmEntry>& entries, const std::optional<QString>& method,
                            const std::optional<QString>& place, const std::optional<QString>& point);

// The full paths of the chosen entries, in the order given.
QStringList ChosenPaths(const QString& folder, const std::vector<ChrmEntry>& entries,
                        const std::vector<int>& indexes);

// The path of a file of a listed folder (an empty folder is the file-system root).
QString chrmFilePath(const QString& folder, const QString& file);

// The date of a list row: local time as "%d.%m.%y" (5 March 2019 is 05.03.19). nullopt for
// a time outside 1970-01-01 00:00:00 to 3000-12-31 23:59:59 UTC.
std::optional<QString> entryDateText(std::int64_t date);

}  // namespace mirelka
