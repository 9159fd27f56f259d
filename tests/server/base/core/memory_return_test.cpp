#include "server/base/core/memory_return.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/time.hpp"
#include "tests/support/run.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The process's resident anonymous memory, in KiB, counted page by page (the figure in
// /proc/self/status lags behind in a process with threads).
long resident_anonymous_kib() {
  std::ifstream status("/proc/self/smaps_rollup");
  std::string field;
  long kib = 0;
  while (status >> field)
    if (field == "Anonymous:") {
      status >> kib;
      break;
    }
  return kib;
}

bool sanitized() { return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr; }

// The regions malloc has mapped on their own, one for each block it did not take from a heap.
std::size_t mapped_blocks() { return mallinfo2().hblks; }

// A block of `size` bytes in use; freed at the end of the scope.
class Held {
 public:
  explicit Held(std::size_t size) : block_(std::malloc(size)) {
    static_cast<char*>(block_)[size - 1] = 1;
    asm volatile("" : : "r"(block_) : "memory");  // the block is not elided
  }
  ~Held() { std::free(block_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  void* block_;
};

TEST(TuneAllocation, TakesBlocksBelowTheMappingSizeFromTheHeap) {
  // The tests' own sources are built without the sanitizers, so ask the running program.
  if (sanitized()) GTEST_SKIP() << "the address sanitizer's allocator takes the place of the C library's";
  Pavona::Core::tune_allocation();
  struct Case {
    std::size_t size;
    std::size_t mapped;  // blocks mapped while it is held
  };
  // A platform answer's size, a page's, the largest from the heap, and one past it.
  for (const Case& c : {Case{std::size_t{256} << 10, 0}, Case{std::size_t{4} << 20, 0},
                        Case{static_cast<std::size_t>(Pavona::Core::kMappedFrom) - 4096, 0},
                        Case{static_cast<std::size_t>(Pavona::Core::kMappedFrom) * 2, 1}}) {
    SCOPED_TRACE(c.size);
    const std::size_t before = mapped_blocks();
    {
      const Held held(c.size);
      EXPECT_EQ(mapped_blocks(), before + c.mapped);
    }
    EXPECT_EQ(mapped_blocks(), before);
  }
}

// A thread other than the first allocates from a heap of its own; what it freed at that heap's
// top stays resident through malloc_trim, and goes back once the thread returns its own top.
TEST(ReturnOwnHeapTop, GivesBackTheFreedTopOfTheCallingThreadsHeap) {
  if (sanitized()) GTEST_SKIP() << "the address sanitizer's allocator takes the place of the C library's";
  Pavona::Core::tune_allocation();
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  constexpr int kBlocks = 64;  // 16 MiB
  long after_use = 0, after_trim = 0, after_return = 0;
  std::thread worker([&] {
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
      blocks.push_back(std::malloc(kBlock));
      for (std::size_t at = 0; at < kBlock; at += 4096) static_cast<char*>(blocks.back())[at] = 1;
    }
    asm volatile("" : : "r"(blocks.data()) : "memory");
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
    after_use = resident_anonymous_kib();
    malloc_trim(0);
    after_trim = resident_anonymous_kib();
    Pavona::Core::return_own_heap_top();
    after_return = resident_anonymous_kib();
  });
  worker.join();
  EXPECT_GT(after_trim, after_return + 12L * 1024)
      << "after use " << after_use << " KiB, after malloc_trim " << after_trim << " KiB";
}

// What each thread keeps of its own is let go, time after time, on the loop and on every
// thread of the blocking pool.
TEST(ReturnFreeMemoryEvery, LetsTheLoopAndEveryBlockingThreadRelease) {
  std::mutex mutex;
  std::map<std::thread::id, int> releases;
  auto release = [&] {
    const std::lock_guard lock(mutex);
    ++releases[std::this_thread::get_id()];
  };
  const auto threads = static_cast<std::size_t>(Pavona::Core::kBlockingThreads) + 1;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto each_twice = [&]() -> Pavona::Core::Task<void> {
      for (const auto deadline = Pavona::Core::after(30s); Pavona::Core::Clock::now() < deadline;) {
        {
          const std::lock_guard lock(mutex);
          if (releases.size() == threads && std::ranges::all_of(releases, [](auto& r) { return r.second >= 2; }))
            co_return;
        }
        co_await Pavona::Core::sleep(1ms);
      }
    };
    co_await (Pavona::Core::return_free_memory_every(1ms, {}, release) || each_twice());
  });
  const std::lock_guard lock(mutex);
  EXPECT_EQ(releases.size(), threads);
  EXPECT_TRUE(releases.contains(std::this_thread::get_id())) << "not released on the loop";
  for (const auto& [thread, count] : releases) EXPECT_GE(count, 2);
}

}  // namespace
