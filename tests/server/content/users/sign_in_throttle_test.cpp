#include "server/content/users/sign_in_throttle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Deadline;
using Pavona::Core::Duration;
using Pavona::Users::kParkSpread;
using Pavona::Users::kThrottleBound;
using Pavona::Users::kThrottleStep;
using Pavona::Users::kThrottleWindow;
using Pavona::Users::SignInThrottle;
using namespace std::chrono_literals;

const Deadline kStart{};

// Fifty wrong passwords in a row: each waits longer than the one before until the bound, and
// the bound is a wait, not a lock: the right password is still checked after it.
TEST(SignInThrottle, EachWrongPasswordWaitsLongerUpToTheBound) {
  SignInThrottle throttle;
  Deadline now = kStart;
  std::vector<Duration> waits;
  for (int i = 0; i < 50; ++i) {
    const Duration wait = throttle.attempt("victim@example.com", "203.0.113.9", now);
    waits.push_back(wait);
    now += wait + 1s;
  }
  EXPECT_EQ(waits.front(), Duration::zero());
  for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1]) << "attempt " << i + 1;
  EXPECT_LE(waits.back(), kThrottleBound);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(throttle.attempt("victim@example.com", "203.0.113.9", now), kThrottleBound);
}

// Guesses spread over many addresses still pay on the account, and guesses over many accounts
// still pay on the address.
TEST(SignInThrottle, TheAccountAndTheAddressEachCount) {
  SignInThrottle throttle;
  for (int i = 0; i < 5; ++i) throttle.attempt("victim@example.com", "198.51.100." + std::to_string(i), kStart);
  EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.1", kStart), 5 * kThrottleStep);
  for (int i = 0; i < 7; ++i) throttle.attempt("user" + std::to_string(i) + "@example.com", "192.0.2.200", kStart);
  EXPECT_EQ(throttle.attempt("fresh@example.com", "192.0.2.200", kStart), 7 * kThrottleStep);
  EXPECT_EQ(throttle.attempt("other@example.com", "192.0.2.201", kStart), Duration::zero());
}

// Attempts sent together are counted before they wait, so they wait in turn.
TEST(SignInThrottle, AttemptsSentTogetherWaitInTurn) {
  SignInThrottle throttle;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.1", kStart), i * kThrottleStep);
}

// A right password forgets its account's attempts and gives its own back to the address, so the
// address of many honest sign-ins (a shared network) does not grow slow.
TEST(SignInThrottle, ARightPasswordForgetsTheAccountsAttempts) {
  SignInThrottle throttle;
  for (int i = 0; i < 3; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  throttle.attempt("victim@example.com", "192.0.2.2", kStart);
  throttle.succeeded("victim@example.com", "192.0.2.2", kStart);
  EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.2", kStart), Duration::zero());
  throttle.succeeded("victim@example.com", "192.0.2.2", kStart);
  for (int i = 0; i < 20; ++i) {
    throttle.attempt("member" + std::to_string(i) + "@example.com", "192.0.2.50", kStart);
    throttle.succeeded("member" + std::to_string(i) + "@example.com", "192.0.2.50", kStart);
  }
  EXPECT_EQ(throttle.attempt("late@example.com", "192.0.2.50", kStart), Duration::zero());
  // The failed attempts from the first address stay.
  EXPECT_EQ(throttle.attempt("someone@example.com", "192.0.2.1", kStart), 3 * kThrottleStep);
}

TEST(SignInThrottle, AttemptsAreForgottenAfterTheWindow) {
  SignInThrottle throttle;
  for (int i = 0; i < 5; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.1", kStart + kThrottleWindow - 1s), 5 * kThrottleStep);
  const Deadline later = kStart + 2 * kThrottleWindow;
  EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.1", later), Duration::zero());
}

struct PeerCase {
  std::string remote;
  std::string host;
};

class PeerHosts : public testing::TestWithParam<PeerCase> {};

TEST_P(PeerHosts, DropThePort) { EXPECT_EQ(Pavona::Users::peer_host(GetParam().remote), GetParam().host); }

INSTANTIATE_TEST_SUITE_P(SignInThrottle, PeerHosts,
                         testing::Values(PeerCase{"192.0.2.1:51234", "192.0.2.1"}, PeerCase{"[::1]:8080", "[::1]"},
                                         PeerCase{"[2001:db8::7]:1", "[2001:db8::7]"}, PeerCase{"", ""}));

}  // namespace

namespace {

using Pavona::Users::kAccountLine;
using Pavona::Users::kAddressAttempts;

// One attempt at a time on an account from an address: a second one from the same address on
// the same account is not started and counts nothing, while the same account from another
// address and another account from the same address are.
TEST(SignInThrottle, AnAccountAndAnAddressTogetherHaveOneAttemptUnderWay) {
  SignInThrottle throttle;
  {
    std::optional<SignInThrottle::Attempt> first = throttle.start("victim@example.com", "192.0.2.1");
    ASSERT_TRUE(first);
    EXPECT_FALSE(throttle.start("victim@example.com", "192.0.2.1"));
    std::optional<SignInThrottle::Attempt> owner = throttle.start("victim@example.com", "198.51.100.7");
    std::optional<SignInThrottle::Attempt> neighbour = throttle.start("other@example.com", "192.0.2.1");
    EXPECT_TRUE(owner);
    EXPECT_TRUE(neighbour);
    EXPECT_EQ(throttle.under_way(), 3u);
  }
  EXPECT_EQ(throttle.under_way(), 0u);
  EXPECT_TRUE(throttle.start("victim@example.com", "192.0.2.1"));
  // Nothing was counted by starting.
  EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.1", kStart), Duration::zero());
}

// An address has at most kAddressAttempts under way, on as many accounts.
TEST(SignInThrottle, AnAddressHasABoundedNumberOfAttemptsUnderWay) {
  SignInThrottle throttle;
  std::vector<SignInThrottle::Attempt> sprayed;
  for (std::size_t i = 0; i < kAddressAttempts; ++i) {
    std::optional<SignInThrottle::Attempt> attempt =
        throttle.start("user" + std::to_string(i) + "@example.com", "192.0.2.1");
    ASSERT_TRUE(attempt) << i;
    sprayed.push_back(std::move(*attempt));
  }
  EXPECT_FALSE(throttle.start("one-more@example.com", "192.0.2.1"));
  EXPECT_TRUE(throttle.start("one-more@example.com", "192.0.2.2"));
  sprayed.pop_back();
  EXPECT_TRUE(throttle.start("one-more@example.com", "192.0.2.1"));
}

// The attempts on an account from several addresses take its turn one after the other, in the
// order they lined up, each counted as it takes the turn; kAccountLine may wait behind the one
// under way, and one more is not lined up.
TEST(SignInThrottle, AttemptsFromOtherAddressesWaitTheirTurnInLine) {
  SignInThrottle throttle;
  for (int i = 0; i < 5; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  std::vector<std::string> woken;
  std::vector<std::optional<SignInThrottle::Attempt>> attempts;
  for (int i = 0; i <= static_cast<int>(kAccountLine) + 1; ++i)
    attempts.push_back(throttle.start("victim@example.com", "198.51.100." + std::to_string(i)));
  const auto wake = [&woken](const std::string& who) { return [&woken, who] { woken.push_back(who); }; };
  ASSERT_TRUE(attempts[0]->line_up(wake("first")));
  const std::optional<Duration> first = attempts[0]->take_turn(kStart);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 5 * kThrottleStep);
  EXPECT_EQ(throttle.busy_for("victim@example.com", kStart + 400ms), 1s);
  for (std::size_t i = 1; i <= kAccountLine; ++i) {
    ASSERT_TRUE(attempts[i]->line_up(wake("waiter " + std::to_string(i))));
    EXPECT_FALSE(attempts[i]->take_turn(kStart));
  }
  EXPECT_FALSE(attempts[kAccountLine + 1]->line_up(wake("too many")));
  EXPECT_TRUE(woken.empty());

  attempts[0].reset();
  ASSERT_EQ(woken, std::vector<std::string>{"waiter 1"});
  EXPECT_FALSE(attempts[2]->take_turn(kStart + 1s));
  const std::optional<Duration> second = attempts[1]->take_turn(kStart + 1s);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 6 * kThrottleStep);
  EXPECT_EQ(throttle.busy_for("victim@example.com", kStart + 1s), 6 * kThrottleStep);
  attempts[1].reset();
  EXPECT_EQ(woken.back(), "waiter 2");
}

// An attempt that leaves the line before its turn (its client gone, its connection closed for
// room) passes the turn on to the next in line.
TEST(SignInThrottle, AnAttemptThatLeavesTheLinePassesTheTurnOn) {
  SignInThrottle throttle;
  std::vector<std::string> woken;
  std::optional<SignInThrottle::Attempt> first = throttle.start("victim@example.com", "192.0.2.1");
  std::optional<SignInThrottle::Attempt> second = throttle.start("victim@example.com", "192.0.2.2");
  std::optional<SignInThrottle::Attempt> third = throttle.start("victim@example.com", "192.0.2.3");
  ASSERT_TRUE(first->line_up([] {}));
  ASSERT_TRUE(first->take_turn(kStart));
  ASSERT_TRUE(second->line_up([&woken] { woken.push_back("second"); }));
  ASSERT_TRUE(third->line_up([&woken] { woken.push_back("third"); }));
  first.reset();
  second.reset();
  EXPECT_EQ(woken, (std::vector<std::string>{"second", "third"}));
  EXPECT_TRUE(third->take_turn(kStart));
}

// A refused attempt is held at least until the turn under way on its account is likely over, a
// second at the least, and up to kParkSpread longer at random: the ones refused together come
// back spread.
TEST(SignInThrottle, RefusedAttemptsAreHeldAtLeastWhileBusyAndSpread) {
  SignInThrottle throttle;
  for (int i = 0; i < 20; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  std::optional<SignInThrottle::Attempt> attempt = throttle.start("victim@example.com", "192.0.2.1");
  ASSERT_TRUE(attempt);
  ASSERT_TRUE(attempt->line_up([] {}));
  ASSERT_TRUE(attempt->take_turn(kStart));
  struct Case {
    std::string account;
    Duration busy;
  };
  for (const Case& c : {Case{"victim@example.com", 20 * kThrottleStep}, Case{"other@example.com", Duration(1s)}}) {
    std::set<Duration> holds;
    for (int i = 0; i < 200; ++i) {
      const Duration hold = throttle.park_for(c.account, kStart);
      EXPECT_GE(hold, c.busy) << c.account;
      EXPECT_LE(hold, c.busy + kParkSpread) << c.account;
      holds.insert(hold);
    }
    EXPECT_GT(holds.size(), 100u) << c.account;
    EXPECT_GT(*holds.rbegin() - *holds.begin(), kParkSpread / 2) << c.account;
  }
}

}  // namespace
