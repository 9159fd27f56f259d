#pragma once
#include "app/views/video_card.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>

#include <sigc++/signal.h>

namespace Nimbrel::Views {

// Reveals the cards of grids that lie within `viewport`, or less than a quarter of its height
// outside it, after every layout of the window: after a scroll, a resize or a change of the
// grid's items. It runs after GTK's own layout of the frame, and revealed cards ask for one
// more, so they are drawn in the same frame.
class CardReveal {
 public:
  explicit CardReveal(Gtk::Widget& viewport) : viewport_(viewport) {
    map_ = viewport_.signal_map().connect([this] {
      layout_.disconnect();
      // After GTK's own handler, which lays the window out.
      if (const auto clock = viewport_.get_frame_clock())
        layout_ = clock->signal_layout().connect([this] { revealInView(); }, true);
      revealInView();
    });
    unmap_ = viewport_.signal_unmap().connect([this] { layout_.disconnect(); });
  }
  ~CardReveal() {
    map_.disconnect();
    unmap_.disconnect();
    layout_.disconnect();
  }
  CardReveal(const CardReveal&) = delete;
  CardReveal& operator=(const CardReveal&) = delete;

  void watch(Gtk::Widget& grid) { grids_.push_back(&grid); }
  // Emitted after a layout that revealed cards.
  sigc::signal<void()>& signal_revealed() { return revealed_; }

  void revealInView() {
    const int height = viewport_.get_height();
    if (height <= 0 || !viewport_.get_mapped()) return;
    const float margin = static_cast<float>(height) / 4.0F;
    bool revealed = false;
    for (Gtk::Widget* grid : grids_) {
      if (!grid->get_mapped()) continue;
      for (Gtk::Widget* cell = grid->get_first_child(); cell; cell = cell->get_next_sibling()) {
        auto* card = dynamic_cast<VideoCard*>(cell->get_first_child());
        if (!card || card->revealed() || !card->get_mapped()) continue;
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(GTK_WIDGET(card->gobj()), viewport_.gobj(), &bounds)) continue;
        if (bounds.origin.y + bounds.size.height < -margin || bounds.origin.y > static_cast<float>(height) + margin)
          continue;
        card->reveal();
        revealed = true;
      }
    }
    if (!revealed) return;
    viewport_.queue_allocate();
    revealed_.emit();
  }

 private:
  Gtk::Widget& viewport_;
  sigc::signal<void()> revealed_;
  std::vector<Gtk::Widget*> grids_;
  sigc::connection map_, unmap_, layout_;
};

}  // namespace Nimbrel::Views
