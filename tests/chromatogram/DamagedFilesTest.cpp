// A folder of bad files, built in code: damaged compound files, files that are no
// compound files at all, and sound containers with damaged streams. Each gives its
// documented result from CChmFile::Open and CPassport::ReadFromFile, never a crash, a
// hang or an exception.

#include "ChromatogramFixtures.h"

#include "chromatogram/CChmFile.h"
#include "chromatogram/CPassport.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace mirelka {
namespace {

using stgwrite::CfbOptions;
using stgwrite::Damage;
using stgwrite::Stream;
using stgwrite::StreamBuilder;

struct BadFile {
  std::string name;
  std::function<bool(const QString& path)> write;
  int open;       // CChmFile::Open
  bool passport;  // CPassport::ReadFromFile(path, "Passport")
};

// A chromatogram whose signal (8,000 bytes) lies in regular sectors and whose other
// streams lie in the mini stream.
std::vector<Stream> soundStreams() {
  stgwrite::ChromatogramInput plan = test::sampleChromatogram(2000);
  return stgwrite::chromatogramStreams(plan);
}

std::vector<Stream> withStream(const QString& name, const QByteArray& bytes) {
  std::vector<Stream> streams = soundStreams();
  for (Stream& s : streams)
    if (s.first == name) s.second = bytes;
  return streams;
}

QByteArray bytesOfFile(const std::vector<Stream>& streams) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("sound.stg"));
  if (!stgwrite::writeCompoundFile(path, streams)) return {};
  return test::readAll(path);
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::vector<BadFile> badFiles() {
  std::vector<BadFile> files;
  auto raw = [&](std::string name, QByteArray bytes) {
    files.push_back({std::move(name), [bytes](const QString& p) { return writeBytes(p, bytes); }, 0, false});
  };

  // ---- Not a compound file at all.
  raw("text file", QByteArray("Sample 12, methane 0.5 mg/m3\n"));
  raw("empty file", QByteArray());
  raw("compound-file signature, then zeros",
      test::bytesOf({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) + QByteArray(4088, '\0'));
  raw("header alone", bytesOfFile(soundStreams()).left(512));
  files.push_back({"a FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
                   0, false});

  // ---- Damaged containers. The damage hits one stream: the passport (both results
  // fail), the signal (Open fails, the passport still reads) or the peak table.
  struct Hit {
    Damage damage;
    const char* damageName;
    const char* stream;
    int open;
    bool passport;
  };
  const Hit hits[] = {
      {Damage::FatLoop, "sector chain loops", "Passport", 0, false},
      {Damage::FatLoop, "sector chain loops", "Raw_data", 0, true},
      {Damage::FatLoop, "sector chain loops", "Table", 0, true},
      {Damage::SectorOutOfRange, "sector beyond the end", "Passport", 0, false},
      {Damage::SectorOutOfRange, "sector beyond the end", "Raw_data", 0, true},
      {Damage::SectorOutOfRange, "sector beyond the end", "Table", 0, true},
      // Cut in the middle of a stream: the regular signal stream lies behind the mini
      // stream, which the other three share.
      {Damage::Truncated, "file truncated", "Passport", 0, false},
      {Damage::Truncated, "file truncated", "Raw_data", 0, true},
      {Damage::HugeStreamSize, "directory entry claims 2 GB", "Passport", 0, false},
      {Damage::HugeStreamSize, "directory entry claims 2 GB", "Raw_data", 0, true},
      // The reader cuts a loop of the directory tree; every stream is still found.
      {Damage::DirectoryLoop, "directory tree loops", "Passport", 1, true},
  };
  for (int sectorSize : {512, 4096}) {
    for (const Hit& hit : hits) {
      CfbOptions options;
      options.sectorSize = sectorSize;
      options.damage = hit.damage;
      options.damagedStream = QString::fromLatin1(hit.stream);
      files.push_back({std::string(hit.damageName) + " in " + hit.stream + ", " + std::to_string(sectorSize) +
                           "-byte sectors",
                       [options](const QString& p) { return stgwrite::writeCompoundFile(p, soundStreams(), options); },
                       hit.open, hit.passport});
    }
  }

  // ---- Sound containers with damaged streams.
  auto stream = [&](std::string name, const QString& streamName, QByteArray bytes, int open, bool passport) {
    files.push_back({std::move(name),
                     [streamName, bytes](const QString& p) { return stgwrite::writeWithGsf(p, withStream(streamName, bytes)); },
                     open, passport});
  };
  const QString table = QStringLiteral("Table");
  const QString passport = QStringLiteral("Passport");
  const std::vector<Stream> sound = soundStreams();
  const QByteArray goodTable = sound[2].second;
  const QByteArray goodPassport = sound[3].second;

  stream("table cut inside a record", table, goodTable.left(goodTable.size() / 2), 0, true);
  QByteArray hugeCount = StreamBuilder().uint32(0x125FFE11u).uint32(0xA2D28C45u).int32(2).int32(2147483647).bytes();
  hugeCount.append(QByteArray(40 - hugeCount.size(), '\x01'));
  stream("peak count 2,147,483,647 in 40 bytes", table, hugeCount, 0, true);
  stream("peak name longer than the stream", table,
         StreamBuilder().uint32(0x125FFE11u).uint32(0xA2D28C45u).int32(1).int32(1).float64(0).float64(1)
             .float64(0).byte(200).raw("short").bytes(),
         0, true);
  stream("table version 5", table, stgwrite::tableStream(5, {test::window(0, 1)}), 0, true);
  stream("parameter count past the end", table,
         StreamBuilder().uint32(0x125FFE11u).uint32(0xA2D28C45u).int32(4).int32(0).uint32(0x40000000u).bytes(),
         0, true);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Windows that are not numbers, infinite or far away, and links that loop: computed
  // (to values that may not be finite), not failures.
  stream("NaN, infinite and far windows", table,
         stgwrite::tableStream(2, {test::window(nan, nan), test::window(-inf, inf), test::window(1e300, -1e300),
                                   test::window(nan, 5, 3), test::window(-1e18, 1e18)}),
         1, true);
  stream("looping links", table,
         stgwrite::tableStream(2, {test::window(1, 2, 1), test::window(2, 3, 2), test::window(3, 4, 1),
                                   test::window(4, 5, 3)}),
         1, true);
  stream("empty signal under peaks", QStringLiteral("Raw_data"), QByteArray(), 0, true);
  stream("time axis of 3 bytes", QStringLiteral("Time"), QByteArray("\x01\x02\x03", 3), 1, true);

  QByteArray wrongMagic = goodPassport;
  wrongMagic[3] = '\x00';
  stream("passport with a wrong magic word", passport, wrongMagic, 0, false);
  QByteArray version4 = goodPassport;
  version4.replace(4, 4, StreamBuilder().int32(4).bytes());
  stream("passport version 4", passport, version4, 0, false);
  stream("passport cut inside the comment", passport, goodPassport.left(goodPassport.size() - 30), 0, false);
  stream("passport string of 2^31 characters", passport,
         StreamBuilder().uint32(0xE04561CCu).int32(3).byte(0xFF).uint16(0xFFFF).uint32(0xFFFFFFFFu)
             .uint64(0x80000000u).bytes(),
         0, false);
  stream("passport string past the end", passport,
         StreamBuilder().uint32(0xE04561CCu).int32(3).byte(0xFF).uint16(0xFFFE).byte(0xFF).uint16(0x4000).bytes(),
         0, false);
  stream("empty passport", passport, QByteArray(), 0, false);
  return files;
}

TEST(DamagedFiles, EachGivesItsDocumentedResult) {
  test::TempDir dir;
  int n = 0;
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.name);
    const QString path = dir.file(QStringLiteral("bad%1.stg").arg(n++));
    ASSERT_TRUE(bad.write(path));

    CChmFile chm;
    int open = -1;
    EXPECT_NO_THROW(open = chm.Open(path));
    EXPECT_EQ(open, bad.open);

    CPassport passport;
    bool read = !bad.passport;
    EXPECT_NO_THROW(read = passport.ReadFromFile(path, QStringLiteral("Passport")));
    EXPECT_EQ(read, bad.passport);
    EXPECT_EQ(passport.filePath.isEmpty(), !bad.passport);
  }
}

}  // namespace
}  // namespace mirelka
