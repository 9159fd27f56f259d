#pragma once
// The grey outlines that stand for content still loading: rounded blocks, and the group that
// sweeps a tilted light band across its blocks once every 1.35 s while it is on screen. With
// the desktop's animations off (GNOME's reduce-animations) the blocks stand still, unlit.
#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include <string>

namespace Nimbrel::Views {

class SkeletonBlock : public Gtk::Widget {
 public:
  // `width` (-1: the width offered; less when the width offered is less) by `height`, with
  // corners of `radius`.
  SkeletonBlock(int width, int height, int radius);
  // As wide as offered and `aspect` times less high, at most `maxHeight` (0: no bound).
  static SkeletonBlock& filling(double aspect, int maxHeight, int radius);

  int radius() const { return radius_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;

 private:
  int width_, height_, radius_;
  double aspect_ = 0;
  int maxHeight_ = 0;
};

class SkeletonGroup : public Gtk::Box {
 public:
  // Holds `content` (made managed by the caller) and lights the SkeletonBlocks inside it;
  // assistive technologies read the group as one element named `label`.
  SkeletonGroup(Gtk::Widget& content, const std::string& label);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void on_map() override;
  void on_unmap() override;

 private:
  void drawBand(GtkSnapshot* snapshot, double offset);

  Gtk::Widget& content_;
  guint tick_ = 0;
  gint64 start_ = -1;
  double elapsed_ = 0;
};

}  // namespace Nimbrel::Views
