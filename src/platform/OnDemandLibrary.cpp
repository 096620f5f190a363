#include "platform/OnDemandLibrary.h"

#include "platform/SystemError.h"

#include <cerrno>

#include <dlfcn.h>

namespace mirelka {

void* OnDemandLibrary::address(const char* name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!handle_) {
    // RTLD_LOCAL: its symbols serve only the lookups below, never the program's own names.
    errno = 0;
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      // The loader's words do not say when its own memory ran out ("cannot create shared
      // object descriptor"); its error number does.
      const bool noMemory = errno == ENOMEM;
      const char* why = ::dlerror();
      problem_ = QStringLiteral("библиотека %1 не загружена: %2%3")
                     .arg(QString::fromLocal8Bit(soname_), QString::fromLocal8Bit(why ? why : "причина неизвестна"),
                          noMemory ? QStringLiteral(" (%1)").arg(systemErrorText(ENOMEM)) : QString());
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
  // A failure the dynamic loader could not describe (its own text could not be allocated).
  if (problem_.isEmpty() && !handle_)
    return QStringLiteral("библиотека %1 не загружена: причина неизвестна (недостаточно памяти?)")
        .arg(QString::fromLocal8Bit(soname_));
  return problem_;
}

}  // namespace mirelka
