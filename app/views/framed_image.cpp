/*
 * Shows a remote picture in a box whose size comes from numbers given at construction, not from
 * the picture. The constructor installs a layout manager that answers GTK's size requests from
 * those numbers and stretches the one child over the box. Loading is passed straight to that
 * child, so a picture's arrival does not change the frame's measurements.
 */
#include "app/views/framed_image.hpp"

#include "app/views/remote_image.hpp"

#include <gtkmm/layoutmanager.h>

#include <algorithm>

namespace Nimbrel::Views {

namespace {

constexpr int kFramedIcon = FramedImage::kIconSize;

// Sizes the frame's one child to the frame's whole area.
class FramedImageLayout : public Gtk::LayoutManager {
 public:
  FramedImageLayout(int width, double aspect, int maxHeight)
      : Glib::ObjectBase("NimbrelFramedImageLayout"), width_(width), aspect_(aspect), maxHeight_(maxHeight) {}

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
  }
  void measure_vfunc(const Gtk::Widget&, Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      // With no fixed width this asks for the 22 pixel least; the horizontal expand set by the
      // frame's constructor is what lets it grow to the width offered.
      minimum = natural = width_ > 0 ? width_ : kFramedIcon;
      return;
    }
    const int width = width_ > 0 ? width_ : std::max(forSize, 0);
    // Width 320 at aspect 1.6 gives 200, cut to 180 by a maxHeight of 180. An unknown width
    // (forSize -1) counts as 0 and ends at 22, and that floor also wins over a smaller maxHeight.
    minimum = natural = std::max(kFramedIcon, std::min(static_cast<int>(width / aspect_), maxHeight_));
  }
  void allocate_vfunc(const Gtk::Widget& frame, int width, int height, int) override {
    if (Gtk::Widget* child = const_cast<Gtk::Widget&>(frame).get_first_child())
      child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  }

 private:
  int width_;
  double aspect_;
  int maxHeight_;
};

}  // namespace

FramedImage::FramedImage(Pages::ImageCacheStore& images, const std::string& icon, int width, double aspect,
                         int maxHeight, const char* shape, int iconSize)
    : image_(*Gtk::make_managed<RemoteImage>(images, icon, iconSize, shape)) {
  // The picture is an overlay, which would take the picture's own size: the frame's layout
  // sizes it instead and gives it the frame's whole area.
  set_layout_manager(Glib::make_refptr_for_instance(new FramedImageLayout(width, aspect, maxHeight)));
  append(image_);
  set_hexpand(width == 0);
}

void FramedImage::load(const std::optional<std::string>& url, bool allowsNetwork) { image_.load(url, allowsNetwork); }

}  // namespace Nimbrel::Views
