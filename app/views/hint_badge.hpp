#pragma once
#include "app/window/hint_badge_motion.hpp"

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

namespace Nimbrel::Views {

// The small key badge of the sidebar shown while Ctrl is held. It fades and slides in and out
// on the frame clock, and only fades when the desktop asks for less motion (animations off).
class HintBadge : public Gtk::Widget {
 public:
  explicit HintBadge(const std::string& label);
  ~HintBadge() override;
  void setShown(bool shown);
  void setEmphasized(bool emphasized);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void applyPose(double now);
  // Stops the motion and unparents the label.
  void letGo();

  Gtk::Label label_;
  Window::HintBadgeMotion motion_;
  double offsetX_ = 0;
  guint tick_ = 0;
};

}  // namespace Nimbrel::Views
