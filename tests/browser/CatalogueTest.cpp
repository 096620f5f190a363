// The browser's catalogue: scanning a folder, the type filter, the newest-first order, the
// filter values, the value filters and the chosen paths.
#include "BrowserFixtures.h"
#include "browser/Catalogue.h"
#include "platform/SystemError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelka;

namespace {

QStringList namesOf(const std::vector<ChrmEntry>& entries) {
  QStringList names;
  for (const ChrmEntry& e : entries) names << e.name;
  return names;
}

// A laboratory folder: three analyses, two calibrations, and three damaged files.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.file(QStringLiteral("2026-12-14"));
    using test::moscowTime;
    test::writeChrmFile(folder, {QStringLiteral("Проба 1.stg"), QStringLiteral("Воздух цеха 1"),
                                 QStringLiteral("ПНД Ф 13.1:2:3.25-99"), QStringLiteral("Цех 3"),
                                 QStringLiteral("Точка 1"), moscowTime(2026, 12, 14, 10)});
    test::writeChrmFile(folder, {QStringLiteral("Проба 2.STG"), QStringLiteral("Воздух цеха 2"),
                                 QStringLiteral("пнд ф 13.1:2:3.25-99"), QStringLiteral("цех 3"), QString(),
                                 moscowTime(2026, 12, 14, 11)});
    test::writeChrmFile(folder, {QStringLiteral("Проба 3.stg"), QStringLiteral("Воздух склада"),
                                 QStringLiteral("ГОСТ Р 51945"), QStringLiteral("Склад"),
                                 QStringLiteral("Точка 2"), moscowTime(2026, 12, 13, 9)});
    test::writeChrmFile(folder, {QStringLiteral("cal_01.stg"), QStringLiteral("ПГС метан 25"),
                                 QStringLiteral("ПНД Ф 13.1:2:3.25-99"), QString(), QString(),
                                 moscowTime(2026, 12, 14, 8), 1});
    test::writeChrmFile(folder, {QStringLiteral("cal_02.stg"), QStringLiteral("ПГС метан 25"),
                                 QStringLiteral("ПНД Ф 13.1:2:3.25-99"), QString(), QString(),
                                 moscowTime(2026, 12, 14, 8, 30), 1});
    test::writeNotACompoundFile(folder, QStringLiteral("notes.stg"), moscowTime(2026, 12, 1));
    test::writeWithoutPassport(folder, QStringLiteral("no passport.stg"), moscowTime(2026, 12, 2));
    test::writeCutPassport(folder,
                           {QStringLiteral("cut.stg"), QStringLiteral("ПГС"), QStringLiteral("М"), QString(),
                            QString(), moscowTime(2026, 12, 14, 7), 1},
                           moscowTime(2026, 12, 3));
    // Neither a folder named like a chromatogram nor another file is listed.
    QDir().mkpath(folder + QStringLiteral("/old.stg"));
    dir.write(QStringLiteral("2026-12-14/report.html"), "<html/>");
  }

  test::TempDir dir;
  QString folder;
};

TEST_F(CatalogueTest, ScanListsEveryChromatogramNewestFirst) {
  const std::vector<ChrmEntry> entries = ScanFolder(folder, AnyChromatogram);
  EXPECT_EQ(namesOf(entries), (QStringList{QStringLiteral("Проба 2"), QStringLiteral("Проба 1"),
                                           QStringLiteral("cal_02"), QStringLiteral("cal_01"),
                                           QStringLiteral("Проба 3"), QStringLiteral("cut"),
                                           QStringLiteral("no passport"), QStringLiteral("notes")}));
  const ChrmEntry& second = entries[0];
  EXPECT_EQ(second.file, QStringLiteral("Проба 2.STG"));  // the name as it is on disk
  EXPECT_EQ(second.sample, QStringLiteral("Воздух цеха 2"));
  EXPECT_EQ(second.method, QStringLiteral("пнд ф 13.1:2:3.25-99"));
  EXPECT_EQ(second.place, QStringLiteral("цех 3"));
  EXPECT_EQ(second.point, QString());
  EXPECT_EQ(second.date, test::moscowTime(2026, 12, 14, 11));
  // Unreadable passports: "????", the file's last-write time, nothing else.
  for (const auto& [index, modified] : {std::pair{5, test::moscowTime(2026, 12, 3)},
                                        std::pair{6, test::moscowTime(2026, 12, 2)},
                                        std::pair{7, test::moscowTime(2026, 12, 1)}}) {
    const ChrmEntry& e = entries[static_cast<size_t>(index)];
    EXPECT_EQ(e.sample, QStringLiteral("????")) << e.name.toStdString();
    EXPECT_EQ(e.date, modified) << e.name.toStdString();
    EXPECT_TRUE(e.method.isEmpty() && e.place.isEmpty() && e.point.isEmpty()) << e.name.toStdString();
  }
}

TEST_F(CatalogueTest, TheTypeFilterKeepsCalibrationsOrAnalyses) {
  const struct {
    int type;
    QStringList names;
  } cases[] = {
      {AnyChromatogram, {}},  // every file (checked above), here only the count
      // A passport cut after its flag counts as the calibration it says it is; files
      // without a readable flag are never calibrations.
      {CalibrationChromatograms, {QStringLiteral("cal_02"), QStringLiteral("cal_01"), QStringLiteral("cut")}},
      {AnalysisChromatograms,
       {QStringLiteral("Проба 2"), QStringLiteral("Проба 1"), QStringLiteral("Проба 3"),
        QStringLiteral("no passport"), QStringLiteral("notes")}},
      {3, {}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    const std::vector<ChrmEntry> entries = ScanFolder(folder, c.type);
    if (c.type == AnyChromatogram)
      EXPECT_EQ(entries.size(), 8u);
    else
      EXPECT_EQ(namesOf(entries), c.names) << c.type;
  }
}

TEST_F(CatalogueTest, FilterValuesAreListedOnceInTheFormMetFirstAlphabetically) {
  const FilterValueLists values = FilterValues(ScanFolder(folder, AnyChromatogram));
  // "Проба 2" (newest) brings the lower-case method and place first.
  EXPECT_EQ(values.methods, (QStringList{QStringLiteral("ГОСТ Р 51945"), QStringLiteral("пнд ф 13.1:2:3.25-99")}));
  EXPECT_EQ(values.places, (QStringList{QStringLiteral("Склад"), QStringLiteral("цех 3")}));
  EXPECT_EQ(values.points, (QStringList{QStringLiteral("Точка 1"), QStringLiteral("Точка 2")}));
}

TEST_F(CatalogueTest, ValueFiltersMatchIgnoringCaseAndHideEmptyFields) {
  const std::vector<ChrmEntry> entries = ScanFolder(folder, AnyChromatogram);
  const auto rowsNamed = [&entries](const std::vector<int>& rows) {
    QStringList names;
    for (int i : rows) names << entries[static_cast<size_t>(i)].name;
    return names;
  };
  const std::optional<QString> any;
  EXPECT_EQ(SelectRows(entries, any, any, any).size(), entries.size());
  // Both spellings of the method select both files of it, and the calibrations.
  EXPECT_EQ(rowsNamed(SelectRows(entries, QStringLiteral("ПНД Ф 13.1:2:3.25-99"), any, any)),
            (QStringList{QStringLiteral("Проба 2"), QStringLiteral("Проба 1"), QStringLiteral("cal_02"),
                         QStringLiteral("cal_01")}));
  // "Проба 2" has no point: shown while the point filter is on its any item, hidden by any point.
  EXPECT_EQ(rowsNamed(SelectRows(entries, any, QStringLiteral("ЦЕХ 3"), any)),
            (QStringList{QStringLiteral("Проба 2"), QStringLiteral("Проба 1")}));
  EXPECT_EQ(rowsNamed(SelectRows(entries, any, QStringLiteral("ЦЕХ 3"), QStringLiteral("точка 1"))),
            (QStringList{QStringLiteral("Проба 1")}));
  EXPECT_TRUE(SelectRows(entries, QStringLiteral("ГОСТ Р 51945"), QStringLiteral("Цех 3"), any).empty());
}

TEST_F(CatalogueTest, ChosenPathsUseTheFilesOwnNames) {
  const std::vector<ChrmEntry> entries = ScanFolder(folder, AnyChromatogram);
  EXPECT_EQ(ChosenPaths(folder, entries, {1, 0}),
            (QStringList{folder + QStringLiteral("/Проба 1.stg"), folder + QStringLiteral("/Проба 2.STG")}));
  EXPECT_TRUE(ChosenPaths(folder, entries, {}).isEmpty());
  EXPECT_TRUE(ChosenPaths(folder, entries, {-1, 99}).isEmpty());
  for (const QString& path : ChosenPaths(folder, entries, {0, 1, 2})) EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(chrmFilePath(QStringLiteral("/"), QStringLiteral("a.stg")), QStringLiteral("/a.stg"));
  EXPECT_EQ(chrmFilePath(QString(), QStringLiteral("a.stg")), QStringLiteral("/a.stg"));
  EXPECT_EQ(chrmFilePath(QStringLiteral("/srv/lab"), QStringLiteral("a.stg")), QStringLiteral("/srv/lab/a.stg"));
}

TEST(Catalogue, EmptyMissingAndUnreadableFoldersListNothing) {
  test::TempDir dir;
  dir.write(QStringLiteral("empty/readme.txt"), "x");
  // An empty folder is listed; a folder that cannot be listed is no empty folder: the
  // failure says why.
  const std::pair<QString, int> folders[] = {{dir.file(QStringLiteral("empty")), 0},
                                             {dir.file(QStringLiteral("missing")), ENOENT},
                                             {dir.file(QStringLiteral("empty/readme.txt")), ENOTDIR}};
  for (const auto& [folder, error] : folders) {
    ScanFailure failure;
    const std::vector<ChrmEntry> entries = ScanFolder(folder, AnyChromatogram, nullptr, &failure);
    EXPECT_TRUE(entries.empty()) << folder.toStdString();
    EXPECT_EQ(failure.folderError, error) << folder.toStdString();
    EXPECT_EQ(failure.folderReason, error ? systemErrorText(error) : QString());
    EXPECT_TRUE(failure.files.empty());
    EXPECT_EQ(FolderListingError(folder), error);
    const FilterValueLists values = FilterValues(entries);
    EXPECT_TRUE(values.methods.isEmpty() && values.places.isEmpty() && values.points.isEmpty());
  }
  EXPECT_TRUE(FolderCanBeListed(dir.file(QStringLiteral("empty"))));
  EXPECT_FALSE(FolderCanBeListed(dir.file(QStringLiteral("missing"))));
  EXPECT_FALSE(FolderCanBeListed(dir.file(QStringLiteral("empty/readme.txt"))));
}

// Many files read side by side give exactly the sequential result: the newest first, and
// files of equal date in the order of their names.
TEST(Catalogue, AParallelScanGivesTheSequentialOrder) {
  test::TempDir dir;
  std::mt19937 random(20261214);
  struct Made {
    QString file;
    std::int64_t date;
  };
  std::vector<Made> made;
  for (int i = 0; i < 60; ++i) {
    const std::int64_t date = test::moscowTime(2026, 12, 1 + static_cast<int>(random() % 4));  // many equal dates
    const QString file = QStringLiteral("s%1.stg").arg(static_cast<int>(random() % 100000), 5, 10, QLatin1Char('0'));
    if (std::any_of(made.begin(), made.end(), [&file](const Made& m) { return m.file == file; })) continue;
    test::writeChrmFile(dir.path(), {file, QStringLiteral("проба"), QString(), QString(), QString(), date});
    made.push_back({file, date});
  }
  std::sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.file < b.file; });
  std::stable_sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.date > b.date; });
  const std::vector<ChrmEntry> entries = ScanFolder(dir.path(), AnyChromatogram);
  ASSERT_EQ(entries.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(entries[i].file, made[i].file) << i;
    EXPECT_EQ(entries[i].date, made[i].date) << i;
  }
}

TEST(Catalogue, RowDatesInLocalTimeWithinTheRangeTheListShows) {
  const struct {
    std::int64_t date;
    std::optional<QString> text;
  } cases[] = {
      {test::moscowTime(2019, 3, 5), QStringLiteral("05.03.19")},
      {0, QStringLiteral("01.01.70")},                // 03:00 in Moscow
      {32535215999, QStringLiteral("01.01.01")},      // 3000-12-31 23:59:59 UTC is New Year in Moscow
      {32535216000, std::nullopt},                    // past the end of 3000
      {-1, std::nullopt},                             // before 1970
      {INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entryDateText(c.date), c.text) << c.date;
}

}  // namespace

namespace {

// One file under several names (symbolic and hard links beside it), read side by side,
// gives every name the passport a one-at-a-time scan gives: never "????" at random.
TEST(Catalogue, AFileAndItsLinksAreListedAlikeInEveryScan) {
  test::TempDir dir;
  const QString file = test::writeChrmFile(dir.path(), {QStringLiteral("cal.stg"), QStringLiteral("ПГС метан 25"),
                                                        QStringLiteral("ПНД Ф"), QString(), QString(),
                                                        test::moscowTime(2026, 12, 14, 8), 1});
  QStringList names{QStringLiteral("cal")};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(QFile::link(file, dir.file(QStringLiteral("sym%1.stg").arg(i))));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                     QFile::encodeName(dir.file(QStringLiteral("hard%1.stg").arg(i))).constData()),
              0);
    names << QStringLiteral("hard%1").arg(i) << QStringLiteral("sym%1").arg(i);
  }
  names.sort();
  for (int run = 0; run < 40; ++run) {
    const std::vector<ChrmEntry> entries = ScanFolder(dir.path(), CalibrationChromatograms);
    ASSERT_EQ(namesOf(entries), names) << "run " << run;
    for (const ChrmEntry& e : entries) {
      ASSERT_EQ(e.sample, QStringLiteral("ПГС метан 25")) << "run " << run << ", " << e.file.toStdString();
      ASSERT_EQ(e.date, test::moscowTime(2026, 12, 14, 8));
    }
  }
}

// A name that is not UTF-8 (Windows-1251, copied from the instrument's computer) cannot be
// listed; it is named, decoded with the code page, never dropped without a word.
TEST(Catalogue, NamesThatAreNotUtf8AreNamed) {
  test::TempDir dir;
  const QString good = test::writeChrmFile(dir.path(), {QStringLiteral("a.stg"), QStringLiteral("Проба")});
  const QByteArray folder = QFile::encodeName(dir.path());
  for (const QByteArray& name : {test::cp1251(QStringLiteral("Проба 7.stg")), test::cp1251(QStringLiteral("Ёж.STG")),
                                 test::cp1251(QStringLiteral("заметки.txt"))}) {
    const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ::mkdir((folder + '/' + test::cp1251(QStringLiteral("папка.stg"))).constData(), 0755);
  EXPECT_EQ(UnlistedChromatogramNames(dir.path()), (QStringList{QStringLiteral("Ёж.STG"), QStringLiteral("Проба 7.stg")}));
  EXPECT_EQ(namesOf(ScanFolder(dir.path(), AnyChromatogram)), QStringList{QStringLiteral("a")});
  EXPECT_TRUE(UnlistedChromatogramNames(dir.file(QStringLiteral("missing"))).isEmpty());
  // Qt's own removal of the folder cannot see these names either.
  for (const QString& n : {QStringLiteral("Проба 7.stg"), QStringLiteral("Ёж.STG"), QStringLiteral("заметки.txt")})
    ::unlink((folder + '/' + test::cp1251(n)).constData());
  ::rmdir((folder + '/' + test::cp1251(QStringLiteral("папка.stg"))).constData());
}

}  // namespace

namespace {

void setModified(const QString& path, std::int64_t modified) {
  const struct timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
      << path.toStdString();
}

// Names that are no readable chromatogram, each beside good files: a FIFO, a file another
// opening holds locked are listed as unreadable with their last-write time, a link to
// nowhere as unreadable without a date (last); a link to a folder is a folder and not
// listed; a link to a file elsewhere is read.
TEST(Catalogue, NamesThatAreNoReadableChromatogramAreListedAsUnreadableOrLeftOut) {
  test::TempDir dir;
  const QString folder = dir.file(QStringLiteral("day"));
  QDir().mkpath(folder);
  const std::int64_t analysed = test::moscowTime(2026, 12, 14, 10);
  test::writeChrmFile(folder, {QStringLiteral("good.stg"), QStringLiteral("Проба"), QString(), QString(), QString(), analysed});
  ASSERT_TRUE(test::writeLinksElsewhere(folder, dir.file(QStringLiteral("elsewhere")), analysed - 60));
  const QString fifo = folder + QStringLiteral("/fifo.stg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  setModified(fifo, test::moscowTime(2026, 11, 1));
  const QString locked = test::writeChrmFile(folder, {QStringLiteral("locked.stg"), QStringLiteral("Занят"), QString(),
                                                      QString(), QString(), analysed + 60});
  setModified(locked, test::moscowTime(2026, 11, 2));
  const int holder = ::open(QFile::encodeName(locked).constData(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  ScanFailure failure;
  const std::vector<ChrmEntry> entries = ScanFolder(folder, AnyChromatogram, nullptr, &failure);
  ::close(holder);
  // None of these is an error of the system that fails the listing: a pipe is no
  // chromatogram file, a broken link leads nowhere, a file held open is busy.
  EXPECT_FALSE(failure);
  const struct {
    QString name;
    QString sample;
    std::optional<std::int64_t> date;  // nullopt: no date to show
  } expected[] = {
      {QStringLiteral("good"), QStringLiteral("Проба"), analysed},
      {QStringLiteral("link to far"), QStringLiteral("Дальняя"), analysed - 60},
      {QStringLiteral("locked"), QStringLiteral("????"), test::moscowTime(2026, 11, 2)},
      {QStringLiteral("fifo"), QStringLiteral("????"), test::moscowTime(2026, 11, 1)},
      {QStringLiteral("link to nothing"), QStringLiteral("????"), std::nullopt},
  };
  ASSERT_EQ(entries.size(), std::size(expected)) << namesOf(entries).join(u',').toStdString();
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name) << i;
    EXPECT_EQ(entries[i].sample, expected[i].sample) << i;
    if (expected[i].date)
      EXPECT_EQ(entries[i].date, *expected[i].date) << expected[i].name.toStdString();
    else
      EXPECT_EQ(entryDateText(entries[i].date), std::nullopt) << expected[i].name.toStdString();
  }
  // Unlocked, the same file is read.
  EXPECT_EQ(namesOf(ScanFolder(folder, AnyChromatogram)).first(), QStringLiteral("locked"));
}

}  // namespace
