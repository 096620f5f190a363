#include "platform/NumericConventions.h"

#include <QRegularExpression>

#include <charconv>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <string>

namespace mirelka {

namespace {

NumericConvention g_convention = NumericConvention::English;

// The "C" locale, used for every printf call so that the process locale (which Qt sets
// from the environment) never changes how a number looks.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(cLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }

 private:
  locale_t previous_;
};

bool isCSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Formats one conversion in the C locale.
std::string formatOne(const std::string& directive, char conversion, const FormatArg* arg) {
  CLocaleScope scope;
  char buffer[512];
  int n = 0;
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      long long value = 0;
      if (arg) {
        if (const auto* i = std::get_if<long long>(arg)) value = *i;
      }
      std::string withLength = directive;
      withLength.insert(withLength.size() - 1, "ll");
      n = std::snprintf(buffer, sizeof buffer, withLength.c_str(), value);
      break;
    }
    default: {  // f F e E g G a A
      double value = 0.0;
      if (arg) {
        if (const auto* d = std::get_if<double>(arg)) value = *d;
        else if (const auto* i = std::get_if<long long>(arg)) value = static_cast<double>(*i);
      }
      // Infinities and values that are not numbers (a methane area of 0, a pressure of 0)
      // are shown in words an operator reads, whatever the width and precision.
      if (std::isinf(value)) return value > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";  // ∞
      if (std::isnan(value)) return "\xD0\xBD/\xD0\xB4";                          // н/д
      n = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
      if (n >= static_cast<int>(sizeof buffer)) {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), directive.c_str(), value);
        big.resize(static_cast<std::size_t>(n));
        return big;
      }
      break;
    }
  }
  if (n < 0) return {};
  return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

NumericConvention numericConvention() { return g_convention; }
void setNumericConvention(NumericConvention convention) { g_convention = convention; }
void setAllCategoriesRussian() { g_convention = NumericConvention::Russian; }
void setStartupConventions() {
  setAllCategoriesRussian();
  setNumericConvention(NumericConvention::English);
}

QChar decimalSeparator() {
  return g_convention == NumericConvention::Russian ? QChar(u',') : QChar(u'.');
}

QString formatNumbers(const QString& format, std::initializer_list<FormatArg> args) {
  return formatNumbers(std::u16string_view(reinterpret_cast<const char16_t*>(format.utf16()),
                                           static_cast<std::size_t>(format.size())),
                       args);
}

QString formatNumbers(std::u16string_view format, std::initializer_list<FormatArg> args) {
  QString out;
  const FormatArg* next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    char16_t c = format[i];
    if (c != u'%') {
      out.append(QChar(c));
      ++i;
      continue;
    }
    // A conversion: %[flags][width][.precision][length]conversion
    std::size_t j = i + 1;
    if (j < format.size() && format[j] == u'%') {
      out.append(QChar(u'%'));
      i = j + 1;
      continue;
    }
    std::string directive = "%";
    while (j < format.size() && (format[j] == u'-' || format[j] == u'+' || format[j] == u' ' ||
                                 format[j] == u'#' || format[j] == u'0'))
      directive.push_back(static_cast<char>(format[j++]));
    while (j < format.size() && isDigit(format[j]) && directive.size() < 8)
      directive.push_back(static_cast<char>(format[j++]));
    if (j < format.size() && format[j] == u'.') {
      directive.push_back('.');
      ++j;
      while (j < format.size() && isDigit(format[j]) && directive.size() < 12)
        directive.push_back(static_cast<char>(format[j++]));
    }
    while (j < format.size() && (format[j] == u'l' || format[j] == u'h' || format[j] == u'L'))
      ++j;  // length modifiers: every argument is already of full width
    if (j >= format.size()) {  // a lone trailing '%': copied as text
      out.append(QString::fromStdU16String(std::u16string(format.substr(i))));
      break;
    }
    char16_t conv = format[j];
    const FormatArg* arg = (next != args.end()) ? next++ : nullptr;
    if (conv == u's') {
      QString text;
      if (arg) {
        if (const auto* s = std::get_if<QString>(arg)) text = *s;
      }
      out.append(text);
    } else if (const bool integer = std::u16string_view(u"diuxXo").find(conv) != std::u16string_view::npos;
               integer || std::u16string_view(u"fFeEgGaA").find(conv) != std::u16string_view::npos) {
      directive.push_back(static_cast<char>(conv));
      QString text = QString::fromUtf8(formatOne(directive, static_cast<char>(conv), arg));
      if (!integer && g_convention == NumericConvention::Russian) text.replace(QChar(u'.'), QChar(u','));
      out.append(text);
    } else {  // unknown conversion: copied as text
      out.append(QString::fromStdU16String(std::u16string(format.substr(i, j - i + 1))));
    }
    i = j + 1;
  }
  return out;
}

double parseLeadingDoubleEitherSeparator(QStringView view) {
  QString text = view.toString();
  const QChar own = decimalSeparator();
  const QChar other = own == u',' ? u'.' : u',';
  const qsizetype at = text.indexOf(other);
  if (at >= 0 && !text.left(at).contains(own)) text[at] = own;
  return parseLeadingDouble(text);
}

double parseLeadingDouble(QStringView view) {
  // The C library's own strtod, in the "C" locale, on the text with the convention's
  // separator as its decimal point: the same digits, exponents, rounding, "inf", "nan" and
  // hexadecimal forms. The other separator, and any character outside ASCII, ends the
  // number (neither can be part of one).
  const char16_t separator = (g_convention == NumericConvention::Russian) ? u',' : u'.';
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(view.size()));
  for (QChar ch : view) {
    const char16_t u = ch.unicode();
    if (u == 0 || u >= 0x80) break;
    if (u == separator)
      bytes.push_back('.');
    else if (u == u'.')
      bytes.push_back('\x01');  // a point under the comma convention
    else
      bytes.push_back(static_cast<char>(u));
  }
  return strtod_l(bytes.c_str(), nullptr, cLocale());
}

int parseLeadingInt(QStringView view) {
  qsizetype i = 0;
  while (i < view.size() && isCSpace(view[i].unicode())) ++i;
  bool negative = false;
  if (i < view.size() && (view[i] == u'+' || view[i] == u'-')) {
    negative = view[i] == u'-';
    ++i;
  }
  long long value = 0;
  while (i < view.size() && isDigit(view[i].unicode())) {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (view[i].unicode() - u'0');
    ++i;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double parseTypedNumber(QStringView text) {
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?$)"));
  const QStringView trimmed = text.trimmed();
  if (!number.match(trimmed.toString()).hasMatch()) return std::numeric_limits<double>::quiet_NaN();
  return parseLeadingDoubleEitherSeparator(trimmed);
}

}  // namespace mirelka
