// The two compound-file writers, read back by libgsf's reader; the structure of the
// independent writer's files; the damage it builds in, and what libgsf makes of it.

#include "stgwrite/StgWrite.h"

#include "CfbLayout.h"
#include "GsfReadBack.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace mirelka::stgwrite;
using mirelka::test::CfbLayout;
using mirelka::test::GsfLogCapture;
using mirelka::test::GsfReadBack;
using mirelka::test::TempDir;
using Result = GsfReadBack::Result;

namespace {

// Stands for "no sectors" where a start sector is expected, as for an empty stream or an absent
// mini FAT.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

// Bytes that differ from stream to stream and from position to position.
QByteArray pattern(qsizetype size, std::uint32_t seed) {
  QByteArray out(size, '\0');
  // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same bytes on every run and
  // platform.
  std::uint32_t x = seed * 2654435761u + 1;
  for (qsizetype i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

// Equal bytes, or where they part.
testing::AssertionResult sameBytes(const QByteArray& got, const QByteArray& want) {
  if (got == want) return testing::AssertionSuccess();
  // When one array is a prefix of the other, i ends at the shorter length: 64 bytes against 100
  // with equal starts reports 64.
  qsizetype i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return testing::AssertionFailure() << got.size() << " bytes against " << want.size() << ", first difference at "
                                     << i;
}

// The directory is ordered by its own rule, not by the order of writing, so both sides are sorted
// the same way before they are compared.
QStringList sortedNames(const std::vector<Stream>& streams) {
  QStringList names;
  for (const Stream& s : streams) names << s.first;
  names.sort();
  return names;
}

// Reads every stream back with libgsf and compares names and bytes.
void expectReadBackByLibgsf(const QString& path, const std::vector<Stream>& streams, const std::string& what) {
  GsfReadBack file(path);
  // In a helper, ASSERT_TRUE ends this function alone; the calling test goes on to its next
  // statement.
  ASSERT_TRUE(file.isOpen()) << what << ": " << file.openError().toStdString();
  QStringList names = file.names();
  names.sort();
  // Comparing the whole lists catches an extra stream as well as a missing one.
  EXPECT_EQ(names, sortedNames(streams)) << what;
  for (const Stream& s : streams) {
    const GsfReadBack::Stream got = file.read(s.first);
    EXPECT_EQ(got.result, Result::Read) << what << ", " << s.first.toStdString() << ": " << toString(got.result);
    EXPECT_EQ(got.size, s.second.size()) << what << ", " << s.first.toStdString();
    EXPECT_TRUE(sameBytes(got.bytes, s.second)) << what << ", " << s.first.toStdString();
  }
}

// ---- Both writers -------------------------------------------------------------------

struct Writer {
  // Becomes part of the test's name through the generator passed at instantiation, so it must be
  // unique and made of letters, digits and underscores.
  const char* name;
  std::function<bool(const QString&, const std::vector<Stream>&)> write;
};

class BothWriters : public ::testing::TestWithParam<Writer> {};

// Sizes on both sides of the 64-byte mini sector and the 4096-byte cutoff: 4095 bytes still go
// into 64 mini sectors, 4096 bytes into regular ones. 100000 bytes take 196 sectors of 512, more
// than the 128 entries of one FAT sector.
const qsizetype kSizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000};

TEST_P(BothWriters, StreamsOfEverySizeReadBackIdentically) {
  TempDir dir;
  // All sizes side by side in one file: mini and regular streams mixed.
  std::vector<Stream> streams;
  // Raised for each stream, so that content read from the wrong stream shows up as a difference.
  std::uint32_t seed = 1;
  for (const qsizetype size : kSizes)
    streams.emplace_back(QStringLiteral("s%1").arg(size), pattern(size, seed++));
  streams.emplace_back(QStringLiteral("Паспорт копия"), pattern(777, seed++));
  const QString together = dir.file(QStringLiteral("together.stg"));
  ASSERT_TRUE(GetParam().write(together, streams));
  expectReadBackByLibgsf(together, streams, "all sizes in one file");

  // Each size alone.
  for (const qsizetype size : kSizes) {
    // A lone stream uses mini sectors or regular ones but not both, and none when empty, so such a
    // file lacks parts that the mixed file has.
    const std::vector<Stream> one = {{QStringLiteral("Raw_data"), pattern(size, seed++)}};
    const QString path = dir.file(QStringLiteral("alone-%1.stg").arg(size));
    ASSERT_TRUE(GetParam().write(path, one)) << size;
    expectReadBackByLibgsf(path, one, "alone, " + std::to_string(size) + " bytes");
  }
}

TEST_P(BothWriters, ManyStreamsAndAnEmptyFile) {
  TempDir dir;
  std::vector<Stream> streams;
  // The number at the end keeps names unique even when case is ignored: i = 7 gives "aaa7". Sizes
  // fall on both sides of the cutoff, with 3748 bytes for i = 4 and 4685 for i = 5.
  for (int i = 0; i < 40; ++i)
    streams.emplace_back(QString(i % 5 + 1, QChar(i % 2 ? u'a' : u'B')) + QString::number(i),
                         pattern((i * 937) % 9000, static_cast<std::uint32_t>(i)));
  const QString many = dir.file(QStringLiteral("many.stg"));
  ASSERT_TRUE(GetParam().write(many, streams));
  expectReadBackByLibgsf(many, streams, "40 streams");

  // An empty list is still valid input: the file must be written, open and list nothing.
  const QString empty = dir.file(QStringLiteral("empty.stg"));
  ASSERT_TRUE(GetParam().write(empty, {}));
  GsfReadBack file(empty);
  ASSERT_TRUE(file.isOpen()) << file.openError().toStdString();
  EXPECT_TRUE(file.names().isEmpty());
}

// Each TEST_P above runs once for each writer here. The independent writer is entered twice
// because its sector size changes the header version and how streams split into sectors.
INSTANTIATE_TEST_SUITE_P(
    Writers, BothWriters,
    ::testing::Values(Writer{"libgsf", [](const QString& p, const std::vector<Stream>& s) { return writeWithGsf(p, s); }},
                      Writer{"own512",
                             [](const QString& p, const std::vector<Stream>& s) {
                               return writeCompoundFile(p, s, CfbOptions{512, Damage::None, {}});
                             }},
                      Writer{"own4096",
                             [](const QString& p, const std::vector<Stream>& s) {
                               return writeCompoundFile(p, s, CfbOptions{4096, Damage::None, {}});
                             }}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

// A refusal means two things in each row: the call returns false, and no file is left at the path.
TEST(Writers, RefuseWhatTheyCannotWrite) {
  TempDir dir;
  // "Empty" serves the rows that ask for damage in a stream without sectors, where there is
  // nothing to loop, redirect or cut.
  const std::vector<Stream> good = {{QStringLiteral("Table"), pattern(10, 1)}, {QStringLiteral("Empty"), {}}};
  auto own = [](std::vector<Stream> s, CfbOptions o = {}) {
    // Streams and options are captured by copy because the returned function runs after this
    // call's parameters are gone.
    return [s, o](const QString& p) { return writeCompoundFile(p, s, o); };
  };
  auto gsf = [](std::vector<Stream> s) { return [s](const QString& p) { return writeWithGsf(p, s); }; };
  auto named = [](const QString& name) { return std::vector<Stream>{{name, QByteArray("x")}}; };
  struct Case {
    const char* what;
    std::function<bool(const QString&)> write;
    QString path = {};  // relative to the folder; the default is a file in it
  };
  const Case cases[] = {
      {"sector size 1024", own(good, {1024, Damage::None, {}})},
      {"sector size 0", own(good, {0, Damage::None, {}})},
      {"empty name", own(named(QString()))},
      {"32-character name", own(named(QString(32, QChar(u'n'))))},
      {"name with a slash", own(named(QStringLiteral("a/b")))},
      {"name with a colon", own(named(QStringLiteral("a:b")))},
      {"names equal but for case", own({{QStringLiteral("Table"), {}}, {QStringLiteral("TABLE"), {}}})},
      {"Cyrillic names equal but for case", own({{QStringLiteral("паспорт"), {}}, {QStringLiteral("ПАСПОРТ"), {}}})},
      {"damage to a stream not in the file", own(good, {512, Damage::FatLoop, QStringLiteral("Passport")})},
      {"damage without streams", own({}, {512, Damage::DirectoryLoop, {}})},
      {"loop in an empty stream's chain", own(good, {512, Damage::FatLoop, QStringLiteral("Empty")})},
      {"out-of-range sector in an empty stream", own(good, {512, Damage::SectorOutOfRange, QStringLiteral("Empty")})},
      {"cut in an empty stream", own(good, {4096, Damage::Truncated, QStringLiteral("Empty")})},
      {"own writer, folder missing", own(good), QStringLiteral("missing/file.stg")},
      {"libgsf, empty name", gsf(named(QString()))},
      {"libgsf, 32-character name", gsf(named(QString(32, QChar(u'n'))))},
      {"libgsf, names equal but for case", gsf({{QStringLiteral("Time"), {}}, {QStringLiteral("time"), {}}})},
      {"libgsf, folder missing", gsf(good), QStringLiteral("missing/file.stg")},
  };
  for (const Case& c : cases) {
    // Rows without a path share refused.stg. A row that wrongly leaves the file there makes the
    // later ones fail too, so the first failure is the one to look at.
    const QString path = dir.file(c.path.isEmpty() ? QStringLiteral("refused.stg") : c.path);
    EXPECT_FALSE(c.write(path)) << c.what;
    EXPECT_FALSE(QFile::exists(path)) << c.what;
  }
  // The same streams are accepted where the options allow them.
  EXPECT_TRUE(own(good, {512, Damage::HugeStreamSize, QStringLiteral("Empty")})(dir.file(QStringLiteral("a.stg"))));
  // 31 characters is the longest name that fits: with the terminator it makes 32 UTF-16 units, the
  // 64 bytes of the name field.
  EXPECT_TRUE(gsf(named(QString(31, QChar(u'n'))))(dir.file(QStringLiteral("b.stg"))));
}

// ---- The independent writer's structure ----------------------------------------------

TEST(OwnWriter, HeaderAndEntriesPerVersion) {
  TempDir dir;
  // One stream for each kind of storage: 5000 bytes in regular sectors, 100 bytes in mini sectors,
  // and an empty one in neither.
  const std::vector<Stream> mixed = {{QStringLiteral("Raw_data"), pattern(5000, 1)},
                                     {QStringLiteral("Time"), pattern(100, 2)},
                                     {QStringLiteral("Table"), {}}};
  const std::vector<Stream> regularOnly = {{QStringLiteral("Raw_data"), pattern(9000, 3)}};
  for (const int sector : {512, 4096}) {
    SCOPED_TRACE(sector);
    const QString path = dir.file(QStringLiteral("mixed%1.stg").arg(sector));
    ASSERT_TRUE(writeCompoundFile(path, mixed, {sector, Damage::None, {}}));
    const QByteArray bytes = mirelka::test::readAll(path);
    CfbLayout cfb(bytes);
    ASSERT_TRUE(cfb.valid());
    // With 4096-byte sectors the header is padded to a full sector, so the file still divides
    // evenly.
    EXPECT_EQ(bytes.size() % sector, 0);
    EXPECT_EQ(cfb.majorVersion, sector == 512 ? 3 : 4);
    EXPECT_EQ(cfb.sectorShift, sector == 512 ? 9 : 12);
    EXPECT_EQ(cfb.miniSectorShift, 6);
    EXPECT_EQ(cfb.miniStreamCutoff, 4096u);
    const std::size_t dirSectors = cfb.directoryChain().sectors.size();
    EXPECT_EQ(dirSectors, 1u);  // four entries
    // Version 3 leaves this field at zero; version 4 records the number of directory sectors.
    EXPECT_EQ(cfb.directorySectorsField, sector == 512 ? 0u : dirSectors);
    // At 512 bytes the file has 14 sectors: 10 for "Raw_data" and one each for the mini stream,
    // the mini FAT, the directory and the FAT. One FAT sector covers 128.
    EXPECT_EQ(cfb.fatSectors, 1u);
    EXPECT_EQ(cfb.difatSectors, 0u);
    EXPECT_EQ(cfb.firstDifatSector, kEndOfChain);
    EXPECT_EQ(cfb.miniFatSectors, 1u);

    const auto& e = cfb.entries();
    // Whole directory sectors are listed: 4 entries at 512 bytes, all used, and 32 at 4096, of
    // which 28 are unused.
    ASSERT_EQ(e.size(), static_cast<std::size_t>(sector / 128));
    EXPECT_EQ(e[0].name, QStringLiteral("Root Entry"));
    EXPECT_EQ(e[0].type, 5);
    EXPECT_EQ(e[0].size, 128u);  // "Time" on two mini sectors
    for (std::size_t i = 0; i < mixed.size(); ++i) {
      // Entry 0 is the root, and streams are expected in the order given, so stream i is entry i +
      // 1; the sorted order lives in the links.
      const CfbLayout::Entry& entry = e[i + 1];
      EXPECT_EQ(entry.name, mixed[i].first);
      EXPECT_EQ(entry.type, 2);
      EXPECT_EQ(entry.size, static_cast<std::uint64_t>(mixed[i].second.size()));
      EXPECT_EQ(entry.child, kNoStream);
      EXPECT_TRUE(sameBytes(cfb.streamBytes(static_cast<std::uint32_t>(i + 1)), mixed[i].second))
          << entry.name.toStdString();
      // Checked apart from the bytes, since streamBytes stops at the stream's size and would not
      // show a chain that goes wrong after its last sector.
      EXPECT_EQ(cfb.streamChain(static_cast<std::uint32_t>(i + 1)).end, CfbLayout::ChainEnd::EndOfChain);
    }
    EXPECT_EQ(e[3].start, kEndOfChain);  // the empty stream has no sectors
    for (std::size_t i = mixed.size() + 1; i < e.size(); ++i) {
      // Unused links hold kNoStream, not 0, because 0 would point to the root.
      EXPECT_EQ(e[i].type, 0) << i;
      EXPECT_EQ(e[i].left, kNoStream);
      EXPECT_EQ(e[i].right, kNoStream);
      EXPECT_EQ(e[i].child, kNoStream);
    }

    const QString regular = dir.file(QStringLiteral("regular%1.stg").arg(sector));
    ASSERT_TRUE(writeCompoundFile(regular, regularOnly, {sector, Damage::None, {}}));
    // 9000 bytes lie above the cutoff, so no mini stream is needed. The root entry's start and
    // size describe that stream and must say it is absent.
    CfbLayout noMini(mirelka::test::readAll(regular));
    ASSERT_TRUE(noMini.valid());
    EXPECT_EQ(noMini.miniFatSectors, 0u);
    EXPECT_EQ(noMini.firstMiniFatSector, kEndOfChain);
    EXPECT_EQ(noMini.entries()[0].start, kEndOfChain);
    EXPECT_EQ(noMini.entries()[0].size, 0u);
    EXPECT_TRUE(sameBytes(noMini.streamBytes(1), regularOnly[0].second));
  }
}

int compareAsDirectory(const QString& a, const QString& b) {
  // Length decides before letters: "Time" comes before "Raw_data" although T follows R. Equal
  // lengths compare in upper case, and names that differ in case alone give 0, which the test does
  // not accept as ascending.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const QString ua = a.toUpper(), ub = b.toUpper();
  return ua < ub ? -1 : (ua == ub ? 0 : 1);
}

TEST(OwnWriter, DirectoryIsARedBlackSearchTree) {
  TempDir dir;
  for (const int sector : {512, 4096})
    for (const int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 40}) {
      SCOPED_TRACE(testing::Message() << sector << " bytes a sector, " << n << " streams");
      std::vector<Stream> streams;
      // (i * 13) % 41 differs for each i below 41 because 41 is prime, so names stay unique: i = 5
      // gives "qqqq24".
      for (int i = 0; i < n; ++i)  // lengths and letter case vary, order is scrambled
        streams.emplace_back(QString((i * 7) % 4 + 1, QChar(i % 3 ? u'q' : u'P')) + QString::number((i * 13) % 41),
                             pattern(i, static_cast<std::uint32_t>(i)));
      const QString path = dir.file(QStringLiteral("tree-%1-%2.stg").arg(sector).arg(n));
      ASSERT_TRUE(writeCompoundFile(path, streams, {sector, Damage::None, {}}));
      CfbLayout cfb(mirelka::test::readAll(path));
      ASSERT_TRUE(cfb.valid());
      const auto& e = cfb.entries();
      // Must hold before the recursive walk below, which has no guard of its own and would not end
      // on a cycle.
      ASSERT_FALSE(cfb.treeRevisitsAnEntry());
      // The root sits above the search tree: it has no siblings, and its child link leads to the
      // tree's top.
      EXPECT_EQ(e[0].left, kNoStream);
      EXPECT_EQ(e[0].right, kNoStream);

      // In-order walk: names strictly ascending; every path to a leaf with the same number
      // of black entries; no red entry under a red one; a black top.
      std::vector<QString> inOrder;
      std::vector<int> blackHeights;
      // A std::function, so that the lambda can call itself by name. blacks counts the black
      // entries above id, and parentRed carries the colour of the entry it was reached from.
      std::function<void(std::uint32_t, int, bool)> walk = [&](std::uint32_t id, int blacks, bool parentRed) {
        if (id == kNoStream) {
          // A missing child counts as a leaf, so a tree of n entries records n + 1 heights: 5 for
          // 4 streams.
          blackHeights.push_back(blacks);
          return;
        }
        ASSERT_LT(id, e.size());
        // Colour 0 is red and 1 is black.
        const bool red = e[id].color == 0;
        EXPECT_FALSE(red && parentRed) << e[id].name.toStdString();
        walk(e[id].left, blacks + (red ? 0 : 1), red);
        inOrder.push_back(e[id].name);
        walk(e[id].right, blacks + (red ? 0 : 1), red);
      };
      ASSERT_NE(e[0].child, kNoStream);
      EXPECT_EQ(e[e[0].child].color, 1);
      walk(e[0].child, 0, false);
      // Fewer names than streams would mean an entry that no link reaches.
      ASSERT_EQ(inOrder.size(), static_cast<std::size_t>(n));
      for (std::size_t i = 1; i < inOrder.size(); ++i)
        EXPECT_LT(compareAsDirectory(inOrder[i - 1], inOrder[i]), 0)
            << inOrder[i - 1].toStdString() << " before " << inOrder[i].toStdString();
      // All heights equal the first, so they equal one another. front() has an element to return
      // because n is at least 1.
      EXPECT_EQ(std::count(blackHeights.begin(), blackHeights.end(), blackHeights.front()),
                static_cast<std::ptrdiff_t>(blackHeights.size()));
      if (sector == 512 && (n == 17 || n == 40)) expectReadBackByLibgsf(path, streams, "tree");
    }
}

// The header lists 109 FAT sectors, which cover 109 * 128 = 13,952 sectors of 512 bytes, about 7
// MB; a file must be larger than that before a DIFAT sector is needed.
TEST(OwnWriter, FatSectorsBeyondTheHeaderAreListedInDifatSectors) {
  TempDir dir;
  // 8 MiB on 512-byte sectors: 16,385 sectors of data, with the mini FAT, the directory and
  // the mini stream 16,388; 130 FAT sectors (16,640 entries) cover them, themselves and one
  // DIFAT sector, which lists the 21 the header cannot.
  const std::vector<Stream> streams = {{QStringLiteral("Raw_data"), pattern(8 * 1024 * 1024 + 123, 7)},
                                       {QStringLiteral("Time"), pattern(12, 8)}};
  const QString path = dir.file(QStringLiteral("big.stg"));
  ASSERT_TRUE(writeCompoundFile(path, streams, {512, Damage::None, {}}));
  CfbLayout cfb(mirelka::test::readAll(path));
  ASSERT_TRUE(cfb.valid());
  EXPECT_EQ(cfb.fatSectors, 130u);
  EXPECT_EQ(cfb.difatSectors, 1u);
  // ASSERT, not EXPECT, because the next line uses the number as an index.
  ASSERT_LT(cfb.firstDifatSector, cfb.fat().size());
  EXPECT_EQ(cfb.fat()[cfb.firstDifatSector], 0xFFFFFFFCu);  // marked as a DIFAT sector
  // The FAT has entries for its own sectors too, so the marks must add up to the header's count.
  EXPECT_EQ(std::count(cfb.fat().begin(), cfb.fat().end(), 0xFFFFFFFDu), 130);  // FAT sectors
  EXPECT_TRUE(sameBytes(cfb.streamBytes(1), streams[0].second));
  expectReadBackByLibgsf(path, streams, "8 MiB");

  // With 4,096-byte sectors 2,052 sectors and three FAT sectors: no DIFAT sector.
  const QString v4 = dir.file(QStringLiteral("big4.stg"));
  // Two FAT sectors would give 2 * 1024 = 2,048 entries, four short of the 2,052 sectors even
  // before the FAT counts itself.
  ASSERT_TRUE(writeCompoundFile(v4, streams, {4096, Damage::None, {}}));
  CfbLayout cfb4(mirelka::test::readAll(v4));
  EXPECT_EQ(cfb4.fatSectors, 3u);
  EXPECT_EQ(cfb4.difatSectors, 0u);
  expectReadBackByLibgsf(v4, streams, "8 MiB, 4096-byte sectors");
}

// ---- Damage ------------------------------------------------------------------------

struct DamageCase {
  Damage damage;
  int sectorSize;
  qsizetype size;       // of the stream "Damaged"
  const char* target;   // the stream damaged
  Result gsfResult;     // what libgsf gives for the target
  // A piece of the message to look for; an empty string skips the check.
  const char* gsfLog;   // what libgsf logs about it
};

const char* name(Damage d) {
  switch (d) {
    case Damage::None: return "None";
    case Damage::FatLoop: return "FatLoop";
    case Damage::SectorOutOfRange: return "SectorOutOfRange";
    case Damage::Truncated: return "Truncated";
    case Damage::HugeStreamSize: return "HugeStreamSize";
    case Damage::DirectoryLoop: return "DirectoryLoop";
  }
  return "?";
}

TEST(OwnWriter, DamageIsInTheFileAndLibgsfHoldsOnIt) {
  const char* terminator = "instead of a terminator";
  // For FatLoop, SectorOutOfRange and Truncated the size decides the expected result: below 4096
  // bytes the stream lies in mini sectors and opening it fails; from 4096 on it opens and the read
  // fails. The exception is the 100000-byte cut, where the entry itself is dropped.
  const DamageCase cases[] = {
      {Damage::FatLoop, 512, 1000, "Damaged", Result::OpenFails, "insufficient blocks"},
      {Damage::FatLoop, 512, 10000, "Damaged", Result::ReadFails, terminator},
      {Damage::FatLoop, 4096, 200, "Damaged", Result::OpenFails, "insufficient blocks"},
      {Damage::FatLoop, 4096, 10000, "Damaged", Result::ReadFails, terminator},
      {Damage::SectorOutOfRange, 512, 1000, "Damaged", Result::OpenFails, "failure reading block"},
      {Damage::SectorOutOfRange, 512, 10, "Damaged", Result::OpenFails, "failure reading block"},
      {Damage::SectorOutOfRange, 512, 10000, "Damaged", Result::ReadFails, terminator},
      {Damage::SectorOutOfRange, 4096, 4096, "Damaged", Result::ReadFails, terminator},
      {Damage::SectorOutOfRange, 4096, 9000, "Damaged", Result::ReadFails, terminator},
      {Damage::Truncated, 512, 1000, "Damaged", Result::OpenFails, "failure reading block"},
      {Damage::Truncated, 512, 1, "Damaged", Result::OpenFails, "failure reading block"},
      // A stream larger than the whole cut file: libgsf drops its entry.
      {Damage::Truncated, 512, 100000, "Damaged", Result::Missing, "size <="},
      {Damage::Truncated, 4096, 10000, "Damaged", Result::ReadFails, ""},
      {Damage::HugeStreamSize, 512, 1000, "Damaged", Result::Missing, "size <="},
      {Damage::HugeStreamSize, 4096, 10000, "Damaged", Result::Missing, "size <="},
      {Damage::HugeStreamSize, 512, 0, "Damaged", Result::Missing, "size <="},
      // libgsf notices the entry it has seen and drops the link: every stream still reads.
      {Damage::DirectoryLoop, 512, 1000, "Damaged", Result::Read, "seen_before"},
      {Damage::DirectoryLoop, 512, 1000, "Other", Result::Read, "seen_before"},
      {Damage::DirectoryLoop, 4096, 10000, "A1", Result::Read, "seen_before"},
  };
  TempDir dir;
  // Numbers the files, since rows can share damage, sector size and target.
  int row = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << name(c.damage) << ", " << c.sectorSize << "-byte sectors, " << c.size
                                    << " bytes, damage to " << c.target);
    const std::vector<Stream> streams = {{QStringLiteral("Other"), pattern(300, 1)},
                                         {QStringLiteral("Damaged"), pattern(c.size, 2)},
                                         {QStringLiteral("A1"), pattern(10, 3)}};
    const QString target = QString::fromLatin1(c.target);
    // A reference into streams, valid for this pass of the loop. The result of the search is
    // dereferenced unchecked, so a new row must target "Other", "Damaged" or "A1".
    const QByteArray& data =
        std::find_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.first == target; })->second;
    const QString path = dir.file(QStringLiteral("damaged%1.stg").arg(row++));
    ASSERT_TRUE(writeCompoundFile(path, streams, {c.sectorSize, c.damage, target}));

    // The damage is in the file.
    CfbLayout cfb(mirelka::test::readAll(path));
    ASSERT_TRUE(cfb.valid());
    const std::optional<std::uint32_t> entry = cfb.find(target);
    ASSERT_TRUE(entry.has_value());
    // Taken from the size written, not from the entry, whose size HugeStreamSize replaces.
    const bool mini = data.size() < 4096;
    const qsizetype unit = mini ? 64 : c.sectorSize;
    const CfbLayout::Chain chain = cfb.streamChain(*entry);
    switch (c.damage) {
      case Damage::FatLoop:
        // The first sector links back to itself, so the chain holds one sector: 64 bytes of a
        // 1000-byte stream, or 512 of a 10000-byte one in 512-byte sectors.
        EXPECT_EQ(chain.end, CfbLayout::ChainEnd::Loop) << toString(chain.end);
        EXPECT_TRUE(sameBytes(cfb.streamBytes(*entry), data.left(unit)));
        break;
      case Damage::SectorOutOfRange:
        // The chain breaks at the link after the first sector, or at the start when one sector is
        // all there is: 9000 bytes at 4096 leave 4096, and 10 bytes leave nothing.
        EXPECT_EQ(chain.end, CfbLayout::ChainEnd::PastEnd) << toString(chain.end);
        EXPECT_TRUE(sameBytes(cfb.streamBytes(*entry), data.size() > unit ? data.left(unit) : QByteArray()));
        break;
      case Damage::Truncated:
        // The file ends halfway through the stream: 1000 bytes leave 500, which is 7 mini sectors
        // and 52 bytes of the eighth, and 1 byte leaves none.
        EXPECT_TRUE(sameBytes(cfb.streamBytes(*entry), data.left(data.size() / 2)));
        break;
      case Damage::HugeStreamSize:
        // This size is above the cutoff, so CfbLayout now looks up a small stream's start in the
        // FAT; chain and bytes are therefore not compared here.
        EXPECT_EQ(cfb.entries()[*entry].size, 0x7FFFFFF0u);
        break;
      case Damage::DirectoryLoop:
        // Directory damage changes links and leaves the sector chains alone, so the bytes are
        // complete.
        EXPECT_TRUE(cfb.treeRevisitsAnEntry());
        EXPECT_TRUE(sameBytes(cfb.streamBytes(*entry), data));
        break;
      case Damage::None:
        break;
    }

    // libgsf opens the file, keeps the other streams, and refuses or limits the damaged one.
    GsfLogCapture log;
    GsfReadBack file(path);
    ASSERT_TRUE(file.isOpen()) << file.openError().toStdString();
    const GsfReadBack::Stream got = file.read(target);
    EXPECT_EQ(got.result, c.gsfResult) << toString(got.result);
    if (got.result == Result::Read) {
      EXPECT_TRUE(sameBytes(got.bytes, data));
    }
    // A stream other than the target, to show that the damage does not spread to it.
    const GsfReadBack::Stream other = file.read(target == QLatin1String("Other") ? QStringLiteral("A1")
                                                                                  : QStringLiteral("Other"));
    EXPECT_EQ(other.result, Result::Read);
    if (*c.gsfLog != '\0') {
      EXPECT_TRUE(log.contains(QString::fromLatin1(c.gsfLog))) << log.messages().join(u'|').toStdString();
    }
  }
}

// A loop after a stream's only sector: the chain loops, yet a reader that stops at the
// stream's size has all of it.
TEST(OwnWriter, LoopAfterASingleSectorLeavesTheStreamReadable) {
  TempDir dir;
  // 12 bytes fit in one mini sector, unlike the 1000-byte FatLoop row above, which needs 16 and
  // fails to open.
  const std::vector<Stream> streams = {{QStringLiteral("Time"), pattern(12, 4)}};
  const QString path = dir.file(QStringLiteral("loop.stg"));
  ASSERT_TRUE(writeCompoundFile(path, streams, {512, Damage::FatLoop, {}}));
  CfbLayout cfb(mirelka::test::readAll(path));
  ASSERT_TRUE(cfb.valid());
  // Entry 1 is the only stream. Its chain returns to the same mini sector where the end mark would
  // otherwise stand.
  EXPECT_EQ(cfb.streamChain(1).end, CfbLayout::ChainEnd::Loop);
  GsfLogCapture log;
  GsfReadBack file(path);
  ASSERT_TRUE(file.isOpen());
  EXPECT_TRUE(sameBytes(file.read(QStringLiteral("Time")).bytes, streams[0].second));
}

}  // namespace
