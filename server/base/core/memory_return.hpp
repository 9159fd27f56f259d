#pragma once
// Gives the memory that malloc holds free back to the system after a burst: a burst of large
// platform answers read at once leaves most of the heap free but resident, and the C library
// keeps it (it returns only the heap's top).
#include "server/base/core/task.hpp"

#include <cstddef>
#include <functional>

namespace Pavona::Core {

// When malloc holds at least this much free, it is given back.
inline constexpr std::size_t kHeldFreeLimit = std::size_t{32} << 20;

// Gives back the free memory malloc holds when it is `limit` or more; true when it did. Blocks
// for as long as that takes (the heap is walked): call it off the loop.
bool return_free_memory(std::size_t limit);

// Gives back the top of the calling thread's own heap. A thread other than the first allocates
// from a heap of its own, whose free top malloc_trim leaves resident, and the C library trims it
// only on a free that leaves it past the trim threshold, which tune_allocation sets high for
// the loop's sake: the threshold is lowered for the moment of one such free.
void return_own_heap_top();

// Sets malloc up for a process whose loop must not stall: a buffer of up to kMappedFrom bytes
// (a platform answer, a long page) comes from the heap and its memory is reused after it is
// freed, instead of being mapped for each use, faulted in page by page and unmapped again on
// the loop; the heap's top is given back only beyond kTrimFrom. The free memory a burst leaves
// is given back by return_free_memory instead. Call once, before other threads start.
void tune_allocation();
inline constexpr int kMappedFrom = 32 << 20;
inline constexpr int kTrimFrom = 64 << 20;

// Has the loop's reactor make its records for `count` sockets now. It keeps a record for each
// socket open at once and reuses it, never freeing it: made during a burst, the records lie
// strewn among the burst's freed pages and keep them resident; made at start they lie together.
// Takes at most half the descriptors the process may open, and stops early when they run out.
// Loop thread only.
void reserve_socket_records(std::size_t count);

// Every `period`, first what is held only for a moment is let go: `release` runs on the loop, and
// `release_on_each_thread` (what each thread keeps of its own) on the loop and on each of the
// blocking pool's threads; either may be empty. Then, on the blocking pool,
// return_free_memory(kHeldFreeLimit) and, when it gave memory back, return_own_heap_top on each of
// the pool's threads. Runs until cancelled.
Task<void> return_free_memory_every(Duration period, std::function<void()> release = {},
                                    std::function<void()> release_on_each_thread = {});

}  // namespace Pavona::Core
