/*
 * Builds two pages for a signed-in user: the playlists and the watch history. The playlists page
 * loads all lists at once, splits them by id prefix and writes a heading and a grid for each
 * group. The history page reads page and size from the query, checks their reach, cuts the ids to
 * show out of the user's stored list, and writes a thumbnail with a remove form for each. Both
 * write into one Writer and finish through titled_page.
 */
#include "server/pages/feeds/feed_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/feeds/feed_parts.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>

namespace Pavona::Routes::Feeds {

namespace {

using Frontend::Feeds::link;
using Html::Markup;
using Html::Writer;

// The cards of `playlists` (their authors blanked: no card of the page shows one).
void write_playlist_grid(Writer& out, const Frontend::CardOptions& options,
                         std::vector<Database::Playlists::WithFirstEntry>& playlists) {
  out.open("div", {{"class", "pure-g"}});
  for (Database::Playlists::WithFirstEntry& entry : playlists) {
    // This changes the caller's entries, hence the non-const list; the card must be written after
    // it.
    entry.playlist.author.clear();
    Frontend::write_item_card(out, options,
                              Frontend::LocalPlaylistCard{entry.playlist, playlist_thumbnail(entry.first_id)});
  }
  out.close("div");
}

// The two headings of the playlists page carry no id: two "count" ids would clash.
Markup counted(std::string_view locale, I18n::CountKey key, std::size_t count) {
  // The translated count is taken as markup, so the writer does not escape it again.
  return Markup::trusted(
      I18n::translate_count(locale, key, static_cast<std::int64_t>(count), I18n::NumberFormatting::LocalGrouped));
}

// The ids of the history page `page` of `max_results`: the history newest first, cut from
// the offset, a negative offset counting from the end; none when the offset addresses no
// entry. The offset leaving 32 bits throws ArithmeticOverflow.
std::vector<std::string> history_page(const std::vector<std::string>& watched, std::int32_t page,
                                      std::int32_t max_results) {
  // With history a, b, c, d, e (oldest first) and 2 per page, page 1 has offset 0 and shows e, d;
  // page 3 has offset 4 and shows a. Page 0 has offset -2, which becomes 3 and shows b, a; page -2
  // has offset -6, still negative after adding 5, and shows nothing.
  const std::int32_t offset = checked_mul(checked_add(page, -1), max_results);
  const auto n = static_cast<std::int64_t>(watched.size());
  std::int64_t start = offset;
  if (start < 0) start += n;
  if (start < 0 || start >= n) return {};
  std::vector<std::string> shown;
  // A size below zero counts as zero, so the end never lies before the start; the last page is cut
  // at n.
  const std::int64_t end = std::min<std::int64_t>(n, start + std::max(max_results, 0));
  // New entries stand at the end of `watched`, so position `at` of the newest-first view is index
  // n - 1 - at.
  for (std::int64_t at = start; at < end; ++at) shown.push_back(watched[static_cast<std::size_t>(n - 1 - at)]);
  return shown;
}

}  // namespace

Core::Task<std::string> playlists(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  const User* user = Users::user_of(ctx);
  // The user must be checked before the query below, which reads the email through the pointer.
  if (!user) co_return Http::redirect(ctx, "/");
  Pg::Pool& db = ctx.services().database_pool();
  // Both lists and their thumbnails in one round trip.
  std::vector<Database::Playlists::WithFirstEntry> created;
  std::vector<Database::Playlists::WithFirstEntry> saved;
  // The result lives as long as the loop, so its entries can be moved out. An id such as PV12 goes
  // to `created`, PL12 to `saved`, and each group keeps the order of the query. The split comes
  // before any output because the headings show the group sizes.
  for (Database::Playlists::WithFirstEntry& entry :
       co_await Database::Playlists::select_with_first_entries(db, user->email))
    (entry.playlist.id.starts_with("PV") ? created : saved).push_back(std::move(entry));

  // The value is the already percent-encoded path /feed/playlists, ready to be appended to a
  // query.
  const std::string back = "referer=%2Ffeed%2Fplaylists";
  const Frontend::CardOptions options = Frontend::card_options(ctx, locale);
  Writer out;
  Frontend::write_feed_menu(out, ctx, locale);
  Frontend::Feeds::write_heading_row(out, counted(locale, "user_created_playlists", created.size()),
                                     link("/create_playlist?" + back, Frontend::translated(locale, "Create playlist")),
                                     link("/data_control?" + back, Frontend::translated(locale, "Import/export")));
  write_playlist_grid(out, options, created);
  out.open("div", {{"class", "pure-g h-box"}}).open("div", {{"class", "pure-u-1"}});
  out.element("h3", {}, counted(locale, "user_saved_playlists", saved.size()));
  out.close("div").close("div");
  write_playlist_grid(out, options, saved);
  out.element("script", {{"src", "/js/watched_indicator.js"}}, Markup{});
  co_return Frontend::titled_page(ctx, locale, "views/feeds/playlists", "Playlists", out.take());
}

Core::Task<std::string> history(Http::Context& ctx) {
  const Frontend::AccountRequest request = Frontend::read_account_request(ctx, "/");
  const std::int32_t page = Frontend::Feeds::query_int32(ctx, "page").value_or(1);
  // Yields a reference, so the code below can rely on a user being there.
  const User& user = Frontend::signed_in_user(ctx, request);
  const std::string& locale = request.locale;
  const std::optional<std::int32_t> asked_results = Frontend::Feeds::query_int32(ctx, "max_results");
  // A missing or unreadable size falls back to the user's preference, which is not clamped here; a
  // size from the query is, so 5000 becomes 1500.
  const std::int32_t max_results =
      asked_results ? Frontend::Feeds::clamp_results(*asked_results) : user.preferences.max_results;
  // Must run before history_page, whose checked arithmetic would otherwise meet the overflow first
  // and throw ArithmeticOverflow instead of the 400 refusal.
  Frontend::Feeds::check_page_reach(page, max_results);
  const std::vector<std::string> shown = history_page(user.watched, page, max_results);

  std::string base_url = "/feed/history";
  // The page links keep a size only if the request named one, and they carry the number in effect:
  // ?max_results=5000 continues as ?max_results=1500.
  if (ctx.request().query().contains("max_results")) base_url += "?max_results=" + std::to_string(max_results);

  const std::string* csrf = Users::found(Users::state_of(ctx).csrf_token);
  // Without a token the hidden fields below are written with an empty value.
  const std::string token = csrf ? Percent::form_encode(*csrf) : std::string();
  const std::string* current_page = Users::found(Users::state_of(ctx).current_page);

  const Markup remove = Frontend::translated(locale, "generic_button_delete");

  Writer out;
  Frontend::Feeds::write_heading_row(
      out,
      Markup::trusted(I18n::translate_count(locale, "generic_videos_count",
                                            static_cast<std::int64_t>(user.watched.size()),
                                            I18n::NumberFormatting::CountSpan)),
      link("/feed/subscriptions",
           // The videos' count holds the page's one "count" id.
           Markup::trusted(I18n::translate_count(locale, "generic_subscriptions_count",
                                                 static_cast<std::int64_t>(user.subscriptions.size()),
                                                 I18n::NumberFormatting::Plain))),
      link("/clear_watch_history", Frontend::translated(locale, "Clear watch history")));
  Frontend::Feeds::write_watched_widget(out, ctx);
  out.open("div", {{"class", "pure-g"}});
  for (const std::string& id : shown) {
    // The encoded id goes into the addresses; the labels and data-id take the plain one, which the
    // writer handles as attribute text.
    const std::string encoded = Percent::form_encode(id);
    out.open("div", {{"class", "pure-u-1 pure-u-md-1-4"}}).open("div", {{"class", "h-box"}});
    out.open("div", {{"class", "thumbnail"}});
    // An entry shows no title: the video's id names its link for assistive technology.
    out.open("a", {{"style", "width:100%"}, {"href", "/watch?v=" + encoded}, {"aria-label", id}});
    out.open("img", {{"class", "thumbnail"}, {"src", "/vi/" + encoded + "/mqdefault.jpg"}, {"alt", ""}});
    out.close("a");
    out.open("div", {{"class", "top-left-overlay"}}).open("div", {{"class", "watched"}});
    std::string action = "/watch_ajax?action=mark_unwatched&id=" + encoded + "&referer=";
    if (current_page) action += *current_page;
    // An ordinary post form with the token inside, so the button can submit without any script.
    // The data- attributes do nothing by themselves; they only name handlers for a script to
    // attach.
    out.open("form", {{"data-onsubmit", "return_false"}, {"method", "post"}, {"action", action}});
    out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
    out.open("button", {{"type", "submit"},
                        {"class", "pure-button pure-button-secondary low-profile"},
                        {"data-onclick", "mark_unwatched"},
                        {"data-id", id},
                        {"title", remove},
                        {"aria-label", remove}});
    out.open("i", {{"class", "icon ion-md-trash"}}).close("i");
    out.close("button").close("form");
    out.close("div").close("div");
    out.close("div");
    out.element("p", {}, Markup{});
    out.close("div").close("div");
  }
  out.close("div");
  // A page that is not full is taken as the last: with 45 entries and 20 per page, page 3 shows 5
  // and offers no next page. The cast keeps the comparison signed, since max_results is a signed
  // number.
  const bool show_next = static_cast<std::int64_t>(shown.size()) >= max_results;
  out.markup(Frontend::Pagination::nav_numeric(locale, base_url, page, show_next));
  co_return Frontend::titled_page(ctx, locale, "views/feeds/history", "History", out.take());
}

}  // namespace Pavona::Routes::Feeds
