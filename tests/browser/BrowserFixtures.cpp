#include "BrowserFixtures.h"

#include "stgwrite/StgWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace mirelka::test {

namespace {

stgwrite::PassportInput passportOf(const ChrmFileSpec& spec) {
  stgwrite::PassportInput p;
  p.sampleName = spec.sample;
  p.method = spec.method;
  p.samplingPlace = spec.place;
  p.samplingPoint = spec.point;
  p.analysisTime = spec.date;
  p.samplingTime = spec.date - 3600;
  p.isCalibration = spec.calibration;
  p.operatorName = QStringLiteral("Иванова");
  p.comment = QStringLiteral("проба воздуха");
  return p;
}

void setModified(const QString& path, std::int64_t modified) {
  QFile f(path);
  if (f.open(QIODevice::ReadWrite))
    f.setFileTime(QDateTime::fromSecsSinceEpoch(modified, QTimeZone::utc()), QFileDevice::FileModificationTime);
}

}  // namespace

QString writeChrmFile(const QString& folder, const ChrmFileSpec& spec) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(spec.file);
  stgwrite::writeWithGsf(path, {{QStringLiteral("Passport"), stgwrite::passportStream(passportOf(spec))}});
  return path;
}

QString writeNotACompoundFile(const QString& folder, const QString& file, std::int64_t modified) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(file);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write("this is a text file, not a chromatogram\r\n");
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

QString writeCutPassport(const QString& folder, const ChrmFileSpec& spec, std::int64_t modified) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(spec.file);
  QByteArray stream = stgwrite::passportStream(passportOf(spec));
  stream.chop(6);  // the last fields (after the flag) are cut off
  stgwrite::writeWithGsf(path, {{QStringLiteral("Passport"), stream}});
  setModified(path, modified);
  return path;
}

std::int64_t moscowTime(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Europe/Moscow")).toSecsSinceEpoch();
}

}  // namespace mirelka::test
