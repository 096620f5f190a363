#include "components/ComponentTable.h"
#include "components/CsvTable.h"
#include "components/TableFile.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"

#include "support/TestSupport.h"

#include "mirelka_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>
#include <csignal>
#include <climits>

using namespace mirelka;
using mirelka::test::cp1251;
using mirelka::test::readAll;
using mirelka::test::ScopedEnv;
using mirelka::test::TempDir;

namespace {

const QString kCannotOpen = QStringLiteral("Не удалось открыть файл базы компонентов");

// ---- Reading bytes into rows ----------------------------------------------------------

struct ReadCase {
  const char* name;
  QByteArray bytes;
  std::vector<CCsvTable::Row> rows;
};

QString s(const char16_t* text) { return QString::fromUtf16(text); }

TEST(CsvTable, ReadsCellsAndLinesByTheByteRules) {
  const QByteArray longCell(250, 'x');
  const ReadCase cases[] = {
      {"a data line", "h\r\n" + cp1251(s(u"3;этан;---;1,5;0")) + "\r\n",
       {{s(u"h")}, {s(u"3"), s(u"этан"), s(u"---"), s(u"1,5"), s(u"0")}}},
      {"empty cells", ";;\r\n", {{s(u""), s(u""), s(u"")}}},
      {"a lone CR stays in the cell", "a\rb;c\r\n", {{s(u"a\rb"), s(u"c")}}},
      {"a CR before a separator", "a\r;b\r\n", {{s(u"a\r"), s(u"b")}}},
      // The byte after a lone CR is never taken as the start of a CR LF.
      {"CR CR LF is no line end", "a\r\r\nb\r\n", {{s(u"a\r\r\nb")}}},
      {"a lone LF is an ordinary byte", "a\nb\r\n", {{s(u"a\nb")}}},
      // What an editor often leaves: a last line without CR LF is a line like any other.
      {"a last line without CR LF", "x;y\r\nz;w", {{s(u"x"), s(u"y")}, {s(u"z"), s(u"w")}}},
      {"with an empty last cell", "x\r\nz;", {{s(u"x")}, {s(u"z"), s(u"")}}},
      {"a file ending in a lone CR", "a\r\nb\r", {{s(u"a")}, {s(u"b\r")}}},
      {"an empty file", "", {}},
      {"only a header without line end", "header", {{s(u"header")}}},
      {"a cell is cut at 198 bytes", longCell + ";b\r\n", {{QString(198, u'x'), s(u"b")}}},
  };
  TempDir dir;
  for (const ReadCase& c : cases) {
    const QString path = dir.write(QStringLiteral("t.csv"), c.bytes);
    CCsvTable table;
    ASSERT_TRUE(table.Load(path, 0)) << c.name;
    EXPECT_EQ(table.rows, c.rows) << c.name;
  }
}

TEST(CsvTable, CountsCutCellsAndTrueLineLengths) {
  TempDir dir;
  const QString path = dir.write(QStringLiteral("t.csv"), QByteArray(200, 'h') + "\r\n" + "a;" +
                                                               QByteArray(300, 'b') + "\r\n" + QByteArray(500, 'c'));
  CCsvTable table;
  ASSERT_TRUE(table.Load(path, 0));
  EXPECT_EQ(table.truncatedCells, 3);  // the last line, without CR LF, counts too
  EXPECT_EQ(table.lineBytes, (std::vector<qint64>{202, 304, 500}));
  EXPECT_EQ(table.RowLength(0), 200);  // cut text; the byte length above is the truth
  EXPECT_EQ(table.RowLength(1), 1 + 2 + 199);
  EXPECT_EQ(table.RowLength(3), -1);
  EXPECT_EQ(table.RowLength(-1), -1);
}

// A line of millions of separators is counted, not kept: the handler gets at most the cells
// asked for, so reading takes memory for the records, not for the separators.
TEST(CsvTable, KeepsOnlyTheCellsAskedForAndCountsTheRest) {
  TempDir dir;
  const QString path = dir.write(QStringLiteral("t.csv"), "h\r\na;b" + QByteArray(3'000'000, ';') + "\r\nlast");
  std::vector<std::pair<std::size_t, qint64>> seen;  // cells kept, cells on the line
  CCsvTable table;
  CCsvTable::Parse(readAll(path), 0, 6, [&seen](CCsvTable::Row&& row, const CCsvTable::LineInfo& line) {
    seen.emplace_back(row.size(), line.cells);
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].first, 6u);
  EXPECT_EQ(seen[1].second, 3'000'002);
  EXPECT_EQ(seen[2], (std::pair<std::size_t, qint64>{1u, 1}));
  EXPECT_TRUE(table.rows.empty());  // nothing kept besides what the handler took
}

// Only a regular file is read, with read rights alone; a pipe put at the name is refused at
// once, never waited on, and a file too large to be a table is refused before it is read.
TEST(CsvTable, ReadsAnyReadableRegularFileAndRefusesTheRest) {
  TempDir dir;
  CCsvTable table;
  EXPECT_FALSE(table.Load(QString(), 0));
  EXPECT_FALSE(table.Load(dir.file("missing.csv"), 0));
  EXPECT_TRUE(table.loadError.contains(dir.file("missing.csv"))) << table.loadError.toStdString();
  EXPECT_FALSE(table.Load(dir.path(), 0));  // a folder
  const QByteArray pipe = dir.file("pipe.csv").toLocal8Bit();
  ASSERT_EQ(::mkfifo(pipe.constData(), 0666), 0);
  EXPECT_FALSE(table.Load(dir.file("pipe.csv"), 0));  // refused, not waited on
  EXPECT_EQ(table.loadError, dir.file("pipe.csv") + QStringLiteral(" не является обычным файлом."));
  const QString large = dir.write(QStringLiteral("large.csv"), QByteArray((1 << 20) + 1, 'x'));
  EXPECT_FALSE(table.Load(large, 0));
  EXPECT_TRUE(table.loadError.contains(QStringLiteral("1048577 байт"))) << table.loadError.toStdString();
  EXPECT_TRUE(table.rows.empty());
  // Read rights are enough to read.
  const QString path = dir.write(QStringLiteral("ro.csv"), "h\r\n1;a;b;1;0\r\n");
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  ASSERT_TRUE(table.Load(path, 0));
  EXPECT_EQ(table.rows.size(), 2u);
}

TEST(CsvTable, EncodingRefusesALineOverTheLimit) {
  CCsvTable table;
  QByteArray body;
  table.rows.push_back(CCsvTable::Row(60, QString(198, u'x')));  // 60 × 199 bytes and CR LF
  const CCsvTable::SaveResult tooLong = table.Encode(body);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_FALSE(tooLong.error.isEmpty());
  table.rows = {CCsvTable::Row(50, QString(198, u'x'))};  // 9,952 bytes: still fits
  ASSERT_TRUE(table.Encode(body).ok);
  EXPECT_EQ(body.size(), 50 * 199 - 1 + 2);
}

// ---- The component table at its location ----------------------------------------------

class ComponentTableTest : public ::testing::Test {
 protected:
  ComponentTableTest() : public_("PUBLIC", dir_.path().toUtf8()), messagesScope_(messages_) {}

  QString tablePath() const { return dir_.file("Documents/Spectrel/Mirelka/CompsTable.csv"); }
  QString writeTable(const QByteArray& bytes) { return dir_.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"), bytes); }

  TempDir dir_;
  ScopedEnv public_;
  RecordingMessages messages_;
  ScopedMessages messagesScope_;
  NumericConventionGuard conventions_;
};

TEST_F(ComponentTableTest, LocationComesFromPublic) {
  EXPECT_EQ(ComponentTable::StandardPath(QStringLiteral("CompsTable.csv")), QDir::toNativeSeparators(tablePath()));
  // Without PUBLIC (or with an empty one) the table is the machine-wide one; it never
  // depends on the working folder.
  for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
    ScopedEnv noPublic("PUBLIC", value);
    EXPECT_EQ(ComponentTable::StandardPath(QStringLiteral("CompsTable.csv")),
              QStringLiteral(MIRELKA_SHARED_TABLE_DIR "/CompsTable.csv"));
  }
  {
    ScopedEnv withSlash("PUBLIC", QByteArray("/srv/public/"));
    EXPECT_EQ(ComponentTable::StandardPath(QStringLiteral("CompsTable.csv")),
              QStringLiteral("/srv/public/Documents/Spectrel/Mirelka/CompsTable.csv"));
  }
  // A relative PUBLIC is taken from the working folder at the time of the call.
  ScopedEnv relative("PUBLIC", QByteArray("lab/public"));
  EXPECT_EQ(ComponentTable::StandardPath(QStringLiteral("CompsTable.csv")),
            QDir::current().absoluteFilePath(QStringLiteral("lab/public/Documents/Spectrel/Mirelka/CompsTable.csv")));
}

TEST_F(ComponentTableTest, AMissingTableIsNamedByItsAbsolutePath) {
  // Wherever the program was started, the message names the file it looked for in full.
  const QString elsewhere = dir_.file(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(elsewhere));
  ScopedEnv relative("PUBLIC", QByteArray("../lab"));
  ComponentTable standard;
  EXPECT_FALSE(standard.Load());
  ComponentTable given;
  given.setSourcePath(QStringLiteral("tables/CompsTable.csv"));
  EXPECT_EQ(given.sourcePath(), dir_.file(QStringLiteral("elsewhere/tables/CompsTable.csv")));
  EXPECT_FALSE(given.Load());
  QDir::setCurrent(before);
  ASSERT_EQ(messages_.entries.size(), 2u);
  EXPECT_EQ(messages_.entries[0].text, QStringLiteral("Файл базы данных не найден.\r\nФайл базы данных:\r\n") +
                                           dir_.file(QStringLiteral("lab/Documents/Spectrel/Mirelka/CompsTable.csv")));
  EXPECT_EQ(messages_.entries[1].text, QStringLiteral("Файл базы данных не найден.\r\nФайл базы данных:\r\n") +
                                           dir_.file(QStringLiteral("elsewhere/tables/CompsTable.csv")));
}

TEST_F(ComponentTableTest, AMissingFileIsReportedOnceAndGivesAnEmptyTable) {
  ComponentTable table;
  table.records.push_back(ComponentRecord::newRecord(1));
  EXPECT_FALSE(table.Load());
  EXPECT_TRUE(table.records.empty());
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_EQ(messages_.entries[0].text,
            QStringLiteral("Файл базы данных не найден.\r\nФайл базы данных:\r\n") + QDir::toNativeSeparators(tablePath()));
  EXPECT_EQ(messages_.entries[0].caption, QStringLiteral("Ошибка"));
  EXPECT_EQ(messages_.entries[0].icon, MessageIcon::Error);
}

// What cannot be read is told in one message that names the path and the system's reason.
TEST_F(ComponentTableTest, AFileThatCannotBeReadIsToldOnceWithItsPathAndReason) {
  ASSERT_TRUE(QDir().mkpath(tablePath()));  // a folder at the table's name
  ComponentTable table;
  EXPECT_FALSE(table.Load());
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_EQ(messages_.entries[0].text, kCannotOpen + QStringLiteral("\r\n") + QDir::toNativeSeparators(tablePath()) +
                                           QStringLiteral(" не является обычным файлом."));
  EXPECT_EQ(messages_.entries[0].caption, programName());
}

// A table that may be read but not written is read for the calculation and marked
// read-only, with the line the components dialog shows; its save is refused.
TEST_F(ComponentTableTest, AReadOnlyFileIsReadAndMarkedReadOnly) {
  writeTable("header\r\n3;a;b;1,0;0\r\n");
  QFile::setPermissions(tablePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  ASSERT_EQ(table.records.size(), 1u);
  EXPECT_TRUE(table.readOnly);
  EXPECT_EQ(table.readOnlyReason, QStringLiteral("Только чтение: нет прав на запись в ") + QDir::toNativeSeparators(tablePath()));
  EXPECT_TRUE(messages_.entries.empty());
  table.records[0].coef = 2;
  EXPECT_FALSE(table.Save());
  EXPECT_EQ(readAll(tablePath()), QByteArray("header\r\n3;a;b;1,0;0\r\n"));
}

TEST_F(ComponentTableTest, ReadsRecordsUnderTheDecimalComma) {
  writeTable(cp1251(s(u"№;Компонент;Доп;K;Группа\r\n"
                      u"3;этан;---;1,5;0\r\n"
                      u"4;этилен;x;1.5;1\r\n"
                      u" -5 ;Метан ;;2,5e1;  7z\r\n"
                      u"\r\n"
                      u"abc;пусто;;;\r\n")));
  setNumericConvention(NumericConvention::Russian);
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  EXPECT_TRUE(messages_.entries.empty());
  ASSERT_EQ(table.records.size(), 4u);
  const ComponentRecord& ethane = table.records[0];
  EXPECT_EQ(ethane.id, 3);
  EXPECT_EQ(ethane.name, s(u"этан"));
  EXPECT_EQ(ethane.extra, s(u"---"));
  EXPECT_EQ(ethane.coef, 1.5);
  EXPECT_EQ(ethane.group, 0);
  EXPECT_EQ(table.records[1].coef, 1.0);  // the number stops at the point
  EXPECT_EQ(table.records[2].id, -5);
  EXPECT_EQ(table.records[2].name, s(u"Метан "));  // names are not trimmed
  EXPECT_EQ(table.records[2].coef, 25.0);
  EXPECT_EQ(table.records[2].group, 7);
  EXPECT_EQ(table.records[3].id, 0);
  EXPECT_EQ(table.records[3].coef, 0.0);
  EXPECT_EQ(table.nextId, 1);  // last id + 1
  EXPECT_EQ(table.headerLength, 26);
  EXPECT_FALSE(table.modified);
  EXPECT_TRUE(table.saveBlocker.isEmpty());  // an empty line is no loss
  EXPECT_EQ(numericConvention(), NumericConvention::English);
}

TEST_F(ComponentTableTest, HeaderOnlyAndEmptyFiles) {
  ComponentTable table;
  table.nextId = 17;
  writeTable("header only\r\n");
  ASSERT_TRUE(table.Load());
  EXPECT_TRUE(table.records.empty());
  EXPECT_EQ(table.headerLength, 13);
  EXPECT_EQ(table.nextId, 17);  // untouched when the table is empty
  writeTable("");
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.headerLength, -1);
  EXPECT_FALSE(table.Save());  // nothing to write after: no header line
  EXPECT_EQ(readAll(tablePath()), QByteArray());
}

TEST_F(ComponentTableTest, WritesBackAfterTheHeaderAndCutsTheRest) {
  const QByteArray header = QByteArray("0123456789012345678901234567890123456789");  // 40 bytes
  ASSERT_EQ(header.size(), 40);
  writeTable(header + "\r\n" + cp1251(s(u"3;этан;---;1,5;0\r\n5;пропан;p;2,25;1\r\n7;old;line;1;1\r\n")));
  const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
  QFile::setPermissions(tablePath(), permissions);
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.headerLength, 42);
  table.records.pop_back();
  table.records[1].coef = 3.0;
  table.modified = true;
  ASSERT_TRUE(table.Save()) << (messages_.entries.empty() ? "" : messages_.entries[0].text.toStdString());
  EXPECT_FALSE(table.modified);
  EXPECT_EQ(readAll(tablePath()),
            header + "\r\n" + cp1251(s(u"3;этан;---;1,500000;0\r\n5;пропан;p;3,000000;1\r\n")));
  EXPECT_EQ(QFile::permissions(tablePath()) & 0x7077, permissions);  // the file keeps its permissions
  // Beside it only its log, which the first save begins, and the writers' lock file, which
  // only those who may write the table may open; no temporary file stays.
  EXPECT_EQ(QDir(QFileInfo(tablePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("CompsTable.csv"), QStringLiteral("CompsTable.lock"),
                         QStringLiteral("CompsTable.log")}));
  EXPECT_EQ(QFile::permissions(dir_.file("Documents/Spectrel/Mirelka/CompsTable.lock")) & 0x7077,
            QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(numericConvention(), NumericConvention::English);
}

TEST_F(ComponentTableTest, RefusedSavesLeaveTheFileAsItWas) {
  const QByteArray original = cp1251(s(u"h\r\n3;этан;---;1,5;0\r\n"));
  struct Case {
    const char* name;
    std::function<void(ComponentTable&)> change;
  };
  const Case cases[] = {
      {"a separator in a name", [](ComponentTable& t) { t.records[0].name = QStringLiteral("a;b"); }},
      {"a line end in a name", [](ComponentTable& t) { t.records[0].extra = QStringLiteral("a\r\nb"); }},
      {"a cell longer than a cell can be read", [](ComponentTable& t) { t.records[0].name = QString(199, u'я'); }},
      {"a coefficient that is not set prints longer than a cell",
       [](ComponentTable& t) { t.records[0].coef = ComponentRecord::kCoefNotSet; }},
      {"the file became read-only",
       [this](ComponentTable&) { QFile::setPermissions(tablePath(), QFile::ReadOwner); }},
  };
  for (const Case& c : cases) {
    QFile::setPermissions(tablePath(), QFile::ReadOwner | QFile::WriteOwner);
    writeTable(original);
    ComponentTable table;
    ASSERT_TRUE(table.Load()) << c.name;
    c.change(table);
    messages_.entries.clear();
    EXPECT_FALSE(table.Save()) << c.name;
    ASSERT_EQ(messages_.entries.size(), 1u) << c.name;
    EXPECT_EQ(messages_.entries[0].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(messages_.entries[0].text.startsWith(QStringLiteral("Не удалось сохранить файл базы компонентов.")));
    EXPECT_EQ(readAll(tablePath()), original) << c.name;
  }
}

TEST_F(ComponentTableTest, ATableThatWasNotReadWhollyIsNotWrittenBack) {
  const QByteArray files[] = {
      "h\r\n1;a;b;1;0\r\n2;short;line\r\n",              // fewer than five cells
      "h\r\n1;a;b;1;0;extra\r\n",                       // more than five
      "h\r\n1;" + QByteArray(199, 'n') + ";b;1;0\r\n",  // a cut cell
  };
  for (const QByteArray& bytes : files) {
    writeTable(bytes);
    ComponentTable table;
    ASSERT_TRUE(table.Load());
    EXPECT_FALSE(table.saveBlocker.isEmpty());
    messages_.entries.clear();
    EXPECT_FALSE(table.Save());
    EXPECT_EQ(messages_.entries.size(), 1u);
    EXPECT_EQ(readAll(tablePath()), bytes);
  }
}

TEST_F(ComponentTableTest, AFileThatDisappearedIsNotCreated) {
  writeTable("h\r\n1;a;b;1;0\r\n");
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  QFile::remove(tablePath());
  EXPECT_FALSE(table.Save());
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.entries[0].text.startsWith(QStringLiteral("Файл базы данных не найден.")));
  EXPECT_FALSE(QFile::exists(tablePath()));
}

TEST_F(ComponentTableTest, AnExplicitSourcePathReplacesTheStandardLocation) {
  const QString other = dir_.write(QStringLiteral("elsewhere/table.csv"), "h\r\n9;x;y;2,0;1\r\n");
  ComponentTable table;
  table.setSourcePath(other);
  ASSERT_TRUE(table.Load());
  ASSERT_EQ(table.records.size(), 1u);
  EXPECT_EQ(table.records[0].id, 9);
  table.records[0].coef = 4.0;
  ASSERT_TRUE(table.Save());
  EXPECT_EQ(readAll(other), QByteArray("h\r\n9;x;y;4,000000;1\r\n"));
  EXPECT_FALSE(QFile::exists(tablePath()));
}

// ---- What a save must never lose or alter -----------------------------------------------

// The file is replaced whole, never written in place (a reader sees one version or the
// other): the new file keeps the owner, group and permissions of the old one whatever the
// umask. A hard link to it keeps the version it had.
TEST_F(ComponentTableTest, ASaveReplacesTheFileKeepingItsOwnerAndMode) {
  writeTable("h\r\n1;a;-;1,5;0\r\n");
  const QString link = dir_.file(QStringLiteral("link.csv"));
  ASSERT_EQ(::link(QFile::encodeName(tablePath()).constData(), QFile::encodeName(link).constData()), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(tablePath()).constData(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(QFile::encodeName(tablePath()).constData(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(tablePath()).constData(), &before), 0);
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  table.records[0].coef = 2.5;
  const mode_t mask = ::umask(0);
  const bool saved = table.Save();
  ::umask(mask);
  ASSERT_TRUE(saved) << (messages_.entries.empty() ? "" : messages_.entries[0].text.toStdString());
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(tablePath()).constData(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(readAll(tablePath()), QByteArray("h\r\n1;a;-;2,500000;0\r\n"));
  EXPECT_EQ(readAll(link), QByteArray("h\r\n1;a;-;1,5;0\r\n"));
}

// Where the file cannot be replaced as it is (a folder the operator may not write, a link
// at the table's name), the table opens read-only with the reason and a save is refused
// with it, the file untouched.
TEST_F(ComponentTableTest, AFileThatCannotBeReplacedIsReadOnlyWithTheReason) {
  writeTable("h\r\n1;a;-;1,5;0\r\n");
  const QString target = dir_.file(QStringLiteral("elsewhere.csv"));
  ASSERT_TRUE(QFile::copy(tablePath(), target));
  ComponentTable linked;
  const QString linkPath = dir_.file(QStringLiteral("linked.csv"));
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()), 0);
  linked.setSourcePath(linkPath);
  ASSERT_TRUE(linked.Load());
  EXPECT_TRUE(linked.readOnly);
  EXPECT_TRUE(linked.readOnlyReason.contains(QStringLiteral("символическая ссылка"))) << linked.readOnlyReason.toStdString();
  EXPECT_FALSE(linked.Update([](std::vector<ComponentRecord>& records, const QString&) {
    records[0].coef = 3;
    return QString();
  }));
  EXPECT_TRUE(linked.lastError.contains(linkPath)) << linked.lastError.toStdString();
  EXPECT_EQ(readAll(target), QByteArray("h\r\n1;a;-;1,5;0\r\n"));
}

// A disk that fills up refuses the save while the new table is written, before its log
// line: the table is never changed without its record, no log line is written for it, and
// no temporary file stays.
TEST_F(ComponentTableTest, AFullDiskRefusesTheSaveAndLeavesNothingBehind) {
  const QByteArray original = "h\r\n1;a;-;1,5;0\r\n";
  writeTable(original);
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  for (int i = 0; i < 50; ++i) {
    ComponentRecord more = table.records[0];
    more.id = 100 + i;
    table.records.push_back(more);
  }
  // The file may grow to a little over its size: the larger table does not fit.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(original.size() + 64);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved_ok = table.Save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(readAll(tablePath()), original);
  EXPECT_FALSE(QFile::exists(dir_.file("Documents/Spectrel/Mirelka/CompsTable.log")));
  EXPECT_FALSE(QFile::exists(tableTemporaryPath(tablePath())));
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.entries[0].text.contains(QStringLiteral("Не удалось записать файл ") + tablePath()))
      << messages_.entries[0].text.toStdString();
}

TEST_F(ComponentTableTest, TextRoundTripsByteForByteAndNoLineIsDropped) {
  // A last line without CR LF, a byte Windows-1251 leaves undefined, a lone CR and LF in
  // cells, and a header cell longer than a cell may be.
  const QByteArray header = QByteArray(250, 'H') + ";K\r\n";
  writeTable(header + "1;x\x98y;a\nb;1,500000;0\r\n2;c\rd;-;2,000000;1");
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  ASSERT_EQ(table.records.size(), 2u);
  EXPECT_EQ(table.records[0].name, QStringLiteral("x\u0098y"));
  EXPECT_EQ(table.records[0].extra, QStringLiteral("a\nb"));
  EXPECT_EQ(table.records[1].name, QStringLiteral("c\rd"));
  EXPECT_TRUE(table.saveBlocker.isEmpty()) << table.saveBlocker.toStdString();
  ASSERT_TRUE(table.Save());
  EXPECT_EQ(readAll(tablePath()), header + "1;x\x98y;a\nb;1,500000;0\r\n2;c\rd;-;2,000000;1\r\n");
  EXPECT_TRUE(messages_.entries.empty());
}

TEST_F(ComponentTableTest, TextTheFileCannotHoldRefusesTheSave) {
  const QByteArray original = "h\r\n1;a;-;1,5;0\r\n2;b;-;1,5;0\r\n";
  const struct {
    const char* what;
    QString name;
  } cases[] = {{"a character outside the code page", QStringLiteral("日本")},
               {"a separator", QStringLiteral("a;b")},
               {"a line end", QStringLiteral("a\r\nb")}};
  for (const auto& c : cases) {
    writeTable(original);
    messages_.entries.clear();
    ComponentTable table;
    ASSERT_TRUE(table.Load());
    table.records[1].name = c.name;
    table.records[1].coef = 3;
    EXPECT_FALSE(table.Save()) << c.what;
    EXPECT_EQ(readAll(tablePath()), original) << c.what;
    ASSERT_EQ(messages_.entries.size(), 1u) << c.what;
    EXPECT_TRUE(messages_.entries[0].text.contains(QStringLiteral("Строка 3"))) << messages_.entries[0].text.toStdString();
  }
  // A CR at the end of the last cell is the one place a CR cannot go.
  CCsvTable csv;
  QByteArray body;
  csv.rows = {{QStringLiteral("1"), QStringLiteral("a\r")}};
  EXPECT_FALSE(csv.Encode(body).ok);
  csv.rows = {{QStringLiteral("a\r"), QStringLiteral("1")}};
  ASSERT_TRUE(csv.Encode(body).ok);
  writeTable("h\r\n" + body);
  CCsvTable back;
  ASSERT_TRUE(back.Load(tablePath(), 3));
  EXPECT_EQ(back.rows, csv.rows);
}

TEST_F(ComponentTableTest, TheIdentifierAfterTheLargestStaysTheLargest) {
  writeTable("h\r\n2147483647;a;-;1,5;0\r\n");
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.nextId, INT_MAX);
}

// A line of a million separators keeps only the cells a record uses: the table loads, and
// it cannot be written back, since the line holds more than a record.
TEST_F(ComponentTableTest, ALineOfAMillionSeparators) {
  writeTable("h\r\n1;a;-;1,5;0" + QByteArray(1'000'000, ';') + "\r\n2;b;-;2;1\r\n");  // within 1 MiB
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  ASSERT_EQ(table.records.size(), 2u);
  EXPECT_EQ(table.records[0].group, 0);
  EXPECT_EQ(table.saveBlocker, QStringLiteral("Строка 2 файла содержит больше пяти полей."));
  EXPECT_FALSE(table.Save());
}

TEST(ComponentRecord, ANewRecordHasNothingSet) {
  const ComponentRecord r = ComponentRecord::newRecord(12);
  EXPECT_EQ(r.id, 12);
  EXPECT_EQ(r.name, QStringLiteral("Задайте имя компонента!"));
  EXPECT_EQ(r.extra, QStringLiteral("---"));
  EXPECT_EQ(r.coef, -1.7976931348623157e308);
  EXPECT_EQ(r.group, -2147483647 - 1);
}

}  // namespace

namespace {

// A coefficient too close to 0 for six decimals is written with its exponent and read back
// as it was; the others keep the "%f" form.
TEST_F(ComponentTableTest, ATinyCoefficientIsNotSavedAsZero) {
  writeTable(cp1251(s(u"h\r\n1;a;-;1;0\r\n2;b;-;1;0\r\n3;c;-;1;0\r\n4;d;-;1;0\r\n")));
  ComponentTable table;
  ASSERT_TRUE(table.Load());
  const double coefs[] = {1e-7, -3.25e-9, 5e-7, 0.0};
  for (std::size_t i = 0; i < 4; ++i) table.records[i].coef = coefs[i];
  ASSERT_TRUE(table.Save());
  EXPECT_EQ(readAll(tablePath()), QByteArray("h\r\n1;a;-;1e-07;0\r\n2;b;-;-3,25e-09;0\r\n3;c;-;5e-07;0\r\n"
                                             "4;d;-;0,000000;0\r\n"));
  ComponentTable again;
  ASSERT_TRUE(again.Load());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(again.records[i].coef, coefs[i]) << i;
}

// A header another program lengthened or shortened since the read is kept as it is now,
// and the operator's edit is written after it.
TEST_F(ComponentTableTest, AHeaderChangedSinceTheReadIsKept) {
  for (const QByteArray& header : {QByteArray("header and more of it"), QByteArray("hea")}) {
    writeTable(cp1251(s(u"header\r\n3;этан;---;1,5;0\r\n")));
    ComponentTable table;
    ASSERT_TRUE(table.Load());
    writeTable(header + "\r\n" + cp1251(s(u"3;этан;---;1,5;0\r\n")));
    table.records[0].coef = 2.0;
    messages_.entries.clear();
    ASSERT_TRUE(table.Save()) << header.constData();
    EXPECT_TRUE(messages_.entries.empty());
    EXPECT_EQ(readAll(tablePath()), header + "\r\n" + cp1251(s(u"3;этан;---;2,000000;0\r\n"))) << header.constData();
  }
}

}  // namespace
