#pragma once

#include <QString>

#include <cstdint>

namespace mirelka::test {

// A chromatogram file of a test folder: only what the browser reads (the passport).
struct ChrmFileSpec {
  QString file;  // the file's name, extension included
  QString sample;
  QString method;
  QString place;
  QString point;
  std::int64_t date = 0;  // the analysis time
  int calibration = 0;
};

// Writes the file into the folder (a compound file with a "Passport" stream) and returns
// its path.
QString writeChrmFile(const QString& folder, const ChrmFileSpec& input);

// Damaged files: not a compound file at all; a compound file without a "Passport"
// stream; a passport that breaks off near its end, after the calibration flag. Each file
// gets the last-write time given.
QString writeNotACompoundFile(const QString& folder, const QString& file, std::int64_t modified);
QString writeWithoutPassport(const QString& folder, const QString& file, std::int64_t modified);
QString writeCutPassport(const QString& folder, const ChrmFileSpec& input, std::int64_t modified);

// Three symbolic links in `folder` named like chromatograms: "link to far.stg" to a
// chromatogram in `elsewhere` (sample "Дальняя", analysed at `analysed`), "link to
// folder.stg" to the folder `elsewhere`/sub, "link to nothing.stg" to a name that does not
// exist. False when one cannot be made.
bool writeLinksElsewhere(const QString& folder, const QString& elsewhere, std::int64_t analysed);

// Seconds since 1970 UTC of a Moscow local time (the time zone of the tests).
std::int64_t moscowTime(int year, int month, int day, int hour = 12, int minute = 0);

}  // namespace mirelka::test
