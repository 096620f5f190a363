// The component table as a laboratory of operators shares it: saves that meet another
// operator's save (merged, or refused with the edits kept), the log of every change and its
// chain of hashes, a write cut by a crash and its restoring, the command line's
// `components` commands, and real processes at once.
#include "cli/Cli.h"
#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableFile.h"
#include "demodata/DemoData.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelka;
using test::readAll;
using test::TempDir;

namespace {

QByteArray tenRows() { return test::tenComponents(); }

struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

class SharedTableTest : public ::testing::Test {
 protected:
  SharedTableTest() : path(dir.write(QStringLiteral("CompsTable.csv"), tenRows())) {}

  QString logPath() const { return dir.file(QStringLiteral("CompsTable.log")); }
  std::vector<TableLogEntry> logLines() const {
    std::vector<TableLogEntry> lines;
    QString error;
    EXPECT_TRUE(TableLog::read(logPath(), true, [&](TableLogEntry&& e) {
      lines.push_back(std::move(e));
      return true;
    }, &error)) << error.toStdString();
    return lines;
  }
  // The command line in this process.
  Outcome cli(const QStringList& args) const {
    cli::Io io;
    const int status = cli::run(QStringList{QStringLiteral("components")} + args, io);
    return {status, QString::fromStdString(io.out), QString::fromStdString(io.err)};
  }
  // The command line as another process: another operator.
  Outcome other(const QStringList& args, const QString& program = QStringLiteral(MIRELKA_CLI_PROGRAM),
            const QStringList& before = {}) const {
    QProcess p;
    p.start(program, before + QStringList{QStringLiteral("components")} + args);
    EXPECT_TRUE(p.waitForFinished(60'000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }
  QStringList on() const { return {QStringLiteral("--components"), path}; }
  double coef(int row) const {
    ComponentTable t;
    t.setSourcePath(path);
    EXPECT_TRUE(t.Load());
    return t.records.at(static_cast<std::size_t>(row)).coef;
  }
  ComponentTable loaded() const {
    ComponentTable t;
    t.setSourcePath(path);
    EXPECT_TRUE(t.Load());
    return t;
  }

  TempDir dir;
  QString path;
  RecordingMessages messages;
  ScopedMessages scope{messages};
  NumericConventionGuard conventions;
};

// Each line's before is the line before's after, and the table is the last line's after.
void expectChain(const std::vector<TableLogEntry>& lines, const QByteArray& table) {
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().before.isEmpty());
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].before, lines[i - 1].after) << "line " << i + 1;
  EXPECT_EQ(lines.back().after, sha256Hex(table));
  EXPECT_EQ(lines.back().table, table);
}

// ---- Two operators --------------------------------------------------------------------

TEST_F(SharedTableTest, AnotherOperatorsSaveOfOtherRowsIsKeptAndTheOperatorIsTold) {
  ComponentTable mine = loaded();
  ASSERT_EQ(other(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("1,95")} + on()).status, 0);
  mine.records[2].coef = 1.8;
  mine.modified = true;
  ASSERT_TRUE(mine.Save());
  EXPECT_DOUBLE_EQ(coef(1), 1.95);
  EXPECT_DOUBLE_EQ(coef(2), 1.8);
  // What to tell (the dialog tells it with the new values shown), and the rows it names.
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(mine.notice, QStringLiteral("Таблицу компонентов изменил другой пользователь: строки 2 "
                                        "(компонент2); ваши изменения внесены в новую таблицу."));
  EXPECT_EQ(mine.changedUnder, std::vector<int>{1});
  EXPECT_DOUBLE_EQ(mine.records[1].coef, 1.95);
  // The first save found no log (its line records the table as found), then one line each.
  const std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].found);
  EXPECT_EQ(lines[0].table, tenRows());
  EXPECT_EQ(lines[2].changes, (std::vector<TableChange>{{3, QStringLiteral("компонент3"), QStringLiteral("K"),
                                                         QStringLiteral("1,000000"), QStringLiteral("1,800000")}}));
  expectChain(lines, readAll(path));
}

TEST_F(SharedTableTest, BothChangingOneRowRefusesTheSecondSaveAndKeepsItsEdits) {
  ComponentTable mine = loaded();
  ASSERT_EQ(other(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("1,95")} + on()).status, 0);
  const QByteArray theirs = readAll(path);
  mine.records[1].coef = 1.8;
  mine.records[4].coef = 3.0;
  mine.modified = true;
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(readAll(path), theirs);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("2 (компонент2): в файле 1,9500, у вас 1,8000")))
      << messages.entries[0].text.toStdString();
  // The edits stay on top of the file as it is now, marked.
  EXPECT_DOUBLE_EQ(mine.records[1].coef, 1.8);
  EXPECT_DOUBLE_EQ(mine.records[4].coef, 3.0);
  EXPECT_EQ(mine.conflictRows, std::vector<int>{1});
  EXPECT_EQ(mine.editedRows, (std::vector<int>{1, 4}));
  // A second OK writes them knowingly.
  ASSERT_TRUE(mine.Save());
  EXPECT_DOUBLE_EQ(coef(1), 1.8);
  EXPECT_DOUBLE_EQ(coef(4), 3.0);
  expectChain(logLines(), readAll(path));
}

TEST_F(SharedTableTest, RowsAddedOrRemovedUnderAnEditRefuseTheSave) {
  ComponentTable mine = loaded();
  // Another program removed the first row.
  QByteArray shorter = tenRows();
  shorter.remove(shorter.indexOf("1;"), shorter.indexOf("2;") - shorter.indexOf("1;"));
  dir.write(QStringLiteral("CompsTable.csv"), shorter);
  mine.records[5].coef = 2.5;
  mine.modified = true;
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(readAll(path), shorter);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("строки добавлены или удалены")));
  // The edit is carried to the same row (number and name) of the file as it is now.
  ASSERT_EQ(mine.records.size(), 9u);
  EXPECT_EQ(mine.records[4].name, QStringLiteral("компонент6"));
  EXPECT_DOUBLE_EQ(mine.records[4].coef, 2.5);
  EXPECT_EQ(mine.editedRows, std::vector<int>{4});
}

// Fifty operators at once, five on each of ten rows, each with its own value: every change
// lands, each in its log line, and each row holds the value of its last line.
TEST_F(SharedTableTest, FiftyChangesAtOnceAllLandAndChainInTheLog) {
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int row = 1; row <= 10; ++row)
    for (int k = 1; k <= 5; ++k) {
      auto p = std::make_unique<QProcess>();
      p->start(QStringLiteral(MIRELKA_CLI_PROGRAM),
               {QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("компонент%1").arg(row),
                QStringLiteral("%1,%2").arg(row).arg(k), QStringLiteral("--components"), path});
      runs.push_back(std::move(p));
    }
  for (auto& p : runs) {
    ASSERT_TRUE(p->waitForFinished(120'000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  const std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 51u);  // the table as found, then the fifty changes
  expectChain(lines, readAll(path));
  std::map<QString, QString> last;  // row name → the value its last line wrote
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].changes.size(), 1u) << "line " << i + 1;
    last[lines[i].changes[0].name] = *lines[i].changes[0].newValue;
  }
  ASSERT_EQ(last.size(), 10u);
  const ComponentTable now = loaded();
  for (const ComponentRecord& r : now.records) EXPECT_EQ(recordCells(r)[3], last[r.name]) << r.name.toStdString();
}

// ---- The log -------------------------------------------------------------------------

TEST_F(SharedTableTest, EveryLoggedVersionCanBeRebuiltAndProved) {
  ComponentTable mine = loaded();
  mine.records[1].coef = 1.95;
  ASSERT_TRUE(mine.Save());
  const std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].changes, (std::vector<TableChange>{{2, QStringLiteral("компонент2"), QStringLiteral("K"),
                                                         QStringLiteral("1,000000"), QStringLiteral("1,950000")}}));
  EXPECT_EQ(lines[1].uid, static_cast<qint64>(::getuid()));
  EXPECT_FALSE(lines[1].user.isEmpty());
  EXPECT_FALSE(lines[1].host.isEmpty());
  EXPECT_TRUE(lines[1].program.startsWith(QStringLiteral("Mirelka 1.")));
  const QDateTime when = QDateTime::fromString(lines[1].time, Qt::ISODate);
  EXPECT_TRUE(when.isValid()) << lines[1].time.toStdString();
  EXPECT_LT(std::abs(when.secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_TRUE(lines[1].time.contains(QRegularExpression(QStringLiteral("([+-]\\d\\d:\\d\\d|Z)$"))));
  for (const QByteArray& version : {tenRows(), readAll(path)})
    EXPECT_EQ(TableLog::version(logPath(), sha256Hex(version), nullptr), std::optional<QByteArray>(version));
  EXPECT_EQ(TableLog::version(logPath(), QString(64, u'0'), nullptr), std::nullopt);
  // Each line is one JSON object, UTF-8, in the order of its fields.
  const QList<QByteArray> raw = readAll(logPath()).split('\n');
  ASSERT_EQ(raw.size(), 3);  // two lines and nothing after the last line feed
  EXPECT_TRUE(raw[1].startsWith("{\"time\":")) << raw[1].constData();
  const QJsonObject o = QJsonDocument::fromJson(raw[1]).object();
  EXPECT_EQ(QByteArray::fromBase64(o.value(u"table").toString().toLatin1()), readAll(path));
}

TEST_F(SharedTableTest, ALogThatCannotBeWrittenRefusesTheSave) {
  ASSERT_TRUE(QDir().mkpath(logPath()));  // a folder where the log should be
  ComponentTable mine = loaded();
  mine.records[1].coef = 1.95;
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(readAll(path), tenRows());
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("Журнал изменений не читается: ") + logPath() +
                                                QStringLiteral(" не является обычным файлом.")))
      << messages.entries[0].text.toStdString();
  const Outcome set = cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on());
  EXPECT_EQ(set.status, cli::kExitFailure);
  EXPECT_EQ(readAll(path), tenRows());
}

// An append that failed half-way and could not be taken back leaves a line without its line
// feed: readers pass over it, and the next save cuts it off before its own line.
TEST_F(SharedTableTest, ALogLineCutShortIsDroppedAtTheNextSave) {
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  const QByteArray whole = readAll(logPath());
  dir.write(QStringLiteral("CompsTable.log"), whole + whole.left(40));
  EXPECT_EQ(logLines().size(), 2u);
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("3")} + on()).status, 0);
  const std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  expectChain(lines, readAll(path));
  EXPECT_TRUE(readAll(logPath()).startsWith(whole));
}

// A write cut by a crash leaves the start of the new version over the rest of the old
// one: the next reading refuses it and names the command that puts the logged version
// back; restoring it is logged too.
TEST_F(SharedTableTest, AWriteCutByACrashIsRecognisedAndRestored) {
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  const QByteArray before = readAll(path);
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент9"), QStringLiteral("12,5")} + on()).status, 0);
  const QByteArray after = readAll(path);
  ASSERT_GT(after.size(), before.size());
  for (const qsizetype cut : {after.indexOf("12,5") + 2, before.size() - 20}) {
    const QByteArray damaged = after.left(cut) + before.mid(cut);
    dir.write(QStringLiteral("CompsTable.csv"), damaged);
    messages.entries.clear();
    ComponentTable t;
    t.setSourcePath(path);
    EXPECT_FALSE(t.Load());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("mirelka-cli components restore ") + sha256Hex(after)))
        << messages.entries[0].text.toStdString();
  }
  // An edit by hand (not a cut write) is read as it is.
  dir.write(QStringLiteral("CompsTable.csv"), before + "11;новый;---;1,000000;0\r\n");
  EXPECT_EQ(loaded().records.size(), 11u);

  dir.write(QStringLiteral("CompsTable.csv"), after.left(before.size() - 20) + before.mid(before.size() - 20));
  const Outcome restored = cli(QStringList{QStringLiteral("restore"), sha256Hex(after)} + on());
  EXPECT_EQ(restored.status, 0) << restored.err.toStdString();
  EXPECT_EQ(readAll(path), after);
  const std::vector<TableLogEntry> lines = logLines();
  EXPECT_EQ(lines.back().after, sha256Hex(after));
  expectChain(lines, after);
  EXPECT_EQ(cli(QStringList{QStringLiteral("restore"), QString(64, u'a')} + on()).status, cli::kExitFailure);
}

// ---- The command line ----------------------------------------------------------------

TEST_F(SharedTableTest, TheCommandLinesListing) {
  const Outcome text = cli(on());
  ASSERT_EQ(text.status, 0) << text.err.toStdString();
  EXPECT_TRUE(text.out.startsWith(QStringLiteral("1\tкомпонент1\t1\t0\n2\tкомпонент2\t1\t0\n"))) << text.out.toStdString();
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("КОМПОНЕНТ3"), QStringLiteral("1.875")} + on()).status, 0);
  const Outcome json = cli(on() + QStringList{QStringLiteral("--json")});
  ASSERT_EQ(json.status, 0);
  const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_EQ(o.value(u"table").toString(), path);
  EXPECT_EQ(o.value(u"sha256").toString(), sha256Hex(readAll(path)));
  const QJsonArray rows = o.value(u"rows").toArray();
  ASSERT_EQ(rows.size(), 10);
  EXPECT_EQ(rows[2].toObject(), (QJsonObject{{QStringLiteral("number"), 3},
                                             {QStringLiteral("name"), QStringLiteral("компонент3")},
                                             {QStringLiteral("K"), 1.875},
                                             {QStringLiteral("group"), 0}}));
  const Outcome missing = cli(QStringList{QStringLiteral("--components"), dir.file(QStringLiteral("none.csv"))});
  EXPECT_EQ(missing.status, cli::kExitFailure);
}

TEST_F(SharedTableTest, SetRefusesWhatItCannotDoAndChecksTheExpectedVersion) {
  const struct {
    const char* k;
    int status;
  } values[] = {{"0", 2}, {"-1", 2}, {"abc", 2}, {"inf", 2}, {"1e999", 2}, {"nan", 2}, {"2,5", 0}};
  for (const auto& v : values) {
    const Outcome r = cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент4"), QString::fromLatin1(v.k)} + on());
    EXPECT_EQ(r.status, v.status) << v.k << " " << r.err.toStdString();
  }
  EXPECT_DOUBLE_EQ(coef(3), 2.5);
  EXPECT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("нет такого"), QStringLiteral("2")} + on()).status, 1);
  EXPECT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент4")} + on()).status, 2);
  EXPECT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент4"), QStringLiteral("2"), QStringLiteral("--expect"),
                 QStringLiteral("xyz")} + on()).status, 2);

  const QString read = sha256Hex(readAll(path));
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент5"), QStringLiteral("3"), QStringLiteral("--expect"),
                 read} + on()).status, 0);
  const QString now = sha256Hex(readAll(path));
  const Outcome stale = cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент6"), QStringLiteral("3"),
                         QStringLiteral("--expect"), read} + on());
  EXPECT_EQ(stale.status, 1);
  EXPECT_TRUE(stale.err.contains(now)) << stale.err.toStdString();
  EXPECT_DOUBLE_EQ(coef(5), 1.0);
}

TEST_F(SharedTableTest, LogShowsEveryChangeAndWhereTheChainBreaks) {
  ASSERT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);  // nothing recorded yet
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("3")} + on()).status, 0);
  const Outcome text = cli(QStringList{QStringLiteral("log")} + on());
  ASSERT_EQ(text.status, 0) << text.err.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("\t2 компонент2 K: 1,000000 → 2,000000\t")));
  EXPECT_TRUE(text.out.contains(QStringLiteral("\t3 компонент3 K: 1,000000 → 3,000000\t") + sha256Hex(readAll(path))));

  const Outcome json = cli(QStringList{QStringLiteral("log"), QStringLiteral("--json")} + on());
  ASSERT_EQ(json.status, 0);
  const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_EQ(o.value(u"table").toString(), path);
  const QJsonArray entries = o.value(u"entries").toArray();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_FALSE(entries[2].toObject().contains(u"table"));
  EXPECT_EQ(entries[2].toObject().value(u"after").toString(), sha256Hex(readAll(path)));

  // A table changed by another program: not the last logged version.
  const QByteArray saved = readAll(path);
  dir.write(QStringLiteral("CompsTable.csv"), saved + "11;x;-;1,000000;0\r\n");
  const Outcome changed = cli(QStringList{QStringLiteral("log")} + on());
  EXPECT_EQ(changed.status, 1);
  EXPECT_TRUE(changed.err.contains(QStringLiteral("not the last recorded version"))) << changed.err.toStdString();
  dir.write(QStringLiteral("CompsTable.csv"), saved);
  // A line taken out of the log breaks the chain.
  QList<QByteArray> lines = readAll(logPath()).split('\n');
  lines.removeAt(1);
  dir.write(QStringLiteral("CompsTable.log"), lines.join('\n'));
  const Outcome broken = cli(QStringList{QStringLiteral("log")} + on());
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.contains(QStringLiteral("breaks at line 2"))) << broken.err.toStdString();
}

// The log as a chain of lines: each tampering an operator could do with a text editor is
// named by components log at its line, and a version recorded only off the chain proves
// nothing.
TEST_F(SharedTableTest, EveryTamperingOfTheLogIsNamedAtItsLine) {
  const auto set = [this](const char* name, const char* k) {
    ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QString::fromUtf8(name), QString::fromLatin1(k)} + on()).status, 0);
  };
  set("компонент2", "2");
  set("компонент2", "1");  // taken back
  set("компонент3", "3");
  const QByteArray log = readAll(logPath());
  QList<QByteArray> lines = log.split('\n');
  ASSERT_EQ(lines.size(), 5);  // four lines and the empty rest after the last line feed
  ASSERT_TRUE(lines[1].contains("\"previousLine\":\"" + sha256Hex(lines[0]).toUtf8() + "\""));
  ASSERT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);
  const auto without = [&lines](std::initializer_list<int> gone) {
    QList<QByteArray> kept;
    for (int i = 0; i < lines.size(); ++i)
      if (std::find(gone.begin(), gone.end(), i) == gone.end()) kept << lines[i];
    return kept.join('\n');
  };
  const auto edited = [&lines](int at, const QByteArray& from, const QByteArray& to) {
    QList<QByteArray> copy = lines;
    copy[at].replace(from, to);
    EXPECT_NE(copy[at], lines[at]) << from.toStdString();
    return copy.join('\n');
  };
  const auto tableOf = [&lines](int at) {
    const qsizetype start = lines[at].indexOf("\"table\":\"") + 9;
    return lines[at].mid(start, lines[at].indexOf('"', start) - start);
  };
  QList<QByteArray> inserted = lines;
  inserted.insert(2, lines[1]);
  const struct {
    const char* what;
    QByteArray log;
    const char* named;
  } cases[] = {
      {"a line removed", without({2}), "breaks at line 3"},
      // The version chain stays whole (the change and its reversal go together): only the
      // chain of lines sees it.
      {"a change and its reversal removed", without({1, 2}), "breaks at line 2"},
      {"a line put in", inserted.join('\n'), "breaks at line 3"},
      {"a past line's user changed", edited(1, "\"user\":\"", "\"user\":\"x"), "breaks at line 3"},
      {"a past line's change list edited", edited(1, "2,000000", "5,000000"), "breaks at line 2"},
      {"a line's table swapped for another's", edited(1, tableOf(1), tableOf(0)), "строка 2 журнала"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write(QStringLiteral("CompsTable.log"), c.log);
    const Outcome checked = cli(QStringList{QStringLiteral("log")} + on());
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.err.contains(QString::fromUtf8(c.named))) << checked.err.toStdString();
  }
  // A version recorded only after a break proves nothing: the table as it was before the
  // last change, put in by hand after a removed line, is not taken from the log.
  dir.write(QStringLiteral("CompsTable.log"), without({2}));
  QString why;
  EXPECT_FALSE(TableLog::version(logPath(), sha256Hex(QByteArray::fromBase64(tableOf(3))), &why).has_value());
  EXPECT_TRUE(why.contains(QStringLiteral("журнал прерывается"))) << why.toStdString();
  EXPECT_TRUE(TableLog::version(logPath(), sha256Hex(QByteArray::fromBase64(tableOf(1))), &why).has_value())
      << "a version before the break is still proved";
}

// A log written before the chain of lines (no previousLine) is read as it is and continued
// with the chain from the next save.
TEST_F(SharedTableTest, ALogWithoutTheChainOfLinesIsContinuedWithIt) {
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  QByteArray log = readAll(logPath());
  static const QRegularExpression kLink(QStringLiteral(",\"previousLine\":\"[0-9a-f]{64}\""));
  log = QString::fromUtf8(log).remove(kLink).toUtf8();
  ASSERT_FALSE(log.contains("previousLine"));
  dir.write(QStringLiteral("CompsTable.log"), log);
  ASSERT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("3")} + on()).status, 0);
  const std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].previousLine, lines[1].lineSha256);
  EXPECT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);
}

// What is written can be read: a table near the 1 MiB limit replaced by another whose every
// row differs (far more changes than a line may list) is logged by its tables before and
// after and the count of rows changed, and the log stays readable, checkable and restorable.
TEST_F(SharedTableTest, ATableOfAMebibyteReplacedByAnotherStaysReadable) {
  const auto table = [](const char* name, const char* k) {
    QString text = QStringLiteral("№;Компонент;Примечание;K;Группа\r\n");
    for (int i = 1; i <= 24000; ++i) {
      const QString n = QString::number(i);
      text += n + u';' + QString::fromUtf8(name) + n + QStringLiteral(";---;") + QString::fromLatin1(k) + QStringLiteral(";0\r\n");
    }
    return test::cp1251(text);
  };
  const QByteArray first = table("к", "1,000000"), second = table("с", "2,000000");
  ASSERT_LT(first.size(), 1 << 20);
  ASSERT_LT(second.size(), 1 << 20);
  dir.write(QStringLiteral("CompsTable.csv"), first);
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("к1"), QStringLiteral("3")} + on()).status, 0);
  const QByteArray firstSaved = readAll(path);
  dir.write(QStringLiteral("CompsTable.csv"), second);  // replaced by another program
  const Outcome set = cli(QStringList{QStringLiteral("set"), QStringLiteral("с2"), QStringLiteral("4")} + on());
  ASSERT_EQ(set.status, 0) << set.err.toStdString();

  for (const QByteArray& line : readAll(logPath()).split('\n'))
    EXPECT_LE(line.size(), TableLog::kMaxLineBytes);
  const std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].changedRows, 24000);  // the replaced table: every row's name and K
  EXPECT_TRUE(lines[2].changes.empty());
  EXPECT_EQ(lines[2].tableBefore, firstSaved);
  EXPECT_EQ(lines[3].changedRows, -1);  // a small change is listed as ever
  ASSERT_EQ(lines[3].changes.size(), 1u);
  expectChain(lines, readAll(path));

  const Outcome log = cli(QStringList{QStringLiteral("log")} + on());
  EXPECT_EQ(log.status, 0) << log.err.toStdString();
  EXPECT_TRUE(log.out.contains(QStringLiteral("(на диске) (изменено строк: 24000)"))) << log.out.left(400).toStdString();
  // Every version stays provable and can be written back.
  EXPECT_TRUE(TableLog::version(logPath(), sha256Hex(firstSaved), nullptr).has_value());
  const Outcome restored = cli(QStringList{QStringLiteral("restore"), sha256Hex(firstSaved)} + on());
  EXPECT_EQ(restored.status, 0) << restored.err.toStdString();
  EXPECT_EQ(readAll(path), firstSaved);
  EXPECT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);
}

// ---- Rights and faults ----------------------------------------------------------------

// A user who may read the table but not write it calculates normally.
TEST_F(SharedTableTest, AUserWhoMayOnlyReadCalculates) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) GTEST_SKIP() << "no setpriv";
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir.file(QStringLiteral("lab")), day, error)) << error.toStdString();
  // Everything readable by others, the table owned by root and writable by its owner only.
  ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), dir.path()}), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(day.componentTable).constData(), 0644), 0);
  const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral(MIRELKA_CLI_PROGRAM)};
  QProcess p;
  QStringList args = {QStringLiteral("calc"), QStringLiteral("--components"), day.componentTable, QStringLiteral("--json")};
  for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << f;
  for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << f;
  for (const QString& f : day.withCartridge) args << QStringLiteral("--with") << f;
  p.start(QStringLiteral("setpriv"), asNobody + args);
  ASSERT_TRUE(p.waitForFinished(60'000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(p.readAllStandardOutput().contains("\"lines\"")) ;
  // Their change is refused with the reason; the table stays as it was.
  const QByteArray table = readAll(day.componentTable);
  QProcess set;
  set.start(QStringLiteral("setpriv"), asNobody + QStringList{QStringLiteral("components"), QStringLiteral("set"),
                                                              QStringLiteral("этан"), QStringLiteral("2"),
                                                              QStringLiteral("--components"), day.componentTable});
  ASSERT_TRUE(set.waitForFinished(60'000));
  EXPECT_EQ(set.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(set.readAllStandardError()).contains(day.componentTable));
  EXPECT_EQ(readAll(day.componentTable), table);
}

// The new table's write failing (libfiu fails the first fsync, the one of the new table
// before its log line): the save is refused, the table and the log are as they were and no
// temporary file stays.
TEST_F(SharedTableTest, ASaveWhoseNewTableCannotBeWrittenChangesNothing) {
  const QString fiu = QStandardPaths::findExecutable(QStringLiteral("fiu-run"));
  if (fiu.isEmpty()) GTEST_SKIP() << "fiu-run (fiu-utils) is not installed";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "fiu-run preloads its library before AddressSanitizer's runtime, which refuses to start";
#endif
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  const QByteArray table = readAll(path), log = readAll(logPath());
  const Outcome r = other(QStringList{QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("3")} + on(), fiu,
                      {QStringLiteral("-x"), QStringLiteral("-c"), QStringLiteral("enable name=posix/io/sync/fsync,onetime"),
                       QStringLiteral(MIRELKA_CLI_PROGRAM)});
  EXPECT_EQ(r.status, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("Не удалось записать файл ") + path)) << r.err.toStdString();
  EXPECT_EQ(readAll(path), table);
  EXPECT_EQ(readAll(logPath()), log);
  EXPECT_FALSE(QFile::exists(tableTemporaryPath(path)));
}

// A save killed between its steps (strace delivers SIGKILL as the process enters the call):
// - at the new table's fsync, before its log line: the next save takes it back (the
//   temporary file goes, the log never names it);
// - at the log line's fsync or at the rename, after the line: the next save completes it
//   (the table the line records takes its place), before its own change.
// Meanwhile a reader finds the table one version behind the log's last line and reads it as
// a save in progress, and components log finds nothing wrong.
TEST_F(SharedTableTest, ASaveKilledBetweenItsStepsIsCompletedOrTakenBackByTheNext) {
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  struct Case {
    const char* inject;
    bool lineWritten;
  };
  const Case cases[] = {{"fsync:signal=KILL:when=1", false},
                        {"fsync:signal=KILL:when=2", true},
                        {"rename,renameat,renameat2:signal=KILL", true}};
  double value = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject);
    value += 1;
    const QByteArray table = readAll(path);
    const std::size_t linesBefore = logLines().size();
    const double kept = coef(2);
    QProcess killed;
    killed.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-e"), QStringLiteral("inject=") + QLatin1String(c.inject),
                          QStringLiteral(MIRELKA_CLI_PROGRAM), QStringLiteral("components"), QStringLiteral("set"),
                          QStringLiteral("компонент3"), QString::number(value), QStringLiteral("--components"), path});
    ASSERT_TRUE(killed.waitForFinished(60'000));
    // Killed where it was meant to be: the table untouched, the new one made, the line there or not.
    ASSERT_EQ(readAll(path), table);
    ASSERT_TRUE(QFile::exists(tableTemporaryPath(path)));
    ASSERT_EQ(logLines().size(), linesBefore + (c.lineWritten ? 1 : 0));

    EXPECT_EQ(coef(2), kept);
    messages.entries.clear();
    EXPECT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);
    EXPECT_TRUE(messages.entries.empty());

    const Outcome next = cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент5"), QString::number(value)} + on());
    ASSERT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_EQ(coef(2), c.lineWritten ? value : kept);
    EXPECT_EQ(coef(4), value);
    EXPECT_FALSE(QFile::exists(tableTemporaryPath(path)));
    const std::vector<TableLogEntry> lines = logLines();
    EXPECT_EQ(lines.size(), linesBefore + (c.lineWritten ? 2 : 1));
    expectChain(lines, readAll(path));
    EXPECT_EQ(cli(QStringList{QStringLiteral("log")} + on()).status, 0);
  }
}

// Readers take no lock: a user holding an exclusive flock on the table, its log or its lock
// file (the last only where they may open it) delays no reading, and no save but the
// lock file's own.
TEST_F(SharedTableTest, AReaderHoldingALockDelaysNothing) {
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")} + on()).status, 0);
  for (const QString& held : {path, logPath()}) {
    SCOPED_TRACE(held.toStdString());
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Another process: a lock held here would make it wait its 30 s and fail.
    const Outcome set = other(QStringList{QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("7")} + on());
    EXPECT_EQ(set.status, 0) << set.err.toStdString();
    const Outcome log = other(QStringList{QStringLiteral("log")} + on());
    EXPECT_EQ(log.status, 0) << log.err.toStdString();
    EXPECT_EQ(coef(2), 7.0);
    ::close(holder);
  }
  // The lock file opens only for those who may write the table: beside this 0644 table, for
  // its owner alone.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
  ASSERT_TRUE(QFile::remove(tableLockPath(path)));
  ASSERT_EQ(cli(QStringList{QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("8")} + on()).status, 0);
  struct stat lock {};
  ASSERT_EQ(::stat(QFile::encodeName(tableLockPath(path)).constData(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

}  // namespace
