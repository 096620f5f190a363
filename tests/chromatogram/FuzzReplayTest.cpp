// Replays a corpus through the fuzz harness of the stream readers: pseudo-random
// mutations (fixed seed) of valid "Table" and "Passport" streams of every version, and
// the files of $MIRELKA_FUZZ_CORPUS when it names a folder (for example the findings of
// a libFuzzer run). Every input must give a result or one of the readers' own errors.

#include "ChromatogramFixtures.h"
#include "FuzzMutator.h"
#include "FuzzReaders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <set>

namespace mirelka {
namespace {

using fuzz::Outcome;
using stgwrite::Param;
using stgwrite::PeakInput;
using stgwrite::StreamBuilder;
using test::Mutator;

std::vector<QByteArray> seedStreams() {
  const stgwrite::ChromatogramInput plan = test::sampleChromatogram(20);
  std::vector<PeakInput> peaks = plan.peaks;
  // Windows on the harness's signal (-0.5 .. 6.25), a chain and a loop.
  const double windows[][2] = {{0, 2}, {1, 4.5}, {1.2, 1.4}, {4.5, 6}};
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    peaks[i].startTime = windows[i][0];
    peaks[i].endTime = windows[i][1];
  }
  std::vector<PeakInput> looping = peaks;
  looping[3].nextPeak = 1;
  const std::vector<Param> params = {{QStringLiteral("a"), QStringLiteral("1")},
                                     {QString(), QStringLiteral("2")},
                                     {QStringLiteral("a"), QStringLiteral("3")}};
  std::vector<QByteArray> seeds;
  for (int version = 0; version <= 4; ++version) seeds.push_back(stgwrite::tableStream(version, peaks, params));
  seeds.push_back(stgwrite::tableStream(3, looping, params, true));
  seeds.push_back(stgwrite::legacyTableStream(peaks));
  stgwrite::PassportInput passport = plan.passport;
  for (int version = 1; version <= 3; ++version) seeds.push_back(stgwrite::passportStream(passport, version));
  passport.utf16Strings = true;
  passport.analysisTime = std::int64_t{1} << 40;  // an escaped time
  seeds.push_back(stgwrite::passportStream(passport, 3));
  // Names with the widest length prefix, whose length mutations turn into archive errors.
  StreamBuilder table;
  table.uint32(0x125FFE11u).uint32(0xA2D28C45u).int32(2).int32(1).float64(0.5).float64(2).float64(1);
  table.ansiString(QStringLiteral("wide"), stgwrite::PrefixForm::Qword).int32(-1).int32(0);
  seeds.push_back(table.bytes());
  StreamBuilder wideName;
  wideName.uint32(0xE04561CCu).int32(1).ansiString(QStringLiteral("sample"), stgwrite::PrefixForm::Qword);
  seeds.push_back(wideName.bytes() + stgwrite::passportStream({}, 1).mid(9));
  return seeds;
}

void replay(const QByteArray& input, const std::string& name, std::set<Outcome>& tables,
            std::set<Outcome>& passports) {
  try {
    const fuzz::FuzzResult r = fuzz::fuzzChromatogramStreams(
        reinterpret_cast<const std::uint8_t*>(input.constData()), static_cast<std::size_t>(input.size()));
    tables.insert(r.table);
    passports.insert(r.passport);
  } catch (const std::exception& e) {
    ADD_FAILURE() << name << ": " << e.what() << "\n  input: " << input.toHex().constData();
  }
}

TEST(FuzzReplay, MutatedStreamsGiveResultsOrTheReadersOwnErrors) {
  const std::vector<QByteArray> seeds = seedStreams();
  Mutator mutator(20240515u);
  std::set<Outcome> tables;
  std::set<Outcome> passports;
  for (std::size_t i = 0; i < seeds.size(); ++i) replay(seeds[i], "seed " + std::to_string(i), tables, passports);
  constexpr int kCases = 4000;
  for (int i = 0; i < kCases; ++i) {
    const QByteArray& seed = seeds[mutator.below(static_cast<std::uint32_t>(seeds.size()))];
    const QByteArray& other = seeds[mutator.below(static_cast<std::uint32_t>(seeds.size()))];
    replay(mutator.mutate(seed, other), "case " + std::to_string(i), tables, passports);
  }
  // The corpus reaches every way a reader ends, not only the first checks.
  for (Outcome o : {Outcome::Read, Outcome::EndOfFile, Outcome::Format, Outcome::Archive}) {
    EXPECT_TRUE(tables.count(o)) << "no table input ended with outcome " << static_cast<int>(o);
    EXPECT_TRUE(passports.count(o)) << "no passport input ended with outcome " << static_cast<int>(o);
  }

  // Saved inputs, such as the findings of a libFuzzer run, when a folder is named.
  const QString folder = qEnvironmentVariable("MIRELKA_FUZZ_CORPUS");
  if (!folder.isEmpty()) {
    const QDir dir(folder);
    ASSERT_TRUE(dir.exists()) << folder.toStdString();
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      replay(file.readAll(), name.toStdString(), tables, passports);
    }
  }
}

}  // namespace
}  // namespace mirelka
