#pragma once

#include <QString>

#include <initializer_list>
#include <string_view>
#include <variant>

namespace mirelka {

// The process-wide numeric convention. The program starts with the decimal point
// ("English") and switches to the decimal comma ("Russian") when a calculation runs or a
// calibration chromatogram is loaded; the component table switches around its own number
// handling. All formatting and parsing of numbers shown to or typed by the operator goes
// through the helpers below, which follow the convention in force.
enum class NumericConvention { English, Russian };

NumericConvention numericConvention();
void setNumericConvention(NumericConvention convention);

// "All locale categories Russian": the decimal comma, Cyrillic text in the ANSI code page.
void setAllCategoriesRussian();
// The start-up state: all categories Russian, then the numeric category alone English.
void setStartupConventions();

QChar decimalSeparator();

// Restores the numeric convention in force at construction when it goes out of scope.
class NumericConventionGuard {
 public:
  NumericConventionGuard() : saved_(numericConvention()) {}
  ~NumericConventionGuard() { setNumericConvention(saved_); }
  NumericConventionGuard(const NumericConventionGuard&) = delete;
  NumericConventionGuard& operator=(const NumericConventionGuard&) = delete;

 private:
  NumericConvention saved_;
};

// One argument of formatNumber: an integer, a double or a text.
using FormatArg = std::variant<long long, double, QString>;

// printf-style formatting ("%.1f", "%.2f", "%.4f", "%1.4f", "%f", "%g", "%d", "%s", "%%")
// with the decimal separator of the convention in force. Only the separator inside a
// formatted number changes; the literal text of the format is copied as it stands. A
// conversion without a matching argument, or with an argument of the wrong kind, is
// formatted from a zero of the right kind (never undefined behaviour). An infinite value
// is shown as "∞" or "-∞" and a value that is not a number as "н/д" (no data).
QString formatNumbers(std::u16string_view format, std::initializer_list<FormatArg> args);
QString formatNumbers(const QString& format, std::initializer_list<FormatArg> args);

// The leading decimal number of a text, as the C library's strtod reads it under the
// convention in force: leading white space skipped, an optional sign, digits with the
// decimal separator of the convention (the other separator ends the number), an optional
// exponent, "inf"/"nan" and hexadecimal forms. Text without a leading number gives 0.
double parseLeadingDouble(QStringView text);

// The same, taking either a decimal point or a decimal comma as the separator (what an
// operator types into a number box): the first of the two in the text is the separator.
double parseLeadingDoubleEitherSeparator(QStringView text);

// A number the operator typed into a box, where the whole text must be the number: an
// optional sign, digits with a decimal point or comma, an optional exponent, spaces around
// it allowed. Anything else ("", "abc", "1,5 мм", "inf") gives not-a-number; a number too
// large for a double gives infinity.
double parseTypedNumber(QStringView text);

// The leading integer of a text (white space skipped, an optional sign, then digits up to
// the first other character); no digits gives 0, values beyond the int range saturate.
int parseLeadingInt(QStringView text);

}  // namespace mirelka
