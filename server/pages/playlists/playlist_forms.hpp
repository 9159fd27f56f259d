#pragma once
// The pages and forms with which a signed-in user keeps playlists of their own: route actions
// of the create, subscribe, edit, delete and add-items pages and of the playlist actions at
// "/playlist_ajax". They read the request state values "preferences", "user", "sid", "csrf_token" and
// "current_page". Visitors who are not signed in are sent to "/" (the playlist actions answer
// in their own way, below).
//
// Every form carries a token for the session (scope ":<route>") and is checked before anything
// changes: a refused token is the status-400 error page of its failure. Only the owner of a
// playlist gets its edit, delete and add pages or changes it; a request for another user's
// playlist, or for none, goes back to the return path (get_referer, fallback "/").
//
// GET  /create_playlist              the form: title and privacy
// POST /create_playlist              a new empty playlist ("PVPL" id), then its page; 400 for
//                                    an empty title, a privacy that names no setting, or a
//                                    user who owns 100 playlists already
// GET  /subscribe_playlist?list=     asks to save the playlist (platform or server) to the
//                                    user's playlists
// POST /subscribe_playlist?list=     saves its heading (private, no entries), then its page;
//                                    one the user saved already is answered as saved, one
//                                    another account saved is refused with status 409
// GET  /edit_playlist?list=[&page=]  title, privacy and description, and 100 entries a page
// POST /edit_playlist?list=          writes the three, then the playlist's page
// GET  /delete_playlist?list=        asks to delete the playlist
// POST /delete_playlist?list=        deletes it with its entries, then "/feed/playlists"
// GET  /add_playlist_items?list=     searches the platform ("q", "page" and the search filters)
//                                    and shows each video with an add button
// POST /playlist_ajax                the actions "add_video", "remove_video" and
//                                    "move_video_before" on one entry (playlist_ajax below)
#include "server/base/core/task.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Playlists {

// The longest title a saved playlist keeps, in characters.
inline constexpr std::size_t kMaxSavedTitleCharacters = 151;
// Playlists one user may create.
inline constexpr std::int64_t kMaxOwnedPlaylists = 100;
// Entries the edit page lists at once.
inline constexpr std::int32_t kEditPageEntries = 100;
// Video results of the add page from which it offers a next page.
inline constexpr std::size_t kAddPageFullResults = 20;

Core::Task<std::string> new_(Http::Context& context);
Core::Task<std::string> create_playlist(Http::Context& context);
Core::Task<std::string> subscribe_page(Http::Context& context);
Core::Task<std::string> subscribe_playlist(Http::Context& context);
Core::Task<std::string> edit(Http::Context& context);
Core::Task<std::string> update_playlist(Http::Context& context);
Core::Task<std::string> delete_page(Http::Context& context);
Core::Task<std::string> delete_playlist(Http::Context& context);
Core::Task<std::string> add_playlist_items_page(Http::Context& context);

// POST /playlist_ajax?action=<action>&playlist_id=<id>[&redirect=<mode>][&referer=<path>], the
// form field "csrf_token". "redirect" absent or "true" answers with a redirect to the return
// path (refusals as error pages); any other value answers "{}" or {"error": message}.
//   add_video          &video_id=<id>: appends the video; 400 "Playlist cannot have more than
//                      <limit> videos" once the playlist holds the configured limit
//   remove_video       &set_video_id=<key>: removes the entry of that key
//   move_video_before  &set_video_id=<key>[&before_set_video_id=<key>]: moves the entry before
//                      the other one, or to the end without it
// A key that is no decimal 64-bit number or not in the playlist answers 404 "Playlist does not
// contain index". The playlist is locked while its list is checked and changed, so concurrent
// requests never pass the limit. "playlist_id" and "video_id" may also come in the form body
// (the watch page's form).
Core::Task<std::string> playlist_ajax(Http::Context& context);

// A saved playlist's title: `title` cut to kMaxSavedTitleCharacters UTF-8 characters.
std::string saved_title(std::string_view title);
// An edited title: `title` without "<" and ">", kept whole whatever its length.
std::string edited_title(std::string_view title);
// An edited description: `description` without carriage returns.
std::string edited_description(std::string_view description);
// An entry key as the actions take it: a decimal 64-bit number, blanks around it and a sign
// allowed; nothing for any other text.
std::optional<std::int64_t> entry_key_of(std::string_view text);

}  // namespace Pavona::Routes::Playlists
