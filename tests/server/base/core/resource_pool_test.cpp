/*
 * Exercises a pool that lends out resources and takes them back when their lease ends.
 * WidgetFactory numbers the widgets in the order they are made, so an id tells whether a checkout
 * reused a widget or caused a new one. The tests combine these ids with the pool's size and idle
 * count to follow time-outs, retries, broken widgets and the limit on idle ones. Small pools and
 * short time-outs force each situation quickly.
 */
#include "server/base/core/resource_pool.hpp"

#include "server/base/core/loop.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Pavona::Core::CheckoutTimeout;
using Pavona::Core::PoolSettings;
using Pavona::Core::ResourcePool;
using Pavona::Core::Task;

namespace {

struct Widget {
  int id;
  bool healthy = true;
};

// Makes numbered widgets; the first `failures` attempts fail.
struct WidgetFactory {
  // Counts only the successes and supplies the ids, starting at 1, while attempts also counts the
  // calls that throw.
  int made = 0;
  int attempts = 0;
  int failures = 0;

  ResourcePool<Widget>::Factory factory() {
    // The function holds a pointer to this object, so the WidgetFactory must outlive the pool;
    // each test declares it first.
    return [this]() { return make(); };
  }
  Task<std::unique_ptr<Widget>> make() {
    ++attempts;
    if (attempts <= failures) throw std::runtime_error("refused");
    co_return std::make_unique<Widget>(Widget{++made});
  }
};

ResourcePool<Widget>::Check healthy() {
  return [](Widget& w) { return w.healthy; };
}

// Starts empty and allows one retry after a failed attempt; the tests that need other values
// change the returned copy.
PoolSettings settings(std::size_t max, std::size_t max_idle) {
  PoolSettings s;
  s.initial_size = 0;
  s.max_size = max;
  s.max_idle_size = max_idle;
  s.checkout_timeout = 50ms;
  s.retry_attempts = 1;
  s.retry_delay = 1ms;
  return s;
}

}  // namespace

TEST(ResourcePool, CheckoutTimesOutWhenAllAreLeasedWithAClearMessage) {
  WidgetFactory widgets;
  ResourcePool<Widget> pool(settings(1, 1), widgets.factory());
  TestSupport::run([&]() -> Task<void> {
    // Keeps the only resource leased for the whole block, so the second checkout has nothing to
    // wait for but its 50 ms time-out.
    auto held = co_await pool.checkout();
    try {
      co_await pool.checkout();
      ADD_FAILURE() << "the second checkout did not time out";
    } catch (const CheckoutTimeout& e) {
      EXPECT_STREQ(e.what(), "Could not check out a connection in 0.05 seconds");
    }
  });
  EXPECT_EQ(widgets.made, 1);
}

TEST(ResourcePool, TimeOutMessagePrintsSecondsWithAFraction) {
  // Whole seconds keep one decimal, so 5 s reads "5.0", while 1500 ms reads "1.5".
  const std::pair<Pavona::Core::Duration, std::string> cases[] = {
      {5s, "5.0"}, {200ms, "0.2"}, {1500ms, "1.5"}, {30s, "30.0"}};
  for (const auto& [timeout, text] : cases)
    EXPECT_EQ(CheckoutTimeout(timeout).what(), "Could not check out a connection in " + text + " seconds");
}

TEST(ResourcePool, WaitingCheckoutGetsTheResourceGivenBack) {
  WidgetFactory widgets;
  PoolSettings s = settings(1, 1);
  s.checkout_timeout = 5s;
  ResourcePool<Widget> pool(s, widgets.factory());
  TestSupport::run([&]() -> Task<void> {
    auto held = co_await pool.checkout();
    // The lease is taken by value, so the coroutine owns it while it sleeps; assigning an empty
    // lease then gives the widget back to the waiting checkout.
    auto give_back = [](ResourcePool<Widget>::Lease lease) -> Task<void> {
      co_await Pavona::Core::sleep(10ms);
      lease = {};
    };
    Pavona::Core::spawn(give_back(std::move(held)), "give back");
    auto next = co_await pool.checkout();
    EXPECT_EQ(next->id, 1);
  });
}

TEST(ResourcePool, MakingIsRetriedThenFailsWithoutLosingCapacity) {
  WidgetFactory widgets;
  widgets.failures = 2;  // more than the one retry
  ResourcePool<Widget> pool(settings(1, 1), widgets.factory());
  TestSupport::run([&]() -> Task<void> {
    EXPECT_THROW(co_await pool.checkout(), std::runtime_error);
    EXPECT_EQ(widgets.attempts, 2);
    // The failed making must free its place again. With a largest size of 1, a place still counted
    // would make the next checkout time out instead of making widget 1 on the third attempt.
    EXPECT_EQ(pool.size(), 0u);
    auto lease = co_await pool.checkout();
    EXPECT_EQ(lease->id, 1);
  });
}

TEST(ResourcePool, BrokenResourcesAreDroppedAndReplaced) {
  WidgetFactory widgets;
  ResourcePool<Widget> pool(settings(1, 1), widgets.factory(), healthy());
  TestSupport::run([&]() -> Task<void> {
    // Each round ends its lease with a broken widget, which is dropped, so the next checkout makes
    // a new one: ids 1, 2 and 3, with nothing left in the pool.
    for (int round = 1; round <= 3; ++round) {
      auto lease = co_await pool.checkout();
      EXPECT_EQ(lease->id, round);
      lease->healthy = false;
    }
    EXPECT_EQ(pool.size(), 0u);
    Widget* idle = nullptr;
    {
      auto lease = co_await pool.checkout();
      // The pointer is used after the lease has ended, which works because the pool keeps this
      // healthy widget, number 4, as idle.
      idle = &*lease;
    }
    EXPECT_EQ(pool.idle(), 1u);
    idle->healthy = false;  // broken while idle: found at checkout and replaced
    {
      auto lease = co_await pool.checkout();
      EXPECT_EQ(lease->id, 5);
      lease.discard();
    }
    EXPECT_EQ(pool.size(), 0u);
  });
}

TEST(ResourcePool, KeepsAtMostTheLargestIdleSize) {
  WidgetFactory widgets;
  ResourcePool<Widget> pool(settings(3, 1), widgets.factory());
  TestSupport::run([&]() -> Task<void> {
    {
      auto a = co_await pool.checkout();
      auto b = co_await pool.checkout();
      auto c = co_await pool.checkout();
      EXPECT_EQ(pool.size(), 3u);
    }
    // Of the three widgets given back one is kept, as the idle limit is 1; the other two are
    // dropped and leave the size as well.
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.idle(), 1u);
  });
}

TEST(ResourcePool, FillMakesTheInitialResources) {
  WidgetFactory widgets;
  PoolSettings s = settings(5, 5);
  s.initial_size = 3;
  ResourcePool<Widget> pool(s, widgets.factory());
  TestSupport::run([&]() -> Task<void> { co_await pool.fill(); });
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_EQ(pool.idle(), 3u);
}

TEST(ResourcePool, TellsTheResourcesIdleForAWhileAndLendsTheFreshestFirst) {
  WidgetFactory widgets;
  ResourcePool<Widget> pool(settings(3, 3), widgets.factory());
  TestSupport::run([&]() -> Task<void> {
    auto first = co_await pool.checkout();
    auto second = co_await pool.checkout();
    first = {};
    co_await Pavona::Core::sleep(60ms);
    second = {};
    auto idle_for = [&](Pavona::Core::Duration quiet) {
      std::vector<int> ids;
      pool.each_idle_for(quiet, [&](Widget& w) { ids.push_back(w.id); });
      return ids;
    };
    // Widget 1 has been idle for at least 60 ms and widget 2 has only just come back, so 30 ms
    // selects the first alone and 0 ms selects both, the longest idle first.
    EXPECT_EQ(idle_for(30ms), std::vector<int>{1});
    EXPECT_EQ(idle_for(0ms), (std::vector<int>{1, 2}));
    EXPECT_EQ(pool.idle(), 2u);
    auto again = co_await pool.checkout();
    EXPECT_EQ(again->id, 2);
  });
}
