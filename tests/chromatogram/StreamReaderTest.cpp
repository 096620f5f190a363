// The stream value encoding: integers, doubles, times, strings with every length-prefix
// form, and the bounds checks that stand between a damaged stream and memory.

#include "ChromatogramFixtures.h"

#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace mirelka {
namespace {

using test::bytesOf;

// One reader walks the whole buffer, so each expectation also relies on the earlier reads having
// consumed exactly their own width.
TEST(StreamReader, ReadsLittleEndianValuesInOrderAndStopsAtTheEnd) {
  // Low byte first: 78 56 34 12 is 0x12345678, and FE FF FF FF is -2 when read as signed. The last
  // four 0xFF bytes are read unsigned, so they give 0xFFFFFFFF rather than -1.
  QByteArray bytes = bytesOf({0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // Both fractions are exact in binary, so they can be compared for equality without a tolerance.
  bytes += stgwrite::StreamBuilder().float64(-1.5).float32(0.25f).uint16(0xBEEF).bytes();
  StreamReader r(bytes);
  EXPECT_EQ(r.readInt32(), 0x12345678);
  EXPECT_EQ(r.readInt32(), -2);
  EXPECT_EQ(r.readUInt32(), 0xFFFFFFFFu);
  EXPECT_EQ(r.readDouble(), -1.5);
  EXPECT_EQ(r.readFloat(), 0.25f);
  EXPECT_EQ(r.readUInt16(), 0xBEEF);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_THROW(r.readByte(), EndOfFileError);

  // A value cut by the end of the stream fails and consumes nothing.
  StreamReader cut(bytesOf({1, 2, 3}));
  EXPECT_THROW(cut.readInt32(), EndOfFileError);
  EXPECT_EQ(cut.position(), 0u);
  // Seven bytes are one short of a double.
  EXPECT_THROW(StreamReader(bytesOf({1, 2, 3, 4, 5, 6, 7})).readDouble(), EndOfFileError);
}

// The first four bytes decide the form: 0x8000000A announces an 8-byte value, so a time takes
// either 4 or 12 bytes.
TEST(StreamReader, TimeIsFourBytesOrTheEscapeAndEightBytes) {
  struct Case {
    QByteArray bytes;
    std::int64_t expected;
  };
  // In the third case the 1 is in the fifth byte of the value, which is bit 32, so the result is
  // lost if only four bytes are kept. 0x8000000B differs from the escape by one and stays a plain
  // value: -2147483648 + 11 = -2147483637.
  const Case cases[] = {
      // 0x8000000A then the 8-byte value 0: the first second of 1970.
      {bytesOf({0x0A, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
      {bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), -1},
      {bytesOf({0x0A, 0x00, 0x00, 0x80, 0, 0, 0, 0, 1, 0, 0, 0}), std::int64_t{1} << 32},
      {bytesOf({0x0A, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -2},
      // Any other 4-byte value is the time itself, sign-extended.
      {bytesOf({0x0B, 0x00, 0x00, 0x80}), -2147483637},
      {bytesOf({0xDD, 0x11, 0x42, 0x60}), 0x604211DD},
  };
  for (const Case& c : cases) {
    StreamReader r(c.bytes);
    EXPECT_EQ(r.readTime(), c.expected) << c.bytes.toHex().constData();
    // Catches a reader that takes the right value but the wrong form, leaving the eight bytes
    // behind.
    EXPECT_EQ(r.remaining(), 0u) << c.bytes.toHex().constData();
  }
  EXPECT_THROW(StreamReader(bytesOf({0x0A, 0x00, 0x00, 0x80, 0, 0, 0, 0})).readTime(), EndOfFileError);
}

// A length starts as one byte; 0xFF moves on to a word, 0xFFFF to a dword and 0xFFFFFFFF to a
// qword. The bytes FF FE FF switch to UTF-16, after which the length begins again at the byte form
// and counts 16-bit units, so the surrogate pair has length 2 for one character.
TEST(StreamReader, StringsInEveryLengthPrefixForm) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QString expected;
  };
  const Case cases[] = {
      {"byte length, 8-bit", bytesOf({0x05, 'H', 'e', 'l', 'l', 'o'}), QStringLiteral("Hello")},
      {"8-bit through the code page", bytesOf({0x05, 0xCC, 0xE5, 0xF2, 0xE0, 0xED}), QStringLiteral("Метан")},
      {"empty", bytesOf({0x00}), QString()},
      {"word length", bytesOf({0xFF, 0x03, 0x00, 'a', 'b', 'c'}), QStringLiteral("abc")},
      {"dword length", bytesOf({0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 'a', 'b'}), QStringLiteral("ab")},
      {"qword length",
       bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 'z'}),
       QStringLiteral("z")},
      {"UTF-16, byte length", bytesOf({0xFF, 0xFE, 0xFF, 0x03, 'A', 0, 'b', 0, 0x36, 0x04}),
       QStringLiteral("Abж")},
      {"UTF-16, word length", bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'x', 0}), QStringLiteral("x")},
      {"UTF-16, dword length",
       bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0x16, 0x04, '!', 0}),
       QStringLiteral("Ж!")},
      {"UTF-16, empty", bytesOf({0xFF, 0xFE, 0xFF, 0x00}), QString()},
      {"UTF-16 surrogate pair", bytesOf({0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE}),
       QString::fromUtf16(u"\U0001F600")},
  };
  for (const Case& c : cases) {
    // The extra 0x7E is a sentinel: a string read too short leaves one of its own bytes in front,
    // and one read too long swallows it.
    StreamReader r(c.bytes + bytesOf({0x7E}));
    EXPECT_EQ(r.readString(), c.expected) << c.what;
    EXPECT_EQ(r.readByte(), 0x7E) << c.what << ": the string must end where its length says";
  }
}

// Before the marker, 0xFF followed by the word 0xFFFE means UTF-16. The same three bytes repeated
// after it must mean a word length of 65534.
TEST(StreamReader, AfterTheUtf16MarkerAWordOf0xFFFEIsALength) {
  QByteArray bytes = bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF});
  // Two bytes per unit, so the length has to be honoured over 131068 bytes of text.
  for (int i = 0; i < 0xFFFE; ++i) bytes += bytesOf({'q', 0});
  StreamReader r(bytes);
  const QString text = r.readString();
  EXPECT_EQ(text.size(), 0xFFFE);
  EXPECT_EQ(text, QString(0xFFFE, QChar(u'q')));
  EXPECT_EQ(r.remaining(), 0u);
}

// The bytes do not change between the two reads; only the code page in effect at the time of
// reading does.
TEST(StreamReader, EightBitStringsFollowTheCodePageSetting) {
  const QByteArray bytes = bytesOf({0x02, 0xCD, 0xE5});
  EXPECT_EQ(StreamReader(bytes).readString(), QStringLiteral("Не"));
  const QByteArray saved = ansiCodePage();
  ASSERT_TRUE(setAnsiCodePage("KOI8-R"));
  const QString koi = StreamReader(bytes).readString();
  // Put back before the result is checked, so that later tests in this process decode with the
  // earlier code page.
  setAnsiCodePage(saved);
  EXPECT_EQ(koi, QStringLiteral("мЕ"));
}

TEST(StreamReader, BadStringPrefixesFailWithTheirOwnErrors) {
  struct Case {
    const char* what;
    QByteArray bytes;
    bool archive;  // ArchiveError, otherwise EndOfFileError
  };
  // A length up to 0x7FFFFFFF is accepted as a number and fails because the bytes are not there;
  // from 0x80000000 on, the length itself is refused with ArchiveError.
  const Case cases[] = {
      {"length past the end", bytesOf({0x05, 'a', 'b'}), false},
      {"UTF-16 length past the end", bytesOf({0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0}), false},
      {"prefix cut after 0xFF", bytesOf({0xFF, 0xFE}), false},
      {"prefix cut in the dword", bytesOf({0xFF, 0xFF, 0xFF, 0x01, 0x00}), false},
      {"dword length of 2 GB",
       bytesOf({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 'a'}), false},
      {"qword length 0x7FFFFFFF, few bytes",
       bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 'a'}), false},
      {"qword length 0x80000000",
       bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}), true},
      {"qword length all ones",
       bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), true},
  };
  for (const Case& c : cases) {
    StreamReader r(c.bytes);
    if (c.archive) EXPECT_THROW(r.readString(), ArchiveError) << c.what;
    else EXPECT_THROW(r.readString(), EndOfFileError) << c.what;
  }
}

TEST(StreamReader, CountsAndViewsAreCheckedWithoutOverflow) {
  StreamReader r(QByteArray(40, '\0'));
  // Leaves 24 of the 40 bytes: three items of 8 fit exactly, and four would need 32.
  r.skip(16);
  EXPECT_NO_THROW(r.requireItems(3, 8));
  EXPECT_THROW(r.requireItems(4, 8), EndOfFileError);
  EXPECT_THROW(r.requireItems(2147483647, 29), EndOfFileError);
  EXPECT_THROW(r.requireItems(std::numeric_limits<std::uint64_t>::max(), 2), EndOfFileError);
  EXPECT_THROW(r.require(std::numeric_limits<std::uint64_t>::max()), EndOfFileError);
  // Added to position 16, this count would wrap round to 15 and look in range, so the check must
  // not rely on that sum.
  EXPECT_THROW(r.skip(std::numeric_limits<std::uint64_t>::max()), EndOfFileError);
  EXPECT_THROW(r.seek(41), EndOfFileError);
  // The refused skip and seek have not moved the reader.
  EXPECT_EQ(r.position(), 16u);

  // A view sees only its own bytes, whatever follows in the stream.
  StreamReader whole(bytesOf({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  whole.skip(4);
  // The view covers bytes 4 to 7, and taking it moves the parent past them to 8.
  StreamReader view = whole.subReader(4);
  EXPECT_EQ(whole.position(), 8u);
  EXPECT_EQ(view.readInt32(), 2);
  EXPECT_THROW(view.readByte(), EndOfFileError);
  // Four bytes are left, so five are refused; the next read still finds 3 because the failed call
  // consumed nothing.
  EXPECT_THROW(whole.subReader(5), EndOfFileError);
  EXPECT_EQ(whole.readInt32(), 3);
}

}  // namespace
}  // namespace mirelka
