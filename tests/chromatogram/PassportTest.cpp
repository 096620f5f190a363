// The passport: defaults, every stream version, failures with partial results, reading
// a file's passport alone, and the summary text the browser shows.

#include "ChromatogramFixtures.h"

#include "chromatogram/CChmFile.h"
#include "chromatogram/CPassport.h"
#include "chromatogram/CompoundFile.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"
#include "chromatogram/TimeText.h"
#include "platform/NumericConventions.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <limits>

namespace mirelka {
namespace {

using stgwrite::PassportInput;
using stgwrite::StreamBuilder;
using test::kMarch5th2021;

// Checks the passport from three sides: parsing a stream built in memory, formatting the summary
// text, and fetching the stream out of a compound file on disk. Streams and files come from the
// stgwrite writers, so a test compares what was read with the plan that was written. Read reports
// failure by throwing and leaves the fields read so far, while ReadFromFile turns failure into
// false; in both cases an empty filePath marks a passport that was not read completely. The file
// tests also depend on the exclusive lock of an open CompoundFile, so the order of open and close
// calls in them matters. Expected clock times assume the local zone of the test run.
std::tm localFields(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm fields {};
  localtime_r(&tt, &fields);
  return fields;
}

// For streams that are expected to read. An exception from Read leaves this helper and takes the
// partly filled passport with it, so tests of failures build their own CPassport and look at it
// afterwards.
CPassport readPassport(const QByteArray& stream, const QString& path = QStringLiteral("/data/a.stg")) {
  CPassport p;
  StreamReader reader(stream);
  p.Read(reader, path);
  return p;
}

TEST(Passport, Defaults) {
  // The constructor takes the current time, so it is bracketed by two clock readings. Comparing
  // with a single reading would fail whenever the second changed in between.
  const std::int64_t before = std::time(nullptr);
  const CPassport p;
  const std::int64_t after = std::time(nullptr);
  EXPECT_EQ(p.volume, 1.0);
  EXPECT_EQ(p.dilution, 1.0);
  EXPECT_EQ(p.norm, 100.0);
  EXPECT_EQ(p.channelCount, 1);
  EXPECT_EQ(p.isCalibration, 0);
  EXPECT_EQ(p.seriesNumber, 0);
  EXPECT_TRUE(p.sampleName.isEmpty());
  EXPECT_TRUE(p.filePath.isEmpty());
  EXPECT_GE(p.analysisTime, before);
  EXPECT_LE(p.analysisTime, after);
  // The sampling time is the local midnight that began the same day.
  const std::tm midnight = localFields(p.samplingTime);
  const std::tm now = localFields(p.analysisTime);
  EXPECT_EQ(midnight.tm_hour, 0);
  EXPECT_EQ(midnight.tm_min, 0);
  EXPECT_EQ(midnight.tm_sec, 0);
  EXPECT_EQ(midnight.tm_mday, now.tm_mday);
  EXPECT_EQ(midnight.tm_mon, now.tm_mon);
  EXPECT_EQ(midnight.tm_year, now.tm_year);
  EXPECT_LE(p.samplingTime, p.analysisTime);
}

// Strings, numbers and times are compared for exact equality: a value has to come back from the
// stream unchanged, with no tolerance for rounding. A field read out of order would shift the
// fields behind it and show up here too.
TEST(Passport, ReadsEveryFieldOfVersionThree) {
  const PassportInput plan = test::sampleChromatogram().passport;
  const CPassport p = readPassport(stgwrite::passportStream(plan, 3));
  EXPECT_EQ(p.sampleName, plan.sampleName);
  EXPECT_EQ(p.extraText1, plan.extraText1);
  EXPECT_EQ(p.volume, plan.volume);
  EXPECT_EQ(p.dilution, plan.dilution);
  EXPECT_EQ(p.norm, plan.norm);
  EXPECT_EQ(p.samplingTime, plan.samplingTime);
  EXPECT_EQ(p.samplingPoint, plan.samplingPoint);
  EXPECT_EQ(p.method, plan.method);
  EXPECT_EQ(p.duration, plan.duration);
  EXPECT_EQ(p.channelCount, plan.channelCount);
  EXPECT_EQ(p.seriesNumber, plan.seriesNumber);
  EXPECT_EQ(p.isCalibration, plan.isCalibration);
  EXPECT_EQ(p.operatorName, plan.operatorName);
  EXPECT_EQ(p.detector, plan.detector);
  EXPECT_EQ(p.column, plan.column);
  EXPECT_EQ(p.columnNumber, plan.columnNumber);
  EXPECT_EQ(p.columnDiameter, plan.columnDiameter);
  EXPECT_EQ(p.columnLength, plan.columnLength);
  EXPECT_EQ(p.grainSize, plan.grainSize);
  EXPECT_EQ(p.columnTm, plan.columnTm);
  EXPECT_EQ(p.eluent, plan.eluent);
  EXPECT_EQ(p.eluentFlow, plan.eluentFlow);
  EXPECT_EQ(p.eluentPressure, plan.eluentPressure);
  EXPECT_EQ(p.eluentTemperature, plan.eluentTemperature);
  EXPECT_EQ(p.reagent, plan.reagent);
  EXPECT_EQ(p.reagentFlow, plan.reagentFlow);
  EXPECT_EQ(p.reagentPressure, plan.reagentPressure);
  EXPECT_EQ(p.reagentTemperature, plan.reagentTemperature);
  EXPECT_EQ(p.analysisTime, plan.analysisTime);
  EXPECT_EQ(p.databaseNumber, plan.databaseNumber);
  EXPECT_EQ(p.extraText2, plan.extraText2);
  EXPECT_EQ(p.comment, plan.comment);
  EXPECT_EQ(p.samplingPlace, plan.samplingPlace);
  EXPECT_EQ(p.extraValue1, plan.extraValue1);
  EXPECT_EQ(p.extraValue2, plan.extraValue2);
  EXPECT_EQ(p.filePath, QStringLiteral("/data/a.stg"));

  // The same plan with its strings stored as UTF-16 has to give the same text, so the stored width
  // of the characters must not show in the result.
  PassportInput wide = plan;
  wide.utf16Strings = true;
  EXPECT_EQ(readPassport(stgwrite::passportStream(wide, 3)).sampleName, plan.sampleName);
}

// The version decides how far the reader goes: samplingPlace needs version 2 and the two extra
// values need version 3. Fields beyond that keep the defaults of a new passport, an empty string
// and 0.0, whatever bytes follow in the stream.
TEST(Passport, OlderVersionsLeaveTheirMissingFieldsAlone) {
  const PassportInput plan = test::sampleChromatogram().passport;
  struct Case {
    int version;
    QByteArray trailing;
    bool place;
    bool extras;
  };
  // The columns are the version, bytes appended to the stream, and whether the place and the extra
  // values are expected. The 0x7F bytes behind version 2 would turn up as nonzero extra values if
  // the reader went on to them regardless of the version.
  const Case cases[] = {
      {1, {}, false, false},
      {2, QByteArray(16, '\x7F'), true, false},  // 16 more bytes, ignored
      {3, {}, true, true},
      {0, {}, false, false},
      {-3, {}, false, false},
  };
  for (const Case& c : cases) {
    // A version below 1 reads the fields of version 1; the writer gives it more behind.
    const QByteArray bytes = stgwrite::passportStream(plan, c.version);
    const CPassport p = readPassport(bytes + c.trailing);
    EXPECT_EQ(p.comment, plan.comment) << c.version;
    EXPECT_EQ(p.samplingPlace, c.place ? plan.samplingPlace : QString()) << c.version;
    EXPECT_EQ(p.extraValue1, c.extras ? plan.extraValue1 : 0.0) << c.version;
    EXPECT_EQ(p.extraValue2, c.extras ? plan.extraValue2 : 0.0) << c.version;
    EXPECT_EQ(p.filePath, QStringLiteral("/data/a.stg")) << c.version;
  }
}

TEST(Passport, TimesReadWithAndWithoutTheEscape) {
  PassportInput plan;
  plan.samplingTime = kMarch5th2021;
  // Above 4294967295, the largest value of 32 unsigned bits, so the short form cannot hold it. The
  // sampling time beside it does fit, so one stream covers both sizes.
  plan.analysisTime = std::int64_t{40000000000};  // beyond 32 bits: always escaped
  QByteArray stream = stgwrite::passportStream(plan, 1);
  CPassport p = readPassport(stream);
  EXPECT_EQ(p.samplingTime, kMarch5th2021);
  EXPECT_EQ(p.analysisTime, std::int64_t{40000000000});
  // The escaped form of a small time reads the same.
  stgwrite::StreamBuilder escaped;
  // The second argument forces the escape on a value that would fit without it. The reader must
  // therefore go by the form it finds, not by the size of the value.
  escaped.time(kMarch5th2021, true);
  EXPECT_EQ(StreamReader(escaped.bytes()).readTime(), kMarch5th2021);
}

TEST(Passport, BadStreamsFailAndKeepWhatWasRead) {
  const PassportInput plan = test::sampleChromatogram().passport;
  const QByteArray good = stgwrite::passportStream(plan, 3);
  // The magic comes first in the stream, so changing byte 0 is enough to spoil it while the rest
  // stays valid.
  QByteArray wrongMagic = good;
  wrongMagic[0] = '\x00';
  struct Case {
    const char* what;
    QByteArray bytes;
    bool format;  // FormatError, otherwise EndOfFileError
  };
  // The first two streams are refused for what they say, the others for ending too early. Ten
  // bytes are the magic (4), the version (4) and the first two bytes of the sample name's string,
  // so that cut falls inside the first field.
  const Case cases[] = {
      {"version 4", stgwrite::passportStream(plan, 4), true},
      {"wrong magic", wrongMagic, true},
      {"empty", QByteArray(), false},
      {"cut inside the sample name", good.left(10), false},
      {"cut before the comment's end", good.left(good.size() - 40), false},
  };
  for (const Case& c : cases) {
    CPassport p;
    StreamReader reader(c.bytes);
    if (c.format) EXPECT_THROW(p.Read(reader, QStringLiteral("x")), FormatError) << c.what;
    else EXPECT_THROW(p.Read(reader, QStringLiteral("x")), EndOfFileError) << c.what;
    // The path is the sign of a complete read, so it must stay empty even when the reader got
    // through many fields before it failed.
    EXPECT_TRUE(p.filePath.isEmpty()) << c.what;
  }
  // Cut in the middle: the fields before it are read, the rest keep their defaults.
  CPassport partial;
  StreamReader cut(good.left(good.size() - 40));
  // The same cut as in the last case, now looking at the fields: the sample name, database number
  // and analysis time lie before the break, the sampling place and the extra values behind it.
  EXPECT_THROW(partial.Read(cut, QStringLiteral("x")), EndOfFileError);
  EXPECT_EQ(partial.sampleName, plan.sampleName);
  EXPECT_EQ(partial.databaseNumber, plan.databaseNumber);
  EXPECT_EQ(partial.analysisTime, plan.analysisTime);
  EXPECT_TRUE(partial.samplingPlace.isEmpty());
  EXPECT_EQ(partial.extraValue1, 0.0);

  // A string length beyond 0x7FFFFFFF characters is an archive error.
  const QByteArray huge = StreamBuilder().uint32(0xE04561CCu).int32(1).byte(0xFF).uint16(0xFFFF)
                              .uint32(0xFFFFFFFFu).uint64(0x80000000u).bytes();
  CPassport p;
  StreamReader reader(huge);
  EXPECT_THROW(p.Read(reader, QStringLiteral("x")), ArchiveError);
}

// ---- The summary text -----------------------------------------------------------------

CPassport summaryPassport() {
  // Values chosen so that the summary can be written out by hand. The comment has 300 characters,
  // more than the 255 the summary shows, and runs through the 32 letters from а to я over and
  // over, so a cut at the wrong place or a shifted text changes the result.
  CPassport p;
  p.sampleName = QStringLiteral("Проба 1");
  p.volume = 2;
  p.dilution = 1;
  p.norm = 100;
  p.samplingTime = kMarch5th2021;
  p.analysisTime = kMarch5th2021;
  p.samplingPoint = QStringLiteral("Цех");
  p.operatorName = QStringLiteral("Петров");
  p.method = QStringLiteral("М-1");
  p.duration = 12.5;
  p.seriesNumber = 3;
  p.eluent = QStringLiteral("гелий");
  p.reagent = QStringLiteral("водород");
  QString comment;
  for (int i = 0; i < 300; ++i) comment += QChar(u'а' + i % 32);
  p.comment = comment;
  return p;
}

// Compares the whole text, with its spacing, tabs and CR LF line ends. The sampling time is shown
// to the minute and the analysis time to the second, although both fields hold the same moment,
// and whole numbers appear without decimals.
TEST(PassportSummary, ElevenLinesOfStringOneHundredTwo) {
  NumericConventionGuard guard;
  // Set explicitly because the decimal separator follows the convention: the duration reads 12.5
  // here and 12,5 under the Russian one.
  setNumericConvention(NumericConvention::English);
  const CPassport p = summaryPassport();
  const QString expected =
      QStringLiteral("ПРОБА: \tПроба 1\r\n"
                     "Объём: 2        Разведение: 1        Норма: 100\r\n"
                     "Дата / Время: 05.03.21   14:07         Точка отбора:  Цех\r\n"
                     "\r\n"
                     "АНАЛИЗ\r\n"
                     "Оператор: Петров        Метод: М-1\r\n"
                     "Продолжительность: 12.5 мин        Номер в серии: 3\r\n"
                     "Дата / Время анализа: 05.03.21   14:07:09\r\n"
                     "Элюент: гелий        Реагент: водород\r\n"
                     "\r\n"
                     "КОММЕНТАРИЙ: ") +
      p.comment.left(255);
  EXPECT_EQ(p.SummaryText(), expected);
  const QStringList lines = p.SummaryText().split(QStringLiteral("\r\n"));
  // ASSERT rather than EXPECT, since the next line indexes lines[10] and must not run on a shorter
  // list.
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[10].size(), QStringLiteral("КОММЕНТАРИЙ: ").size() + 255);
}

TEST(PassportSummary, NumbersFollowTheSeparatorInForce) {
  NumericConventionGuard guard;
  setNumericConvention(NumericConvention::Russian);
  CPassport p = summaryPassport();
  p.volume = 0.25;
  p.dilution = 1e-7;
  const QStringList lines = p.SummaryText().split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines[1], QStringLiteral("Объём: 0,25        Разведение: 1e-07        Норма: 100"));
  EXPECT_EQ(lines[6], QStringLiteral("Продолжительность: 12,5 мин        Номер в серии: 3"));
}

// At both ends of the 64-bit range the year does not fit the int in std::tm, so the conversion to
// local time fails and dashes stand in, in the same layout as a real time. The value -1 must not
// be mistaken for an error, although mktime returns it for one: it is the second before the epoch.
// The expected 02:59:59 and 03:00:00 hold where local time was three hours ahead of UTC in 1970.
TEST(PassportSummary, TimesTheLocalTimeRejectsArePlaceholders) {
  CPassport p = summaryPassport();
  struct Case {
    std::int64_t time;
    QString sampling;
    QString analysis;
  };
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::max(), QStringLiteral("--.--.--   --:--"),
       QStringLiteral("--.--.--   --:--:--")},
      {std::numeric_limits<std::int64_t>::min(), QStringLiteral("--.--.--   --:--"),
       QStringLiteral("--.--.--   --:--:--")},
      // Within the platform's range, however odd: shown.
      {-1, QStringLiteral("01.01.70   02:59"), QStringLiteral("01.01.70   02:59:59")},
      {0, QStringLiteral("01.01.70   03:00"), QStringLiteral("01.01.70   03:00:00")},
  };
  for (const Case& c : cases) {
    p.samplingTime = c.time;
    p.analysisTime = c.time;
    const QStringList lines = p.SummaryText().split(QStringLiteral("\r\n"));
    // The lines are still 11 with placeholders, so indexes 2 and 7 below are valid.
    ASSERT_EQ(lines.size(), 11) << c.time;
    EXPECT_EQ(lines[2], QStringLiteral("Дата / Время: ") + c.sampling + QStringLiteral("         Точка отбора:  Цех"))
        << c.time;
    EXPECT_EQ(lines[7], QStringLiteral("Дата / Время анализа: ") + c.analysis) << c.time;
  }
}

// A new passport's sampling day is the local midnight of today, also on the days the
// clocks change: compared with mktime over two years in zones that changed their clocks
// at midnight (São Paulo until 2019), at 02:00 (New York) and not at all (Moscow).
TEST(Passport, TheLocalMidnightOfADayAsMktimeFindsIt) {
  // The reference takes the local fields of the moment, clears the time of day and converts back.
  // tm_isdst is set to -1 so that mktime works out the offset for midnight itself. Keeping the
  // flag of the original moment would be an hour off on a change day: noon in New York on 12 March
  // 2017 is summer time, but the midnight before it is not.
  const auto byMktime = [](std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local {};
    localtime_r(&t, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
  };
  for (const char* zone : {"America/Sao_Paulo", "America/New_York", "Europe/Moscow"}) {
    test::ScopedEnv tz("TZ", QByteArray(zone));
    // localtime_r need not look at TZ again by itself, so the new zone is taken over explicitly
    // before the first conversion.
    tzset();
    // The step is an hour and seven seconds, so the samples drift through the minutes of the hour
    // instead of meeting each day at the same moments. That makes 17,486 moments for each zone.
    for (std::int64_t t = 1483228800; t < 1546300800; t += 3607)  // 2017 and 2018
      ASSERT_EQ(localMidnightOf(t), byMktime(t)) << zone << " " << t;
  }
  // The scoped TZ value is gone by now. Without this call the C library could carry on with the
  // last zone of the loop in later tests.
  tzset();
}

// ---- Reading a file's passport alone ------------------------------------------------------

TEST(PassportFromFile, ReadsTheNamedStreamOrReportsFalse) {
  test::TempDir dir;
  stgwrite::ChromatogramInput plan = test::sampleChromatogram();
  const QString good = dir.file(QStringLiteral("good.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(good, plan));
  CPassport p;
  ASSERT_TRUE(p.ReadFromFile(good, QStringLiteral("Passport")));
  EXPECT_EQ(p.sampleName, plan.passport.sampleName);
  EXPECT_EQ(p.filePath, good);

  // A well-formed compound file that merely lacks the stream, to set this failure apart from a
  // file that cannot be parsed at all.
  plan.omit = {QStringLiteral("Passport")};
  const QString noPassport = dir.file(QStringLiteral("nopassport.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(noPassport, plan));
  const QString text = dir.write(QStringLiteral("text.stg"), QByteArray("not a compound file\n"));
  struct Case {
    const char* what;
    QString path;
    QString stream;
  };
  // The failures arise at different depths: opening the path, parsing the container, finding the
  // stream, and reading its content. In the last case the stream exists but belongs to the peak
  // table, so the passport reader itself refuses it, and that error must not escape either.
  const Case cases[] = {
      {"not a compound file", text, QStringLiteral("Passport")},
      {"missing file", dir.file(QStringLiteral("none.stg")), QStringLiteral("Passport")},
      {"a folder", dir.path(), QStringLiteral("Passport")},
      {"no passport stream", noPassport, QStringLiteral("Passport")},
      {"a stream that is not a passport", good, QStringLiteral("Table")},
  };
  for (const Case& c : cases) {
    CPassport q;
    // Starts as true so that a call that throws, and so assigns nothing, also fails the check for
    // false.
    bool result = true;
    EXPECT_NO_THROW(result = q.ReadFromFile(c.path, c.stream)) << c.what;
    EXPECT_FALSE(result) << c.what;
    EXPECT_TRUE(q.filePath.isEmpty()) << c.what;
  }

  // A file held open elsewhere (exclusively) cannot be read until it is released.
  CompoundFile holder;
  // The holder and the reader below live in the same process, so the lock has to count between two
  // opens within one process, not just between programs.
  ASSERT_TRUE(holder.open(good));
  CPassport locked;
  EXPECT_FALSE(locked.ReadFromFile(good, QStringLiteral("Passport")));
  holder.close();
  // The same object as in the refused attempt: a failure must leave it fit for another try.
  EXPECT_TRUE(locked.ReadFromFile(good, QStringLiteral("Passport")));
}

// A file of up to 1 MiB is parsed in memory read page by page, a larger one through a
// buffered stream: every size gives its passport and its whole signal, and holds the
// exclusive lock while open.
TEST(PassportFromFile, SmallAndLargeFilesReadAlikeAndStayLockedWhileOpen) {
  test::TempDir dir;
  // A sample takes four bytes, so the signals have 2,400, 100,000, 400,000 and 1,200,000 bytes.
  // Only the last exceeds 1 MiB, which is 1,048,576, and goes through the buffered stream.
  for (const int samples : {600, 25000, 100000, 300000}) {  // 2.4 kB (one page) to 1.2 MB of signal
    SCOPED_TRACE(samples);
    stgwrite::ChromatogramInput plan = test::sampleChromatogram(samples);
    const QString path = dir.file(QStringLiteral("run%1.stg").arg(samples));
    ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
    CompoundFile holder;
    CompoundFile::FileStatus status;
    ASSERT_TRUE(holder.open(path, &status));
    EXPECT_TRUE(status.known && status.regular && !status.directory);
    // Compared in whole seconds, so a difference in how the two sides treat fractions of a second
    // cannot fail the test.
    EXPECT_EQ(static_cast<qint64>(status.modifiedMs / 1000), QFileInfo(path).lastModified().toSecsSinceEpoch());
    const std::optional<std::uint64_t> signalSize = holder.streamSize(QStringLiteral("Raw_data"));
    ASSERT_TRUE(signalSize.has_value());
    // A lower bound only: the samples alone take this much, and the stream may hold more than the
    // samples. The next check ties the reported size to the bytes actually delivered.
    EXPECT_GE(*signalSize, static_cast<std::uint64_t>(samples) * 4);
    EXPECT_EQ(holder.readStream(QStringLiteral("Raw_data")).size(), static_cast<qsizetype>(*signalSize));
    CPassport locked;
    EXPECT_FALSE(locked.ReadFromFile(path, QStringLiteral("Passport")));
    holder.close();
    CPassport p;
    ASSERT_TRUE(p.ReadFromFile(path, QStringLiteral("Passport")));
    EXPECT_EQ(p.sampleName, plan.passport.sampleName);
    EXPECT_EQ(p.analysisTime, plan.passport.analysisTime);
    CChmFile whole;
    // Open answers 1 on success. The holder was closed above, otherwise its lock would stand in
    // the way here as well.
    EXPECT_EQ(whole.Open(path), 1);
    EXPECT_EQ(whole.signal.samples, plan.samples);
    // Read whole at the first read (as on a network share): the same bytes, the same lock.
    // Another file of the size read just before leaves other bytes in the memory reused.
    stgwrite::ChromatogramInput other = plan;
    // Changes the value of a sample unless it is -0.5 (3 becomes -4) and keeps the count, so the
    // second file has the same size but a different signal.
    for (float& sample : other.samples) sample = -sample - 1.0f;
    const QString otherPath = dir.file(QStringLiteral("other%1.stg").arg(samples));
    ASSERT_TRUE(stgwrite::writeChromatogram(otherPath, other));
    CompoundFile paged, atOnce;
    ASSERT_TRUE(paged.open(path));
    const QByteArray pagedSignal = paged.readStream(QStringLiteral("Raw_data"));
    paged.close();
    ASSERT_TRUE(paged.open(otherPath));
    // Guards the comparison below: if both files held the same signal, leftover bytes of the other
    // file could not be told from the right ones.
    EXPECT_NE(paged.readStream(QStringLiteral("Raw_data")), pagedSignal);
    paged.close();
    // The last argument asks for the file to be read whole at once; the null pointer and the empty
    // callback leave out the status and the caller's say. The other file must be closed before
    // this, and was the last one read.
    ASSERT_TRUE(atOnce.open(path, nullptr, {}, true));
    EXPECT_EQ(atOnce.readStream(QStringLiteral("Raw_data")), pagedSignal);
    CPassport lockedToo;
    EXPECT_FALSE(lockedToo.ReadFromFile(path, QStringLiteral("Passport"), nullptr, {}, true));
    atOnce.close();
    CPassport wholeFile;
    ASSERT_TRUE(wholeFile.ReadFromFile(path, QStringLiteral("Passport"), nullptr, {}, true));
    EXPECT_EQ(wholeFile.sampleName, plan.passport.sampleName);
  }
}

// What the opening learns of a file's status, and the caller's say before it is locked;
// the same whether the status is asked for (a local disk) or taken as the opening brought
// it (`whole`, a network share).
TEST(PassportFromFile, TheOpeningTellsTheFilesStatusAndCanBeRefusedBeforeTheLock) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("run.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, test::sampleChromatogram()));
  struct stat st {};
  // The system's own answer, taken after the file was written, serves as an independent reference
  // for the inode, device and modification time below.
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "paged");
    CompoundFile file;
    CompoundFile::FileStatus status;
    // A folder cannot be opened as a compound file, yet its status is filled in, so a caller can
    // tell it from a missing path.
    EXPECT_FALSE(file.open(dir.path(), &status, {}, whole));
    EXPECT_TRUE(status.known && status.directory && !status.regular);
    // The status object still says known from the folder. A failed opening has to reset it, or the
    // caller would take the folder's data for this path's.
    EXPECT_FALSE(file.open(dir.file(QStringLiteral("none.stg")), &status, {}, whole));
    EXPECT_FALSE(status.known);
    // Refused by the caller: not read, and not left locked.
    CompoundFile::FileStatus asked;
    CPassport refused;
    // The callback gets the status before anything is read and refuses by returning false, which
    // reaches the caller as an ordinary false. Copying the argument to asked proves that it was
    // called and with what.
    EXPECT_FALSE(refused.ReadFromFile(path, QStringLiteral("Passport"), &status,
                                      [&asked](const CompoundFile::FileStatus& s) {
                                        asked = s;
                                        return false;
                                      },
                                      whole));
    EXPECT_TRUE(asked.known && asked.regular && !asked.directory);
    EXPECT_EQ(asked.inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(asked.device, static_cast<std::uint64_t>(st.st_dev));
    // Nanoseconds are cut down to milliseconds, not rounded: 5 s and 999,999,999 ns give 5999.
    EXPECT_EQ(asked.modifiedMs, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    EXPECT_TRUE(refused.filePath.isEmpty());
    // Opening succeeds only if the refused attempt left no lock behind. The file object belongs to
    // one pass of the loop, so its lock has to end with it for the second pass to get this far.
    EXPECT_TRUE(file.open(path, nullptr, {}, whole));
  }
}

}  // namespace
}  // namespace mirelka
