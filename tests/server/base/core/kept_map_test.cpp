#include "server/base/core/kept_map.hpp"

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
using Pavona::Core::Deadline;
using Pavona::Core::Event;
using Pavona::Core::Task;

namespace {

using Kept = Pavona::Core::KeptMap<std::shared_ptr<const std::string>, Deadline>;

constexpr int kAskers = 64;

// A kept map on a clock the test sets, and a read that stays open until the test lets it
// land, so that every asker comes while it runs.
struct Fixture {
  Kept kept{16};
  const std::string key = "key";
  Deadline clock{};
  int reads = 0;
  bool fail = false;
  std::string answer = "fresh";
  bool held = true;
  Event gate;

  Fixture() {
    kept.set_window(60s);
    kept.set_failure_window(10s);
  }

  Task<std::string> read() {
    ++reads;
    if (held) co_await gate.wait(Pavona::Core::after(10s));
    if (fail) throw std::runtime_error("refused");
    co_return answer;
  }

  Task<std::shared_ptr<const std::string>> ask() {
    return Pavona::Core::kept_or_read(
        &kept, key, [this] { return clock; }, [this] { return read(); });
  }

  // One asker: adds what it got (the value, or the error's text) to `seen`; the last of
  // `left` to finish notifies `done`.
  Task<void> asker(std::vector<std::string>& seen, int& left, Event& done) {
    try {
      seen.push_back(*co_await ask());
    } catch (const std::runtime_error& e) {
      seen.emplace_back(e.what());
    }
    if (--left == 0) done.notify_all();
  }

  void spawn_askers(int count, std::vector<std::string>& seen, int& left, Event& done) {
    left = count;
    for (int i = 0; i < count; ++i) Pavona::Core::spawn(asker(seen, left, done), "asker");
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

  // What each of kAskers concurrent askers got: the value, or the error's text.
  std::vector<std::string> ask_together() {
    held = true;
    std::vector<std::string> seen;
    TestSupport::run([&]() -> Task<void> {
      int left = 0;
      Event done;
      spawn_askers(kAskers, seen, left, done);
      // Every asker has come once the read has started and the loop has turned a few times.
      co_await until([&] { return gate.has_waiters() || left == 0; });
      for (int turn = 0; turn < 2 * kAskers; ++turn) co_await done.wait(Pavona::Core::after(0ms));
      gate.notify_all();
      if (left > 0) co_await done.wait(Pavona::Core::after(10s));
    });
    return seen;
  }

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

TEST(KeptOrRead, ConcurrentAskersOfAMissingKeyShareOneRead) {
  Fixture f;
  const std::vector<std::string> seen = f.ask_together();
  EXPECT_EQ(f.reads, 1);
  EXPECT_EQ(seen, std::vector<std::string>(kAskers, "fresh"));
  EXPECT_EQ(f.kept.flights(), 0u);
}

TEST(KeptOrRead, AReadGivenUpWithItsAskerIsReadOnceMoreForThoseWaiting) {
  Fixture f;
  bool given_up = false;
  std::vector<std::string> seen;
  TestSupport::run([&]() -> Task<void> {
    Pavona::Core::spawn(f.impatient_asker(given_up), "first asker");
    co_await Fixture::until([&] { return f.gate.has_waiters(); });
    int left = 0;
    Event done;
    f.spawn_askers(kAskers, seen, left, done);
    co_await Fixture::until([&] { return given_up && f.gate.has_waiters(); });
    f.gate.notify_all();
    if (left > 0) co_await done.wait(Pavona::Core::after(10s));
  });
  EXPECT_TRUE(given_up);
  EXPECT_EQ(f.reads, 2);
  EXPECT_EQ(seen, std::vector<std::string>(kAskers, "fresh"));
}

TEST(KeptOrRead, AFailedReadIsSeenByAllAndNotRepeatedWithinItsWindow) {
  Fixture f;
  f.fail = true;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "refused"));
  EXPECT_EQ(f.reads, 1);

  f.clock += 9s;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "refused"));
  EXPECT_EQ(f.reads, 1);

  f.clock += 2s;
  f.fail = false;
  EXPECT_EQ(f.ask_alone(), "fresh");
  EXPECT_EQ(f.reads, 2);
}

TEST(KeptOrRead, AValuePastItsWindowIsHandedOutWhileOneAskerReadsItAfresh) {
  Fixture f;
  f.answer = "old";
  EXPECT_EQ(f.ask_alone(), "old");
  f.answer = "new";
  f.clock += 61s;
  const std::vector<std::string> seen = f.ask_together();
  EXPECT_EQ(f.reads, 2);
  // The asker that reads gets the new list; every other one the old list at once.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "new"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "old"), kAskers - 1);
  EXPECT_EQ(f.ask_alone(), "new");
  EXPECT_EQ(f.reads, 2);
}

TEST(KeptOrRead, AFailedRebuildKeepsHandingOutTheOldValue) {
  Fixture f;
  f.answer = "old";
  EXPECT_EQ(f.ask_alone(), "old");
  f.fail = true;
  f.clock += 61s;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "old"));
  EXPECT_EQ(f.reads, 2);
  f.clock += 5s;
  EXPECT_EQ(f.ask_alone(), "old");
  EXPECT_EQ(f.reads, 2);
}

TEST(KeptOrRead, AValueTwiceItsWindowOldIsNotHandedOut) {
  Fixture f;
  f.answer = "old";
  EXPECT_EQ(f.ask_alone(), "old");
  f.answer = "new";
  f.clock += 120s;
  EXPECT_EQ(f.ask_together(), std::vector<std::string>(kAskers, "new"));
  EXPECT_EQ(f.reads, 2);
}

}  // namespace
