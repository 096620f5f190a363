/*
 * Converts a form's kind to its recorded word and back, and computes the hash of each kind of
 * form.
 */
#include "report/Forms.h"

#include "platform/Fingerprint.h"


namespace mirelka {

QString formKindName(FormKind kind) {
  return kind == FormKind::Template ? QStringLiteral("template") : QStringLiteral("style-sheet");
}

// Must mirror formKindName; another word, or other letter case, gives nothing.
std::optional<FormKind> formKindOf(const QString& name) {
  if (name == QStringLiteral("template")) return FormKind::Template;
  if (name == QStringLiteral("style-sheet")) return FormKind::StyleSheet;
  return std::nullopt;
}

QString styleSheetSha256(const QByteArray& sheet) { return sha256Hex(sheet); }

QString templateSha256(const std::vector<std::pair<QString, QByteArray>>& parts) {
  QByteArray all;
  for (const auto& [name, bytes] : parts) {
    all += name.toUtf8();
    all += '\0';
    // The length marks where each entry ends. Low byte first: 300 becomes 2C 01 and six zero
    // bytes.
    quint64 size = static_cast<quint64>(bytes.size());
    for (int i = 0; i < 8; ++i, size >>= 8) all += static_cast<char>(size & 0xFF);
    all += bytes;
  }
  return sha256Hex(all);
}

}  // namespace mirelka
