// mirelka-cli dump: the JSON object (keys, integers, shortest round-trip numbers, null,
// escapes), the same values whichever compound-file writer made the file, the text for
// people, and the exit statuses.

#include "ChromatogramFixtures.h"

#include "chromatogram/CChmFile.h"
#include "cli/Cli.h"
#include "platform/SystemError.h"
#include "platform/NumericConventions.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cerrno>
#include <limits>

namespace mirelka {
namespace {

// The outcome of one run: the exit status and the two output texts, kept apart so that a test can
// require either to be empty.
struct Dump {
  int status;
  std::string out;
  std::string err;
};

// Runs the command inside the test process, with "dump" put before the arguments as on a command
// line. Each call has its own Io, so no text is left over from an earlier run.
Dump dump(const QStringList& args) {
  cli::Io io;
  const int status = cli::run(QStringList{QStringLiteral("dump")} + args, io);
  return {status, io.out, io.err};
}

// A parse error is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty object, and its own comparisons fail too.
QJsonObject parse(const std::string& out) {
  QJsonParseError error {};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << out;
  return doc.object();
}

// The text of a member's value as printed (up to the next ',' or '}' at the same level;
// numbers and literals only).
std::string token(const std::string& json, const std::string& key, std::size_t from = 0) {
  // The opening quote is part of the search, so "step" does not stop inside "secondStep". The
  // colon must follow the key directly, without a space.
  const std::string quoted = "\"" + key + "\":";
  const std::size_t at = json.find(quoted, from);
  // No number or literal looks like this, so a comparison with an absent key fails and shows why.
  if (at == std::string::npos) return "<missing>";
  const std::size_t begin = at + quoted.size();
  // For "flags":7, the result is 7. If no end character follows, the length becomes huge and
  // substr() cuts it at the end of the text.
  return json.substr(begin, json.find_first_of(",}]", begin) - begin);
}

// Qt returns the keys of an object in sorted order, so expected lists go through sorted() first.
// The order in which the keys are printed is not checked this way.
QStringList keys(const QJsonObject& o) { return o.keys(); }

QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// The expected values come from opening the same file with CChmFile, so the test compares the
// printing with the object and not with the plan.
TEST(DumpJson, HoldsEveryValueOfTheChromatogram) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("sample.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, test::sampleChromatogram()));
  CChmFile chm;
  ASSERT_EQ(chm.Open(path), 1);

  const Dump d = dump({path, QStringLiteral("--json")});
  EXPECT_EQ(d.status, 0);
  EXPECT_TRUE(d.err.empty());
  ASSERT_EQ(d.out.back(), '\n');
  EXPECT_EQ(d.out.find('\n'), d.out.size() - 1);  // one line
  const QJsonObject o = parse(d.out);
  // The whole key set is compared, so a key that is added, renamed or lost fails here.
  EXPECT_EQ(keys(o), sorted({"path", "opened", "signal", "peaks", "tableParams", "passport"}));
  EXPECT_EQ(o["path"].toString(), path);
  EXPECT_EQ(o["opened"], QJsonValue(true));

  const QJsonObject signal = o["signal"].toObject();
  EXPECT_EQ(signal["samples"].toInteger(), 600);
  EXPECT_EQ(signal["startTime"].toDouble(), chm.signal.startTime);
  EXPECT_EQ(signal["step"].toDouble(), chm.signal.step);
  EXPECT_EQ(signal["secondStep"].toDouble(), chm.secondStep);

  const QJsonArray peaks = o["peaks"].toArray();
  ASSERT_EQ(peaks.size(), static_cast<qsizetype>(chm.peaks.peaks.size()));
  for (qsizetype i = 0; i < peaks.size(); ++i) {
    const QJsonObject p = peaks[i].toObject();
    const PeakRecord& r = chm.peaks.peaks[static_cast<std::size_t>(i)];
    EXPECT_EQ(keys(p), sorted({"ordinal", "name", "startTime", "endTime", "concentration", "nextPeak",
                               "previousPeak", "flags", "retentionTime", "area", "height", "baselineStart",
                               "baselineEnd", "params"}));
    EXPECT_EQ(p["ordinal"].toInteger(), r.ordinal);
    EXPECT_EQ(p["name"].toString(), r.name);
    // Doubles are compared without a tolerance: shortest round-trip text must read back to exactly
    // the same value.
    EXPECT_EQ(p["startTime"].toDouble(), r.startTime);
    EXPECT_EQ(p["endTime"].toDouble(), r.endTime);
    EXPECT_EQ(p["concentration"].toDouble(), r.concentration);
    EXPECT_EQ(p["nextPeak"].toInteger(), r.nextPeak);
    EXPECT_EQ(p["previousPeak"].toInteger(), r.previousPeak);
    EXPECT_EQ(p["flags"].toInteger(), r.flags);
    EXPECT_EQ(p["retentionTime"].toDouble(), r.retentionTime);
    EXPECT_EQ(p["area"].toDouble(), r.area);
    EXPECT_EQ(p["height"].toDouble(), r.height);
    EXPECT_EQ(p["baselineStart"].toDouble(), r.baselineStart);
    EXPECT_EQ(p["baselineEnd"].toDouble(), r.baselineEnd);
    const QJsonArray params = p["params"].toArray();
    ASSERT_EQ(params.size(), static_cast<qsizetype>(r.params.size()));
    for (qsizetype k = 0; k < params.size(); ++k) {
      EXPECT_EQ(params[k].toObject()["name"].toString(), r.params[static_cast<std::size_t>(k)].name);
      EXPECT_EQ(params[k].toObject()["value"].toString(), r.params[static_cast<std::size_t>(k)].value);
    }
  }
  // The first sample peak has two parameters. This makes sure that the loop over parameters above
  // really compared something.
  EXPECT_EQ(peaks[0].toObject()["params"].toArray().size(), 2);
  const QJsonArray tableParams = o["tableParams"].toArray();
  ASSERT_EQ(tableParams.size(), 1);
  EXPECT_EQ(tableParams[0].toObject()["name"].toString(), QStringLiteral("Метод"));
  EXPECT_EQ(tableParams[0].toObject()["value"].toString(), QStringLiteral("ПНД Ф"));

  const QJsonObject p = o["passport"].toObject();
  const CPassport& pp = chm.passport;
  // The passport's members are listed in three groups by JSON type, since each group is read and
  // checked in its own way.
  const std::pair<const char*, QString> texts[] = {
      {"sampleName", pp.sampleName},     {"extraText2", pp.extraText2},       {"detector", pp.detector},
      {"method", pp.method},             {"eluent", pp.eluent},               {"reagent", pp.reagent},
      {"operatorName", pp.operatorName}, {"filePath", pp.filePath},           {"samplingPoint", pp.samplingPoint},
      {"column", pp.column},             {"samplingPlace", pp.samplingPlace}, {"extraText1", pp.extraText1},
      {"comment", pp.comment}};
  for (const auto& [key, value] : texts) EXPECT_EQ(p[key].toString(), value) << key;
  const std::pair<const char*, long long> integers[] = {
      {"seriesNumber", pp.seriesNumber},   {"isCalibration", pp.isCalibration},
      {"channelCount", pp.channelCount},   {"columnNumber", pp.columnNumber},
      {"databaseNumber", pp.databaseNumber}, {"samplingTime", pp.samplingTime},
      {"analysisTime", pp.analysisTime}};
  for (const auto& [key, value] : integers) {
    EXPECT_EQ(p[key].toInteger(), value) << key;
    // toInteger() would also accept a number printed as 4.0 or with an exponent. The raw text must
    // be the plain digits.
    EXPECT_EQ(token(d.out, key), std::to_string(value)) << key;  // written as an integer
  }
  const std::pair<const char*, double> doubles[] = {
      {"volume", pp.volume},
      {"dilution", pp.dilution},
      {"norm", pp.norm},
      {"duration", pp.duration},
      {"columnDiameter", pp.columnDiameter},
      {"columnLength", pp.columnLength},
      {"grainSize", pp.grainSize},
      {"columnTm", pp.columnTm},
      {"eluentFlow", pp.eluentFlow},
      {"eluentTemperature", pp.eluentTemperature},
      {"eluentPressure", pp.eluentPressure},
      {"reagentFlow", pp.reagentFlow},
      {"reagentTemperature", pp.reagentTemperature},
      {"reagentPressure", pp.reagentPressure},
      {"extraValue1", pp.extraValue1},
      {"extraValue2", pp.extraValue2}};
  for (const auto& [key, value] : doubles) EXPECT_EQ(p[key].toDouble(), value) << key;
  // The groups hold 13 + 7 + 16 = 36 members. A passport key that is in none of them makes the
  // sizes differ, so a new key has to be added to a group as well.
  EXPECT_EQ(p.size(), static_cast<qsizetype>(std::size(texts) + std::size(integers) + std::size(doubles)));
  // The loops compare only with what the reader returned; this ties one value to the number that
  // was written.
  EXPECT_EQ(p["samplingTime"].toInteger(), test::kMarch5th2021);
  EXPECT_EQ(token(d.out, "ordinal"), "0");
  // The search starts at the ordinal of peak 1, so the next flags are those of the same peak. This
  // needs the ordinal to be printed before the flags. With four peaks, "ordinal":1 cannot match a
  // 10.
  EXPECT_EQ(token(d.out, "flags", d.out.find("\"ordinal\":1")), "7");
}

TEST(DumpJson, NumbersAreShortestRoundTripNullWhenNotFinite) {
  test::TempDir dir;
  stgwrite::ChromatogramInput plan = test::sampleChromatogram(100);
  // One ordinary window, one that starts at NaN, and one that starts at minus infinity and ends at
  // a very large finite time.
  plan.peaks = {test::window(1, 2), test::window(std::numeric_limits<double>::quiet_NaN(), 3),
                test::window(-std::numeric_limits<double>::infinity(), 1e300)};
  // The three concentrations try different lengths and sizes: 0.1 needs one digit, 1.0 / 3 needs
  // sixteen, and -2.5e-310 is below the smallest normal double.
  plan.peaks[0].concentration = 0.1;
  plan.peaks[1].concentration = 1.0 / 3;
  plan.peaks[2].concentration = -2.5e-310;
  // The fraction .125 is exact in binary. All twelve digits must appear, which a six-digit default
  // precision would lose.
  plan.passport.volume = 123456789.125;
  const QString path = dir.file(QStringLiteral("numbers.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));

  NumericConventionGuard guard;
  setNumericConvention(NumericConvention::Russian);  // JSON does not follow the separator
  const Dump d = dump({QStringLiteral("--json"), path});
  ASSERT_EQ(d.status, 0);
  // Each offset marks the start of one peak's values, and token() then takes the first matching
  // key after it. "startTime" also occurs in the signal, so a search from the beginning could find
  // the wrong one.
  const std::size_t p0 = d.out.find("\"ordinal\":0");
  const std::size_t p1 = d.out.find("\"ordinal\":1");
  const std::size_t p2 = d.out.find("\"ordinal\":2");
  EXPECT_EQ(token(d.out, "concentration", p0), "0.1");
  EXPECT_EQ(token(d.out, "concentration", p1), "0.3333333333333333");
  EXPECT_EQ(token(d.out, "concentration", p2), "-2.5e-310");
  EXPECT_EQ(token(d.out, "startTime", p1), "null");
  // A start time of NaN carries over into the computed retention time, which then has to be null
  // too.
  EXPECT_EQ(token(d.out, "retentionTime", p1), "null");
  EXPECT_EQ(token(d.out, "startTime", p2), "null");
  EXPECT_EQ(token(d.out, "endTime", p2), "1e+300");
  EXPECT_EQ(token(d.out, "volume"), "123456789.125");
  EXPECT_EQ(token(d.out, "norm"), "100");
  // Repeats the float arithmetic of the time axis. The step is a rounded difference with many
  // digits, so the test reads the text back instead of spelling it out.
  const float t0 = 0.25f;
  const float t1 = t0 + 0.05f;
  EXPECT_EQ(std::strtod(token(d.out, "step").c_str(), nullptr), double(t1 - t0));  // reads back
  EXPECT_TRUE(parse(d.out)["peaks"].isArray());
}

TEST(DumpJson, StringsAreEscaped) {
  test::TempDir dir;
  stgwrite::ChromatogramInput plan = test::sampleChromatogram(100);
  plan.passport.utf16Strings = true;
  plan.passport.sampleName = QString::fromUtf16(u"a\"b\\c\nd\te\u0001f\u001fЖ\u007f/");
  const QString path = dir.file(QStringLiteral("escape.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  const Dump d = dump({path, QStringLiteral("--json")});
  ASSERT_EQ(d.status, 0);
  EXPECT_NE(d.out.find(R"("sampleName":"a\"b\\c\nd\te\u0001f\u001fЖ\u007f/")"), std::string::npos) << d.out;
  EXPECT_EQ(parse(d.out)["passport"].toObject()["sampleName"].toString(), plan.passport.sampleName);
}

TEST(DumpJson, SameValuesWhicheverWriterMadeTheFile) {
  // Streams below the 4,096-byte mini-stream cutoff, and a signal and a table above it.
  stgwrite::ChromatogramInput small = test::sampleChromatogram(600);
  // 3,000 samples take 12,000 bytes as floats, while 600 take 2,400, so the two signals lie on
  // either side of the cutoff.
  stgwrite::ChromatogramInput large = test::sampleChromatogram(3000);
  const stgwrite::PeakInput first = large.peaks[0];
  // The extra peaks bring the table above the cutoff as well. Their windows run from 1 to 1.5 up
  // to 150 to 150.5, the last one ending after the final sample at 150.2.
  for (int i = 0; i < 150; ++i) {
    stgwrite::PeakInput p = first;
    p.startTime = 1 + i;
    p.endTime = 1.5 + i;
    p.name = QStringLiteral("пик %1").arg(i);
    large.peaks.push_back(p);
  }
  for (const stgwrite::ChromatogramInput& plan : {small, large}) {
    const std::vector<stgwrite::Stream> streams = stgwrite::chromatogramStreams(plan);
    const bool isLarge = &plan != &small && plan.samples.size() == 3000;
    if (isLarge) {
      // Streams come in the order Raw_data, Time, Table, Passport, so 0 is the signal and 2 is the
      // table. If the sizes changed, the test would no longer cover both kinds of storage, hence
      // these checks.
      EXPECT_GT(streams[0].second.size(), 4096);
      EXPECT_GT(streams[2].second.size(), 4096);
    } else {
      for (const stgwrite::Stream& s : streams) EXPECT_LT(s.second.size(), 4096) << s.first.toStdString();
    }
    test::TempDir dir;
    struct Writer {
      const char* name;
      std::function<bool(const QString&)> write;
    };
    // The lambdas refer to the streams of this round and are called only within it.
    const Writer writers[] = {
        {"libgsf", [&](const QString& p) { return stgwrite::writeWithGsf(p, streams); }},
        {"own, 512-byte sectors",
         [&](const QString& p) { return stgwrite::writeCompoundFile(p, streams, {512, stgwrite::Damage::None, {}}); }},
        {"own, 4096-byte sectors",
         [&](const QString& p) { return stgwrite::writeCompoundFile(p, streams, {4096, stgwrite::Damage::None, {}}); }},
    };
    std::string reference;
    int n = 0;
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.name) + (isLarge ? ", large" : ", small"));
      const QString path = dir.file(QStringLiteral("w%1.stg").arg(n++));
      ASSERT_TRUE(w.write(path));
      Dump d = dump({path, QStringLiteral("--json")});
      EXPECT_EQ(d.status, 0);
      // The path is the only difference allowed.
      const std::string quotedPath = "\"" + path.toStdString() + "\"";
      // The path occurs both at the top level and as the passport's filePath, so the search
      // repeats until none is left. It ends because the replacement does not contain the path.
      for (std::size_t at; (at = d.out.find(quotedPath)) != std::string::npos;)
        d.out.replace(at, quotedPath.size(), "\"PATH\"");
      EXPECT_EQ(parse(d.out)["peaks"].toArray().size(), static_cast<qsizetype>(plan.peaks.size()));
      // The first writer's output becomes the reference for this plan, and the other two must
      // match it character for character.
      if (reference.empty()) reference = d.out;
      else EXPECT_EQ(d.out, reference);
    }
  }
}

// Three statuses are told apart: 2 for wrong arguments, 1 for a file that was not read or only
// partly read, and 0 for success.
TEST(DumpCommand, ExitStatuses) {
  test::TempDir dir;
  const QString good = dir.file(QStringLiteral("good.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(good, test::sampleChromatogram(100)));
  stgwrite::ChromatogramInput noPassport = test::sampleChromatogram(100);
  noPassport.omit = {QStringLiteral("Passport")};
  const QString partial = dir.file(QStringLiteral("partial.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(partial, noPassport));
  const QString missing = dir.file(QStringLiteral("missing.stg"));

  struct Case {
    QStringList args;
    int status;
  };
  // The cases are no arguments, an option without a path, two paths, an unknown option and a
  // repeated one. Where a path is given, it names a sound file, so only the arguments can cause
  // the failure.
  const Case usage[] = {{{}, 2},
                        {{QStringLiteral("--json")}, 2},
                        {{good, good}, 2},
                        {{QStringLiteral("--bogus"), good}, 2},
                        {{good, QStringLiteral("--json"), QStringLiteral("--json")}, 2}};
  for (const Case& c : usage) {
    const Dump d = dump(c.args);
    EXPECT_EQ(d.status, c.status) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(d.out.empty());
    // This must stop the test before the next line: for an empty text, size() - 1 wraps round to
    // npos, which equals the result of a failed find(), and the one-line check would pass.
    ASSERT_FALSE(d.err.empty());
    EXPECT_EQ(d.err.find('\n'), d.err.size() - 1) << d.err;
  }

  EXPECT_EQ(dump({good}).status, 0);
  EXPECT_EQ(dump({QStringLiteral("--json"), good}).status, 0);

  // A file that did not open completely: status 1, and the JSON of what was read.
  const Dump part = dump({partial, QStringLiteral("--json")});
  EXPECT_EQ(part.status, 1);
  const QJsonObject o = parse(part.out);
  EXPECT_EQ(o["opened"], QJsonValue(false));
  // The passport is read last, so all four peaks are present although the opening failed.
  EXPECT_EQ(o["peaks"].toArray().size(), 4);
  EXPECT_EQ(o["passport"].toObject()["filePath"].toString(), QString());
  EXPECT_FALSE(part.err.empty());

  // A file the system could not read: status 1, nothing shown as its content, the reason told.
  const Dump none = dump({missing, QStringLiteral("--json")});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.out.empty()) << none.out;
  // The reason is built from ENOENT with the program's own function, so the test does not fix the
  // system's wording.
  EXPECT_EQ(none.err, QStringLiteral("mirelka-cli: dump: '%1' could not be read: %2\n")
                          .arg(missing, systemErrorText(ENOENT))
                          .toStdString());
}

TEST(DumpCommand, TextForPeople) {
  test::TempDir dir;
  const QString path = dir.file(QStringLiteral("text.stg"));
  const stgwrite::ChromatogramInput plan = test::sampleChromatogram(600);
  ASSERT_TRUE(stgwrite::writeChromatogram(path, plan));
  const Dump d = dump({path});
  ASSERT_EQ(d.status, 0);
  const QString out = QString::fromStdString(d.out);
  EXPECT_FALSE(out.contains(u'\r'));
  EXPECT_TRUE(out.contains(QStringLiteral("ПРОБА: \tПроба №3\n")));
  // The analysis time is 3,600 seconds after 14:07:09, hence 15:07:09. The text shows local time,
  // so the result depends on the Moscow time zone set for the tests.
  EXPECT_TRUE(out.contains(QStringLiteral("Дата / Время анализа: 05.03.21   15:07:09\n")));
  EXPECT_TRUE(out.contains(QStringLiteral("Signal: 600 samples, start time 0.25, step 0.05")));
  EXPECT_TRUE(out.contains(QStringLiteral("Peaks: 4")));
  // The fourth peak has no name. Every text contains the empty string, so checking it would prove
  // nothing.
  for (const stgwrite::PeakInput& p : plan.peaks)
    if (!p.name.isEmpty()) {
      EXPECT_TRUE(out.contains(p.name)) << p.name.toStdString();
    }
}

}  // namespace
}  // namespace mirelka
