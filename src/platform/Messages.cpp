/*
 * Routes messages through one process-wide pointer, falling back to standard error while it is
 * null. The sinks here answer without asking anyone, or hand the question on.
 */
#include "platform/Messages.h"

#include <cstdio>

namespace mirelka {

namespace {
StderrMessages g_stderrMessages;
Messages* g_messages = nullptr;
}  // namespace

Messages& messages() { return g_messages ? *g_messages : g_stderrMessages; }

Messages* installMessages(Messages* sink) {
  Messages* previous = g_messages;
  g_messages = sink;
  // The caller gets the old sink back to reinstall later, which lets installations nest.
  return previous;
}

MessageAnswer StderrMessages::show(const QString& text, const QString& caption, MessageIcon,
                                   MessageButtons buttons) {
  QString line = text;
  // CR LF goes first: replacing the line feed alone would leave a stray CR in the line.
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QChar(u'\n'), QChar(u' '));
  line = line.trimmed();
  const QByteArray out = (caption.isEmpty() ? line : caption + QStringLiteral(": ") + line).toUtf8();
  std::fprintf(stderr, "%s\n", out.constData());
  std::fflush(stderr);
  // Nobody can reply here, so yes/no questions get No, while OkCancel gets Ok.
  switch (buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
    case MessageButtons::YesNoDefaultNo:
      return MessageAnswer::No;
    default:
      return MessageAnswer::Ok;
  }
}

MessageAnswer OnceMessages::show(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons) {
  for (auto it = skipped_.begin(); it != skipped_.end(); ++it)
    if (*it == text) {
      // One entry is erased per match, so a text skipped twice is swallowed twice.
      skipped_.erase(it);
      return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
  return next_.show(text, caption, icon, buttons);
}

}  // namespace mirelka
