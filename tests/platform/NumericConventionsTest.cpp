/*
 * Checks number formatting and number reading against tables of inputs and exact results, with the
 * decimal separator switched between point and comma. The convention is state shared by the tests:
 * most loops set it before each row, because formatting and leading-number reading depend on it,
 * and a guard puts the earlier one back when a test ends. One test compares the reader with the C
 * library's strtod on chosen and pseudo-random texts. The typed-number and integer tests set no
 * convention, so their expected values must hold under whichever is in force.
 */
#include "platform/NumericConventions.h"

#include <QString>
#include <gtest/gtest.h>

#include <vector>

#include <locale.h>

#include <random>

#include <climits>
#include <cmath>
#include <limits>

using namespace mirelka;

namespace {

class NumericTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the guard is made before the body and
  // destroyed after it, even when an expectation fails. A test may therefore leave any convention
  // set.
  NumericConventionGuard guard_;
};

struct FormatCase {
  NumericConvention convention;
  const char16_t* format;
  // An initializer_list only refers to its elements. They live as long as the braced array of
  // cases, so a row copied out to outlive that array would be left with dangling arguments.
  std::initializer_list<FormatArg> args;
  const char16_t* expected;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(NumericTest, FormatsWithTheSeparatorInForce) {
  using enum NumericConvention;
  // In a typical row, 9.545454 with %.2f rounds to 9.55 and is then written 9,55. The sign of an
  // infinity is kept, while a negated NaN reads the same as a plain one. An integer given to %.1f
  // is not a wrong kind: 3LL keeps its value and gives 3.0. A lone percent sign at the end stays
  // as it is.
  const FormatCase cases[] = {
      {English, u"%.1f", {745.5}, u"745.5"},
      {Russian, u"%.1f", {745.5}, u"745,5"},
      {Russian, u"%.2f", {9.545454}, u"9,55"},
      {Russian, u"%f", {1.5}, u"1,500000"},
      {English, u"%f", {1.5}, u"1.500000"},
      {Russian, u"%g", {0.25}, u"0,25"},
      {Russian, u"%g", {100.0}, u"100"},
      {English, u"%g", {1.0}, u"1"},
      {English, u"%g", {1e-5}, u"1e-05"},
      {Russian, u"%g", {1.5e-5}, u"1,5e-05"},
      {Russian, u"%d", {42LL}, u"42"},
      {Russian, u"%d", {-7LL}, u"-7"},
      {Russian, u"%.4f±%1.4f мг/м3", {68.15386, 15.6753878}, u"68,1539±15,6754 мг/м3"},
      {Russian, u"Сходимость калибровки есть (%.2f%%), K=%.2f", {9.5454545, 0.4190476},
       u"Сходимость калибровки есть (9,55%), K=0,42"},
      // Only the separator inside a number changes, never the text of the format.
      {Russian, u"ver%d.%d", {1LL, 13LL}, u"ver1.13"},
      {Russian, u"%s = %.1f.", {QStringLiteral("a.b"), 2.5}, u"a.b = 2,5."},
      // Non-finite numbers in words an operator reads.
      {Russian, u"%.4f±%1.4f мг/м3", {kInf, kInf}, u"∞±∞ мг/м3"},
      {Russian, u"%.4f", {-kInf}, u"-∞"},
      {English, u"(%.2f%%)", {kNaN}, u"(н/д%)"},
      {Russian, u"%g", {-kNaN}, u"н/д"},
      // A missing argument or one of the wrong kind formats a zero of the right kind.
      {Russian, u"%.2f", {}, u"0,00"},
      {Russian, u"%d", {QStringLiteral("x")}, u"0"},
      {English, u"%.1f", {3LL}, u"3.0"},
      {English, u"100%", {}, u"100%"},
  };
  for (const FormatCase& c : cases) {
    setNumericConvention(c.convention);
    EXPECT_EQ(formatNumbers(c.format, c.args), QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.format).toStdString();
  }
}

TEST_F(NumericTest, LargeNumbersAreNotCut) {
  setNumericConvention(NumericConvention::Russian);
  const QString text = formatNumbers(u"%f", {std::numeric_limits<double>::lowest()});
  EXPECT_TRUE(text.startsWith(QStringLiteral("-179769313486231570")));
  EXPECT_TRUE(text.endsWith(QStringLiteral(",000000")));
  // 317 is 1 minus sign, 309 digits before the separator, 1 comma and 6 decimals.
  EXPECT_EQ(text.size(), 317);
}

struct ParseCase {
  NumericConvention convention;
  const char16_t* text;
  double expected;
};

TEST_F(NumericTest, LeadingDoubleFollowsTheSeparatorInForce) {
  using enum NumericConvention;
  // Reading skips leading blanks, takes the longest number and ignores the rest: " \t-1,5e2x"
  // gives -1.5 times 100, stopping at the x. An exponent without digits is not part of the number,
  // so "1e+" is 1. With no number at all the result is 0, overflow gives a signed infinity and
  // underflow gives 0.
  const ParseCase cases[] = {
      {Russian, u"745,5", 745.5},
      {Russian, u"745.5", 745.0},
      {Russian, u"", 0.0},
      {Russian, u"   ", 0.0},
      {Russian, u"abc", 0.0},
      {Russian, u" \t-1,5e2x", -150.0},
      {Russian, u"+3", 3.0},
      {Russian, u",5", 0.5},
      {Russian, u"5,", 5.0},
      {Russian, u",", 0.0},
      {Russian, u"-", 0.0},
      {Russian, u"1e", 1.0},
      {Russian, u"1e+", 1.0},
      {Russian, u"2E-1", 0.2},
      {Russian, u"0x1p3", 8.0},
      {Russian, u"0x", 0.0},
      {Russian, u"1,5e400", HUGE_VAL},
      {Russian, u"-1e400", -HUGE_VAL},
      {Russian, u"1e-400", 0.0},
      {Russian, u"760 мм рт. ст.", 760.0},
      {English, u"745,5", 745.0},
      {English, u"745.5", 745.5},
      {English, u".5", 0.5},
      {English, u".", 0.0},
      {English, u"\n 2.5", 2.5},
      {English, u"1.5e1000000000000000000000", HUGE_VAL},
  };
  for (const ParseCase& c : cases) {
    setNumericConvention(c.convention);
    EXPECT_EQ(parseLeadingDouble(QString::fromUtf16(c.text)), c.expected)
        << QString::fromUtf16(c.text).toStdString();
  }
  // The last row left the English convention in force. NaN stands outside the table because it
  // never compares equal, even to itself.
  setNumericConvention(Russian);
  EXPECT_TRUE(std::isinf(parseLeadingDouble(u"inf")));
  EXPECT_TRUE(std::isnan(parseLeadingDouble(u" NaN")));
  EXPECT_LT(parseLeadingDouble(u"-Infinity"), 0.0);
}

// The leading number is exactly what the C library's strtod reads under the same decimal
// separator: cases that a hand-written reader gets wrong, then random texts.
TEST(LeadingDouble, IsWhatStrtodReads) {
  NumericConventionGuard guard;
  const auto strtodUnder = [](NumericConvention convention, const std::string& text) {
    // The text as strtod sees it in the "C" locale: the separator as the point, the other
    // separator as a character that ends a number.
    std::string c = text;
    for (char& ch : c) {
      // Both replacements are made in one pass with else-if, so a comma just turned into a point
      // is not then turned into '#'. Russian "1,5" becomes "1.5", and "1.5" becomes "1#5", which
      // reads as 1. English text needs no change, since a comma already ends a number in the "C"
      // locale.
      if (convention == NumericConvention::Russian && ch == ',') ch = '.';
      else if (convention == NumericConvention::Russian && ch == '.') ch = '#';
    }
    // An explicit "C" locale keeps the reference value independent of the locale in force, which
    // would otherwise decide the separator strtod expects.
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const double value = strtod_l(c.c_str(), nullptr, cLocale);
    freelocale(cLocale);
    return value;
  };
  // Any two NaNs count as the same. Other values must agree in sign bit too, because == alone
  // would accept 0 where "-0" must give negative zero.
  const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); };
  // The exponent has to be combined with the digits before a range decision: 400 zeros, a 1 and
  // e400 make 0.1, not 0. 2.4703282292062328e-324 lies just above half the smallest double, so it
  // rounds up to that double and not to 0.
  std::vector<std::pair<NumericConvention, std::string>> cases = {
      {NumericConvention::Russian, "1,5e000000000001"},           // 15: long exponents are exponents
      {NumericConvention::Russian, "0," + std::string(400, '0') + "1"},  // underflows to 0, not infinity
      {NumericConvention::English, "0." + std::string(400, '0') + "1e400"},
      {NumericConvention::English, "1" + std::string(400, '0')},
      {NumericConvention::Russian, "-0"},
      {NumericConvention::Russian, "0x1,8p1"},
      {NumericConvention::English, "  +.5e-3x"},
      {NumericConvention::Russian, "1.5"},
      {NumericConvention::English, "4.9406564584124654e-324"},
      {NumericConvention::English, "2.4703282292062328e-324"},
      {NumericConvention::Russian, "NaN(123)"},
      {NumericConvention::English, "-INFINITYx"},
      {NumericConvention::Russian, "1e+-5"},
  };
  // The fixed seed gives the same texts on every run, so a failing text can be reproduced.
  std::mt19937 random(20261215);
  const std::string alphabet = "0123456789.,eEpPxX+- 	infaINFA";
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // Lengths run from 0 to 23, so empty texts occur too.
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) text.push_back(alphabet[random() % alphabet.size()]);
    cases.emplace_back(i % 2 ? NumericConvention::Russian : NumericConvention::English, text);
  }
  for (const auto& [convention, text] : cases) {
    setNumericConvention(convention);
    const double ours = parseLeadingDouble(QString::fromLatin1(text.c_str()));
    EXPECT_TRUE(same(ours, strtodUnder(convention, text))) << '"' << text << "\" gives " << ours;
  }
  // These results are written out as literals, so they hold independently of the strtod helper
  // above.
  setNumericConvention(NumericConvention::Russian);
  EXPECT_EQ(parseLeadingDouble(u"1,5e000000000001"), 15.0);
  EXPECT_EQ(parseLeadingDouble(QString(QStringLiteral("0,") + QString(400, u'0') + QStringLiteral("1"))), 0.0);
  EXPECT_EQ(parseLeadingDouble(u"12\u00A0345"), 12.0);  // a non-ASCII character ends the number
}

// A number box takes a point or a comma, whichever the operator typed first.
TEST(LeadingDouble, EitherSeparatorReadsAsTheDecimalSeparator) {
  NumericConventionGuard guard;
  // The second separator ends the number instead of joining it: "1,5.25" stops before the point
  // and gives 1.5 under the Russian convention, as "1.5,25" does.
  const struct {
    NumericConvention convention;
    const char16_t* text;
    double expected;
  } cases[] = {
      {NumericConvention::Russian, u"745,5", 745.5},
      {NumericConvention::Russian, u"745.5", 745.5},
      {NumericConvention::English, u"745,5", 745.5},
      {NumericConvention::English, u"745.5", 745.5},
      {NumericConvention::Russian, u"1,5.25", 1.5},  // the first separator is the one
      {NumericConvention::Russian, u"1.5,25", 1.5},
      {NumericConvention::English, u" 760", 760.0},
      {NumericConvention::Russian, u" - ", 0.0},
      {NumericConvention::Russian, u".5e1", 5.0},
  };
  for (const auto& c : cases) {
    setNumericConvention(c.convention);
    EXPECT_EQ(parseLeadingDoubleEitherSeparator(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
  }
}

// Blanks around the number are allowed, but any other leftover makes the result NaN, which keeps
// an empty text apart from a typed 0. Texts the leading reader accepts, such as "1e", "0x10" and
// "inf", are refused here.
TEST(TypedNumber, TheWholeTextMustBeTheNumber) {
  const struct {
    const char* text;
    double value;  // NaN: no number
  } cases[] = {
      {"745", 745},      {"745,5", 745.5},   {"745.5", 745.5},  {" 7.45 ", 7.45}, {"-1", -1},
      {"+2", 2},         {",5", 0.5},        {"5.", 5},         {"1e3", 1000},    {"1,5E-1", 0.15},
      {"0", 0},          {"", NAN},          {"  ", NAN},       {"abc", NAN},     {"745abc", NAN},
      {"1,5 мм", NAN},   {"1.2.3", NAN},     {"inf", NAN},      {"nan", NAN},     {"0x10", NAN},
      {" - ", NAN},      {"1e", NAN},        {"e5", NAN},
  };
  for (const auto& c : cases) {
    const double read = parseTypedNumber(QString::fromUtf8(c.text));
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(read)) << c.text << " gave " << read;
    else
      EXPECT_DOUBLE_EQ(read, c.value) << c.text;
  }
  // Overflow gives infinity, not NaN, so a caller that tests only for NaN lets it through.
  EXPECT_TRUE(std::isinf(parseTypedNumber(u"1e400")));  // a number, too large for a double
}

TEST(LeadingInt, ReadsDigitsUpToTheFirstOtherCharacter) {
  // Values outside the int range stop at INT_MAX or INT_MIN instead of wrapping. The last row is
  // too long even for 64 bits, so the limit must hold while digits are still being read. A sign
  // must be followed directly by a digit: "- 1" gives 0.
  const std::pair<const char16_t*, int> cases[] = {
      {u"3", 3},           {u"  -12abc", -12}, {u"+7", 7},   {u"1.5", 1},
      {u"1,5", 1},         {u"", 0},           {u"x1", 0},   {u"- 1", 0},
      {u"2147483647", INT_MAX}, {u"99999999999", INT_MAX}, {u"-2147483648", INT_MIN},
      {u"-99999999999999999999999", INT_MIN},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parseLeadingInt(QString::fromUtf16(text)), expected) << QString::fromUtf16(text).toStdString();
}

TEST_F(NumericTest, StartupAndSwitches) {
  // Starting from Russian makes the switch to English by the startup call visible.
  setNumericConvention(NumericConvention::Russian);
  setStartupConventions();
  EXPECT_EQ(numericConvention(), NumericConvention::English);
  EXPECT_EQ(decimalSeparator(), QChar(u'.'));
  setAllCategoriesRussian();
  EXPECT_EQ(numericConvention(), NumericConvention::Russian);
  EXPECT_EQ(decimalSeparator(), QChar(u','));
  {
    // Guards nest: this one restores the Russian convention in force when it was made, not the one
    // the fixture's guard saved.
    NumericConventionGuard inner;
    setNumericConvention(NumericConvention::English);
  }
  EXPECT_EQ(numericConvention(), NumericConvention::Russian);
}

}  // namespace
