#include "app/window/hint_badge_motion.hpp"

#include <algorithm>
#include <cmath>

namespace Nimbrel::Window {

namespace {

// One coordinate of the curve at the parameter `t`.
double bezier(double t, double p1, double p2) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

constexpr double kSlide = 8;

}  // namespace

double TimingCurve::at(double progress) const {
  if (progress <= 0) return 0;
  if (progress >= 1) return 1;
  // The time axis grows monotonically with the parameter: halve towards `progress`.
  double low = 0, high = 1, t = progress;
  for (int i = 0; i < 48; ++i) {
    t = (low + high) / 2;
    if (bezier(t, x1, x2) < progress)
      low = t;
    else
      high = t;
  }
  return bezier(t, y1, y2);
}

BadgePose hintBadgePose(bool visible, bool reduceMotion) {
  if (visible) return {1, 0};
  return {0, reduceMotion ? 0 : kSlide};
}

BadgeTransition hintBadgeTransition(bool visible, bool reduceMotion) {
  if (reduceMotion) return {0.1, {0.42, 0, 0.58, 1}};
  return {visible ? 0.18 : 0.125, {0.23, 1, 0.32, 1}};
}

HintBadgeMotion::HintBadgeMotion(bool reduceMotion)
    : reduceMotion_(reduceMotion), from_(hintBadgePose(false, reduceMotion)) {}

void HintBadgeMotion::setVisible(bool visible, double now) {
  if (visible == visible_) return;
  from_ = sample(now);
  // With less motion the badge does not slide at all, also out of a slide begun before.
  if (reduceMotion_) from_.offsetX = 0;
  visible_ = visible;
  start_ = now;
  transition_ = hintBadgeTransition(visible, reduceMotion_);
}

BadgePose HintBadgeMotion::sample(double now) const {
  const BadgePose to = hintBadgePose(visible_, reduceMotion_);
  if (transition_.seconds <= 0) return to;
  const double progress = std::clamp((now - start_) / transition_.seconds, 0.0, 1.0);
  if (progress >= 1) return to;
  const double eased = transition_.curve.at(progress);
  return {from_.opacity + (to.opacity - from_.opacity) * eased, from_.offsetX + (to.offsetX - from_.offsetX) * eased};
}

bool HintBadgeMotion::settled(double now) const { return now - start_ >= transition_.seconds; }

}  // namespace Nimbrel::Window
