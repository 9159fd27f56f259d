#pragma once
#include <gtkmm/widget.h>

#include <string>

namespace Nimbrel::Views {

// An icon of the resource bundle, `size` logical pixels square, drawn in the widget's CSS
// colour; a name without a file draws "folder-simple".
class LumetIcon : public Gtk::Widget {
 public:
  LumetIcon(std::string name, int size);
  void setName(std::string name);
  const std::string& name() const { return name_; }
  // Draws the icon in `red`, `green`, `blue` (0 to 1) instead of the CSS colour; a negative
  // red goes back to the CSS colour.
  void setTint(double red, double green, double blue);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string name_;
  int size_;
  double tint_[3] = {-1, 0, 0};
};

}  // namespace Nimbrel::Views
