// The demo laboratory day that ./run.sh calculates: reproducible, readable, and a day a
// chemist would recognise (a converging calibration, every component found).
#include "calc/CalibrationHistory.h"
#include "chromatogram/CChmFile.h"
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "platform/NumericConventions.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace mirelka;

namespace {

TEST(DemoDay, TheSameBytesEveryTime) {
  test::TempDir a, b;
  demo::DemoDay dayA, dayB;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(a.path(), dayA, error)) << error.toStdString();
  ASSERT_TRUE(demo::writeDemoDay(b.path(), dayB, error)) << error.toStdString();
  EXPECT_EQ(dayA.calibration.size(), 3);
  EXPECT_EQ(dayA.withoutCartridge.size(), 2);
  EXPECT_EQ(dayA.withCartridge.size(), 2);
  EXPECT_EQ(dayA.history.size(), 60);  // twenty working days of three calibration runs
  EXPECT_EQ(dayA.secondDay.size(), 4);
  QDirIterator files(a.path(), QDir::Files, QDirIterator::Subdirectories);
  int count = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    const QString twin = b.path() + path.mid(a.path().size());
    // The settings name the files by their full paths, which differ by the root only.
    QByteArray mine = test::readAll(path), theirs = test::readAll(twin);
    mine.replace(a.path().toUtf8(), "ROOT");
    theirs.replace(b.path().toUtf8(), "ROOT");
    EXPECT_EQ(mine, theirs) << path.toStdString();
    ++count;
  }
  // The table, seven chromatograms of the day, the sixty of the weeks before, the four of
  // the second day, the profile and the browser's two keys.
  EXPECT_EQ(count, 75);
}

TEST(DemoDay, ItsWeeksMakeAMeaningfulControlChart) {
  test::TempDir dir;
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error)) << error.toStdString();
  const CalibrationHistory history = computeCalibrationHistory(dir.file(QStringLiteral("Chromatograms")));
  ASSERT_EQ(history.days.size(), 21u);
  EXPECT_TRUE(history.skipped.empty());
  EXPECT_EQ(history.days.back().date, QDate(2026, 12, 14));
  QStringList flagged, rtFlagged;
  for (const HistoryDay& d : history.days) {
    if (d.flag != HistoryFlag::None) flagged << d.date.toString(Qt::ISODate) + u' ' + historyFlagName(d.flag);
    if (d.rtFlag != HistoryFlag::None) rtFlagged << d.date.toString(Qt::ISODate) + u' ' + historyRtFlagName(d.rtFlag);
  }
  EXPECT_EQ(flagged, (QStringList{QStringLiteral("2026-11-27 no convergence"), QStringLiteral("2026-12-04 action")}));
  // The leaking week: methane's retention time crosses the warning limit one day and the
  // action limit on the next, while K stays within its limits; the mended line on the demo
  // day is back among the others.
  EXPECT_EQ(rtFlagged, (QStringList{QStringLiteral("2026-12-09 rt warning"), QStringLiteral("2026-12-10 rt action"),
                                    QStringLiteral("2026-12-11 rt action")}));
  for (const HistoryDay& d : history.days) {
    if (d.rtFlag == HistoryFlag::None) continue;
    EXPECT_GE(d.K, history.limits.warningLow) << d.date.toString(Qt::ISODate).toStdString();
    EXPECT_LE(d.K, history.limits.warningHigh) << d.date.toString(Qt::ISODate).toStdString();
  }
}

TEST(DemoDay, CalculatesLikeARealDay) {
  NumericConventionGuard guard;
  test::TempDir dir;
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error));

  for (const QStringList* group : {&day.calibration, &day.withoutCartridge, &day.withCartridge}) {
    for (const QString& path : *group) {
      CChmFile file;
      EXPECT_EQ(file.Open(path), 1) << path.toStdString();
      EXPECT_EQ(file.passport.isCalibration, group == &day.calibration ? 1 : 0);
      EXPECT_FALSE(file.passport.sampleName.isEmpty());
    }
  }

  QStringList args = {QStringLiteral("calc"), QStringLiteral("--components"), day.componentTable, QStringLiteral("--json"),
                      QStringLiteral("--pressure-grad"), QStringLiteral("748,5"), QStringLiteral("--pressure-an"),
                      QStringLiteral("752"), QStringLiteral("--mode"), QStringLiteral("1")};
  for (const QString& p : day.calibration) args << QStringLiteral("--calibration") << p;
  for (const QString& p : day.withoutCartridge) args << QStringLiteral("--without") << p;
  for (const QString& p : day.withCartridge) args << QStringLiteral("--with") << p;
  cli::Io io;
  ASSERT_EQ(cli::run(args, io), cli::kExitOk) << io.err;
  EXPECT_EQ(io.err, "");
  const QJsonObject out = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
  EXPECT_TRUE(out[QStringLiteral("convergence")].toString().startsWith(QStringLiteral("Сходимость калибровки есть")));
  EXPECT_GT(out[QStringLiteral("spread")].toDouble(), 0.5);  // real runs scatter a little
  EXPECT_TRUE(out[QStringLiteral("calculated")].toBool());
  EXPECT_GT(out[QStringLiteral("saturatedSum")].toDouble(), 0);
  EXPECT_GT(out[QStringLiteral("unsaturatedSum")].toDouble(), 0);
  const QJsonArray rows = out[QStringLiteral("rows")].toArray();
  EXPECT_EQ(rows.size(), 10);
  for (const auto& row : rows) {
    EXPECT_EQ(row.toObject()[QStringLiteral("nWithout")].toDouble(), 2.0) << row.toObject()[QStringLiteral("name")].toString().toStdString();
    EXPECT_GT(row.toObject()[QStringLiteral("conc")].toDouble(), 0.5);
  }
  EXPECT_EQ(out[QStringLiteral("lines")].toArray().size(), 12);  // two sums and ten components
}

}  // namespace
