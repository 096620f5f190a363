#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace mirelka {

void forEachInParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto run = [&] {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        stop.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };
  // No more helpers than items beside the calling thread's own.
  const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)) - 1, count - 1);
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // The system would make no more threads: those made, and this one, do the rest.
  } catch (const std::bad_alloc&) {
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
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
