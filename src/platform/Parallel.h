#pragma once

#include <cstddef>
#include <functional>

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

}  // namespace mirelka
