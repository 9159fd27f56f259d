#pragma once
// The navigation bar of paged lists and the grid that shows one page of entries as cards.
//
// The bar is a backward and a forward button around the page; the arrows and labels swap
// sides for right-to-left locales ("ar", "fa", "he"). URLs are written as attribute values,
// escaped by the writer; callers build them from encoded parts.
#include "server/base/core/loop.hpp"
#include "server/base/core/task.hpp"
#include "server/pages/kit/html.hpp"
#include "server/pages/kit/item_card.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Web {
class QueryParams;
}

namespace Pavona::Frontend::Pagination {

// Whether the locale writes right to left (whole-code comparison: "ar-EG" does not).
bool is_rtl(std::string_view locale);

// Pages addressed by number: a backward button to "page" = current_page - 1 when
// current_page is above 1, a forward button to current_page + 1 when `show_next`; the
// parameter is appended to `base_url`'s query.
Html::Markup nav_numeric(std::string_view locale, std::string_view base_url, std::int32_t current_page, bool show_next);

// Pages addressed by a continuation token: a backward button to `base_url` itself unless
// `first_page`, a forward button when `ctoken` is given, to `base_url` with all of `params`
// after "continuation" in them was set to the token (so the caller's map changes).
Html::Markup nav_ctoken(std::string_view locale, std::string_view base_url, const std::optional<std::string>& ctoken,
                        bool first_page, Web::QueryParams& params);

// Appends the forward button for `url` to `out`.
Html::Writer& next_page(Html::Writer& out, std::string_view locale, std::string_view url);

}  // namespace Pavona::Frontend::Pagination

namespace Pavona::Frontend {

// One page of entries: the bar, a grid of cards in the order given, the bar again, the
// "pagination-data" JSON block (the labels and text direction, for the page scripts) and
// the watched-indicator script. `Entry` is any record write_item_card takes.
template <class Entry>
void write_item_grid(Html::Writer& out, const CardOptions& options, const std::vector<Entry>& entries,
                     const Html::Markup& navigation);

// The same bytes, written kCardsPerTurn cards at a time with a turn of the loop between: a
// page of a long list (a playlist's 200 entries) holds the loop for milliseconds when its
// cards are written in one go. `out`, `options`, `entries` and `navigation` must outlive the
// wait, and nothing else may write to `out` meanwhile.
inline constexpr std::size_t kCardsPerTurn = 20;
// Room kept for each card of a page written into a buffer sized in advance (a card and its
// links and counts take a kilobyte and a half or so), so that a long list does not grow it.
inline constexpr std::size_t kCardRoom = 2048;
template <class Entry>
Core::Task<void> write_item_grid_in_turns(Html::Writer& out, const CardOptions& options,
                                          const std::vector<Entry>& entries, const Html::Markup& navigation);

void write_pagination_data(Html::Writer& out, std::string_view locale);

namespace Detail {
inline void open_item_grid(Html::Writer& out, const Html::Markup& navigation) {
  out.markup(navigation);
  out.open("div", {{"class", "pure-g"}});
}

inline void close_item_grid(Html::Writer& out, const CardOptions& options, const Html::Markup& navigation) {
  out.close("div");
  out.markup(navigation);
  write_pagination_data(out, options.locale);
}
}  // namespace Detail

template <class Entry>
void write_item_grid(Html::Writer& out, const CardOptions& options, const std::vector<Entry>& entries,
                     const Html::Markup& navigation) {
  Detail::open_item_grid(out, navigation);
  for (const Entry& entry : entries) write_item_card(out, options, entry);
  Detail::close_item_grid(out, options, navigation);
}

template <class Entry>
Core::Task<void> write_item_grid_in_turns(Html::Writer& out, const CardOptions& options,
                                          const std::vector<Entry>& entries, const Html::Markup& navigation) {
  Detail::open_item_grid(out, navigation);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0 && i % kCardsPerTurn == 0) co_await Core::next_turn();
    write_item_card(out, options, entries[i]);
  }
  Detail::close_item_grid(out, options, navigation);
}

}  // namespace Pavona::Frontend
