// Replays whole chromatogram files through the file fuzz harness: files from both writers
// (libgsf's and our own compound-file writer, with 512- and 4096-byte sectors), the damaged
// ones our writer builds, pseudo-random mutations of them (fixed seed), and the files of
// $MIRELKA_FUZZ_FILES_CORPUS when it names a folder (the findings of a libFuzzer run).
// Every input must give a result, never an exception or a crash.

#include "ChromatogramFixtures.h"
#include "FuzzFiles.h"
#include "FuzzMutator.h"
#include "stgwrite/StgWrite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelka {
namespace {

std::vector<QByteArray> seedFiles() {
  test::TempDir dir;
  const stgwrite::ChromatogramInput plan = test::sampleChromatogram(40);
  const std::vector<stgwrite::Stream> streams = stgwrite::chromatogramStreams(plan);
  std::vector<QByteArray> seeds;
  const auto add = [&](bool written, const QString& path) {
    if (written) seeds.push_back(test::readAll(path));
  };
  add(stgwrite::writeWithGsf(dir.file(QStringLiteral("gsf.stg")), streams), dir.file(QStringLiteral("gsf.stg")));
  // A passport of more than 4,096 bytes lies in regular sectors, not in the mini stream.
  stgwrite::ChromatogramInput large = plan;
  large.passport.comment = QString(5000, QChar(u'ж'));
  const std::vector<stgwrite::Stream> largeStreams = stgwrite::chromatogramStreams(large);
  add(stgwrite::writeWithGsf(dir.file(QStringLiteral("gsf-large.stg")), largeStreams), dir.file(QStringLiteral("gsf-large.stg")));
  for (int sector : {512, 4096}) {
    const QString path = dir.file(QStringLiteral("own-large-%1.stg").arg(sector));
    add(stgwrite::writeCompoundFile(path, largeStreams, {sector, stgwrite::Damage::None, {}}), path);
  }
  for (int sector : {512, 4096}) {
    for (stgwrite::Damage damage : {stgwrite::Damage::None, stgwrite::Damage::FatLoop, stgwrite::Damage::SectorOutOfRange,
                                    stgwrite::Damage::Truncated, stgwrite::Damage::HugeStreamSize,
                                    stgwrite::Damage::DirectoryLoop}) {
      for (const char* stream : {"Raw_data", "Table", "Passport"}) {
        const QString path = dir.file(QStringLiteral("own-%1-%2-%3.stg").arg(sector).arg(static_cast<int>(damage)).arg(stream));
        add(stgwrite::writeCompoundFile(path, streams, {sector, damage, QString::fromLatin1(stream)}), path);
      }
    }
  }
  return seeds;
}

int g_straight = 0;  // passports the scan's opening read straight from the file's pages

void replay(const QByteArray& input, const std::string& name, int& opened) {
  try {
    const fuzz::FileResult r = fuzz::fuzzChromatogramFile(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                                          static_cast<std::size_t>(input.size()));
    opened += r.opened ? 1 : 0;
    g_straight += r.passportStraight ? 1 : 0;
  } catch (const std::exception& e) {
    ADD_FAILURE() << name << ": " << e.what();
  }
}

TEST(FuzzFilesReplay, DamagedAndMutatedFilesGiveResults) {
  const std::vector<QByteArray> seeds = seedFiles();
  ASSERT_GT(seeds.size(), 20u);
  int opened = 0;
  for (std::size_t i = 0; i < seeds.size(); ++i) replay(seeds[i], "seed " + std::to_string(i), opened);
  EXPECT_GE(opened, 2);  // the undamaged files read completely
  // The straight read is taken for the files of both writers and both sector sizes, not
  // only declined: the comparison with libgsf above is not empty.
  EXPECT_GE(g_straight, 10);
  const int seedOpened = opened;
  const int seedStraight = g_straight;
  test::Mutator mutator(20261215u);
  for (int i = 0; i < 600; ++i) {
    const QByteArray& seed = seeds[mutator.below(static_cast<std::uint32_t>(seeds.size()))];
    const QByteArray& other = seeds[mutator.below(static_cast<std::uint32_t>(seeds.size()))];
    replay(mutator.mutate(seed, other), "mutation " + std::to_string(i), opened);
  }
  EXPECT_GT(opened, seedOpened);  // some mutations still read completely: the readers get deep
  EXPECT_GT(g_straight, seedStraight);  // and some are still read straight, and compared

  const QString folder = qEnvironmentVariable("MIRELKA_FUZZ_FILES_CORPUS");
  if (!folder.isEmpty()) {
    const QDir dir(folder);
    ASSERT_TRUE(dir.exists()) << folder.toStdString();
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      replay(file.readAll(), name.toStdString(), opened);
    }
  }
}

// The scan's straight read of a passport, compared with libgsf's by the harness, for a
// passport in the mini stream and one in regular sectors, from both writers and both
// sector sizes: each is read, and read straight.
TEST(FuzzFilesReplay, PassportsOfEveryLayoutAreReadStraight) {
  test::TempDir dir;
  const stgwrite::ChromatogramInput small = test::sampleChromatogram(40);
  stgwrite::ChromatogramInput large = small;
  large.passport.comment = QString(5000, QChar(u'ж'));
  for (const stgwrite::ChromatogramInput* plan : {&small, static_cast<const stgwrite::ChromatogramInput*>(&large)}) {
    const std::vector<stgwrite::Stream> streams = stgwrite::chromatogramStreams(*plan);
    const bool regularSectors = plan == &large;
    ASSERT_EQ(streams.back().first, QStringLiteral("Passport"));
    ASSERT_EQ(streams.back().second.size() >= 4096, regularSectors);
    std::vector<std::pair<QString, bool>> files;
    const QString gsf = dir.file(QStringLiteral("gsf-%1.stg").arg(regularSectors));
    files.emplace_back(gsf, stgwrite::writeWithGsf(gsf, streams));
    for (int sector : {512, 4096}) {
      const QString own = dir.file(QStringLiteral("own-%1-%2.stg").arg(sector).arg(regularSectors));
      files.emplace_back(own, stgwrite::writeCompoundFile(own, streams, {sector, stgwrite::Damage::None, {}}));
    }
    for (const auto& [path, written] : files) {
      ASSERT_TRUE(written) << path.toStdString();
      const QByteArray bytes = test::readAll(path);
      const fuzz::FileResult r =
          fuzz::fuzzChromatogramFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
      EXPECT_TRUE(r.opened && r.passportRead) << path.toStdString();
      EXPECT_TRUE(r.passportStraight) << path.toStdString();
    }
  }
}

// Files the straight read must decline, each made from a sound one by changing its
// directory: libgsf reads them as before (the harness compares both ways), whatever it
// makes of them.
TEST(FuzzFilesReplay, LayoutsLibgsfReadsItsOwnWayAreLeftToIt) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("sound.stg"));
  ASSERT_TRUE(stgwrite::writeCompoundFile(path, stgwrite::chromatogramStreams(test::sampleChromatogram(40))));
  const QByteArray sound = test::readAll(path);
  const auto utf16 = [](const char* text) {
    QByteArray bytes;
    for (const char* c = text; *c; ++c) bytes.append(*c).append('\0');
    return bytes;
  };
  // The directory entry whose name starts the given text (a name is an entry's first bytes);
  // each name changed below is in the sound file, once.
  for (const char* name : {"Passport", "Raw_data", "Root Entry"}) {
    ASSERT_GE(sound.indexOf(utf16(name)), 0) << name;
    ASSERT_EQ(sound.indexOf(utf16(name)), sound.lastIndexOf(utf16(name))) << name;
  }
  const auto entryOf = [&](const QByteArray& bytes, const char* name) { return bytes.indexOf(utf16(name)); };
  const auto setU32 = [](QByteArray& bytes, qsizetype at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const struct {
    const char* what;
    std::function<void(QByteArray&)> change;
    std::optional<bool> passportRead;  // what libgsf makes of it, where that is not its own choice
  } cases[] = {
      {"the passport's name in other letter case",
       [&](QByteArray& b) { b.replace(entryOf(b, "Passport"), 16, utf16("PASSPORT")); }, true},
      {"two streams named Passport",
       [&](QByteArray& b) { b.replace(entryOf(b, "Raw_data"), 16, utf16("Passport")); }, std::nullopt},
      {"the passport's name stored as 8-bit text",
       [&](QByteArray& b) {
         const qsizetype at = entryOf(b, "Passport");
         b.replace(at, 18, QByteArray("Passport", 8).append(QByteArray(10, '\0')));
         b[at + 0x40] = 9;
       },
       true},
      {"the root with a sibling link (beyond the directory)", [&](QByteArray& b) { setU32(b, entryOf(b, "Root Entry") + 0x44, 0x7FFFFFFF); }, true},
  };
  for (const auto& c : cases) {
    QByteArray changed = sound;
    c.change(changed);
    ASSERT_NE(changed, sound) << c.what;
    try {
      const fuzz::FileResult r =
          fuzz::fuzzChromatogramFile(reinterpret_cast<const std::uint8_t*>(changed.constData()), static_cast<std::size_t>(changed.size()));
      EXPECT_FALSE(r.passportStraight) << c.what;
      if (c.passportRead) EXPECT_EQ(r.passportRead, *c.passportRead) << c.what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace mirelka
