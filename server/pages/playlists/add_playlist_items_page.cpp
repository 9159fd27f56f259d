// GET "/add_playlist_items": the platform's videos for a search, each with an add button.
#include "server/pages/playlists/playlist_forms.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/query.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/playlists/playlist_form_parts.hpp"
#include "server/pages/playlists/playlist_pages.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <exception>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona::Routes::Playlists {
namespace {

using Frontend::AccountRequest;
using Html::Markup;
using Html::Writer;
using Pavona::Search::Query;

// Shows a playlist's owner the videos a search finds, so that they can be added to that playlist.
// The request must come from a signed-in user and name a playlist Parts::owned_playlist returns
// for that user; otherwise it is redirected before any search is run. What search() returns then
// feeds the search box, the page links, the notice for an empty result and the card grid. A failed
// search is not an error here: it comes back as a Found without videos, and the page is still
// written.
constexpr std::string_view kAddItemsView = "views/add_playlist_items";

// The query is kept apart from the videos because it can outlive them: when the platform request
// fails, the text the user typed is still there for the search box. It is empty only when the
// parameters could not be made into a Query.
struct Found {
  std::optional<Query> query;
  std::vector<SearchVideo> videos;
};

// The videos the request's search finds. A search that cannot be read or run finds nothing:
// the page is there to add videos, and its search box lets the user try again.
Core::Task<Found> search(Http::Context& context, const Users::Preferences& preferences) {
  // Declared outside the try block, so that a query built before an exception is still returned
  // after it.
  Found found;
  try {
    // A copy, where the page function holds a reference: whatever is done to it here, the
    // request's own parameters stay as they were, and the page reads q from them again later.
    Web::QueryParams params = context.request().query();
    // The region of the request wins over the one in the preferences. With a preference of DE and
    // region=FR in the address, the search is made for FR.
    std::optional<std::string> region = preferences.region;
    if (const std::optional<std::string_view> given = params.get("region")) region = std::string(*given);
    found.query.emplace(params, Query::Type::Playlist, std::move(region));
    // A blank search ends here without asking the platform. The query stays set, so the page can
    // tell a blank search from one without results.
    if (found.query->raw_query.empty()) co_return found;
    const Pavona::Search::Results results = co_await found.query->process(context.services().platform_client_pool());
    // Results is a variant; when it holds anything but a list of items, no videos are taken. Items
    // of other kinds in the list are skipped, so there can be fewer videos than items.
    if (const auto* items = std::get_if<std::vector<ListingItem>>(&results)) {
      for (const ListingItem& item : *items)
        if (const SearchVideo* video = std::get_if<SearchVideo>(&item)) found.videos.push_back(*video);
    }
  } catch (const std::exception&) {
    // An exception while the items are copied could leave part of them behind; a failed search
    // gives no videos rather than some.
    found.videos.clear();
  }
  co_return found;
}

// Sends the search back to the same page by GET. The form has no page field, so a new search
// starts at page 1 whatever page it was sent from.
Markup search_form(std::string_view locale, const PavonaPlaylist& playlist, const std::string& list,
                   const std::optional<Query>& query) {
  Writer out;
  out.open("div", {{"class", "pure-g"}});
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.open("div", {{"class", "pure-u-1 pure-u-lg-3-5"}}).open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-aligned"}, {"action", "/add_playlist_items"}, {"method", "get"}});
  out.open("legend");
  out.element("a", {{"href", "/playlist?list=" + Percent::form_encode(playlist.id)}},
              Frontend::translated(locale, "Editing playlist `x`",
                                   Markup::trusted("\"" + Frontend::isolated(playlist.title).str() + "\"")));
  out.close("legend");
  out.open("fieldset");
  const Markup placeholder = Frontend::translated(locale, "Search for videos");
  // Without a query there is no value to show, and the attribute is left out. In both cases the
  // input is opened and not closed, as HTML has no end tag for it.
  if (query)
    out.open("input", {{"class", "pure-input-1"},
                       {"type", "search"},
                       {"name", "q"},
                       {"value", query->query},
                       {"placeholder", placeholder},
                       {"dir", "auto"}});
  else
    out.open("input", {{"class", "pure-input-1"}, {"type", "search"}, {"name", "q"}, {"placeholder", placeholder}});
  // The playlist has to travel as a field: a browser replaces the query string of a GET form's
  // address with the form's fields. Without it the next request would have no list and be
  // redirected.
  out.open("input", {{"type", "hidden"}, {"name", "list"}, {"value", list}});
  out.close("fieldset").close("form");
  out.close("div").close("div");
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.close("div");
  return out.take();
}

}  // namespace

Core::Task<std::string> add_playlist_items_page(Http::Context& context) {
  const auto& preferences = Users::preferences_of(context);
  const AccountRequest request = Frontend::read_account_request(context, "/");
  if (!request.user) co_return Http::redirect(context, "/");
  const Web::QueryParams& params = context.request().query();
  const std::optional<std::string_view> given = params.get("list");
  // Turns away ids that do not begin with PV before the database is asked: "PVabc" goes on, while
  // "PLabc", "P" and a missing list are redirected.
  if (!given || given->size() < 2 || !given->starts_with("PV")) co_return Http::redirect(context, request.back);
  // An own copy of the id, used after the suspensions below and stored in the request state.
  const std::string list(*given);
  const std::int32_t page = page_of(params.get("page").value_or("1"));
  // Looked up before the search, so no platform request is spent on a playlist this user cannot
  // add to.
  const std::optional<PavonaPlaylist> playlist =
      co_await Parts::owned_playlist(context.services().database_pool(), list, *request.user);
  if (!playlist) co_return Http::redirect(context, request.back);

  const Found found = co_await search(context, preferences);
  std::string base = "/add_playlist_items?list=" + Percent::form_encode(playlist->id) + "&q=";
  // The text is encoded because it becomes part of an address: a search for a&b would otherwise
  // end at the & and start another parameter.
  Percent::append_form_encoded(base, found.query ? found.query->query : std::string{});
  // The last argument says whether the result counts as full. It is judged by the videos left
  // after search() dropped the other items, not by what the platform sent.
  const Markup navigation =
      Frontend::Pagination::nav_numeric(request.locale, base, page, found.videos.size() >= kAddPageFullResults);
  // Set before the card options and the layout are made, since both are given this same context.
  Users::state_of(context).add_playlist_items = list;

  std::string title = playlist->title;
  title += " - Pavona";
  const std::string feed = "/feed/playlist/" + Percent::form_encode(list);
  // The block owns its strings by capture, so it does not depend on this function's locals. The
  // title is moved into it and must not be used below.
  Frontend::set_header_block(context, kAddItemsView, [title = std::move(title), feed](Writer& out) {
    out.element("title", {}, title);
    out.open("link", {{"rel", "alternate"}, {"type", "application/rss+xml"}, {"title", "RSS"}, {"href", feed}});
  });
  Writer out;
  out.markup(search_form(request.locale, *playlist, list, found.query));
  // A search that was sent and found nothing says why the page is empty.
  if (params.get("q") && found.videos.empty()) {
    // Blank covers a query that could not be read as well as one without text. Any other search
    // without videos, a failed platform request included, gets the no-results message.
    const bool blank = !found.query || found.query->raw_query.empty();
    out.element("p", {{"class", "h-box notice"}, {"role", "status"}},
                Frontend::translated(request.locale, blank ? I18n::Key("add_playlist_items_empty_search")
                                                           : I18n::Key("search_message_no_results")));
  }
  Parts::write_playlist_widget(out, request.locale, Users::found(Users::state_of(context).csrf_token));
  Frontend::write_item_grid(out, Frontend::card_options(context, request.locale), found.videos, navigation);
  co_return Frontend::render_layout(context, request.locale, kAddItemsView, out.take());
}

}  // namespace Pavona::Routes::Playlists
