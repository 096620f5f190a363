#include "platform/FatalFaults.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace mirelka::fatal {

namespace {

// Made at installation; read only by the handlers afterwards. Empty (nothing allocated
// before main) until then.
std::string g_outOfMemory;
std::string g_internal;
int g_status = 1;
std::atomic<bool> g_noted{false};
// A program with windows: the executable and its arguments for each end, the last one the
// text, as arrays of C strings made in advance.
std::string g_self;
std::vector<std::string> g_tellArgs;
std::vector<char*> g_tellOutOfMemory;
std::vector<char*> g_tellInternal;  // its last argument (before the null) set at the end
char g_line[512];

void writeAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(STDERR_FILENO, text, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    length -= static_cast<size_t>(done);
  }
}

// "12" of 12, into `to` (at least 12 bytes); the length written.
size_t digits(int value, char* to) {
  char reversed[12];
  size_t n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    reversed[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < sizeof reversed);
  for (size_t i = 0; i < n; ++i) to[i] = reversed[n - 1 - i];
  return n;
}

[[noreturn]] void endInternal(int signal) {
  static constexpr char kPlain[] = "internal error (signal";
  const char* text = g_internal.empty() ? kPlain : g_internal.data();
  size_t length = std::min(g_internal.empty() ? sizeof kPlain - 1 : g_internal.size(), sizeof g_line - 16);
  std::memcpy(g_line, text, length);
  g_line[length++] = ' ';
  length += digits(signal, g_line + length);
  g_line[length++] = ')';
  g_line[length++] = '\n';
  writeAll(g_line, length);
  if (!g_self.empty() && g_tellInternal.size() >= 2) {
    // The window's text carries the signal's number too.
    g_line[length - 1] = '\0';
    g_tellInternal[g_tellInternal.size() - 2] = g_line;
    ::execv(g_self.c_str(), g_tellInternal.data());
  }
  ::_exit(g_status);
}

void handle(int signal, siginfo_t*, void*) {
  // The failing thread's error number: a library that crashed on what it failed to
  // allocate left ENOMEM there.
  const bool outOfMemory = g_noted.load() || errno == ENOMEM;
  if (outOfMemory) endOutOfMemory();
  endInternal(signal);
}

}  // namespace

void install(const Ending& ending) {
  g_outOfMemory = ending.outOfMemory.toStdString();
  g_internal = ending.internalError.toStdString();
  g_status = ending.status;
  if (!ending.tellInWindow.isEmpty()) {
    g_self = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).toStdString();
    g_tellArgs.clear();
    g_tellArgs.push_back(g_self);
    for (const QString& a : ending.tellInWindow) g_tellArgs.push_back(a.toStdString());
    g_tellArgs.push_back(ending.outOfMemory.trimmed().toStdString());
    g_tellOutOfMemory.clear();
    for (std::string& s : g_tellArgs) g_tellOutOfMemory.push_back(s.data());
    g_tellOutOfMemory.push_back(nullptr);
    g_tellInternal = g_tellOutOfMemory;  // the text replaced at the end
  }
#if !defined(__SANITIZE_ADDRESS__)
  // A stack of its own for the handlers, so that a crash for want of stack is told too.
  static std::vector<char> stack(64 * 1024);
  stack_t alternate{};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  ::sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_sigaction = handle;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGTRAP, SIGILL, SIGFPE}) ::sigaction(signal, &action, nullptr);
#endif
}

void noteOutOfMemory() { g_noted.store(true); }

void endOutOfMemory() {
  static constexpr char kPlain[] = "out of memory\n";
  if (g_outOfMemory.empty()) writeAll(kPlain, sizeof kPlain - 1);
  else writeAll(g_outOfMemory.data(), g_outOfMemory.size());
  if (!g_self.empty() && !g_tellOutOfMemory.empty()) ::execv(g_self.c_str(), g_tellOutOfMemory.data());
  ::_exit(g_status);
}

}  // namespace mirelka::fatal
