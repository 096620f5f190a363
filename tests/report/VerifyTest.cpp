// mirelka-cli verify against edited and hostile reports: every figure and text a report
// shows is compared with the report made again from the recomputation, and a report built to
// hold verify (a pipe, a device, a huge or entity-laden document, a package with two parts
// of one name) ends with exit status 2 or a file "changed", never a hang. A recorded file is
// read in full when its size is the one recorded, however large.
#include "DemoReports.h"
#include "velmora/Velmora.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirelka;

namespace {

class VerifyTest : public test::DemoReportsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DemoReportsTest::SetUp());
    writeReports();
  }

  // The names of the lines that do not match, in --json's words.
  QStringList failing(const QString& report, int expected) {
    QStringList names;
    for (const QJsonValue& l : verifyJson(report, expected).value(QStringLiteral("lines")).toArray())
      if (!l.toObject().value(QStringLiteral("match")).toBool()) names << l.toObject().value(QStringLiteral("name")).toString();
    return names;
  }

  // The package's parts with one part's bytes changed by `edit`, written as a new package.
  QString editedPackage(const QString& name, const QString& part, const std::function<bool(QByteArray&)>& edit) {
    std::vector<velmora::Part> parts;
    EXPECT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
    bool edited = false;
    for (velmora::Part& p : parts)
      if (p.first == part) edited = edit(p.second);
    EXPECT_TRUE(edited) << part.toStdString();
    const QString path = dir.file(name);
    EXPECT_EQ(velmora::writePackage(path, parts), velmora::kOk);
    return path;
  }

  // mirelka-cli verify run as a program of its own, so that a hang fails the test instead of
  // holding the suite: its exit status and output.
  struct Run {
    int status = -1;
    QString out, err;
  };
  static Run verifyProgram(const QString& report) {
    QProcess p;
    p.start(QStringLiteral(MIRELKA_CLI_PROGRAM), {QStringLiteral("verify"), report});
    Run r;
    if (!p.waitForFinished(180000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "verify did not end: " << report.toStdString();
      return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
};

// Replaces the first `from` after `anchor` by `to`; false when either is not there.
bool replaceAfter(QByteArray& bytes, const QByteArray& anchor, const QByteArray& from, const QByteArray& to,
                  qsizetype start = 0, qsizetype end = -1) {
  const qsizetype at = bytes.indexOf(anchor, start);
  if (at < 0 || (end >= 0 && at >= end)) return false;
  const qsizetype found = bytes.indexOf(from, at);
  if (found < 0 || (end >= 0 && found >= end)) return false;
  bytes.replace(found, from.size(), to);
  return true;
}

// A coefficient raised in the report's data (and nothing else) is caught in every form the
// data travels in: the report data, the page's embedded data and the ODT's data part.
TEST_F(VerifyTest, AForgedCoefficientIsNotVerifiedInAnyForm) {
  const auto forge = [](QByteArray& data) { return replaceAfter(data, "<name>этан</name>", "<K>1.87</K>", "<K>2.87</K>"); };
  QByteArray data = test::readAll(xml);
  ASSERT_TRUE(forge(data));
  QByteArray page = test::readAll(html);
  ASSERT_TRUE(forge(page));
  const QString reports[] = {dir.write(QStringLiteral("forged.xml"), data), dir.write(QStringLiteral("forged.html"), page),
                             editedPackage(QStringLiteral("forged.odt"), QStringLiteral("mirelka/report-data.xml"), forge)};
  for (const QString& report : reports) {
    SCOPED_TRACE(report.toStdString());
    EXPECT_TRUE(failing(report, cli::kExitFailure).contains(QStringLiteral("K компонента этан (таблица компонентов)")));
  }
}

// Each figure or text a reader sees, edited alone in one form of the report, fails the
// report, named with what it is and where it stands.
TEST_F(VerifyTest, EachShownFigureEditedAloneIsCaughtAndNamed) {
  enum Form { Page, Embedded, Content, OdtData, Data };
  struct Case {
    const char* what;
    Form form;
    QByteArray anchor, from, to;
    QString name;  // the name of the line that differs
  };
  const QString cal = day.calibration.front();  // the first calibration file, as recorded
  const Case cases[] = {
      // The page as a reader sees it.
      {"pressure typed", Page, "Давление при анализе, мм рт. ст.", "752", "753", "давление при анализе (на странице)"},
      {"pressure used", Page, "Давление при анализе: введено / принято", "/ 752", "/ 753",
       "давление при анализе: введено / принято (на странице)"},
      {"mode", Page, "Приведение к нормальным условиям", "Атмосферный", "Вневременный",
       "приведение к нормальным условиям (на странице)"},
      {"date", Page, "class=\"date\"", "14.12.2026", "15.12.2026", "дата отчёта (на странице)"},
      {"a calibration file's K", Page, "cal_01.stg</td>", "0.4049", "0.4149",
       "K метана градуировочных хроматограмм, " + cal + " (на странице)"},
      {"calibration K", Page, "K = 0.4062", "0.4062", "0.4162", "градуировка: K (на странице)"},
      {"spread", Page, "разброс 5.2", "5.2", "6.2", "градуировка: разброс (на странице)"},
      {"convergence", Page, "<td>Сходимость", "(5,22%)", "(5,23%)", "градуировка: сходимость калибровки есть (на странице)"},
      {"a traceability line", Page, "<td class=\"k\">этан</td>", "10,0348", "10,0448", "этан (на странице)"},
      {"a results figure", Page, "class=\"value\">", "9,3017", "9,4017", "предельные углеводороды (на странице)"},
      // The data the page carries.
      {"pressure typed", Embedded, "<PressAn>", "752", "753", "давление при анализе (в данных отчёта)"},
      {"pressure used", Embedded, "<pressureAn>", "<used>752", "<used>753", "давление при анализе: принято (в данных отчёта)"},
      {"mode", Embedded, "<s1>", "Атмосферный", "Вневременный", "режим (в данных отчёта)"},
      {"date", Embedded, "<reportdate>", "14.12", "15.12", "дата отчёта (в данных отчёта)"},
      {"calibration K", Embedded, "</convergence>", "<K>0.4062", "<K>0.4162", "K градуировки (в данных отчёта)"},
      {"spread", Embedded, "<spread>", "5.2", "6.2", "разброс градуировки (в данных отчёта)"},
      {"convergence", Embedded, "<convergence>", "(5,22%)", "(5,23%)", "сходимость (в данных отчёта)"},
      {"a results figure", Embedded, "<rezTable>", "9,3017", "9,4017",
       "предельные углеводороды (таблица результатов) (в данных отчёта)"},
      // The ODT's text.
      {"pressure typed", Content, "Давление при анализе, мм рт. ст.", ">752<", ">753<", "давление при анализе (в документе)"},
      {"pressure used", Content, "при анализе введено", "принято 752", "принято 753", "давление: при анализе введено (в документе)"},
      {"mode", Content, "Приведение к нормальным условиям", "Атмосферный", "Вневременный",
       "приведение к нормальным условиям (в документе)"},
      {"date", Content, "составлен ", "14.12.2026", "15.12.2026", "составлен (в документе)"},
      {"a calibration file's K", Content, "table:name=\"TraceK\"", ">0.4049", ">0.4149", "K метана, " + cal + " (в документе)"},
      {"calibration K", Content, "Градуировка: ", "K = 0.4062", "K = 0.4162", "градуировка: K (в документе)"},
      {"spread", Content, "Градуировка: ", "разброс 5.2", "разброс 6.2", "градуировка: разброс (в документе)"},
      {"convergence", Content, "Градуировка: ", "(5,22%)", "(5,23%)", "градуировка (в документе)"},
      {"a traceability line", Content, "table:name=\"TraceLines\"", "10,0348", "10,0448", "этан (в документе)"},
      {"a results figure", Content, "table:name=\"Table4\"", "9,3017", "9,4017", "предельные углеводороды (в документе)"},
      // The ODT's data part, and the report data alone.
      {"pressure typed", OdtData, "<PressAn>", "752", "753", "давление при анализе (в данных отчёта)"},
      {"a calibration file's K", OdtData, "<path>", "<K>0.4049", "<K>0.4149", "K метана " + cal + " (в данных отчёта)"},
      {"a traceability line", OdtData, "<lines>", "10,0348", "10,0448", "этан (в данных отчёта)"},
      {"pressure used", Data, "<pressureAn>", "<used>752", "<used>753", "давление при анализе: принято (в данных отчёта)"},
      {"mode", Data, "<s1>", "Атмосферный", "Вневременный", "режим (в данных отчёта)"},
      {"date", Data, "<reportdate>", "14.12", "15.12", "дата отчёта (в данных отчёта)"},
      {"a calibration file's K", Data, "<path>", "<K>0.4049", "<K>0.4149", "K метана " + cal + " (в данных отчёта)"},
      {"a results figure", Data, "<rezTable>", "9,3017", "9,4017",
       "предельные углеводороды (таблица результатов) (в данных отчёта)"},
  };
  const QByteArray page = test::readAll(html);
  const qsizetype script = page.indexOf("<script type=\"application/xml\"");
  ASSERT_GT(script, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " / form " + std::to_string(c.form));
    const auto edit = [&c](QByteArray& bytes) { return replaceAfter(bytes, c.anchor, c.from, c.to); };
    QString report;
    const QString name = QStringLiteral("edited%1").arg(++n);
    if (c.form == Page || c.form == Embedded) {
      QByteArray edited = page;
      ASSERT_TRUE(c.form == Page ? replaceAfter(edited, c.anchor, c.from, c.to, 0, script)
                                 : replaceAfter(edited, c.anchor, c.from, c.to, script));
      report = dir.write(name + QStringLiteral(".html"), edited);
    } else if (c.form == Content || c.form == OdtData) {
      report = editedPackage(name + QStringLiteral(".odt"),
                             c.form == Content ? QStringLiteral("content.xml") : QStringLiteral("mirelka/report-data.xml"), edit);
    } else {
      QByteArray data = test::readAll(xml);
      ASSERT_TRUE(edit(data));
      report = dir.write(name + QStringLiteral(".xml"), data);
    }
    const QStringList names = failing(report, cli::kExitFailure);
    ASSERT_FALSE(names.isEmpty());
    // The first difference is the edited piece, named (a figure of the data also changes
    // what the recomputation is compared with, so more may follow).
    EXPECT_TRUE(names.first().contains(c.name)) << names.join(u'|').toStdString();
    // The text output says so.
    EXPECT_NE(verify(report, cli::kExitFailure).out.find("NOT verified"), std::string::npos);
  }
}

// The page and the document may be edited only where a reader sees nothing: a piece added
// to the page or left out of it fails as well.
TEST_F(VerifyTest, APieceAddedToOrLeftOutOfThePageFails) {
  QByteArray page = test::readAll(html);
  QByteArray added = page;
  ASSERT_TRUE(replaceAfter(added, "<h2>", "</h2>", "</h2><p>Проверено и одобрено</p>"));
  EXPECT_TRUE(failing(dir.write(QStringLiteral("added.html"), added), cli::kExitFailure)
                  .join(u'|')
                  .contains(QStringLiteral("(на странице)")));
  QByteArray removed = page;
  const qsizetype note = removed.indexOf("<p class=\"note\">");
  ASSERT_GT(note, 0);
  removed.remove(note, removed.indexOf("</p>", note) + 4 - note);
  EXPECT_TRUE(failing(dir.write(QStringLiteral("removed.html"), removed), cli::kExitFailure)
                  .join(u'|')
                  .contains(QStringLiteral("(на странице)")));
}

// Files named inside a report that are not the recorded file are "changed" and never read:
// a pipe (reading it would wait for ever), /dev/zero (never ends), a file of /proc, and a
// sparse file of 1 TB (an hour of reading) whose size is not the one recorded.
TEST_F(VerifyTest, AFileNamedInsideThatIsNoRecordedFileIsChangedUnread) {
  const QString fifo = dir.file(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString sparse = dir.file(QStringLiteral("huge.stg"));
  {
    QFile f(sparse);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (!f.resize(qint64(1) << 40)) GTEST_SKIP() << "the file system takes no sparse file of 1 TB";
  }
  const QByteArray data = test::readAll(xml);
  const QByteArray recorded = day.withoutCartridge.front().toUtf8();
  const qint64 recordedSize = QFileInfo(day.withoutCartridge.front()).size();
  const struct {
    QString named;
    QString reason;
  } cases[] = {
      {fifo, QStringLiteral("это не обычный файл; не читался")},
      {QStringLiteral("/dev/zero"), QStringLiteral("это не обычный файл; не читался")},
      {QStringLiteral("/proc/self/status"), QStringLiteral("это файл ядра (/proc, /sys); не читался")},
      {sparse, QStringLiteral("размер %1 байт, записан %2; не читался").arg(qint64(1) << 40).arg(recordedSize)},
  };
  for (const auto& [named, reason] : cases) {
    SCOPED_TRACE(named.toStdString());
    QByteArray edited = data;
    // The path as the traceability part records it (the described list keeps the old one).
    ASSERT_TRUE(replaceAfter(edited, "<chromatograms>", "<path>" + recorded + "</path>", "<path>" + named.toUtf8() + "</path>"));
    const Run run = verifyProgram(dir.write(QStringLiteral("named.xml"), edited));
    EXPECT_EQ(run.status, cli::kExitFailure) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("changed\t") + named + QStringLiteral(": ") + reason + u'\n'))
        << run.out.toStdString();
    // Nothing is recomputed from a file that was not read.
    EXPECT_FALSE(run.out.contains(QStringLiteral("differs"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("was not read; nothing was recomputed"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("NOT verified\n"))) << run.out.toStdString();
  }
}

// Reports built to hold verify or fill the memory end with exit status 2 and the reason:
// a pipe or a device given as the report, an XML document that declares a DTD or expands one
// entity thousands of times (alone, in the page, in the ODT), and packages with two entries
// of one name or an unsafe entry name.
TEST_F(VerifyTest, HostileReportsAreRefused) {
  const QString fifo = dir.file(QStringLiteral("report-pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

  // One 500 kB entity referenced 2,000 times: a gigabyte once expanded.
  const QByteArray entity = "<!DOCTYPE Document [<!ENTITY big \"" + QByteArray(500 * 1024, 'x') + "\">]>";
  QByteArray references;
  for (int i = 0; i < 2000; ++i) references += "&big;";
  const QByteArray data = test::readAll(xml);
  const qsizetype declarationEnd = data.indexOf("?>") + 2;
  QByteArray bomb = data;
  bomb.insert(bomb.indexOf("</program>"), references).insert(declarationEnd, entity);
  QByteArray dtd = data;
  dtd.insert(declarationEnd, "<!DOCTYPE Document SYSTEM \"report.dtd\">");
  QByteArray page = test::readAll(html);
  page.insert(page.indexOf("<Document>"), "<!DOCTYPE Document [<!ENTITY e \"x\">]>");

  // Packages: the data part an entity bomb; content.xml twice; an entry that climbs out.
  const QString bombOdt = editedPackage(QStringLiteral("bomb.odt"), QStringLiteral("mirelka/report-data.xml"), [&](QByteArray& b) {
    b = bomb;
    return true;
  });
  const auto renamed = [&](const QString& file, const QByteArray& from, const QByteArray& to) {
    // A part added under a name of the same length, then renamed in the package's bytes.
    std::vector<velmora::Part> parts;
    EXPECT_EQ(velmora::readPackage(odt, parts), velmora::kOk);
    QByteArray content;
    for (const velmora::Part& p : parts)
      if (p.first == QStringLiteral("content.xml")) content = p.second;
    parts.emplace_back(QString::fromUtf8(from), content);
    const QString path = dir.file(file);
    EXPECT_EQ(velmora::writePackage(path, parts), velmora::kOk);
    QByteArray package = test::readAll(path);
    EXPECT_EQ(package.count(from), 2);  // its local header and the central directory
    package.replace(from, to);
    return dir.write(file, package);
  };
  const QString twice = renamed(QStringLiteral("twice.odt"), "content.xmX", "content.xml");
  const QString climbing = renamed(QStringLiteral("climbing.odt"), "xx/evil.xml", "../evil.xml");
  const QString withNul = renamed(QStringLiteral("nul.odt"), "content.xmlZ", QByteArray("content.xml\0", 12));
  const QString huge = dir.file(QStringLiteral("huge.xml"));  // sparse: 65 MiB of nothing
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(65) << 20));
  }

  const struct {
    const char* what;
    QString report;
    QString reason;
  } cases[] = {
      {"a pipe", fifo, QStringLiteral("cannot read")},
      {"/dev/zero", QStringLiteral("/dev/zero"), QStringLiteral("cannot read")},
      {"a report over 64 MiB", huge, QStringLiteral("cannot read: the file is too large to be a report")},
      {"an entity expanded 2,000 times", dir.write(QStringLiteral("bomb.xml"), bomb), QStringLiteral("DTD or an entity")},
      {"a DTD", dir.write(QStringLiteral("dtd.xml"), dtd), QStringLiteral("DTD or an entity")},
      {"an entity in the page's data", dir.write(QStringLiteral("entity.html"), page), QStringLiteral("DTD or an entity")},
      {"an entity in the ODT's data", bombOdt, QStringLiteral("DTD or an entity")},
      {"two entries of one name", twice, QStringLiteral("two entries of one name")},
      {"an entry that climbs out", climbing, QStringLiteral("two entries of one name")},
      {"a NUL in an entry name", withNul, QStringLiteral("two entries of one name")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Run run = verifyProgram(c.report);
    EXPECT_EQ(run.status, cli::kExitUsage) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
}

// A chromatogram written again with the same bytes (copied, touched) is the same file: its
// later last-write time is no difference, and every form of the report still verifies.
TEST_F(VerifyTest, AFileWrittenAgainWithTheSameBytesStillVerifies) {
  QFile file(day.withCartridge.front());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(30), QFileDevice::FileModificationTime));
  file.close();
  for (const QString& report : {html, odt, xml}) EXPECT_TRUE(failing(report, cli::kExitOk).isEmpty());
}

// Pieces added to the page in bulk: a hundred are told in 64 lines and a count of the rest;
// thousands beyond the report made again, or one piece of 300,000 characters, are refused
// (exit status 2) rather than held and told piece by piece.
TEST_F(VerifyTest, PiecesAddedInBulkAreToldInShortOrRefused) {
  const QByteArray page = test::readAll(html);
  const auto added = [&page](const QByteArray& pieces) {
    QByteArray edited = page;
    EXPECT_TRUE(replaceAfter(edited, "<h2>", "</h2>", "</h2>" + pieces));
    return edited;
  };
  const auto paragraphs = [](int count) {
    QByteArray p;
    for (int k = 0; k < count; ++k) p += "<p>Проверено " + QByteArray::number(k) + "</p>";
    return p;
  };
  const QStringList names = failing(dir.write(QStringLiteral("hundred.html"), added(paragraphs(100))), cli::kExitFailure);
  ASSERT_EQ(names.size(), 65) << names.join(u'|').toStdString();
  EXPECT_TRUE(names.last().startsWith(QStringLiteral("ещё "))) << names.last().toStdString();
  EXPECT_TRUE(names.last().endsWith(QStringLiteral(" различий (на странице)"))) << names.last().toStdString();

  for (const QByteArray& pieces : {paragraphs(5000), "<p>" + QByteArray(300000, 'x') + "</p>"}) {
    const Run run = verifyProgram(dir.write(QStringLiteral("bulk.html"), added(pieces)));
    EXPECT_EQ(run.status, cli::kExitUsage) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("refused: the report shows far more than the report made again")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
}

}  // namespace
