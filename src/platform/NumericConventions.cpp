#include "platform/NumericConventions.h"

#include <charconv>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdio>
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
bool isHexDigit(char16_t c) {
  return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool startsWithNoCase(std::u16string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != char16_t(word[i])) return false;
  return true;
}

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
  std::u16string_view text(reinterpret_cast<const char16_t*>(view.utf16()),
                           static_cast<std::size_t>(view.size()));
  const char16_t separator = (g_convention == NumericConvention::Russian) ? u',' : u'.';
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  std::string buffer;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') buffer.push_back('-');
    ++i;
  }
  // inf, infinity, nan, nan(chars)
  if (startsWithNoCase(text, i, "inf")) {
    double inf = std::numeric_limits<double>::infinity();
    return buffer.empty() ? inf : -inf;
  }
  if (startsWithNoCase(text, i, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return buffer.empty() ? nan : -nan;
  }
  const bool hex = startsWithNoCase(text, i, "0x") &&
                   ((i + 2 < text.size() && isHexDigit(text[i + 2])) ||
                    (i + 3 < text.size() && text[i + 2] == separator && isHexDigit(text[i + 3])));
  if (hex) i += 2;
  auto digit = [&](char16_t ch) { return hex ? isHexDigit(ch) : isDigit(ch); };
  std::size_t mantissaDigits = 0;
  while (i < text.size() && digit(text[i])) {
    buffer.push_back(static_cast<char>(text[i++]));
    ++mantissaDigits;
  }
  if (i < text.size() && text[i] == separator) {
    std::size_t k = i + 1;
    std::string fraction;
    while (k < text.size() && digit(text[k])) fraction.push_back(static_cast<char>(text[k++]));
    if (mantissaDigits > 0 || !fraction.empty()) {
      buffer.push_back('.');
      buffer += fraction;
      mantissaDigits += fraction.size();
      i = k;
    }
  }
  if (mantissaDigits == 0) return 0.0;
  // Exponent: e/E for decimal, p/P for hexadecimal, taken only when digits follow.
  if (i < text.size() && (hex ? lower(text[i]) == u'p' : lower(text[i]) == u'e')) {
    std::size_t k = i + 1;
    std::string exponent(1, hex ? 'p' : 'e');
    if (k < text.size() && (text[k] == u'+' || text[k] == u'-'))
      exponent.push_back(static_cast<char>(text[k++]));
    std::size_t firstDigit = k;
    while (k < text.size() && isDigit(text[k]) && exponent.size() < 12)
      exponent.push_back(static_cast<char>(text[k++]));
    while (k < text.size() && isDigit(text[k])) ++k;  // absurd exponents saturate below
    if (k > firstDigit) buffer += exponent;
  }
  const bool negative = !buffer.empty() && buffer[0] == '-';
  const char* first = buffer.data() + (negative ? 1 : 0);
  const char* last = buffer.data() + buffer.size();
  double value = 0.0;
  auto result = std::from_chars(first, last, value,
                                hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // strtod gives HUGE_VAL on overflow and 0 (or a denormal) on underflow.
    std::string_view digits(first, static_cast<std::size_t>(last - first));
    auto e = digits.find_first_of(hex ? "pP" : "eE");
    bool tiny = e != std::string_view::npos && digits.size() > e + 1 && digits[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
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

}  // namespace mirelka
