#include "platform/CodePage.h"
#include "platform/Names.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace mirelka;

namespace {

TEST(Names, EqualIgnoringLetterCaseWithoutTrimming) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {u"метан", u"Метан", true},   {u"метан", u"МЕТАН", true},  {u"ЁЛКА", u"ёлка", true},
      {u"Ethane", u"ETHANE", true}, {u"", u"", true},            {u"метан", u"метан ", false},
      {u" метан", u"метан", false}, {u"метан", u"мeтан", false},  // a Latin e
      {u"этан", u"этилен", false},  {u"углеводороды", u"УГЛЕВОДОРОДЫ", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(namesEqual(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.equal)
        << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { setAnsiCodePage(kDefaultAnsiCodePage); }
};

TEST_F(CodePageTest, Windows1251BothWays) {
  EXPECT_EQ(ansiCodePage(), QByteArray(kDefaultAnsiCodePage));
  EXPECT_EQ(toAnsi(u"этан"), QByteArray("\xFD\xF2\xE0\xED"));
  EXPECT_EQ(fromAnsi(QByteArray("\xFD\xF2\xE0\xED")), QStringLiteral("этан"));
  EXPECT_EQ(fromAnsi(QByteArray("\xB9\x88\xA8")), QStringLiteral("№€Ё"));
  EXPECT_EQ(toAnsi(u"№€Ё"), QByteArray("\xB9\x88\xA8"));
  EXPECT_EQ(fromAnsi(QByteArray()), QString());
}

TEST_F(CodePageTest, EveryByteRoundTripsTheUndefinedOneToo) {
  for (int b = 1; b < 256; ++b) {
    const QByteArray byte(1, static_cast<char>(b));
    const QString text = fromAnsi(byte);
    ASSERT_EQ(text.size(), 1) << b;
    bool exact = false;
    EXPECT_EQ(toAnsi(text, &exact), byte) << b;
    EXPECT_TRUE(exact) << b;
  }
  // The byte Windows-1251 leaves undefined reads as U+0098, as Windows reads it, and
  // neither it nor its neighbours are lost on the way back.
  EXPECT_EQ(fromAnsi(QByteArray("x\x98y")), QStringLiteral("x\u0098y"));
  EXPECT_EQ(toAnsi(fromAnsi(QByteArray("x\x98y"))), QByteArray("x\x98y"));
  // A control character the code page does define is not taken for an undefined byte.
  bool exact = true;
  EXPECT_EQ(toAnsi(u"\u0099", &exact), QByteArray("?"));  // 0x99 is ™ in Windows-1251
  EXPECT_FALSE(exact);
}

TEST_F(CodePageTest, UnrepresentableCharactersBecomeQuestionMarksAndAreTold) {
  bool exact = true;
  EXPECT_EQ(toAnsi(u"a日b", &exact), QByteArray("a?b"));
  EXPECT_FALSE(exact);
  EXPECT_EQ(toAnsi(QStringLiteral("x\U0001F600y")), QByteArray("x?y"));  // one character, one mark
}

TEST_F(CodePageTest, TheCodePageIsASingleByteSetting) {
  EXPECT_FALSE(setAnsiCodePage("NO-SUCH-CODE-PAGE"));
  // A multi-byte code page would turn every name into replacement characters, and the
  // next save would write those back: refused, with its reason.
  for (const char* multi : {"UTF-8", "SHIFT_JIS", "GB18030"}) {
    EXPECT_FALSE(setAnsiCodePage(multi)) << multi;
    EXPECT_FALSE(ansiCodePageProblem(multi).isEmpty()) << multi;
  }
  for (const char* single : {"CP1251", "KOI8-R", "CP866", "ISO-8859-5", "CP1252"})
    EXPECT_TRUE(ansiCodePageProblem(single).isEmpty()) << single;
  EXPECT_EQ(ansiCodePage(), QByteArray(kDefaultAnsiCodePage));
  EXPECT_EQ(ansiCodePage(), QByteArray(kDefaultAnsiCodePage));
  ASSERT_TRUE(setAnsiCodePage("KOI8-R"));
  EXPECT_EQ(fromAnsi(QByteArray("\xCD")), QStringLiteral("м"));
  EXPECT_EQ(toAnsi(u"м"), QByteArray("\xCD"));
}

// Each switch of the code page takes effect at the next call, on every thread, also where
// text of the earlier code page was converted just before.
TEST_F(CodePageTest, ASwitchOfTheCodePageTakesEffectAtTheNextCallOnEveryThread) {
  const struct {
    const char* codePage;
    QString letter;  // byte 0xCD
  } pages[] = {{"CP1251", QStringLiteral("Н")}, {"KOI8-R", QStringLiteral("м")},
               {"CP1252", QStringLiteral("Í")}, {"CP1251", QStringLiteral("Н")}};
  const auto check = [](const QString& letter, const char* codePage, std::atomic<int>* wrong) {
    bool exact = false;
    const bool right = fromAnsi(QByteArray("\xCD")) == letter && toAnsi(letter, &exact) == QByteArray("\xCD") && exact;
    if (!right) {
      ++*wrong;
      ADD_FAILURE() << codePage;
    }
  };
  std::atomic<int> wrong{0};
  for (const auto& page : pages) {
    ASSERT_TRUE(setAnsiCodePage(page.codePage));
    check(page.letter, page.codePage, &wrong);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&page, &check, &wrong] {
        for (int i = 0; i < 50; ++i) check(page.letter, page.codePage, &wrong);
      });
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(CodePageTest, TheEnvironmentNamesAnotherCodePage) {
  {
    test::ScopedEnv env(kAnsiCodePageVariable, QByteArray("CP1252"));
    EXPECT_TRUE(applyAnsiCodePageFromEnvironment());
    EXPECT_EQ(fromAnsi(QByteArray("\xE9")), QStringLiteral("é"));
  }
  {
    test::ScopedEnv env(kAnsiCodePageVariable, QByteArray("NO-SUCH"));
    EXPECT_FALSE(applyAnsiCodePageFromEnvironment());
    EXPECT_EQ(ansiCodePage(), QByteArray("CP1252"));  // the last good one stays
  }
  setAnsiCodePage(kDefaultAnsiCodePage);
  test::ScopedEnv unset(kAnsiCodePageVariable, std::nullopt);
  EXPECT_TRUE(applyAnsiCodePageFromEnvironment());
  EXPECT_EQ(ansiCodePage(), QByteArray(kDefaultAnsiCodePage));
}

}  // namespace
