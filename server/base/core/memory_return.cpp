#include "server/base/core/memory_return.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Pavona::Core {

bool return_free_memory(std::size_t limit) {
  const struct mallinfo2 held = mallinfo2();
  if (held.fordblks < limit) return false;
  malloc_trim(0);
  return true;
}

namespace {

// One thread at a time lowers the trim threshold and puts it back.
std::mutex trimming;
// A free of at least this much has the C library look at the freeing thread's heap top, which
// it trims when the top is past this threshold.
constexpr std::size_t kTrimTrigger = std::size_t{128} << 10;
constexpr int kTrimOwnTopFrom = 128 << 10;
// How long each of the pool's threads waits for the others to take their turn (at letting go of
// what they keep, at trimming).
constexpr auto kTrimMeeting = std::chrono::seconds(1);

}  // namespace

void return_own_heap_top() {
  const std::lock_guard lock(trimming);
  mallopt(M_TRIM_THRESHOLD, kTrimOwnTopFrom);
  void* volatile block = std::malloc(kTrimTrigger);
  std::free(block);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
}

void reserve_socket_records(std::size_t count) {
  // The sockets are held open together for a moment: they never take more than half the
  // descriptors the process may open, so that another thread opening a file meanwhile can.
  struct rlimit descriptors {};
  if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    count = std::min<std::size_t>(count, descriptors.rlim_cur / 2);
  std::vector<boost::asio::ip::tcp::socket> sockets;
  sockets.reserve(count);
  boost::system::error_code error;
  while (sockets.size() < count) {
    sockets.emplace_back(io());
    sockets.back().open(boost::asio::ip::tcp::v4(), error);
    if (error) break;
  }
}

void tune_allocation() {
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
}

Task<void> return_free_memory_every(Duration period, std::function<void()> release,
                                    std::function<void()> release_on_each_thread) {
  for (;;) {
    co_await sleep(period);
    if (release) release();
    if (release_on_each_thread) {
      release_on_each_thread();
      co_await run_on_each_blocking_thread(release_on_each_thread, kTrimMeeting);
    }
    Task<bool> returning = run_blocking([] { return return_free_memory(kHeldFreeLimit); });
    if (co_await std::move(returning)) co_await run_on_each_blocking_thread(&return_own_heap_top, kTrimMeeting);
  }
}

}  // namespace Pavona::Core
