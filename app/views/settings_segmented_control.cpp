/*
 * Shows one button for each title and reports clicks by index. A click only emits the signal; the
 * highlight moves when setSelected() is called. Buttons are kept once made, so a later call with
 * as many titles only relabels them.
 */
#include "app/views/settings_segmented_control.hpp"

#include <gtkmm/eventcontrollermotion.h>

#include <functional>

namespace Nimbrel::Views {

namespace {

void trackHover(Gtk::Widget& widget, std::function<void(bool)> hovered) {
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([hovered](double, double) { hovered(true); });
  motion->signal_leave().connect([hovered] { hovered(false); });
  widget.add_controller(motion);
}

}  // namespace

SettingsSegmentedControl::SettingsSegmentedControl() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2) {
  add_css_class("settings-segmented");
  set_valign(Gtk::Align::CENTER);
}

void SettingsSegmentedControl::setTitles(const std::vector<std::string>& titles) {
  while (segments_.size() < titles.size()) {
    // The size before the push is the new button's index: the first gets 0, the second 1. It is
    // captured by value and stays fixed.
    const int index = static_cast<int>(segments_.size());
    auto* segment = Gtk::make_managed<Gtk::Button>();
    segment->add_css_class("settings-segment");
    segment->set_has_frame(false);
    segment->signal_clicked().connect([this, index] { selectedSignal_.emit(index); });
    // Leaving clears the hover only while it is still this segment's, so moving quickly to
    // the next one keeps the newer hover.
    trackHover(*segment, [this, index](bool inside) {
      if (inside)
        hovered_ = index;
      else if (hovered_ == index)
        hovered_ = -1;
    });
    append(*segment);
    segments_.push_back(segment);
  }
  for (std::size_t i = 0; i < titles.size(); ++i) segments_[i]->set_label(titles[i]);
  // New buttons have no highlight yet, so the stored selection is applied again; -1 matches no
  // button.
  setSelected(selected_);
}

// Emits nothing, so it can be called from a handler of signal_selected() without a loop.
void SettingsSegmentedControl::setSelected(int index) {
  selected_ = index;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (static_cast<int>(i) == index)
      segments_[i]->add_css_class("selected");
    else
      segments_[i]->remove_css_class("selected");
  }
}

}  // namespace Nimbrel::Views
