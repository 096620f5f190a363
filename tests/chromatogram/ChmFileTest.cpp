// Opening a whole chromatogram: the order of reading, the signal and time axis, the
// partial results of a failure, copies, and the exclusive opening.

#include "ChromatogramFixtures.h"

#include "chromatogram/CChmFile.h"
#include "chromatogram/CompoundFile.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace mirelka {
namespace {

using stgwrite::ChromatogramInput;
using stgwrite::Stream;

// The state of a freshly constructed chromatogram, apart from the passport's two times.
void expectUntouched(const CChmFile& chm, const char* what) {
  // The defaults are not all zero: both steps and the volume start at 1, so a zeroed object would
  // fail here. The label goes into each message because callers run this helper over several
  // paths.
  EXPECT_TRUE(chm.signal.samples.empty()) << what;
  EXPECT_EQ(chm.signal.startTime, 0.0) << what;
  EXPECT_EQ(chm.signal.step, 1.0) << what;
  EXPECT_EQ(chm.secondStep, 1.0) << what;
  EXPECT_TRUE(chm.peaks.peaks.empty()) << what;
  EXPECT_TRUE(chm.passport.filePath.isEmpty()) << what;
  EXPECT_TRUE(chm.passport.sampleName.isEmpty()) << what;
  EXPECT_EQ(chm.passport.volume, 1.0) << what;
}

// Checks the full path from plan to file to object. Plain values are compared with the plan;
// computed peak values are compared with a second load of the same table, since the plan does not
// hold them.
TEST(ChmFile, OpensAWholeChromatogram) {
  test::TempDir dir;
  const ChromatogramInput plan = test::sampleChromatogram();
  const QString path = dir.file(QStringLiteral("whole.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));

  CChmFile chm;
  ASSERT_EQ(chm.Open(path), 1);
  EXPECT_EQ(chm.signal.samples, plan.samples);
  EXPECT_EQ(chm.signal.startTime, double(plan.startTime));
  // The times are rebuilt in float, with t2 added onto the already rounded t1, because the checks
  // below demand exact equality.
  const float t1 = plan.startTime + plan.step;
  const float t2 = t1 + plan.step;
  // The step is a difference of stored times, not plan.step. 0.25f + 0.05f rounds to 0.3000000119,
  // so the step becomes about 0.0500000119, while 0.05f itself is about 0.0500000007.
  EXPECT_EQ(chm.signal.step, double(t1 - plan.startTime));
  EXPECT_EQ(chm.secondStep, double(t2 - t1));
  EXPECT_EQ(chm.passport.sampleName, plan.passport.sampleName);
  EXPECT_EQ(chm.passport.filePath, path);

  // The peaks are those of the "Table" stream computed from this very signal.
  CLattice signal = chm.signal;
  // Version 3 is the default table version of sampleChromatogram(), so these bytes match the table
  // in the file. Loading them against the signal that Open read lets the doubles below be compared
  // exactly.
  const CPeeksTable expected = test::loadTable(stgwrite::tableStream(3, plan.peaks, plan.tableParams), signal);
  ASSERT_EQ(chm.peaks.peaks.size(), plan.peaks.size());
  for (std::size_t i = 0; i < plan.peaks.size(); ++i) {
    const PeakRecord& got = chm.peaks.peaks[i];
    const PeakRecord& want = expected.peaks[i];
    EXPECT_EQ(got.name, plan.peaks[i].name) << i;
    EXPECT_EQ(got.area, want.area) << i;
    EXPECT_EQ(got.height, want.height) << i;
    EXPECT_EQ(got.retentionTime, want.retentionTime) << i;
    // Without this, two tables left at area 0.0 would agree with each other and pass.
    EXPECT_GT(got.area, 0.0) << i;
  }
  // The plan sets only the forward link, nextPeak = 2 on peak 1. The matching back link on peak 2
  // has to be there after loading.
  EXPECT_EQ(chm.peaks.peaks[2].previousPeak, 1);
  EXPECT_EQ(chm.peaks.params, expected.params);
}

TEST(ChmFile, SignalAndTimeAxisEdgeCases) {
  struct Case {
    const char* what;
    QByteArray raw;
    QByteArray time;
    std::vector<float> samples;
    double startTime, step, secondStep;
  };
  // The first case has 10 / 4 = 2 whole floats, and the two spare bytes are dropped. Three times
  // need 12 bytes; with only 8, none is used, so the start time stays 0 although a 5 was stored.
  // In the single-precision case neighbouring floats near 1e8 are 8 apart, so 1e8 + 16 is exact
  // and the second step is 16.
  const Case cases[] = {
      {"10 bytes: two samples", stgwrite::rawDataStream({1.5f, -2.0f}) + QByteArray("\x01\x02", 2),
       stgwrite::timeStream(0, 1, 2), {1.5f, -2.0f}, 0, 1, 1},
      {"8-byte time stream: defaults", stgwrite::rawDataStream({1, 2}),
       stgwrite::StreamBuilder().float32(5).float32(7).bytes(), {1, 2}, 0, 1, 1},
      {"t0 1, t1 1.5, t2 2.5", stgwrite::rawDataStream({1, 2}), stgwrite::timeStream(1, 1.5f, 2.5f),
       {1, 2}, 1, 0.5, 1},
      {"bytes after the third time ignored", stgwrite::rawDataStream({1, 2}),
       stgwrite::timeStream(1, 1.5f, 2.5f) + QByteArray(20, '\x44'), {1, 2}, 1, 0.5, 1},
      // The differences are taken in single precision: 1e8 - 1 is 1e8 as a float.
      {"differences in single precision", stgwrite::rawDataStream({1, 2}),
       stgwrite::timeStream(1, 1e8f, 1e8f + 16), {1, 2}, 1, 1e8, 16},
      {"empty signal, no peaks", QByteArray(), stgwrite::timeStream(0, 1, 2), {}, 0, 1, 1},
  };
  test::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const QString path = dir.file(QStringLiteral("edge%1.stg").arg(n++));
    // The streams are passed as raw bytes because some cases need lengths that no list of whole
    // floats can give. The table has no peaks, so even the empty signal opens with result 1.
    ASSERT_TRUE(stgwrite::writeWithGsf(path, {{QStringLiteral("Raw_data"), c.raw},
                                              {QStringLiteral("Time"), c.time},
                                              {QStringLiteral("Table"), stgwrite::tableStream(2, {})},
                                              {QStringLiteral("Passport"), stgwrite::passportStream({}, 1)}}))
        << c.what;
    CChmFile chm;
    EXPECT_EQ(chm.Open(path), 1) << c.what;
    EXPECT_EQ(chm.signal.samples, c.samples) << c.what;
    EXPECT_EQ(chm.signal.startTime, c.startTime) << c.what;
    EXPECT_EQ(chm.signal.step, c.step) << c.what;
    EXPECT_EQ(chm.secondStep, c.secondStep) << c.what;
  }
}

// The flags of the cases spell out the reading order: Raw_data, Time, Table, Passport. The first
// missing stream ends the reading, so without Time there are no peaks either, although the file
// still holds a Table.
TEST(ChmFile, FailureKeepsWhatWasReadBeforeIt) {
  test::TempDir dir;
  const ChromatogramInput full = test::sampleChromatogram(100);
  struct Case {
    const char* what;
    std::vector<QString> omit;
    bool samples, timeAxis, peaks;
  };
  const Case cases[] = {
      {"no Raw_data", {QStringLiteral("Raw_data")}, false, false, false},
      {"no Time", {QStringLiteral("Time")}, true, false, false},
      {"no Table", {QStringLiteral("Table")}, true, true, false},
      {"no Passport", {QStringLiteral("Passport")}, true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    ChromatogramInput plan = full;
    plan.omit = c.omit;
    const QString path = dir.file(QStringLiteral("omit%1.stg").arg(n++));
    ASSERT_TRUE(stgwrite::writeChromatogram(path, plan)) << c.what;
    CChmFile chm;
    EXPECT_EQ(chm.Open(path), 0) << c.what;
    EXPECT_EQ(chm.signal.samples.size(), c.samples ? plan.samples.size() : 0u) << c.what;
    EXPECT_EQ(chm.signal.startTime, c.timeAxis ? double(plan.startTime) : 0.0) << c.what;
    EXPECT_EQ(chm.peaks.peaks.size(), c.peaks ? plan.peaks.size() : 0u) << c.what;
    // The check is guarded because peaks[0] may be touched only when the table was read; in the
    // other cases the vector is empty.
    if (c.peaks) {
      EXPECT_GT(chm.peaks.peaks[0].area, 0.0) << c.what;  // computed
    }
    // The passport keeps its defaults and has no path.
    EXPECT_TRUE(chm.passport.sampleName.isEmpty()) << c.what;
    EXPECT_TRUE(chm.passport.filePath.isEmpty()) << c.what;
    EXPECT_EQ(chm.passport.norm, 100.0) << c.what;
  }

  // A peak on an empty signal cannot be computed: the table fails, the signal stays.
  ChromatogramInput empty = full;
  // Only the samples go; the time axis and all four peaks are still written, so the failure comes
  // from computing, not from a missing stream.
  empty.samples.clear();
  const QString emptyPath = dir.file(QStringLiteral("empty-signal.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(emptyPath, empty));
  CChmFile chm;
  EXPECT_EQ(chm.Open(emptyPath), 0);
  EXPECT_EQ(chm.signal.startTime, double(full.startTime));
  // The records are already in the table when computing fails: four peaks remain, with the area
  // still at 0.0.
  EXPECT_EQ(chm.peaks.peaks.size(), full.peaks.size());
  EXPECT_EQ(chm.peaks.peaks[0].area, 0.0);
  EXPECT_TRUE(chm.passport.filePath.isEmpty());
}

TEST(ChmFile, AFileThatIsNotAChromatogramLeavesTheObjectUnchanged) {
  test::TempDir dir;
  // Besides a text and a zero-length file, the list holds a path where nothing exists, a directory
  // and a null string.
  const QString paths[] = {dir.write(QStringLiteral("text.stg"), QByteArray("ПРОБА")),
                           dir.write(QStringLiteral("empty.stg"), QByteArray()),
                           dir.file(QStringLiteral("missing.stg")), dir.path(), QString()};
  for (const QString& path : paths) {
    // Each path gets a new object, since expectUntouched() compares with the constructor's
    // defaults and not with an earlier state.
    CChmFile chm;
    EXPECT_EQ(chm.Open(path), 0) << path.toStdString();
    expectUntouched(chm, path.toUtf8().constData());
  }
}

TEST(ChmFile, StreamNamesAreFoundIgnoringLetterCase) {
  test::TempDir dir;
  const ChromatogramInput plan = test::sampleChromatogram(100);
  std::vector<Stream> streams = stgwrite::chromatogramStreams(plan);
  // "Raw_data" is stored as "RAW_DATA", so an exact comparison of names would find none of the
  // four streams.
  for (Stream& s : streams) s.first = s.first.toUpper();
  // A stream that is not part of a chromatogram must not disturb the opening.
  streams.push_back({QStringLiteral("Other"), QByteArray("ignored")});
  const QString path = dir.file(QStringLiteral("upper.stg"));
  ASSERT_TRUE(stgwrite::writeWithGsf(path, streams));
  CChmFile chm;
  EXPECT_EQ(chm.Open(path), 1);
  EXPECT_EQ(chm.signal.samples.size(), 100u);
  EXPECT_EQ(chm.passport.sampleName, plan.passport.sampleName);
}

TEST(ChmFile, CopiesAreCompleteAndIndependent) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("copy.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, test::sampleChromatogram(100)));
  CChmFile original;
  ASSERT_EQ(original.Open(path), 1);
  CChmFile copy(original);
  EXPECT_EQ(copy.signal.samples, original.signal.samples);
  EXPECT_EQ(copy.secondStep, original.secondStep);
  EXPECT_EQ(copy.passport.filePath, path);
  ASSERT_EQ(copy.peaks.peaks.size(), original.peaks.peaks.size());
  EXPECT_EQ(copy.peaks.peaks[1].area, original.peaks.peaks[1].area);
  // The table refers to its signal by address. A copied address would point into the original and
  // dangle once that is gone, so copies hold null and carry the computed values instead.
  EXPECT_EQ(copy.peaks.signal, nullptr);
  // The baseline of the sample signal starts at 3 and its peaks only add to it, so -1 cannot
  // already be in the original.
  copy.signal.samples[0] = -1;
  EXPECT_NE(original.signal.samples[0], -1);
  // Assignment is a separate operation from copy construction and must clear the signal address as
  // well.
  CChmFile assigned;
  assigned = original;
  EXPECT_EQ(assigned.peaks.peaks[0].name, original.peaks.peaks[0].name);
  EXPECT_EQ(assigned.peaks.signal, nullptr);
}

TEST(CompoundFile, StreamsOfTheRootStorageByName) {
  test::TempDir dir;
  // Three storage cases: 3 bytes lie below the 4,096-byte mini-stream cutoff, 10,000 lie above it,
  // and an empty stream has no data at all.
  const std::vector<Stream> streams = {{QStringLiteral("Small"), QByteArray("abc")},
                                       {QStringLiteral("Large"), QByteArray(10000, '\x5A')},
                                       {QStringLiteral("Empty"), QByteArray()}};
  const QString gsf = dir.file(QStringLiteral("gsf.cfb"));
  const QString own = dir.file(QStringLiteral("own.cfb"));
  ASSERT_TRUE(stgwrite::writeWithGsf(gsf, streams));
  ASSERT_TRUE(stgwrite::writeCompoundFile(own, streams, {4096, stgwrite::Damage::None, {}}));
  for (const QString& path : {gsf, own}) {
    SCOPED_TRACE(path.toStdString());
    CompoundFile file;
    ASSERT_TRUE(file.open(path));
    EXPECT_TRUE(file.isOpen());
    for (const Stream& s : streams) {
      // The optional keeps an empty stream (size 0) apart from an absent one (nullopt).
      EXPECT_EQ(file.streamSize(s.first), std::optional<std::uint64_t>(s.second.size())) << s.first.toStdString();
      EXPECT_EQ(file.readStream(s.first), s.second) << s.first.toStdString();
    }
    EXPECT_EQ(file.readStream(QStringLiteral("LARGE")), streams[1].second);
    EXPECT_EQ(file.streamSize(QStringLiteral("Missing")), std::nullopt);
    // Asking for the size of an absent stream is an ordinary question, but reading it is an error
    // and throws.
    EXPECT_THROW(file.readStream(QStringLiteral("Missing")), FileError);
    file.close();
    EXPECT_FALSE(file.isOpen());
    // This name was readable a moment ago; after close() it throws like an absent one.
    EXPECT_THROW(file.readStream(QStringLiteral("Small")), FileError);
  }
}

TEST(ChmFile, AFileOpenElsewhereCannotBeOpened) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("held.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, test::sampleChromatogram(100)));
  {
    // The holder lives only in this block. Its destructor ends the hold, which is what lets the
    // last Open succeed. The failed second.open() must not release the hold either, or the Open
    // after it would return 1.
    CompoundFile holder;
    ASSERT_TRUE(holder.open(path));
    CompoundFile second;
    EXPECT_FALSE(second.open(path));
    CChmFile chm;
    EXPECT_EQ(chm.Open(path), 0);
    expectUntouched(chm, "held");
  }
  CChmFile chm;
  EXPECT_EQ(chm.Open(path), 1);
}

}  // namespace
}  // namespace mirelka
