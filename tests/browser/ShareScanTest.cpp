// The folder scan on a network share, seen through the benchmarks' passthrough FUSE file
// system (bench_slowshare) with no delay: there a chromatogram is read whole at once and its
// status is the one its opening brought, and the entries must be those of the same folder
// scanned on the local disk, damaged, locked and non-regular files included. Skipped where
// the system has no FUSE or refuses the mount.
#include "BrowserFixtures.h"
#include "browser/Catalogue.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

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
// are read after the unmount.
class Share {
 public:
  Share(const QString& source, const QString& mountPoint, const QString& counts)
      : mountPoint_(mountPoint), counts_(counts) {
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral(MIRELKA_SLOWSHARE), {source, mountPoint, counts, QStringLiteral("0")});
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

}  // namespace
