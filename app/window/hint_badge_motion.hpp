#pragma once
// How a sidebar shortcut badge comes and goes: it fades in while sliding 8 points in from the
// right, in 0.18 s on a fast-out curve, and fades out sliding back in 0.125 s. When the user
// asks the desktop for less motion it only fades, in 0.1 s, easing in and out. The view
// samples the pose on each frame while the badge moves.
namespace Nimbrel::Window {

// A timing curve through (0, 0), the two control points and (1, 1).
struct TimingCurve {
  double x1, y1, x2, y2;
  // The curve's value at `progress` (0 to 1) of the time.
  double at(double progress) const;
};

struct BadgePose {
  double opacity;
  // Points to the right of the badge's place.
  double offsetX;
};

struct BadgeTransition {
  double seconds;
  TimingCurve curve;
};

// Where a badge rests when shown or hidden.
BadgePose hintBadgePose(bool visible, bool reduceMotion);
// The move into the `visible` state.
BadgeTransition hintBadgeTransition(bool visible, bool reduceMotion);

class HintBadgeMotion {
 public:
  // A hidden badge at rest.
  explicit HintBadgeMotion(bool reduceMotion = false);

  // The desktop's setting; takes effect at the next change of `visible`.
  void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
  bool reduceMotion() const { return reduceMotion_; }
  bool visible() const { return visible_; }

  // Starts moving towards `visible` at `now` (seconds on any steady clock), from the pose the
  // badge has then. Nothing happens when it is already going there.
  void setVisible(bool visible, double now);
  BadgePose sample(double now) const;
  // Whether the badge has come to rest by `now`.
  bool settled(double now) const;

 private:
  bool reduceMotion_;
  bool visible_ = false;
  BadgePose from_;
  double start_ = 0;
  BadgeTransition transition_{0, {0, 0, 1, 1}};
};

}  // namespace Nimbrel::Window
