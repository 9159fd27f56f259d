#pragma once
#include "app/views/main_window_parts.hpp"
#include "app/views/video_context_menu.hpp"

#include <giomm/liststore.h>
#include <gtkmm/gridview.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Views {

class CardItem : public Glib::Object {
 public:
  static Glib::RefPtr<CardItem> create(std::string id, std::string title, std::string author,
                                       std::optional<double> date, std::string dateText = {}) {
    return Glib::make_refptr_for_instance(
        new CardItem(std::move(id), std::move(title), std::move(author), date, std::move(dateText)));
  }
  std::string id, title, author;
  // A date of the library (seconds since 2001) shown as a relative time, else `dateText`.
  std::optional<double> date;
  std::string dateText;

  // Whether a card of this item shows the same as one of `other`.
  bool showsSameAs(const CardItem& other) const {
    return id == other.id && title == other.title && author == other.author && date == other.date &&
           dateText == other.dateText;
  }

 private:
  CardItem(std::string i, std::string t, std::string a, std::optional<double> d, std::string dt)
      : id(std::move(i)), title(std::move(t)), author(std::move(a)), date(d), dateText(std::move(dt)) {}
};

// A grid of video cards over `model` (items of CardItem), building only the cards in view;
// `menu` gives the target of a card's video menu, for the item it is bound to.
Gtk::GridView& makeVideoGrid(WindowContext& context, const Glib::RefPtr<Gio::ListStore<CardItem>>& model,
                             std::function<void(const CardItem&)> open, std::function<void(const CardItem&)> remove,
                             std::function<VideoMenuTarget(const CardItem&)> menu = {});

// Tells the trace how many cards the window has made so far, once the page has settled.
void traceCardsSoon(WindowContext& context, sigc::connection& pending);
// Puts `wanted` into `store`. An item whose card would show the same as one the store holds
// is replaced by that one, so GTK keeps its card; only the stretch that differs is spliced.
void syncCards(const Glib::RefPtr<Gio::ListStore<CardItem>>& store, std::vector<Glib::RefPtr<CardItem>> wanted);

}  // namespace Nimbrel::Views
