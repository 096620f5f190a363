/*
 * Holds the process-wide shell as a borrowed pointer, so whoever installs one must keep it alive
 * until another replaces it.
 */
#include "platform/Shell.h"

#include "platform/Messages.h"

namespace mirelka {

namespace {
NullShell g_nullShell;
Shell* g_shell = nullptr;
}  // namespace

Shell& shell() { return g_shell ? *g_shell : g_nullShell; }

void tellCannotOpen(const QString& path) {
  showMessage(QStringLiteral("Не удается открыть файл: \r\n%1").arg(path), QStringLiteral("Ошибка"), MessageIcon::Error);
}

Shell* installShell(Shell* s) {
  Shell* previous = g_shell;
  // Null is accepted and brings g_nullShell back.
  g_shell = s;
  return previous;
}

}  // namespace mirelka
