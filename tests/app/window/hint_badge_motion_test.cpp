/*
 * Checks how a shortcut hint badge fades and slides, first through the functions that give its
 * resting pose and transition, then through `HintBadgeMotion`, which plays them over time. Time is
 * passed in as plain seconds, so no clock or main loop is involved. Each test sets a direction at
 * one moment and samples the pose at later ones.
 */
#include "app/window/hint_badge_motion.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel::Window;

namespace {

TEST(HintBadgeMotion, RestingPosesAndTransitions) {
  struct Case {
    bool visible, reduceMotion;
    double opacity, offsetX, seconds;
  };
  // Shown: in place. Hidden: 8 points to the right, or in place with less motion.
  for (const Case& c : {Case{true, false, 1, 0, 0.18}, Case{false, false, 0, 8, 0.125}, Case{true, true, 1, 0, 0.1},
                        Case{false, true, 0, 0, 0.1}}) {
    SCOPED_TRACE(testing::Message() << "visible " << c.visible << " reduce " << c.reduceMotion);
    const BadgePose pose = hintBadgePose(c.visible, c.reduceMotion);
    EXPECT_EQ(pose.opacity, c.opacity);
    EXPECT_EQ(pose.offsetX, c.offsetX);
    EXPECT_DOUBLE_EQ(hintBadgeTransition(c.visible, c.reduceMotion).seconds, c.seconds);
  }
}

TEST(HintBadgeMotion, TimingCurves) {
  // The curve depends on the motion setting: full motion gives the fast-out curve, less motion the
  // symmetric one.
  const TimingCurve fastOut = hintBadgeTransition(true, false).curve;
  const TimingCurve easeInOut = hintBadgeTransition(true, true).curve;
  struct Case {
    TimingCurve curve;
    double progress, low, high;
  };
  // Progress outside 0 to 1 is held at the ends: -0.5 gives 0 and 1.5 gives 1.
  for (const Case& c :
       {Case{fastOut, 0, 0, 0}, Case{fastOut, 1, 1, 1}, Case{fastOut, -0.5, 0, 0}, Case{fastOut, 1.5, 1, 1},
        Case{fastOut, 0.25, 0.7, 0.85}, Case{fastOut, 0.5, 0.95, 1}, Case{easeInOut, 0.5, 0.4999, 0.5001},
        Case{easeInOut, 0.1, 0.01, 0.05}, Case{easeInOut, 0.9, 0.95, 0.99}}) {
    SCOPED_TRACE(c.progress);
    const double value = c.curve.at(c.progress);
    EXPECT_GE(value, c.low);
    EXPECT_LE(value, c.high);
  }
}

TEST(HintBadgeMotion, SlidesInAndOutOrOnlyFades) {
  struct Sample {
    double at, opacityLow, opacityHigh, offsetLow, offsetHigh;
  };
  struct Case {
    bool reduceMotion;
    std::vector<Sample> shown, hidden;
  };
  // The bounds follow from the durations and curves. At 10.045 s a quarter of the 0.18 s has
  // passed, where the curve is at least 0.7, so the offset is at most 8 * 0.3 = 2.4. With less
  // motion, 0.05 s is half of 0.1 s and the opacity 0.5.
  const std::vector<Case> cases{
      // Shown at 10 s, hidden at 20 s.
      {false,
       {{10, 0, 0, 8, 8}, {10.045, 0.7, 0.99, 0.1, 2.4}, {10.18, 1, 1, 0, 0}, {15, 1, 1, 0, 0}},
       {{20, 1, 1, 0, 0}, {20.03, 0.01, 0.3, 5.6, 7.99}, {20.125, 0, 0, 8, 8}}},
      {true,
       {{10, 0, 0, 0, 0}, {10.05, 0.4999, 0.5001, 0, 0}, {10.1, 1, 1, 0, 0}},
       {{20, 1, 1, 0, 0}, {20.05, 0.4999, 0.5001, 0, 0}, {20.1, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reduceMotion ? "less motion" : "full motion");
    HintBadgeMotion motion(c.reduceMotion);
    // A badge starts out hidden, before any request.
    EXPECT_EQ(motion.sample(0).opacity, 0);
    const auto check = [&](const std::vector<Sample>& samples) {
      for (const Sample& s : samples) {
        SCOPED_TRACE(s.at);
        const BadgePose pose = motion.sample(s.at);
        EXPECT_GE(pose.opacity, s.opacityLow);
        EXPECT_LE(pose.opacity, s.opacityHigh);
        EXPECT_GE(pose.offsetX, s.offsetLow);
        EXPECT_LE(pose.offsetX, s.offsetHigh);
      }
    };
    motion.setVisible(true, 10);
    check(c.shown);
    EXPECT_TRUE(motion.settled(10.2));
    motion.setVisible(false, 20);
    // 0.05 s falls inside both the 0.125 s and the 0.1 s move, so this holds for either setting.
    EXPECT_FALSE(motion.settled(20.05));
    check(c.hidden);
  }
}

TEST(HintBadgeMotion, TurnsBackFromWhereItIsWithoutAJump) {
  HintBadgeMotion motion;
  motion.setVisible(true, 0);
  const BadgePose midway = motion.sample(0.03);
  // Released before the badge had fully come in: it goes back from there.
  motion.setVisible(false, 0.03);
  EXPECT_DOUBLE_EQ(motion.sample(0.03).opacity, midway.opacity);
  EXPECT_DOUBLE_EQ(motion.sample(0.03).offsetX, midway.offsetX);
  // Turning back takes the full 0.125 s from the moment of release, although the badge had come
  // only part of the way: it ends at 0.155 s.
  EXPECT_EQ(motion.sample(0.03 + 0.125).opacity, 0);
  // A repeated request does not restart the move.
  motion.setVisible(false, 0.1);
  // Had the second request restarted the move, it would run until 0.225 s and the badge would
  // still show at 0.16 s.
  EXPECT_EQ(motion.sample(0.16).opacity, 0);

  // Less motion asked for while a badge slides: it stops sliding at its next change.
  HintBadgeMotion sliding;
  sliding.setVisible(true, 0);
  sliding.setReduceMotion(true);
  sliding.setVisible(false, 0.02);
  // The sideways offset is dropped at once, while the fade runs its 0.1 s, from 0.02 to 0.12 s.
  EXPECT_EQ(sliding.sample(0.02).offsetX, 0);
  EXPECT_EQ(sliding.sample(0.12).opacity, 0);
  EXPECT_EQ(sliding.sample(0.12).offsetX, 0);
}

}  // namespace
