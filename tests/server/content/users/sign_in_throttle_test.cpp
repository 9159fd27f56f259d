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

// One attempt at a time on an account and from an address: a second one, from anywhere on the
// account or on any account from the address, is refused and counts nothing, and is told when
// the first's wait ends; once the first ends the next is let through.
TEST(SignInThrottle, AnAttemptWhileAnotherIsUnderWayIsRefused) {
  SignInThrottle throttle;
  for (int i = 0; i < 5; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  {
    std::optional<SignInThrottle::Turn> first = throttle.begin("victim@example.com", "192.0.2.1", kStart);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wait(), 5 * kThrottleStep);
    EXPECT_FALSE(throttle.begin("victim@example.com", "198.51.100.7", kStart));
    EXPECT_FALSE(throttle.begin("other@example.com", "192.0.2.1", kStart));
    EXPECT_EQ(throttle.busy_for("victim@example.com", "198.51.100.7", kStart), 1s);
    EXPECT_EQ(throttle.under_way(), 1u);
    EXPECT_TRUE(throttle.begin("other@example.com", "198.51.100.7", kStart));
  }
  EXPECT_EQ(throttle.under_way(), 0u);
  // The refused attempts counted nothing: the next waits for the five and the first alone.
  EXPECT_EQ(throttle.begin("victim@example.com", "192.0.2.1", kStart)->wait(), 6 * kThrottleStep);
  for (int i = 0; i < 60; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  std::optional<SignInThrottle::Turn> slow = throttle.begin("victim@example.com", "192.0.2.1", kStart);
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->wait(), kThrottleBound);
  EXPECT_EQ(throttle.busy_for("victim@example.com", "203.0.113.1", kStart + 4s), kThrottleBound - 4s);
}

// An account is looked up once at a time: a second lookup on it, from anywhere, is refused while
// the first or the attempt it leads to is under way, and counts nothing; the lookup's own
// attempt begins while it is held. Other accounts are looked up meanwhile.
TEST(SignInThrottle, AnAccountIsLookedUpOnceAtATime) {
  SignInThrottle throttle;
  std::optional<SignInThrottle::Lookup> lookup = throttle.look_up("victim@example.com");
  ASSERT_TRUE(lookup);
  EXPECT_FALSE(throttle.look_up("victim@example.com"));
  EXPECT_TRUE(throttle.look_up("other@example.com"));
  std::optional<SignInThrottle::Turn> turn = throttle.begin("victim@example.com", "192.0.2.1", kStart);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->wait(), Duration::zero());
  lookup.reset();
  EXPECT_FALSE(throttle.look_up("victim@example.com"));
  turn.reset();
  EXPECT_TRUE(throttle.look_up("victim@example.com"));
  EXPECT_EQ(throttle.attempt("victim@example.com", "192.0.2.1", kStart), kThrottleStep);
}

// A refused attempt is held at least until the attempts under way are likely over, a second at
// the least, and up to kParkSpread longer at random: the ones refused together come back spread.
TEST(SignInThrottle, RefusedAttemptsAreHeldAtLeastWhileBusyAndSpread) {
  SignInThrottle throttle;
  for (int i = 0; i < 20; ++i) throttle.attempt("victim@example.com", "192.0.2.1", kStart);
  const std::optional<SignInThrottle::Turn> turn = throttle.begin("victim@example.com", "192.0.2.1", kStart);
  ASSERT_TRUE(turn);
  struct Case {
    std::string account;
    std::string address;
    Duration busy;
  };
  for (const Case& c : {Case{"victim@example.com", "198.51.100.7", 20 * kThrottleStep},
                        Case{"other@example.com", "192.0.2.1", 20 * kThrottleStep},
                        Case{"other@example.com", "198.51.100.7", Duration(1s)}}) {
    std::set<Duration> holds;
    for (int i = 0; i < 200; ++i) {
      const Duration hold = throttle.park_for(c.account, c.address, kStart);
      EXPECT_GE(hold, c.busy) << c.account << " " << c.address;
      EXPECT_LE(hold, c.busy + kParkSpread) << c.account << " " << c.address;
      holds.insert(hold);
    }
    EXPECT_GT(holds.size(), 100u) << c.account << " " << c.address;
    EXPECT_GT(*holds.rbegin() - *holds.begin(), kParkSpread / 2) << c.account << " " << c.address;
  }
}

}  // namespace
