/*
 * Builds the playlist page for two kinds of playlist, those stored here and those of the platform.
 * show cleans the query, fetches the playlist, settles access and page range, and only then loads
 * one page of entries and writes the HTML. Shown gives both kinds one set of accessors, while the
 * information line, links, description and entry loading branch on the kind. Redirects and
 * refusals come before the layout is opened, and the grid is written in turns so that a long list
 * does not hold up the event loop.
 */
#include "server/pages/playlists/playlist_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/playlists/playlist_form_parts.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona::Routes::Playlists {
namespace {

using Html::Markup;
using Html::Writer;

// Passed to both set_header_block and open_layout; the two calls must name the same view.
constexpr std::string_view kPlaylistView = "views/playlist";
// Serves as page size, as row limit of the database query and as the number of removals the
// widget's counts cover, so these change together.
constexpr std::int32_t kOwnPerPage = 100;
constexpr std::int32_t kPlatformPerPage = 200;

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Rounds up: 250 videos at 100 a page give (250 + 99) / 100 = 3. The sum is taken in 64 bits
// because a count near the 32-bit maximum would overflow. A count of zero or less gives 0 pages,
// not 1.
std::int32_t page_count_of(std::int32_t video_count, std::int32_t per_page) {
  if (video_count <= 0) return 0;
  return static_cast<std::int32_t>((static_cast<std::int64_t>(video_count) + per_page - 1) / per_page);
}

// What the page shows of either kind of playlist.
struct Shown {
  // Exactly one of the two pointers is set; the accessors test `own` and otherwise dereference
  // `platform` without a check. Both are borrowed, so the playlist must outlive this object and
  // the references it returns.
  const PavonaPlaylist* own = nullptr;
  const Playlist* platform = nullptr;

  const std::string& id() const { return own ? own->id : platform->id; }
  const std::string& title() const { return own ? own->title : platform->title; }
  const std::string& author() const { return own ? own->author : platform->author; }
  std::int32_t video_count() const { return own ? own->video_count : platform->video_count; }
  Time updated() const { return own ? own->updated : platform->updated; }
};

// `href` is taken as complete, so callers append an id already reduced to characters that need no
// URL escaping.
void control(Writer& out, const std::string& href, Html::Literal icon, const Markup& label) {
  out.open("div", {{"class", "pure-u"}});
  out.open("a", {{"href", href}, {"class", "pure-button pure-button-secondary low-profile"}, {"dir", "auto"}});
  out.element("i", {{"class", icon}}, Markup{}).raw("&nbsp;").markup(label);
  out.close("a").close("div");
}

// `owner` wins over `subscribed`, which is not read in that case. The RSS button follows in all
// three cases.
void controls(Writer& out, std::string_view locale, const std::string& plid, bool owner, bool subscribed) {
  if (owner) {
    control(out, "/add_playlist_items?list=" + plid, "icon ion-md-add",
            Frontend::translated(locale, "playlist_button_add_items"));
    control(out, "/edit_playlist?list=" + plid, "icon ion-md-create",
            Frontend::translated(locale, "generic_button_edit"));
    control(out, "/delete_playlist?list=" + plid, "icon ion-md-trash",
            Frontend::translated(locale, "generic_button_delete"));
  } else if (subscribed) {
    // Unsubscribing uses the delete page, since subscribing stores a heading of the playlist under
    // the user's account.
    control(out, "/delete_playlist?list=" + plid, "icon ion-md-trash", Frontend::translated(locale, "Unsubscribe"));
  } else {
    control(out, "/subscribe_playlist?list=" + plid, "icon ion-md-add", Frontend::translated(locale, "Subscribe"));
  }
  control(out, "/feed/playlist/" + plid, "icon ion-logo-rss", Frontend::translated(locale, "generic_button_rss"));
}

// The pieces of an information line end with " |" and a line break, which the browser shows
// as a blank before the next piece.
void count_and_age(Writer& out, std::string_view locale, const Shown& playlist) {
  // The playlist widget rewrites the count (class "playlist-count") when the owner removes a video.
  out.element("span", {{"class", "playlist-count"}},
              Markup::trusted(I18n::translate_count(locale, "generic_videos_count", playlist.video_count(),
                                                    I18n::NumberFormatting::Plain)));
  out.raw(" |\n");
  out.markup(Frontend::translated(locale, "Updated `x` ago", recode_date(playlist.updated(), locale)));
}

// The owner's name links to their own list of playlists. Other visitors get it in a `bdi`, which
// keeps a name written right to left from reordering the text around it.
void own_information(Writer& out, std::string_view locale, const PavonaPlaylist& playlist, bool owner) {
  if (owner)
    out.element("a", {{"href", "/feed/playlists"}, {"dir", "auto"}}, playlist.author);
  else
    out.element("bdi", {}, playlist.author);
  out.raw(" |\n");
  count_and_age(out, locale, Shown{&playlist, nullptr});
  out.raw(" |\n");
  switch (playlist.privacy) {
    case PlaylistPrivacy::Public:
      out.element("i", {{"class", "icon ion-md-globe"}}, Markup{})
          .raw(" ")
          .markup(Frontend::translated(locale, "Public"));
      break;
    case PlaylistPrivacy::Unlisted:
      out.element("i", {{"class", "icon ion-ios-unlock"}}, Markup{})
          .raw(" ")
          .markup(Frontend::translated(locale, "Unlisted"));
      break;
    case PlaylistPrivacy::Private:
      out.element("i", {{"class", "icon ion-ios-lock"}}, Markup{})
          .raw(" ")
          .markup(Frontend::translated(locale, "Private"));
      break;
  }
}

// The line opens with the linked author, else with the front part of the subtitle. With neither,
// it begins at the count, and no stray separator is written because each branch adds its own.
void platform_information(Writer& out, std::string_view locale, const Playlist& playlist) {
  if (!playlist.author.empty()) {
    out.element("a", {{"href", "/channel/" + Percent::encode(playlist.ucid, Percent::kUnreserved)}, {"dir", "auto"}},
                playlist.author);
    out.raw(" |\n");
  } else if (playlist.subtitle) {
    out.element("span", {{"dir", "auto"}}, subtitle_head(*playlist.subtitle));
    out.raw(" |\n");
  }
  count_and_age(out, locale, Shown{nullptr, &playlist});
}

void platform_links(Writer& out, Http::Context& context, std::string_view locale, const Playlist& playlist,
                    bool automatic_instance_redirect) {
  // Path and query without a host, so the same text can follow either origin below.
  const std::string list = "/playlist?list=" + Percent::form_encode(playlist.id);
  out.open("div", {{"class", "pure-u-2-3"}});
  out.element("a", {{"rel", "noreferrer noopener"}, {"href", std::string{Addresses::kPlatformWebOrigin} + list}},
              Frontend::translated(locale, "View playlist on YouTube"));
  // Stays empty when there is nowhere to switch to, and then neither the separator nor the link is
  // written.
  std::string instance;
  if (automatic_instance_redirect) {
    instance = "/redirect?referer=";
    // If the state holds no current page, the link is kept with an empty `referer`.
    if (const std::string* page = Users::found(Users::state_of(context).current_page)) instance += *page;
  } else if (!Frontend::is_stand_in(Addresses::kInstanceSwitcherAddress)) {
    instance = std::string{Addresses::kInstanceSwitcherAddress} + list;
  }
  if (!instance.empty()) {
    out.element("span", {}, Markup{" | "});
    out.element("a", {{"href", instance}}, Frontend::translated(locale, "Switch Pavona Instance"));
  }
  out.close("div");
}

// The entries of one page; an error of the fetch or of the offset's arithmetic propagates.
using OwnEntries = std::vector<PlaylistVideo>;
using PlatformEntries = std::vector<PlaylistEntry>;

Core::Task<std::variant<OwnEntries, PlatformEntries>> load_entries(YtBackend::YoutubeConnectionPool& platform,
                                                                   Pg::Pool& db, const Shown& playlist,
                                                                   std::int32_t page) {
  if (playlist.own) {
    // Page 3 starts at (3 - 1) * 100 = 200. The checked arithmetic reports an overflow as an error
    // instead of wrapping to a wrong offset.
    const std::int32_t offset = checked_mul(checked_add(page, -1), kOwnPerPage);
    // Page 0 gives offset -100 and ends here with an empty list and no query. That is the normal
    // path for an empty playlist, which show redirects to page 0.
    if (offset < 0 || offset >= playlist.own->video_count) co_return OwnEntries{};
    co_return co_await Database::PlaylistVideos::select(db, playlist.own->id, playlist.own->index, kOwnPerPage, offset);
  }
  const std::int32_t offset = checked_mul(checked_add(page, -1), kPlatformPerPage);
  co_return co_await get_playlist_videos(platform, *playlist.platform, offset);
}

// The error page of entries that could not be had: the platform's failure as such, else 500
// with the error's message.
std::string entries_failure_page(Http::Context& context, const std::exception& error) {
  // The type test needs the error by reference to its original object; a copy made as
  // std::exception would lose the derived type.
  if (dynamic_cast<const PlatformFailureException*>(&error)) return Frontend::failure_page(context, error);
  const std::string& locale = Users::preferences_of(context).locale;
  Writer message;
  message.raw("Error encountered while retrieving playlist videos.<br>").markup(Frontend::error_message(locale, error));
  return Frontend::error_template_helper(context, 500, message.take());
}

}  // namespace

// Drops other characters instead of refusing the text: "PL a/b" becomes "PLab". The result can be
// empty. What remains can be put into paths and queries unescaped, which show and the controls
// rely on.
std::string playlist_id_of(std::string_view list) {
  std::string id;
  for (const char c : list)
    if (is_id_character(c)) id += c;
  return id;
}

// Text that to_int32 refuses means the first page. The number is not limited to a range here: show
// handles pages past the end, and load_entries handles own-playlist pages below 1.
std::int32_t page_of(std::string_view page) {
  try {
    return to_int32(page);
  } catch (const TextError&) {
    return 1;
  }
}

std::string_view subtitle_head(std::string_view subtitle) {
  const std::size_t separator = subtitle.rfind(" \u2022 ");
  if (separator == std::string_view::npos) return subtitle;
  // The + 1 keeps the blank before the bullet. The result is a view into the argument and is valid
  // only as long as that text.
  return subtitle.substr(0, separator + 1);
}

Core::Task<std::string> show(Http::Context& context) {
  const auto& preferences = Users::preferences_of(context);
  const std::string locale = preferences.locale;
  const User* user = Users::user_of(context);
  const Web::QueryParams& query = context.request().query();

  const std::optional<std::string_view> list = query.get("list");
  if (!list) co_return Http::redirect(context, "/");
  const std::string plid = playlist_id_of(*list);
  const std::int32_t page = page_of(query.get("page").value_or("1"));
  // Checked before the fetch, so ids with this prefix never reach get_playlist.
  if (plid.starts_with("RD")) co_return Http::redirect(context, "/mix?list=" + plid);

  // Owns the playlist for the rest of the coroutine; `playlist` below only points into it.
  const AnyPlaylist fetched =
      co_await get_playlist(context.services().platform_client_pool(), context.services().database_pool(), plid);

  // get_if gives null for the alternative not held, which sets exactly one of the two pointers.
  const Shown playlist{std::get_if<PavonaPlaylist>(&fetched), std::get_if<Playlist>(&fetched)};
  // A stored playlist carries its owner's email as author. For a platform playlist the same field
  // is a channel name, so the controls below also ask for `own`.
  const bool owner = user && playlist.author() == user->email;

  // Refused before the page count shows in a redirect: that count is the playlist's own.
  if (playlist.own && playlist.own->privacy == PlaylistPrivacy::Private && !owner)
    throw Http::Refusal(403, "This playlist is private.");

  // With 250 own videos, page 9 redirects to page 3. An empty playlist has 0 pages, so page 1
  // redirects to page 0, and that request passes because 0 > 0 is false; a minimum of 1 in only
  // one of these places would upset this.
  const std::int32_t page_count = page_count_of(playlist.video_count(), playlist.own ? kOwnPerPage : kPlatformPerPage);
  if (page > page_count)
    co_return Http::redirect(context, "/playlist?list=" + plid + "&page=" + std::to_string(page_count));

  const auto error_page = [&context](const std::exception& error) { return entries_failure_page(context, error); };
  // A failed load ends the request with the page error_page builds, so the code below can count on
  // having entries.
  const std::variant<OwnEntries, PlatformEntries> entries = co_await Http::or_halt(
      load_entries(context.services().platform_client_pool(), context.services().database_pool(), playlist, page),
      error_page);

  const bool owner_controls = owner && playlist.own;
  bool subscribed = false;
  // The owner's controls do not depend on this flag, so the lookup is spared for them.
  if (!owner_controls)
    subscribed = (co_await Database::Playlists::exists(context.services().database_pool(), playlist.id())).has_value();

  if (owner) Users::state_of(context).remove_playlist_items = plid;
  // The last argument asks for a next link. The test against 1 matters for page 0 of a single-page
  // playlist, where page < page_count alone would offer one.
  const Markup navigation = Frontend::Pagination::nav_numeric(
      locale, "/playlist?list=" + Percent::form_encode(playlist.id()), page, page_count != 1 && page < page_count);

  // Escaped once here, then used as trusted markup in both the `title` element and the heading;
  // escaping again there would show entities to the reader.
  const std::string title = html_escape(playlist.title());
  // The block captures copies of title and plid, so it does not depend on this coroutine's locals
  // when it runs.
  Frontend::set_header_block(context, kPlaylistView, [title, plid](Writer& out) {
    out.element("title", {}, Markup::trusted(title + " - Pavona"));
    out.open(
        "link",
        {{"rel", "alternate"}, {"type", "application/rss+xml"}, {"title", "RSS"}, {"href", "/feed/playlist/" + plid}});
  });

  // Written straight into the page: a copy of a list of hundreds of cards into the page around
  // it would take one turn of the loop.
  const std::size_t shown = std::visit([](const auto& list) { return list.size(); }, entries);
  // Asks for room for one card more than the page shows, as an allowance for the markup around the
  // grid: 100 entries ask for 101.
  Frontend::PageFrame frame = Frontend::open_layout(context, locale, kPlaylistView, (shown + 1) * Frontend::kCardRoom);
  Writer& out = frame.out;
  out.open("div", {{"class", "h-box flexible title"}});
  out.open("div", {{"class", "flex-left"}}).element("h3", {{"dir", "auto"}}, Markup::trusted(title)).close("div");
  out.open("div", {{"class", "flex-right button-container"}});
  controls(out, locale, plid, owner_controls, subscribed);
  out.close("div");
  out.close("div");

  out.open("div", {{"class", "h-box"}});
  out.open("div", {{"class", "pure-u-1-1"}});
  out.open("b");
  if (playlist.own)
    own_information(out, locale, *playlist.own, owner);
  else
    platform_information(out, locale, *playlist.platform);
  out.close("b");
  if (playlist.platform)
    platform_links(out, context, locale, *playlist.platform, preferences.automatic_instance_redirect);
  out.close("div");
  out.close("div");

  out.open("div", {{"class", "h-box"}}).open("div", {{"id", "descriptionWrapper"}, {"dir", "auto"}});
  // An own description is plain text and is escaped by text(). The platform's is already HTML, so
  // it goes in as markup.
  if (playlist.own)
    out.text(playlist.own->description);
  else
    out.markup(Markup::trusted(playlist.platform->description_html));
  out.close("div").close("div");
  out.open("div", {{"class", "h-box"}}).open("hr").close("div");

  // Only the owner can remove entries, so other visitors get neither the script nor its data.
  if (playlist.own && owner) {
    // The count's text after each removal the page's entries allow.
    std::vector<std::string> counts;
    const std::int32_t count = playlist.video_count();
    // Starts at the present count and stops at zero or after 100 removals: 250 videos give the
    // texts for 250 down to 150, 101 in all, and 3 videos give those for 3, 2, 1 and 0.
    for (std::int32_t left = count; left >= 0 && left >= count - kOwnPerPage; --left)
      counts.push_back(I18n::translate_count(locale, "generic_videos_count", left, I18n::NumberFormatting::Plain));
    Parts::write_playlist_widget(out, locale, Users::found(Users::state_of(context).csrf_token), counts);
  }

  const Frontend::CardOptions options = Frontend::card_options(context, locale);
  // Up to 200 cards: written a slice at a time, so that the loop serves others meanwhile.
  if (const OwnEntries* own = std::get_if<OwnEntries>(&entries))
    co_await Frontend::write_item_grid_in_turns(out, options, *own, navigation);
  else
    co_await Frontend::write_item_grid_in_turns(out, options, std::get<PlatformEntries>(entries), navigation);
  // The page around the grid, and sending it, in a turn of their own.
  co_await Core::next_turn();
  // Takes the same frame that open_layout returned, so it must come after the last write to `out`.
  co_return Frontend::close_layout(context, locale, frame);
}

}  // namespace Pavona::Routes::Playlists
