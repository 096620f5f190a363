// The calibration history: days of calibration files found below a folder, each day's
// K and spread as the calculation gives them, and the control chart's limits and flags.
#include "calc/CalibrationHistory.h"
#include "cli/Cli.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/SystemError.h"
#include "stgwrite/StgWrite.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

using namespace mirelka;
using mirelka::test::TempDir;

namespace {

// A chromatogram of one methane peak (and an ethane peak) whose computed area is exactly
// `area`, every peak `late` minutes later than withAreas puts it (the methane peak's
// retention time is 2 + late).
stgwrite::ChromatogramInput run(bool calibration, const QDateTime& analysis, double methane, float area,
                                float late = 0.0f) {
  stgwrite::ChromatogramInput plan =
      stgwrite::withAreas({{QStringLiteral("метан"), methane, area}, {QStringLiteral("этан"), 0, 7.5f}});
  plan.startTime = late;
  for (stgwrite::PeakInput& peak : plan.peaks) {
    peak.startTime += late;
    peak.endTime += late;
  }
  plan.passport.sampleName = calibration ? QStringLiteral("Калибровка") : QStringLiteral("Проба");
  plan.passport.isCalibration = calibration ? 1 : 0;
  plan.passport.analysisTime = analysis.toSecsSinceEpoch();
  return plan;
}

QDateTime at(int day, int hour) {
  return QDateTime(QDate(2026, 3, day), QTime(hour, 0), QTimeZone("Europe/Moscow"));
}

class HistoryTest : public ::testing::Test {
 protected:
  // Writes a file under the root; `area` gives the file's K = 25 / area, `late` its methane
  // retention time 2 + late.
  QString write(const QString& relative, bool calibration, const QDateTime& analysis, float area,
                std::vector<QString> omit = {}, float late = 0.0f) {
    stgwrite::ChromatogramInput plan = run(calibration, analysis, 25.0, area, late);
    plan.omit = std::move(omit);
    return write(relative, plan);
  }
  QString write(const QString& relative, const stgwrite::ChromatogramInput& plan) {
    const QString path = dir.file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(stgwrite::writeChromatogram(path, plan)) << relative.toStdString();
    return path;
  }
  QString root() const { return dir.path(); }

  TempDir dir;
  RecordingMessages messages;
  ScopedMessages scope{messages};
  NumericConventionGuard conventions;
};

const HistoryDay* dayOf(const CalibrationHistory& h, const QDate& date) {
  for (const HistoryDay& d : h.days)
    if (d.date == date) return &d;
  return nullptr;
}

TEST_F(HistoryTest, EachDayIsWhatTheCalculationGivesForItsCalibrationFiles) {
  // Three days in nested folders; analysis files (with methane too) are never counted.
  QStringList day1 = {write("2026/03/01/cal_a.stg", true, at(1, 9), 100.0f),
                      write("2026/03/01/cal_b.stg", true, at(1, 10), 104.0f),
                      write("2026/03/01/cal_c.stg", true, at(1, 11), 97.5f)};
  write("2026/03/01/sample.stg", false, at(1, 12), 50.0f);
  QStringList day2 = {write("2026/03/02/x.stg", true, at(2, 9), 80.0f), write("2026/03/02/y.STG", true, at(2, 23), 95.0f)};
  write("2026/03/02/sample.stg", false, at(2, 12), 10.0f);
  QStringList day3 = {write("other/z.stg", true, at(3, 0), 101.0f)};
  write("notes.txt", false, at(3, 1), 1.0f);  // not a chromatogram by its name

  setNumericConvention(NumericConvention::English);
  const CalibrationHistory h = computeCalibrationHistory(root());
  // The calculation's switch of the numeric conventions does not outlive the history.
  EXPECT_EQ(numericConvention(), NumericConvention::English);
  ASSERT_EQ(h.days.size(), 3u);
  EXPECT_TRUE(h.skipped.empty());
  const QStringList* expected[] = {&day1, &day2, &day3};
  for (int d = 0; d < 3; ++d) {
    const HistoryDay& day = h.days[static_cast<size_t>(d)];
    SCOPED_TRACE(day.date.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(day.date, QDate(2026, 3, d + 1));
    ASSERT_EQ(day.files.size(), static_cast<size_t>(expected[d]->size()));
    QStringList args = {QStringLiteral("calc"), QStringLiteral("--json"), QStringLiteral("--components"),
                        dir.write(QStringLiteral("CompsTable.csv"), "N;Name;;K;Group\r\n")};
    for (const QString& path : *expected[d]) args << QStringLiteral("--calibration") << path;
    cli::Io io;
    ASSERT_EQ(cli::run(args, io), cli::kExitOk) << io.err;
    const QJsonObject calc = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
    ASSERT_TRUE(day.hasK);
    EXPECT_EQ(day.K, calc.value(QStringLiteral("K")).toDouble());
    EXPECT_EQ(day.spread, calc.value(QStringLiteral("spread")).toDouble());
    EXPECT_EQ(day.convergence, calc.value(QStringLiteral("convergence")).toString());
    for (const HistoryFile& f : day.files) {
      EXPECT_TRUE(expected[d]->contains(f.path)) << f.path.toStdString();
      EXPECT_TRUE(f.complete);
    }
  }
  // A single file's K is its own methane factor.
  EXPECT_DOUBLE_EQ(h.days[2].files[0].K, 25.0 / 101.0);
  EXPECT_EQ(h.days[2].K, h.days[2].files[0].K);
}

TEST(ControlLimits, TheChartOfIndividualValues) {
  // Centre 2.5; moving ranges 1, 2, 3 (mean 2); s = 2 / 1.128.
  const ControlLimits l = controlLimits({2.0, 3.0, 1.0, 4.0});
  ASSERT_TRUE(l.valid);
  EXPECT_EQ(l.referenceDays, 4);
  EXPECT_DOUBLE_EQ(l.centre, 2.5);
  EXPECT_DOUBLE_EQ(l.sigma, (1.0 + 2.0 + 3.0) / 3.0 / 1.128);
  EXPECT_DOUBLE_EQ(l.warningLow, 2.5 - 2 * l.sigma);
  EXPECT_DOUBLE_EQ(l.warningHigh, 2.5 + 2 * l.sigma);
  EXPECT_DOUBLE_EQ(l.actionLow, 2.5 - 3 * l.sigma);
  EXPECT_DOUBLE_EQ(l.actionHigh, 2.5 + 3 * l.sigma);
  // A single day gives no limits.
  EXPECT_FALSE(controlLimits({0.25}).valid);
  EXPECT_FALSE(controlLimits({}).valid);
}

TEST_F(HistoryTest, DaysOutsideTheLimitsOrWithoutConvergenceAreFlagged) {
  // Five steady reference days, K 25/100 give or take; then a drifting day, a day a little
  // off, and a day whose two files disagree by far more than the convergence limit.
  const float steady[] = {100.0f, 101.0f, 99.5f, 100.5f, 100.0f};
  for (int d = 0; d < 5; ++d) write(QStringLiteral("d%1/cal.stg").arg(d + 1), true, at(d + 1, 9), steady[d]);
  write("d6/cal.stg", true, at(6, 9), 80.0f);     // K 0.3125: far beyond the action limit
  write("d7/cal.stg", true, at(7, 9), 98.2f);     // between the warning and action limits
  write("d8/cal_1.stg", true, at(8, 9), 100.0f);  // two files 30 % apart
  write("d8/cal_2.stg", true, at(8, 10), 130.0f);

  HistoryOptions options;
  options.referenceFrom = QDate(2026, 3, 1);
  options.referenceTo = QDate(2026, 3, 5);
  const CalibrationHistory h = computeCalibrationHistory(root(), options);
  ASSERT_EQ(h.days.size(), 8u);
  std::vector<double> reference;
  for (int d = 0; d < 5; ++d) reference.push_back(h.days[static_cast<size_t>(d)].K);
  const ControlLimits expected = controlLimits(reference);
  EXPECT_EQ(h.limits.centre, expected.centre);
  EXPECT_EQ(h.limits.sigma, expected.sigma);
  ASSERT_TRUE(h.limits.valid);
  // Day 7 lies between the warning and the action limit, as the figures were chosen.
  ASSERT_GT(std::fabs(h.days[6].K - h.limits.centre), 2 * h.limits.sigma);
  ASSERT_LT(std::fabs(h.days[6].K - h.limits.centre), 3 * h.limits.sigma);
  const HistoryFlag flags[] = {HistoryFlag::None,   HistoryFlag::None,    HistoryFlag::None,
                               HistoryFlag::None,   HistoryFlag::None,    HistoryFlag::Action,
                               HistoryFlag::Warning, HistoryFlag::Action};
  for (size_t d = 0; d < 8; ++d) EXPECT_EQ(h.days[d].flag, flags[d]) << "day " << d + 1;
  EXPECT_FALSE(h.days[7].converged);
  EXPECT_TRUE(h.days[7].convergence.startsWith(QStringLiteral("НЕТ сходимости"))) << h.days[7].convergence.toStdString();

  // With the whole period as reference, the drift widens the limits; the day without
  // convergence is flagged for it when its K stays within the action limits.
  const CalibrationHistory all = computeCalibrationHistory(root());
  EXPECT_EQ(all.limits.referenceDays, 8);
  ASSERT_GE(all.days[7].K, all.limits.actionLow);
  ASSERT_LE(all.days[7].K, all.limits.actionHigh);
  EXPECT_EQ(all.days[7].flag, HistoryFlag::NoConvergence);
  // Days outside --from/--to are not shown.
  HistoryOptions window;
  window.from = QDate(2026, 3, 6);
  window.to = QDate(2026, 3, 7);
  const CalibrationHistory part = computeCalibrationHistory(root(), window);
  ASSERT_EQ(part.days.size(), 2u);
  EXPECT_EQ(part.days[0].date, QDate(2026, 3, 6));
  // A reference period outside the days shown: the limits of the steady days over the
  // drifting ones.
  window.referenceFrom = QDate(2026, 3, 1);
  window.referenceTo = QDate(2026, 3, 5);
  const CalibrationHistory against = computeCalibrationHistory(root(), window);
  ASSERT_EQ(against.days.size(), 2u);
  EXPECT_EQ(against.limits.referenceDays, 5);
  EXPECT_EQ(against.limits.centre, h.limits.centre);
  EXPECT_EQ(against.days[0].flag, HistoryFlag::Action);
  EXPECT_EQ(against.days[1].flag, HistoryFlag::Warning);
}

TEST_F(HistoryTest, LoopsDamagedFilesAndUnreadableFoldersAreReportedAndPassedOver) {
  write("a/cal_1.stg", true, at(1, 9), 100.0f);
  const QString damaged = write("a/cal_2.stg", true, at(1, 10), 90.0f, {QStringLiteral("Raw_data")});
  write("b/cal_3.stg", true, at(2, 9), 100.0f, {QStringLiteral("Passport")});
  write("b/cal_4.stg", true, at(2, 10), 102.0f);
  // A link back to the root, and a second path to folder b.
  ASSERT_EQ(::symlink(QFile::encodeName(root()).constData(), QFile::encodeName(dir.file("a/loop")).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(dir.file("b")).constData(), QFile::encodeName(dir.file("b-again")).constData()),
            0);
  const bool root_ = ::geteuid() == 0;
  const QString closed = dir.file("closed");
  QDir().mkpath(closed);
  write("closed/cal_5.stg", true, at(3, 9), 100.0f);
  QFile::setPermissions(closed, QFileDevice::Permissions());

  const CalibrationHistory h = computeCalibrationHistory(root());
  QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  // Every file once, whatever the paths that lead to it.
  const HistoryDay* day1 = dayOf(h, QDate(2026, 3, 1));
  ASSERT_NE(day1, nullptr);
  ASSERT_EQ(day1->files.size(), 2u);
  // The damaged file is listed as such and left out of the figures.
  EXPECT_TRUE(day1->files[0].complete);
  EXPECT_EQ(day1->files[1].path, damaged);
  EXPECT_FALSE(day1->files[1].complete);
  EXPECT_EQ(day1->K, day1->files[0].K);
  EXPECT_EQ(day1->spread, 0.0);
  const HistoryDay* day2 = dayOf(h, QDate(2026, 3, 2));
  ASSERT_NE(day2, nullptr);
  EXPECT_EQ(day2->files.size(), 1u);

  QStringList reasons;
  for (const HistorySkip& s : h.skipped) reasons << QFileInfo(s.path).fileName() + u':' + s.reason;
  EXPECT_TRUE(reasons.contains(QStringLiteral("cal_3.stg:паспорт не читается"))) << reasons.join(u'\n').toStdString();
  const auto seenTwice = std::count_if(h.skipped.begin(), h.skipped.end(), [](const HistorySkip& s) {
    return s.reason.startsWith(QStringLiteral("папка уже прочитана"));
  });
  EXPECT_EQ(seenTwice, 2);  // the loop and the second path to b
  // Folders are listed side by side, but a folder reached by two paths is read under the
  // one a walk in name order meets first ("b" before "b-again"), every time.
  EXPECT_TRUE(reasons.contains(QStringLiteral("b-again:папка уже прочитана по другому пути (цикл символических ссылок)")))
      << reasons.join(u'\n').toStdString();
  EXPECT_TRUE(reasons.contains(QStringLiteral("loop:папка уже прочитана по другому пути (цикл символических ссылок)")))
      << reasons.join(u'\n').toStdString();
  ASSERT_EQ(day2->files.size(), 1u);
  EXPECT_EQ(day2->files[0].path, dir.file("b/cal_4.stg"));
  if (root_) {
    // Permissions do not hold the administrator back: the folder is read.
    EXPECT_NE(dayOf(h, QDate(2026, 3, 3)), nullptr);
  } else {
    EXPECT_TRUE(reasons.contains(QStringLiteral("closed:папка не читается: ") + systemErrorText(EACCES)))
        << reasons.join(u'\n').toStdString();
    EXPECT_EQ(dayOf(h, QDate(2026, 3, 3)), nullptr);
  }
}

// The folders are walked side by side, but those held open stay few: a tree of more
// folders than the process may have files open is read whole.
TEST_F(HistoryTest, ATreeOfMoreFoldersThanOpenFilesIsReadWhole) {
  constexpr int kDays = 60;
  const QDate first(2026, 3, 1);
  const auto analysis = [&](int d) { return QDateTime(first.addDays(d), QTime(9, 0), QTimeZone("Europe/Moscow")); };
  for (int d = 0; d < kDays; ++d)
    write(first.addDays(d).toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("/deeper/cal.stg"), true,
          analysis(d), 100.0f + static_cast<float>(d));
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The descriptors open now, and room for 40 more: far fewer than the tree's
  // 123 folders.
  int open = 0;
  for (int fd = 0; fd < 1024; ++fd) open += ::fcntl(fd, F_GETFD) != -1;
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(open + 40);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
  const CalibrationHistory h = computeCalibrationHistory(root());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  QStringList reasons;
  for (const HistorySkip& s : h.skipped) reasons << s.path + u':' + s.reason;
  EXPECT_TRUE(h.skipped.empty()) << reasons.join(u'\n').toStdString();
  ASSERT_EQ(h.days.size(), static_cast<size_t>(kDays));
  for (int d = 0; d < kDays; ++d) {
    const HistoryDay& day = h.days[static_cast<size_t>(d)];
    EXPECT_EQ(day.date, first.addDays(d));
    ASSERT_EQ(day.files.size(), 1u);
    EXPECT_DOUBLE_EQ(day.K, 25.0 / (100.0 + d));
  }
}

// The peaks of a chromatogram as mirelka-cli dump --json shows them.
QJsonArray dumpedPeaks(const QString& path) {
  cli::Io io;
  EXPECT_EQ(cli::run({QStringLiteral("dump"), path, QStringLiteral("--json")}, io), cli::kExitOk) << io.err;
  return QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object().value(QStringLiteral("peaks")).toArray();
}

TEST_F(HistoryTest, EachDaysRetentionTimeIsThatOfTheMethanePeakOfItsFilesK) {
  // Day 1: three files, methane at 2.00, 2.03 and 2.07 minutes; the third has two peaks
  // named methane (another letter case), of which the calculation takes the last one with a
  // concentration. Day 2: a methane peak with no concentration after the one used, and a
  // damaged file, left out of the day's figures as it is of K.
  write("d1/cal_a.stg", true, at(1, 9), 100.0f, {}, 0.0f);
  write("d1/cal_b.stg", true, at(1, 10), 104.0f, {}, 0.03f);
  stgwrite::ChromatogramInput twoMethanes = stgwrite::withAreas(
      {{QStringLiteral("метан"), 25.0, 97.5f}, {QStringLiteral("этан"), 0, 7.5f}, {QStringLiteral("МЕТАН"), 25.0, 99.0f}});
  twoMethanes.startTime = 0.07f;
  for (stgwrite::PeakInput& peak : twoMethanes.peaks) {
    peak.startTime += 0.07f;
    peak.endTime += 0.07f;
  }
  twoMethanes.passport = run(true, at(1, 11), 25.0, 1.0f).passport;
  write("d1/cal_c.stg", twoMethanes);
  stgwrite::ChromatogramInput unusedMethane =
      stgwrite::withAreas({{QStringLiteral("метан"), 25.0, 101.0f}, {QStringLiteral("метан"), 0.0, 50.0f}});
  unusedMethane.passport = run(true, at(2, 9), 25.0, 1.0f).passport;
  write("d2/cal_d.stg", unusedMethane);
  write("d2/cal_e.stg", true, at(2, 10), 98.0f, {}, -0.04f);
  const QString damaged = write("d2/cal_f.stg", true, at(2, 11), 90.0f, {QStringLiteral("Raw_data")}, 0.5f);

  const CalibrationHistory h = computeCalibrationHistory(root());
  ASSERT_EQ(h.days.size(), 2u);
  for (const HistoryDay& day : h.days) {
    SCOPED_TRACE(day.date.toString(Qt::ISODate).toStdString());
    std::vector<double> used;
    for (const HistoryFile& f : day.files) {
      SCOPED_TRACE(f.path.toStdString());
      if (!f.complete) {
        EXPECT_EQ(f.path, damaged);
        continue;
      }
      // The file's retention time is that of the methane peak whose concentration over
      // its area is the file's K, as dump shows the peak.
      const QJsonArray peaks = dumpedPeaks(f.path);
      int matching = 0;
      for (const QJsonValue& value : peaks) {
        const QJsonObject peak = value.toObject();
        if (peak.value(QStringLiteral("name")).toString().toLower() != QStringLiteral("метан")) continue;
        if (peak.value(QStringLiteral("concentration")).toDouble() / peak.value(QStringLiteral("area")).toDouble() != f.K)
          continue;
        ++matching;
        EXPECT_EQ(f.rt, peak.value(QStringLiteral("retentionTime")).toDouble());
      }
      EXPECT_EQ(matching, 1);
      used.push_back(f.rt);
    }
    ASSERT_TRUE(day.hasRt);
    double sum = 0.0;
    for (double rt : used) sum += rt;
    EXPECT_DOUBLE_EQ(day.rt, sum / static_cast<double>(used.size()));
    EXPECT_DOUBLE_EQ(day.rtSpread, *std::max_element(used.begin(), used.end()) - *std::min_element(used.begin(), used.end()));
  }
  // The figures themselves: the third file's second methane peak lies at 10 + 0.07.
  EXPECT_NEAR(h.days[0].files[2].rt, 10.07, 1e-6);
  EXPECT_NEAR(h.days[0].rt, (2.0 + 2.03 + 10.07) / 3, 1e-6);
  EXPECT_NEAR(h.days[0].rtSpread, 8.07, 1e-6);
  EXPECT_NEAR(h.days[1].files[0].rt, 2.0, 1e-6);  // the peak with a concentration
  EXPECT_NEAR(h.days[1].rt, (2.0 + 1.96) / 2, 1e-6);
  EXPECT_NEAR(h.days[1].rtSpread, 0.04, 1e-6);
}

TEST_F(HistoryTest, TheRetentionTimeHasItsOwnChartLimitsAndFlags) {
  // K the same every day; the retention time of methane (2 + late) of five reference days
  // 2.0, 2.25, 2.0, 2.5, 2.25, then a day a little late, one far too late, one far too early.
  const float late[] = {0.0f, 0.25f, 0.0f, 0.5f, 0.25f, 0.9f, 1.25f, -0.75f};
  for (int d = 0; d < 8; ++d) write(QStringLiteral("d%1/cal.stg").arg(d + 1), true, at(d + 1, 9), 100.0f, {}, late[d]);
  HistoryOptions options;
  options.referenceFrom = QDate(2026, 3, 1);
  options.referenceTo = QDate(2026, 3, 5);
  const CalibrationHistory h = computeCalibrationHistory(root(), options);
  ASSERT_EQ(h.days.size(), 8u);
  // By hand: the mean 11 / 5 = 2.2; the moving ranges 0.25, 0.25, 0.5, 0.25 (mean 0.3125),
  // s = 0.3125 / 1.128 = 0.277039007...; warning 2.2 ± 0.554078, action 2.2 ± 0.831117.
  const ControlLimits& rl = h.rtLimits;
  ASSERT_TRUE(rl.valid);
  EXPECT_EQ(rl.referenceDays, 5);
  EXPECT_NEAR(rl.centre, 2.2, 1e-12);
  EXPECT_NEAR(rl.sigma, 0.27703900709219853, 1e-12);
  EXPECT_NEAR(rl.warningLow, 1.6459219858156029, 1e-12);
  EXPECT_NEAR(rl.warningHigh, 2.7540780141843973, 1e-12);
  EXPECT_NEAR(rl.actionLow, 1.3688829787234044, 1e-12);
  EXPECT_NEAR(rl.actionHigh, 3.0311170212765956, 1e-12);
  // The K chart sees nothing: every day's K is the same.
  const HistoryFlag rtFlags[] = {HistoryFlag::None, HistoryFlag::None,    HistoryFlag::None,   HistoryFlag::None,
                                 HistoryFlag::None, HistoryFlag::Warning, HistoryFlag::Action, HistoryFlag::Action};
  for (size_t d = 0; d < 8; ++d) {
    SCOPED_TRACE(d + 1);
    EXPECT_EQ(h.days[d].flag, HistoryFlag::None);
    EXPECT_EQ(h.days[d].rtFlag, rtFlags[d]);
  }
  EXPECT_EQ(historyRtFlagName(h.days[5].rtFlag), QStringLiteral("rt warning"));
  EXPECT_EQ(historyRtFlagName(h.days[6].rtFlag), QStringLiteral("rt action"));
  EXPECT_EQ(historyRtFlagName(HistoryFlag::None), QString());
}

TEST_F(HistoryTest, AFileReachedByTwoNamesIsOneFile) {
  // A day of three files; a symbolic link to the first and a hard link to the second beside
  // them (and a symbolic link to the third from another folder). Read side by side, the
  // names would meet each other's lock: the day must count three files every time.
  const QStringList day = {write("d1/cal_a.stg", true, at(1, 9), 100.0f), write("d1/cal_b.stg", true, at(1, 10), 104.0f),
                           write("d1/cal_c.stg", true, at(1, 11), 97.5f)};
  ASSERT_EQ(::symlink("cal_a.stg", QFile::encodeName(dir.file("d1/link to a.stg")).constData()), 0);
  ASSERT_EQ(::link(QFile::encodeName(day[1]).constData(), QFile::encodeName(dir.file("d1/z hard b.stg")).constData()), 0);
  QDir().mkpath(dir.file("e"));
  ASSERT_EQ(::symlink(QFile::encodeName(day[2]).constData(), QFile::encodeName(dir.file("e/c.stg")).constData()), 0);
  QStringList args = {QStringLiteral("calc"), QStringLiteral("--json"), QStringLiteral("--components"),
                      dir.write(QStringLiteral("CompsTable.csv"), "N;Name;;K;Group\r\n")};
  for (const QString& path : day) args << QStringLiteral("--calibration") << path;
  cli::Io io;
  ASSERT_EQ(cli::run(args, io), cli::kExitOk) << io.err;
  const double K = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object().value(QStringLiteral("K")).toDouble();

  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const CalibrationHistory h = computeCalibrationHistory(root());
    ASSERT_EQ(h.days.size(), 1u);
    QStringList paths;
    for (const HistoryFile& f : h.days[0].files) paths << f.path;
    EXPECT_EQ(paths.join(u'\n').toStdString(), day.join(u'\n').toStdString());  // each under its first path
    EXPECT_EQ(h.days[0].K, K);
    QStringList skipped;
    for (const HistorySkip& s : h.skipped) skipped << s.path + QStringLiteral(": ") + s.reason;
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join(u'\n').toStdString();
  }
}

TEST_F(HistoryTest, AnAnalysisTimeOutsideTheCalendarIsSkippedWithItsReason) {
  write("d1/cal.stg", true, at(1, 9), 100.0f);
  // Times no date holds (2^62 s; the year 10000; before the year 1), and the last second
  // a date does hold (31 December 9999, Moscow time).
  const std::int64_t times[] = {std::int64_t{1} << 62, 253402300800, -(std::int64_t{1} << 62),
                                253402300799 - 3 * 3600};
  QStringList outside;
  for (int i = 0; i < 4; ++i) {
    stgwrite::ChromatogramInput plan = run(true, at(1, 9), 25.0, 100.0f);
    plan.passport.analysisTime = times[i];
    const QString path = write(QStringLiteral("far/cal_%1.stg").arg(i), plan);
    if (i < 3) outside << path;
  }
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "with --from and --to" : "every day");
    HistoryOptions options;
    if (limited) {
      options.from = QDate(2026, 3, 1);
      options.to = QDate(2026, 3, 31);
    }
    const CalibrationHistory h = computeCalibrationHistory(root(), options);
    QStringList skipped;
    for (const HistorySkip& s : h.skipped) {
      EXPECT_EQ(s.reason, QStringLiteral("время анализа в паспорте не приходится ни на один день календаря"));
      skipped << s.path;
    }
    EXPECT_EQ(skipped, outside);
    for (const HistoryDay& d : h.days) EXPECT_FALSE(d.date.toString(Qt::ISODate).isEmpty());
    ASSERT_EQ(h.days.size(), limited ? 1u : 2u);
    if (!limited) EXPECT_EQ(h.days[1].date, QDate(9999, 12, 31));
  }
  // On the command line too: the files named on standard error, no day without a date.
  cli::Io io;
  ASSERT_EQ(cli::run({QStringLiteral("history"), root()}, io), cli::kExitOk) << io.err;
  for (const QString& path : outside) EXPECT_NE(io.err.find(path.toStdString()), std::string::npos) << io.err;
  for (const QString& line : QString::fromStdString(io.out).split(u'\n', Qt::SkipEmptyParts))
    EXPECT_FALSE(line.startsWith(u'\t')) << line.toStdString();
}

TEST_F(HistoryTest, ProgressIsToldAndCancellingStops) {
  for (int d = 1; d <= 3; ++d) write(QStringLiteral("d%1/cal.stg").arg(d), true, at(d, 9), 100.0f);
  std::vector<std::pair<int, int>> told;
  HistoryOptions options;
  options.progress = [&](int done, int total) { told.push_back({done, total}); };
  const CalibrationHistory h = computeCalibrationHistory(root(), options);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().first, told.back().second);
  EXPECT_EQ(told.back().second, 6);  // three passports, then three whole files
  std::atomic<bool> stop{true};
  options.cancel = &stop;
  const CalibrationHistory cancelled = computeCalibrationHistory(root(), options);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.days.empty());
  EXPECT_FALSE(h.cancelled);
}

}  // namespace

// ---- mirelka-cli history ----------------------------------------------------------------

class HistoryCliTest : public HistoryTest {
 protected:
  void SetUp() override {
    for (int d = 1; d <= 4; ++d)
      write(QStringLiteral("d%1/cal.stg").arg(d), true, at(d, 9), 100.0f + d, {}, 0.125f * static_cast<float>(d % 3));
    write("d5/cal_1.stg", true, at(5, 9), 100.0f);
    write("d5/cal_2.stg", true, at(5, 10), 140.0f);  // no convergence
    write("d5/sample.stg", false, at(5, 11), 140.0f);
  }
  cli::Io run(QStringList args, int expected = cli::kExitOk) {
    args.prepend(QStringLiteral("history"));
    cli::Io io;
    EXPECT_EQ(cli::run(args, io), expected) << io.err;
    return io;
  }
};

TEST_F(HistoryCliTest, JsonHoldsTheDaysTheLimitsAndTheSkippedFiles) {
  write("broken/cal.stg", true, at(6, 9), 100.0f, {QStringLiteral("Passport")});
  write("d7/cal.stg", true, at(7, 9), 100.0f, {QStringLiteral("Raw_data")});  // a day with no figure
  const cli::Io io = run({root(), QStringLiteral("--json"), QStringLiteral("--reference=2026-03-01..2026-03-04")});
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
  ASSERT_FALSE(json.isEmpty()) << io.out;
  EXPECT_EQ(json.value(QStringLiteral("root")).toString(), root());
  const CalibrationHistory h = [&] {
    HistoryOptions o;
    o.referenceFrom = QDate(2026, 3, 1);
    o.referenceTo = QDate(2026, 3, 4);
    return computeCalibrationHistory(root(), o);
  }();
  const QJsonArray days = json.value(QStringLiteral("days")).toArray();
  ASSERT_EQ(days.size(), 6);
  for (int i = 0; i < 5; ++i) {
    const QJsonObject day = days[i].toObject();
    const HistoryDay& expected = h.days[static_cast<size_t>(i)];
    EXPECT_EQ(day.value(QStringLiteral("date")).toString(), expected.date.toString(Qt::ISODate));
    EXPECT_EQ(day.value(QStringLiteral("K")).toDouble(), expected.K);  // unrounded
    EXPECT_EQ(day.value(QStringLiteral("spread")).toDouble(), expected.spread);
    EXPECT_EQ(day.value(QStringLiteral("convergence")).toString(), expected.convergence);
    EXPECT_EQ(day.value(QStringLiteral("flag")).toString(), historyFlagName(expected.flag));
    EXPECT_EQ(day.value(QStringLiteral("rt")).toDouble(), expected.rt);  // minutes, unrounded
    EXPECT_EQ(day.value(QStringLiteral("rtSpread")).toDouble(), expected.rtSpread);
    EXPECT_EQ(day.value(QStringLiteral("rtFlag")).toString(), historyRtFlagName(expected.rtFlag));
    const QJsonArray files = day.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), static_cast<qsizetype>(expected.files.size()));
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("path")).toString(), expected.files[0].path);
    EXPECT_TRUE(files[0].toObject().value(QStringLiteral("complete")).toBool());
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("K")).toDouble(), expected.files[0].K);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("rt")).toDouble(), expected.files[0].rt);
  }
  EXPECT_NEAR(days[1].toObject().value(QStringLiteral("rt")).toDouble(), 2.25, 1e-12);
  // A day whose only file could not be read: no figure, null in JSON.
  const QJsonObject empty = days[5].toObject();
  for (const char* key : {"K", "spread", "rt", "rtSpread"}) EXPECT_TRUE(empty.value(QLatin1String(key)).isNull()) << key;
  EXPECT_TRUE(empty.value(QStringLiteral("files")).toArray()[0].toObject().value(QStringLiteral("rt")).isNull());
  EXPECT_EQ(empty.value(QStringLiteral("rtFlag")).toString(), QString());
  EXPECT_EQ(days[4].toObject().value(QStringLiteral("flag")).toString().isEmpty(), false);
  EXPECT_EQ(json.value(QStringLiteral("centre")).toDouble(), h.limits.centre);
  const QJsonArray warning = json.value(QStringLiteral("warning")).toArray();
  const QJsonArray action = json.value(QStringLiteral("action")).toArray();
  EXPECT_EQ(warning[0].toDouble(), h.limits.warningLow);
  EXPECT_EQ(warning[1].toDouble(), h.limits.warningHigh);
  EXPECT_EQ(action[0].toDouble(), h.limits.actionLow);
  EXPECT_EQ(action[1].toDouble(), h.limits.actionHigh);
  ASSERT_TRUE(h.rtLimits.valid);
  EXPECT_EQ(json.value(QStringLiteral("rtCentre")).toDouble(), h.rtLimits.centre);
  const QJsonArray rtWarning = json.value(QStringLiteral("rtWarning")).toArray();
  const QJsonArray rtAction = json.value(QStringLiteral("rtAction")).toArray();
  EXPECT_EQ(rtWarning[0].toDouble(), h.rtLimits.warningLow);
  EXPECT_EQ(rtWarning[1].toDouble(), h.rtLimits.warningHigh);
  EXPECT_EQ(rtAction[0].toDouble(), h.rtLimits.actionLow);
  EXPECT_EQ(rtAction[1].toDouble(), h.rtLimits.actionHigh);
  // One reference day gives no limits: null, for both charts.
  const cli::Io one = run({root(), QStringLiteral("--json"), QStringLiteral("--reference=2026-03-01..2026-03-01")});
  const QJsonObject unlimited = QJsonDocument::fromJson(QByteArray::fromStdString(one.out)).object();
  for (const char* key : {"centre", "rtCentre"}) EXPECT_TRUE(unlimited.value(QLatin1String(key)).isNull()) << key;
  for (const char* key : {"warning", "action", "rtWarning", "rtAction"})
    for (const QJsonValue& v : unlimited.value(QLatin1String(key)).toArray()) EXPECT_TRUE(v.isNull()) << key;
  const QJsonArray skipped = json.value(QStringLiteral("skipped")).toArray();
  ASSERT_EQ(skipped.size(), 1);
  EXPECT_EQ(skipped[0].toObject().value(QStringLiteral("path")).toString(), dir.file("broken/cal.stg"));
  EXPECT_FALSE(skipped[0].toObject().value(QStringLiteral("reason")).toString().isEmpty());
}

TEST_F(HistoryCliTest, CsvOpensAsTheColumnsItNames) {
  const cli::Io io = run({root(), QStringLiteral("--csv")});
  QByteArray bytes = QByteArray::fromStdString(io.out);
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte order mark";
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6);
  const QStringList header = lines[0].split(u';');
  ASSERT_EQ(header.size(), 19);
  EXPECT_EQ(header[0], QStringLiteral("Дата"));
  EXPECT_EQ(header[2], QStringLiteral("K"));
  EXPECT_EQ(header[6], QStringLiteral("Центральная линия"));
  // The retention time's columns after those of K.
  EXPECT_EQ(header[11], QStringLiteral("Время удерживания метана, мин"));
  EXPECT_EQ(header[13], QStringLiteral("Отметка времени удерживания"));
  EXPECT_EQ(header[14], QStringLiteral("Центральная линия времени удерживания"));
  EXPECT_EQ(header[18], QStringLiteral("Верхняя граница действия времени удерживания"));
  const CalibrationHistory h = computeCalibrationHistory(root());
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList cells = lines[i].split(u';');
    ASSERT_EQ(cells.size(), header.size()) << lines[i].toStdString();
    const HistoryDay& day = h.days[static_cast<size_t>(i - 1)];
    EXPECT_EQ(QDate::fromString(cells[0], QStringLiteral("dd.MM.yyyy")), day.date);
    EXPECT_EQ(cells[1].toInt(), static_cast<int>(day.files.size()));
    // Decimal comma; read back as a Russian spreadsheet would, the same number.
    EXPECT_FALSE(cells[2].contains(u'.'));
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[2]), day.K) << cells[2].toStdString();
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[3]), day.spread);
    EXPECT_EQ(cells[4], day.convergence);
    EXPECT_EQ(cells[5], historyFlagName(day.flag));
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[6]), h.limits.centre);
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[10]), h.limits.actionHigh);
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[11]), day.rt) << cells[11].toStdString();
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[12]), day.rtSpread);
    EXPECT_EQ(cells[13], historyRtFlagName(day.rtFlag));
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[14]), h.rtLimits.centre);
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[15]), h.rtLimits.warningLow);
    EXPECT_EQ(QLocale(QLocale::Russian).toDouble(cells[18]), h.rtLimits.actionHigh);
  }
}

TEST_F(HistoryCliTest, TextIsOneLinePerDayThenTheLimits) {
  const cli::Io io = run({root()});
  const QStringList lines = QString::fromStdString(io.out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 11) << io.out;
  const QStringList first = lines[0].split(u'\t');
  ASSERT_EQ(first.size(), 9);
  EXPECT_EQ(first[0], QStringLiteral("2026-03-01"));
  EXPECT_EQ(first[1], QStringLiteral("1"));
  EXPECT_EQ(first[2], QStringLiteral("0,2475"));  // 25 / 101
  EXPECT_EQ(first[6], QStringLiteral("2,1250"));  // minutes
  EXPECT_EQ(first[7], QStringLiteral("0,0000"));
  const QStringList fifth = lines[4].split(u'\t');
  EXPECT_EQ(fifth[1], QStringLiteral("2"));
  EXPECT_TRUE(fifth[4].startsWith(QStringLiteral("НЕТ сходимости")));
  EXPECT_EQ(fifth[6], QStringLiteral("2,0000"));
  const CalibrationHistory h = computeCalibrationHistory(root());
  const QStringList limits = {QStringLiteral("centre\t") + historyNumber(h.limits.centre, 4),
                              QStringLiteral("warning\t") + historyNumber(h.limits.warningLow, 4) + u'\t' +
                                  historyNumber(h.limits.warningHigh, 4),
                              QStringLiteral("action\t") + historyNumber(h.limits.actionLow, 4) + u'\t' +
                                  historyNumber(h.limits.actionHigh, 4),
                              QStringLiteral("rt centre\t") + historyNumber(h.rtLimits.centre, 4),
                              QStringLiteral("rt warning\t") + historyNumber(h.rtLimits.warningLow, 4) + u'\t' +
                                  historyNumber(h.rtLimits.warningHigh, 4),
                              QStringLiteral("rt action\t") + historyNumber(h.rtLimits.actionLow, 4) + u'\t' +
                                  historyNumber(h.rtLimits.actionHigh, 4)};
  EXPECT_EQ(lines.mid(5), limits);
}

TEST_F(HistoryCliTest, UsageErrorsAndAnUnreadableRoot) {
  const QStringList cases[] = {
      {},
      {root(), QStringLiteral("--from"), QStringLiteral("2026-13-01")},
      {root(), QStringLiteral("--to=yesterday")},
      {root(), QStringLiteral("--from=2026-03-05"), QStringLiteral("--to=2026-03-01")},
      {root(), QStringLiteral("--reference"), QStringLiteral("2026-03-01")},
      {root(), QStringLiteral("--reference=2026-03-05..2026-03-01")},
      {root(), QStringLiteral("--json"), QStringLiteral("--csv")},
      {root(), QStringLiteral("--png"), QStringLiteral("a.png"), QStringLiteral("--svg"), QStringLiteral("a.svg")},
      {root(), QStringLiteral("--size"), QStringLiteral("10x10")},
      {root(), root()},
  };
  for (const QStringList& args : cases) {
    const cli::Io io = run(args, cli::kExitUsage);
    EXPECT_TRUE(io.out.empty()) << args.join(u' ').toStdString();
    EXPECT_EQ(std::count(io.err.begin(), io.err.end(), '\n'), 1) << io.err;
  }
  // A root that cannot be read fails the history, named with the system's reason.
  const cli::Io missing = run({dir.file("absent")}, cli::kExitFailure);
  EXPECT_EQ(missing.err, QStringLiteral("mirelka-cli: history: the folder '%1' cannot be read: %2\n")
                             .arg(dir.file("absent"), systemErrorText(ENOENT))
                             .toStdString());
  EXPECT_TRUE(missing.out.empty());
  // Open ends of the reference period are allowed.
  run({root(), QStringLiteral("--reference=2026-03-02.."), QStringLiteral("--json")});
}
