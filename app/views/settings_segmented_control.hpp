#pragma once
#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <string>
#include <vector>

namespace Nimbrel::Views {

// Options side by side; the selected one is filled, the one under the pointer lightly so.
class SettingsSegmentedControl : public Gtk::Box {
 public:
  SettingsSegmentedControl();
  // Emitted with the index of a clicked option.
  sigc::signal<void(int)>& signal_selected() { return selectedSignal_; }
  void setTitles(const std::vector<std::string>& titles);
  void setSelected(int index);
  int hovered() const { return hovered_; }

 private:
  sigc::signal<void(int)> selectedSignal_;
  std::vector<Gtk::Button*> segments_;
  int selected_ = -1;
  int hovered_ = -1;
};

}  // namespace Nimbrel::Views
