#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace mirelka {

namespace {

// The blocks this process has read from storage devices (not from the page cache), all
// its threads together; nothing when the system does not say.
std::optional<long> blocksReadFromDevices() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return usage.ru_inblock;
}

// The state shared by the threads of one forEachInParallel.
class ParallelItems {
 public:
  ParallelItems(std::size_t count, const GrowingThreads& threads, const std::function<void(std::size_t)>& work)
      : count_(count),
        // No more threads than items.
        most_(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads.most, 1)), count)),
        lookEvery_(threads.lookEvery),
        work_(work) {
    if (lookEvery_.count() > 0) {
      blocksAtStart_ = blocksReadFromDevices();
      lastLook_.store(std::chrono::steady_clock::now(), std::memory_order_relaxed);
    }
  }

  // Starts helpers until `threads` run, the calling thread included (at most `most`). A
  // thread the system cannot make (out of memory, a limit on threads or processes) ends
  // the starting: those that run, and the calling thread, do the rest.
  void startUpTo(std::size_t threads) {
    const std::lock_guard<std::mutex> lock(helpersMutex_);
    while (!cannotStart_ && helpers_.size() + 1 < std::min(threads, most_)) {
      try {
        helpers_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        cannotStart_ = true;
      } catch (const std::bad_alloc&) {
        cannotStart_ = true;
      }
    }
  }

  // Takes items until none is left or one has thrown.
  void run() {
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      try {
        work_(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_.store(true, std::memory_order_relaxed);
        return;
      }
      if (lookEvery_.count() > 0 && next_.load(std::memory_order_relaxed) < count_) look();
    }
  }

  // Joins every helper, those started while the joining goes on included, and throws the
  // first exception of an item.
  void finish() {
    for (;;) {
      std::thread helper;
      {
        const std::lock_guard<std::mutex> lock(helpersMutex_);
        if (joined_ == helpers_.size()) break;
        helper = std::move(helpers_[joined_++]);
      }
      helper.join();
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Starts every thread once reads have reached a device since the threads started.
  void look() {
    const auto wallNow = std::chrono::steady_clock::now();
    if (wallNow - lastLook_.load(std::memory_order_relaxed) < lookEvery_) return;
    {
      const std::lock_guard<std::mutex> lock(helpersMutex_);
      if (helpers_.size() + 1 >= most_ || cannotStart_) return;
      if (wallNow - lastLook_.load(std::memory_order_relaxed) < lookEvery_) return;  // another looked meanwhile
      lastLook_.store(wallNow, std::memory_order_relaxed);
      const std::optional<long> read = blocksReadFromDevices();
      if (!read || !blocksAtStart_ || *read == *blocksAtStart_) return;
    }
    startUpTo(most_);
  }

  const std::size_t count_;
  const std::size_t most_;
  const std::chrono::microseconds lookEvery_;
  const std::function<void(std::size_t)>& work_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::mutex helpersMutex_;
  // Each is moved out under the lock before it is joined: one started meanwhile is safe.
  std::vector<std::thread> helpers_;
  std::size_t joined_ = 0;
  bool cannotStart_ = false;
  std::optional<long> blocksAtStart_;
  // When the reads were last counted, read without the lock at each item's end.
  std::atomic<std::chrono::steady_clock::time_point> lastLook_{};
};

}  // namespace

void forEachInParallel(std::size_t count, const GrowingThreads& threads,
                       const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  ParallelItems items(count, threads, work);
  items.startUpTo(static_cast<std::size_t>(std::max(threads.first, 1)));
  items.run();
  items.finish();
}

void forEachInParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
  const int all = std::max(threads, 1);
  forEachInParallel(count, GrowingThreads{.most = all, .first = all, .lookEvery = std::chrono::microseconds(0)}, work);
}

TaskGroup::TaskGroup(int threads) : threads_(std::max(threads, 1)) {}

void TaskGroup::add(std::function<void()> task, int priority) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The order added is kept among equal priorities: a larger count sorts first under
  // std::greater, so it is taken negated.
  tasks_.emplace(std::make_pair(priority, ~added_++), std::move(task));
  changed_.notify_one();
}

void TaskGroup::work(bool caller, const std::function<void()>& between) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopped_ || (tasks_.empty() && running_ == 0)) {
      changed_.notify_all();  // the others end too
      return;
    }
    if (tasks_.empty()) {
      changed_.wait(lock);
      if (caller && between) {
        lock.unlock();
        between();
        lock.lock();
      }
      continue;
    }
    auto first = tasks_.begin();
    std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      stopped_ = true;
      --running_;
      continue;
    }
    if (caller && between) between();
    lock.lock();
    --running_;
    changed_.notify_all();
  }
}

void TaskGroup::run(const std::function<void()>& between) {
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<std::size_t>(threads_ - 1));
    for (int t = 1; t < threads_; ++t) helpers.emplace_back([this] { work(false, {}); });
  } catch (const std::system_error&) {
    // The system would make no more threads: those made, and this one, do the rest.
  } catch (const std::bad_alloc&) {
  }
  work(true, between);
  for (std::thread& helper : helpers) helper.join();
  if (between) between();
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
    failure_ = nullptr;
    stopped_ = false;
    tasks_.clear();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mirelka
