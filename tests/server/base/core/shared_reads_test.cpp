#include "server/base/core/shared_reads.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Pavona::Core::Event;
using Pavona::Core::SharedReads;
using Pavona::Core::Task;

namespace {

constexpr int kAskers = 64;

// Shared reads and a read that stays open until the test lets it land, so that every asker
// comes while it runs.
struct Fixture {
  SharedReads reads;
  int read_count = 0;
  bool fail = false;
  std::string answer = "fresh";
  bool held = true;
  Event gate;

  Task<std::string> read() {
    const int number = ++read_count;
    if (held) co_await gate.wait(Pavona::Core::after(10s));
    if (fail) throw std::runtime_error("refused " + std::to_string(number));
    co_return answer + " " + std::to_string(number);
  }

  Task<std::shared_ptr<const std::string>> ask(const std::string& key = "key") {
    return Pavona::Core::shared_read(reads, key, [this] { return read(); });
  }

  // One asker: adds what it got (the value, or the error's text) to `seen`; the last of
  // `left` to finish notifies `done`.
  Task<void> asker(std::string key, std::vector<std::string>& seen, int& left, Event& done) {
    try {
      seen.push_back(*co_await ask(key));
    } catch (const std::runtime_error& e) {
      seen.emplace_back(e.what());
    }
    if (--left == 0) done.notify_all();
  }

  void spawn_askers(const std::vector<std::string>& keys, std::vector<std::string>& seen, int& left, Event& done) {
    left += static_cast<int>(keys.size());
    for (const std::string& key : keys) Pavona::Core::spawn(asker(key, seen, left, done), "asker");
  }

  // An asker that gives up after 50 ms.
  Task<void> impatient_asker(bool& given_up) {
    try {
      co_await Pavona::Core::with_deadline(ignored(ask()), Pavona::Core::after(50ms), "the first asker");
    } catch (const Pavona::Core::TimeoutError&) {
      given_up = true;
    }
  }
  static Task<void> ignored(Task<std::shared_ptr<const std::string>> asking) { co_await std::move(asking); }

  // Lets the loop turn until `ready` holds.
  static Task<void> until(const std::function<bool()>& ready) {
    Event never;
    while (!ready()) co_await never.wait(Pavona::Core::after(1ms));
  }

  // What askers of `keys`, all at once, got: the value, or the error's text.
  std::vector<std::string> ask_together(const std::vector<std::string>& keys) {
    held = true;
    std::vector<std::string> seen;
    TestSupport::run([&]() -> Task<void> {
      int left = 0;
      Event done;
      spawn_askers(keys, seen, left, done);
      // Every asker has come once the reads have started and the loop has turned a few times.
      co_await until([&] { return gate.has_waiters() || left == 0; });
      for (int turn = 0; turn < 2 * kAskers; ++turn) co_await done.wait(Pavona::Core::after(0ms));
      gate.notify_all();
      if (left > 0) co_await done.wait(Pavona::Core::after(10s));
    });
    return seen;
  }
  std::vector<std::string> ask_together() { return ask_together(std::vector<std::string>(kAskers, "key")); }

  // One asker alone, reading at once.
  std::string ask_alone() {
    held = false;
    return TestSupport::run([&]() -> Task<std::string> {
      try {
        co_return *co_await ask();
      } catch (const std::runtime_error& e) {
        co_return e.what();
      }
    });
  }
};

TEST(SharedRead, ConcurrentAskersOfOneKeyShareOneRead) {
  Fixture f;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "fresh 1"));
  EXPECT_EQ(f.read_count, 1);
  EXPECT_EQ(f.reads.size(), 0u);
}

TEST(SharedRead, OnceAnsweredTheNextAskerReadsAgain) {
  Fixture f;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "fresh 1"));
  f.answer = "new";
  EXPECT_EQ(f.ask_alone(), "new 2");
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "new 3"));
  EXPECT_EQ(f.read_count, 3);
}

TEST(SharedRead, AFailureReachesItsWaitersAndIsNotReplayed) {
  Fixture f;
  f.fail = true;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "refused 1"));
  EXPECT_EQ(f.read_count, 1);
  // The next asker reads again, and so do the next crowd.
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "refused 2"));
  f.fail = false;
  EXPECT_EQ(f.ask_alone(), "fresh 3");
  EXPECT_EQ(f.read_count, 3);
}

TEST(SharedRead, KeysAndKindsAreReadApart) {
  Fixture f;
  std::vector<std::string> keys;
  keys.reserve(kAskers);
  for (int i = 0; i < kAskers; ++i) keys.emplace_back(i % 2 ? "odd" : "even");
  const std::vector<std::string> seen = f.ask_together(keys);
  EXPECT_EQ(f.read_count, 2);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "fresh 1"), kAskers / 2);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "fresh 2"), kAskers / 2);

  // A read of another kind of value under the same key is its own.
  std::vector<std::string> texts;
  int numbers = 0;
  TestSupport::run([&]() -> Task<void> {
    int left = 0;
    Event done;
    f.spawn_askers({"key"}, texts, left, done);
    co_await Fixture::until([&] { return f.gate.has_waiters(); });
    auto counting = [&numbers]() -> Task<int> { co_return ++numbers; };
    Task<std::shared_ptr<const int>> number = Pavona::Core::shared_read(f.reads, "key", counting);
    const std::shared_ptr<const int> counted = co_await std::move(number);
    EXPECT_EQ(*counted, 1);
    f.gate.notify_all();
    if (left > 0) co_await done.wait(Pavona::Core::after(10s));
  });
  EXPECT_EQ(numbers, 1);
  EXPECT_EQ(texts, std::vector<std::string>{"fresh 3"});
}

TEST(SharedRead, AReadGivenUpWithItsAskerIsReadOnceMoreForThoseWaiting) {
  Fixture f;
  bool given_up = false;
  std::vector<std::string> seen;
  TestSupport::run([&]() -> Task<void> {
    Pavona::Core::spawn(f.impatient_asker(given_up), "first asker");
    co_await Fixture::until([&] { return f.gate.has_waiters(); });
    int left = 0;
    Event done;
    f.spawn_askers(std::vector<std::string>(kAskers, "key"), seen, left, done);
    co_await Fixture::until([&] { return given_up && f.gate.has_waiters(); });
    f.gate.notify_all();
    if (left > 0) co_await done.wait(Pavona::Core::after(10s));
  });
  EXPECT_TRUE(given_up);
  EXPECT_EQ(f.read_count, 2);
  EXPECT_EQ(seen, std::vector<std::string>(kAskers, "fresh 2"));
}

}  // namespace
