/*
 * Checks how senders and receivers wait for each other on a channel without a buffer, with a
 * buffer, after close and after a time-out. Each test runs a coroutine on the loop through
 * TestSupport::run, and short deadlines turn a wait that would not end into a TimeoutError.
 */
#include "server/base/core/channel.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using Pavona::Core::after;
using Pavona::Core::Channel;
using Pavona::Core::ChannelClosed;
using Pavona::Core::kNoDeadline;
using Pavona::Core::Task;
using Pavona::Core::TimeoutError;

namespace {

Task<void> produce(Channel<int>& ch, int n, std::vector<std::string>& log) {
  for (int i = 0; i < n; ++i) {
    co_await ch.send(i, kNoDeadline);
    log.push_back("sent " + std::to_string(i));
  }
  ch.close();
}

}  // namespace

TEST(Channel, UnbufferedSendWaitsForTheReceiver) {
  std::vector<std::string> log;
  TestSupport::run([&]() -> Task<void> {
    Channel<int> ch{0};
    Pavona::Core::spawn(produce(ch, 2, log), "producer");
    // Gives the spawned producer its turn to reach the first send; without it an empty log would
    // only show that the producer had not started.
    co_await Pavona::Core::sleep(5ms);
    EXPECT_TRUE(log.empty()) << "an unbuffered send completed with no receiver";
    while (auto v = co_await ch.receive(after(1s))) log.push_back("got " + std::to_string(*v));
  });
  EXPECT_EQ(log, (std::vector<std::string>{"got 0", "sent 0", "got 1", "sent 1"}));
}

TEST(Channel, BufferedSendBlocksOnlyWhenFull) {
  TestSupport::run([&]() -> Task<void> {
    Channel<int> ch{2};
    co_await ch.send(1, after(10ms));
    co_await ch.send(2, after(10ms));
    // Both places are taken, so 3 is refused and the size stays 2. Receiving 1 frees a place, and
    // the second attempt to send 3 succeeds.
    EXPECT_THROW(co_await ch.send(3, after(10ms)), TimeoutError);
    EXPECT_EQ(ch.size(), 2u);
    EXPECT_EQ(*co_await ch.receive(after(10ms)), 1);
    co_await ch.send(3, after(10ms));
    EXPECT_EQ(*co_await ch.receive(after(10ms)), 2);
    EXPECT_EQ(*co_await ch.receive(after(10ms)), 3);
  });
}

TEST(Channel, ItemsSentBeforeCloseAreDelivered) {
  TestSupport::run([&]() -> Task<void> {
    Channel<std::string> ch{4};
    co_await ch.send("a", kNoDeadline);
    co_await ch.send("b", kNoDeadline);
    ch.close();
    EXPECT_THROW(co_await ch.send("c", kNoDeadline), ChannelClosed);
    EXPECT_EQ(*co_await ch.receive(kNoDeadline), "a");
    EXPECT_EQ(*co_await ch.receive(kNoDeadline), "b");
    auto last = co_await ch.receive(kNoDeadline);
    EXPECT_FALSE(last.has_value());
  });
}

TEST(Channel, TimedOutUnbufferedSendIsWithdrawn) {
  TestSupport::run([&]() -> Task<void> {
    Channel<int> ch{0};
    EXPECT_THROW(co_await ch.send(7, after(5ms)), TimeoutError);
    // The 7 must not linger after its sender gave up, so the later receive finds nothing and times
    // out too.
    EXPECT_EQ(ch.size(), 0u);
    EXPECT_THROW(co_await ch.receive(after(5ms)), TimeoutError);
  });
}
