#include "platform/CodePage.h"

#include <QtGlobal>

#include <iconv.h>

namespace mirelka {

namespace {

QByteArray g_codePage = kDefaultAnsiCodePage;

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

QByteArray ansiCodePage() { return g_codePage; }

bool setAnsiCodePage(const QByteArray& name) {
  Iconv probe("UTF-16LE", name.constData());
  if (name.isEmpty() || !probe.ok()) return false;
  g_codePage = name;
  return true;
}

bool applyAnsiCodePageFromEnvironment() {
  if (!qEnvironmentVariableIsSet(kAnsiCodePageVariable)) return true;
  return setAnsiCodePage(qgetenv(kAnsiCodePageVariable));
}

QString fromAnsi(QByteArrayView bytes) {
  if (bytes.isEmpty()) return {};
  Iconv cd("UTF-16LE", g_codePage.constData());
  if (!cd.ok()) return QString::fromLatin1(bytes.data(), bytes.size());
  QString out;
  out.reserve(bytes.size());
  // One byte of an 8-bit code page never gives more than two UTF-16 units.
  char16_t unit[4];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = static_cast<size_t>(bytes.size());
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(unit);
    size_t outLeft = sizeof unit;
    char* before = in;
    size_t one = 1;
    size_t rc = iconv(cd.get(), &in, &one, &outPtr, &outLeft);
    if (rc == static_cast<size_t>(-1) && in == before) {
      // An undefined byte: a replacement character, then on with the next byte.
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      out.append(QChar(0xFFFD));
      ++in;
      --inLeft;
      continue;
    }
    inLeft -= static_cast<size_t>(in - before);
    const qsizetype produced = static_cast<qsizetype>((sizeof unit - outLeft) / 2);
    out.append(reinterpret_cast<const QChar*>(unit), produced);
  }
  return out;
}

QByteArray toAnsi(QStringView text) {
  if (text.isEmpty()) return {};
  Iconv cd(g_codePage.constData(), "UTF-16LE");
  if (!cd.ok()) return text.toLatin1();
  QByteArray out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    // One character at a time (a surrogate pair is one character).
    qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size() &&
                     text[i + 1].isLowSurrogate())
                        ? 2
                        : 1;
    char buffer[16];
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data() + i));
    size_t inLeft = static_cast<size_t>(len * 2);
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) {
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      out.append('?');
    } else {
      out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
    }
    i += len;
  }
  return out;
}

}  // namespace mirelka
