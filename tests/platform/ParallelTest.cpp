#include "platform/Parallel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirelka;

namespace {

TEST(ParallelTest, EveryItemOnceWithAnyNumberOfThreads) {
  struct Case {
    std::size_t count;
    int threads;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{5, 1}, Case{5, 0}, Case{3, 16}, Case{1000, 16}}) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads");
    std::vector<std::atomic<int>> calls(c.count);
    forEachInParallel(c.count, c.threads, [&calls](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << "item " << i;
  }
}

TEST(ParallelTest, ItemsRunSideBySide) {
  // Four items that each wait until all four have begun: this ends only when they run on
  // four threads at once.
  std::atomic<int> begun{0};
  std::set<std::thread::id> ids;
  std::mutex idsMutex;
  forEachInParallel(4, 4, [&](std::size_t) {
    {
      const std::lock_guard<std::mutex> lock(idsMutex);
      ids.insert(std::this_thread::get_id());
    }
    begun.fetch_add(1);
    while (begun.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_TRUE(ids.count(std::this_thread::get_id())) << "the calling thread takes items too";
}

TEST(ParallelTest, TheFirstExceptionIsThrownAfterEveryThreadEnded) {
  std::atomic<int> running{0};
  EXPECT_THROW(forEachInParallel(100, 4,
                                 [&running](std::size_t i) {
                                   running.fetch_add(1);
                                   if (i == 10) {
                                     running.fetch_sub(1);
                                     throw std::runtime_error("item 10");
                                   }
                                   running.fetch_sub(1);
                                 }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

// The threads a growing forEachInParallel ran its items on, and whether each item ran once.
struct GrowingRun {
  std::set<std::thread::id> threads;
  bool everyItemOnce = true;
};

GrowingRun runGrowing(std::size_t count, const GrowingThreads& threads, const std::function<void(std::size_t)>& item) {
  GrowingRun run;
  std::vector<std::atomic<int>> calls(count);
  std::mutex mutex;
  forEachInParallel(count, threads, [&](std::size_t i) {
    item(i);
    calls[i].fetch_add(1);
    const std::lock_guard<std::mutex> lock(mutex);
    run.threads.insert(std::this_thread::get_id());
  });
  for (const auto& c : calls) run.everyItemOnce = run.everyItemOnce && c.load() == 1;
  return run;
}

// Busy for about `duration` on the processor, reading nothing.
void compute(std::chrono::microseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
  }
}

TEST(ParallelTest, GrowingEveryItemOnceAndNeverMoreThreadsThanAsked) {
  struct Case {
    std::size_t count;
    int most, first;
  };
  for (const Case c : {Case{0, 16, 2}, Case{1, 16, 2}, Case{3, 16, 16}, Case{500, 4, 2}, Case{500, 2, 8},
                       Case{500, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.count) + " items, most " + std::to_string(c.most) + ", first " +
                 std::to_string(c.first));
    const GrowingRun run = runGrowing(c.count, {.most = c.most, .first = c.first}, [](std::size_t) {});
    EXPECT_TRUE(run.everyItemOnce);
    EXPECT_LE(run.threads.size(), static_cast<std::size_t>(std::max(c.most, 1)));
  }
}

TEST(ParallelTest, GrowingStaysAtTheFirstThreadsWhileNothingIsReadFromADevice) {
  // Items long enough to be looked at many times, all of them computing: more threads than
  // the first two would only take the processors from each other.
  const GrowingRun run = runGrowing(200, {.most = 16, .first = 2, .lookEvery = std::chrono::microseconds(100)},
                                    [](std::size_t) { compute(std::chrono::microseconds(200)); });
  EXPECT_TRUE(run.everyItemOnce);
  EXPECT_EQ(run.threads.size(), 2u);
}

TEST(ParallelTest, GrowingStartsEveryThreadOnceReadsReachADevice) {
  // A file whose pages are dropped from the page cache after it is written: reading it
  // back reads the device.
  char name[] = "/var/tmp/mirelka-parallel-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  constexpr std::size_t kItems = 64, kChunk = 64 * 1024;
  const std::vector<char> chunk(kChunk, 'x');
  for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(::write(fd, chunk.data(), kChunk), static_cast<ssize_t>(kChunk));
  ASSERT_EQ(::fsync(fd), 0);
  const auto dropCache = [fd] { return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0; };
  ASSERT_TRUE(dropCache());
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  std::vector<char> probe(kChunk);
  ASSERT_EQ(::pread(fd, probe.data(), kChunk, 0), static_cast<ssize_t>(kChunk));
  ::getrusage(RUSAGE_SELF, &after);
  if (after.ru_inblock == before.ru_inblock) {
    ::close(fd);
    GTEST_SKIP() << "this folder is not on a device whose reads the system counts (a file system in memory)";
  }
  ASSERT_TRUE(dropCache());
  const GrowingRun run =
      runGrowing(kItems, {.most = 4, .first = 1, .lookEvery = std::chrono::microseconds(1)}, [fd](std::size_t i) {
        std::vector<char> bytes(kChunk);
        if (::pread(fd, bytes.data(), kChunk, static_cast<off_t>(i * kChunk)) != static_cast<ssize_t>(kChunk))
          ADD_FAILURE() << "chunk " << i << " not read";
        // Long enough for the threads started to take items too.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
  ::close(fd);
  EXPECT_TRUE(run.everyItemOnce);
  EXPECT_EQ(run.threads.size(), 4u);
}

TEST(ParallelTest, GrowingThrowsTheFirstExceptionAfterEveryThreadEnded) {
  std::atomic<int> running{0};
  EXPECT_THROW(forEachInParallel(300, GrowingThreads{.most = 8, .first = 8},
                                 [&running](std::size_t i) {
                                   running.fetch_add(1);
                                   compute(std::chrono::microseconds(20));
                                   running.fetch_sub(1);
                                   if (i == 30) throw std::runtime_error("item 30");
                                 }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

// A tree of tasks, each adding its children: every node is visited once, on several threads.
TEST(ParallelTest, TasksThatAddTasksAllRunOnce) {
  for (int threads : {1, 4, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TaskGroup group(threads);
    constexpr int kDepth = 6, kChildren = 4;  // 5461 nodes
    std::atomic<int> visited{0};
    std::function<void(int)> visit = [&](int depth) {
      visited.fetch_add(1);
      if (depth < kDepth)
        for (int c = 0; c < kChildren; ++c) group.add([&visit, depth] { visit(depth + 1); }, depth + 1);
    };
    group.add([&visit] { visit(0); });
    int betweens = 0;
    group.run([&betweens] { ++betweens; });
    EXPECT_EQ(visited.load(), (1 - 4 * 4 * 4 * 4 * 4 * 4 * 4) / (1 - 4));
    EXPECT_GT(betweens, 0) << "the calling thread is told at least at the end";
  }
}

TEST(ParallelTest, OnOneThreadTheHighestPriorityFirstThenInTheOrderAdded) {
  TaskGroup group(1);
  std::vector<int> order;
  group.add([&order] { order.push_back(1); }, 0);
  group.add([&order] { order.push_back(2); }, 5);
  group.add([&order] { order.push_back(3); }, 0);
  group.add([&order, &group] {
    order.push_back(4);
    group.add([&order] { order.push_back(5); }, 9);  // added while running: next
  }, 5);
  group.run();
  EXPECT_EQ(order, (std::vector<int>{2, 4, 5, 1, 3}));
}

TEST(ParallelTest, ATaskThatThrowsStopsTheGroupAndIsThrownOnce) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TaskGroup group(threads);
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i)
      group.add([&ran, i] {
        ran.fetch_add(1);
        if (i == 3) throw std::runtime_error("task 3");
      });
    EXPECT_THROW(group.run(), std::runtime_error);
    // On one thread no task is taken after the one that threw (on more, others may have
    // been taken meanwhile).
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 4);
    }
    // The group can be used again afterwards, with nothing left of the stopped run.
    std::atomic<int> again{0};
    group.add([&again] { again.fetch_add(1); });
    group.run();
    EXPECT_EQ(again.load(), 1);
  }
}

TEST(ParallelTest, AlongsideRunsOnAnotherThreadAndThrowsWhatItThrew) {
  const std::thread::id caller = std::this_thread::get_id();
  Alongside<std::thread::id> where([] { return std::this_thread::get_id(); });
  EXPECT_NE(where.result(), caller);
  Alongside<int> failing([]() -> int { throw std::runtime_error("no result"); });
  EXPECT_THROW(failing.result(), std::runtime_error);
}

// Where the system makes no thread at all (no address space left for a thread's stack), the
// calling thread does every item and the call ends: the case where Qt's pool waits for ever.
// It runs in a new process of this program running this test alone: one that made threads
// before keeps their stacks for new threads, and so could still make some.
constexpr const char* kChildVariable = "MIRELKA_PARALLEL_TEST_CHILD";

int runWithoutThreads() {
  // The address space this process has now, and 4 MiB more: no room for a thread's stack
  // of 8 MiB.
  if (const int unmet = test::leaveNoRoomForAThread(); unmet != 0) return unmet;
  std::vector<int> done(50, 0);
  std::set<std::thread::id> ids;
  std::mutex idsMutex;
  forEachInParallel(done.size(), 8, [&](std::size_t i) {
    done[i] = 1;
    const std::lock_guard<std::mutex> lock(idsMutex);
    ids.insert(std::this_thread::get_id());
  });
  for (int d : done)
    if (d != 1) return 1;
  if (ids.size() != 1) return 2;
  // A group of tasks adding tasks ends the same way.
  TaskGroup group(8);
  std::atomic<int> visited{0};
  std::function<void(int)> visit = [&](int depth) {
    visited.fetch_add(1);
    if (depth < 3)
      for (int c = 0; c < 3; ++c) group.add([&visit, depth] { visit(depth + 1); });
  };
  group.add([&visit] { visit(0); });
  group.run();
  if (visited.load() != 40) return 1;
  // A function run alongside runs on the calling thread instead.
  Alongside<std::thread::id> where([] { return std::this_thread::get_id(); });
  return where.result() == std::this_thread::get_id() ? 0 : 2;
}

TEST(ParallelTest, NoThreadCanBeMadeAndTheWorkStillEnds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own mappings do not live within a limit on the address space";
#endif
  if (std::getenv(kChildVariable)) ::_exit(runWithoutThreads());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv(kChildVariable, "1", 1);
    ::execl("/proc/self/exe", "test_platform", "--gtest_filter=ParallelTest.NoThreadCanBeMadeAndTheWorkStillEnds",
            static_cast<char*>(nullptr));
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: an item not done; 2: a thread was made after all; 3: no limit set; 4: threads are still made; "
         "5: the test could not be run again";
}

}  // namespace
