// The folder scan on a network share, seen through the benchmarks' passthrough FUSE file
// system (bench_slowshare) with no delay: there a chromatogram is read whole at once and its
// status is the one its opening brought, and the entries must be those of the same folder
// scanned on the local disk, damaged, locked and non-regular files included. Skipped where
// the system has no FUSE or refuses the mount.
#include "BrowserFixtures.h"
#include "browser/Catalogue.h"
#include "cli/Cli.h"
#include "stgwrite/StgWrite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace mirelka;

namespace {

constexpr unsigned long kFuseMagic = 0x65735546;

bool isFuseMount(const QString& path) {
  struct statfs fs {};
  return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == kFuseMagic;
}

// The share over `source` at `mountPoint`, unmounted when it goes; its operation counts
// are read after the unmount. `cacheSeconds`: how long the client keeps the names and
// attributes it was told (none by default).
class Share {
 public:
  Share(const QString& source, const QString& mountPoint, const QString& counts, int cacheSeconds = 0)
      : mountPoint_(mountPoint), counts_(counts) {
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral(MIRELKA_SLOWSHARE),
                  {source, mountPoint, counts, QStringLiteral("0"), QString::number(cacheSeconds)});
    for (int i = 0; i < 100 && server_.state() != QProcess::NotRunning; ++i) {
      if (isFuseMount(mountPoint)) {
        mounted_ = true;
        break;
      }
      QThread::msleep(50);
    }
  }
  ~Share() { unmount(); }

  bool mounted() const { return mounted_; }

  // The counts of the operations the file system was asked for, by name.
  QJsonObject unmountAndCount() {
    unmount();
    QFile file(counts_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

 private:
  void unmount() {
    if (mounted_) {
      if (QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mountPoint_}) != 0)
        ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
      mounted_ = false;
    }
    if (server_.state() != QProcess::NotRunning && !server_.waitForFinished(5000)) server_.kill();
  }

  QProcess server_;
  QString mountPoint_;
  QString counts_;
  bool mounted_ = false;
};

struct Row {
  QString name, sample, method, place, point;
  std::int64_t date;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(const std::vector<ChrmEntry>& entries) {
  std::vector<Row> rows;
  for (const ChrmEntry& e : entries) rows.push_back({e.name, e.sample, e.method, e.place, e.point, e.date});
  return rows;
}

std::string text(const std::vector<Row>& rows) {
  QStringList lines;
  for (const Row& r : rows) lines << QStringLiteral("%1|%2|%3").arg(r.name, r.sample).arg(r.date);
  return lines.join(u'\n').toStdString();
}

TEST(CatalogueOnAShare, ListsWhatTheLocalDiskListsWithOneOpeningAFile) {
  if (!QFile::exists(QStringLiteral(MIRELKA_SLOWSHARE))) GTEST_SKIP() << "bench_slowshare is not built (no libfuse3)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  test::TempDir dir;
  const QString folder = dir.file(QStringLiteral("day"));
  QDir().mkpath(folder);
  QDir().mkpath(folder + QStringLiteral("/old.stg"));  // a folder named like a chromatogram
  const std::int64_t analysed = test::moscowTime(2026, 12, 14, 10);
  constexpr int kGood = 40;
  for (int i = 0; i < kGood; ++i)
    test::writeChrmFile(folder, {QStringLiteral("Проба %1.stg").arg(i, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("Воздух %1").arg(i), QStringLiteral("ПНД Ф 13.1:2:3.25-99"),
                                 QStringLiteral("Цех %1").arg(i % 3), QStringLiteral("Точка %1").arg(i % 4),
                                 analysed - 600 * (i % 7), i % 5 == 0 ? 1 : 0});
  test::writeNotACompoundFile(folder, QStringLiteral("notes.stg"), test::moscowTime(2026, 12, 1));
  test::writeWithoutPassport(folder, QStringLiteral("no passport.stg"), test::moscowTime(2026, 12, 2));
  test::writeCutPassport(folder,
                         {QStringLiteral("cut.stg"), QStringLiteral("ПГС"), QStringLiteral("М"), QString(), QString(),
                          test::moscowTime(2026, 12, 14, 7), 1},
                         test::moscowTime(2026, 12, 3));
  ASSERT_TRUE(test::writeLinksElsewhere(folder, dir.file(QStringLiteral("elsewhere")), analysed - 60));
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.stg")).constData(), 0600), 0);
  ASSERT_EQ(::link(QFile::encodeName(folder + QStringLiteral("/Проба 03.stg")).constData(),
                   QFile::encodeName(folder + QStringLiteral("/hard link.stg")).constData()),
            0);

  const QString mountPoint = dir.file(QStringLiteral("share"));
  QDir().mkpath(mountPoint);
  Share share(folder, mountPoint, dir.file(QStringLiteral("counts.json")));
  if (!share.mounted()) GTEST_SKIP() << "the FUSE file system could not be mounted here";

  const std::vector<Row> local = rowsOf(ScanFolder(folder, AnyChromatogram));
  ASSERT_EQ(local.size(), static_cast<size_t>(kGood + 7)) << text(local);
  for (const int type : {AnyChromatogram, CalibrationChromatograms, AnalysisChromatograms}) {
    SCOPED_TRACE(type);
    const std::vector<Row> remote = rowsOf(ScanFolder(mountPoint, type));
    EXPECT_EQ(remote, rowsOf(ScanFolder(folder, type))) << "share:\n" << text(remote);
  }

  // A file held locked through the share is unreadable there until it is released.
  const QString held = mountPoint + QStringLiteral("/Проба 05.stg");
  const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::vector<ChrmEntry> whileHeld = ScanFolder(mountPoint, AnyChromatogram);
  ::close(holder);
  const auto heldEntry = std::find_if(whileHeld.begin(), whileHeld.end(),
                                      [](const ChrmEntry& e) { return e.name == QStringLiteral("Проба 05"); });
  ASSERT_NE(heldEntry, whileHeld.end());
  EXPECT_EQ(heldEntry->sample, QStringLiteral("????"));
  EXPECT_EQ(rowsOf(ScanFolder(mountPoint, AnyChromatogram)), local);

  // Each chromatogram cost its look-up, one opening and one read: the file system was not
  // asked for the status of a file the opening had just brought (the few asked for are
  // the folder's own, and the names that could not be opened).
  const QJsonObject counts = share.unmountAndCount();
  ASSERT_FALSE(counts.isEmpty());
  const int scans = 3 + 2;  // the three types, the scan while held and the one after it
  EXPECT_LT(counts.value(QStringLiteral("getattr")).toInt(), 10 * scans)
      << QJsonDocument(counts).toJson().toStdString();
  EXPECT_LE(counts.value(QStringLiteral("read")).toInt(), (kGood + 4) * scans)
      << QJsonDocument(counts).toJson().toStdString();
}

// A chromatogram rewritten larger or smaller behind the share's cached attributes: the
// share still tells the former size, its reads give the new bytes. The scan lists the new
// passport and dump reads the new file whole, for files read in memory (up to 1 MiB), for
// those read through a buffered stream, and for those that cross 1 MiB either way.
TEST(CatalogueOnAShare, AFileResizedBehindTheSharesCachedSizeIsReadToItsEnd) {
  if (!QFile::exists(QStringLiteral(MIRELKA_SLOWSHARE))) GTEST_SKIP() << "bench_slowshare is not built (no libfuse3)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  test::TempDir dir;
  const QString folder = dir.file(QStringLiteral("day"));
  const QString later = dir.file(QStringLiteral("later"));
  QDir().mkpath(folder);
  QDir().mkpath(later);
  // A file's two versions, `before` and `after` samples of signal (4 bytes each), with
  // passports that tell them apart.
  struct Case {
    const char* file;
    int before, after;
  };
  const Case cases[] = {
      {"grown.stg", 600, 40000},          // 3 kB to 160 kB
      {"shrunk.stg", 40000, 600},         // and back
      {"grown past 1 MiB.stg", 600, 300000},  // to 1.2 MB
      {"shrunk below 1 MiB.stg", 300000, 600},
      {"grown beyond 1 MiB.stg", 300000, 700000},  // 1.2 MB to 2.8 MB
      {"shrunk beyond 1 MiB.stg", 700000, 300000},
  };
  const auto version = [](int samples, const QString& sample) {
    stgwrite::ChromatogramInput plan;
    plan.samples.resize(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) plan.samples[static_cast<size_t>(i)] = static_cast<float>(i % 97);
    plan.step = 0.005f;
    plan.peaks.push_back({0.2, 0.4, 25.0, QStringLiteral("метан"), -1, 0, {}});
    plan.passport.sampleName = sample;
    plan.passport.isCalibration = 1;
    plan.passport.analysisTime = test::moscowTime(2026, 12, 14, 9);
    return plan;
  };
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.file);
    ASSERT_TRUE(stgwrite::writeChromatogram(folder + u'/' + name, version(c.before, QStringLiteral("до"))));
    ASSERT_TRUE(stgwrite::writeChromatogram(later + u'/' + name, version(c.after, QStringLiteral("после"))));
  }

  const QString mountPoint = dir.file(QStringLiteral("share"));
  QDir().mkpath(mountPoint);
  Share share(folder, mountPoint, dir.file(QStringLiteral("counts.json")), 3600);
  if (!share.mounted()) GTEST_SKIP() << "the FUSE file system could not be mounted here";
  // The share's client learns every file's size (the scan reads the former passports).
  for (const ChrmEntry& e : ScanFolder(mountPoint, AnyChromatogram)) EXPECT_EQ(e.sample, QStringLiteral("до"));
  std::map<QString, qint64> former;
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.file);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(mountPoint + u'/' + name).constData(), &st), 0);
    former[name] = st.st_size;
    // Rewritten in place (the same file, as a data system rewrites it), on the server's side.
    QFile file(folder + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray bytes = test::readAll(later + u'/' + name);
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.file);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(mountPoint + u'/' + name).constData(), &st), 0);
    // What this test is about: the share still tells the size the file had.
    ASSERT_EQ(st.st_size, former[name]) << c.file;
    ASSERT_NE(st.st_size, QFileInfo(folder + u'/' + name).size()) << c.file;
  }

  const std::vector<ChrmEntry> entries = ScanFolder(mountPoint, AnyChromatogram);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (const ChrmEntry& e : entries) EXPECT_EQ(e.sample, QStringLiteral("после")) << e.file.toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    cli::Io io;
    EXPECT_EQ(cli::run({QStringLiteral("dump"), mountPoint + u'/' + QString::fromUtf8(c.file), QStringLiteral("--json")}, io),
              cli::kExitOk)
        << io.err;
    const QJsonObject dump = QJsonDocument::fromJson(QByteArray::fromStdString(io.out)).object();
    EXPECT_TRUE(dump.value(QStringLiteral("opened")).toBool());
    EXPECT_EQ(dump.value(QStringLiteral("signal")).toObject().value(QStringLiteral("samples")).toInt(), c.after);
    EXPECT_EQ(dump.value(QStringLiteral("passport")).toObject().value(QStringLiteral("sampleName")).toString(),
              QStringLiteral("после"));
  }
}

}  // namespace
