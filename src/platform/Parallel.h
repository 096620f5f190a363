#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace mirelka {

// Calls work(i) for every i in [0, count), on up to `threads` threads at once, the calling
// thread among them, and returns when every call has returned. Items are taken in order,
// one at a time, by whichever thread is free.
//
// A thread the system cannot create (out of memory, a limit on threads or processes) leaves
// its share to the threads that run, the calling thread at least: the work always ends.
// Qt's thread pool, by contrast, counts a task handed to a thread that could not be created
// as running, and whoever waits for it waits for ever.
//
// An exception thrown by `work` stops the taking of further items; the first one is thrown
// again here once every thread has ended.
void forEachInParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

// How many threads a forEachInParallel that grows uses.
struct GrowingThreads {
  int most = 1;   // at most, the calling thread included
  int first = 1;  // started at once, the calling thread included
  // How often, at most, the process's reads from storage devices are counted (after an
  // item ends): once they have grown, `most` threads run. Zero: never.
  std::chrono::microseconds lookEvery{1000};
};

// As above, but starts `first` threads, and `most` once the items read from a disk rather
// than from the page cache: work the processors do in place (files in memory) pays for no
// thread it cannot use, and reads that wait for a disk still get `most` in flight.
void forEachInParallel(std::size_t count, const GrowingThreads& threads,
                       const std::function<void(std::size_t)>& work);

// One function run on a thread of its own while the caller goes on (a file's SHA-256 taken
// while the file is parsed); result() waits for it. When the system cannot make the thread,
// the function runs on the calling thread when its result is asked for: never a wait for
// a thread that does not exist. An exception of the function is thrown by result().
template <typename T>
class Alongside {
 public:
  explicit Alongside(std::function<T()> function) : function_(std::move(function)) {
    try {
      thread_ = std::thread([this] { compute(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  ~Alongside() {
    if (thread_.joinable()) thread_.join();
  }
  Alongside(const Alongside&) = delete;
  Alongside& operator=(const Alongside&) = delete;

  T result() {
    if (thread_.joinable()) thread_.join();
    else if (!computed_) compute();
    if (failure_) std::rethrow_exception(failure_);
    return result_;
  }

 private:
  void compute() {
    try {
      result_ = function_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    computed_ = true;
  }

  std::function<T()> function_;
  T result_{};
  bool computed_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses is made
};

// Tasks that may add more tasks (a walk of a folder tree: each folder adds its files and
// its folders), run on up to `threads` threads, the calling thread among them, the task
// of the highest priority first, until none is left. As forEachInParallel, it never waits
// for a thread the system could not make.
class TaskGroup {
 public:
  explicit TaskGroup(int threads);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Adds a task; from any thread, a running task included.
  void add(std::function<void()> task, int priority = 0);
  // Runs the tasks added, and those they add, until every one has ended. The calling
  // thread calls `between` after each task it ran and each time it wakes up while others
  // run (a progress line), never inside a task. An exception of a task stops the taking of
  // further tasks and is thrown again here once every thread has ended.
  void run(const std::function<void()>& between = {});

 private:
  // Takes and runs tasks until none is left and none runs, or one has thrown; the calling
  // thread (`caller`) calls `between` after each of its tasks and each time it wakes.
  void work(bool caller, const std::function<void()>& between);

  const int threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // By priority (highest first), then in the order added.
  std::map<std::pair<int, std::uint64_t>, std::function<void()>, std::greater<>> tasks_;
  std::uint64_t added_ = 0;
  int running_ = 0;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace mirelka
