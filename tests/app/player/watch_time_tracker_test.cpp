/*
 * Feeds a tracker successive playback samples and checks how many watched seconds the later one
 * earns. A sample holds a position, a rate, whether it is playing and a clock time, and it is
 * compared with the one before it, so the order of calls matters and tests use a fresh tracker.
 * The table covers single pairs; the two tests after it follow what the tracker remembers.
 */
#include "app/player/watch_time_tracker.hpp"

#include <gtest/gtest.h>

#include <limits>

using Nimbrel::PlaybackSample;
using Nimbrel::PlaybackWatchTimeTracker;

namespace {

struct CreditCase {
  std::string name;
  PlaybackSample previous;
  PlaybackSample sample;
  bool discontinuity = false;
  double credited;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const CreditCase& c, std::ostream* out) { *out << c.name; }

class WatchTimeRule : public ::testing::TestWithParam<CreditCase> {};

TEST_P(WatchTimeRule, CreditsOnlyContinuousPlayback) {
  PlaybackWatchTimeTracker tracker;
  EXPECT_EQ(tracker.credit(GetParam().previous), 0) << "a first sample credits nothing";
  EXPECT_DOUBLE_EQ(tracker.credit(GetParam().sample, GetParam().discontinuity), GetParam().credited);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The credit is the smaller of the elapsed time and the movement divided by the rate: 3.2 in 3
// seconds gives 3, and 4 at rate 2 in 2 seconds gives 2. In 3 seconds a movement of 3.25 still
// passes and 3.5 does not.
INSTANTIATE_TEST_SUITE_P(
    Samples, WatchTimeRule,
    ::testing::Values(
        CreditCase{"moved_3_2_in_3_credits_3", {10, 1, true, 100}, {13.2, 1, true, 103}, false, 3},
        CreditCase{"moved_2_in_3_credits_2", {10, 1, true, 100}, {12, 1, true, 103}, false, 2},
        CreditCase{"moved_3_25_in_3_is_within_slack", {10, 1, true, 100}, {13.25, 1, true, 103}, false, 3},
        CreditCase{"moved_3_5_in_3_is_a_seek", {10, 1, true, 100}, {13.5, 1, true, 103}, false, 0},
        CreditCase{"rate_2_moved_4_in_2_credits_2", {10, 2, true, 100}, {14, 2, true, 102}, false, 2},
        CreditCase{"gap_of_6_seconds", {10, 1, true, 100}, {16, 1, true, 106}, false, 0},
        CreditCase{"gap_of_exactly_5_seconds", {10, 1, true, 100}, {15, 1, true, 105}, false, 5},
        CreditCase{"previous_was_paused", {10, 1, false, 100}, {13, 1, true, 103}, false, 0},
        CreditCase{"rate_changed", {10, 1, true, 100}, {13, 2, true, 103}, false, 0},
        CreditCase{"backwards_seek", {10, 1, true, 100}, {5, 1, true, 103}, false, 0},
        CreditCase{"same_time", {10, 1, true, 100}, {10.5, 1, true, 100}, false, 0},
        CreditCase{"discontinuity", {10, 1, true, 100}, {13, 1, true, 103}, true, 0},
        CreditCase{"paused_now_still_credits_the_interval", {10, 1, true, 100}, {12, 1, false, 102}, false, 2},
        CreditCase{"invalid_position", {10, 1, true, 100}, {kNaN, 1, true, 103}, false, 0},
        CreditCase{"zero_rate", {10, 1, true, 100}, {13, 0, true, 103}, false, 0}));

TEST(WatchTimeTracker, InvalidSampleForgetsThePreviousOne) {
  PlaybackWatchTimeTracker tracker;
  tracker.credit({10, 1, true, 100});
  tracker.credit({-1, 1, true, 101});
  EXPECT_FALSE(tracker.hasPrevious());
  // Counts as a first sample again, so only the one after it earns its second.
  EXPECT_EQ(tracker.credit({12, 1, true, 102}), 0);
  EXPECT_DOUBLE_EQ(tracker.credit({13, 1, true, 103}), 1);
}

TEST(WatchTimeTracker, DiscontinuityStillBecomesThePreviousSample) {
  PlaybackWatchTimeTracker tracker;
  tracker.credit({10, 1, true, 100});
  // Earns nothing but is stored: measured from position 10, the next sample at 51 would look like
  // a seek.
  EXPECT_EQ(tracker.credit({50, 1, true, 101}, true), 0);
  EXPECT_DOUBLE_EQ(tracker.credit({51, 1, true, 102}), 1);
}

}  // namespace
