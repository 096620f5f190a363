// The stream value encoding and the four streams of a chromatogram file, byte by byte.

#include "stgwrite/StgWrite.h"

#include "GsfReadBack.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace mirelka::stgwrite;
using mirelka::test::cp1251;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }  // spaces are skipped

std::string show(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// One row of a byte table. build is a function, so the bytes are made inside expectCases, where a
// mismatch is reported together with what.
struct BytesCase {
  const char* what;
  std::function<QByteArray()> build;
  QByteArray expected;
};

// Uses EXPECT, so a failing row does not hide the rows after it.
void expectCases(const std::vector<BytesCase>& cases) {
  for (const BytesCase& c : cases) {
    const QByteArray got = c.build();
    EXPECT_EQ(got, c.expected) << c.what << ": got " << show(got) << ", want " << show(c.expected);
  }
}

// Copies rather than casts, because a field may sit at an offset not aligned for a double. The
// caller must make sure that at + 8 lies within bytes.
double doubleAt(const QByteArray& bytes, qsizetype at) {
  double v = 0;
  std::memcpy(&v, bytes.constData() + at, sizeof v);  // the test host is little-endian too
  return v;
}

std::int32_t int32At(const QByteArray& bytes, qsizetype at) {
  std::int32_t v = 0;
  std::memcpy(&v, bytes.constData() + at, sizeof v);
  return v;
}

// Fixes the primitives that the later tests build on. 1.5f is 0x3FC00000, hence 00 00 C0 3F. The
// padding row is 4 + 1 + 2 + 4 = 11 bytes: a compiler-aligned struct of the same fields would be
// longer.
TEST(StreamBuilder, NumbersAreLittleEndianAndPacked) {
  expectCases({
      {"int32 -2", [] { return StreamBuilder().int32(-2).bytes(); }, hex("FE FF FF FF")},
      {"int32", [] { return StreamBuilder().int32(0x12345678).bytes(); }, hex("78 56 34 12")},
      {"uint32", [] { return StreamBuilder().uint32(0xE04561CCu).bytes(); }, hex("CC 61 45 E0")},
      {"uint16", [] { return StreamBuilder().uint16(0x1234).bytes(); }, hex("34 12")},
      {"uint64", [] { return StreamBuilder().uint64(0x0102030405060708ull).bytes(); }, hex("08 07 06 05 04 03 02 01")},
      {"byte", [] { return StreamBuilder().byte(0xAB).bytes(); }, hex("AB")},
      {"float32 1.5", [] { return StreamBuilder().float32(1.5f).bytes(); }, hex("00 00 C0 3F")},
      {"float64 -2", [] { return StreamBuilder().float64(-2.0).bytes(); }, hex("00 00 00 00 00 00 00 C0")},
      {"float64 0.1", [] { return StreamBuilder().float64(0.1).bytes(); }, hex("9A 99 99 99 99 99 B9 3F")},
      {"no padding between values", [] { return StreamBuilder().int32(1).byte(2).uint16(3).float32(0).bytes(); },
       hex("01 00 00 00 02 03 00 00 00 00 00")},
      {"raw bytes as they are", [] { return StreamBuilder().byte(9).raw(hex("00 FF 10")).bytes(); }, hex("09 00 FF 10")},
  });
}

// A time is either a plain int32 (4 bytes) or the escape word 0x8000000A followed by the value as
// int64 (12 bytes). 3000000000 is 0xB2D05E00, too big for a signed int32, so it takes the long
// form. The second argument asks for the long form even where the short one would do.
TEST(StreamBuilder, TimesUseTheEscapeOnlyWhenNeeded) {
  expectCases({
      {"escaped zero: the epoch", [] { return StreamBuilder().time(0, true).bytes(); },
       hex("0A 00 00 80 00 00 00 00 00 00 00 00")},
      {"minus one second", [] { return StreamBuilder().time(-1).bytes(); }, hex("FF FF FF FF")},
      {"a 2021 moment", [] { return StreamBuilder().time(1614942429).bytes(); }, hex("DD 10 42 60")},
      {"the int32 minimum fits", [] { return StreamBuilder().time(INT32_MIN).bytes(); }, hex("00 00 00 80")},
      {"beyond int32", [] { return StreamBuilder().time(3000000000LL).bytes(); },
       hex("0A 00 00 80 00 5E D0 B2 00 00 00 00")},
      {"far before 1970", [] { return StreamBuilder().time(-5000000000LL).bytes(); },
       hex("0A 00 00 80 00 0E FA D5 FE FF FF FF")},
      // The one int32 value that would read as the escape.
      {"the escape's own value", [] { return StreamBuilder().time(-2147483638LL).bytes(); },
       hex("0A 00 00 80 0A 00 00 80 FF FF FF FF")},
      {"escape forced on a small value", [] { return StreamBuilder().time(5, true).bytes(); },
       hex("0A 00 00 80 05 00 00 00 00 00 00 00")},
  });
}

// A length too big for its field, or forced wider, is announced by filling the narrower field with
// ones: FF then a word, FF FF FF then a dword, seven FF then a qword. UTF-16 text starts with FF
// FE FF, that is FF and the word 0xFFFE, after which the length starts over from the byte form.
// That length counts 16-bit units, not bytes: "abc" has 03 and six bytes of text.
TEST(StreamBuilder, StringPrefixForms) {
  expectCases({
      {"8-bit, byte prefix", [] { return StreamBuilder().ansiBytes("abcde").bytes(); }, hex("05 61 62 63 64 65")},
      {"8-bit text through the code page", [] { return StreamBuilder().ansiString(QStringLiteral("Проба")).bytes(); },
       hex("05 CF F0 EE E1 E0")},
      {"empty 8-bit", [] { return StreamBuilder().ansiString(QString()).bytes(); }, hex("00")},
      {"word forced", [] { return StreamBuilder().ansiBytes("ab", PrefixForm::Word).bytes(); }, hex("FF 02 00 61 62")},
      {"dword forced", [] { return StreamBuilder().ansiBytes("ab", PrefixForm::Dword).bytes(); },
       hex("FF FF FF 02 00 00 00 61 62")},
      {"qword forced", [] { return StreamBuilder().ansiBytes("ab", PrefixForm::Qword).bytes(); },
       hex("FF FF FF FF FF FF FF 02 00 00 00 00 00 00 00 61 62")},
      {"byte forced", [] { return StreamBuilder().ansiBytes("ab", PrefixForm::Byte).bytes(); }, hex("02 61 62")},
      {"UTF-16, byte length", [] { return StreamBuilder().utf16String(QStringLiteral("abc")).bytes(); },
       hex("FF FE FF 03 61 00 62 00 63 00")},
      {"UTF-16 Cyrillic", [] { return StreamBuilder().utf16String(QStringLiteral("Мет")).bytes(); },
       hex("FF FE FF 03 1C 04 35 04 42 04")},
      {"UTF-16, word length forced", [] { return StreamBuilder().utf16String(QStringLiteral("ab"), true).bytes(); },
       hex("FF FE FF FF 02 00 61 00 62 00")},
      {"empty UTF-16", [] { return StreamBuilder().utf16String(QString()).bytes(); }, hex("FF FE FF 00")},
  });
}

// Tests the lengths on both sides of each switch of form. 254 is the last byte length, because FF
// in that place means that a wider field follows. A forced form is a minimum, not a limit: 300
// does not fit a byte, so the Byte request comes out as FF and the word 0x012C.
TEST(StreamBuilder, LongStringsTakeTheNarrowestFormThatCarriesThem) {
  struct Case {
    const char* what;
    std::function<QByteArray()> build;
    // Just the leading bytes are spelled out; textBytes is the size of what must follow them, in
    // bytes, so 254 UTF-16 characters give 508.
    QByteArray prefix;
    qsizetype textBytes;
  };
  // Shared by a row of the table and the check after the loop. Its prefix is the marker (3), FF
  // (1) and a word (2), so the text starts at byte 6.
  const QString utf16Of = QString(300, QChar(u'ж'));
  const Case cases[] = {
      {"254 bytes: byte", [] { return StreamBuilder().ansiBytes(QByteArray(254, 'x')).bytes(); }, hex("FE"), 254},
      {"255 bytes: word", [] { return StreamBuilder().ansiBytes(QByteArray(255, 'x')).bytes(); }, hex("FF FF 00"), 255},
      {"0xFFFD bytes: word", [] { return StreamBuilder().ansiBytes(QByteArray(0xFFFD, 'x')).bytes(); },
       hex("FF FD FF"), 0xFFFD},
      // A word of 0xFFFE would be read as the UTF-16 marker.
      {"0xFFFE bytes: dword", [] { return StreamBuilder().ansiBytes(QByteArray(0xFFFE, 'x')).bytes(); },
       hex("FF FF FF FE FF 00 00"), 0xFFFE},
      {"byte form widened", [] { return StreamBuilder().ansiBytes(QByteArray(300, 'x'), PrefixForm::Byte).bytes(); },
       hex("FF 2C 01"), 300},
      {"word form widened", [] { return StreamBuilder().ansiBytes(QByteArray(70000, 'x'), PrefixForm::Word).bytes(); },
       hex("FF FF FF 70 11 01 00"), 70000},
      {"UTF-16 254", [] { return StreamBuilder().utf16String(QString(254, QChar(u'ж'))).bytes(); }, hex("FF FE FF FE"),
       508},
      {"UTF-16 255", [] { return StreamBuilder().utf16String(QString(255, QChar(u'ж'))).bytes(); },
       hex("FF FE FF FF FF 00"), 510},
      {"UTF-16 300", [&] { return StreamBuilder().utf16String(utf16Of).bytes(); }, hex("FF FE FF FF 2C 01"), 600},
      {"UTF-16 0xFFFE is a length after the marker",
       [] { return StreamBuilder().utf16String(QString(0xFFFE, QChar(u'ж'))).bytes(); }, hex("FF FE FF FF FE FF"),
       2 * 0xFFFE},
      {"UTF-16 0xFFFF: dword", [] { return StreamBuilder().utf16String(QString(0xFFFF, QChar(u'ж'))).bytes(); },
       hex("FF FE FF FF FF FF FF FF 00 00"), 2 * 0xFFFF},
  };
  for (const Case& c : cases) {
    const QByteArray got = c.build();
    // The message shows 12 bytes at most, since the longest of these streams is over 128 KB.
    EXPECT_EQ(got.left(c.prefix.size()), c.prefix) << c.what << ": " << show(got.left(12));
    EXPECT_EQ(got.size(), c.prefix.size() + c.textBytes) << c.what;
  }
  // The characters follow the prefix as they are.
  EXPECT_EQ(StreamBuilder().utf16String(utf16Of).bytes().mid(6, 4), hex("36 04 36 04"));
}

// Both streams are bare float32 values with no header or count, so no samples means an empty
// stream.
TEST(Streams, RawDataAndTime) {
  EXPECT_EQ(rawDataStream({1.0f, -2.5f}), hex("00 00 80 3F 00 00 20 C0"));
  EXPECT_TRUE(rawDataStream({}).isEmpty());
  EXPECT_EQ(timeStream(1.0f, 1.5f, 2.5f), hex("00 00 80 3F 00 00 C0 3F 00 00 20 40"));
}

// A legacy record has a fixed 112 bytes: three doubles (0 to 23), a 32-byte name field (24 to 55),
// the int32 link to the next peak (56 to 59) and 52 zero bytes. There is no header, so a peak's
// record starts at its index times 112.
TEST(Streams, LegacyRecordLayout) {
  PeakInput methane;
  methane.startTime = 1.25;
  methane.endTime = 5.5;
  methane.concentration = 0.75;
  methane.name = QStringLiteral("Метан");
  methane.nextPeak = 1;
  PeakInput longName;
  longName.name = QString(40, QChar(u'э'));

  const QByteArray table = legacyTableStream({methane, longName});
  // An ASSERT, because the offsets read below need both records to be there: 2 * 112 = 224.
  ASSERT_EQ(table.size(), 224);
  EXPECT_EQ(doubleAt(table, 0), 5.5);  // the end time comes first
  EXPECT_EQ(doubleAt(table, 8), 1.25);
  EXPECT_EQ(doubleAt(table, 16), 0.75);
  EXPECT_EQ(table.mid(24, 5), cp1251(QStringLiteral("Метан")));
  EXPECT_EQ(table.mid(29, 27), QByteArray(27, '\0'));
  EXPECT_EQ(int32At(table, 56), 1);
  EXPECT_EQ(table.mid(60, 52), QByteArray(52, '\0'));

  // The second record. Its name of 40 characters, each 0xFD in the code page, is longer than the
  // field.
  const QByteArray second = table.mid(112);
  EXPECT_EQ(second.mid(24, 31), QByteArray(31, '\xFD'));  // cut to 31 bytes...
  EXPECT_EQ(second.at(55), '\0');                        // ...and terminated
  // nextPeak was not set for this peak, so this is its default, -1, written as it is.
  EXPECT_EQ(int32At(second, 56), -1);
  EXPECT_TRUE(legacyTableStream({}).isEmpty());
}

// Compares the table versions with one another, using version 2, spelled out in full, as the base.
// A change to the record layout therefore shows first in that literal, and the later slices have
// to move with it.
TEST(Streams, TableVersions) {
  PeakInput peak;
  peak.startTime = 1.0;
  peak.endTime = 2.0;
  peak.concentration = 0.5;
  peak.name = QStringLiteral("ab");
  peak.flags = 7;
  peak.params = {{QStringLiteral("k"), QStringLiteral("v")}};
  const std::vector<Param> tableParams = {{QStringLiteral("t"), QStringLiteral("1")},
                                          {QStringLiteral("u"), QStringLiteral("2")}};

  // Eight signature bytes, the version and the peak count make the 16-byte header. The start time
  // (1.0) comes before the end time (2.0) here, the reverse of the legacy record. After the name
  // come the link, -1 by default, and the flags, 7. The parameters passed in leave no trace in
  // version 2.
  const QByteArray v2 = tableStream(2, {peak}, tableParams);
  EXPECT_EQ(v2, hex("11 FE 5F 12 45 8C D2 A2 02 00 00 00 01 00 00 00"
                    "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 E0 3F"
                    "02 61 62 FF FF FF FF 07 00 00 00"))
      << show(v2);

  struct Case {
    int version;
    qsizetype size;
  };
  // Header 16; record 24 + name 3 + link 4, flags 4 (from 2), its list 8 (from 3); the
  // table's list 12 (from 3). Version 5 is refused by readers but keeps a full body.
  for (const Case c : {Case{1, 47}, Case{2, 51}, Case{3, 71}, Case{4, 71}, Case{5, 71}, Case{0, 128}}) {
    // Version 0 is the odd one: its 128 bytes are the 16-byte header and one 112-byte legacy
    // record.
    const QByteArray bytes = tableStream(c.version, {peak}, tableParams);
    EXPECT_EQ(bytes.size(), c.size) << "version " << c.version;
    EXPECT_EQ(bytes.left(8), v2.left(8)) << "version " << c.version;
    EXPECT_EQ(int32At(bytes, 8), c.version);
    EXPECT_EQ(int32At(bytes, 12), 1);
  }
  const QByteArray v3 = tableStream(3, {peak}, tableParams);
  // 35 bytes is a whole version 2 record: 24 of doubles, 3 of name, 4 of link and 4 of flags.
  EXPECT_EQ(v3.mid(16, 35), v2.mid(16, 35));
  // A parameter list is an int32 count, then name and value as prefixed strings. The peak's own
  // list (one pair) comes before the table's (two pairs).
  EXPECT_EQ(v3.mid(51), hex("01 00 00 00 01 6B 01 76  02 00 00 00 01 74 01 31 01 75 01 32")) << show(v3.mid(51));
  // Starts at 12 to leave out the version number, the one field in which versions 3 and 4 differ.
  EXPECT_EQ(tableStream(4, {peak}, tableParams).mid(12), v3.mid(12));
  // 31 bytes, because a version 1 record stops before the flags.
  EXPECT_EQ(tableStream(1, {peak}, tableParams).mid(16), v2.mid(16, 31));
  EXPECT_EQ(tableStream(0, {peak}, tableParams).mid(16), legacyTableStream({peak}));

  // The last argument turns the names into UTF-16. A name then starts at 16 + 24 = 40 and takes 8
  // bytes: the marker (3), the length (1) and two characters (4).
  const QByteArray wide = tableStream(2, {peak, peak}, {}, true);
  EXPECT_EQ(int32At(wide, 12), 2);
  EXPECT_EQ(wide.mid(40, 8), hex("FF FE FF 02 61 00 62 00"));
  EXPECT_EQ(wide.size(), 16 + 2 * (24 + 8 + 4 + 4));
  // Without peaks, version 3 still writes the table's parameter count, so the zero peak count is
  // followed by another zero.
  EXPECT_EQ(tableStream(3, {}, {}), hex("11 FE 5F 12 45 8C D2 A2 03 00 00 00 00 00 00 00 00 00 00 00"));
}

// Gives each field a value of its own, so two fields swapped by the writer change the bytes. A
// field added to PassportInput needs an unused value here and its place in expectedPassport.
PassportInput distinctPassport() {
  PassportInput p;
  p.sampleName = QStringLiteral("Проба 1");
  p.extraText1 = QStringLiteral("X1");
  p.volume = 2;
  p.dilution = 3;
  p.norm = 4;
  p.samplingTime = 1000;
  p.samplingPoint = QStringLiteral("P");
  p.method = QStringLiteral("M");
  p.duration = 5;
  p.channelCount = 6;
  p.seriesNumber = 7;
  p.isCalibration = 1;
  p.operatorName = QStringLiteral("O");
  p.detector = QStringLiteral("D");
  p.column = QStringLiteral("C");
  p.columnNumber = 8;
  p.columnDiameter = 9;
  p.columnLength = 10;
  p.grainSize = 11;
  p.columnTm = 12;
  p.eluent = QStringLiteral("E");
  p.eluentFlow = 13;
  p.eluentPressure = 14;
  p.eluentTemperature = 15;
  p.reagent = QStringLiteral("R");
  p.reagentFlow = 16;
  p.reagentPressure = 17;
  p.reagentTemperature = 18;
  p.analysisTime = 3000000000LL;  // needs the time escape
  p.databaseNumber = 19;
  p.extraText2 = QStringLiteral("X2");
  p.comment = QStringLiteral("Комментарий");
  p.samplingPlace = QStringLiteral("Place");
  p.extraValue1 = 20;
  p.extraValue2 = 21;
  return p;
}

// The stream order of the fields, written out here independently of the writer.
QByteArray expectedPassport(const PassportInput& p, int version, bool utf16) {
  // Builds on StreamBuilder, whose encoding the tests above check against literal bytes, so what
  // is left to compare here is the order, type and presence of the fields.
  StreamBuilder b;
  auto str = [&](const QString& s) {
    if (utf16) b.utf16String(s);
    else b.ansiString(s);
  };
  b.uint32(0xE04561CCu).int32(version);
  str(p.sampleName);
  str(p.extraText1);
  b.float64(p.volume).float64(p.dilution).float64(p.norm).time(p.samplingTime);
  str(p.samplingPoint);
  str(p.method);
  b.float64(p.duration).int32(p.channelCount).int32(p.seriesNumber).int32(p.isCalibration);
  str(p.operatorName);
  str(p.detector);
  str(p.column);
  b.int32(p.columnNumber).float64(p.columnDiameter).float64(p.columnLength).float64(p.grainSize).float64(p.columnTm);
  str(p.eluent);
  b.float64(p.eluentFlow).float64(p.eluentPressure).float64(p.eluentTemperature);
  str(p.reagent);
  b.float64(p.reagentFlow).float64(p.reagentPressure).float64(p.reagentTemperature);
  b.time(p.analysisTime).int32(p.databaseNumber);
  str(p.extraText2);
  str(p.comment);
  // Later versions append fields and leave the earlier ones in place. These conditions would drop
  // the fields for 0 and -1, where passportStream is expected to write them, so the test calls
  // this helper with 1 to 3 only.
  if (version >= 2) str(p.samplingPlace);
  if (version >= 3) b.float64(p.extraValue1).float64(p.extraValue2);
  return b.bytes();
}

TEST(Streams, PassportFieldsInStreamOrderPerVersion) {
  PassportInput p = distinctPassport();
  // The string form is a property of the input, not of the version, so both forms are tried with
  // the three versions.
  for (const bool utf16 : {false, true}) {
    p.utf16Strings = utf16;
    for (const int version : {1, 2, 3})
      EXPECT_EQ(passportStream(p, version), expectedPassport(p, version, utf16))
          << "version " << version << (utf16 ? ", UTF-16" : ", 8-bit");
  }
  // The loop above leaves the flag set, and the sizes below count 8-bit strings: one prefix byte
  // and one byte per character.
  p.utf16Strings = false;
  const QByteArray v1 = passportStream(p, 1), v2 = passportStream(p, 2), v3 = passportStream(p, 3);
  EXPECT_EQ(v1.left(4), hex("CC 61 45 E0"));
  EXPECT_EQ(v1.mid(4, 4), hex("01 00 00 00"));
  EXPECT_EQ(v2.size() - v1.size(), 1 + 5);  // "Place"
  EXPECT_EQ(v3.size() - v2.size(), 16);     // two doubles
  EXPECT_EQ(v1.mid(8, 8), hex("07") + cp1251(QStringLiteral("Проба 1")));

  // Other version numbers carry the fields of version 3.
  for (const int version : {0, -1, 4, 7}) {
    // The number is stored as given, even when negative; the comparison with version 3 therefore
    // starts after it, at byte 8.
    const QByteArray bytes = passportStream(p, version);
    EXPECT_EQ(int32At(bytes, 4), version);
    EXPECT_EQ(bytes.mid(8), v3.mid(8)) << "version " << version;
  }
}

// Checks how a plan is turned into named streams, taking the content of the streams from the
// functions tested above, then sends a plan through a real file.
TEST(Chromatogram, StreamsInOrderWithOmissions) {
  ChromatogramInput plan;
  plan.samples = {1.0f, 2.0f, 3.0f};
  // Start and step are exact in binary, so the times can be compared byte by byte: 0.5, 0.5 + 0.25
  // = 0.75 and 0.5 + 2 * 0.25 = 1.0 for the third sample.
  plan.startTime = 0.5f;
  plan.step = 0.25f;
  PeakInput peak;
  peak.startTime = 0.5;
  peak.endTime = 1.0;
  peak.name = QStringLiteral("Метан");
  plan.peaks = {peak};
  plan.tableVersion = 3;
  plan.tableParams = {{QStringLiteral("a"), QStringLiteral("1")}};
  plan.passport = distinctPassport();
  // Differs from tableVersion, so mixing up the two versions would show in the Table and Passport
  // streams.
  plan.passportVersion = 2;

  const std::vector<Stream> all = chromatogramStreams(plan);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], Stream(QStringLiteral("Raw_data"), rawDataStream(plan.samples)));
  EXPECT_EQ(all[1], Stream(QStringLiteral("Time"), timeStream(0.5f, 0.75f, 1.0f)));
  EXPECT_EQ(all[2], Stream(QStringLiteral("Table"), tableStream(3, plan.peaks, plan.tableParams)));
  EXPECT_EQ(all[3], Stream(QStringLiteral("Passport"), passportStream(plan.passport, 2)));

  // Streams are left out by name, and the remaining ones keep their order.
  plan.omit = {QStringLiteral("Time"), QStringLiteral("Passport")};
  const std::vector<Stream> some = chromatogramStreams(plan);
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0].first, QStringLiteral("Raw_data"));
  EXPECT_EQ(some[1].first, QStringLiteral("Table"));

  // Written with libgsf and read back by it.
  mirelka::test::TempDir dir;
  // Replaces the earlier list, so Time and Passport are back and Raw_data is the one left out.
  plan.omit = {QStringLiteral("Raw_data")};
  const QString path = dir.file(QStringLiteral("sample.stg"));
  ASSERT_TRUE(writeChromatogram(path, plan));
  mirelka::test::GsfReadBack file(path);
  ASSERT_TRUE(file.isOpen()) << file.openError().toStdString();
  QStringList names = file.names();
  // Sorted because libgsf lists children in its own order, which need not be the order of writing.
  names.sort();
  EXPECT_EQ(names, QStringList({QStringLiteral("Passport"), QStringLiteral("Table"), QStringLiteral("Time")}));
  // A child that is missing or cannot be read comes back with empty bytes. None of these three
  // streams is empty, so that fails the comparison too.
  for (const Stream& s : chromatogramStreams(plan)) EXPECT_EQ(file.read(s.first).bytes, s.second) << s.first.toStdString();
}

}  // namespace
