// mirelka-cli scan: the catalogue of one folder for laboratory automation.
#include "BrowserFixtures.h"
#include "cli/Cli.h"
#include "platform/SystemError.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace mirelka;

namespace {

// Runs the scan command in-process and checks its text and JSON output, its filters, its exit
// status and its messages on standard error. Before a test starts, a fresh folder is filled with
// two analyses and one calibration, and most expectations are stated in terms of those three
// files. Arguments go through run(), which leaves the output in io; json() builds on it and
// returns the parsed document. Both overwrite io, so a test has to look at one run's output before
// it starts the next.
class ScanCommandTest : public ::testing::Test {
 protected:
  // The differences between the files carry the tests: a and b share a day but not an hour, their
  // methods differ in letter case alone, b has no point, cal has neither place nor point, and
  // b.STG has its extension in capitals.
  void SetUp() override {
    using test::moscowTime;
    test::writeChrmFile(dir.path(), {QStringLiteral("a.stg"), QStringLiteral("Проба А"), QStringLiteral("ПНД Ф"),
                                     QStringLiteral("Цех"), QStringLiteral("Т1"), moscowTime(2026, 12, 14, 9)});
    test::writeChrmFile(dir.path(), {QStringLiteral("b.STG"), QStringLiteral("Проба Б"), QStringLiteral("пнд ф"),
                                     QStringLiteral("Склад"), QString(), moscowTime(2026, 12, 14, 10)});
    // The trailing 1 marks a calibration, which --type 1 selects; the two files above leave it out
    // and come under --type 2.
    test::writeChrmFile(dir.path(), {QStringLiteral("cal.stg"), QStringLiteral("ПГС"), QStringLiteral("ГОСТ"),
                                     QString(), QString(), moscowTime(2026, 12, 13, 8), 1});
  }

  int run(const QStringList& args) {
    // A new Io for this run, so that text from an earlier run in the same test cannot be left in
    // it.
    io = {};
    return cli::run(QStringList{QStringLiteral("scan")} + args, io);
  }
  QJsonObject json(const QStringList& args) {
    // EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
    // value. Output that does not parse gives an empty object, and the caller's own checks then
    // fail on missing keys.
    EXPECT_EQ(run(args + QStringList{QStringLiteral("--json")}), 0) << io.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
  }

  test::TempDir dir;
  cli::Io io;
};

TEST_F(ScanCommandTest, TextListsDateSampleAndNameNewestFirst) {
  ASSERT_EQ(run({dir.path()}), 0);
  // Tabs separate the fields, and the name comes without its extension, whatever its case. Б
  // stands before А on the same day because it was analysed at 10 and not at 9.
  EXPECT_EQ(QString::fromStdString(io.out), QStringLiteral("14.12.26\tПроба Б\tb\n"
                                                           "14.12.26\tПроба А\ta\n"
                                                           "13.12.26\tПГС\tcal\n"));
  EXPECT_TRUE(io.err.empty());
}

TEST_F(ScanCommandTest, JsonCarriesEntriesAndTheFilterValues) {
  // The slash added here must not come through: folder is expected without it, and the file path
  // below has a single slash.
  const QJsonObject o = json({dir.path() + QStringLiteral("/")});
  EXPECT_EQ(o[QStringLiteral("folder")].toString(), dir.path());
  const QJsonArray entries = o[QStringLiteral("entries")].toArray();
  ASSERT_EQ(entries.size(), 3);
  const QJsonObject b = entries[0].toObject();
  EXPECT_EQ(b[QStringLiteral("name")].toString(), QStringLiteral("b"));
  EXPECT_EQ(b[QStringLiteral("file")].toString(), dir.path() + QStringLiteral("/b.STG"));
  EXPECT_EQ(b[QStringLiteral("sample")].toString(), QStringLiteral("Проба Б"));
  EXPECT_EQ(b[QStringLiteral("method")].toString(), QStringLiteral("пнд ф"));
  EXPECT_EQ(b[QStringLiteral("place")].toString(), QStringLiteral("Склад"));
  EXPECT_EQ(b[QStringLiteral("point")].toString(), QString());
  EXPECT_EQ(b[QStringLiteral("date")].toInteger(), test::moscowTime(2026, 12, 14, 10));
  // ПНД Ф of a and пнд ф of b count as one value, and b is the newer. The list is in text order,
  // not by date: ГОСТ comes first though its file is the oldest.
  EXPECT_EQ(o[QStringLiteral("methods")].toArray(),
            (QJsonArray{QStringLiteral("ГОСТ"), QStringLiteral("пнд ф")}));  // newest form, once
  EXPECT_EQ(o[QStringLiteral("places")].toArray(), (QJsonArray{QStringLiteral("Склад"), QStringLiteral("Цех")}));
  // The two files without a point add no empty string to the list.
  EXPECT_EQ(o[QStringLiteral("points")].toArray(), (QJsonArray{QStringLiteral("Т1")}));
}

TEST_F(ScanCommandTest, TypeAndValueFiltersNarrowTheEntriesButNotTheValues) {
  // Names are expected newest first. Letter case does not matter: цех finds Цех. Filters must hold
  // together: т1 fits a alone and гост fits cal alone, so the pair leaves nothing.
  const struct {
    QStringList options;
    QStringList names;
  } cases[] = {
      {{QStringLiteral("--type"), QStringLiteral("1")}, {QStringLiteral("cal")}},
      {{QStringLiteral("--type"), QStringLiteral("2")}, {QStringLiteral("b"), QStringLiteral("a")}},
      {{QStringLiteral("--method"), QStringLiteral("ПНД Ф")}, {QStringLiteral("b"), QStringLiteral("a")}},
      {{QStringLiteral("--place"), QStringLiteral("цех")}, {QStringLiteral("a")}},
      {{QStringLiteral("--point"), QStringLiteral("т1"), QStringLiteral("--method"), QStringLiteral("гост")}, {}},
      // An empty value picks the chromatograms without a point.
      {{QStringLiteral("--point"), QString()}, {QStringLiteral("b"), QStringLiteral("cal")}},
  };
  for (const auto& c : cases) {
    const QJsonObject o = json(QStringList{dir.path()} + c.options);
    QStringList names;
    for (const QJsonValue& e : o[QStringLiteral("entries")].toArray()) names << e.toObject()[QStringLiteral("name")].toString();
    EXPECT_EQ(names, c.names) << c.options.join(u' ').toStdString();
    // The value lists come from the entries of the type, before the value filters.
    EXPECT_FALSE(o[QStringLiteral("methods")].toArray().isEmpty());
  }
}

// A value after '=' is the same as one after a space, an empty one included (it picks the
// files without a value), and one dash is the same as two.
TEST_F(ScanCommandTest, ValuesAfterEqualsOrOneDashAreTheSame) {
  // The last pair also reverses its two options, since their order makes no difference.
  const struct {
    QStringList spaced;
    QStringList joined;
  } cases[] = {
      {{QStringLiteral("--type"), QStringLiteral("2")}, {QStringLiteral("--type=2")}},
      {{QStringLiteral("--method"), QStringLiteral("ПНД Ф")}, {QStringLiteral("-method=ПНД Ф")}},
      {{QStringLiteral("--place"), QStringLiteral("цех")}, {QStringLiteral("--place=цех")}},
      {{QStringLiteral("--point"), QString()}, {QStringLiteral("--point=")}},
      {{QStringLiteral("--point"), QString(), QStringLiteral("--type"), QStringLiteral("1")},
       {QStringLiteral("-type=1"), QStringLiteral("-point=")}},
  };
  const QJsonObject all = json({dir.path()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined.join(u' ').toStdString());
    const QJsonObject spaced = json(QStringList{dir.path()} + c.spaced);
    // Both spellings would agree as well if the options were ignored, so the filtered list must be
    // shorter than the full one: an empty point, for example, leaves b and cal, 2 of 3.
    EXPECT_LT(spaced[QStringLiteral("entries")].toArray().size(), all[QStringLiteral("entries")].toArray().size());
    EXPECT_EQ(json(QStringList{dir.path()} + c.joined), spaced);
  }
}

TEST_F(ScanCommandTest, UsageErrorsAndUnreadableFolders) {
  // A repeated option is an error even when both values agree, and a type other than 1 or 2 is
  // refused like an unknown option.
  const QStringList usage[] = {
      {},
      {dir.path(), dir.path()},
      {dir.path(), QStringLiteral("--type")},
      {dir.path(), QStringLiteral("--type"), QStringLiteral("3")},
      {dir.path(), QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--type"), QStringLiteral("1")},
      {dir.path(), QStringLiteral("--method")},
      {dir.path(), QStringLiteral("--json"), QStringLiteral("--json")},
      {dir.path(), QStringLiteral("--sort")},
  };
  for (const QStringList& args : usage) {
    // Status 2 stands for a wrong command line; a folder that cannot be read gives 1 below.
    EXPECT_EQ(run(args), 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(io.out.empty());
    EXPECT_EQ(std::count(io.err.begin(), io.err.end(), '\n'), 1);
  }
  // The folder named, with the system's reason; nothing listed.
  const struct {
    QString folder;
    int error;
  } unreadable[] = {{dir.file(QStringLiteral("missing")), ENOENT}, {dir.file(QStringLiteral("a.stg")), ENOTDIR}};
  // A regular file given as the folder does exist, so its reason must be ENOTDIR and not ENOENT.
  for (const auto& u : unreadable) {
    EXPECT_EQ(run({u.folder}), 1);
    EXPECT_TRUE(io.out.empty());
    // The two-argument arg() fills both places in one pass, so a % sequence inside the path would
    // not be taken for a place marker.
    EXPECT_EQ(io.err, QStringLiteral("mirelka-cli: scan: the folder '%1' cannot be read: %2\n")
                          .arg(u.folder, systemErrorText(u.error))
                          .toStdString());
  }
}

}  // namespace

namespace {

// A passport's text cannot forge a line or a field, nor reach the terminal as an escape
// sequence: control characters are shown as U+FFFD; the JSON keeps the text as it is.
TEST_F(ScanCommandTest, ControlCharactersOfAPassportAreReplacedInTheText) {
  // Holds a newline, two tabs, a clear-screen sequence and a bell. Printed raw, it would start a
  // second line that reads like the entry of a file named fake.
  const QString forged = QStringLiteral("Проба\n01.01.70\tПГС\tfake\x1b[2J\x07");
  test::TempDir other;
  test::writeChrmFile(other.path(), {QStringLiteral("x\tz.stg"), forged, QString(), QString(), QString(),
                                     test::moscowTime(2026, 12, 14, 9)});
  ASSERT_EQ(run({other.path()}), 0) << io.err;
  // Five control characters become five U+FFFD, one for one, and the printable [2J stays. The tab
  // in the file name is replaced too, so the tabs left are the two field separators.
  EXPECT_EQ(QString::fromStdString(io.out),
            QStringLiteral("14.12.26\tПроба\uFFFD01.01.70\uFFFDПГС\uFFFDfake\uFFFD[2J\uFFFD\tx\uFFFDz\n"));
  const QJsonObject j = json({other.path()});
  EXPECT_EQ(j[QStringLiteral("entries")].toArray()[0].toObject()[QStringLiteral("sample")].toString(), forged);
}

// Files whose names are not UTF-8 are named in a warning on standard error.
TEST_F(ScanCommandTest, NamesThatAreNotUtf8AreNamedInAWarning) {
  const QByteArray name = QFile::encodeName(dir.path()) + '/' + test::cp1251(QStringLiteral("Проба 7.stg"));
  // Created with open(2) because QFile takes a QString and would encode the name itself. The file
  // stays empty: its name is what matters here.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Qt's own removal of the folder cannot see the name: removed here, whatever fails below.
  const auto removed = qScopeGuard([&name] { ::unlink(name.constData()); });
  // Such a name is a warning and not a failure, so the status stays 0.
  ASSERT_EQ(run({dir.path()}), 0);
  EXPECT_EQ(QString::fromStdString(io.err),
            QStringLiteral("mirelka-cli: scan: 1 file(s) not listed, their names are not UTF-8: Проба 7.stg\n"));
  // Three lines: the fixture's own files are still listed.
  EXPECT_EQ(std::count(io.out.begin(), io.out.end(), '\n'), 3);
}

}  // namespace
