#include "platform/Shell.h"

namespace mirelka {

namespace {
NullShell g_nullShell;
Shell* g_shell = nullptr;
}  // namespace

Shell& shell() { return g_shell ? *g_shell : g_nullShell; }

Shell* installShell(Shell* s) {
  Shell* previous = g_shell;
  g_shell = s;
  return previous;
}

}  // namespace mirelka
