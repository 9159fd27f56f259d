#include "server/base/core/memory_return.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/time.hpp"

#include <malloc.h>

namespace Pavona::Core {

bool return_free_memory(std::size_t limit) {
  const struct mallinfo2 held = mallinfo2();
  if (held.fordblks < limit) return false;
  malloc_trim(0);
  return true;
}

void tune_allocation() {
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
}

Task<void> return_free_memory_every(Duration period, std::function<void()> release) {
  for (;;) {
    co_await sleep(period);
    if (release) release();
    Task<bool> returning = run_blocking([] { return return_free_memory(kHeldFreeLimit); });
    co_await std::move(returning);
  }
}

}  // namespace Pavona::Core
