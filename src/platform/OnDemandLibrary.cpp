#include "platform/OnDemandLibrary.h"

#include <dlfcn.h>

namespace mirelka {

void* OnDemandLibrary::address(const char* name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!handle_) {
    // RTLD_LOCAL: its symbols serve only the lookups below, never the program's own names.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = ::dlerror();
      problem_ = QStringLiteral("библиотека %1 не загружена: %2")
                     .arg(QString::fromLocal8Bit(soname_), QString::fromLocal8Bit(why ? why : "причина неизвестна"));
      return nullptr;
    }
  }
  ::dlerror();  // a stale text of an earlier failure on this thread
  void* found = ::dlsym(handle_, name);
  if (!found) {
    const char* why = ::dlerror();
    problem_ = QStringLiteral("в библиотеке %1 нет функции %2%3")
                   .arg(QString::fromLocal8Bit(soname_), QString::fromLatin1(name),
                        why ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(why)) : QString());
    return nullptr;
  }
  problem_.clear();
  return found;
}

QString OnDemandLibrary::problem() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

}  // namespace mirelka
