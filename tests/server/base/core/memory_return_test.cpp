#include "server/base/core/memory_return.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>

namespace {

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
  if (dlsym(RTLD_DEFAULT, "__asan_init") != nullptr)
    GTEST_SKIP() << "the address sanitizer's allocator takes the place of the C library's";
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

}  // namespace
