#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace mirelka {

// A shared library opened the first time one of its functions is wanted, not at the
// program's start. The programs open libzip (ODT packages) and libcrypto (SHA-256) only
// when they first read or write a package or take a hash: the commands that do neither
// (`--version`, `dump`, `scan`, `history`) no longer pay for loading and relocating them at
// every start. Functions are taken by name with the type their library's own header
// declares, so that a changed signature fails the build, not the call.
class OnDemandLibrary {
 public:
  // `soname`: the name the build found the library by (libzip.so.4), as the dynamic loader
  // finds it; nothing is opened here.
  explicit OnDemandLibrary(const char* soname) : soname_(soname) {}
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  // Sets `function` to the library's function `name`, opening the library first if it is
  // not yet open (from any thread); false, and nullptr, when the library cannot be opened
  // or has no such function, problem() then telling why. A library that could not be
  // opened (no memory, no descriptor left) is tried again by the next call; once open, it
  // stays loaded for the process's life.
  template <typename F>
  bool take(F*& function, const char* name) {
    function = reinterpret_cast<F*>(address(name));
    return function != nullptr;
  }

  // Why the library or a function could not be had: "библиотека libzip.so.4 не загружена:
  // <the loader's words>"; empty while nothing failed.
  QString problem() const;

 private:
  void* address(const char* name);

  const char* const soname_;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  QString problem_;
};

// A table of a library's functions (a struct of pointers) that `fill` fills, true when it
// found every one. The first call that finds them all keeps the table for the object's life
// (the programs' own live as long as the process: made once, never destroyed, so that no
// thread still at work as the process ends loses them); a call that does not (the library could not be opened) keeps nothing, and the
// next call tries again: a passing lack of memory or of descriptors never leaves a program
// without its documents or hashes for the rest of its run.
template <typename Table>
class OnDemandFunctions {
 public:
  using Fill = bool (*)(OnDemandLibrary&, Table&);
  OnDemandFunctions(const char* soname, Fill fill) : library_(soname), fill_(fill) {}

  // The complete table, or nullptr with `problem` (when given) telling why.
  const Table* get(QString* problem = nullptr) {
    if (const Table* table = complete_.load(std::memory_order_acquire)) return table;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const Table* table = complete_.load(std::memory_order_relaxed)) return table;
    auto made = std::make_unique<Table>();
    if (!fill_(library_, *made)) {
      lastProblem_ = library_.problem();
      if (problem) *problem = lastProblem_;
      return nullptr;
    }
    kept_ = std::move(made);
    complete_.store(kept_.get(), std::memory_order_release);
    return kept_.get();
  }
  // Why the last get that failed failed, also when a later one found the library (a load
  // that failed for want of memory, say): what a caller tells of that failure.
  QString lastProblem() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastProblem_;
  }

 private:
  OnDemandLibrary library_;
  const Fill fill_;
  std::mutex mutex_;
  std::unique_ptr<Table> kept_;  // the complete table, read by any thread once published
  QString lastProblem_;
  std::atomic<const Table*> complete_{nullptr};
};

}  // namespace mirelka
