/*
 * Writes the small files and links that browser tests run against: a compound file holding only a
 * passport stream, plus variants with no container, no passport or a shortened one. Each writer
 * creates its folder, writes the file and returns its path. The damaged variants also get a
 * caller-chosen modification time, set last because writing would change it.
 */
#include "BrowserFixtures.h"

#include "stgwrite/StgWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace mirelka::test {

namespace {

stgwrite::PassportInput passportOf(const ChrmFileSpec& input) {
  stgwrite::PassportInput p;
  p.sampleName = input.sample;
  p.method = input.method;
  p.samplingPlace = input.place;
  p.samplingPoint = input.point;
  p.analysisTime = input.date;
  // One hour earlier keeps the two times distinct: a date of 10000 gives a sampling time of 6400.
  p.samplingTime = input.date - 3600;
  p.isCalibration = input.calibration;
  p.operatorName = QStringLiteral("Иванова");
  p.comment = QStringLiteral("проба воздуха");
  return p;
}

void setModified(const QString& path, std::int64_t modified) {
  QFile f(path);
  // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file just written.
  if (f.open(QIODevice::ReadWrite))
    f.setFileTime(QDateTime::fromSecsSinceEpoch(modified, QTimeZone::utc()), QFileDevice::FileModificationTime);
}

}  // namespace

QString writeChrmFile(const QString& folder, const ChrmFileSpec& input) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(input.file);
  stgwrite::writeWithGsf(path, {{QStringLiteral("Passport"), stgwrite::passportStream(passportOf(input))}});
  return path;
}

QString writeNotACompoundFile(const QString& folder, const QString& file, std::int64_t modified) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(file);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write("this is a text file, not a chromatogram\r\n");
  // Closing flushes the buffered text first; a later flush would overwrite the time set below.
  f.close();
  setModified(path, modified);
  return path;
}

QString writeWithoutPassport(const QString& folder, const QString& file, std::int64_t modified) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(file);
  stgwrite::writeWithGsf(path, {{QStringLiteral("Raw_data"), stgwrite::rawDataStream({0, 1, 2})}});
  setModified(path, modified);
  return path;
}

QString writeCutPassport(const QString& folder, const ChrmFileSpec& input, std::int64_t modified) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(input.file);
  QByteArray stream = stgwrite::passportStream(passportOf(input));
  // Cut before wrapping, so the container stays intact and only the passport ends early.
  stream.chop(6);  // the last fields (after the flag) are cut off
  stgwrite::writeWithGsf(path, {{QStringLiteral("Passport"), stream}});
  setModified(path, modified);
  return path;
}

// Links to a file, a folder and a missing target, all named .stg. `folder` must already exist, and
// an existing link name makes the result false.
bool writeLinksElsewhere(const QString& folder, const QString& elsewhere, std::int64_t analysed) {
  const QString sub = elsewhere + QStringLiteral("/sub");
  if (!QDir().mkpath(sub)) return false;
  const QString far =
      writeChrmFile(elsewhere, {QStringLiteral("far.stg"), QStringLiteral("Дальняя"), QString(), QString(), QString(), analysed});
  return QFile::link(far, folder + QStringLiteral("/link to far.stg")) &&
         QFile::link(sub, folder + QStringLiteral("/link to folder.stg")) &&
         QFile::link(elsewhere + QStringLiteral("/gone"), folder + QStringLiteral("/link to nothing.stg"));
}

std::int64_t moscowTime(int year, int month, int day, int hour, int minute) {
  // 2024-01-01 03:00 in Moscow (UTC+3) gives 1704067200, midnight UTC.
  return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Europe/Moscow")).toSecsSinceEpoch();
}

}  // namespace mirelka::test
