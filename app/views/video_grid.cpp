/*
 * Builds a lazy grid of video cards and brings its store in step with new lists. The list factory
 * makes a VideoCard at setup, fills it from a CardItem at bind and clears it through unbind, so
 * one card can serve several items in turn.
 */
#include "app/views/video_grid.hpp"

#include "app/views/card_reveal.hpp"
#include "app/views/flowing_grid_view.hpp"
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

namespace Nimbrel::Views {

// Each call cancels the pending timer and starts a new one of 500 ms, so a burst of calls gives
// one trace line; returning false ends the timer. The context is captured by reference, so it must
// outlive the pending timer.
void traceCardsSoon(WindowContext& context, sigc::connection& pending) {
  pending.disconnect();
  pending = Glib::signal_timeout().connect(
      [&context] {
        context.trace("cards " + std::to_string(cardsMade));
        return false;
      },
      500);
}

void syncCards(const Glib::RefPtr<Gio::ListStore<CardItem>>& store, std::vector<Glib::RefPtr<CardItem>> wanted) {
  const guint held = store->get_n_items();
  std::unordered_multimap<std::string, Glib::RefPtr<CardItem>> current;
  for (guint i = 0; i < held; ++i) {
    auto item = store->get_item(i);
    current.emplace(item->id, item);
  }
  for (auto& item : wanted) {
    const auto [first, last] = current.equal_range(item->id);
    for (auto it = first; it != last; ++it) {
      if (it->second->showsSameAs(*item)) {
        item = it->second;
        // A held item leaves the map once it is matched, so two equal entries of the wanted list
        // never take the same object.
        current.erase(it);
        break;
      }
    }
  }
  guint head = 0;
  while (head < held && head < wanted.size() && store->get_item(head) == wanted[head]) ++head;
  guint tail = 0;
  // Counting only what lies behind head keeps the two matched ends from overlapping. With A B C D
  // held and A X C D wanted, head is 1 and tail is 2, so one item is removed at position 1 and X
  // goes in there.
  while (tail < held - head && tail < wanted.size() - head &&
         store->get_item(held - 1 - tail) == wanted[wanted.size() - 1 - tail])
    ++tail;
  if (head == held && head == wanted.size()) return;
  store->splice(head, held - head - tail,
                std::vector<Glib::RefPtr<CardItem>>(wanted.begin() + head, wanted.end() - tail));
}

Gtk::GridView& makeVideoGrid(WindowContext& context, const Glib::RefPtr<Gio::ListStore<CardItem>>& model,
                             std::function<void(const CardItem&)> open, std::function<void(const CardItem&)> remove,
                             std::function<VideoMenuTarget(const CardItem&)> menu) {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([&context, menu](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_activatable(false);
    item->set_child(
        *Gtk::make_managed<VideoCard>(menu ? context.videoMenus : nullptr, context.services, context.images));
  });
  factory->signal_bind().connect([&context, open, remove, menu](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* card = dynamic_cast<VideoCard*>(item->get_child());
    auto data = std::dynamic_pointer_cast<CardItem>(item->get_item());
    if (!card || !data) return;
    CardItem* raw = data.get();
    // The callbacks hold a bare pointer to the item, so they must not run after the row has let go
    // of it. A missing remove is passed on as an empty function, not as a lambda that would call
    // nothing.
    card->bind(
        *raw, context.minuteTick, [open, raw] { open(*raw); },
        remove ? std::function<void()>([remove, raw] { remove(*raw); }) : std::function<void()>(),
        menu ? menu(*raw) : VideoMenuTarget{});
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* card = dynamic_cast<VideoCard*>(item->get_child())) card->unbind();
  });
  auto* grid = Gtk::make_managed<FlowingGridView>(Gtk::NoSelection::create(model), factory);
  grid->set_min_columns(1);
  grid->set_max_columns(8);
  grid->set_focusable(false);
  grid->add_css_class("lumet-canvas");
  grid->add_css_class("video-grid");
  return *grid;
}

}  // namespace Nimbrel::Views
