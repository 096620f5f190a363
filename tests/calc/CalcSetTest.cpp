/*
 * Checks how a calculation set takes chromatograms into its calibration and two analysis groups,
 * what it refuses, what it keeps of them, and how it is restored from and written to the settings.
 * Most inputs are either peaks built in memory or real files written to a temporary folder and
 * read back, so both the methods that take a ready chromatogram and those that take a path are
 * covered. Messages to the user are recorded by the fixture, and their count tells a chromatogram
 * judged unfit from a file that could not be read. The later tests add a component table found
 * through an environment variable and follow the set from start to window opening, window close
 * and program end.
 */
#include "calc/CCalcSet.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"
#include "platform/SettingsStore.h"
#include "platform/SystemError.h"

#include "calc/CalcFixtures.h"
#include "stgwrite/StgWrite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

using namespace mirelka;
using mirelka::test::chromatogram;
using mirelka::test::resultTable;

namespace {

class CalcSetTest : public test::CalcFixture {
 protected:
  // googletest builds a new fixture object for each test, so each starts with its own empty store
  // in memory and sees no settings left by another.
  std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
};

// A chromatogram of five samples and one peak of the given name and entered concentration.
stgwrite::ChromatogramInput onePeak(const QString& name, double concentration) {
  stgwrite::ChromatogramInput plan;
  plan.samples = {0, 0, 10, 0, 0};
  // The peak runs from sample 1 to sample 3 around the single value 10 on a zero baseline, so its
  // area is 10. With a concentration of 25 this gives the factor 25 / 10 = 2.5 that the last test
  // expects.
  plan.peaks = {{1, 3, concentration, name, -1, 0, {}}};
  return plan;
}

// Lists the paths in the map's own iteration order, so comparing the result with a list checks the
// ordering as well as the contents.
QStringList keys(const ChromatogramMap& map) {
  QStringList out;
  for (const auto& entry : map) out << entry.first;
  return out;
}

TEST(PathOrder, SixteenBitCodeUnitsCaseSensitive) {
  ChromatogramMap map;
  // This pair tells the two possible orders apart. By code point U+1F600 comes after U+FF5E, but
  // by 16-bit units its first surrogate 0xD83D is below 0xFF5E, so the emoji path must come first.
  const QString emoji = QStringLiteral("/d/\U0001F600.stg");  // surrogates 0xD83D 0xDE00
  const QString fullwidth = QStringLiteral("/d/\uFF5E.stg");
  for (const QString& p : {QStringLiteral("/d/b.stg"), QStringLiteral("/d/B.stg"), QStringLiteral("/d/a.stg"),
                           fullwidth, emoji, QStringLiteral("/d/я.stg"), QStringLiteral("/d/Я.stg")})
    map.emplace(p, CChmFile());
  EXPECT_EQ(keys(map), (QStringList{QStringLiteral("/d/B.stg"), QStringLiteral("/d/a.stg"), QStringLiteral("/d/b.stg"),
                                    QStringLiteral("/d/Я.stg"), QStringLiteral("/d/я.stg"), emoji, fullwidth}));
}

// Each repeated add uses a different concentration or area, so the value read back shows which of
// the two chromatograms was kept. A repeated calibration add still returns true, although its data
// are dropped.
TEST_F(CalcSetTest, APathIsKeptOncePerGroupAndMayBeInSeveral) {
  const QString path = QStringLiteral("/data/1.stg");
  EXPECT_TRUE(set.AddCalibrationChromatogram(path, chromatogram({{u"метан", 10, 25}})));
  EXPECT_TRUE(set.AddCalibrationChromatogram(path, chromatogram({{u"метан", 99, 1}})));
  ASSERT_EQ(set.calibration.size(), 1u);
  EXPECT_EQ(set.calibration.at(path).peaks.peaks[0].concentration, 10);  // the first entry stays
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, path, chromatogram({{u"этан", 0, 1}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, path, chromatogram({{u"этан", 0, 2}}));
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, path, chromatogram({}));
  EXPECT_EQ(set.withoutCartridge.size(), 1u);
  EXPECT_EQ(set.withoutCartridge.at(path).peaks.peaks[0].area, 1);
  EXPECT_EQ(set.withCartridge.size(), 1u);
  EXPECT_TRUE(messages.entries.empty());

  set.Remove(ChromatogramGroup::WithoutCartridge, QStringLiteral("/data/2.stg"));  // not there: nothing
  set.Remove(ChromatogramGroup::WithoutCartridge, QStringLiteral("/DATA/1.stg"));  // paths are exact
  EXPECT_EQ(set.withoutCartridge.size(), 1u);
  set.Remove(ChromatogramGroup::WithoutCartridge, path);
  EXPECT_TRUE(set.withoutCartridge.empty());
  EXPECT_EQ(set.calibration.size(), 1u);
  // Clearing one group leaves the others alone: the same path is still held with cartridge
  // afterwards.
  set.Clear(ChromatogramGroup::Calibration);
  EXPECT_TRUE(set.calibration.empty());
  EXPECT_EQ(set.withCartridge.size(), 1u);
}

TEST_F(CalcSetTest, ACalibrationFileNeedsMethaneAboveZero) {
  // The name must match in full but in either letter case: a trailing blank makes it another
  // component, capitals do not. One methane peak above zero is enough, so the last case passes on
  // its 0.1 even though its first methane peak is 0.
  const struct {
    const char* name;
    CChmFile file;
    bool accepted;
  } cases[] = {
      {"methane 0", chromatogram({{u"метан", 0, 25}, {u"этан", 5, 1}}), false},
      {"negative methane", chromatogram({{u"метан", -1, 25}}), false},
      {"no methane", chromatogram({{u"этан", 5, 1}}), false},
      {"no peaks", CChmFile(), false},
      {"methane with a blank", chromatogram({{u"метан ", 5, 1}}), false},
      {"capital methane", chromatogram({{u"МЕТАН", 5, 1}}), true},
      {"one of several", chromatogram({{u"метан", 0, 1}, {u"Метан", 0.1, 1}}), true},
  };
  for (const auto& c : cases) {
    // Every case uses the same path, and a path already held is accepted without replacing its
    // entry. A new set makes the answer depend on this case's peaks alone.
    CCalcSet fresh;
    messages.entries.clear();
    // Starts from the other convention so that finding the Russian one below proves the add itself
    // switched it, for refused files as well as accepted ones.
    setNumericConvention(NumericConvention::English);
    EXPECT_EQ(fresh.AddCalibrationChromatogram(QStringLiteral("/x.stg"), c.file), c.accepted) << c.name;
    EXPECT_EQ(fresh.calibration.size(), c.accepted ? 1u : 0u) << c.name;
    EXPECT_EQ(numericConvention(), NumericConvention::Russian) << c.name;
    if (c.accepted) {
      EXPECT_TRUE(messages.entries.empty()) << c.name;
    } else {
      ASSERT_EQ(messages.entries.size(), 1u) << c.name;
      EXPECT_EQ(messages.entries[0].text,
                QStringLiteral("В хроматограмме должен присутствовать метан с концентрацией больше нуля!"));
      EXPECT_EQ(messages.entries[0].caption, programName());
      EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
      EXPECT_EQ(messages.entries[0].buttons, MessageButtons::Ok);
    }
  }
}

// Calibration and analysis treat the same damaged bytes differently. Calibration needs a methane
// peak, and junk yields none, so it is turned down with the usual warning; an analysis group takes
// the file with no peaks and the set records that it is incomplete.
TEST_F(CalcSetTest, ADamagedFileIsRefusedForCalibrationAndKeptForAnalysisMarkedIncomplete) {
  test::TempDir dir;
  const QString junk = dir.write(QStringLiteral("junk.stg"), "not a compound file");
  const AddOutcome calibration = set.AddCalibration(junk);
  EXPECT_FALSE(calibration.added);
  EXPECT_FALSE(calibration.failed());  // its bytes were read: they are no chromatogram
  EXPECT_FALSE(calibration.readCompletely);
  EXPECT_EQ(messages.entries.size(), 1u);  // the warning of the missing methane
  // The outcome carries two separate answers: the file was added, yet not read completely. A
  // caller that looks only at the first would miss the damage.
  const AddOutcome analysis = set.AddAnalysis(ChromatogramGroup::WithCartridge, junk);
  EXPECT_TRUE(analysis.added);
  EXPECT_FALSE(analysis.readCompletely);
  EXPECT_TRUE(analysis.problem.content());
  ASSERT_EQ(set.withCartridge.size(), 1u);
  EXPECT_TRUE(set.withCartridge.begin()->second.peaks.peaks.empty());
  EXPECT_EQ(messages.entries.size(), 1u);  // analysis files are never reported
  // Marked for the reports, with what is damaged, until no group holds it.
  ASSERT_EQ(set.incomplete.count(junk), 1u);
  EXPECT_TRUE(set.incomplete.at(junk).startsWith(QStringLiteral("файл повреждён"))) << set.incomplete.at(junk).toStdString();
  EXPECT_FALSE(set.isComplete(junk));
  ASSERT_EQ(set.fingerprints.count(junk), 1u);
  // 64 characters are a SHA-256 of 32 bytes in hexadecimal. Damaged content still has a
  // fingerprint, because hashing needs only the bytes and not a valid chromatogram.
  EXPECT_EQ(set.fingerprints.at(junk).sha256.size(), 64);
  // The analysis group was the only holder, since calibration refused the file, so removing it
  // there must also drop the mark.
  set.Remove(ChromatogramGroup::WithCartridge, junk);
  EXPECT_TRUE(set.incomplete.empty());
}

// The set keeps one fingerprint a path: a path rewritten after one group took it is not
// taken by another, and added again where it is it keeps its entry and first fingerprint.
TEST_F(CalcSetTest, APathRewrittenAfterItWasAddedIsNotTakenByAnotherGroup) {
  test::TempDir dir;
  stgwrite::ChromatogramInput plan = onePeak(QStringLiteral("метан"), 25.0);
  const QString path = dir.file(QStringLiteral("run.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  const QString first = fingerprintOf(path).sha256;
  ASSERT_TRUE(set.AddCalibration(path).added);
  EXPECT_TRUE(set.AddAnalysis(ChromatogramGroup::WithCartridge, path).added);  // the same bytes
  plan = onePeak(QStringLiteral("метан"), 50.0);
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  // Guards the rest of the test: if the rewritten file hashed to the same value, the refusal below
  // could not come from the changed contents.
  ASSERT_NE(fingerprintOf(path).sha256, first);
  // A changed file counts as a failure with a reason, unlike a file without methane, which is
  // simply not added. The group stays empty and the first fingerprint stands.
  const AddOutcome refused = set.AddAnalysis(ChromatogramGroup::WithoutCartridge, path);
  EXPECT_FALSE(refused.added);
  EXPECT_TRUE(refused.failed());
  EXPECT_TRUE(refused.problem.reason.contains(QStringLiteral("изменён"))) << refused.problem.reason.toStdString();
  EXPECT_TRUE(set.withoutCartridge.empty());
  EXPECT_EQ(set.fingerprints.at(path).sha256, first);
  // The file on disk now holds 50, but the path is already in this group, so the add succeeds and
  // the entry keeps the 25 it was first read with.
  EXPECT_TRUE(set.AddCalibration(path).added);
  EXPECT_EQ(set.calibration.at(path).peaks.peaks[0].concentration, 25.0);
  EXPECT_EQ(set.fingerprints.at(path).sha256, first);
}

TEST_F(CalcSetTest, AFileTheSystemCannotReadIsNeverAdded) {
  // A file the system could not open or read (or hash) may be a good one: it is neither
  // added as far as it was read nor judged for its methane; the caller is told why.
  test::TempDir dir;
  stgwrite::ChromatogramInput plan = onePeak(QStringLiteral("метан"), 25.0);
  const QString held = dir.file(QStringLiteral("held.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(held, plan));
  // Another program holds it open with its lock, as the data system does while it writes.
  const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to one opening of the file, not to the process, so the set's own opening
  // of the same path conflicts with it and no second program is needed. LOCK_NB makes a lock that
  // cannot be had fail at once instead of blocking the test.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // A folder named like a chromatogram, so that the extension alone cannot make it pass for one.
  QDir(dir.path()).mkdir(QStringLiteral("folder.stg"));
  const struct {
    const char* what;
    QString path;
    QString reason;
  } cases[] = {
      {"missing", dir.file(QStringLiteral("missing.stg")), systemErrorText(ENOENT)},
      {"a folder", dir.file(QStringLiteral("folder.stg")), systemErrorText(EISDIR)},
      {"held by another opening", held, QStringLiteral("файл открыт другой программой")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each path is offered to all three groups, because calibration goes through a method of its
    // own and must fail with the same reason as the analysis groups do.
    for (const ChromatogramGroup group :
         {ChromatogramGroup::Calibration, ChromatogramGroup::WithoutCartridge, ChromatogramGroup::WithCartridge}) {
      const AddOutcome outcome = group == ChromatogramGroup::Calibration ? set.AddCalibration(c.path)
                                                                         : set.AddAnalysis(group, c.path);
      EXPECT_FALSE(outcome.added);
      EXPECT_TRUE(outcome.failed());
      EXPECT_EQ(outcome.problem.reason, c.reason);
    }
  }
  // After nine attempts, three paths by three groups, nothing may remain: not only no entries but
  // also no fingerprint or incomplete mark, which would otherwise describe a path that no group
  // holds.
  EXPECT_TRUE(set.calibration.empty());
  EXPECT_TRUE(set.withoutCartridge.empty());
  EXPECT_TRUE(set.withCartridge.empty());
  EXPECT_TRUE(set.fingerprints.empty());
  EXPECT_TRUE(set.incomplete.empty());
  EXPECT_TRUE(messages.entries.empty());  // no warning of methane for what was not read
  // Let go, the same file is added whole.
  ::close(holder);
  // Closing the only descriptor released the lock. The earlier refusals must leave no trace that
  // would stop the same path from being added now.
  const AddOutcome added = set.AddCalibration(held);
  EXPECT_TRUE(added.added);
  EXPECT_TRUE(added.readCompletely);
  EXPECT_FALSE(added.problem);
  EXPECT_TRUE(set.isComplete(held));
}

// A fingerprint is the hash of bytes read to the end of the file, or none with the reason:
// never an empty hash taken for one.
TEST(Fingerprint, ReadToTheEndOrNotAtAllWithTheReason) {
  test::TempDir dir;
  const QString file = dir.write(QStringLiteral("bytes.bin"), "abc");
  const FileFingerprint f = fingerprintOf(file);
  EXPECT_TRUE(f.read);
  // The published SHA-256 test value for the three bytes "abc", so the hash is checked against the
  // standard and not against the program's own result.
  EXPECT_EQ(f.sha256, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(f.size, 3);
  // The time is kept in whole seconds since the epoch; a finer file time is cut to that before
  // comparing.
  EXPECT_EQ(f.modified, QFileInfo(file).lastModified().toSecsSinceEpoch());
  EXPECT_TRUE(f.problem.isEmpty());
  // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a fingerprint that simply opened the path would hang the test.
  const QString fifo = dir.file(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    QString path;
    int error;
    QString problem;
  } cases[] = {
      {dir.file(QStringLiteral("missing")), ENOENT, systemErrorText(ENOENT)},
      {dir.path(), EISDIR, systemErrorText(EISDIR)},
      {fifo, 0, QStringLiteral("это не обычный файл")},  // never waited for
  };
  for (const auto& c : cases) {
    const FileFingerprint none = fingerprintOf(c.path);
    EXPECT_FALSE(none.read) << c.path.toStdString();
    EXPECT_TRUE(none.sha256.isEmpty());
    // The pipe has error 0 because no system call failed; its reason is only in the text. Code
    // that tests the error number alone would take it for a success, so the read flag is what
    // decides.
    EXPECT_EQ(none.error, c.error);
    EXPECT_EQ(none.problem, c.problem);
  }
}

// A chromatogram and its fingerprint from one reading of the file are what reading it and
// hashing it apart give: the same peaks, passport and signal, the same SHA-256, size and
// time. Held in memory (below the limit; a file of over 1 MiB hashed on another thread) or
// read twice (beyond it), damaged or empty alike.
TEST(ReadChromatogram, OneReadingGivesWhatTwoReadingsGive) {
  test::TempDir dir;
  stgwrite::ChromatogramInput plan = onePeak(QStringLiteral("метан"), 25.0);
  plan.passport.sampleName = QStringLiteral("Проба 7");
  const QString small = dir.file(QStringLiteral("small.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(small, plan));
  // 400000 samples of 4 bytes are 1,600,000 bytes, more than the 1,048,576 of 1 MiB, which brings
  // in the hashing on another thread.
  plan.samples.assign(400000, 1.0F);  // 1.6 MB
  // The one sample that stands out from the flat level of 1 lies inside the peak's range of 100 to
  // 300.
  plan.samples[200] = 50.0F;
  plan.peaks = {{100, 300, 25.0, QStringLiteral("метан"), -1, 0, {}}};
  const QString large = dir.file(QStringLiteral("large.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(large, plan));
  const QString junk = dir.write(QStringLiteral("junk.stg"), "not a compound file");
  const QString empty = dir.write(QStringLiteral("empty.stg"), "");
  // The limit picks the way of reading without needing huge files: the junk text has 19 bytes, so
  // a limit of 4 puts it beyond. Status 1 means the file opened as a chromatogram, 0 that it did
  // not.
  const struct {
    QString path;
    std::uint64_t limit;
    int status;
  } cases[] = {
      {small, kOneReadLimit, 1}, {small, 1024, 1},  // 1 KiB: beyond the limit, read twice
      {large, kOneReadLimit, 1}, {large, 1024, 1},  {junk, kOneReadLimit, 0},
      {junk, 4, 0},              {empty, kOneReadLimit, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString() + " limit " + std::to_string(c.limit));
    // The reference result: the file is opened and hashed in two separate steps, and everything
    // the single call returns is compared with these.
    CChmFile apart;
    ReadProblem apartProblem;
    EXPECT_EQ(apart.Open(c.path, &apartProblem), c.status);
    const FileFingerprint expected = fingerprintOf(c.path);
    // Holds for the junk and empty files too. Their bytes can be read to the end, so a status of 0
    // does not mean a missing fingerprint.
    ASSERT_TRUE(expected.read);
    CChmFile once;
    ReadProblem problem;
    FileFingerprint print;
    EXPECT_EQ(readChromatogram(c.path, once, &problem, &print, c.limit), c.status);
    // For the damaged files this is the main check: both the kind of problem and its wording must
    // not depend on how the file was read.
    EXPECT_EQ(problem.kind, apartProblem.kind);
    EXPECT_EQ(problem.reason, apartProblem.reason);
    EXPECT_EQ(once.signal.samples, apart.signal.samples);
    EXPECT_EQ(once.passport.sampleName, apart.passport.sampleName);
    ASSERT_EQ(once.peaks.peaks.size(), apart.peaks.peaks.size());
    for (size_t i = 0; i < once.peaks.peaks.size(); ++i) {
      EXPECT_EQ(once.peaks.peaks[i].area, apart.peaks.peaks[i].area);
      EXPECT_EQ(once.peaks.peaks[i].name, apart.peaks.peaks[i].name);
    }
    EXPECT_TRUE(print.read);
    EXPECT_EQ(print.sha256, expected.sha256);
    EXPECT_EQ(print.size, expected.size);
    EXPECT_EQ(print.modified, expected.modified);
    EXPECT_TRUE(print.problem.isEmpty());
  }
}

// A file the system cannot read gives neither a chromatogram nor a fingerprint, and both
// say why, as reading and hashing it apart say.
TEST(ReadChromatogram, WhatTheSystemCannotReadHasNoFingerprint) {
  test::TempDir dir;
  QDir(dir.path()).mkdir(QStringLiteral("folder.stg"));
  const struct {
    QString path;
    int error;
  } cases[] = {{dir.file(QStringLiteral("missing.stg")), ENOENT}, {dir.file(QStringLiteral("folder.stg")), EISDIR}};
  for (const auto& c : cases) {
    // With a limit of 0 as well as the usual one, the failure has to be reported alike whichever
    // way of reading the limit selects.
    for (const std::uint64_t limit : {kOneReadLimit, std::uint64_t{0}}) {
      SCOPED_TRACE(c.path.toStdString());
      CChmFile chromatogram;
      ReadProblem problem;
      FileFingerprint print;
      // Set beforehand to show that the call overwrites the caller's structure on failure. A value
      // left over from an earlier file would otherwise look like a valid fingerprint.
      print.read = true;  // whatever was there before
      EXPECT_EQ(readChromatogram(c.path, chromatogram, &problem, &print, limit), 0);
      EXPECT_TRUE(problem.system());
      EXPECT_EQ(problem.reason, systemErrorText(c.error));
      EXPECT_FALSE(print.read);
      EXPECT_TRUE(print.sha256.isEmpty());
      EXPECT_EQ(print.error, c.error);
      EXPECT_EQ(print.problem, systemErrorText(c.error));
    }
  }
}

// The set keeps what the calculation and the reports use of a chromatogram, never its
// samples, whether it read the file itself or was handed a chromatogram read already; the
// results are those of the whole chromatogram.
TEST_F(CalcSetTest, TheSetKeepsPeaksAndPassportButNoSamples) {
  test::TempDir dir;
  stgwrite::ChromatogramInput plan;
  // Two peaks: methane around the 10 at index 2 and ethane around the 4 at index 5. Two different
  // peaks let the loop below notice a swapped or repeated one.
  plan.samples = {0, 0, 10, 0, 0, 4, 0};
  plan.peaks = {{1, 3, 25.0, QStringLiteral("метан"), -1, 0, {}}, {4, 6, 0.0, QStringLiteral("этан"), -1, 0, {}}};
  plan.passport.sampleName = QStringLiteral("Проба 1");
  const QString path = dir.file(QStringLiteral("run.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  CChmFile whole;
  ASSERT_EQ(whole.Open(path), 1);
  // Shows that the file does hold samples once opened, so their absence from the set's copies is
  // the set's doing.
  ASSERT_EQ(whole.signal.samples.size(), plan.samples.size());
  ASSERT_EQ(whole.peaks.peaks.size(), 2u);

  EXPECT_TRUE(set.AddCalibration(path).added);
  EXPECT_TRUE(set.AddAnalysis(ChromatogramGroup::WithoutCartridge, path).added);
  // The two adds above let the set open the file itself; this one and the next hand over a
  // chromatogram already read. Nothing was written under "other.stg", so there the path serves
  // only as a key.
  set.AddAnalysisChromatogram(ChromatogramGroup::WithCartridge, path, whole);
  EXPECT_TRUE(set.AddCalibrationChromatogram(dir.file(QStringLiteral("other.stg")), whole));
  EXPECT_EQ(whole.signal.samples.size(), plan.samples.size());  // the caller's own is left whole
  for (const ChromatogramMap* map : {&set.calibration, &set.withoutCartridge, &set.withCartridge}) {
    for (const auto& [key, kept] : *map) {
      SCOPED_TRACE(key.toStdString());
      EXPECT_TRUE(kept.signal.samples.empty());
      // Clearing a vector leaves its memory allocated; a capacity of 0 shows that the storage
      // itself was given back, which matters when many chromatograms are held.
      EXPECT_EQ(kept.signal.samples.capacity(), 0u);
      // Only the samples go: the start time and step stay in the signal.
      EXPECT_EQ(kept.signal.startTime, whole.signal.startTime);
      EXPECT_EQ(kept.signal.step, whole.signal.step);
      EXPECT_EQ(kept.passport.sampleName, QStringLiteral("Проба 1"));
      ASSERT_EQ(kept.peaks.peaks.size(), 2u);
      // The peaks can point to a signal. In a kept copy this must be null, or it could refer to
      // samples that the set no longer has or to a chromatogram owned by the caller.
      EXPECT_EQ(kept.peaks.signal, nullptr);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(kept.peaks.peaks[i].name, whole.peaks.peaks[i].name);
        EXPECT_EQ(kept.peaks.peaks[i].area, whole.peaks.peaks[i].area);
        EXPECT_EQ(kept.peaks.peaks[i].height, whole.peaks.peaks[i].height);
      }
    }
  }
  EXPECT_EQ(set.fingerprints.at(path).sha256, fingerprintOf(path).sha256);
  // The factor comes out the same from the stripped copy as from the full chromatogram, so the
  // calculation does not need the samples.
  EXPECT_EQ(methaneFactor(set.calibration.at(path)), methaneFactor(whole));
}

// Parsing reads as much of the text as forms a number and ignores the rest. With a decimal comma
// in force "745.5" stops at the point and gives 745, while "7,6e2" is read whole as 760. Text
// without a number gives 0, and the text itself is kept exactly as entered.
TEST_F(CalcSetTest, PressureTextsFollowTheConventionInForce) {
  setAllCategoriesRussian();
  const std::pair<const char16_t*, double> cases[] = {
      {u"745,5", 745.5}, {u"745.5", 745.0}, {u"", 0.0}, {u" - ", 0.0}, {u" 760", 760.0}, {u"7,6e2", 760.0}};
  for (const auto& [text, value] : cases) {
    set.SetPressureGradText(QString::fromUtf16(text));
    set.SetPressureAnText(QString::fromUtf16(text));
    EXPECT_EQ(set.pressureGrad, value) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(set.pressureAn, value);
    EXPECT_EQ(set.pressureGradText, QString::fromUtf16(text));
  }
}

// ---- Life cycle with the settings ------------------------------------------------------

class CalcSetLifecycleTest : public CalcSetTest {
 protected:
  // The folder has to stand under PUBLIC before Initialize looks for the component table there.
  // The table is written in code page 1251 with semicolons between fields and decimal commas, so
  // "1,5" is the coefficient 1.5.
  CalcSetLifecycleTest() : public_("PUBLIC", dir.path().toUtf8()) {
    dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"),
              test::cp1251(QStringLiteral("№;Компонент;;K;Группа\r\n1;этан;---;1,5;0\r\n2;этилен;---;2;1\r\n"
                                          "3;пропан;---;0,5;7\r\n")));
  }
  // Must stay declared before public_: members are initialised in this order, and public_ takes
  // its value from this folder's path.
  test::TempDir dir;
  test::ScopedEnv public_;
};

TEST_F(CalcSetLifecycleTest, FirstStartWithAnEmptyStore) {
  set.Initialize(*store);
  set.RestoreAtWindowOpening(*store);
  ASSERT_EQ(set.results.count(), 3);
  // The second table line, "2;этилен;---;2;1", supplies the name, coefficient 2 and group 1. With
  // nothing stored, the label falls back to the component's name, not to the table's "---", and
  // the percent to 5.
  const CResultRow& ethylene = set.results.rows[1];
  EXPECT_EQ(ethylene.name, QStringLiteral("этилен"));
  EXPECT_EQ(ethylene.label, QStringLiteral("этилен"));
  EXPECT_EQ(ethylene.coef, 2.0);
  EXPECT_EQ(ethylene.percent, 5.0);
  EXPECT_EQ(ethylene.group, 1);
  EXPECT_EQ(ethylene.conc, 0.0);
  EXPECT_EQ(set.results.rows[2].group, 7);
  EXPECT_EQ(set.mode, 0);
  // A pressure that was not set has a marker value of its own, which is different from 0 although
  // both are shown as " - ".
  EXPECT_EQ(set.pressureGrad, CCalcSet::kPressureNotSet);
  EXPECT_EQ(set.pressureAn, CCalcSet::kPressureNotSet);
  EXPECT_EQ(set.pressureGradText, QStringLiteral(" - "));
  EXPECT_EQ(set.pressureAnText, QStringLiteral(" - "));
  EXPECT_TRUE(set.calibration.empty());
  EXPECT_TRUE(messages.entries.empty());
}

// A missing table gives no rows and no calculation at all; the table read again computes.
TEST_F(CalcSetLifecycleTest, AMissingComponentTableGivesNoRowsAndNoCalculation) {
  // Covers the fixture's value of PUBLIC with a folder that does not exist. The fixture's table
  // stays on disk, which lets the test read it later by its full path.
  test::ScopedEnv elsewhere("PUBLIC", dir.file("nowhere").toUtf8());
  set.Initialize(*store);
  EXPECT_EQ(set.results.count(), 0);
  EXPECT_EQ(messages.entries.size(), 1u);  // not found, with its path
  EXPECT_TRUE(set.results.tableUnread);
  // The methane is valid, so the lack of a calibration after Recalculate can only come from the
  // unread table.
  ASSERT_TRUE(set.AddCalibrationChromatogram(QStringLiteral("/d/cal.stg"), chromatogram({{u"метан", 10, 25}})));
  set.Recalculate();
  EXPECT_FALSE(set.outcome.calibrated);
  set.RebuildResults(dir.file(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv")));
  EXPECT_FALSE(set.results.tableUnread);
  set.Recalculate();
  EXPECT_TRUE(set.outcome.calibrated);
}

TEST_F(CalcSetLifecycleTest, PerComponentValuesAreKeyedByPosition) {
  // Positions count from 0 over the table's three components, so the stored values belong to a
  // place in the table and not to a name: reordering the table would hand them to other
  // components.
  store->setParamLabel(0, QStringLiteral("метка"));
  store->setParamPercent(0, 7.5);
  store->setParamGroup(0, 1);
  store->setParamGroup(5, 0);  // beyond the table: unused, and left in the store
  set.Initialize(*store);
  EXPECT_EQ(set.results.rows[0].label, QStringLiteral("метка"));
  EXPECT_EQ(set.results.rows[0].percent, 7.5);
  EXPECT_EQ(set.results.rows[0].group, 1);  // the stored group wins over the table's
  EXPECT_EQ(set.results.rows[1].label, QStringLiteral("этилен"));

  set.results.rows[2].label = QStringLiteral("новая");
  set.pressureGrad = 760;
  set.StoreAtEnd(*store);
  EXPECT_EQ(store->paramLabel(2, QString()), QStringLiteral("новая"));
  // The position never had a stored percent, so this shows that defaults are written out too.
  // Where a getter takes a fallback, the test passes one that differs from the expected value,
  // such as 9 against 0, to tell a stored value from an absent one.
  EXPECT_EQ(store->paramPercent(1), 5.0);
  EXPECT_EQ(store->paramGroup(2, 0), 7);
  EXPECT_EQ(store->paramGroup(5, 9), 0);
  EXPECT_EQ(store->pressureGrad(), 760.0);
  EXPECT_EQ(store->pressureAn(), -1.0);  // written also when not set

  // The components dialog closed with OK: rows afresh from the table, and those stored.
  set.RebuildResults();
  // Rows rebuilt from the table ignore the store, which still holds the label, 7.5 and group 1 at
  // this point. The label is empty here, whereas Initialize fills it with the name.
  EXPECT_EQ(set.results.rows[0].label, QString());
  EXPECT_EQ(set.results.rows[0].percent, 5.0);
  EXPECT_EQ(set.results.rows[0].group, 0);
  // The second store replaces the earlier values with those of the rebuilt rows, including an
  // empty label, so a rebuild followed by the program's end loses the user's old settings for
  // good.
  set.StoreAtEnd(*store);
  EXPECT_EQ(store->paramLabel(0, QStringLiteral("x")), QString());
  EXPECT_EQ(store->paramGroup(0, 9), 0);
}

TEST_F(CalcSetLifecycleTest, ModeAndPressuresAreRestoredWithTheirTexts) {
  store->setNormalConditionsMode(1);
  store->setPressureGrad(745.5);
  store->setPressureAn(0.0);
  // Has to come before the restore, because the pressure texts are formed with the convention in
  // force at that moment. No calibration files are stored here, whose loading would switch to the
  // Russian one.
  setStartupConventions();
  set.RestoreAtWindowOpening(*store);
  EXPECT_EQ(set.mode, 1);
  EXPECT_EQ(set.pressureGrad, 745.5);
  EXPECT_EQ(set.pressureAn, 0.0);
  EXPECT_EQ(set.pressureGradText, QStringLiteral("745.5"));  // numbers still have a point here
  EXPECT_EQ(set.pressureAnText, QStringLiteral(" - "));
}

TEST_F(CalcSetLifecycleTest, TheCalibrationListIsStoredAfreshAtWindowClose) {
  QStringList paths;
  for (int i = 0; i < 300; ++i) {
    // Padding to three digits makes the path order equal to the order of the numbers; without it
    // "/cal/10.stg" would come before "/cal/2.stg" and the comparison with paths would not hold.
    paths << QStringLiteral("/cal/%1.stg").arg(i, 3, 10, QChar(u'0'));
    set.AddCalibrationChromatogram(paths.back(), chromatogram({{u"метан", 1, 1}}));
  }
  // Sorts before the "/cal/" paths, so it would head the stored list if analysis files were
  // written there as well.
  set.AddAnalysisChromatogram(ChromatogramGroup::WithoutCartridge, QStringLiteral("/an.stg"), CChmFile());
  set.SetMode(1);
  set.StoreAtWindowClose(*store);
  EXPECT_EQ(store->normalConditionsMode(), 1);
  EXPECT_EQ(store->profileString(QStringLiteral("GradFiles"), QStringLiteral("File299"), QString()), paths[299]);
  // All 300 paths are written, as File299 shows, but only the first 256 are read back, so the last
  // 44 do not return at the next opening.
  EXPECT_EQ(store->calibrationFiles(), paths.mid(0, 256));

  set.Remove(ChromatogramGroup::Calibration, paths[0]);
  set.Clear(ChromatogramGroup::Calibration);
  set.AddCalibrationChromatogram(QStringLiteral("/z.stg"), chromatogram({{u"метан", 1, 1}}));
  // Added after "/z.stg" but stored before it: the list follows the map's path order, not the
  // order of adding.
  set.AddCalibrationChromatogram(QStringLiteral("/a.stg"), chromatogram({{u"метан", 1, 1}}));
  set.StoreAtWindowClose(*store);
  EXPECT_EQ(store->calibrationFiles(), (QStringList{QStringLiteral("/a.stg"), QStringLiteral("/z.stg")}));
  // The fallback text comes back because the entry is absent. Storing two files over three hundred
  // must remove the old entries, or File2 onwards would return at the next opening.
  EXPECT_EQ(store->profileString(QStringLiteral("GradFiles"), QStringLiteral("File2"), QStringLiteral("gone")),
            QStringLiteral("gone"));
}

TEST_F(CalcSetLifecycleTest, StoredCalibrationFilesWithoutMethaneAreDroppedWithAWarning) {
  test::TempDir files;
  // The concentration of 25 would be enough, so this file is refused for its component's name
  // alone.
  stgwrite::ChromatogramInput plan = onePeak(QStringLiteral("этан"), 25.0);
  const QString noMethane = files.file("no-methane.stg");
  ASSERT_TRUE(stgwrite::writeChromatogram(noMethane, plan));
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File0"), noMethane);
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File7"), files.file("junk.stg"));
  files.write(QStringLiteral("junk.stg"), "no compound file");
  std::vector<FailedFile> unread;
  set.RestoreAtWindowOpening(*store, &unread);
  EXPECT_TRUE(set.calibration.empty());
  EXPECT_EQ(messages.entries.size(), 2u);
  // Both files could be read, so each gets a methane warning and neither is listed as unread. The
  // two ways of reporting exclude each other, as the next test shows from the other side.
  EXPECT_TRUE(unread.empty());
  EXPECT_TRUE(set.withoutCartridge.empty());
  EXPECT_TRUE(set.withCartridge.empty());
}

TEST_F(CalcSetLifecycleTest, StoredCalibrationFilesTheSystemCannotReadAreDroppedAndNamedWithTheReason) {
  test::TempDir files;
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File0"), files.file("gone.stg"));
  // The folder itself stands in for a file, giving a second reason besides the missing one. The
  // failures come back in the order of the entries, File0 before File7.
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File7"), files.path());
  std::vector<FailedFile> unread;
  set.RestoreAtWindowOpening(*store, &unread);
  EXPECT_TRUE(set.calibration.empty());
  EXPECT_TRUE(messages.entries.empty());  // no warning of methane: they were not read
  ASSERT_EQ(unread.size(), 2u);
  EXPECT_EQ(unread[0].path, files.file("gone.stg"));
  EXPECT_EQ(unread[0].reason, systemErrorText(ENOENT));
  EXPECT_EQ(unread[1].path, files.path());
  EXPECT_EQ(unread[1].reason, systemErrorText(EISDIR));
}

TEST_F(CalcSetLifecycleTest, StoredCalibrationFilesWithGapsAreRestoredInPathOrder) {
  test::TempDir files;
  stgwrite::ChromatogramInput plan = onePeak(QStringLiteral("метан"), 25.0);
  const QString b = files.file("b.stg"), a = files.file("a.stg");
  ASSERT_TRUE(stgwrite::writeChromatogram(b, plan));
  ASSERT_TRUE(stgwrite::writeChromatogram(a, plan));
  // The entries are stored against the path order, b before a, so the expected list can only come
  // from the map. The numbers between 0 and 7 are absent and must not end the search.
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File0"), b);
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File7"), a);
  // The first number past the 256 that are read, File0 to File255.
  store->writeProfileString(QStringLiteral("GradFiles"), QStringLiteral("File256"), files.file("beyond.stg"));
  setStartupConventions();
  set.RestoreAtWindowOpening(*store);
  EXPECT_EQ(keys(set.calibration), (QStringList{a, b}));
  EXPECT_EQ(set.calibration.at(a).peaks.peaks[0].area, 10);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_EQ(numericConvention(), NumericConvention::Russian);  // set by loading calibration files
  set.Recalculate();
  // Both files have the concentration 25 and the area 10, so each gives 25 / 10 = 2.5 and so does
  // the set.
  EXPECT_EQ(set.outcome.K, 2.5);
}

}  // namespace
