/*
 * Gathers what a list's cards need from the request into one options value, and pairs a stored
 * playlist with its looked-up thumbnail. The options partly copy and partly point back into the
 * request, so they are meant to be used while it is being answered.
 */
#include "server/pages/layout/card_options.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/pages/kit/translated.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/web/http/context.hpp"

#include <string>
#include <utility>

namespace Pavona::Frontend {

CardOptions card_options(Http::Context& context, std::string_view locale) {
  const auto& preferences = Users::preferences_of(context);
  CardOptions options;
  options.locale = std::string{locale};
  options.thin_mode = preferences.thin_mode;
  options.automatic_instance_redirect = preferences.automatic_instance_redirect;
  // Points at the user's own list instead of copying it, so the user must outlive the options;
  // with nobody signed in it stays null.
  if (const User* user = Users::user_of(context)) options.watched = &user->watched;
  if (const std::string* token = Users::found(Users::state_of(context).csrf_token)) options.csrf_token = *token;
  if (const std::string* page = Users::found(Users::state_of(context).current_page)) options.current_page = *page;
  const Users::RequestState& state = Users::state_of(context);
  options.show_watched = state.show_watched;
  options.add_playlist_items = state.add_playlist_items;
  options.remove_playlist_items = state.remove_playlist_items;
  // Read once, so that all cards of the list share the same moment.
  options.now = current_time();
  options.platform_origin = Addresses::kPlatformWebOrigin;
  if (!is_stand_in(Addresses::kInstanceSwitcherAddress))
    options.instance_switcher = Addresses::kInstanceSwitcherAddress;
  // Holds the context by reference and builds the issue text only when called, so the options and
  // their copies must not be used after the request ends.
  options.issue_report = [&context](const std::exception& error) { return get_issue_template(context, error).second; };
  options.watch_on_platform_title = translated(locale, "videoinfo_watch_on_youTube");
  options.audio_mode_title = translated(locale, "Audio mode");
  options.switch_instance_title = translated(locale, "Switch Pavona Instance");
  return options;
}

// Both parameters are references kept across the wait, so the pool and the playlist must live
// until the task is done.
Core::Task<LocalPlaylistCard> local_playlist_card(Pg::Pool& db, const PavonaPlaylist& playlist) {
  // Awaited on its own: g++ 12 mishandles a co_await inside an aggregate's braces.
  std::string thumbnail = co_await playlist_thumbnail(db, playlist);
  // The thumbnail is always set here, as the lookup gives a plain string.
  co_return LocalPlaylistCard{playlist, std::move(thumbnail)};
}

}  // namespace Pavona::Frontend
